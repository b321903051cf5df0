/*
 * Sets up a made-up music site on loopback, together with the files, environment variables and
 * runner defaults that make a search server search it. start() brings the site up before it writes
 * the engine definition, because the definition holds the site's port. From then on addSong()
 * fills the song tables, and answer(), installed as the site's handler, builds the result page for
 * a keyword from them. m_lock guards those tables between the test and the handler. The destructor
 * asks the server to stop, kills what remains, and then resets the runner defaults.
 */
#include "SeekwellSites.h"

#include "ProcessStatus.h"

#include "foundation/SearchServerIds.h"
#include "platform/LocalMessaging.h"
#include "web/WebGetterRunner.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

#include <signal.h>

namespace {

// The made-up site's result page, as its engine definition reads it.
QByteArray songEntry(int number, const SeekwellSites::Song &song)
{
    // Song 3 without a link of its own gets "/files/3.mp3", the path under which addSong registers
    // its bytes.
    const QByteArray link = song.link.isEmpty() ? "/files/" + QByteArray::number(number) + ".mp3" : song.link.toUtf8();
    // The texts go in unescaped, so a title, artist or album must hold no markup that the scan
    // rules would take for their own.
    return "<div class=\"song\"><a class=\"file\" href=\"" + link + "\">get</a>\n<span class=\"title\">" + song.title.toUtf8() + "</span><span class=\"artist\">"
           + song.artist.toUtf8() + "</span><span class=\"album\">" + song.album.toUtf8() + "</span></div>\n";
}

QByteArray engineDefinition(const QString &root)
{
    const QByteArray site = root.toUtf8();
    // The ScanFirst, ScanFrom and ScanTo values repeat literals of songEntry, and "/find" is the
    // path that answer and searchesFor compare with: a change to one side needs the same change on
    // the other.
    return "[General]\r\nTitle=Fixture\r\nMediaType2=mctAudio\r\nSearchRootUrl=" + site
           + "\r\nFormatSearchSongUrl=" + site
           + "/find?q=@@@WORD@@@\r\n"
             "HtmlGetMode=hgmHttp\r\nWebScanGetMethod=ugmHttp\r\nGetDownloadUrlType=sdutHint\r\n"
             "HintGetUrlMode=hgumDirect\r\nSongLinkChecked=1\r\nUrlEncodeType=uetNone\r\nMaxPageCount=1\r\n"
             "[SongScanFields]\r\nFieldCount=4\r\nItemTitle0=0,Song\r\nItemTitle1=1,Title\r\n"
             "ItemTitle2=1,Artist\r\nItemTitle3=1,Album\r\nLastResultFieldName=AlbumTitle\r\n"
             "[ScanItem_Song]\r\nTitle=SongLink\r\nScanFirst=<div class=\"song\">\r\nScanFrom=href=\"\r\n"
             "ScanTo=\">\r\nOptions=[wsiLooped]\r\nDataCalled=0\r\n"
             "[ScanItem_Title]\r\nTitle=SongTitle\r\nScanFirst=<span class=\"title\">\r\n"
             "ScanFrom=@@@SKIPFIRST@@@\r\nScanTo=</span>\r\nOptions=[wsiClearResultTags]\r\n"
             "[ScanItem_Artist]\r\nTitle=ArtistTitle\r\nScanFirst=<span class=\"artist\">\r\n"
             "ScanFrom=@@@SKIPFIRST@@@\r\nScanTo=</span>\r\nOptions=[wsiClearResultTags]\r\n"
             "[ScanItem_Album]\r\nTitle=AlbumTitle\r\nScanFirst=<span class=\"album\">\r\n"
             "ScanFrom=@@@SKIPFIRST@@@\r\nScanTo=</span>\r\nOptions=[wsiClearResultTags]\r\n";
}

int freePort()
{
    // Port 0 lets the system choose. The probe closes on return, which frees the number for the
    // server to bind; a result of 0 means that listening failed.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

void appendOption(const char *name, const QByteArray &option)
{
    // Options the run already has are kept and joined with ':'. The check keeps the value from
    // growing when start() runs for several objects in one process.
    QByteArray value = qgetenv(name);
    if (!value.contains(option))
        qputenv(name, value.isEmpty() ? option : value + ':' + option);
}

bool endpointPresent()
{
    return platform::isLocalEndpointPresent(SearchServer::WindowCaption(), 1000);
}

bool isSeekwell(qint64 pid)
{
    // The link gives the program a process really runs. Both paths are made canonical, so a build
    // folder reached through a symbolic link still matches. A process that has ended has no link
    // and gives false, as does a pid of 0 or less, which kill() would take for a process group.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return pid > 0 && !exe.isEmpty() && QFileInfo(exe).canonicalFilePath() == QFileInfo(QStringLiteral(KAVO_SEEKWELL)).canonicalFilePath();
}

// The Seekwell processes that run in runtime, whoever started them: kavo
// starts its own.
QList<qint64> seekwellsIn(const QString &runtime)
{
    QList<qint64> found;
    for (const qint64 pid : testsupport::processesWithEnvironment("XDG_RUNTIME_DIR=" + QFile::encodeName(runtime)))
        if (isSeekwell(pid))
            found.append(pid);
    return found;
}

} // namespace

SeekwellSites::SeekwellSites() = default;

SeekwellSites::~SeekwellSites()
{
    {
        // The polite stop comes first and in a scope of its own, so the runner is gone before
        // anything is killed. home and site are members and still exist here.
        TWebGetterRunner runner;
        runner.StopTimeoutMs = 30000;
        runner.StopServer();
    }
    // The number may belong to another program by now, hence the check of what it runs before the
    // kill.
    const qint64 pid = TWebGetterRunner::LastStartedProcessId();
    if (isSeekwell(pid))
        ::kill(pid_t(pid), SIGKILL);
    for (const qint64 other : seekwellsIn(home.runtimeFolder()))
        ::kill(pid_t(other), SIGKILL);
    TWebGetterRunner::SetDefaults({});
}

QString SeekwellSites::keyOf(const QString &keyword)
{
    // "  My   Song " and "my song" both become "my song", so tables and requests meet on one
    // spelling.
    return keyword.simplified().toLower();
}

bool SeekwellSites::start()
{
    if (!home.isValid() || !site.start())
        return false;
    site.setHandler([this](const LoopbackHttpServer::Request &request) { return answer(request); });

    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(site.port());
    const QByteArray list = "[Engines]\r\nCount=1\r\nItem0=Fixture.ini\r\n";
    // Both language folders get the same engine, so the site is found under either language.
    for (const char *language : {"English", "ChineseGB"}) {
        const QString folder = QStringLiteral("Languages/%1/Engines/").arg(QLatin1String(language));
        if (!home.write(folder + QStringLiteral("Engines.ini"), list)
            || !home.write(folder + QStringLiteral("Fixture.ini"), engineDefinition(root))
            || !home.write(folder + QStringLiteral("BadUrlFilters.txt"), QByteArray())
            || !home.write(folder + QStringLiteral("BadTitleFilters.txt"), QByteArray()))
            return false;
    }
    // The site is on loopback, which the link check leaves alone otherwise.
    if (!home.write(QStringLiteral("EngineParams.ini"), "[Socket]\r\nBindPort=" + QByteArray::number(freePort())
                                                            + "\r\n[LinkCheck]\r\nProbePrivateAddresses=1\r\n"))
        return false;

    // What the server inherits: no screen, the browser engine without its
    // sandbox, and the leaks the browser engine keeps until the end.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    // Appended, not set, so that sanitizer options given to the whole test run survive.
    appendOption("ASAN_OPTIONS", "new_delete_type_mismatch=0");
    const QString suppressions = home.file(QStringLiteral("lsan.supp"));
    home.write(QStringLiteral("lsan.supp"), "leak:libQt6WebEngineCore\nleak:libfontconfig\n");
    appendOption("LSAN_OPTIONS", "suppressions=" + QFile::encodeName(suppressions) + ":print_suppressions=0");

    TWebGetterRunner::TDefaults defaults;
    defaults.ServerFileName = QStringLiteral(KAVO_SEEKWELL);
    defaults.StartTimeoutMs = 120000; // the browser engine starts slowly under the sanitizers
    defaults.StopTimeoutMs = 30000;
    TWebGetterRunner::SetDefaults(defaults);
    return true;
}

void SeekwellSites::addSong(const QString &keyword, const Song &song)
{
    std::lock_guard lock(m_lock);
    // Numbers count every song, also one with a link of its own. If the second of three songs is
    // linked elsewhere, the site has files 1 and 3 and no file 2.
    const int number = int(m_songPages.size()) + 1;
    m_songPages.append(songEntry(number, song));
    m_songsByKeyword[keyOf(keyword)].append(number);
    if (!song.link.isEmpty())
        return;
    LoopbackHttpServer::Reply file = LoopbackHttpServer::file(QByteArray(song.size, 'm'));
    file.headers = {{"Content-Type", "audio/mpeg"}};
    site.setReply("/files/" + QByteArray::number(number) + ".mp3", file);
}

void SeekwellSites::stall(const QString &keyword)
{
    std::lock_guard lock(m_lock);
    m_stalled[keyOf(keyword)] = true;
}

void SeekwellSites::release(const QString &keyword)
{
    std::lock_guard lock(m_lock);
    m_stalled.remove(keyOf(keyword));
}

QString SeekwellSites::fileUrl(int n) const
{
    return QStringLiteral("http://127.0.0.1:%1/files/%2.mp3").arg(site.port()).arg(n);
}

int SeekwellSites::searchesFor(const QString &keyword) const
{
    int count = 0;
    // Spaces may arrive as '+', so a request for "my+song" counts for "My Song".
    for (const LoopbackHttpServer::Request &request : site.requests())
        if (request.path == "/find"
            && keyOf(QString::fromUtf8(request.arguments.value("q")).replace(QLatin1Char('+'), QLatin1Char(' ')))
                   == keyOf(keyword))
            ++count;
    return count;
}

std::optional<LoopbackHttpServer::Reply> SeekwellSites::answer(const LoopbackHttpServer::Request &request)
{
    // Other paths get no answer here; the song files are registered with setReply instead.
    if (request.path != "/find")
        return std::nullopt;
    const QString key = keyOf(QString::fromUtf8(request.arguments.value("q")).replace(QLatin1Char('+'), QLatin1Char(' ')));
    for (;;) {
        {
            // The lock is taken anew each round and dropped before the sleep, otherwise release()
            // could not get in to end the stall. Asking stopping() keeps a stalled page from
            // holding up the end of the site.
            std::lock_guard lock(m_lock);
            if (!m_stalled.value(key) || site.stopping())
                break;
        }
        QThread::msleep(20);
    }
    QByteArray body = "<html><head><title>Fixture</title></head><body><div class=\"results\">\n";
    {
        // Read after the stall, so songs added while the page waited are on it. A keyword without
        // songs gives a page with an empty result list.
        std::lock_guard lock(m_lock);
        for (const int number : m_songsByKeyword.value(key))
            body += m_songPages.at(number - 1);
    }
    LoopbackHttpServer::Reply page;
    page.body = body + "</div></body></html>";
    page.headers = {{"Content-Type", "text/html"}};
    return page;
}

bool SeekwellSites::serverRunning() const
{
    return endpointPresent();
}

bool SeekwellSites::killServer()
{
    const qint64 pid = TWebGetterRunner::LastStartedProcessId();
    if (!isSeekwell(pid) || ::kill(pid_t(pid), SIGKILL) != 0)
        return false;
    // A kill takes effect a little later, so success is reported once the endpoint is gone, for
    // which it has 30 seconds.
    const QDeadlineTimer deadline(30000);
    while (endpointPresent() && !deadline.hasExpired())
        QThread::msleep(50);
    return !endpointPresent();
}
