// The first run's greeting in a program folder of its own, and the
// connection check that restarts when the window comes back or the language
// changes, offscreen over the real play centre and the null output.

#include "shell/DownMain.h"

#include "controls/BkgndDIY.h"
#include "controls/BkgndHistory.h"
#include "foundation/AppPaths.h"
#include "foundation/MakerServer.h"
#include "foundation/UltraGlobalRes.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "shell/BillboardView.h"
#include "shell/RecommendStrip.h"
#include "shell/ShellCommands.h"
#include "shell/UsagePages.h"

#include "MainWindowFixture.h"
#include "QtApp.h"
#include "ScopedHandler.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

using shell_test::MainWindowFixture;
using testsupport::processEventsUntil;

namespace {

class FirstRun : public MainWindowFixture
{
protected:
    // While this file exists the greeting is still due; RunFirstRun removes it.
    QString marker() const { return home.path(QStringLiteral("FirstRun.txt")); }
    QString welcome() const { return home.path(QStringLiteral("Welcome.mp3")); }

    // Makes the folders on the way and replaces a file that is already there. A failed ASSERT
    // leaves only this function, not the test that called it.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The active language's Settings.ini in the program folder.
    void writeLanguageSettings(const QByteArray &general)
    {
        // Replaces the whole file, so keys written by an earlier call are gone. Each line in
        // general brings its own line end.
        write(home.path(QStringLiteral("Languages/English/Settings.ini")), "[General]\r\n" + general);
    }
    // Counts 0 as long as there is no background form.
    int historyCount() const { return BkgndDIY() ? BkgndDIY()->History()->Count() : 0; }
};

} // namespace

