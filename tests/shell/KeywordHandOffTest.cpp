// The main window's keyword hand-off over a real play centre and download
// centre in a temporary KAVO_HOME, and what the window shows of the
// playing song: the play panel's seek and volume bars, the volume lock,
// the status bar's prompt, speed, count and search type, the mirrored
// keyword box, and the messages that reach the window.

#include "shell/DownMain.h"

#include "controls/GlyphView.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "media/SongLinkItems.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"
#include "nowplaying/widgets/SearchBox.h"
#include "platform/MessageWindow.h"
#include "playback/PlayCore.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/ShellCommands.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include "MainWindowFixture.h"
#include "QtApp.h"
#include "ScopedHandler.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using nowplayingtest::waitFor;

class KeywordHandOff : public shell_test::MainWindowFixture
{
protected:
    QString song(const QString &name, double seconds = 30)
    {
        const QString made = nowplayingtest::makeSong(songs.path(), name, seconds);
        EXPECT_FALSE(made.isEmpty()) << "ffmpeg made no " << name.toStdString();
        return made;
    }

    TMdrSimplePlaylistItem *listed(const QString &keyword, const QString &file)
    {
        TMdrSimplePlaylistItem *entry = engine().Items()->AddNew();
        entry->SetKeyword(keyword);
        entry->Title = keyword;
        entry->FileName = file;
        return entry;
    }

    TUltraMultiDownloadItem *downloading(const QString &keyword)
    {
        TUltraMultiDownloadItem *task = centre().TaskList().AddItem();
        task->SetTargetPath(songs.filePath(keyword + QStringLiteral(".mp3")));
        auto *data = new TMdrSongDownloadItemExData;
        data->Task = task;
        data->Keyword = keyword;
        data->LinkItem().SearchKeyText = keyword;
        task->SetData(data);
        return task;
    }

    void finished(const QString &keyword, const QString &file)
    {
        TMdrLocalDownloadManager &records = centre().LocalDownloads();
        TMdrLocalDownCompleteItem *item = records.NewCompleteItem();
        item->Task().SetTargetPath(file);
        auto *data = new TMdrSongDownloadItemExData;
        data->Task = &item->Task();
        data->Keyword = keyword;
        data->LinkItem().SearchKeyText = keyword;
        data->LinkItem().SongTitle = QStringLiteral("Done ") + keyword;
        item->Task().SetData(data);
        records.FinishedCatalog()->InsertItem(0, item);
    }

    QTemporaryDir songs;
};

} // namespace

