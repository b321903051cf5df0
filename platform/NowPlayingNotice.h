#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The playing song announced on the session bus the way desktops and chat
// clients read "now playing": a media player that only announces
// (org.mpris.MediaPlayer2.kavo). It takes its name on the first song shown,
// so that a program told never to show one never appears on the bus.
namespace platform {

class NowPlayingNotice : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxTextLength = 90;
    static inline const QString ServiceName = QStringLiteral("org.mpris.MediaPlayer2.kavo");
    static inline const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

    // bus: where to announce; its interface() waits half a second at most
    // for the daemon from then on, since the name is asked for on the
    // caller's thread. identity: the player's display name.
    NowPlayingNotice(const QDBusConnection &bus, const QString &identity, QObject *parent = nullptr);
    ~NowPlayingNotice() override;

    // The texts are cut to MaxTextLength characters, then trimmed; the
    // album counts only with title and artist. show false: stopped, nothing
    // shown. show true without title and artist changes nothing.
    void SetNowPlaying(const QString &title, const QString &artist, const QString &album, bool show);
    // The song shown is paused or plays on; nothing while none is shown.
    void SetPaused(bool paused);

    bool Registered() const { return FRegistered; }
    QString Identity() const { return FIdentity; }
    QString PlaybackStatus() const { return FStatus; }
    QVariantMap Metadata() const { return FMetadata; }

private:
    bool Register();
    void SendChanged();

    QDBusConnection FBus;
    QString FIdentity;
    QString FStatus = QStringLiteral("Stopped");
    QVariantMap FMetadata;
    quint64 FTrack = 0;
    bool FRegistered = false;
    bool FFailed = false;
};

// The program's notice on a session bus connection of its own, made on first
// use if the bus answers within half a second; one that did not is not
// asked again.
void SetMsnNowPlaying(const QString &title, const QString &artist, const QString &album, bool show);
// The song it shows paused or playing on.
void SetNowPlayingPaused(bool paused);

} // namespace platform
