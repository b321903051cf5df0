/*
 * Shows and edits two groups of settings in a tabbed modal dialog and runs three library commands.
 * LoadPages copies the settings into the controls, user edits mark their group through
 * MarkChanged, and SaveChangedGroups copies the marked groups back, either on Apply or after OK.
 * Execute loads nothing itself, so the managers must be set and LoadPages called before it. FReady
 * is the gate between the two directions: while it is false, changes in the controls mark nothing.
 * The library commands act at once and have no part in this tracking, so Cancel does not undo
 * them.
 */
#include "melvane/MediaPlayerOptions.h"

#include "controls/UltraProxyBox.h"

#include "controls/GlobalResource.h"
#include "controls/LocalGlobalResource.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTranslation.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "foundation/widgets/UltraWindowPlace.h"
#include "library/LocalManager.h"
#include "library/SongManager.h"
#include "libraryui/ArtistsBrowser.h"
#include "libraryui/LocalManagerWnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace melvane {

namespace {

// The object name is the same key under which the control's text is looked up.
QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *result = new QPushButton(text, parent);
    result->setObjectName(QLatin1String(name));
    return result;
}

// The dialog's texts by the names of their controls. Linked to no
// dispatcher: the current one is asked on every call.
class TMelvaneOptionsTexts : public TUltraTranslator
{
public:
    TMelvaneOptionsTexts()
        : TUltraTranslator(QStringLiteral("fmMelvaneOptions"), nullptr)
    {
        AddTexts({
            {"Caption", "Options", "选项"},
            {"tsGeneral", "常规"},
            {"tsPlay", "播放"},
            {"tsAdvance", "高级"},
            {"cbAutoStartWhenSystemStartup", "随操作系统启动而启动"},
            {"cbUpgradeAutomatically", "启用自动升级"},
            {"cbCursorAutoJumpToButtonEnabled", "光标自动跟随按钮"},
            {"cbAutoUpgradeNoAsk", "自动下载升级程序无需下载"},
            {"cbProxyUsed", "使用代理"},
            {"gbProxy", "代理设置"},
            {"lbProxyAddress", "地址："},
            {"lbProxyPort", "端口："},
            {"lbProxyUserName", "用户名："},
            {"lbProxyPassword", "密码："},
            {"cbPlayWhenStartup", "程序启动后立即开始播放"},
            {"cbLastVolumeSaved", "记住上次播放的音量大小"},
            {"gbPlayOrderMode", "播放顺序"},
            {"cbPlayRepeat", "重复播放"},
            {"cbPlayShuffle", "随机播放"},
            {"cbLastPlayPosSaved", "记住上次播放的位置"},
            {"cbPlayAllPlaylistCleared", "播放所有时清空当前播放列表"},
            {"gbMsgPrompt", "询问窗口显示"},
            {"cbMsgPrompt_ExitProgram", "退出程序时是否提示？"},
            {"cbMsgPrompt_DeletePlaylist", "删除播放列表的歌曲时是否提示？"},
            {"btnStopLocalScan", "停止扫描"},
            {"btnDeleteLocalLibrary", "删除本地数据库！"},
            {"btnDeleteIvalidLocalSongs", "删除无效歌曲信息"},
            {"btnOk", "确定"},
            {"btnCancel", "取消"},
            {"btnApply", "应用"},
        });
    }
};

// The table is built on the first call and then kept. The language is asked per call, but the
// dialog calls this only while it is being built, so an existing dialog keeps its texts when the
// language changes.
QString melvaneOptionsText(const char *key)
{
    static const TMelvaneOptionsTexts texts;
    return texts.GetText(QLatin1String(key), GlobalLangDispatcher());
}

// The manager's own options come before the global ones, and the result may be null. Loading and
// saving both choose through here, so changing the songs manager between the two could save into
// another object than the one shown.
TMdrLocalSettings *localSettingsOf(const TMdrSongsManager *songs)
{
    if (songs && songs->Options())
        return songs->Options();
    return LocalSettings;
}

} // namespace

// FCaption must be taken after the title is set and before the first UpdateCaption, which builds
// every later title from it.
TfmOptions::TfmOptions(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmOptions"));
    setWindowTitle(melvaneOptionsText("Caption"));
    resize(664, 573);
    CreatePages();
    FCaption = windowTitle();
    pcOptions->setCurrentWidget(tsGeneral);
    UpdateCaption();
}

TfmOptions::~TfmOptions() = default;