TEST_F(KeywordHandOff, KnownSongsSettleTheKeyword)
{
    struct Case
    {
        const char *name;
        bool checked;
        TMdrKeywordActionType action;
        // What the lists hold for "song artist" before the hand-off.
        bool inList, listFileExists, inDownloading, inDownloaded, downloadedFileExists;
        int answer;          // -2: a new entry's index
        int entriesAfter;    // of the now-playing list
        const char *balloon; // empty: none
        bool plays;
    };
    const Case cases[] = {
        {"listed, file present, play", true, katPlay, true, true, false, false, false, -1, 1,
         "song artist is had downloaded in playlist.", true},
        {"listed, file present, search", true, katSearch, true, true, false, false, false, -1, 1,
         "song artist is had downloaded in playlist.", false},
        {"listed, file gone", true, katSearch, true, false, false, false, false, -2, 2,
         "song artist  is added to search cache list.\r\nDownload the song after collect song urls.", false},
        {"downloading", true, katPlay, false, false, true, false, false, -1, 0, "The song: song artist downloading!", false},
        {"finished with its file, play", true, katPlay, false, false, false, true, true, -1, 1,
         "The song:song artist have already in downloaded list.", true},
        {"finished with its file, search", true, katSearch, false, false, false, true, true, -1, 1,
         "The song:song artist have already in downloaded list.", false},
        {"finished, file gone", true, katSearch, false, false, false, true, false, -2, 1,
         "song artist  is added to search cache list.\r\nDownload the song after collect song urls.", false},
        {"check off, listed", false, katSearch, true, true, true, true, true, -2, 2,
         "song artist  is added to search cache list.\r\nDownload the song after collect song urls.", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine().StopPlaying();
        engine().ClearItems(true);
        for (int i = centre().TaskList().JobCount() - 1; i >= 0; --i)
            centre().RemoveFinishedTask(centre().TaskList().Job(i));
        while (centre().LocalDownloads().FinishedCatalog()->Count() > 0)
            centre().LocalDownloads().FinishedCatalog()->Delete(0);
        balloons.clear();
        MediaSettings->SearchSetting->ExistSongsChecked = c.checked;
        const QString listFile = song(QStringLiteral("listed.mp3"));
        const QString doneFile = song(QStringLiteral("done.mp3"));
        if (c.inList)
            listed(QStringLiteral("Song Artist"), c.listFileExists ? listFile : songs.filePath(QStringLiteral("gone.mp3")));
        if (c.inDownloading)
            downloading(QStringLiteral("song artist"));
        if (c.inDownloaded)
            finished(QStringLiteral("SONG ARTIST"),
                     c.downloadedFileExists ? doneFile : songs.filePath(QStringLiteral("gone too.mp3")));

        const int answer = window->AddSearchKeyword(QStringLiteral("  song,   artist? "), QString(), pirmKeySongArtist,
                                                    false, c.action, true);
        if (c.answer == -2) {
            ASSERT_GE(answer, 0);
            EXPECT_EQ(engine().GetPlayItem(answer)->Keyword(), QStringLiteral("song artist"));
        } else {
            EXPECT_EQ(answer, c.answer);
        }
        EXPECT_EQ(engine().EntryCount(), c.entriesAfter);
        EXPECT_EQ(window->lbPlaylistCount->text(), QString::number(c.entriesAfter));
        EXPECT_EQ(balloonTexts(), QStringList{QLatin1String(c.balloon)});
        if (c.plays) {
            EXPECT_TRUE(waitFor([&] { return engine().Playing(); }));
            const QString playing = engine().PlayingItem() ? engine().PlayingItem()->FileName : QString();
            EXPECT_EQ(playing, c.inList ? listFile : doneFile);
        } else {
            EXPECT_FALSE(engine().Playing());
        }
        if (c.inDownloaded && c.downloadedFileExists && c.checked) {
            EXPECT_EQ(engine().GetPlayItem(0)->Title, QStringLiteral("Done SONG ARTIST"));
        }
    }

    // Silent hand-offs show no balloon even when the song is known.
    balloons.clear();
    MediaSettings->SearchSetting->ExistSongsChecked = true;
    downloading(QStringLiteral("quiet one"));
    EXPECT_EQ(window->AddSearchKeyword(QStringLiteral("quiet one"), QString(), pirmKeySongArtist, true, katSearch, false),
              -1);
    EXPECT_TRUE(balloons.isEmpty());
}

TEST_F(KeywordHandOff, BlankAndPunctuationKeywordsChangeNothing)
{
    for (const char *keyword : {"", "   ", " ,-+ ", "()*/:", "\"'&?|", "<>\\", "\u3000 \u3000"}) {
        EXPECT_EQ(window->AddSearchKeyword(QString::fromUtf8(keyword), QString(), pirmKeySongArtist, false, katPlay, true),
                  -1)
            << keyword;
    }
    EXPECT_EQ(engine().EntryCount(), 0);
    EXPECT_TRUE(balloons.isEmpty());
    EXPECT_TRUE(engine().SearchQueue().empty());
}

TEST_F(KeywordHandOff, NewKeywordsPlayWhenIdleUnlessSilent)
{
    MediaSettings->SearchSetting->ExistSongsChecked = true;
    // A silent keyword only joins the list.
    const int quiet = window->AddSearchKeyword(QStringLiteral("quiet song"), QStringLiteral("Album"), pirmKeyArtistSong,
                                               true, katPlay, false);
    ASSERT_EQ(quiet, 0);
    EXPECT_EQ(engine().GetPlayItem(0)->SubTargetFolder, QStringLiteral("Album"));
    EXPECT_EQ(engine().GetPlayItem(0)->RenameMode, pirmKeyArtistSong);
    EXPECT_TRUE(balloons.isEmpty());
    EXPECT_EQ(engine().PlayingItem(), nullptr);
    // katPlay, not silent, nothing playing: the new entry is to be played.
    const int loud = window->AddSearchKeyword(QStringLiteral("loud song"), QString(), pirmKeySongArtist, false, katPlay, true);
    ASSERT_EQ(loud, 1);
    // The entry is told added; no search server answers here, so what was
    // to play and found no link is told too, and play went on to the other
    // entry. The list's refresh handles events before the first balloon, so
    // a search that failed at once may be told first.
    int added = 0;
    for (const Balloon &balloon : std::as_const(balloons)) {
        if (balloon.text.startsWith(QStringLiteral("loud song  is added to search cache list.")))
            ++added;
        else
            EXPECT_TRUE(balloon.text.contains(QStringLiteral("is not played: no download link was found for it.")))
                << balloon.text.toStdString();
    }
    EXPECT_EQ(added, 1);
    if (balloons.size() == 1) {
        EXPECT_EQ(engine().PlayingItem(), engine().GetPlayItem(1));
    }
}

TEST_F(KeywordHandOff, MainBoxMirrorsThePlayCentresBox)
{
    TfmPlayCenter *center = window->PlayCenter();
    window->show();
    std::vector<QString> handed;
    center->OnExternalSearch = [&](void *, const QString &key, const QString &, bool, TMdrKeywordActionType, bool,
                                   TMdrPlayItemRenameMode) {
        handed.push_back(key);
        return -1;
    };
    // Shown with the play centre's prompt in grey.
    EXPECT_EQ(window->cbSearch->currentText(), center->cbSearch->PromptText());
    window->cbSearch->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(window->cbSearch->currentText().isEmpty()) << "entering takes the prompt out";
    QTest::keyClicks(window->cbSearch, QStringLiteral("  a  b "));
    EXPECT_EQ(center->cbSearch->currentText(), QStringLiteral("  a  b "));
    QTest::keyClick(window->cbSearch, Qt::Key_Return);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], QStringLiteral("  a  b "));
    // Leaving adds the normalised keyword to the history of both boxes.
    window->treeCatalog->setFocus();
    QApplication::processEvents();
    ASSERT_GE(center->cbSearch->count(), 1);
    EXPECT_EQ(center->cbSearch->itemText(0), QStringLiteral("a b"));
    EXPECT_EQ(window->cbSearch->itemText(0), QStringLiteral("a b"));
    center->OnExternalSearch = nullptr;

    // The history is written when the play centre goes.
    window.reset();
    TUltraRegIniFile ini;
    ini.SetPath(AppPath + AppIniName);
    EXPECT_EQ(ini.ReadStringFrom(QStringLiteral("ZhangMenSearchHistory"), QStringLiteral("Item0"), QString()),
              QStringLiteral("a b"));
}

