// Start and footprint of kavo beside a Qt desktop music player (Strawberry,
// run as a black box), and the time from a keyword handed to a running kavo
// to the first search request its search server makes.
//
// Both players start in turns on a virtual X server of this run (Xvfb), each
// time with homes of their own that are new, on one private session bus and
// without a sound server. Measured:
//   - the time from the start of the process to its first viewable top-level
//     window (the window's _NET_WM_PID names the process),
//   - the resident memory of all its processes 3 s after its start (the
//     program, its children and every process started with its home).
// Then kavo runs offscreen against a made-up site on loopback (as the tests'
// SeekwellSites): a keyword is handed over as a second start hands it, once
// when Seekwell must start and once while it runs, and the time to the
// site's first "/find" request for it is taken.
//
//   bench_start [--runs N] [--peer PROGRAM] [--kavo PROGRAM] [--only start|keywords]
//               [--keep-logs DIR]   (kavo's and Seekwell's logs of each keyword run)
//
// The start needs xvfb and strawberry (scripts/install-deps bench); the
// keywords alone (--only keywords) need neither.

#include "LoopbackHttpServer.h"
#include "ProcessStatus.h"
#include "SeekwellSites.h"

#include "platform/LocalMessaging.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <xcb/xcb.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int WindowTimeoutMs = 60000;
constexpr int FootprintAfterMs = 3000;
constexpr quint32 ForwardArgumentCode = 1234567;
constexpr quint32 ForwardCommandLineCode = 1234568;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A virtual X server on a display it finds free itself (-displayfd), so
// that the benchmark runs beside other X servers and other runs of itself.
class VirtualDisplay
{
public:
    bool start()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        // The display's number comes on the standard output once it takes
        // connections.
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start();
        if (!m_server.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(20000);
        QByteArray number;
        while (!deadline.hasExpired() && m_server.state() == QProcess::Running && !number.contains('\n')) {
            m_server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            number += m_server.readAllStandardOutput();
        }
        bool ok = false;
        const int display = number.trimmed().toInt(&ok);
        if (!ok)
            return false;
        m_name = QStringLiteral(":%1").arg(display);
        return true;
    }
    ~VirtualDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    const QString &name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// A private session bus, so that neither player reaches the desktop's.
class SessionBus
{
public:
    bool start()
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(10000) || !m_daemon.waitForReadyRead(10000))
            return false;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    ~SessionBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    const QString &address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// Top-level windows of the display, looked at through xcb.
class WindowWatch
{
public:
    explicit WindowWatch(const QString &display)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (atom) {
            m_pidAtom = atom->atom;
            free(atom);
        }
    }
    ~WindowWatch()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    bool usable() const { return m_connection && !xcb_connection_has_error(m_connection) && m_pidAtom; }

    // A viewable top-level window of process pid is there.
    bool hasViewableWindowOf(qint64 pid)
    {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return false;
        bool found = false;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        for (int i = 0; i < count && !found; ++i) {
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!viewable)
                continue;
            xcb_get_property_reply_t *property = xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, children[i], m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            if (property && xcb_get_property_value_length(property) == 4)
                found = *static_cast<const quint32 *>(xcb_get_property_value(property)) == quint32(pid);
            free(property);
        }
        free(tree);
        return found;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
};

void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

struct StartFigures
{
    std::vector<double> windowMs;
    std::vector<double> residentMb;
    std::vector<double> processes;
};

// The processes a program runs: the program, its children and theirs, and
// every process started with its home (a helper that left its parent).
QList<qint64> processTree(qint64 pid, const QByteArray &homeEntry)
{
    QList<qint64> tree{pid};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(tree[i]), QDir::Dirs | QDir::NoDotAndDotDot);
        while (tasks.hasNext()) {
            QFile children(tasks.next() + QStringLiteral("/children"));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &child : children.readAll().simplified().split(' '))
                if (const qint64 id = child.toLongLong(); id > 0 && !tree.contains(id))
                    tree.append(id);
        }
    }
    for (const qint64 id : testsupport::processesWithEnvironment(homeEntry))
        if (!tree.contains(id))
            tree.append(id);
    return tree;
}

