// The upgrade centre on a clock and random source of the test's own, against
// a loopback server that plays the maker's site.

#include "controls/OnlineUpgradeCenter.h"

#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "web/UltraAutoUpgrader.h"
#include "web/UpgradeInstaller.h"

#include "ScopedHandler.h"
#include "UrlCatcher.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtApp.h"
#include "support/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Drives the upgrade centre through whole check cycles without waiting for real time. The fixture
// copies the shipped language data into a temporary folder, points the settings at a loopback
// server and gives the centre a clock, a random source and an answer to its question. A cycle asks
// for the program's information file first and the search engines' one second; the latter lists
// files with size and hash, which are fetched and installed into the program's own folder. Tests
// set the server's replies, move the clock, tick the centre by hand and then compare requests and
// folder trees.
const QByteArray UpgradeProgramInfo = "/upgrade/kavo/kavo_upgrade.inf";
const QByteArray UpgradeEnginesInfo = "/upgrade/kavo/kavo_searchengines_upgrade.inf";

// Creates missing parent folders and replaces old content. A failed open ends only this helper,
// though the test is still marked as failed.
void writeUpgradeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every file below folder with its bytes.
QMap<QString, QByteArray> upgradeTreeOf(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    // Hidden files are listed too, so a leftover with a leading dot would show in a comparison.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // Keys are relative to the folder, which lets trees from different places be compared or
        // copied.
        tree.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return tree;
}

// A file to serve. When listedBody is null, the information file describes body itself; setting it
// makes the listed size and hash disagree with what is sent.
struct UpgradeServedFile
{
    QByteArray path;       // as it goes into the address
    QByteArray body;       // what the server sends
    QByteArray listedBody; // what the information file describes
};

