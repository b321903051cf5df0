// The song the play centre plays, announced on a private session bus (a
// dbus-daemon of the test's own, never the user's bus) when the setting
// says so, and "Stopped" when playback stops.

#include "NowPlayingFixtures.h"
#include "PlayCenterFixture.h"
#include "PrivateSessionBus.h"

#include "ScopedAppHome.h"

#include "foundation/MediaSettings.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "platform/NowPlayingNotice.h"
#include "playback/PlayCore.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace nowplayingtest;
using platform::NowPlayingNotice;

namespace {

// An MP3 with title, artist and album written by mutagen.
QString noticeTaggedSong(const QString &folder)
{
    return taggedMp3Song(folder, QStringLiteral("notice.mp3"), 20,
                         {{QStringLiteral("TIT2"), QStringLiteral("Bus Song")},
                          {QStringLiteral("TPE1"), QStringLiteral("Bus Artist")},
                          {QStringLiteral("TALB"), QStringLiteral("Bus Album")}});
}

// Joins a play centre to a notice through the centre's two callbacks, so a test drives the
// centre's actions and reads the result from the notice or from the bus. Each test gets its own
// daemon, home folder, settings and connection.
class PlayCenterNotice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureNullAudio();
        // Skipping here leaves the centre and the notice null and the connection name empty, which
        // is why TearDown checks before it uses them.
        if (testsupport::PrivateSessionBus::program().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(songs.isValid());
        ASSERT_TRUE(bus.start());
        address = bus.address();
        ASSERT_FALSE(address.isEmpty());
        // Qt keeps connections by name for the whole process, and connectToBus returns the
        // existing one for a name already open. The counter gives each test a new name, ending in
        // 1, then 2, so none picks up a connection to an earlier test's daemon.
        connectionName = QStringLiteral("play-centre-notice-%1").arg(++round);
        notice = std::make_unique<NowPlayingNotice>(QDBusConnection::connectToBus(address, connectionName),
                                                    QStringLiteral("Kavo Test"));
        prepareSettings(settings, AppPath);
        center = makeQuietPlayCenter(settings);
        // The callbacks reach the notice through this fixture, so the notice has to outlive the
        // centre.
        center->OnNowPlayingNotice = [this](const QString &title, const QString &artist, const QString &album,
                                            bool show) { notice->SetNowPlaying(title, artist, album, show); };
        center->OnNowPlayingPaused = [this](bool paused) { notice->SetPaused(paused); };
    }

