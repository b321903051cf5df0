/*
 * Lets the user design the play panel's background: choose a picture, its fixed edge widths and
 * stretch or tile, with a preview and a history of earlier designs. The controls hold the current
 * design. A change goes through Modified, then into the selected history entry if there is one,
 * and then through ApplyAndPreview, which has the owner store the settings before the background
 * centre applies them. Row 0 of the list stands for no picture, and history entry i is at row i +
 * 1; the code that adds, trims or selects rows depends on that. The preview picture is read by a
 * background job and kept, so changes of width or mode only repaint it.
 */
#include "controls/BkgndDIY.h"

#include "controls/BackgroundCenter.h"
#include "controls/BkgndHistory.h"
#include "controls/UltraGraphicUtils.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/Paths.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QPointer<TfmBkgndDIY> &diyForm()
{
    static QPointer<TfmBkgndDIY> form;
    return form;
}

const QString PictureFilter = QStringLiteral(
    "JPG Files(*.jpg);;BMP Files(*.bmp);;GIF Files(*.gif);;All Image Files(*.jpg *.bmp *.gif)");

} // namespace

// ---------------------------------------------------------------- preview

TBkgndPreview::TBkgndPreview(QWidget *parent) : QWidget(parent)
{
    setFixedSize(PreviewWidth, PreviewHeight);
    // Qt then does not clear the widget before a paint, so paintEvent has to cover all of it; both
    // of its branches do.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TBkgndPreview::ShowBackground(const QImage &picture, int fixLeft, int fixRight, TBkgndPicStretchMode mode)
{
    // Composed once into a buffer of the widget's size, so that a paint only copies it. A null
    // picture leaves the plain grey of PaintPanel.
    FBuffer = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&FBuffer);
    TBkgndComposer::PaintPanel(painter, FBuffer.rect(),
                               TBkgndComposer::Compose(picture, size(), fixLeft, fixRight, mode));
    update();
}

void TBkgndPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (FBuffer.isNull())
        painter.fillRect(rect(), QColor::fromRgba(TfmBackgroundCenter::NoPictureColor));
    else
        painter.drawImage(0, 0, FBuffer);
}

// ---------------------------------------------------------------- dialog

