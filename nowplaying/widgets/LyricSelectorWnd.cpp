/*
 * Lets the user pick one of the lyric links a search found, and serves TLyricQuickGetter as its
 * link chooser. The callback set by InstallLyricSelector calls FocusFirst for a silent choice or
 * Execute for a modal one. Execute fills the tree, starts the countdown and runs the modal loop;
 * the Download button, a double click and the end of the countdown all call accept, after which
 * the focused row becomes FChosenIndex. FExecuting bars a second run, since the modal loop goes on
 * handling events.
 */
#include "nowplaying/widgets/LyricSelectorWnd.h"

#include "controls/GlobalResource.h"
#include "controls/UltraStringTree.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/UltraTranslation.h"
#include "foundation/widgets/UltraWindowPlace.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricFormTexts.h"
#include "nowplaying/widgets/LyricShow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shorter than the second the label counts in, so the number shown keeps up even when a tick comes
// a little late.
constexpr int TickMs = 500;

std::unique_ptr<TUltraTranslator> newTranslator()
{
    return NewLyricFormTranslator(
        QStringLiteral("fmLyricSelector"),
        {
            {"Caption", "Download Lyric", "下载歌词"},
            {"lbCountDown", "(Auto download focus lyric after 14 seconds)", "（14秒后自动下载选中的歌词）"},
            {"PromptCountDown", "(Auto download focus lyric after %d seconds)", "（%d秒后自动下载选中的歌词）"},
            {"mmLyrics", "Title\nArtist", "标题\n歌手"},
            {"cbAutoDownNextTime", "Select automatically next time", "下次自动选择"},
            {"lbSearchLyric", "search lyric", "搜索歌词"},
            {"btnAddLocalLyric", "Add Local Lyric", "添加本地歌词"},
            {"btnDownload", "Download", "下载"},
            {"btnCancel", "Cancel", "取消"},
        });
}

// A QPointer turns null when the dialog is deleted, also by its own deleteLater, so LyricSelector
// then makes a new one instead of returning a dead pointer.
QPointer<TfmLyricSelector> &theSelector()
{
    static QPointer<TfmLyricSelector> selector;
    return selector;
}

} // namespace

