/*
 * Announces the playing song on D-Bus as a media player that cannot be controlled. Two adaptors,
 * children of the notice, answer property reads from its status and metadata; nothing is copied
 * into them. A song shown passes through SetNowPlaying, which takes the bus name on first need,
 * stores the new state and then has SendChanged broadcast it. The free functions at the end drive
 * one notice for the whole program, made at the first song shown and owned by the application
 * object.
 */
#include "platform/NowPlayingNotice.h"

#include "platform/BusProbe.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QPointer>

#include <spdlog/spdlog.h>

namespace platform {
namespace {

// The player's own interface: a name and nothing it lets others do.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ False)
    Q_PROPERTY(bool CanRaise READ False)
    Q_PROPERTY(bool HasTrackList READ False)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ None)
    Q_PROPERTY(QStringList SupportedMimeTypes READ None)

public:
    MprisRootAdaptor(QObject *object, const NowPlayingNotice &notice)
        : QDBusAbstractAdaptor(object)
        , FNotice(notice)
    {}
    // One getter serves each property that is a fixed no, so a client that honours the flags
    // offers no buttons.
    bool False() const { return false; }
    QString Identity() const { return FNotice.Identity(); }
    QStringList None() const { return {}; }

public slots:
    // Public slots are what the adaptor exports as D-Bus methods. They stay, though empty, so that
    // a call gets a normal reply and not an unknown-method error.
    void Raise() {}
    void Quit() {}

private:
    // The notice is also the adaptor's parent and deletes it, so the reference needs no ownership
    // of its own.
    const NowPlayingNotice &FNotice;
};

// The playing song; every command is refused by doing nothing.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Rate READ One)
    Q_PROPERTY(double MinimumRate READ One)
    Q_PROPERTY(double MaximumRate READ One)
    Q_PROPERTY(double Volume READ One)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ False)
    Q_PROPERTY(bool CanGoPrevious READ False)
    Q_PROPERTY(bool CanPlay READ False)
    Q_PROPERTY(bool CanPause READ False)
    Q_PROPERTY(bool CanSeek READ False)
    Q_PROPERTY(bool CanControl READ False)

public:
    MprisPlayerAdaptor(QObject *object, const NowPlayingNotice &notice)
        : QDBusAbstractAdaptor(object)
        , FNotice(notice)
    {}
    QString PlaybackStatus() const { return FNotice.PlaybackStatus(); }
    QVariantMap Metadata() const { return FNotice.Metadata(); }
    double One() const { return 1.0; }
    // No progress is tracked: the position reads as the start of the song throughout.
    qlonglong Position() const { return 0; }
    bool False() const { return false; }

public slots:
    void Next() {}
    void Previous() {}
    void Pause() {}
    void PlayPause() {}
    void Stop() {}
    void Play() {}
    // The parameter types make up the D-Bus signature that callers must match, so they matter even
    // though the values are ignored.
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath &, qlonglong) {}
    void OpenUri(const QString &) {}

private:
    const NowPlayingNotice &FNotice;
};

// The name is taken and let go on the window's thread: a bus that hangs
// holds it no longer than this.
constexpr int NowPlayingBusMs = 500;
const QString NowPlayingConnection = QStringLiteral("now-playing");

// Cutting comes before trimming, so a blank left at the cut goes too: 100 characters with a blank
// as the 90th come out as 89. Text of blanks alone becomes empty and counts as missing in
// SetNowPlaying.
QString noticeText(const QString &text)
{
    return text.left(NowPlayingNotice::MaxTextLength).trimmed();
}

} // namespace

NowPlayingNotice::NowPlayingNotice(const QDBusConnection &bus, const QString &identity, QObject *parent)
    : QObject(parent)
    , FBus(bus)
    , FIdentity(identity)
{
    // Without a connection there is no interface to set a limit on.
    if (QDBusConnectionInterface *daemon = FBus.interface())
        daemon->setTimeout(NowPlayingBusMs);
    // ExportAdaptors in Register finds the adaptors as children of this object, so they must be
    // made on the heap with it as parent, and before it is registered.
    new MprisRootAdaptor(this, *this);
    new MprisPlayerAdaptor(this, *this);
}

NowPlayingNotice::~NowPlayingNotice()
{
    // The object leaves the bus while the state its adaptors read still exists.
    if (FRegistered) {
        FBus.unregisterObject(ObjectPath);
        FBus.unregisterService(ServiceName);
    }
}