// Each test gets its own folders, server and centre. The clock, the counters and the asked
// questions belong to the fixture, so they carry on when a test replaces the centre.
class UpgradeCenter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start());
        // Works on a copy because setServer rewrites a settings file inside the language data.
        shipped = dir.filePath(QStringLiteral("shipped"));
        for (const auto &[from, to] :
             upgradeTreeOf(QStringLiteral(KAVO_SOURCE_DIR "/data/Languages")).asKeyValueRange())
            writeUpgradeFile(shipped + QStringLiteral("/Languages/") + from, to);
        writeUpgradeFile(
            shipped + QStringLiteral("/AllLanguages.lang"),
            upgradeTreeOf(QStringLiteral(KAVO_SOURCE_DIR "/data")).value(QStringLiteral("AllLanguages.lang")));
        // The address is written before the paths and settings are set up, so they find it from
        // the start.
        setServer(server.url(QStringLiteral("/")));
        // The environment has to be in place before InitAppPaths, which runs after the old paths
        // are cleared.
        for (const auto &[name, value] :
             {std::pair{"KAVO_HOME", dir.filePath(QStringLiteral("home"))},
              std::pair{"XDG_DATA_HOME", dir.filePath(QStringLiteral("data"))}, std::pair{"KAVO_DATA_DIR", shipped}})
            environment.set(name, value);
        ClearAppPaths();
        InitAppPaths();
        CreateUltraGlobalRes();
        UltraGlobalRes()->SetActiveLanguage(0);
        InitGlobalSettings();
        // Taken after setServer, so the test's own settings file is part of the state that must
        // stay unchanged.
        languageBefore = upgradeTreeOf(shippedLanguage());
        ASSERT_TRUE(languageBefore.contains(QStringLiteral("Engines/Engines.ini")));
        makeCenter();
    }

    void TearDown() override
    {
        // The centre goes first, while the settings and language resources still exist; the paths
        // are cleared last, after the environment is back.
        center.reset();
        FreeGlobalSettings();
        FreeUltraGlobalRes();
        environment.restore();
        ClearAppPaths();
    }

    // The language's shipped folder, and the program's own, where upgrades go.
    static QString shippedLanguage() { return ShippedDataPath + UltraGlobalRes()->GetLanguageFolderName(); }
    static QString ownLanguage() { return AppPath + UltraGlobalRes()->GetLanguageFolderName(); }
    // Nothing installed: the shipped files as they were, no copy of any.
    void expectNothingInstalled() const
    {
        // Compares contents as well as names, so a shipped file overwritten in place would be
        // noticed.
        EXPECT_EQ(upgradeTreeOf(shippedLanguage()), languageBefore);
        EXPECT_TRUE(upgradeTreeOf(ownLanguage()).isEmpty());
    }

    // Replaces the whole English settings file with one key. An empty address stands for no server
    // being set.
    void setServer(const QString &address)
    {
        writeUpgradeFile(shipped + QStringLiteral("/Languages/English/Settings.ini"),
                         "[General]\r\nWebServerUrl=" + address.toUtf8() + "\r\n");
    }

    // Builds a centre and hooks it to the fixture. The new one is constructed before the
    // assignment destroys the old one; tests that need the old one gone first reset center
    // themselves.
    void makeCenter()
    {
        center = std::make_unique<TfmOnlineUpgradeCenter>();
        center->Clock = [this] { return now; };
        // Hands out the queued numbers in order, cut to bound - 1 so that they stay in range. With
        // nothing queued it gives the largest value allowed.
        center->Random = [this](quint32 bound) {
            if (randoms.empty())
                return bound - 1;
            const quint32 value = randoms.front();
            randoms.pop_front();
            return qMin(value, bound - 1);
        };
        center->ProgramVersion = QStringLiteral("1.0.0.0");
        // Records the question and replies at once with the fixture's answer, so no dialog is
        // needed.
        center->OnAskDownload = [this](const QString &message) {
            asked << message;
            return answer;
        };
        center->OnSearchEnginesUpgraded = [this](TfmOnlineUpgradeCenter *) { ++enginesUpgraded; };
    }

    // Builds an information file. Its entries are numbered from 1 as File1, Size1, Sha256_1 and so
    // on, and the addresses point at the loopback server.
    QByteArray infoFile(const QByteArray &version, const QList<UpgradeServedFile> &files,
                        const QByteArray &message = {})
    {
        QByteArray text = "[Upgrade]\r\nVersion=" + version + "\r\nMessage=" + message
                          + "\r\nFileCount=" + QByteArray::number(files.size()) + "\r\n";
        for (int i = 0; i < files.size(); ++i) {
            const QByteArray n = QByteArray::number(i + 1);
            // Tests for null, not for empty: an entry written with {} falls back to body.
            const QByteArray &listed = files[i].listedBody.isNull() ? files[i].body : files[i].listedBody;
            text += "File" + n + "=" + server.url(QString::fromUtf8(files[i].path)).toUtf8() + "\r\n";
            text += "Size" + n + "=" + QByteArray::number(listed.size()) + "\r\n";
            text += "Sha256_" + n + "=" + QCryptographicHash::hash(listed, QCryptographicHash::Sha256).toHex() + "\r\n";
        }
        return text;
    }

    // Serves the engines' information file as a fixed reply and the listed files through a
    // handler. Calling it again replaces both with a newer upgrade.
    void serveEngines(const QList<UpgradeServedFile> &files, const QByteArray &version = "2.0.0.0")
    {
        LoopbackHttpServer::Reply info;
        info.body = infoFile(version, files);
        server.setReply(UpgradeEnginesInfo, info);
        QMap<QByteArray, QByteArray> bodies;
        // The lookup uses the decoded path, so /files/a%2Fb.ini.tmp is stored as
        // /files/a/b.ini.tmp.
        for (const UpgradeServedFile &file : files)
            bodies.insert(QByteArray::fromPercentEncoding(file.path), file.body);
        // The map is captured by value because it is local and the handler is called after this
        // function has returned.
        server.setHandler(
            [bodies](const LoopbackHttpServer::Request &request) -> std::optional<LoopbackHttpServer::Reply> {
                // Declines other paths, which leaves the information files to the replies set for
                // them.
                if (!bodies.contains(request.path))
                    return std::nullopt;
                LoopbackHttpServer::Reply reply;
                reply.body = bodies.value(request.path);
                return reply;
            });
    }

    int requestsFor(const QByteArray &path) const
    {
        int count = 0;
        // Adds one for each match, as a true comparison counts as 1.
        for (const LoopbackHttpServer::Request &request : server.requests())
            count += request.path == path;
        return count;
    }

    // Starts the check and runs the first cycle to its end.
    void runCycle()
    {
        center->StartUpgradeCheck();
        ASSERT_TRUE(center->tmUpgradeCheck->isActive());
        // Four minutes exceed the longest first wait, so the tick below starts the check whatever
        // the random source gave.
        now += 240000;
        center->UpgradeCheckTick();
        // The downloads need the event loop; the phase reaches upFinished once program and engines
        // are both dealt with.
        ASSERT_TRUE(testsupport::processEventsUntil(
            [this] { return center->Phase() == TfmOnlineUpgradeCenter::upFinished; }, 30000));
    }

    QTemporaryDir dir;
    QString shipped;
    testsupport::ScopedEnvironment environment;
    LoopbackHttpServer server;
    std::unique_ptr<TfmOnlineUpgradeCenter> center;
    QMap<QString, QByteArray> languageBefore;
    // Milliseconds that the centre reads through Clock. They move only when a test adds to them.
    qint64 now = 5000000;
    // Values for the next random draws; StartUpgradeCheck uses the first for the wait and the
    // second for the set-back.
    std::deque<quint32> randoms;
    QStringList asked;
    bool answer = true;
    int enginesUpgraded = 0;
};

