/*
 * Draws the wizard's step strip and moves one instance of it between page panels. ShowNavigator
 * gets that instance, puts it into the panel's layout and sets the current step. PlaceLabels turns
 * the FShown flags into rows of labels, and MarkCurrent then reads the geometry of the current
 * label to set the indicator, so placing has to come before marking. A change of language touches
 * the label texts alone.
 */
#include "nowplaying/widgets/WizardNavigatorWnd.h"

#include "foundation/UltraGlobalRes.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QPixmap indicatorPicture()
{
    const int size = TfmWizardNavigator::IndicatorSize;
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(TfmWizardNavigator::IndicatorColor));
    // A triangle pointing right: with a size of 12 its corners are (0, 0), (11, 6) and (0, 11).
    painter.drawPolygon(QPolygon({QPoint(0, 0), QPoint(size - 1, size / 2), QPoint(0, size - 1)}));
    return picture;
}

} // namespace

TfmWizardNavigator::TfmWizardNavigator(QWidget *parent)
    : QWidget(parent)
    , FTexts(QStringLiteral("fmWizardNavigator"), GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmWizardNavigator"));
    FTexts.AddTexts({
        {"lbNav0", "Intro"},
        {"lbNav1", "Folder"},
        {"lbNav2", "Format"},
        {"lbNav3", "Melvane"},
        {"lbNav4", "Billboard"},
        {"lbNav5", "Begin"},
    });
    FTexts.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    setFixedWidth(NavWidth);
    for (int i = 0; i < ItemCount; ++i) {
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("lbNav%1").arg(i));
        Labels[i] = label;
    }
    gvIndication = new QLabel(this);
    gvIndication->setObjectName(QStringLiteral("gvIndication"));
    gvIndication->setPixmap(indicatorPicture());
    gvIndication->setFixedSize(IndicatorSize, IndicatorSize);
    Translate();
    PlaceLabels();
}

void TfmWizardNavigator::Translate()
{
    // The object names set in the constructor double as text keys, so label 0 looks up lbNav0.
    for (QLabel *label : Labels)
        label->setText(FTexts.GetText(label->objectName()));
}

void TfmWizardNavigator::PlaceLabels()
{
    int row = 0;
    for (int i = 0; i < ItemCount; ++i) {
        Labels[i]->setVisible(FShown[i]);
        // A hidden label uses up no row. With step 4 hidden, step 5 takes row 4 and sits at 24 + 4
        // * 32 = 152.
        if (FShown[i])
            Labels[i]->setGeometry(LabelLeft, FirstItemTop + row++ * ItemHeight, NavWidth - LabelLeft - 4,
                                   ItemHeight - 8);
    }
    MarkCurrent();
}

void TfmWizardNavigator::SetItemShown(TWizardNavItemIndex item, bool shown)
{
    if (item == wniiDownloadBillboard || FShown[item] == shown)
        return;
    FShown[item] = shown;
    PlaceLabels();
}

void TfmWizardNavigator::SetNavItemIndex(TWizardNavItemIndex value)
{
    if (value == FNavItemIndex)
        return;
    FNavItemIndex = value;
    MarkCurrent();
}

void TfmWizardNavigator::MarkCurrent()
{
    for (int i = 0; i < ItemCount; ++i) {
        QFont font = Labels[i]->font();
        font.setBold(i == FNavItemIndex);
        Labels[i]->setFont(font);
    }
    const QLabel *current = Labels[FNavItemIndex];
    // Centres the indicator on the label: for a label at y 24 with height 24 it goes to 24 + (24 -
    // 12) / 2 = 30.
    gvIndication->move(4, current->y() + (current->height() - IndicatorSize) / 2);
}

TfmWizardNavigator *CreateWizardNavigator()
{
    static QPointer<TfmWizardNavigator> navigator;
    // The QPointer turns null when the owning panel deletes the navigator, so the next call builds
    // a new one instead of returning a dangling pointer.
    if (!navigator)
        navigator = new TfmWizardNavigator;
    return navigator;
}

void ShowNavigator(QWidget *panel, TWizardNavItemIndex item)
{
    TfmWizardNavigator *navigator = CreateWizardNavigator();
    const bool moved = navigator->parentWidget() != panel;
    if (moved) {
        navigator->setParent(panel);
        if (!panel->layout()) {
            auto *layout = new QVBoxLayout(panel);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        panel->layout()->addWidget(navigator);
    }
    // setParent hides a widget, so it has to be shown again after a move.
    navigator->show();
    navigator->SetNavItemIndex(item);
    // A style sheet gives the labels back the fonts they had when they
    // last changed windows: they are marked again after the move.
    if (moved)
        navigator->MarkCurrent();
    panel->setFixedWidth(navigator->width());
}