// Creates the controls page by page and connects them last, so that the texts and values set
// during construction reach no handler of the dialog.
void TfmOptions::CreatePages()
{
    pcOptions = new QTabWidget(this);
    pcOptions->setObjectName(QStringLiteral("pcOptions"));

    // Made without a parent: addTab gives the page to the tab widget, which then owns it. The
    // other two pages follow the same pattern.
    tsGeneral = new QWidget;
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    cbAutoStartWhenSystemStartup =
        checkBox(tsGeneral, "cbAutoStartWhenSystemStartup", melvaneOptionsText("cbAutoStartWhenSystemStartup"));
    cbUpgradeAutomatically =
        checkBox(tsGeneral, "cbUpgradeAutomatically", melvaneOptionsText("cbUpgradeAutomatically"));
    cbCursorAutoJumpToButtonEnabled =
        checkBox(tsGeneral, "cbCursorAutoJumpToButtonEnabled", melvaneOptionsText("cbCursorAutoJumpToButtonEnabled"));
    cbAutoUpgradeNoAsk = checkBox(tsGeneral, "cbAutoUpgradeNoAsk", melvaneOptionsText("cbAutoUpgradeNoAsk"));
    cbProxyUsed = checkBox(tsGeneral, "cbProxyUsed", melvaneOptionsText("cbProxyUsed"));
    gbProxy = new TUltraProxyBox(cbProxyUsed,
                                 {melvaneOptionsText("gbProxy"), melvaneOptionsText("lbProxyAddress"),
                                  melvaneOptionsText("lbProxyPort"), melvaneOptionsText("lbProxyUserName"),
                                  melvaneOptionsText("lbProxyPassword")},
                                 1, tsGeneral);
    // These are shortcuts to editors that live in the proxy box, kept so that the change tracking
    // below can connect to them directly.
    edProxyAddress = gbProxy->edProxyAddress;
    edProxyPort = gbProxy->edProxyPort;
    edProxyUserName = gbProxy->edProxyUserName;
    edProxyPassword = gbProxy->edProxyPassword;
    auto *general = new QVBoxLayout(tsGeneral);
    // The casts give the list one element type; a braced list of different pointer types would not
    // compile in a range-for.
    for (QWidget *widget :
         {static_cast<QWidget *>(cbAutoStartWhenSystemStartup), static_cast<QWidget *>(cbUpgradeAutomatically),
          static_cast<QWidget *>(cbAutoUpgradeNoAsk), static_cast<QWidget *>(cbCursorAutoJumpToButtonEnabled),
          static_cast<QWidget *>(cbProxyUsed), static_cast<QWidget *>(gbProxy)})
        general->addWidget(widget);
    general->addStretch();
    pcOptions->addTab(tsGeneral, melvaneOptionsText("tsGeneral"));

    tsPlay = new QWidget;
    tsPlay->setObjectName(QStringLiteral("tsPlay"));
    cbPlayWhenStartup = checkBox(tsPlay, "cbPlayWhenStartup", melvaneOptionsText("cbPlayWhenStartup"));
    cbLastVolumeSaved = checkBox(tsPlay, "cbLastVolumeSaved", melvaneOptionsText("cbLastVolumeSaved"));
    auto *order = new QGroupBox(melvaneOptionsText("gbPlayOrderMode"), tsPlay);
    order->setObjectName(QStringLiteral("gbPlayOrderMode"));
    cbPlayRepeat = checkBox(order, "cbPlayRepeat", melvaneOptionsText("cbPlayRepeat"));
    cbPlayShuffle = checkBox(order, "cbPlayShuffle", melvaneOptionsText("cbPlayShuffle"));
    auto *orderLayout = new QVBoxLayout(order);
    orderLayout->addWidget(cbPlayRepeat);
    orderLayout->addWidget(cbPlayShuffle);
    cbLastPlayPosSaved = checkBox(tsPlay, "cbLastPlayPosSaved", melvaneOptionsText("cbLastPlayPosSaved"));
    cbPlayAllPlaylistCleared =
        checkBox(tsPlay, "cbPlayAllPlaylistCleared", melvaneOptionsText("cbPlayAllPlaylistCleared"));
    auto *play = new QVBoxLayout(tsPlay);
    for (QWidget *widget : {static_cast<QWidget *>(cbPlayWhenStartup), static_cast<QWidget *>(cbLastVolumeSaved),
                            static_cast<QWidget *>(order), static_cast<QWidget *>(cbLastPlayPosSaved),
                            static_cast<QWidget *>(cbPlayAllPlaylistCleared)})
        play->addWidget(widget);
    play->addStretch();
    pcOptions->addTab(tsPlay, melvaneOptionsText("tsPlay"));

    tsAdvance = new QWidget;
    tsAdvance->setObjectName(QStringLiteral("tsAdvance"));
    auto *prompts = new QGroupBox(melvaneOptionsText("gbMsgPrompt"), tsAdvance);
    prompts->setObjectName(QStringLiteral("gbMsgPrompt"));
    cbMsgPrompt_ExitProgram =
        checkBox(prompts, "cbMsgPrompt_ExitProgram", melvaneOptionsText("cbMsgPrompt_ExitProgram"));
    cbMsgPrompt_DeletePlaylist =
        checkBox(prompts, "cbMsgPrompt_DeletePlaylist", melvaneOptionsText("cbMsgPrompt_DeletePlaylist"));
    auto *promptLayout = new QVBoxLayout(prompts);
    promptLayout->addWidget(cbMsgPrompt_ExitProgram);
    promptLayout->addWidget(cbMsgPrompt_DeletePlaylist);
    btnStopLocalScan = button(tsAdvance, "btnStopLocalScan", melvaneOptionsText("btnStopLocalScan"));
    btnDeleteLocalLibrary = button(tsAdvance, "btnDeleteLocalLibrary", melvaneOptionsText("btnDeleteLocalLibrary"));
    btnDeleteIvalidLocalSongs =
        button(tsAdvance, "btnDeleteIvalidLocalSongs", melvaneOptionsText("btnDeleteIvalidLocalSongs"));
    auto *advance = new QVBoxLayout(tsAdvance);
    advance->addWidget(prompts);
    // Left alignment keeps the buttons at their natural width instead of stretching them over the
    // page.
    for (QPushButton *widget : {btnStopLocalScan, btnDeleteLocalLibrary, btnDeleteIvalidLocalSongs})
        advance->addWidget(widget, 0, Qt::AlignLeft);
    advance->addStretch();
    pcOptions->addTab(tsAdvance, melvaneOptionsText("tsAdvance"));

    btnOk = button(this, "btnOk", melvaneOptionsText("btnOk"));
    btnOk->setDefault(true);
    btnCancel = button(this, "btnCancel", melvaneOptionsText("btnCancel"));
    btnApply = button(this, "btnApply", melvaneOptionsText("btnApply"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnApply);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcOptions, 1);
    layout->addLayout(buttons);

    // OK only closes the dialog; Execute saves once exec has returned. Apply saves while the
    // dialog stays open and then runs OnApply, even when nothing was changed. OnApply is not run
    // for OK: there the caller learns of it from the True that Execute returns.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, [this] {
        SaveChangedGroups();
        if (OnApply)
            OnApply();
    });
    connect(btnStopLocalScan, &QPushButton::clicked, this, &TfmOptions::StopLocalScan);
    connect(btnDeleteLocalLibrary, &QPushButton::clicked, this, &TfmOptions::DeleteLocalLibrary);
    connect(btnDeleteIvalidLocalSongs, &QPushButton::clicked, this, &TfmOptions::DeleteInvalidSongs);

    // Every control marks its group; the cursor box alone marks none.
    for (QCheckBox *box : {cbAutoStartWhenSystemStartup, cbUpgradeAutomatically, cbAutoUpgradeNoAsk, cbProxyUsed,
                           cbMsgPrompt_ExitProgram, cbMsgPrompt_DeletePlaylist})
        connect(box, &QCheckBox::clicked, this, [this] { MarkChanged(ogGeneral); });
    // Unlike clicked, which setChecked does not emit, textChanged and valueChanged also fire when
    // code fills the field. Loading the proxy values would therefore mark the General group if
    // MarkChanged did not look at FReady.
    for (QLineEdit *edit : {edProxyAddress, edProxyUserName, edProxyPassword})
        connect(edit, &QLineEdit::textChanged, this, [this] { MarkChanged(ogGeneral); });
    connect(edProxyPort, &QSpinBox::valueChanged, this, [this] { MarkChanged(ogGeneral); });
    for (QCheckBox *box : {cbPlayWhenStartup, cbLastVolumeSaved, cbPlayRepeat, cbPlayShuffle, cbLastPlayPosSaved,
                           cbPlayAllPlaylistCleared})
        connect(box, &QCheckBox::clicked, this, [this] { MarkChanged(ogPlay); });
}