TEST_F(UpgradeCenter, NoTimerWhenUpgradesAreOffOrNoServerIsSet)
{
    MediaSettings->GeneralSetting->UpgradeAutomatically = false;
    center->StartUpgradeCheck();
    EXPECT_FALSE(center->tmUpgradeCheck->isActive());

    MediaSettings->GeneralSetting->UpgradeAutomatically = true;
    // The same centre is used for all three cases, so a changed address must be noticed by the
    // next StartUpgradeCheck.
    setServer(QString());
    center->StartUpgradeCheck();
    EXPECT_FALSE(center->tmUpgradeCheck->isActive());

    setServer(server.url(QStringLiteral("/")));
    center->StartUpgradeCheck();
    EXPECT_TRUE(center->tmUpgradeCheck->isActive());
    center->AbortUpgrade();
    EXPECT_FALSE(center->tmUpgradeCheck->isActive());
    // No tick was made, so starting and aborting alone must not contact the server.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(UpgradeCenter, TheFirstCheckComesWithinFourMinutes)
{
    // The longest wait and no set-back.
    randoms = {TfmOnlineUpgradeCenter::FirstWaitRandomMs - 1, 0};
    makeCenter();
    center->StartUpgradeCheck();
    EXPECT_LT(center->WaitInterval(), 240000);
    // The clock stands exactly at the end of the wait, which does not yet count as passed; one
    // more second does.
    now += center->WaitInterval();
    center->UpgradeCheckTick();
    EXPECT_EQ(center->Phase(), TfmOnlineUpgradeCenter::upProgram);
    EXPECT_FALSE(center->Upgrader()->Busy()) << "not before the wait has passed";
    now += 1000;
    center->UpgradeCheckTick();
    EXPECT_TRUE(center->Upgrader()->Busy());
    // The timer rests while a check is under way.
    EXPECT_FALSE(center->tmUpgradeCheck->isActive());
    EXPECT_TRUE(testsupport::processEventsUntil([this] { return requestsFor(UpgradeProgramInfo) == 1; }, 30000));

    // A set-back larger than the wait: the first tick checks.
    center.reset();
    // Wait 0 with the largest set-back: the check is due at once, so the clock is not moved before
    // the tick.
    randoms = {0, TfmOnlineUpgradeCenter::StartSetBackSeconds - 1};
    makeCenter();
    center->StartUpgradeCheck();
    center->UpgradeCheckTick();
    EXPECT_TRUE(center->Upgrader()->Busy());
}

TEST_F(UpgradeCenter, ANewerProgramIsToldOfAndOnlyItsWebPageOpens)
{
    UrlCatcher catcher;
    // Routes file addresses to the catcher as well, so that opening one would be recorded here and
    // not start a program.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const QString page = server.url(QStringLiteral("/kavo/download.html"));
    LoopbackHttpServer::Reply info;
    // The program's entry has no size or hash: File1 names a page to show, not a download.
    info.body =
        "[Upgrade]\r\nVersion=1.2.0.0\r\nMessage=Faster searches\r\nFileCount=1\r\nFile1=" + page.toUtf8() + "\r\n";
    server.setReply(UpgradeProgramInfo, info);
    runCycle();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Faster searches")});
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toString(), page);
    EXPECT_EQ(requestsFor(UpgradeEnginesInfo), 1) << "the engines are checked right after";
    EXPECT_EQ(requestsFor("/kavo/download.html"), 0) << "the page is not downloaded";
    EXPECT_EQ(center->WaitInterval(), TfmOnlineUpgradeCenter::CycleIntervalMs);

    // A page that is no web page is not opened.
    catcher.urls.clear();
    asked.clear();
    info.body = "[Upgrade]\r\nVersion=1.3\r\nMessage=Other\r\nFileCount=1\r\nFile1=file:///etc/passwd\r\n";
    server.setReply(UpgradeProgramInfo, info);
    // A fresh centre is needed because runCycle begins with the first wait.
    center.reset();
    makeCenter();
    runCycle();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Other")});
    EXPECT_TRUE(catcher.urls.isEmpty());

    // No newer version: no question.
    asked.clear();
    center->ProgramVersion = QStringLiteral("1.3.0.0");
    center->UpgradeCheckTick();
    now += TfmOnlineUpgradeCenter::CycleIntervalMs + 1000;
    center->UpgradeCheckTick();
    // Waits for the third request first: the phase alone would not tell this cycle from the last
    // one, which also ended in upFinished.
    ASSERT_TRUE(testsupport::processEventsUntil(
        [this] { return requestsFor(UpgradeProgramInfo) == 3 && !center->Upgrader()->Busy(); }, 30000));
    ASSERT_TRUE(testsupport::processEventsUntil(
        [this] { return center->Phase() == TfmOnlineUpgradeCenter::upFinished; }, 30000));
    EXPECT_TRUE(asked.isEmpty());
    // The catcher is local to this test, so the handler must be removed before it goes out of
    // scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST_F(UpgradeCenter, NewSearchEnginesAreInstalledUnderTheirNameAndTheNextCycleWaitsTwoHours)
{
    const QByteArray engines = "[Engines]\r\nVersion=2.0.0.0\r\nCount=0\r\n";
    // The served name ends in .tmp; the file is installed as Engines.ini. No reply is set for the
    // program's information file.
    serveEngines({{"/files/Engines.ini.tmp", engines, {}}});
    runCycle();
    EXPECT_EQ(requestsFor(UpgradeProgramInfo), 1) << "a 404 goes on to the engines";
    EXPECT_EQ(enginesUpgraded, 1);
    const QString folder = ownLanguage() + QStringLiteral("Engines/");
    EXPECT_EQ(UltraGlobalRes()->GetLanguageFile(QStringLiteral("Engines/Engines.ini")),
              folder + QStringLiteral("Engines.ini"))
        << "installed into the program's folder";
    // The installer's record is taken out first, so that the rest can be compared with the one
    // expected file.
    QMap<QString, QByteArray> own = upgradeTreeOf(ownLanguage());
    EXPECT_TRUE(own.remove(QStringLiteral("Engines/") + QLatin1String(TUltraUpgradeInstaller::RecordFileName)))
        << "the install is recorded beside the file";
    EXPECT_EQ(own, (QMap<QString, QByteArray>{{QStringLiteral("Engines/Engines.ini"), engines}}))
        << "only the file installed, no copy of the others";
    // Lookup works file by file: one that was not upgraded is still found in the shipped data.
    EXPECT_TRUE(UltraGlobalRes()->GetLanguageFile(QStringLiteral("Engines/LyricGet.ini")).startsWith(ShippedDataPath));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("Engines.ini.tmp")));
    EXPECT_EQ(
        upgradeTreeOf(shipped + QStringLiteral("/Languages/English/Engines")).value(QStringLiteral("Engines.ini")),
        languageBefore.value(QStringLiteral("Engines/Engines.ini")))
        << "the shipped data stay as they were";
    EXPECT_EQ(TfmOnlineUpgradeCenter::EnginesVersion(), QStringLiteral("2.0.0.0"));

    // The next cycle two hours later, which finds nothing newer.
    EXPECT_TRUE(center->tmUpgradeCheck->isActive());
    EXPECT_EQ(center->WaitInterval(), TfmOnlineUpgradeCenter::CycleIntervalMs);
    // One second short of the interval, so this tick must send nothing; the next step of 2000 ms
    // goes one second past it.
    now += TfmOnlineUpgradeCenter::CycleIntervalMs - 1000;
    center->UpgradeCheckTick();
    EXPECT_EQ(requestsFor(UpgradeProgramInfo), 1);
    now += 2000;
    center->UpgradeCheckTick();
    ASSERT_TRUE(testsupport::processEventsUntil(
        [this] { return requestsFor(UpgradeEnginesInfo) == 2 && !center->Upgrader()->Busy(); }, 30000));
    // The installed version now equals the listed one, so the information file is read again but
    // the file itself is not fetched.
    EXPECT_EQ(requestsFor("/files/Engines.ini.tmp"), 1);
    EXPECT_EQ(enginesUpgraded, 1);
}

