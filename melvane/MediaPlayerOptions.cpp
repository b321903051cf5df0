#include "melvane/MediaPlayerOptions.h"

#include "controls/UltraProxyBox.h"

#include "controls/GlobalResource.h"
#include "controls/LocalGlobalResource.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalDialogs.h"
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

TMdrLocalSettings *localSettingsOf(const TMdrSongsManager *songs)
{
    if (songs && songs->Options())
        return songs->Options();
    return LocalSettings;
}

} // namespace

TfmOptions::TfmOptions(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmOptions"));
    setWindowTitle(QStringLiteral("选项"));
    resize(664, 573);
    CreatePages();
    FCaption = windowTitle();
    pcOptions->setCurrentWidget(tsGeneral);
    UpdateCaption();
}

TfmOptions::~TfmOptions() = default;

void TfmOptions::CreatePages()
{
    pcOptions = new QTabWidget(this);
    pcOptions->setObjectName(QStringLiteral("pcOptions"));

    tsGeneral = new QWidget;
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    cbAutoStartWhenSystemStartup =
        checkBox(tsGeneral, "cbAutoStartWhenSystemStartup", QStringLiteral("随操作系统启动而启动"));
    cbUpgradeAutomatically = checkBox(tsGeneral, "cbUpgradeAutomatically", QStringLiteral("启用自动升级"));
    cbCursorAutoJumpToButtonEnabled =
        checkBox(tsGeneral, "cbCursorAutoJumpToButtonEnabled", QStringLiteral("光标自动跟随按钮"));
    cbAutoUpgradeNoAsk = checkBox(tsGeneral, "cbAutoUpgradeNoAsk", QStringLiteral("自动下载升级程序无需下载"));
    cbProxyUsed = checkBox(tsGeneral, "cbProxyUsed", QStringLiteral("使用代理"));
    gbProxy = new TUltraProxyBox(cbProxyUsed,
                                 {QStringLiteral("代理设置"), QStringLiteral("地址："), QStringLiteral("端口："),
                                  QStringLiteral("用户名："), QStringLiteral("密码：")},
                                 1, tsGeneral);
    edProxyAddress = gbProxy->edProxyAddress;
    edProxyPort = gbProxy->edProxyPort;
    edProxyUserName = gbProxy->edProxyUserName;
    edProxyPassword = gbProxy->edProxyPassword;
    auto *general = new QVBoxLayout(tsGeneral);
    for (QWidget *widget :
         {static_cast<QWidget *>(cbAutoStartWhenSystemStartup), static_cast<QWidget *>(cbUpgradeAutomatically),
          static_cast<QWidget *>(cbAutoUpgradeNoAsk), static_cast<QWidget *>(cbCursorAutoJumpToButtonEnabled),
          static_cast<QWidget *>(cbProxyUsed), static_cast<QWidget *>(gbProxy)})
        general->addWidget(widget);
    general->addStretch();
    pcOptions->addTab(tsGeneral, QStringLiteral("常规"));

    tsPlay = new QWidget;
    tsPlay->setObjectName(QStringLiteral("tsPlay"));
    cbPlayWhenStartup = checkBox(tsPlay, "cbPlayWhenStartup", QStringLiteral("程序启动后立即开始播放"));
    cbLastVolumeSaved = checkBox(tsPlay, "cbLastVolumeSaved", QStringLiteral("记住上次播放的音量大小"));
    auto *order = new QGroupBox(QStringLiteral("播放顺序"), tsPlay);
    order->setObjectName(QStringLiteral("gbPlayOrderMode"));
    cbPlayRepeat = checkBox(order, "cbPlayRepeat", QStringLiteral("重复播放"));
    cbPlayShuffle = checkBox(order, "cbPlayShuffle", QStringLiteral("随机播放"));
    auto *orderLayout = new QVBoxLayout(order);
    orderLayout->addWidget(cbPlayRepeat);
    orderLayout->addWidget(cbPlayShuffle);
    cbLastPlayPosSaved = checkBox(tsPlay, "cbLastPlayPosSaved", QStringLiteral("记住上次播放的位置"));
    cbPlayAllPlaylistCleared =
        checkBox(tsPlay, "cbPlayAllPlaylistCleared", QStringLiteral("播放所有时清空当前播放列表"));
    auto *play = new QVBoxLayout(tsPlay);
    for (QWidget *widget : {static_cast<QWidget *>(cbPlayWhenStartup), static_cast<QWidget *>(cbLastVolumeSaved),
                            static_cast<QWidget *>(order), static_cast<QWidget *>(cbLastPlayPosSaved),
                            static_cast<QWidget *>(cbPlayAllPlaylistCleared)})
        play->addWidget(widget);
    play->addStretch();
    pcOptions->addTab(tsPlay, QStringLiteral("播放"));

    tsAdvance = new QWidget;
    tsAdvance->setObjectName(QStringLiteral("tsAdvance"));
    auto *prompts = new QGroupBox(QStringLiteral("询问窗口显示"), tsAdvance);
    prompts->setObjectName(QStringLiteral("gbMsgPrompt"));
    cbMsgPrompt_ExitProgram = checkBox(prompts, "cbMsgPrompt_ExitProgram", QStringLiteral("退出程序时是否提示？"));
    cbMsgPrompt_DeletePlaylist =
        checkBox(prompts, "cbMsgPrompt_DeletePlaylist", QStringLiteral("删除播放列表的歌曲时是否提示？"));
    auto *promptLayout = new QVBoxLayout(prompts);
    promptLayout->addWidget(cbMsgPrompt_ExitProgram);
    promptLayout->addWidget(cbMsgPrompt_DeletePlaylist);
    btnStopLocalScan = button(tsAdvance, "btnStopLocalScan", QStringLiteral("停止扫描"));
    btnDeleteLocalLibrary = button(tsAdvance, "btnDeleteLocalLibrary", QStringLiteral("删除本地数据库！"));
    btnDeleteIvalidLocalSongs = button(tsAdvance, "btnDeleteIvalidLocalSongs", QStringLiteral("删除无效歌曲信息"));
    auto *advance = new QVBoxLayout(tsAdvance);
    advance->addWidget(prompts);
    for (QPushButton *widget : {btnStopLocalScan, btnDeleteLocalLibrary, btnDeleteIvalidLocalSongs})
        advance->addWidget(widget, 0, Qt::AlignLeft);
    advance->addStretch();
    pcOptions->addTab(tsAdvance, QStringLiteral("高级"));

    btnOk = button(this, "btnOk", QStringLiteral("确定"));
    btnOk->setDefault(true);
    btnCancel = button(this, "btnCancel", QStringLiteral("取消"));
    btnApply = button(this, "btnApply", QStringLiteral("应用"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnApply);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcOptions, 1);
    layout->addLayout(buttons);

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
    for (QLineEdit *edit : {edProxyAddress, edProxyUserName, edProxyPassword})
        connect(edit, &QLineEdit::textChanged, this, [this] { MarkChanged(ogGeneral); });
    connect(edProxyPort, &QSpinBox::valueChanged, this, [this] { MarkChanged(ogGeneral); });
    for (QCheckBox *box : {cbPlayWhenStartup, cbLastVolumeSaved, cbPlayRepeat, cbPlayShuffle, cbLastPlayPosSaved,
                           cbPlayAllPlaylistCleared})
        connect(box, &QCheckBox::clicked, this, [this] { MarkChanged(ogPlay); });
}