// A group already loaded is skipped, so a second call before Execute keeps what the controls show.
void TfmOptions::LoadPages()
{
    LoadGroup(ogGeneral);
    LoadGroup(ogPlay);
    pcOptions->setCurrentWidget(tsGeneral);
}

// Loads a group once until Execute clears the mask: after General the mask is 1, after Play it is
// 1 | 2 = 3. FReady is down while the controls are filled, so that their signals do not count as
// edits. The group counts as loaded even when its settings object was missing and the controls
// kept their state.
void TfmOptions::LoadGroup(TGroup group)
{
    if (FLoadedGroups & group)
        return;
    FReady = false;
    if (group == ogGeneral)
        LoadGeneral();
    else
        LoadPlay();
    FLoadedGroups |= group;
    FReady = true;
}

// The start-up box is filled from the entry itself and not from the stored RunMeWhenStartup, which
// is only written, in SaveGeneral.
void TfmOptions::LoadGeneral()
{
    const TMdrMediaSettings *settings = MediaSettings;
    if (!settings)
        return;
    const TMdrMediaSetGeneral &general = *settings->GeneralSetting;
    // The box shows whether the entry exists; opening writes nothing.
    cbAutoStartWhenSystemStartup->setChecked(FRunAtStartup.Load());
    cbUpgradeAutomatically->setChecked(general.UpgradeAutomatically);
    cbCursorAutoJumpToButtonEnabled->setChecked(general.CursorAutoJumpToButtonEnabled);
    cbAutoUpgradeNoAsk->setChecked(general.AutoUpgradeNoAsk);
    cbMsgPrompt_ExitProgram->setChecked(general.MsgPromptGroup.ExitProgram);
    cbMsgPrompt_DeletePlaylist->setChecked(general.MsgPromptGroup.DeletePlaylist);
    gbProxy->Load(general.Proxy());
}