// A file the user changed since the last upgrade (a filter list edited in
// Options, an engine file changed by hand) is kept, the upgraded one beside
// it, and the log says so; a file as the last upgrade or the package left it
// is replaced.
TEST_F(UpgradeCenter, FilesChangedByHandAreKeptAndTheNewOnesGoBeside)
{
    testsupport::LogCapture log;
    const QString folder = UltraGlobalRes()->GetWritableLanguagePath() + QStringLiteral("Engines/");
    // Stops before writing anything if the writable folder is not below the program's own.
    ASSERT_TRUE(folder.startsWith(AppPath));
    // No earlier upgrade has recorded this file and it differs from the shipped one, which makes
    // it count as changed by hand.
    writeUpgradeFile(folder + QStringLiteral("BadUrlFilters.txt"), "my.own.filter\r\n");
    const QByteArray engines = "[Engines]\r\nVersion=2.0.0.0\r\nCount=0\r\n";
    serveEngines({{"/files/Engines.ini.tmp", engines, {}}, {"/files/BadUrlFilters.txt.tmp", "new.filter\r\n", {}}});
    runCycle();
    EXPECT_EQ(enginesUpgraded, 1);
    QMap<QString, QByteArray> tree = upgradeTreeOf(folder);
    // The two files of one upgrade are decided separately: one is replaced while the other is
    // kept.
    EXPECT_EQ(tree.value(QStringLiteral("Engines.ini")), engines) << "as the package left it: replaced";
    EXPECT_EQ(tree.value(QStringLiteral("BadUrlFilters.txt")), "my.own.filter\r\n");
    EXPECT_EQ(tree.value(QStringLiteral("BadUrlFilters.txt.new")), "new.filter\r\n");
    EXPECT_TRUE(log.contains("BadUrlFilters.txt was changed by hand and is kept"));

    // The next upgrade: Engines.ini changed by hand since the last one stays;
    // the filter list, changed by hand, still stays.
    writeUpgradeFile(folder + QStringLiteral("Engines.ini"), engines + "; mine\r\n");
    const QByteArray newer = "[Engines]\r\nVersion=3.0.0.0\r\nCount=0\r\n";
    serveEngines({{"/files/Engines.ini.tmp", newer, {}}, {"/files/BadUrlFilters.txt.tmp", "newer.filter\r\n", {}}},
                 "3.0.0.0");
    center.reset();
    makeCenter();
    runCycle();
    tree = upgradeTreeOf(folder);
    EXPECT_EQ(tree.value(QStringLiteral("Engines.ini")), engines + "; mine\r\n");
    EXPECT_EQ(tree.value(QStringLiteral("Engines.ini.new")), newer);
    EXPECT_EQ(tree.value(QStringLiteral("BadUrlFilters.txt")), "my.own.filter\r\n");
    // The copy beside the kept file is overwritten by each later upgrade, so it holds the newest
    // list, not the first one offered.
    EXPECT_EQ(tree.value(QStringLiteral("BadUrlFilters.txt.new")), "newer.filter\r\n");

    // Back as the last upgrade installed it: replaced again.
    writeUpgradeFile(folder + QStringLiteral("Engines.ini"), engines);
    center.reset();
    makeCenter();
    runCycle();
    EXPECT_EQ(upgradeTreeOf(folder).value(QStringLiteral("Engines.ini")), newer);
}