TEST_F(FirstRun, TheMarkerGreetsOnceWithTheWelcomeSongAndBackground)
{
    const QString song = nowplayingtest::sharedSong(QStringLiteral("welcome-source.mp3"), 30.0);
    struct Case
    {
        const char *name;
        bool marker;
        bool song;
        bool listed; // the song already in the list, second
        bool picture;
        int entries; // afterwards
        int played;  // -1: nothing plays
    };
    // The list holds "First" beforehand, so one entry means nothing was added. "marker and song"
    // puts the welcome song in front, giving 2 entries with 0 playing; "marker, song listed" adds
    // no duplicate and plays the entry where it stands, at 1. Without the marker, neither the song
    // nor the picture has any effect.
    const Case cases[] = {
        {"no marker", false, true, false, true, 1, -1},          {"marker, no song", true, false, false, false, 1, -1},
        {"marker and song", true, true, false, false, 2, 0},     {"marker, song listed", true, true, true, false, 2, 1},
        {"marker and picture", true, false, false, true, 1, -1},
    };
    writeLanguageSettings("FirstRunBackground=Welcome Sky\r\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old window goes before the new one is made, so that two never exist together, and
        // before the files of the last case are removed.
        window.reset();
        for (const QString &file : {marker(), welcome(), home.path(QStringLiteral("FirstRun_Background.jpg"))})
            QFile::remove(file);
        window = std::make_unique<TfmZa3DerIrav>(QStringList{QStringLiteral("kavo")});
        // The test calls RunFirstRun itself; the startup timer must not fire during the waits
        // below.
        window->tmStartup->stop();
        engine().DownloadMode = TMdrPlaylistDownloadMode::pdmNone;
        if (c.marker)
            write(marker(), "first");
        if (c.song) {
            // QFile::copy does not overwrite, so this relies on the removal at the top of the
            // loop.
            ASSERT_TRUE(QFile::copy(song, welcome()));
        }
        if (c.picture) {
            QImage picture(64, 16, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            ASSERT_TRUE(picture.save(home.path(QStringLiteral("FirstRun_Background.jpg"))));
        }
        TMdrSimplePlaylistItem *first = engine().Items()->AddNew();
        first->FileName = nowplayingtest::sharedSong(QStringLiteral("first.mp3"), 30.0);
        first->Title = QStringLiteral("First");
        if (c.listed) {
            TMdrSimplePlaylistItem *listed = engine().Items()->AddNew();
            // The same path as the welcome file: this is what should make the greeting find the
            // song in the list.
            listed->FileName = welcome();
            listed->Title = QStringLiteral("Listed");
        }
        // The history may already hold entries, so only the difference is compared.
        const int historyBefore = historyCount();

        window->RunFirstRun();
        EXPECT_FALSE(QFileInfo::exists(marker())) << "the greeting comes once";
        EXPECT_EQ(engine().EntryCount(), c.entries);
        if (c.played >= 0) {
            ASSERT_TRUE(processEventsUntil([&] { return engine().Playing(); }));
            EXPECT_EQ(engine().GetPlayingIndex(), c.played);
            EXPECT_EQ(engine().PlayingItem()->FileName, welcome());
            // The list is saved with the welcome song.
            ASSERT_TRUE(processEventsUntil([&] {
                // A new manager on each try reads the file again, so the wait ends only when the
                // song is in the saved list.
                TMdrSimplePlaylistManager saved;
                return saved.LoadPlaylist() && saved.IndexOfFileName(welcome()) >= 0;
            }));
        } else {
            // The condition is never true, so events run for the full 200 ms and a song started by
            // mistake would have time to show.
            processEventsUntil([] { return false; }, 200);
            EXPECT_FALSE(engine().Playing());
        }
        // Both are needed: the "no marker" case has a picture too and must leave the history
        // alone.
        if (c.marker && c.picture) {
            ASSERT_EQ(historyCount(), historyBefore + 1);
            const TMdrBkgndHistoryItem *history = BkgndDIY()->History();
            const int at = history->IndexOfFileName(home.path(QStringLiteral("FirstRun_Background.jpg")));
            ASSERT_GE(at, 0);
            // The title comes from FirstRunBackground in the language settings, not from the file
            // name.
            EXPECT_EQ(history->GetItem(at)->Title, QStringLiteral("Welcome Sky"));
            // The history is kept in its file.
            TMdrBkgndHistoryItem reread;
            // Read into an object of its own, so the entry must have reached the disk.
            ASSERT_TRUE(reread.LoadHistoryFile(TfmBkgndDIY::HistoryFileName()));
            EXPECT_GE(reread.IndexOfFileName(home.path(QStringLiteral("FirstRun_Background.jpg"))), 0);
        } else {
            EXPECT_EQ(historyCount(), historyBefore);
        }
        engine().StopPlaying();
    }
}

TEST_F(FirstRun, TheWelcomeSongsNameComesFromTheLanguageSettings)
{
    writeLanguageSettings("WelcomeSong=Hello.mp3\r\n");
    write(marker(), "first");
    ASSERT_TRUE(QFile::copy(nowplayingtest::sharedSong(QStringLiteral("hello.mp3"), 30.0),
                            home.path(QStringLiteral("Hello.mp3"))));
    window->RunFirstRun();
    ASSERT_EQ(engine().EntryCount(), 1);
    // The name in the settings is looked up in the program folder, and the song is played just as
    // Welcome.mp3 is.
    EXPECT_EQ(engine().GetPlayItem(0)->FileName, home.path(QStringLiteral("Hello.mp3")));
    EXPECT_TRUE(processEventsUntil([&] { return engine().Playing(); }));
}

TEST_F(FirstRun, TheMakersServerComesFromTheLanguageSettingsOrIsNone)
{
    EXPECT_TRUE(GetMakerServerUrl(QStringLiteral("/advice/index.html")).isEmpty()) << "shipped empty";
    writeLanguageSettings("WebServerUrl=http://127.0.0.1:9/kavo/\r\n");
    // The address ends with a slash and this path begins with one, yet a single slash joins them.
    // The next call has no leading slash and is joined the same way.
    EXPECT_EQ(GetMakerServerUrl(QStringLiteral("/advice/index.html")),
              QStringLiteral("http://127.0.0.1:9/kavo/advice/index.html"));
    EXPECT_EQ(GetMakerServerUrl(QStringLiteral("scrollrecommend.html")),
              QStringLiteral("http://127.0.0.1:9/kavo/scrollrecommend.html"));
    // An address that is not a web address gives an empty result, the same as having no server.
    writeLanguageSettings("WebServerUrl=file:///etc/\r\n");
    EXPECT_TRUE(GetMakerServerUrl(QStringLiteral("/x")).isEmpty()) << "web addresses only";
}

TEST_F(FirstRun, TheConnectionCheckRestartsOnRestoreAndLanguageSwitch)
{
    // A loopback port nobody listens on.
    quint16 closedPort = 0;
    {
        // The system picks a free port; the probe closes at the end of the block, so a later
        // connection to that number is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    TfmUltraGlobalRes *res = UltraGlobalRes();
    res->ProbeHosts = {{QStringLiteral("127.0.0.1"), closedPort}, {QStringLiteral("127.0.0.1"), closedPort}};
    // Shorter than the 30000 ms waits below, so even a probe that gets no reply can answer before
    // the test gives up.
    res->ProbeTimeoutMs = 20000;
    // Starts as online, so that being offline further down is the result of the check.
    res->SetOffline(false);
    writeLanguageSettings("WebServerUrl=http://127.0.0.1:9/\r\n");
    // The other language needs a server address too: without one there is no probe, and the switch
    // would bring no answer.
    write(home.path(QStringLiteral("Languages/ChineseGB/Settings.ini")),
          "[General]\r\nWebServerUrl=http://127.0.0.1:9/\r\n");
    QList<bool> answers;
    testsupport::ScopedHandler checked(window->OnConnectivityChecked, [&](bool offline) { answers << offline; });

    window->RestoreFromTray();
    ASSERT_TRUE(processEventsUntil([&] { return answers.size() == 1; }, 30000));
    EXPECT_TRUE(answers.at(0)) << "offline";
    EXPECT_TRUE(res->IsOffline());

    window->miLanguages->actions().at(1)->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return answers.size() == 2; }, 30000));
    EXPECT_TRUE(answers.at(1));
    window->miLanguages->actions().at(0)->trigger();
    // Restarted at once: the running check is ended first, waited for.
    window->RestoreFromTray();
    window->RestoreFromTray();
    ASSERT_TRUE(processEventsUntil([&] { return answers.size() >= 3; }, 30000));
    // Lets late answers arrive before the upper limit is checked: two from before and at most one
    // for each of the three restarts make five.
    processEventsUntil([] { return false; }, 300);
    EXPECT_LE(answers.size(), 5);
    // The handler belongs to the window, so it is put back while the window still exists; the
    // scope's end would be too late after the reset.
    checked.restore();
    window.reset(); // ends the last check
}