void TfmOptions::LoadPlay()
{
    const TMdrLocalSettings *local = localSettingsOf(FSongsManager);
    if (!local)
        return;
    cbPlayWhenStartup->setChecked(local->PlaySet->StartupPlayed);
    cbLastVolumeSaved->setChecked(local->PlaySet->LastVolumeSaved);
    cbPlayRepeat->setChecked(local->PlaySet->Repeated);
    cbPlayShuffle->setChecked(local->PlaySet->Shuffled);
    cbLastPlayPosSaved->setChecked(local->PlaySet->LastPlayPosSaved);
    cbPlayAllPlaylistCleared->setChecked(local->PlaylistSet->PlayAllPlaylistCleared);
}

// Starts with no unsaved marks and ends with the changed groups saved if the user chose OK. Cancel
// discards only what was edited since the last Apply. On a dialog that was never loaded, FReady is
// still false and SetChanged does nothing, but the marks are then clear anyway.
bool TfmOptions::Execute()
{
    SetChanged(false);
    // Makes the next LoadPages read both groups afresh, so edits dropped by Cancel do not show up
    // again.
    FLoadedGroups = 0;
    pcOptions->setCurrentWidget(tsGeneral);
    UpdateCaption();
    FReady = true;
    TUltraWindowPlace::CenterOnScreen(*this);
    if (exec() != QDialog::Accepted)
        return false;
    if (FChanged)
        SaveChangedGroups();
    return true;
}

// Adds the group's bit and leaves the other one set: General, then Play gives 1 | 2 = 3. Setting a
// control back to its old value does not take the mark away; only SetChanged does.
void TfmOptions::MarkChanged(TGroup group)
{
    if (!FReady)
        return;
    FChangedGroups |= group;
    FChanged = FChangedGroups != 0;
    UpdateCaption();
}

// Sets or clears both groups together, so that FChanged and FChangedGroups agree: true gives mask
// 3, false gives 0. Like MarkChanged it is ignored while a group is loading.
void TfmOptions::SetChanged(bool value)
{
    if (!FReady)
        return;
    FChanged = value;
    FChangedGroups = value ? (ogGeneral | ogPlay) : 0;
    UpdateCaption();
}

// Built from the plain caption each time, so repeated changes do not pile up markers.
void TfmOptions::UpdateCaption()
{
    setWindowTitle(FChanged ? FCaption + QStringLiteral(" - *") : FCaption);
}

// Copies the marked groups into the settings objects first, then has the media settings saved,
// whichever group was marked. The marks are cleared last because the mask decides what is copied.
// Without changes it returns at once, so nothing is written.
void TfmOptions::SaveChangedGroups()
{
    if (!FChanged)
        return;
    if (FChangedGroups & ogGeneral)
        SaveGeneral();
    if (FChangedGroups & ogPlay)
        SavePlay();
    if (TMdrMediaSettings *settings = MediaSettings)
        settings->SaveAll();
    SetChanged(false);
}