// One upgrade fetches at most a bounded total: a list that asks for more
// fetches none of its files.
TEST_F(UpgradeCenter, AnUpgradeOfMoreThanTheBoundFetchesNothing)
{
    // Each file alone stays below the bound, but two together exceed it: with a bound of 100 they
    // would be 51 each, 102 in total.
    const qint64 each = TUltraAutoUpgrader::MaxTotalBytes / 2 + 1;
    QByteArray text = "[Upgrade]\r\nVersion=2.0.0.0\r\nFileCount=2\r\n";
    for (int n = 1; n <= 2; ++n)
        text += "File" + QByteArray::number(n) + "="
                + server.url(QStringLiteral("/files/big%1.ini.tmp").arg(n)).toUtf8() + "\r\nSize"
                + QByteArray::number(n) + "=" + QByteArray::number(each) + "\r\nSha256_" + QByteArray::number(n) + "="
                + QByteArray(64, 'a') + "\r\n";
    LoopbackHttpServer::Reply info;
    // The sizes are only claimed, as no bodies are served. The hashes have the right length, 64
    // hex digits, so the total is what stops the upgrade.
    info.body = text;
    server.setReply(UpgradeEnginesInfo, info);
    runCycle();
    EXPECT_EQ(requestsFor("/files/big1.ini.tmp"), 0);
    EXPECT_EQ(requestsFor("/files/big2.ini.tmp"), 0);
    EXPECT_EQ(enginesUpgraded, 0);
    expectNothingInstalled();
    EXPECT_TRUE(center->tmUpgradeCheck->isActive()) << "the next cycle comes all the same";
}