TfmBkgndDIY::TfmBkgndDIY(QWidget *parent, TfmBackgroundCenter *center, TUltraLangDispatcher *dispatcher)
    : QDialog(parent)
    , Translator(QStringLiteral("fmBkgndDIY"), dispatcher ? dispatcher : GlobalLangDispatcher())
    , FCenter(center ? center : CreateBackgroundCenter())
    , FHistory(std::make_unique<TMdrBkgndHistoryItem>())
    , FPreviewReader(std::make_unique<TUltraLatestJob>())
{
    setObjectName(QStringLiteral("fmBkgndDIY"));
    Translator.AddText(QStringLiteral("Caption"), {QStringLiteral("Background DIY"), QStringLiteral("背景设计")});
    Translator.AddText(QStringLiteral("PlayPanel"), {QStringLiteral("Play Panel"), QStringLiteral("播放面板")});
    Translator.AddText(QStringLiteral("FixArea"), {QStringLiteral("Fix Area:"), QStringLiteral("固定区域：")});
    Translator.AddText(QStringLiteral("LeftWidth"), {QStringLiteral("Left Width:"), QStringLiteral("左侧宽度：")});
    Translator.AddText(QStringLiteral("RightWidth"), {QStringLiteral("Right Width:"), QStringLiteral("右侧宽度：")});
    Translator.AddText(QStringLiteral("Zoom"), {QStringLiteral("Zoom:"), QStringLiteral("缩放：")});
    Translator.AddText(QStringLiteral("Stretch"), {QStringLiteral("Stretch"), QStringLiteral("拉伸")});
    Translator.AddText(QStringLiteral("Tile"), {QStringLiteral("Tile"), QStringLiteral("平铺")});
    Translator.AddText(QStringLiteral("Select"), {QStringLiteral("Select"), QStringLiteral("选择")});
    Translator.AddText(QStringLiteral("BkgndNoneItemTitle"), {QStringLiteral("(None)"), QStringLiteral("（无背景）")});

    // The widgets made without a parent get one when the layouts below take them in.
    pbPreview = new TBkgndPreview;
    lbHistory = new QListWidget;
    edPlayPanel_FixAreaLeft = new QSpinBox;
    edPlayPanel_FixAreaRight = new QSpinBox;
    for (QSpinBox *spin : {edPlayPanel_FixAreaLeft, edPlayPanel_FixAreaRight})
        spin->setRange(MinFixWidth, MaxFixWidth);
    // Set before the signals are connected, so the starting values do not count as changes by the
    // user.
    edPlayPanel_FixAreaLeft->setValue(DefaultFixLeft);
    edPlayPanel_FixAreaRight->setValue(DefaultFixRight);
    cbStretchMode = new QComboBox;
    // Two blank items, which Translate names. The enum values bpsmStretch and bpsmTile serve as
    // item indexes here, so the items must keep the enum's order.
    cbStretchMode->addItems({QString(), QString()});
    cbStretchMode->setCurrentIndex(bpsmStretch);
    btnSelect = new QPushButton;
    // Never shown: it holds the chosen picture's name in the form the settings store, which is why
    // readers pass it through fromStoredPath. Empty means no picture.
    edPlayPanel_BkgndPicFileName = new QLineEdit(this);
    edPlayPanel_BkgndPicFileName->hide();

    FPlayPanelGroup = new QGroupBox;
    auto *panelLayout = new QVBoxLayout(FPlayPanelGroup);
    panelLayout->addWidget(pbPreview);
    panelLayout->addWidget(lbHistory);
    FFixAreaGroup = new QGroupBox;
    FLeftLabel = new QLabel;
    FRightLabel = new QLabel;
    FZoomLabel = new QLabel;
    auto *fixLayout = new QGridLayout(FFixAreaGroup);
    fixLayout->addWidget(FLeftLabel, 0, 0);
    fixLayout->addWidget(edPlayPanel_FixAreaLeft, 0, 1);
    fixLayout->addWidget(FRightLabel, 1, 0);
    fixLayout->addWidget(edPlayPanel_FixAreaRight, 1, 1);
    auto *controls = new QHBoxLayout;
    controls->addWidget(FFixAreaGroup);
    auto *zoom = new QVBoxLayout;
    zoom->addWidget(FZoomLabel);
    zoom->addWidget(cbStretchMode);
    zoom->addStretch();
    zoom->addWidget(btnSelect);
    controls->addLayout(zoom);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FPlayPanelGroup);
    layout->addLayout(controls);

    connect(btnSelect, &QPushButton::clicked, this, &TfmBkgndDIY::SelectPicture);
    // itemClicked comes from the mouse only, so the setCurrentRow calls in this class do not load
    // an entry's values by accident.
    connect(lbHistory, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { HistoryRowClicked(lbHistory->row(item)); });
    // activated is sent for a choice by the user, not for setCurrentIndex.
    connect(cbStretchMode, &QComboBox::activated, this, &TfmBkgndDIY::StretchModeChanged);
    for (QSpinBox *spin : {edPlayPanel_FixAreaLeft, edPlayPanel_FixAreaRight}) {
        // valueChanged comes with each step or typed digit, editingFinished on Enter or loss of
        // focus. The first only notes the change, the second applies it.
        connect(spin, &QSpinBox::valueChanged, this, &TfmBkgndDIY::FixWidthChanged);
        connect(spin, &QSpinBox::editingFinished, this, &TfmBkgndDIY::FixWidthEditingFinished);
    }
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

TfmBkgndDIY::~TfmBkgndDIY()
{
    // The callback holds this, so it is detached before the widgets it writes to are gone.
    Translator.OnChangeLanguage = nullptr;
}

QString TfmBkgndDIY::HistoryFileName()
{
    return AppPath + QStringLiteral("PlayPanelBkgndHistory.dat");
}