TEST_F(FirstRun, WithoutTheMakersServerNothingIsProbed)
{
    // A port that does listen, so that any probe would show up as a pending connection. No server
    // address is written in this test, and that alone must prevent it.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    UltraGlobalRes()->ProbeHosts = {{QStringLiteral("127.0.0.1"), listener.serverPort()}};
    bool answered = false;
    testsupport::ScopedHandler checked(window->OnConnectivityChecked, [&](bool) { answered = true; });

    window->RestoreFromTray();
    window->RestartConnectivityCheck();
    // Ends early if a connection comes, otherwise waits the whole second.
    processEventsUntil([&] { return listener.hasPendingConnections(); }, 1000);
    EXPECT_FALSE(listener.hasPendingConnections());
    EXPECT_FALSE(answered);
}

TEST_F(FirstRun, ThePresetSetOpensUnlessTheWizardRan)
{
    QStringList opened;
    // Takes the place of the real import and only notes which files it is asked to open.
    testsupport::ScopedHandler importing(window->Commands().OnImportMelvaneFile, [&](const QString &file) {
        opened << file;
        return true;
    });
    window->RunFirstRun();
    EXPECT_TRUE(opened.isEmpty()) << "no preset set shipped";

    write(home.path(QStringLiteral("Preset.melv")), "set");
    window->RunFirstRun();
    EXPECT_EQ(opened, QStringList{home.path(QStringLiteral("Preset.melv"))}) << "also without the marker";

    // The preset file is still there, so an unchanged count of 1 shows that the wizard's flag
    // alone holds it back.
    window->WizardRan = true;
    window->RunFirstRun();
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(FirstRun, TheStartArmsTheFirstRunAndChecksTheConnectionThenOnceMore)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    UltraGlobalRes()->ProbeHosts = {{QStringLiteral("127.0.0.1"), closedPort}};
    writeLanguageSettings("WebServerUrl=http://127.0.0.1:9/\r\n");
    int answers = 0;
    testsupport::ScopedHandler checked(window->OnConnectivityChecked, [&](bool) { ++answers; });

    window->RunStartup();
    // Only armed here: the first run itself waits for its timer.
    EXPECT_TRUE(window->tmFirstRun->isActive());
    EXPECT_EQ(window->tmFirstRun->interval(), TfmZa3DerIrav::FirstRunIntervalMs);
    EXPECT_TRUE(window->tmLoadRecommend->isActive());
    EXPECT_TRUE(window->tmLoadRecommend->isSingleShot());
    EXPECT_EQ(window->tmLoadRecommend->interval(), TfmZa3DerIrav::LoadRecommendIntervalMs);
    ASSERT_TRUE(processEventsUntil([&] { return answers == 1; }, 30000));

    // Its 30 seconds cut short.
    window->tmLoadRecommend->start(0);
    ASSERT_TRUE(processEventsUntil([&] { return answers == 2; }, 30000));
    // Time for a third answer, which must not come: the timer fires once and does not rearm.
    processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(window->tmLoadRecommend->isActive());
    // Ends searches that may still be running before the window is taken down.
    engine().StopSearches();
}