TEST_F(UpgradeCenter, AFileThatFailsItsCheckInstallsNothing)
{
    const QByteArray engines = "[Engines]\r\nVersion=2.0.0.0\r\nCount=0\r\n";
    // In each set the first file is good and must not be installed either. The second fails in
    // turn by its hash (wrong and right are both 5 bytes), by its size (5 bytes sent, 14 listed),
    // by a name that climbs out of the folder, and by a name that holds a subfolder.
    const QList<QList<UpgradeServedFile>> sets = {
        {{"/files/Engines.ini.tmp", engines, {}}, {"/files/Other.ini.tmp", "wrong", "right"}},
        {{"/files/Engines.ini.tmp", engines, {}}, {"/files/Other.ini.tmp", "short", "short and more"}},
        {{"/files/Engines.ini.tmp", engines, {}}, {"/files/..%2Fx.ini.tmp", "x", {}}},
        {{"/files/Engines.ini.tmp", engines, {}}, {"/files/a%2Fb.ini.tmp", "b", {}}},
    };
    for (const QList<UpgradeServedFile> &set : sets) {
        SCOPED_TRACE(set[1].path.toStdString());
        serveEngines(set);
        center.reset();
        makeCenter();
        runCycle();
        EXPECT_EQ(enginesUpgraded, 0);
        expectNothingInstalled();
        // These are the places where the odd names would end up if their decoded slashes were
        // followed.
        EXPECT_FALSE(QFileInfo::exists(AppPath + QStringLiteral("x.ini")));
        EXPECT_FALSE(QFileInfo::exists(ownLanguage() + QStringLiteral("x.ini")));
        EXPECT_FALSE(QFileInfo::exists(ownLanguage() + QStringLiteral("Engines/a")));
        EXPECT_TRUE(center->tmUpgradeCheck->isActive()) << "the next cycle comes all the same";
    }
}

TEST_F(UpgradeCenter, AClosedPortGoesOnToTheNextCycle)
{
    // The settings still name the old address, so both information requests fail to connect and
    // the cycle must finish all the same.
    server.stop();
    runCycle();
    EXPECT_TRUE(center->tmUpgradeCheck->isActive());
    EXPECT_EQ(center->WaitInterval(), TfmOnlineUpgradeCenter::CycleIntervalMs);
    expectNothingInstalled();
}

TEST_F(UpgradeCenter, AbortDuringADownloadReplacesNothing)
{
    const QByteArray engines(64 * 1024, 'e');
    LoopbackHttpServer::Reply info;
    info.body = infoFile("2.0.0.0", {{"/files/Engines.ini.tmp", engines, {}}});
    server.setReply(UpgradeEnginesInfo, info);
    server.setReply("/files/Engines.ini.tmp", LoopbackHttpServer::file(engines, 2048));
    int progress = 0;
    // Counts only reports with bytes received, so a count above zero means that the download has
    // really begun.
    testsupport::ScopedHandler onProgress(center->Upgrader()->OnProgress,
                                          [&](TUltraAutoUpgrader *, qint64 done, qint64) { progress += done > 0; });
    center->StartUpgradeCheck();
    now += 240000;
    center->UpgradeCheckTick();
    // Aborting earlier would test a request that had not delivered anything yet.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return progress > 0; }, 30000));
    center->AbortUpgrade();
    EXPECT_FALSE(center->Upgrader()->Busy());
    QTimer::singleShot(1500, [] {});
    // The condition never holds, so this processes events for the full 1500 ms and gives a late
    // reply the chance to install something.
    testsupport::processEventsUntil([] { return false; }, 1500);
    EXPECT_EQ(enginesUpgraded, 0);
    // An abort stops the checks altogether, unlike a failed cycle, after which the timer goes on.
    EXPECT_FALSE(center->tmUpgradeCheck->isActive());
    expectNothingInstalled();
    EXPECT_TRUE(QDir(AppPath + QStringLiteral("Upgrades")).isEmpty()) << "no download is left behind";
}

} // namespace