    void TearDown() override
    {
        // The order matters: play stops and the centre goes while its callbacks still have a
        // notice to call, then the notice goes while its connection is open, and the connection is
        // closed last.
        if (center)
            center->Playlist()->StopPlaying();
        center.reset();
        notice.reset();
        if (!connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(connectionName);
    }

    // Asks the bus itself, so nothing here waits on this thread's answer.
    bool nameOnBus() const
    {
        // The name is already open, so this returns the notice's own connection. The list of names
        // comes from the daemon, not from what the notice believes of itself.
        return QDBusConnection::connectToBus(address, connectionName)
            .interface()
            ->registeredServiceNames()
            .value()
            .contains(NowPlayingNotice::ServiceName);
    }

    // The status as a client on the bus reads it, through a connection of
    // its own; the answer is waited for with the events running, since this
    // thread gives it.
    QString busStatus()
    {
        QDBusConnection client = QDBusConnection::connectToBus(address, connectionName + QStringLiteral("-client"));
        QDBusMessage get =
            QDBusMessage::createMethodCall(NowPlayingNotice::ServiceName, NowPlayingNotice::ObjectPath,
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
        QDBusPendingCall call = client.asyncCall(get);
        // A timeout or an error gives an empty string, which equals none of the expected statuses,
        // so the comparison in the test fails.
        if (!waitFor([&call] { return call.isFinished(); }) || call.isError())
            return QString();
        // Properties.Get answers with a variant inside the message argument, so the value is
        // unwrapped twice. A reply without arguments ends as an empty string.
        return call.reply().arguments().value(0).value<QDBusVariant>().variant().toString();
    }

    // Returns once the engine says it plays. The announcement may come later, so tests wait for
    // the status separately.
    bool playTaggedSong()
    {
        const QString path = noticeTaggedSong(songs.path());
        if (path.isEmpty() || !center->AddFileList({path}))
            return false;
        center->PlayIndex(0);
        return waitFor([this] { return center->Playlist()->Playing(); });
    }

    static inline int round = 0;
    testing_support::ScopedAppHome home;
    QTemporaryDir songs;
    testsupport::PrivateSessionBus bus;
    QString address;
    QString connectionName;
    std::unique_ptr<NowPlayingNotice> notice;
    TMdrMediaSettings settings;
    std::unique_ptr<TfmPlayCenter> center;
};

} // namespace

TEST_F(PlayCenterNotice, TheTagsOfThePlayingSongArePublishedAndStopClearsThem)
{
    settings.PlaySetting->ShowSongInfoInMSN = true;
    ASSERT_TRUE(playTaggedSong());
    // Metadata is read only after this wait, since playing alone does not show that the tags have
    // been published.
    ASSERT_TRUE(waitFor([this] { return notice->PlaybackStatus() == QStringLiteral("Playing"); }));
    EXPECT_TRUE(nameOnBus());
    const QVariantMap metadata = notice->Metadata();
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Bus Song"));
    // MPRIS defines the artist as a list of strings, unlike title and album.
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Bus Artist")});
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Bus Album"));

    center->actStop->trigger();
    EXPECT_TRUE(waitFor([this] { return notice->PlaybackStatus() == QStringLiteral("Stopped"); }));
    EXPECT_TRUE(notice->Metadata().isEmpty());
}

TEST_F(PlayCenterNotice, WithTheSettingOffTheNameNeverAppears)
{
    // Guards the premise: the prepared settings must have the announcement off, or the test would
    // prove nothing.
    ASSERT_FALSE(settings.PlaySetting->ShowSongInfoInMSN);
    ASSERT_TRUE(playTaggedSong());
    // A position above zero shows the song really ran, so an announcement had its chance to
    // appear.
    ASSERT_TRUE(waitFor([this] { return center->Playlist()->PlayCore()->GetPosition() > 0; }));
    center->actStop->trigger();
    // Lets events still queued after the stop run, so a late registration would be caught by the
    // checks below.
    runEvents(200);
    EXPECT_FALSE(nameOnBus());
    EXPECT_FALSE(notice->Registered());
}

TEST_F(PlayCenterNotice, ThePausedSongIsToldPausedAndPlayingAgainOnResume)
{
    settings.PlaySetting->ShowSongInfoInMSN = true;
    ASSERT_TRUE(playTaggedSong());
    ASSERT_TRUE(waitFor([this] { return notice->PlaybackStatus() == QStringLiteral("Playing"); }));
    EXPECT_EQ(busStatus(), QStringLiteral("Playing"));

    center->actPause->trigger();
    // Checked without waiting: the pause has to reach the notice within the trigger itself.
    ASSERT_TRUE(center->Playlist()->Paused());
    EXPECT_EQ(notice->PlaybackStatus(), QStringLiteral("Paused"));
    EXPECT_EQ(busStatus(), QStringLiteral("Paused"));
    EXPECT_EQ(notice->Metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Bus Song"))
        << "the song stays shown";

    center->actPlay->trigger();
    ASSERT_FALSE(center->Playlist()->Paused());
    EXPECT_EQ(busStatus(), QStringLiteral("Playing"));

    // Stops from the paused state, where the status must move on to Stopped and not stay at
    // Paused.
    center->actPause->trigger();
    center->actStop->trigger();
    EXPECT_TRUE(waitFor([this] { return notice->PlaybackStatus() == QStringLiteral("Stopped"); }));
    EXPECT_EQ(busStatus(), QStringLiteral("Stopped"));
}
