// The playing song on a private session bus of its own (a dbus-daemon this
// test starts, never the user's bus), read by a client connection the way a
// desktop's media widget reads it; and on a bus that hangs, which holds the
// caller no longer than a moment, once.

#include "platform/NowPlayingNotice.h"

#include "EventLoopGaps.h"
#include "HungSessionBus.h"
#include "LogCapture.h"
#include "OwnProcess.h"
#include "PrivateSessionBus.h"
#include "QtApp.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

using platform::NowPlayingNotice;
using testsupport::BusHang;
using testsupport::BusHangCase;
using testsupport::check;
using testsupport::EventLoopGaps;
using testsupport::expectPassesInOwnProcess;
using testsupport::processEventsUntil;

namespace {

const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Collects the PropertiesChanged signals the client receives.
class ChangeReceiver : public QObject
{
    Q_OBJECT

public:
    // Kept in the order of arrival, so a test waits for the size to grow and then reads the last
    // entry for the newest change.
    QList<QVariantMap> changes;

public slots:
    // The SLOT() string in SetUp has to match this signature, since it is resolved at run time.
    // The interface is checked because the signal names the interface it speaks of, and the
    // subscription is to the object path; changes of any other interface there would upset the
    // counts.
    void changed(const QString &interface, const QVariantMap &properties, const QStringList &)
    {
        if (interface == PlayerInterface)
            changes << properties;
    }
};

// A metadata map as the client gets it: a{sv} in a variant.
QVariantMap metadataOf(const QVariant &value)
{
    // Qt leaves a nested map it has not unpacked as a QDBusArgument, which toMap() would turn into
    // an empty map, so it is streamed out by hand. An invalid value falls through to toMap() and
    // gives an empty map.
    if (value.canConvert<QDBusArgument>()) {
        QVariantMap map;
        value.value<QDBusArgument>() >> map;
        return map;
    }
    return value.toMap();
}

// Songs one after the other, each paused and played on, from a timer, as the
// play centre gives them: the longest the event loop went without a turn
// meanwhile.
qint64 longestWaitOverSongs(const std::function<void(const QString &title, bool paused)> &song, int count)
{
    EventLoopGaps gaps;
    // Started before the timer, so the very first song, the one that may have to wait for the bus,
    // falls within the measured time.
    gaps.start();
    int played = 0;
    QTimer player;
    // With nothing in the way, six songs take about 900 ms. A call that blocks inside the timer's
    // handler keeps the event loop from turning, and that shows as a gap.
    player.setInterval(150);
    QObject::connect(&player, &QTimer::timeout, [&] {
        ++played;
        song(QStringLiteral("Song %1").arg(played), false);
        song(QStringLiteral("Song %1").arg(played), true);
    });
    player.start();
    processEventsUntil([&] { return played >= count; }, 60000);
    player.stop();
    gaps.stop();
    // -1 says that the songs did not all get played within the minute. Callers check for >= 0
    // besides the upper limit, as -1 alone would pass "less than 1000".
    return played >= count ? gaps.longestWait() : -1;
}

// Publisher and client are two connections to one daemon, both served by the test's thread. The
// daemon is a process of its own, so blocking calls to it are fine, but a call that the notice
// answers has to go through callAndWait(): a blocking one would keep the notice from answering.
class NoticeBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        if (testsupport::PrivateSessionBus::program().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.start());
        address = bus.address();
        ASSERT_FALSE(address.isEmpty());
        // Qt keeps connections by name for the whole process, and a name in use gives back the old
        // connection. The counter goes up once for both names: the first test gets
        // notice-publisher-1 and notice-client-1, the second gets 2 for both.
        publisherName = QStringLiteral("notice-publisher-%1").arg(++round);
        clientName = QStringLiteral("notice-client-%1").arg(round);
        QDBusConnection publisher = QDBusConnection::connectToBus(address, publisherName);
        ASSERT_TRUE(publisher.isConnected());
        notice = std::make_unique<NowPlayingNotice>(publisher, QStringLiteral("Kavo Test"));
        ASSERT_TRUE(client().isConnected());
        // The empty service takes the signal from any sender, as nobody owns the notice's name
        // yet. The subscription stands before the first song, so that song's change is counted
        // too.
        ASSERT_TRUE(client().connect(QString(), NowPlayingNotice::ObjectPath, PropertiesInterface,
                                     QStringLiteral("PropertiesChanged"), &receiver,
                                     SLOT(changed(QString, QVariantMap, QStringList))));
    }

    // Runs after a skipped or failed SetUp as well: the names are then perhaps still empty and
    // there is nothing to disconnect. The notice goes first, while the connection it publishes on
    // is still there.
    void TearDown() override
    {
        notice.reset();
        if (!clientName.isEmpty()) {
            QDBusConnection::disconnectFromBus(clientName);
            QDBusConnection::disconnectFromBus(publisherName);
        }
    }

    // The first call, in SetUp, opens the connection; later calls find it by its name, so the
    // subscription made on it holds for the whole test.
    QDBusConnection client() { return QDBusConnection::connectToBus(address, clientName); }

    bool nameOnBus() { return client().interface()->isServiceRegistered(NowPlayingNotice::ServiceName).value(); }

    // Get wraps its answer in a variant, which is taken off here. An error reply fails the test at
    // this point, so the invalid value returned then cannot pass unnoticed where a caller expects
    // false or an empty text.
    QVariant property(const QString &interface, const QString &name)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(NowPlayingNotice::ServiceName, NowPlayingNotice::ObjectPath,
                                                           PropertiesInterface, QStringLiteral("Get"));
        call << interface << name;
        const QDBusMessage reply = callAndWait(call);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            ADD_FAILURE() << name.toStdString() << ": " << reply.errorMessage().toStdString();
            return {};
        }
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // The publisher answers on this thread: wait with the event loop running.
    QDBusMessage callAndWait(const QDBusMessage &call)
    {
        // The call's own limit of 10 s is shorter than the 20 s of the wait, so a missing answer
        // ends as an error reply with a message, and not as a call still pending.
        QDBusPendingCall pending = client().asyncCall(call, 10000);
        processEventsUntil([&] { return pending.isFinished(); }, 20000);
        return pending.reply();
    }

    QString status() { return property(PlayerInterface, QStringLiteral("PlaybackStatus")).toString(); }
    QVariantMap metadata() { return metadataOf(property(PlayerInterface, QStringLiteral("Metadata"))); }

    // Static, because gtest makes a new fixture object for each test and a plain member would
    // start at 0 again.
    static inline int round = 0;
    testsupport::PrivateSessionBus bus;
    QString address;
    QString publisherName;
    QString clientName;
    std::unique_ptr<NowPlayingNotice> notice;
    ChangeReceiver receiver;
};

} // namespace

