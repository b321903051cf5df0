/*
 * Gives each test a main window whose start-up timers are halted, and stops playback before that
 * window is destroyed. SetUp changes the settings first and then builds the window through
 * restartWindow, which a test can call again for a second start. Balloons reach the fixture
 * through a callback on the shared resource form; it captures the fixture, so TearDown clears it.
 * The accessors dereference the current window, so a reference taken from them does not outlive a
 * restart.
 */
#include "MainWindowFixture.h"

#include "controls/GlobalResource.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraCommandLine.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "shell/DownMain.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

namespace shell_test {

void MainWindowFixture::SetUp()
{
    ownCommandLine = GlobalCommandLine().JoinText();
    nowplayingtest::ensureNullAudio();
    MediaSettings->DownloadSetting->DownloadFirst = false;
    MediaSettings->DownloadSetting->SelectTargetBeforeDownload = false;
    MediaSettings->PlaySetting->PlayAfterStartup = false;
    MediaSettings->LyricSetting->LyricAutoSearch = false;
    restartWindow();
    GlobalResource()->OnShowTrayBalloon = [this](const QString &title, const QString &text, int seconds, int icon) {
        balloons.append({title, text, seconds, icon});
    };
}

void MainWindowFixture::restartWindow()
{
    if (window && window->PlayCenter())
        engine().StopPlaying();
    // The old window is destroyed before the new one is constructed; assigning alone would build
    // the second while the first still lived.
    window.reset();
    window = std::make_unique<TfmZa3DerIrav>(QStringList{QStringLiteral("kavo")});
    window->tmStartup->stop();
    // The usage pages only where a test asks for them.
    window->tmAddStat->stop();
    engine().DownloadMode = TMdrPlaylistDownloadMode::pdmNone;
}

void MainWindowFixture::TearDown()
{
    answering.reset();
    // The end of the program frees the resource form and the play centre.
    if (GlobalResource())
        GlobalResource()->OnShowTrayBalloon = nullptr;
    if (window && window->PlayCenter())
        engine().StopPlaying();
    window.reset();
    // Command lines handed over are parsed into the program's own.
    GlobalCommandLine().ParseText(ownCommandLine);
}

void quitWithoutQuestion(TfmZa3DerIrav &window)
{
    // The prompt is switched off before the trigger, which would otherwise be able to wait for an
    // answer.
    MediaSettings->GeneralSetting->MsgPromptGroup.ExitProgram = false;
    window.actQuit->trigger();
}

QAction *languageAction(const TfmZa3DerIrav &window, bool chinese)
{
    // Only data 1 counts as Chinese; an item with any other number matches when chinese is false.
    for (QAction *item : window.miLanguages->actions())
        if ((item->data().toInt() == 1) == chinese)
            return item;
    return nullptr;
}

TMdrSimplePlaylistManager &MainWindowFixture::engine() const
{
    return *window->PlayCenter()->Playlist();
}

TfmDownloadCenter &MainWindowFixture::centre() const
{
    return *window->DownloadCenter();
}

QStringList MainWindowFixture::balloonTexts() const
{
    QStringList texts;
    for (const Balloon &balloon : balloons)
        texts << balloon.text;
    return texts;
}

QStringList MainWindowFixture::sortedEntries() const
{
    QStringList list;
    for (int i = 0; i < engine().EntryCount(); ++i) {
        const TMdrSimplePlaylistItem *entry = engine().GetPlayItem(i);
        list << entry->Keyword() + u'@' + entry->SubTargetFolder;
    }
    list.sort();
    return list;
}

void MainWindowFixture::answerModal(std::function<bool(QWidget *)> answer)
{
    // The lambda is mutable so that a refused answer can be moved on into the next shot.
    QTimer::singleShot(50, answering.get(), [this, answer = std::move(answer)]() mutable {
        if (!answer(QApplication::activeModalWidget()))
            answerModal(std::move(answer));
    });
}

} // namespace shell_test