void TfmOptions::LoadPages()
{
    LoadGroup(ogGeneral);
    LoadGroup(ogPlay);
    pcOptions->setCurrentWidget(tsGeneral);
}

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

bool TfmOptions::Execute()
{
    SetChanged(false);
    FLoadedGroups = 0;
    pcOptions->setCurrentWidget(tsGeneral);
    UpdateCaption();
    FReady = true;
    if (exec() != QDialog::Accepted)
        return false;
    if (FChanged)
        SaveChangedGroups();
    return true;
}

void TfmOptions::MarkChanged(TGroup group)
{
    if (!FReady)
        return;
    FChangedGroups |= group;
    FChanged = FChangedGroups != 0;
    UpdateCaption();
}

void TfmOptions::SetChanged(bool value)
{
    if (!FReady)
        return;
    FChanged = value;
    FChangedGroups = value ? (ogGeneral | ogPlay) : 0;
    UpdateCaption();
}

void TfmOptions::UpdateCaption()
{
    setWindowTitle(FChanged ? FCaption + QStringLiteral(" - *") : FCaption);
}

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

void TfmOptions::SaveGeneral()
{
    TMdrMediaSettings *settings = MediaSettings;
    if (!settings)
        return;
    TMdrMediaSetGeneral &general = *settings->GeneralSetting;
    general.RunMeWhenStartup = cbAutoStartWhenSystemStartup->isChecked();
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

bool TfmOptions::Confirm(const QString &key) const
{
    const QString text = LibraryText(key);
    if (TfmGlobalResource *resource = GlobalResource())
        return resource->MessageDlg(text, mtConfirmation, mbYes | mbNo) == mrYes;
    return TUltraGlobalDialogs::MessageDlg(text, mtConfirmation, mbYes | mbNo) == mrYes;
}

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

void TfmOptions::DeleteLocalLibrary()
{
    if (!FSongsManager || !Confirm(QStringLiteral("AskClearLibrarys")))
        return;
    FSongsManager->ResumeAllThreads();
    FSongsManager->StopScan();
    FSongsManager->DeleteLibrary();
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
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FSongsManager->DeleteInvalidSongs();
    QApplication::restoreOverrideCursor();
    if (FLocalManager)
        FLocalManager->RelayoutView();
}

} // namespace melvane