// One start of program with new homes: the time to its window and the
// resident memory of all its processes 3 s after it started.
bool measureStart(const QString &program, bool isKavo, const QString &display, const QString &bus,
                  StartFigures &figures)
{
    QTemporaryDir home;
    for (const char *name : {"home", "config", "data", "cache", "run", "kavo"})
        QDir().mkpath(home.filePath(QLatin1String(name)));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/bench/native"));
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    if (isKavo)
        env.insert(QStringLiteral("KAVO_HOME"), home.filePath(QStringLiteral("kavo")));

    WindowWatch watch(display);
    if (!watch.usable()) {
        std::fprintf(stderr, "no connection to the display %s\n", qPrintable(display));
        return false;
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(10000)) {
        std::fprintf(stderr, "%s: did not start\n", qPrintable(program));
        return false;
    }
    const qint64 pid = process.processId();
    double windowMs = -1;
    while (clock.elapsed() < WindowTimeoutMs && process.state() == QProcess::Running) {
        if (watch.hasViewableWindowOf(pid)) {
            windowMs = clock.nsecsElapsed() / 1e6;
            break;
        }
        QThread::usleep(2000);
    }
    if (windowMs < 0) {
        std::fprintf(stderr, "%s: no window after %lld ms (%s)\n", qPrintable(program), clock.elapsed(),
                     process.state() == QProcess::Running ? "running" : "ended");
        endProcess(process);
        return false;
    }
    while (clock.elapsed() < FootprintAfterMs)
        QThread::msleep(5);
    const QList<qint64> tree = processTree(pid, "HOME=" + QFile::encodeName(home.filePath(QStringLiteral("home"))));
    qint64 resident = testsupport::residentKiB(pid);
    for (qsizetype i = 1; i < tree.size() && resident >= 0; ++i)
        resident += std::max<qint64>(0, testsupport::residentKiB(tree[i]));
    endProcess(process);
    if (resident < 0) {
        std::fprintf(stderr, "%s: ended before its memory was read\n", qPrintable(program));
        return false;
    }
    figures.windowMs.push_back(windowMs);
    figures.residentMb.push_back(resident / 1024.0);
    figures.processes.push_back(double(tree.size()));
    return true;
}

// ---------------------------------------------------------------- keywords

// The time from a keyword handed to a running kavo to the site's first
// search for it; empty when it did not come within a minute. A song link
// ("kavo://ZMSD/?keyword/") starts its downloads at once, as a keyword typed
// into the window does; "-SearchKey" starts them after the start-up delay
// of the command line (2 s).
std::optional<double> keywordToSearch(SeekwellSites &sites, const QString &keyword, bool asLink)
{
    const platform::LocalMessage message =
        asLink ? platform::LocalMessage{ForwardArgumentCode, "kavo://ZMSD/?" + keyword.toUtf8() + "/" + '\0'}
               : platform::LocalMessage{ForwardCommandLineCode, "-SearchKey@@@@ " + keyword.toUtf8() + '\0'};
    QElapsedTimer clock;
    clock.start();
    if (!platform::sendLocalMessage(QStringLiteral("TfmZa3DerIrav"), message, 30000).delivered)
        return std::nullopt;
    while (clock.elapsed() < 60000) {
        if (sites.searchesFor(keyword) > 0)
            return clock.nsecsElapsed() / 1e6;
        QThread::usleep(1000);
    }
    return std::nullopt;
}

struct KeywordFigures
{
    std::vector<double> starting;
    std::vector<double> running;
};

// Where the logs of the keyword runs are kept (--keep-logs); empty: nowhere.
QString keptLogs;

// Copies kavo's and Seekwell's logs of a keyword run into keptLogs.
void keepLogs(const TemporaryHome &home, const QString &run)
{
    if (keptLogs.isEmpty())
        return;
    const QDir into(keptLogs);
    into.mkpath(run);
    for (const QFileInfo &log : QDir(home.path()).entryInfoList({QStringLiteral("*.log*")}, QDir::Files))
        QFile::copy(log.filePath(), into.filePath(run + QLatin1Char('/') + log.fileName()));
}