TEST_F(NoticeBus, AClientReadsTheSongAndHearsEveryChange)
{
    // Making the notice in SetUp must not claim the name yet; the first song shown does that.
    EXPECT_FALSE(nameOnBus());
    notice->SetNowPlaying(QStringLiteral("Song One"), QStringLiteral("Ann"), QStringLiteral("First Album"), true);
    ASSERT_TRUE(nameOnBus());
    EXPECT_EQ(status(), QStringLiteral("Playing"));
    const QVariantMap first = metadata();
    EXPECT_EQ(first.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Song One"));
    EXPECT_EQ(first.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Ann")});
    EXPECT_EQ(first.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("First Album"));
    // The track id has to travel as a D-Bus object path and not as a string, so it is taken out by
    // that type.
    EXPECT_TRUE(first.value(QStringLiteral("mpris:trackid"))
                    .value<QDBusObjectPath>()
                    .path()
                    .startsWith(QLatin1String("/org/kavo/track/")));
    EXPECT_EQ(property(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")).toString(),
              QStringLiteral("Kavo Test"));
    // The notice only tells what plays: with these flags false a widget has no reason to offer
    // buttons for it.
    for (const char *name : {"CanQuit", "CanRaise", "HasTrackList"})
        EXPECT_FALSE(property(QStringLiteral("org.mpris.MediaPlayer2"), QLatin1String(name)).toBool()) << name;
    for (const char *name : {"CanControl", "CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
        EXPECT_FALSE(property(PlayerInterface, QLatin1String(name)).toBool()) << name;

    // The first song's signal is taken in before the second song is given, so that a count of two
    // stands for the second song.
    ASSERT_TRUE(processEventsUntil([&] { return receiver.changes.size() >= 1; }));
    notice->SetNowPlaying(QStringLiteral("Song Two"), QStringLiteral("Bob"), QString(), true);
    ASSERT_TRUE(processEventsUntil([&] { return receiver.changes.size() >= 2; }));
    const QVariantMap changed = receiver.changes.last();
    EXPECT_EQ(changed.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    // Read from the signal itself, without asking again: a client that just listens must get the
    // status and the whole metadata together.
    const QVariantMap second = metadataOf(changed.value(QStringLiteral("Metadata")));
    EXPECT_EQ(second.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Song Two"));
    // The id has to differ from song to song, since clients tell tracks apart by it.
    EXPECT_NE(second.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              first.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path());

    notice->SetNowPlaying(QString(), QString(), QString(), false);
    ASSERT_TRUE(processEventsUntil([&] { return receiver.changes.size() >= 3; }));
    EXPECT_EQ(receiver.changes.last().value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    EXPECT_EQ(status(), QStringLiteral("Stopped"));
    EXPECT_TRUE(metadata().isEmpty());
}

// The rows run in order on one notice, and the order matters: the row with nothing to show expects
// the artist of the row before it. In this table an album comes through only where both a title
// and an artist are left after trimming.
TEST_F(NoticeBus, TextsAreCutTrimmedAndCombinedByTheRules)
{
    const QString hundred = QString(100, QLatin1Char('t'));
    struct Case
    {
        QString title, artist, album;
        bool show;
        QString status;
        QString wantTitle; // empty: no title
        QStringList wantArtist;
        QString wantAlbum;
    };
    // 2 blanks, 88 letters, 3 blanks and "tail" make 97 characters. The first 90 are the 2 blanks
    // and the 88 letters, and trimming leaves the 88. Trimmed first and cut afterwards, the text
    // would end in two blanks.
    const QString padded = QStringLiteral("  ") + QString(88, QLatin1Char('p')) + QStringLiteral("   tail");
    const Case cases[] = {
        {hundred, QStringLiteral("A"), QStringLiteral("B"), true, "Playing", QString(90, QLatin1Char('t')), {"A"}, "B"},
        // Cut at 90 first, then trimmed: the blanks after the cut go too.
        {padded,
         QStringLiteral("  Ann  "),
         QStringLiteral(" Alb "),
         true,
         "Playing",
         QString(88, QLatin1Char('p')),
         {"Ann"},
         "Alb"},
        // No artist: no album either.
        {QStringLiteral("Solo"), QStringLiteral("   "), QStringLiteral("Album"), true, "Playing", "Solo", {}, ""},
        {QString(), QStringLiteral("Only Artist"), QStringLiteral("Album"), true, "Playing", "", {"Only Artist"}, ""},
        // Nothing to show: the last song stays.
        {QStringLiteral("  "), QString(), QStringLiteral("Album"), true, "Playing", "", {"Only Artist"}, ""},
        {QStringLiteral("Gone"), QStringLiteral("Away"), QStringLiteral("X"), false, "Stopped", "", {}, ""},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(row++);
        notice->SetNowPlaying(c.title, c.artist, c.album, c.show);
        EXPECT_EQ(status(), c.status);
        const QVariantMap map = metadata();
        EXPECT_EQ(map.value(QStringLiteral("xesam:title")).toString(), c.wantTitle);
        // A missing key and an empty text both read as "" above, so the key itself is looked for:
        // without a title there must be no entry at all.
        EXPECT_EQ(map.contains(QStringLiteral("xesam:title")), !c.wantTitle.isEmpty());
        EXPECT_EQ(map.value(QStringLiteral("xesam:artist")).toStringList(), c.wantArtist);
        EXPECT_EQ(map.value(QStringLiteral("xesam:album")).toString(), c.wantAlbum);
        // The id goes with the song on show. It is there even in the row that shows nothing new,
        // because the earlier song stays, and it goes when show is false.
        EXPECT_EQ(map.contains(QStringLiteral("mpris:trackid")), c.show);
    }
}

TEST_F(NoticeBus, CommandsFromTheBusChangeNothing)
{
    // A song is shown first because that puts the name on the bus, and the calls below need it as
    // their address. The notice is then stopped, so that a Play that was acted on would show as a
    // change of status.
    notice->SetNowPlaying(QStringLiteral("Still"), QStringLiteral("Here"), QString(), true);
    ASSERT_TRUE(nameOnBus());
    notice->SetNowPlaying(QString(), QString(), QString(), false);
    for (const char *method : {"Play", "PlayPause", "Next"}) {
        const QDBusMessage reply = callAndWait(QDBusMessage::createMethodCall(
            NowPlayingNotice::ServiceName, NowPlayingNotice::ObjectPath, PlayerInterface, QLatin1String(method)));
        // The commands are answered with a plain reply and not with an error, although they do
        // nothing.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method;
    }
    EXPECT_EQ(status(), QStringLiteral("Stopped"));
    EXPECT_TRUE(metadata().isEmpty());
    EXPECT_EQ(notice->PlaybackStatus(), QStringLiteral("Stopped"));
}

TEST_F(NoticeBus, TheNameNeverAppearsUntilASongIsShown)
{
    // Three ways to have no song: show is false, the texts are empty, or title and artist are
    // blank once trimmed, in which case the album does not count by itself.
    notice->SetNowPlaying(QStringLiteral("Hidden"), QStringLiteral("Song"), QString(), false);
    notice->SetNowPlaying(QString(), QString(), QString(), true);
    notice->SetNowPlaying(QStringLiteral("  "), QStringLiteral(" "), QStringLiteral("Album"), true);
    const QStringList names = client().interface()->registeredServiceNames().value();
    EXPECT_FALSE(names.contains(NowPlayingNotice::ServiceName));
    EXPECT_FALSE(notice->Registered());
    EXPECT_TRUE(receiver.changes.isEmpty());
}

// The bus daemon stops once the connection is made, as a desktop's bus that
// hangs while kavo plays: the first song waits no longer than a moment for
// the name, the songs after it do not ask again, and a name the daemon gives
// once it goes on is let go.
TEST_F(NoticeBus, ADaemonThatStopsHoldsTheFirstSongAMomentAndNoSongAfterIt)
{
    testsupport::LogCapture log;
    // SetUp has already made the connection, so what meets the stopped daemon is the request for
    // the name.
    bus.pause();
    const qint64 longestWait = longestWaitOverSongs(
        [this](const QString &title, bool paused) {
            notice->SetNowPlaying(title, QStringLiteral("Ann"), QString(), true);
            notice->SetPaused(paused);
        },
        6);
    // Resumed before the checks, as the blocking calls below need a daemon that answers.
    bus.resume();
    EXPECT_GE(longestWait, 0) << "the songs were played";
    EXPECT_LT(longestWait, 1000) << "the event loop waited " << longestWait << " ms";
    EXPECT_FALSE(notice->Registered());
    EXPECT_EQ(log.count("no session bus"), 1);
    // Answered once the daemon read everything the publisher sent before.
    const QDBusMessage id = QDBusConnection(publisherName)
                                .call(QDBusMessage::createMethodCall(
                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    ASSERT_EQ(id.type(), QDBusMessage::ReplyMessage) << id.errorMessage().toStdString();
    // Had the late grant of the name not been let go, the daemon would list it now.
    EXPECT_FALSE(nameOnBus());
}

TEST(NoticeWithoutBus, LogsOneLineAndAnnouncesNothing)
{
    testsupport::ensureQtApp();
    testsupport::LogCapture log;
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("notice-nowhere"));
    ASSERT_FALSE(none.isConnected());
    {
        // The inner block ends the notice before the log is counted, so a second line written at
        // its end would be noticed, and before its connection is closed.
        NowPlayingNotice notice(none, QStringLiteral("Kavo Test"));
        notice.SetNowPlaying(QStringLiteral("One"), QStringLiteral("A"), QString(), true);
        notice.SetNowPlaying(QStringLiteral("Two"), QStringLiteral("B"), QString(), true);
        EXPECT_FALSE(notice.Registered());
    }
    EXPECT_EQ(log.count("no session bus"), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("notice-nowhere"));
}

// ------------------------------------------------ the program's notice

namespace {

// The program's notice and its connection live for the process: each case
// runs in a process of its own (OwnProcess.h).
void programNoticeOnAHungBus(BusHang hang)
{
    testsupport::ensureQtApp();
    testsupport::LogCapture log;
    // The program's calls are given no connection: the notice finds the bus by itself, so the hung
    // one must stand before the first song.
    testsupport::HungSessionBus bus(hang);
    check(bus.isReady(), "the hung bus was made");
    const qint64 longestWait = longestWaitOverSongs(
        [](const QString &title, bool paused) {
            platform::SetMsnNowPlaying(title, QStringLiteral("Ann"), QStringLiteral("Album"), true);
            platform::SetNowPlayingPaused(paused);
        },
        8);
    // Stopping comes before the counts below, so it too must neither try the bus again nor log
    // another line.
    platform::SetMsnNowPlaying(QString(), QString(), QString(), false);
    check(longestWait >= 0, "the songs were played");
    check(longestWait < 1000,
          "the event loop turned at least once a second; the longest wait was " + std::to_string(longestWait) + " ms");
    check(log.count("no session bus") == 1, "one log line said there is no bus");
    if (hang == BusHang::Silent)
        check(bus.silent().connections() == 1,
              "the bus was tried once over eight songs, not " + std::to_string(bus.silent().connections()) + " times");
}

class ProgramNoticeOnAHungBus : public ::testing::TestWithParam<BusHangCase>
{};

TEST_P(ProgramNoticeOnAHungBus, HoldsTheWindowAMomentOnceAndThenNoMore)
{
    if (testsupport::PrivateSessionBus::program().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    const BusHangCase &c = GetParam();
    expectPassesInOwnProcess(c.name, [&c] { programNoticeOnAHungBus(c.hang); });
}

// The case's name becomes part of the test's name, so it must be unique and hold only what gtest
// allows there: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Buses, ProgramNoticeOnAHungBus, ::testing::ValuesIn(testsupport::BusHangCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The program's notice on the session bus: read by a client; the daemon
// then stops, and neither the songs after it nor the program's end, which
// lets the name go, wait on it.
void programNoticeOnABusThatStops()
{
    // QCoreApplication keeps a reference to argc and uses argv as long as it lives, so both are
    // declared before it and outlive it.
    int argc = 1;
    char name[] = "kavo-test";
    char *argv[] = {name, nullptr};
    // Held in an optional so that the program's end can be brought about, and timed, in the middle
    // of this function.
    std::optional<QCoreApplication> application(std::in_place, argc, argv);
    testsupport::PrivateSessionBus daemon;
    check(daemon.start(), "the bus daemon started");
    // Set before the first song, because this is where the program's notice learns the address of
    // the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", daemon.address().toUtf8());
    platform::SetMsnNowPlaying(QStringLiteral("Song One"), QStringLiteral("Ann"), QStringLiteral("Album"), true);

    const QString reader = QStringLiteral("now-playing-reader");
    QDBusConnection client = QDBusConnection::connectToBus(daemon.address(), reader);
    // interface() is null on a connection that failed, hence the test before its use.
    check(client.interface() && client.interface()->isServiceRegistered(NowPlayingNotice::ServiceName).value(),
          "the name is on the bus");
    QDBusMessage get = QDBusMessage::createMethodCall(NowPlayingNotice::ServiceName, NowPlayingNotice::ObjectPath,
                                                      PropertiesInterface, QStringLiteral("Get"));
    get << PlayerInterface << QStringLiteral("Metadata");
    // Answered on this thread: waited for with the events running.
    QDBusPendingCall pending = client.asyncCall(get, 10000);
    processEventsUntil([&] { return pending.isFinished(); }, 20000);
    // value(0) gives an invalid value when an error reply has no arguments; that becomes an empty
    // map, and the check below fails with the bus's message instead of a crash.
    const QVariantMap metadata = metadataOf(pending.reply().arguments().value(0).value<QDBusVariant>().variant());
    check(metadata.value(QStringLiteral("xesam:title")).toString() == QStringLiteral("Song One"),
          "a client read the song: " + pending.reply().errorMessage().toStdString());

    // Unlike on the hung buses above, the connection and the name are in place by now, so it is
    // the later songs that meet a daemon which no longer reads.
    daemon.pause();
    const qint64 longestWait = longestWaitOverSongs(
        [](const QString &title, bool paused) {
            platform::SetMsnNowPlaying(title, QStringLiteral("Ann"), QStringLiteral("Album"), true);
            platform::SetNowPlayingPaused(paused);
        },
        6);
    platform::SetMsnNowPlaying(QString(), QString(), QString(), false);
    check(longestWait >= 0 && longestWait < 1000, "the event loop turned at least once a second while the daemon "
                                                  "was stopped; the longest wait was "
                                                      + std::to_string(longestWait) + " ms");
    QElapsedTimer clock;
    clock.start();
    // The daemon is still stopped here. An end that waited for an answer to the release of the
    // name would show in the clock.
    application.reset();
    check(clock.elapsed() < 2000,
          "the end let the name go within a moment; it took " + std::to_string(clock.elapsed()) + " ms");
    // Resumed after the measurement, or the time taken would say nothing about a stopped bus.
    daemon.resume();
    QDBusConnection::disconnectFromBus(reader);
}

TEST(ProgramNoticeOnABusThatStops, IsReadThenHoldsNeitherTheSongsNorTheEnd)
{
    if (testsupport::PrivateSessionBus::program().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    expectPassesInOwnProcess("the program's notice on a bus that stops", programNoticeOnABusThatStops);
}

} // namespace

#include "NowPlayingNoticeTest.moc"