bool NowPlayingNotice::Register()
{
    // One attempt decides for good: after a failure FFailed makes each later song return here at
    // once, without another wait on the bus.
    if (FRegistered || FFailed)
        return FRegistered;
    // The object goes up before the name, so a client that sees the name appear already finds a
    // player behind it.
    FRegistered = FBus.isConnected() && FBus.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors)
                  && FBus.registerService(ServiceName);
    if (!FRegistered) {
        FFailed = true;
        FBus.unregisterObject(ObjectPath);
        spdlog::info("now playing: no session bus to announce the song on ({})",
                     FBus.lastError().message().toStdString());
        // A daemon that answers late may give the name still: it goes then.
        if (FBus.isConnected()) {
            // The message is sent without waiting for a reply, so a slow daemon does not hold the
            // caller a second time.
            QDBusMessage release = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
            release << ServiceName;
            FBus.send(release);
        }
    }
    return FRegistered;
}

void NowPlayingNotice::SetNowPlaying(const QString &title, const QString &artist, const QString &album, bool show)
{
    const QString songTitle = noticeText(title);
    const QString songArtist = noticeText(artist);
    const QString songAlbum = noticeText(album);
    if (!show) {
        // Hiding must not call Register: with no name taken there is nothing to withdraw.
        if (!FRegistered)
            return;
        FStatus = QStringLiteral("Stopped");
        FMetadata.clear();
        SendChanged();
        return;
    }
    // Leaving before Register keeps the name untaken and any song shown before in place.
    if (songTitle.isEmpty() && songArtist.isEmpty())
        return;
    if (!Register())
        return;
    QVariantMap metadata;
    // The count goes up before use, so the first song is /org/kavo/track/1 and the next
    // /org/kavo/track/2. Clients can thus tell two songs apart even when their texts are equal.
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/kavo/track/%1").arg(++FTrack))));
    if (!songTitle.isEmpty())
        metadata.insert(QStringLiteral("xesam:title"), songTitle);
    // MPRIS defines the artist as a list of strings, so even a single one is wrapped.
    if (!songArtist.isEmpty())
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{songArtist});
    if (!songTitle.isEmpty() && !songArtist.isEmpty() && !songAlbum.isEmpty())
        metadata.insert(QStringLiteral("xesam:album"), songAlbum);
    // A new song counts as playing even if the one before it was paused.
    FStatus = QStringLiteral("Playing");
    FMetadata = metadata;
    SendChanged();
}

void NowPlayingNotice::SetPaused(bool paused)
{
    if (!FRegistered || FStatus == QLatin1String("Stopped"))
        return;
    const QString status = paused ? QStringLiteral("Paused") : QStringLiteral("Playing");
    // An unchanged state sends no signal.
    if (status == FStatus)
        return;
    FStatus = status;
    SendChanged();
}

// Qt's adaptors do not send PropertiesChanged by themselves, so it is built by hand. Call this
// after FStatus and FMetadata are both set, since it sends the two together. The empty list at the
// end says that no property changed without its new value being given.
void NowPlayingNotice::SendChanged()
{
    QDBusMessage signal = QDBusMessage::createSignal(ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    const QVariantMap changed{{QStringLiteral("PlaybackStatus"), FStatus}, {QStringLiteral("Metadata"), FMetadata}};
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    FBus.send(signal);
}

namespace {

QPointer<NowPlayingNotice> &programNotice()
{
    // A weak pointer: it turns null when the application deletes the notice, and
    // SetNowPlayingPaused then does nothing.
    static QPointer<NowPlayingNotice> notice;
    return notice;
}

} // namespace

void SetMsnNowPlaying(const QString &title, const QString &artist, const QString &album, bool show)
{
    QPointer<NowPlayingNotice> &notice = programNotice();
    if (!notice) {
        // Hiding a song before one was ever shown opens no bus connection.
        if (!show)
            return;
        // Lives as long as the application: the bus keeps a pointer to it.
        notice = new NowPlayingNotice(answeringSessionBus(NowPlayingConnection, NowPlayingBusMs),
                                      QGuiApplication::applicationDisplayName(), QCoreApplication::instance());
    }
    notice->SetNowPlaying(title, artist, album, show);
}

void SetNowPlayingPaused(bool paused)
{
    if (NowPlayingNotice *notice = programNotice())
        notice->SetPaused(paused);
}

} // namespace platform

#include "NowPlayingNotice.moc"