TEST_F(KeywordHandOff, SeekWaitsForTheReleaseAndTheVolumeBarFollowsItsFormula)
{
    TMdrSimplePlaylistItem *entry = listed(QStringLiteral("long song"), song(QStringLiteral("long.mp3"), 60));
    window->PlayCenter()->PlayIndex(0);
    ASSERT_TRUE(waitFor([&] { return engine().Playing() && engine().PlayCore()->GetLength() > 0; }));
    media::TMdrPlayCore *core = engine().PlayCore();
    const quint32 length = core->GetLength();
    EXPECT_EQ(window->lbSongTitle->text(), QStringLiteral("long song - "));
    // The shipped picture of the playing song's format.
    EXPECT_EQ(window->gvPlayingFormat->Glyph().size(), QSize(16, 16));

    // Pressed and moved: only the time label follows the bar.
    window->tbSongPos->setSliderDown(true);
    ASSERT_TRUE(window->SeekDragging());
    window->tbSongPos->setSliderPosition(50);
    EXPECT_LT(core->GetPosition(), length / 4);
    EXPECT_TRUE(window->lbSongTime->text().startsWith(TMdrSimplePlaylistManager::FormatTime(length / 2)))
        << window->lbSongTime->text().toStdString();
    window->ShowPlayPosition();
    EXPECT_EQ(window->tbSongPos->value(), 50) << "the position does not move the bar while it is dragged";
    // Released: the song jumps there.
    window->tbSongPos->setSliderDown(false);
    EXPECT_FALSE(window->SeekDragging());
    EXPECT_TRUE(waitFor([&] { return core->GetPosition() >= length / 2 - 1000; }));
    window->ShowPlayPosition();
    EXPECT_GE(window->tbSongPos->value(), 49);
    EXPECT_TRUE(window->lbSongTime->text().endsWith(QLatin1Char('|') + TMdrSimplePlaylistManager::FormatTime(length)));

    // Volume: the bar over the play core's range, upside down when upright;
    // without a lock it is the setting's, with one the entry's.
    struct VolumeCase
    {
        Qt::Orientation orientation;
        int bar;
        int volume;
    };
    for (const VolumeCase c : {VolumeCase{Qt::Horizontal, 30, 30}, VolumeCase{Qt::Horizontal, 100, 100},
                               VolumeCase{Qt::Vertical, 30, 70}, VolumeCase{Qt::Vertical, 0, 100}}) {
        window->tbVolume->setOrientation(c.orientation);
        window->tbVolume->setValue(c.bar == window->tbVolume->value() ? c.bar + 1 : c.bar);
        window->tbVolume->setValue(c.bar);
        EXPECT_EQ(window->VolumeOfBar(), c.volume);
        EXPECT_EQ(core->Volume(), c.volume);
        EXPECT_EQ(MediaSettings->GeneralSetting->PlayVolume, c.volume);
    }
    window->tbVolume->setOrientation(Qt::Horizontal);
    window->tbVolume->setValue(40);
    ASSERT_EQ(MediaSettings->GeneralSetting->PlayVolume, 40);

    // The lock keeps the entry's own volume.
    EXPECT_EQ(window->btnVolumeLock->toolTip(), QStringLiteral("Lock the volume of this song"));
    window->btnVolumeLock->click();
    EXPECT_TRUE(entry->VolumeLocked);
    EXPECT_EQ(entry->LockVolume, 40);
    EXPECT_EQ(window->btnVolumeLock->toolTip(), QStringLiteral("Unlock the volume of this song"));
    window->tbVolume->setValue(90);
    EXPECT_EQ(entry->LockVolume, 90);
    EXPECT_EQ(MediaSettings->GeneralSetting->PlayVolume, 40);
    window->btnVolumeLock->click();
    EXPECT_FALSE(entry->VolumeLocked);
    EXPECT_EQ(window->btnVolumeLock->toolTip(), QStringLiteral("Lock the volume of this song"));
    // A refresh of a locked entry brings its volume back.
    entry->VolumeLocked = true;
    entry->LockVolume = 25;
    window->RefreshPlayPanel();
    EXPECT_EQ(core->Volume(), 25);
    EXPECT_EQ(window->tbVolume->value(), 25);

    // Stopped: the panel offers the entry to play.
    engine().StopPlaying();
    ASSERT_TRUE(waitFor([&] { return window->lbSongTitle->text() == QStringLiteral("Click play: long song"); }));
    EXPECT_EQ(window->tbSongPos->value(), 0);
    // A click on the title plays.
    QTest::mouseClick(window->lbSongTitle, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return engine().Playing(); }));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("long song -  - Rendo Player")))
        << window->windowTitle().toStdString();
}