bool measureKeywords(const QString &kavo, bool asLink, KeywordFigures &figures, const QString &run)
{
    SeekwellSites sites;
    if (!sites.start())
        return false;
    // The first song comes slowly: while it downloads, the server runs.
    const QByteArray slowPath = "/slow.mp3";
    LoopbackHttpServer::Reply slow = LoopbackHttpServer::file(QByteArray(4194304, 'm'), 64 * 1024);
    slow.headers = {{"Content-Type", "audio/mpeg"}};
    sites.site.setReply(slowPath, slow);
    SeekwellSites::Song first{QStringLiteral("First"), QStringLiteral("Song"), QString(), 4194304,
                              QStringLiteral("http://127.0.0.1:%1").arg(sites.site.port()) + QString::fromLatin1(slowPath)};
    sites.addSong(QStringLiteral("first song"), first);
    sites.addSong(QStringLiteral("second song"), {QStringLiteral("Second"), QStringLiteral("Song"), QString(), 4194304, {}});
    if (!sites.home.write(QStringLiteral("kavo.ini"),
                          "[DownloadSetting]\r\nDownloadFirst=0\r\nSelectTargetBeforeDownload=0\r\n"
                          "DownloadTargetFolder="
                              + QFile::encodeName(sites.home.file(QStringLiteral("Music/")))
                              + "\r\n[Lyrics]\r\nLyricAutoSearch=0\r\n[Play]\r\nPlayAfterStartup=0\r\n"))
        return false;

    QTemporaryDir folders;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVO_HOME"), sites.home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), sites.home.runtimeFolder());
    env.insert(QStringLiteral("XDG_DATA_HOME"), folders.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folders.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/bench/native"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(kavo, {});
    if (!process.waitForStarted(10000))
        return false;
    const QDeadlineTimer listening(60000);
    while (!listening.hasExpired() && !platform::isLocalEndpointPresent(QStringLiteral("TfmZa3DerIrav"), 1000))
        QThread::msleep(20);
    // Its start-up work (list, command line, all downloads started) is
    // done a second after its window is made.
    QThread::msleep(2000);
    const std::optional<double> starting = keywordToSearch(sites, QStringLiteral("first song"), asLink);
    // The first song's download runs now, and with it the server.
    QThread::msleep(3000);
    const bool serverRan = sites.serverRunning();
    const std::optional<double> running = keywordToSearch(sites, QStringLiteral("second song"), asLink);
    const platform::LocalSendResult quit =
        platform::sendLocalMessage(QStringLiteral("TfmZa3DerIrav"), {13028, {}}, 30000);
    if (!quit.delivered || !process.waitForFinished(30000))
        endProcess(process);
    keepLogs(sites.home, run);
    if (!starting || !running || !serverRan)
        return false;
    figures.starting.push_back(*starting);
    figures.running.push_back(*running);
    return true;
}

void printLoad()
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("  machine load: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

// kavo's start beside the peer's, in turns; false when they cannot run.
bool measureStarts(int runs, const QString &peer, const QString &kavo)
{
    if (!QFileInfo(peer).isExecutable()) {
        std::fprintf(stderr, "No %s: run scripts/install-deps bench\n", qPrintable(peer));
        return false;
    }
    VirtualDisplay display;
    SessionBus bus;
    if (!display.start() || !bus.start()) {
        std::fprintf(stderr, "No virtual X server or session bus: run scripts/install-deps bench\n");
        return false;
    }

    StartFigures kavoStart;
    StartFigures peerStart;
    for (int run = 0; run < runs; ++run) {
        // Turns alternate, so that a warmer cache favours neither; a run
        // counts when both sides showed their window.
        const bool kavoFirst = run % 2 == 0;
        StartFigures ours, theirs;
        bool both = true;
        for (const bool isKavo : {kavoFirst, !kavoFirst}) {
            if (!measureStart(isKavo ? kavo : peer, isKavo, display.name(), bus.address(), isKavo ? ours : theirs)) {
                std::fprintf(stderr, "run %d: %s showed no window\n", run + 1, isKavo ? "kavo" : "peer");
                both = false;
            }
        }
        if (!both)
            continue;
        for (auto [into, from] : {std::pair{&kavoStart, &ours}, std::pair{&peerStart, &theirs}}) {
            into->windowMs.push_back(from->windowMs.front());
            into->residentMb.push_back(from->residentMb.front());
            into->processes.push_back(from->processes.front());
        }
    }
    const double kavoWindow = median(kavoStart.windowMs);
    const double peerWindow = median(peerStart.windowMs);
    const double kavoResident = median(kavoStart.residentMb);
    const double peerResident = median(peerStart.residentMb);
    std::printf("start, median of %d runs each (%zu/%zu measured)\n", runs, kavoStart.windowMs.size(),
                peerStart.windowMs.size());
    std::printf("  %-12s window %7.0f ms   resident after 3 s %6.1f MB in %.0f processes\n", "kavo", kavoWindow,
                kavoResident, median(kavoStart.processes));
    std::printf("  %-12s window %7.0f ms   resident after 3 s %6.1f MB in %.0f processes\n",
                qPrintable(QFileInfo(peer).fileName()), peerWindow, peerResident, median(peerStart.processes));
    // The ratios of each run's pair, their medians and spread.
    const auto ratios = [&](std::vector<double> StartFigures::*field) {
        std::vector<double> values;
        const std::vector<double> &a = kavoStart.*field, &b = peerStart.*field;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (b[i] > 0)
                values.push_back(a[i] / b[i]);
        std::sort(values.begin(), values.end());
        return values;
    };
    const std::vector<double> window = ratios(&StartFigures::windowMs), resident = ratios(&StartFigures::residentMb);
    if (!window.empty() && !resident.empty())
        std::printf("  kavo / peer, medians of the runs' ratios: window %.2fx (%.2f-%.2f), resident %.2fx "
                    "(%.2f-%.2f)\n",
                    median(window), window.front(), window.back(), median(resident), resident.front(), resident.back());
    printLoad();
    return true;
}

// The keyword figures, a song link and "-SearchKey" in turn; the goals:
// under 150 ms while Seekwell runs, under 1 s when it must start.
void measureAllKeywords(int runs, const QString &kavo)
{
    printLoad();
    for (const bool asLink : {true, false}) {
        KeywordFigures keywords;
        for (int run = 0; run < runs; ++run)
            if (!measureKeywords(kavo, asLink, keywords,
                                 QStringLiteral("%1-%2").arg(asLink ? "link" : "searchkey").arg(run + 1)))
                std::fprintf(stderr, "keyword run %d failed\n", run + 1);
        std::printf("keyword %s to the site's first search, median of %zu runs\n",
                    asLink ? "in a song link" : "after -SearchKey", keywords.starting.size());
        const double starting = median(keywords.starting), running = median(keywords.running);
        std::printf("  Seekwell must start  %7.0f ms (goal: under 1000 ms: %s)\n", starting,
                    starting < 1000 ? "met" : "NOT met");
        std::printf("  Seekwell running     %7.0f ms (goal: under 150 ms: %s)\n", running,
                    running < 150 ? "met" : "NOT met");
    }
    printLoad();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int runs = 5;
    QString peer = QStringLiteral("/usr/bin/strawberry");
    QString kavo = QStringLiteral(KAVO_PROGRAM);
    QString only;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--peer"))
            peer = args[i + 1];
        else if (args[i] == QLatin1String("--kavo"))
            kavo = args[i + 1];
        else if (args[i] == QLatin1String("--only"))
            only = args[i + 1];
        else if (args[i] == QLatin1String("--keep-logs"))
            keptLogs = args[i + 1];
    }
    if (only != QLatin1String("keywords") && !measureStarts(runs, peer, kavo))
        return 2;
    if (only != QLatin1String("start"))
        measureAllKeywords(runs, kavo);
    return 0;
}