TfmLyricSelector::TfmLyricSelector(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
    , lbCountDown(new QLabel(this))
    , treeLyrics(new TUltraStringTree(this))
    , cbAutoDownNextTime(new QCheckBox(this))
    , lbSearchLyric(new QLabel(this))
    , btnAddLocalLyric(new QPushButton(this))
    , btnDownload(new QPushButton(this))
    , btnCancel(new QPushButton(this))
    , FTexts(newTranslator())
{
    setObjectName(QStringLiteral("fmLyricSelector"));
    FTexts->OnChangeLanguage = [this](TUltraTranslator *) { SetTexts(); };

    // These titles stand when there is no global resource form; with one, SetTexts replaces them.
    treeLyrics->SetColumnTitles({QStringLiteral("Title"), QStringLiteral("Artist")});
    treeLyrics->setRootIsDecorated(false);
    treeLyrics->setColumnWidth(0, 207);
    treeLyrics->setColumnWidth(1, 150);
    treeLyrics->header()->setStretchLastSection(true);
    lbSearchLyric->setTextFormat(Qt::RichText);
    btnDownload->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lbSearchLyric);
    buttons->addStretch();
    buttons->addWidget(btnAddLocalLyric);
    buttons->addWidget(btnDownload);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbCountDown);
    layout->addWidget(treeLyrics);
    layout->addWidget(cbAutoDownNextTime);
    layout->addLayout(buttons);
    resize(400, 300);
    SetTexts();

    connect(treeLyrics, &QTreeView::doubleClicked, this, [this] { accept(); });
    // Uses clicked, which setChecked does not emit, so Execute can load the box without saving the
    // settings.
    connect(cbAutoDownNextTime, &QCheckBox::clicked, this, [this](bool checked) { AutoDownNextTimeClick(checked); });
    connect(lbSearchLyric, &QLabel::linkActivated, this, [this] {
        if (OnSearchLyricInWeb)
            OnSearchLyricInWeb();
    });
    connect(btnAddLocalLyric, &QPushButton::clicked, this, [this] { AddLocalLyricClick(); });
    connect(btnDownload, &QPushButton::clicked, this, [this] { accept(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    tmAutoHide.setInterval(TickMs);
    // CountDownTick starts the timer again itself, so the ticks end as soon as it does not.
    tmAutoHide.setSingleShot(true);
    connect(&tmAutoHide, &QTimer::timeout, this, [this] { CountDownTick(); });
}

TfmLyricSelector::~TfmLyricSelector() = default;

QString TfmLyricSelector::Text(const char *key) const
{
    return FTexts->GetText(QString::fromLatin1(key));
}

void TfmLyricSelector::SetTexts()
{
    setWindowTitle(Text("Caption"));
    lbCountDown->setText(Text("lbCountDown"));
    if (const TfmGlobalResource *resources = GlobalResource())
        resources->SetTreeColumnTitles(treeLyrics, Text("mmLyrics").split(QLatin1Char('\n')));
    cbAutoDownNextTime->setText(Text("cbAutoDownNextTime"));
    // The label is rich text, so the translated words are escaped. The link target is a dummy: the
    // click arrives through linkActivated.
    lbSearchLyric->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(Text("lbSearchLyric").toHtmlEscaped()));
    btnAddLocalLyric->setText(Text("btnAddLocalLyric"));
    btnDownload->setText(Text("btnDownload"));
    btnCancel->setText(Text("btnCancel"));
}

void TfmLyricSelector::FillTree(const TLyricUrlItem &Links)
{
    // Row i shows link i. The rows keep their own texts: the links belong
    // to the search and may go while the dialog still lists them.
    treeLyrics->Clear();
    treeLyrics->SetRootNodeCount(Links.Count());
    // A missing link leaves its row blank rather than skipping it, which would shift the later
    // rows against their links.
    for (int i = 0; i < Links.Count(); ++i)
        if (const TLyricUrlItem *link = Links.GetItem(i))
            treeLyrics->RootNode()->Child(i)->Texts = QStringList{link->Title, link->Artist};
    if (TUltraTreeNode *first = treeLyrics->RootNode()->Child(0)) {
        treeLyrics->setCurrentIndex(treeLyrics->IndexOf(first));
        FChosenIndex = 0;
    } else {
        FChosenIndex = -1;
    }
}

int TfmLyricSelector::FocusedRow() const
{
    const TUltraTreeNode *node = treeLyrics->FocusedNode();
    return node ? node->Index() : -1;
}

// Ignored during a run, where refilling would change the rows under the user's eyes and reset the
// focus.
void TfmLyricSelector::FocusFirst(const TLyricUrlItem &Links)
{
    if (!FExecuting)
        FillTree(Links);
}

bool TfmLyricSelector::Execute(const TLyricUrlItem &Links)
{
    if (FExecuting)
        return false;
    FExecuting = true;
    FillTree(Links);
    if (PlayerSettings)
        cbAutoDownNextTime->setChecked(PlayerSettings->LyricSetting->DefaultLyricAutoSelect);
    lbCountDown->setText(Text("lbCountDown"));
    FCountDownStart.start();
    tmAutoHide.start();
    TUltraWindowPlace::CenterOnScreen(*this);
    int result = QDialog::Rejected;
    {
        // Takes the lyric window out of the topmost layer while the dialog runs; the end of the
        // block puts it back.
        TfmLyricShow::TNormalStyleScope normal(LyricShow);
        result = exec();
    }
    tmAutoHide.stop();
    // The tree keeps its rows after the dialog hides, so the focus can still be read. Without a
    // focused row the first link is taken. After a rejection FChosenIndex keeps the value from
    // FillTree, so callers go by the returned bool.
    if (result == QDialog::Accepted)
        FChosenIndex = std::max(0, FocusedRow());
    FExecuting = false;
    return result == QDialog::Accepted;
}

// Time comes from the elapsed clock and not from counting ticks, so late ticks do not stretch the
// wait. With 15000 ms in all and 3200 gone, the label shows 15 - 3 = 12.
void TfmLyricSelector::CountDownTick()
{
    const qint64 elapsed = FCountDownStart.elapsed();
    if (elapsed >= CountDownMs) {
        accept();
        return;
    }
    const qint64 left = std::max<qint64>(0, CountDownMs / 1000 - elapsed / 1000);
    lbCountDown->setText(TUltraTextFormat::Format(Text("PromptCountDown"), {left}));
    // A hidden dialog gets no further tick.
    if (isVisible())
        tmAutoHide.start();
}

// Written to the saved settings for later runs and to the playlist's getter settings for the
// present one.
void TfmLyricSelector::AutoDownNextTimeClick(bool checked)
{
    if (PlayerSettings) {
        PlayerSettings->LyricSetting->DefaultLyricAutoSelect = checked;
        PlayerSettings->SaveAll();
    }
    if (Playlist)
        Playlist->LyricGetSettings()->DefaultLyricAutoSelect = checked;
}

// A local file makes the download needless, so the dialog closes as rejected. If the file dialog
// was cancelled, the list stays open.
void TfmLyricSelector::AddLocalLyricClick()
{
    if (LyricShow && LyricShow->AddLocalLyric())
        reject();
}

void TfmLyricSelector::closeEvent(QCloseEvent *event)
{
    // In normal use the dialog is kept for the next search; at the program's exit it frees itself.
    if (IsExiting())
        deleteLater();
    QDialog::closeEvent(event);
}

// ---------------------------------------------------------------- the one dialog

TfmLyricSelector *LyricSelector()
{
    QPointer<TfmLyricSelector> &selector = theSelector();
    if (!selector)
        selector = new TfmLyricSelector;
    return selector;
}

void FreeLyricSelector()
{
    // Deleting null does nothing, so this may run when no dialog was made; the QPointer is null
    // afterwards.
    delete theSelector().data();
}

void InstallLyricSelector()
{
    TLyricQuickGetter::SetLinkChooser([](TLyricQuickGetter *, const TLyricUrlItem &Links, bool Show) {
        TfmLyricSelector *selector = LyricSelector();
        // A search can finish while the dialog is open for another one. One that wanted to ask is
        // told the chooser is busy; a silent one gets index 0, the first link.
        if (selector->Executing())
            return Show ? TLyricQuickGetter::ChooserBusy : 0;
        if (!Show) {
            selector->FocusFirst(Links);
            return 0;
        }
        // -1 tells the getter that the user turned all links down.
        return selector->Execute(Links) ? selector->ChosenIndex() : -1;
    });
}
