#pragma once

#include "LoopbackHttpServer.h"
#include "SeekwellSites.h"
#include "ShellTestHome.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class TfmZa3DerIrav;
class TMdrSimplePlaylistManager;

namespace shell_test {

// kavo's main window offscreen against the real search server, for tests
// from end to end: the made-up site of SeekwellSites in a program folder
// that sends Seekwell there, a loopback mirror for the songs' files, the
// home's "Music" folder as the download folder and the null sound output.
// Lyric searches, play at start and the target-folder page are off.
//
// Whatever was started goes with the object: the window first, then the
// server (while the runtime folder it was started in is current), then the
// home, the mirror and the site.
class OnlineShell
{
public:
    // The server starts slowly under the sanitizers on a loaded machine.
    static constexpr int WaitMs = 240000;

    OnlineShell();
    ~OnlineShell();
    OnlineShell(const OnlineShell &) = delete;
    OnlineShell &operator=(const OnlineShell &) = delete;

    // Starts the site and the mirror and makes the home; false on failure.
    bool start();
    // A new main window, started as the program starts it.
    void startWindow();
    // Ends the program as "Exit to System" does (its lists are saved) and
    // frees the window.
    void closeWindow();

    TMdrSimplePlaylistManager &engine() const;

    // A real song made by ffmpeg, that many seconds, padded with silence to
    // size bytes (at least the smallest MP3 the search server accepts); empty
    // when ffmpeg failed.
    QByteArray song(const QString &name, double seconds, qint64 size = 4194304) const;
    // Serves bytes on the mirror at path, bytesPerSecond on each connection
    // (0: at full speed), and lists the song there on the site for keyword.
    void serveSong(const QString &keyword, SeekwellSites::Song song, const QByteArray &path, const QByteArray &bytes,
                   int64_t bytesPerSecond = 0);
    // Requests the mirror received for path.
    int mirrorRequests(const QByteArray &path) const;

    SeekwellSites sites;
    LoopbackHttpServer mirror;
    std::unique_ptr<ShellHome> home;
    std::unique_ptr<TfmZa3DerIrav> window;
    QString music;
};

// Handles events until done or ms have passed; done's last answer.
bool waitOnline(const std::function<bool()> &done, int ms = OnlineShell::WaitMs);

} // namespace shell_test