TEST_F(KeywordHandOff, StatusBarPromptSpeedCountAndSearchType)
{
    window->ShowPrompt(QStringLiteral("working"));
    EXPECT_EQ(window->lbPrompt->text(), QStringLiteral("working"));
    EXPECT_EQ(window->lbPrompt->toolTip(), QStringLiteral("working"));
    EXPECT_TRUE(window->tmHidePrompt->isActive());
    EXPECT_EQ(window->tmHidePrompt->interval(), 20000);
    window->tmHidePrompt->setInterval(10);
    window->tmHidePrompt->start();
    EXPECT_TRUE(waitFor([&] { return window->lbPrompt->text().isEmpty(); }));
    EXPECT_TRUE(window->lbPrompt->toolTip().isEmpty());
    window->ShowPrompt(QString());
    EXPECT_FALSE(window->tmHidePrompt->isActive());

    // Speed: "%.0fK/s" of kilobytes, empty at 0.
    const std::pair<double, const char *> speeds[] = {{0, ""}, {-5, ""}, {1499, "1K/s"}, {1500, "2K/s"}, {250000, "250K/s"}};
    for (const auto &[speed, text] : speeds) {
        window->ShowDownloadSpeed(speed);
        EXPECT_EQ(window->lbNotifyDownloadSpeed->text(), QLatin1String(text)) << speed;
    }
    // The play centre's notice asks for the downloads' speed.
    window->ShowDownloadSpeed(1000);
    window->PlayCenter()->PlaylistNotifyDownloadSpeed();
    EXPECT_TRUE(window->lbNotifyDownloadSpeed->text().isEmpty()) << "nothing downloads";

    // Count.
    listed(QStringLiteral("one"), QString());
    window->PlayCenter()->OnPlaylistCountChanged(window->PlayCenter());
    EXPECT_EQ(window->lbPlaylistCount->text(), QStringLiteral("1"));

    // Search type: the menu's actions set, store and show it.
    EXPECT_TRUE(window->btnSetSearchMimeType->isEnabled());
    struct TypeCase
    {
        QAction *action;
        TMdrUserSearchSongMimeType type;
        const char *caption;
        const char *hint;
    };
    for (const TypeCase &c : {TypeCase{window->actSetSearchMime_Wma, usmtWMA, "WMA", "Download WMA"},
                              TypeCase{window->actSetSearchMime_Mp3, usmtMP3, "MP3", "Download MP3"},
                              TypeCase{window->actSetSearchMime_All, usmtAllMusic, "All", "Download All Media Formats"}}) {
        c.action->trigger();
        EXPECT_TRUE(c.action->isChecked());
        EXPECT_EQ(MediaSettings->SearchSetting->UserSearchMimeType, c.type);
        EXPECT_EQ(engine().SearchMimeType, c.type);
        EXPECT_EQ(window->btnSetSearchMimeType->text(), QLatin1String(c.caption));
        EXPECT_EQ(window->btnSetSearchMimeType->toolTip(), QLatin1String(c.hint));
        EXPECT_EQ(window->btnSetSearchMimeType->property("ImageIndex").toInt(), int(c.type));
        TUltraRegIniFile ini;
        ini.SetPath(AppPath + AppIniName);
        EXPECT_EQ(ini.ReadIntegerFrom(QStringLiteral("SearchSetting"), QStringLiteral("UserSearchMimeType"), -1),
                  int(c.type));
    }
    // The web-song commands of the playing song are on.
    EXPECT_TRUE(window->btnSendSong->isEnabled());
    EXPECT_TRUE(window->btnPlayRing->isEnabled());
}