void TfmBkgndDIY::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    FPlayPanelGroup->setTitle(Translator.GetText(QStringLiteral("PlayPanel")));
    FFixAreaGroup->setTitle(Translator.GetText(QStringLiteral("FixArea")));
    FLeftLabel->setText(Translator.GetText(QStringLiteral("LeftWidth")));
    FRightLabel->setText(Translator.GetText(QStringLiteral("RightWidth")));
    FZoomLabel->setText(Translator.GetText(QStringLiteral("Zoom")));
    cbStretchMode->setItemText(bpsmStretch, Translator.GetText(QStringLiteral("Stretch")));
    cbStretchMode->setItemText(bpsmTile, Translator.GetText(QStringLiteral("Tile")));
    btnSelect->setText(Translator.GetText(QStringLiteral("Select")));
    // Row 0 in the new language; the selection stays.
    if (lbHistory->count() > 0)
        lbHistory->item(0)->setText(Translator.GetText(QStringLiteral("BkgndNoneItemTitle")));
}

void TfmBkgndDIY::LoadFromSettings(const TMdrBackgroundSettings &settings)
{
    SetValues(settings.PlayPanel_FixAreaLeft, settings.PlayPanel_FixAreaRight, settings.PlayPanel_StretchMode,
              settings.PlayPanel_BkgndPicFileName);
}

TBkgndPicStretchMode TfmBkgndDIY::StretchMode() const
{
    // Any index but that of tile, even -1 for no selection, counts as stretch.
    return cbStretchMode->currentIndex() == bpsmTile ? bpsmTile : bpsmStretch;
}

void TfmBkgndDIY::SaveToSettings(TMdrBackgroundSettings &settings) const
{
    settings.PlayPanel_StretchMode = StretchMode();
    settings.PlayPanel_BkgndPicFileName = edPlayPanel_BkgndPicFileName->text();
    settings.PlayPanel_FixAreaLeft = edPlayPanel_FixAreaLeft->value();
    settings.PlayPanel_FixAreaRight = edPlayPanel_FixAreaRight->value();
}

void TfmBkgndDIY::SetValues(int fixLeft, int fixRight, int mode, const QString &fileName)
{
    // Set by the dialog, not typed: no change handlers run.
    const QSignalBlocker left(edPlayPanel_FixAreaLeft);
    const QSignalBlocker right(edPlayPanel_FixAreaRight);
    const QSignalBlocker combo(cbStretchMode);
    // The spin box limits the value to MinFixWidth and MaxFixWidth, so a stored width outside that
    // range is changed here and SaveToSettings writes back the limited one.
    edPlayPanel_FixAreaLeft->setValue(fixLeft);
    edPlayPanel_FixAreaRight->setValue(fixRight);
    // mode is a plain int, and a value that is neither mode falls back to stretch.
    cbStretchMode->setCurrentIndex(mode == bpsmTile ? bpsmTile : bpsmStretch);
    edPlayPanel_BkgndPicFileName->setText(fileName);
}

void TfmBkgndDIY::LoadHistory()
{
    FHistory->LoadHistoryFile(HistoryFileName());
    FillHistoryList();
}

void TfmBkgndDIY::FillHistoryList()
{
    lbHistory->clear();
    lbHistory->addItem(Translator.GetText(QStringLiteral("BkgndNoneItemTitle")));
    for (int i = 0; i < FHistory->Count(); ++i)
        lbHistory->addItem(FHistory->GetItem(i)->Title);
    // Nothing is selected after filling, so edits do not alter a history entry until the user
    // picks or adds one.
    lbHistory->setCurrentRow(-1);
}

TMdrBkgndHistoryItem *TfmBkgndDIY::SelectedEntry() const
{
    const int row = lbHistory->currentRow();
    // Row 3 is entry 2. Row 0 (no picture) and -1 (no selection) have no entry and give null.
    return row >= 1 ? FHistory->GetItem(row - 1) : nullptr;
}

void TfmBkgndDIY::AddHistoryItem(const QString &fileName, const QString &title)
{
    if (fileName.isEmpty() || !QFileInfo(platform::fromStoredPath(fileName)).isFile())
        return;
    // A file already in the history keeps its place and its entry is overwritten with the current
    // widths and mode; a new one goes in front, as entry 0 at row 1.
    int index = FHistory->IndexOfFileName(fileName);
    const bool isNew = index < 0;
    TMdrBkgndHistoryItem *entry = isNew ? FHistory->InsertNewItem(0) : FHistory->GetItem(index);
    if (isNew)
        index = 0;
    entry->FileName = fileName;
    // Without a title the file name less its last suffix is used: "sea.view.jpg" becomes
    // "sea.view".
    entry->Title = title.isEmpty() ? QFileInfo(platform::fromStoredPath(fileName)).completeBaseName() : title;
    entry->FixLeft = edPlayPanel_FixAreaLeft->value();
    entry->FixRight = edPlayPanel_FixAreaRight->value();
    entry->StretchMode = StretchMode();
    if (isNew)
        lbHistory->insertItem(1, entry->Title);
    else
        lbHistory->item(index + 1)->setText(entry->Title);
    // Selected so that later changes of width or mode go into this entry.
    lbHistory->setCurrentRow(index + 1);
    SaveHistory();
}