TEST_F(FirstRun, WithoutTheMakersServerNoWebPageIsMade)
{
    // A page file left in the program folder must not be enough to have the strip shown.
    write(home.path(QStringLiteral("scrollrecommend.html")), "<html><body>an old strip</body></html>");
    // Each call here is a way by which a web page could come to be made, and none of them may make
    // one without a server address.
    window->UsagePages().Start();
    window->UsagePages().LoadPage();
    window->LoadRecommendStrip(false);
    window->LoadRecommendStrip(true);
    window->RunStartup();
    window->ApplyCatalogSelection();
    processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(window->UsagePages().Page(), nullptr);
    EXPECT_EQ(window->RecommendStrip().View(), nullptr);
    ASSERT_NE(window->BillboardViewer(), nullptr);
    EXPECT_EQ(window->ModuleForm(0), window->BillboardViewer());
    EXPECT_EQ(window->BillboardViewer()->wbBillboard(), nullptr) << "the shipped list names no charts";
    // No browser engine process was started.
    const QString self = QString::number(QCoreApplication::applicationPid());
    // Goes through the processes in Linux's /proc. Folders without a readable stat file, such as
    // those that are no process or one that has just ended, are skipped.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        // The process name stands in parentheses and may itself contain spaces or a closing one,
        // so the fields are counted from the last. For "1234 (QtWebEngineProc) S 1200 ..." the
        // split after it gives "S" and "1200", the state and the parent's id, so only direct
        // children of this test are looked at.
        const qsizetype close = line.lastIndexOf(u')');
        const QStringList fields = line.mid(close + 2).split(u' ');
        if (fields.size() > 1 && fields.at(1) == self) {
            EXPECT_FALSE(line.contains(QStringLiteral("QtWebEngine"))) << line.toStdString();
        }
    }
}