TEST_F(KeywordHandOff, DeleteMessageForATaskFreedMeanwhileDoesNothing)
{
    TUltraMultiDownloadItem *kept = downloading(QStringLiteral("kept"));
    TUltraMultiDownloadItem *freed = downloading(QStringLiteral("freed"));
    const quint64 id = freed->Id();
    platform::Message message;
    message.id = TfmDownloadCenter::DeleteDownloadingItemMessage();
    message.wParam = qintptr(id);
    ASSERT_TRUE(platform::MessageWindow::post(window->MessageWindow().handle(), message));
    // The task goes before the message is handled.
    centre().RemoveFinishedTask(freed);
    ASSERT_EQ(centre().TaskList().JobCount(), 1);
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_EQ(centre().TaskList().JobCount(), 1);
    EXPECT_EQ(centre().TaskList().Job(0), kept);
}

TEST_F(KeywordHandOff, DelayedStartLeavesARunningSearchAndAnEndingProgramAlone)
{
    TMdrShellCommands &commands = window->Commands();
    EXPECT_EQ(commands.tmDelayStartDownload->interval(), TMdrShellCommands::DelayStartDownloadMs);
    commands.tmDelayStartDownload->setInterval(10);
    // The play centre's own start (which, over an empty list, is all done
    // and stops again at once).
    int started = 0;
    QObject::connect(window->PlayCenter()->actStartAllDownload, &QAction::triggered, [&] { ++started; });
    const struct
    {
        const char *name;
        TMdrPlaylistDownloadMode mode;
        bool exiting;
        bool starts;
    } cases[] = {
        {"stopped", pdmNone, false, true},
        {"searching only", pdmSearchAll, false, true},
        {"downloading only", pdmDownloadAll, false, true},
        {"searching and downloading", pdmSearchDownloadAll, false, false},
        {"stopped but exiting", pdmNone, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::processEvents();
        started = 0;
        engine().DownloadMode = c.mode;
        UltraGlobalRes()->SetExiting(c.exiting);
        commands.DelayStartDownload();
        ASSERT_TRUE(waitFor([&] { return !commands.tmDelayStartDownload->isActive(); }));
        QApplication::processEvents();
        UltraGlobalRes()->SetExiting(false);
        EXPECT_EQ(started, c.starts ? 1 : 0);
        if (!c.starts) {
            EXPECT_EQ(engine().DownloadMode, c.mode);
        }
    }
}

TEST_F(KeywordHandOff, AKeywordHandedOverIsSearchedWhileTheListsRefreshWaits)
{
    // The list was refreshed a moment ago, as the searching and downloading
    // animations do all the time: the hand-off's refresh must wait. The
    // search is asked for before it and starts within that wait.
    int searches = 0;
    const auto started = engine().OnSongSearchStart;
    testsupport::ScopedHandler counting(engine().OnSongSearchStart, [&](TMdrSimplePlaylistManager *sender) {
        ++searches;
        if (started)
            started(sender);
    });
    TfmPlayCenter *center = window->PlayCenter();
    center->Clock = [] { return quint32(100000); }; // every refresh waits the whole interval
    // As the real wait: events handled for the time asked.
    std::vector<int> searchesInWaits;
    testsupport::ScopedHandler waiting(center->WaitEvents, [&](int ms) {
        QTest::qWait(ms);
        searchesInWaits.push_back(searches);
    });
    engine().DownloadMode = pdmSearchDownloadAll; // downloads started, as by an earlier keyword
    ASSERT_TRUE(center->RefreshPlaylistTree());
    window->AddSearchKeyword(QStringLiteral("hill song"), QString(), pirmKeySongArtist, true, katSearch, true);
    ASSERT_EQ(engine().EntryCount(), 1);
    // One wait, and the search had started in it; the list shows the entry.
    ASSERT_EQ(searchesInWaits.size(), 1u);
    EXPECT_GE(searchesInWaits.front(), 1);
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 1);
    engine().StopSearches();
}