bool TfmBkgndDIY::SaveHistory()
{
    // Drops entries from the end, where the oldest additions are, and the matching row with each:
    // with 5 entries the last is entry 4 at row 5.
    while (FHistory->Count() > TMdrBkgndHistoryItem::MaxHistoryCount) {
        const int last = FHistory->Count() - 1;
        FHistory->Delete(last);
        // takeItem hands the row over to the caller, so it must be deleted here.
        delete lbHistory->takeItem(last + 1);
    }
    return FHistory->SaveToFile(HistoryFileName());
}

void TfmBkgndDIY::ApplyAndPreview()
{
    // The centre reads its settings and not these controls, so the handler has to store the
    // values, as SaveToSettings does, before the next call. In the other order the previous design
    // would be applied.
    if (OnApplySettings)
        OnApplySettings(this);
    FCenter->ApplyBackgroundSetting();
    ShowPreview();
}

void TfmBkgndDIY::ShowPreview()
{
    const QString fileName = platform::fromStoredPath(edPlayPanel_BkgndPicFileName->text());
    // A name without an existing file gives an empty source, and the preview goes grey.
    const QString source = QFileInfo(fileName).isFile() ? TBkgndComposer::PictureIdentity(fileName) : QString();
    // The same picture with other widths or another mode skips the reading and is only painted
    // anew below.
    if (source != FPreviewSource) {
        // Another picture: grey until it is read.
        FPreviewSource = source;
        FPreviewPicture = QImage();
        if (!source.isEmpty()) {
            const int height = pbPreview->height();
            // File name and height are copied into the job, so that it touches no widget while it
            // runs beside the GUI thread.
            FPreviewReader->Run<QImage>([fileName, height] { return ReadPreviewPicture(fileName, height); },
                                        [this](QImage picture) {
                                            FPreviewPicture = std::move(picture);
                                            // Takes the widths and mode as they are when the
                                            // picture arrives, so changes made during the reading
                                            // are not lost.
                                            RepaintPreview();
                                        });
        }
    }
    // Paints at once with what there is: the kept picture, or grey while a new one is being read.
    RepaintPreview();
}

void TfmBkgndDIY::RepaintPreview()
{
    pbPreview->ShowBackground(FPreviewPicture, edPlayPanel_FixAreaLeft->value(), edPlayPanel_FixAreaRight->value(),
                              StretchMode());
}

bool TfmBkgndDIY::PreviewPending() const
{
    return FPreviewReader->Busy();
}

