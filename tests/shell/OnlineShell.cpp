/*
 * Runs kavo's main window against a loopback search site and a loopback mirror, so a test can
 * search, play and store a song without the network. start brings up both servers and the
 * settings, serveSong publishes a song on both, and startWindow and closeWindow may then alternate
 * over the same home folder, which is how a restart is tested.
 */
#include "OnlineShell.h"

#include "controls/GlobalResource.h"
#include "foundation/MediaSettings.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "shell/DownMain.h"
#include "web/WebGetterRunner.h"

#include "MainWindowFixture.h"
#include "QtApp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace shell_test {

namespace {

// The site's engine definitions and server parameters, copied from the
// site's program folder into the one kavo runs in.
bool copySiteSetup(const QString &from, const QString &to)
{
    QDirIterator files(from + QStringLiteral("/Languages"), QDir::Files, QDirIterator::Subdirectories);
    QStringList relative{QStringLiteral("EngineParams.ini")};
    while (files.hasNext())
        relative << QDir(from).relativeFilePath(files.next());
    // QFile::copy does not overwrite, so a target that already exists fails the whole setup, as
    // does a missing source.
    for (const QString &name : relative) {
        const QString target = QDir(to).filePath(name);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(QDir(from).filePath(name), target))
            return false;
    }
    return true;
}

} // namespace

bool waitOnline(const std::function<bool()> &done, int ms)
{
    return testsupport::processEventsUntil(done, ms);
}

OnlineShell::OnlineShell() = default;

OnlineShell::~OnlineShell()
{
    // The order matters: the window goes first, then the web getter server is stopped, and the
    // home with the music folder goes last, when they no longer need it.
    window.reset();
    {
        TWebGetterRunner runner;
        runner.StopTimeoutMs = 30000;
        runner.StopServer();
    }
    home.reset();
}

bool OnlineShell::start()
{
    nowplayingtest::ensureNullAudio();
    if (!sites.start() || !mirror.start())
        return false;
    // Made second, the shell's home is the program folder Seekwell gets.
    home = std::make_unique<ShellHome>();
    if (!copySiteSetup(sites.home.path(), AppPath))
        return false;
    music = home->folder(QStringLiteral("Music"));
    // Set before a window exists, so that its start already finds these values;
    // SelectTargetBeforeDownload stays off because its modal folder page would wait for a user.
    MediaSettings->DownloadSetting->SetDownloadTargetFolder(music);
    MediaSettings->DownloadSetting->DownloadFirst = false;
    MediaSettings->DownloadSetting->SelectTargetBeforeDownload = false;
    MediaSettings->LyricSetting->LyricAutoSearch = false;
    MediaSettings->PlaySetting->PlayAfterStartup = false;
    MediaSettings->DirectPlaySetting->CacheDoneMoveToDownloaded = true;
    return true;
}

void OnlineShell::startWindow()
{
    window = std::make_unique<TfmZa3DerIrav>(QStringList{QStringLiteral("kavo")});
    window->RunStartup();
}

void OnlineShell::closeWindow()
{
    if (!window)
        return;
    quitWithoutQuestion(*window);
    window.reset();
    // The end freed the resource form; a next start makes its own.
    CreateGlobalResource();
}

// Needs an open window: before startWindow and after closeWindow the pointer is null.
TMdrSimplePlaylistManager &OnlineShell::engine() const
{
    return *window->PlayCenter()->Playlist();
}

QByteArray OnlineShell::song(const QString &name, double seconds, qint64 size) const
{
    QFile made(nowplayingtest::makeSong(home->folder(QStringLiteral("made")), name, seconds));
    if (!made.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = made.readAll();
    // Zero bytes fill the file up to size: 300000 bytes with a size of 1000000 get 700000 more. A
    // longer file is returned whole, never cut.
    if (bytes.size() < size)
        bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

void OnlineShell::serveSong(const QString &keyword, SeekwellSites::Song song, const QByteArray &path,
                            const QByteArray &bytes, int64_t bytesPerSecond)
{
    LoopbackHttpServer::Reply file = LoopbackHttpServer::file(bytes, bytesPerSecond);
    file.headers = {{"Content-Type", "audio/mpeg"}};
    mirror.setReply(path, file);
    // The caller's link and size are overwritten, so the search result always matches what the
    // mirror serves.
    song.link = mirror.url(QString::fromUtf8(path));
    song.size = bytes.size();
    sites.addSong(keyword, song);
}

int OnlineShell::mirrorRequests(const QByteArray &path) const
{
    int count = 0;
    for (const LoopbackHttpServer::Request &request : mirror.requests())
        count += request.path == path;
    return count;
}

} // namespace shell_test