TEST_F(KeywordHandOff, ASongLinkIsSearchedAlsoRightAfterARefreshOfTheList)
{
    // Starting all downloads refreshes the list, and waits for the refresh
    // interval handling events: over an empty list its own messages find all
    // done meanwhile and stop everything again.
    int searches = 0;
    const auto started = engine().OnSongSearchStart;
    testsupport::ScopedHandler counting(engine().OnSongSearchStart, [&](TMdrSimplePlaylistManager *sender) {
        ++searches;
        if (started)
            started(sender);
    });
    TfmPlayCenter *center = window->PlayCenter();
    center->Clock = [] { return quint32(100000); }; // every refresh waits the whole interval
    ASSERT_TRUE(center->RefreshPlaylistTree());
    ASSERT_TRUE(window->Commands().Dispatcher().PostProtocolCommand(QStringLiteral("ZMSD?hill song")));
    EXPECT_TRUE(waitFor([&] { return searches > 0; }, 60000));
    ASSERT_EQ(engine().EntryCount(), 1);
    EXPECT_EQ(engine().GetPlayItem(0)->SubTargetFolder, QStringLiteral("Hot Alone Song"));
}

TEST_F(KeywordHandOff, AHandedOverKeywordIsOnDiskAsSoonAsItIsTaken)
{
    // The start that handed it over has ended by then: a kill of this
    // program right after must find the keyword in the stored list.
    TMdrCommandDispatcher &dispatcher = window->Commands().Dispatcher();
    const struct
    {
        const char *name;
        std::function<void()> handOver;
        QString keyword;
    } cases[] = {
        {"-SearchKey of a second start",
         [&] { dispatcher.HandleCommandText(QStringLiteral("-SearchKey@@@@lake@@@@song")); }, "lake song"},
        {"a song link of a second start",
         [&] { ASSERT_TRUE(dispatcher.PostProtocolCommand(QStringLiteral("ZMSD?hill song"))); }, "hill song"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.handOver();
        ASSERT_TRUE(waitFor([&] { return engine().IndexOfKeyword(c.keyword) >= 0; }));
        // Read at once, before the list's own save a moment later.
        TMdrSimplePlaylistManager stored;
        ASSERT_TRUE(stored.LoadPlaylist());
        EXPECT_GE(stored.IndexOfKeyword(c.keyword), 0);
    }
}