QImage TfmBkgndDIY::ReadPreviewPicture(const QString &fileName, int height)
{
    // A reader that scales while it decodes (JPEG) reads the least.
    QImageReader reader(fileName);
    // Taken from the file's header without decoding the pixels. Some formats do not tell it; the
    // size is then invalid and the full load below is used.
    const QSize size = reader.size();
    if (size.isValid() && size.height() > height && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // Only the height shrinks: 1200 x 900 at height 90 becomes 1200 x 90. The fixed widths
        // count columns of the original picture, so a smaller width would shift the edges, while
        // the height is stretched to the panel anyway.
        reader.setScaledSize(QSize(size.width(), height));
        QImage picture = reader.read();
        // If scaled reading fails, the full load gets a try before the preview gives up.
        if (!picture.isNull())
            return picture;
    }
    QImage picture;
    // A null result leaves the preview grey.
    if (!TUltraGraphicUtils::LoadPictureFromFile(fileName, picture))
        return {};
    if (picture.height() > height)
        picture = picture.scaled(picture.width(), height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

void TfmBkgndDIY::Modified()
{
    if (OnBackgroundModified)
        OnBackgroundModified(this);
}

void TfmBkgndDIY::SelectPicture()
{
    // Only the first time: the dialog opens in the current picture's folder, or in AppPath when
    // there is none. After that it opens where the last picture was chosen.
    if (FOpenFolder.isEmpty()) {
        const QString current = platform::fromStoredPath(FCenter->Settings()->PlayPanel_BkgndPicFileName);
        const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
        FOpenFolder = !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : AppPath;
    }
    const QString fileName = QFileDialog::getOpenFileName(this, QString(), FOpenFolder, PictureFilter);
    if (fileName.isEmpty())
        return;
    FOpenFolder = QFileInfo(fileName).absolutePath();
    PictureChosen(fileName);
}

void TfmBkgndDIY::PictureChosen(const QString &fileName)
{
    // The old selection goes first, so the entry that was selected keeps its own values.
    lbHistory->setCurrentRow(-1);
    edPlayPanel_BkgndPicFileName->setText(fileName);
    Modified();
    ApplyAndPreview();
    // Last, since it stores the current widths and mode with the picture. A picture already in the
    // history takes these values; its earlier ones are not brought back.
    AddHistoryItem(fileName);
}

void TfmBkgndDIY::HistoryRowClicked(int row)
{
    // SelectedEntry goes by the current row, so it is set here and does not depend on the click
    // having moved it.
    lbHistory->setCurrentRow(row);
    if (const TMdrBkgndHistoryItem *entry = SelectedEntry())
        SetValues(entry->FixLeft, entry->FixRight, entry->StretchMode, entry->FileName);
    else
        SetValues(DefaultFixLeft, DefaultFixRight, bpsmStretch, QString());
    // SetValues blocks the controls' signals, so the change is reported and applied once here and
    // not once per control.
    Modified();
    ApplyAndPreview();
}

void TfmBkgndDIY::StoreValuesInSelectedEntry()
{
    TMdrBkgndHistoryItem *entry = SelectedEntry();
    // With no entry selected, or row 0, the change goes to the settings only and the history file
    // is not written.
    if (!entry)
        return;
    entry->FixLeft = edPlayPanel_FixAreaLeft->value();
    entry->FixRight = edPlayPanel_FixAreaRight->value();
    entry->StretchMode = StretchMode();
    SaveHistory();
}

void TfmBkgndDIY::StretchModeChanged()
{
    Modified();
    // The combo box already has its new index when activated arrives, so the entry gets the new
    // mode.
    StoreValuesInSelectedEntry();
    ApplyAndPreview();
}

void TfmBkgndDIY::FixWidthChanged()
{
    Modified();
    // Both spin boxes share this flag; whichever finishes first applies both widths.
    FFixWidthChanged = true;
}

void TfmBkgndDIY::FixWidthEditingFinished()
{
    // editingFinished also comes when the focus just passes through, and that must not write the
    // history or apply again.
    if (!FFixWidthChanged)
        return;
    FFixWidthChanged = false;
    StoreValuesInSelectedEntry();
    ApplyAndPreview();
}

void TfmBkgndDIY::closeEvent(QCloseEvent *event)
{
    // While the program runs, closing only hides the window; the form and its list stay for the
    // next time.
    if (!IsExiting()) {
        event->accept();
        return;
    }
    SaveHistory();
    // The pointer is cleared at once, as deleteLater acts later; BkgndDIY and FreeBkgndDIY then no
    // longer see a form that is about to go.
    if (diyForm() == this)
        diyForm() = nullptr;
    event->accept();
    deleteLater();
}

TfmBkgndDIY *BkgndDIY()
{
    return diyForm();
}

TfmBkgndDIY *CreateBkgndDIY()
{
    if (!diyForm()) {
        diyForm() = new TfmBkgndDIY;
        // The constructor leaves the list empty. LoadHistory adds row 0, on which the numbering of
        // rows rests, so a form made directly needs this call before entries are added.
        diyForm()->LoadHistory();
        // A window has no application owner: it goes when the program quits.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, diyForm(), [] { FreeBkgndDIY(); });
    }
    return diyForm();
}

void FreeBkgndDIY()
{
    // Does nothing when there is no form. The history is not saved here: AddHistoryItem and
    // StoreValuesInSelectedEntry write it with each change.
    delete diyForm().data();
}