// Writes the whole group, not just the control that changed. The cursor box is included, though it
// does not bring about a save by itself.
void TfmOptions::SaveGeneral()
{
    TMdrMediaSettings *settings = MediaSettings;
    if (!settings)
        return;
    TMdrMediaSetGeneral &general = *settings->GeneralSetting;
    general.RunMeWhenStartup = cbAutoStartWhenSystemStartup->isChecked();
    // Runs on each save of the group, even if another control was the one changed. LoadGeneral had
    // set the box from the entry, so an untouched box passes on the state found then.
    FRunAtStartup.Apply(general.RunMeWhenStartup);
    gbProxy->Save(general.Proxy());
    general.UpgradeAutomatically = cbUpgradeAutomatically->isChecked();
    general.CursorAutoJumpToButtonEnabled = cbCursorAutoJumpToButtonEnabled->isChecked();
    general.AutoUpgradeNoAsk = cbAutoUpgradeNoAsk->isChecked();
    general.MsgPromptGroup.ExitProgram = cbMsgPrompt_ExitProgram->isChecked();
    general.MsgPromptGroup.DeletePlaylist = cbMsgPrompt_DeletePlaylist->isChecked();
}

void TfmOptions::SavePlay()
{
    // Reaches its file when the owner applies the options.
    TMdrLocalSettings *local = localSettingsOf(FSongsManager);
    if (!local)
        return;
    local->PlaySet->StartupPlayed = cbPlayWhenStartup->isChecked();
    local->PlaySet->LastVolumeSaved = cbLastVolumeSaved->isChecked();
    local->PlaySet->Repeated = cbPlayRepeat->isChecked();
    local->PlaySet->Shuffled = cbPlayShuffle->isChecked();
    local->PlaySet->LastPlayPosSaved = cbLastPlayPosSaved->isChecked();
    local->PlaylistSet->PlayAllPlaylistCleared = cbPlayAllPlaylistCleared->isChecked();
}

// The key belongs to the library's texts, not to the dialog's own table. The main resource shows
// the question when there is one, otherwise the global dialogs do. Any answer but Yes counts as a
// refusal.
bool TfmOptions::Confirm(const QString &key) const
{
    const QString text = LibraryText(key);
    if (TfmGlobalResource *resource = GlobalResource())
        return resource->MessageDlg(text, mtConfirmation, mbYes | mbNo) == mrYes;
    return TUltraGlobalDialogs::MessageDlg(text, mtConfirmation, mbYes | mbNo) == mrYes;
}

// Works without a question, unlike the two deleting commands, and does nothing until a songs
// manager is set.
void TfmOptions::StopLocalScan()
{
    if (!FSongsManager)
        return;
    // The owner paused the threads, and a paused scan cannot end.
    FSongsManager->ResumeAllThreads();
    FSongsManager->StopScan();
    // No automatic scan starts again.
    if (TMdrLocalManager *local = FSongsManager->LocalMan()) {
        local->MyComputerScanned = true;
        local->QuickSearched = true;
    }
}

// The question comes first, so a refusal leaves even the paused threads as they were. The threads
// are resumed for the same reason as in StopLocalScan, and the scan is stopped before the deletion
// so that it does not go on filling a library being emptied.
void TfmOptions::DeleteLocalLibrary()
{
    if (!FSongsManager || !Confirm(QStringLiteral("AskClearLibrarys")))
        return;
    FSongsManager->ResumeAllThreads();
    FSongsManager->StopScan();
    FSongsManager->DeleteLibrary();
    // The QPointer turns null when the window is destroyed, so this check covers a closed window
    // as well as one that was never set.
    if (FLocalManager) {
        // The views forget what they showed before they are laid out anew.
        if (TMdrArtistsBrowser *artists = FLocalManager->ArtistsBrowser())
            artists->Reset();
        FLocalManager->RelayoutView();
    }
}

void TfmOptions::DeleteInvalidSongs()
{
    if (!FSongsManager || !Confirm(QStringLiteral("AskSureRunClearInvalidData")))
        return;
    // Override cursors are stacked, so each set needs its restore; an early return put between the
    // two would leave the wait cursor on for the whole program.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FSongsManager->DeleteInvalidSongs();
    QApplication::restoreOverrideCursor();
    // Lays the view out anew so that it no longer shows the songs just removed. The artists view
    // is not reset here, as it is when the whole library goes.
    if (FLocalManager)
        FLocalManager->RelayoutView();
}

} // namespace melvane
