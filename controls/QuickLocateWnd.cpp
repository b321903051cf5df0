/*
 * Builds a small box with a hint, an editable entry and a Mark All button, and passes the button's
 * click on through OnMarkAll; no locating is done here. The constructor makes the widgets, hooks
 * Translate to the translator's language change and runs it once for the current texts. Showing
 * the box starts a short timer that moves the focus into the entry.
 */
#include "controls/QuickLocateWnd.h"

#include "foundation/UltraGlobalRes.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TfmQuickLocate::TfmQuickLocate(QWidget *parent, TUltraLangDispatcher *dispatcher)
    : TUltraKeptDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Translator(QStringLiteral("fmQuickLocate"), dispatcher ? dispatcher : GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmQuickLocate"));
    Translator.AddTexts({
        {"Caption", "Quick Locate", "快速定位"},
        {"Tips", "Tips: click head char of word to quick locate song.", "提示：输入歌名各字的首字母即可快速定位歌曲。"},
        {"MarkAll", "Mark All", "全部标记"},
    });
    lbTips = new QLabel(this);
    lbTips->setObjectName(QStringLiteral("lbTips"));
    lbTips->setWordWrap(true);
    cbLocate = new QComboBox(this);
    cbLocate->setObjectName(QStringLiteral("cbLocate"));
    // Has to come before setCompleter: until the box is editable it has no line edit whose
    // completer could be removed.
    cbLocate->setEditable(true);
    cbLocate->setCompleter(nullptr);
    btnMarkAll = new QPushButton(this);
    btnMarkAll->setObjectName(QStringLiteral("btnMarkAll"));
    connect(btnMarkAll, &QPushButton::clicked, this, [this] {
        if (OnMarkAll)
            OnMarkAll(this);
    });
    tmFirstFocus = new QTimer(this);
    tmFirstFocus->setSingleShot(true);
    tmFirstFocus->setInterval(10);
    connect(tmFirstFocus, &QTimer::timeout, this, [this] { cbLocate->setFocus(); });

    auto *row = new QHBoxLayout;
    row->addWidget(cbLocate, 1);
    row->addWidget(btnMarkAll);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbTips);
    layout->addLayout(row);

    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

TfmQuickLocate::~TfmQuickLocate()
{
    // The callback holds this, so it is dropped before the translator and the child widgets go.
    Translator.OnChangeLanguage = nullptr;
}

void TfmQuickLocate::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    lbTips->setText(Translator.GetText(QStringLiteral("Tips")));
    btnMarkAll->setText(Translator.GetText(QStringLiteral("MarkAll")));
}

void TfmQuickLocate::showEvent(QShowEvent *event)
{
    TUltraKeptDialog::showEvent(event);
    // The focus moves 10 ms later, from the event loop, when the show event has been dealt with.
    tmFirstFocus->start();
}

TfmQuickLocate *CreateQuickLocate(QWidget *owner)
{
    return KeptDialogInstance<TfmQuickLocate>(owner);
}
