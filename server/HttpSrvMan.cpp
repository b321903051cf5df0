#include "server/HttpSrvMan.h"

#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "platform/MessageWindow.h"
#include "server/EnginesUtils.h"
#include "server/RequestThreads.h"
#include "server/SearchEngineCachesCenter.h"
#include "server/SeekwellLog.h"
#include "server/ServerRequest.h"

#include <QFileInfo>
#include <QThread>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

ULTRA_REGISTER_CLASS(TMdrHttpContextItem)

// ---------------------------------------------------------------- list entry

TMdrHttpContextItem::TMdrHttpContextItem(TUltraComponent *owner)
    : TUltraItemObject(owner)
{}

TMdrHttpContextItem *TMdrHttpContextItem::AddNewItem()
{
    auto *item = new TMdrHttpContextItem(this);
    Add(item);
    return item;
}

int TMdrHttpContextItem::IndexOfContext(const void *Context) const
{
    for (int i = 0; i < Count(); ++i)
        if (const TMdrHttpContextItem *item = GetItem(i); item && item->Context == Context)
            return i;
    return -1;
}

TMdrHttpContextItem *TMdrHttpContextItem::GetItem(int Index) const
{
    return ItemAs<TMdrHttpContextItem>(Index);
}

void TMdrHttpContextItem::Reset()
{
    Centre = nullptr;
    Context = nullptr;
    Socket = -1;
    Stopped = false;
}

// ---------------------------------------------------------------- front

namespace {

using Clock = std::chrono::steady_clock;

// A connection that sends nothing for this long while its reply goes out is
// dropped; while its search runs it is not timed.
constexpr unsigned IdleTimeoutSeconds = 30;
// Connections are limited by the files the process may open, less these for
// its own files, the engines' fetches and the browser pages.
constexpr rlim_t SpareFiles = 256;
constexpr unsigned MaxConnections = 16384;

const QByteArray SessionPageHead = "<html><head><title>Virtual folder</title></head><body>";
const QByteArray SessionCleared = "<h1>Session cleared</h1><p><a href=\"/sessions\">Back</a></p>";
const QByteArray NoSession = "<p color=#FF000>No session</p>";
const QByteArray SessionPageTail = "</body></html>";

// What libmicrohttpd keeps for one connection, from its start to its end.
struct ConnectionState
{
    // True while a request of the connection stands in the running-request
    // list: a connection that closes without one need not look it up there.
    std::atomic<bool> listed{false};
};

ConnectionState *connectionStateOf(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<ConnectionState *>(info->socket_context) : nullptr;
}

// What libmicrohttpd keeps for one request.
struct RequestState
{
    enum class Phase { Head, Searching, Done, Answered };

    QByteArray target; // the request line's target as it came
    Phase phase = Phase::Head;
    // The centre's answer, set by the request's thread before it resumes
    // the connection.
    int status = 200;
    TMdrServerResponse response;
};

// True when the client has closed its end: the socket reads as ended.
bool clientLeft(int socket)
{
    if (socket < 0)
        return false;
    pollfd watched{socket, short(POLLIN | POLLRDHUP), 0};
    if (::poll(&watched, 1, 0) <= 0)
        return false;
    if (watched.revents & (POLLRDHUP | POLLHUP | POLLERR))
        return true;
    char byte;
    return ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

int socketOf(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info ? int(info->connect_fd) : -1;
}

unsigned connectionLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return MaxConnections;
    const rlim_t usable = files.rlim_cur > 2 * SpareFiles ? files.rlim_cur - SpareFiles : files.rlim_cur / 2;
    return unsigned(std::clamp<rlim_t>(usable, 16, MaxConnections));
}

} // namespace

struct TfmHTTPServerMain::Private
{
    // A connection whose request head has not come whole yet.
    struct PendingHead
    {
        int socket = -1;
        Clock::time_point since;
        bool dropped = false;
    };

    TCenterFactory factory;
    bool cacheUsed = false;
    std::unique_ptr<TSearchEngineCachesManager> cachesMan;

    MHD_Daemon *daemon = nullptr;
    std::atomic<int> port{0};

    mutable std::mutex listLock; // the running-request list
    TMdrHttpContextItem contextItems;
    bool stopping = false; // under listLock and workerLock: no new search
    // The requests being served: the listed ones and those being answered
    // at once. A request answered at once on its polling thread is counted
    // but not listed, as nothing stops it meanwhile: the polling threads
    // need not take the list's lock, on which they would wait for each
    // other.
    std::atomic<int> served{0};

    // Spread over many locks: every polling thread adds and removes its
    // connections here.
    struct HeadShard
    {
        std::mutex lock;
        std::unordered_map<const MHD_Connection *, PendingHead> heads;
    };
    mutable std::array<HeadShard, 64> pendingHeads;
    HeadShard &headsOf(const MHD_Connection *connection) const
    {
        return pendingHeads[(reinterpret_cast<std::uintptr_t>(connection) / alignof(std::max_align_t))
                            % pendingHeads.size()];
    }

    std::mutex workerLock; // orders new searches against stopping
    TMdrRequestThreads threads;

    std::mutex watchLock;
    std::condition_variable watchWake;
    bool watchStopping = false;
    std::thread watcher;

    bool StartOn(int candidate);
    void StartWatcher();
    void StopWatcher();
    void Watch();
    void StopLeftClients();
    void DropSlowHeads();

    void HeadBegun(const MHD_Connection *connection, int socket);
    void HeadEnded(const MHD_Connection *connection);

    // Under listLock.
    bool StopEntryLocked(TMdrHttpContextItem *entry);
    // mayBeListed: false when the connection is known to have no entry.
    bool StopContext(const void *context, bool mayBeListed = true);

    // A request being served, with its entry in the running-request list
    // once listed.
    struct Listed
    {
        TMdrHttpContextItem *entry = nullptr;
        int addedAt = -1; // its index among the requests being served when it came
        ConnectionState *connection = nullptr;
    };
    // Counts a request in.
    Listed Count();
    // Lists a counted request, whose search can then be stopped.
    void List(Listed &listed, TMdrServerCenter *centre, MHD_Connection *connection);
    // Takes a request out of the list (when listed) and the count.
    void Unlist(const Listed &listed);

    // A whole request head has come: answers at once or hands the request
    // to a thread of its own. False when the connection is to be closed.
    bool Begin(MHD_Connection *connection, const char *method, RequestState *state);
    // In the request's thread: runs its centre, then lets the connection
    // take the answer.
    void Serve(MHD_Connection *connection, RequestState *state, std::shared_ptr<TMdrServerCenter> centre,
               const Listed &listed, const TMdrServerRequest &request);
    bool QueueReply(MHD_Connection *connection, int status, const QByteArray &contentType, const QByteArray &body);
};

namespace {

void *onUri(void *, const char *uri, MHD_Connection *)
{
    auto *state = new RequestState;
    state->target = uri ? QByteArray(uri) : QByteArray();
    return state;
}

MHD_Result onAccess(void *cls, MHD_Connection *connection, const char *, const char *method, const char *, const char *,
                    size_t *uploadSize, void **context)
{
    auto *front = static_cast<TfmHTTPServerMain::Private *>(cls);
    auto *state = static_cast<RequestState *>(*context);
    if (!state)
        return MHD_NO;
    if (*uploadSize) {
        *uploadSize = 0; // a request body means nothing to the server
        return MHD_YES;
    }
    switch (state->phase) {
    case RequestState::Phase::Head:
        front->HeadEnded(connection);
        return front->Begin(connection, method, state) ? MHD_YES : MHD_NO;
    case RequestState::Phase::Done:
        state->phase = RequestState::Phase::Answered;
        return front->QueueReply(connection, state->status, state->response.ContentType, state->response.Content)
                   ? MHD_YES
                   : MHD_NO;
    case RequestState::Phase::Searching:
    case RequestState::Phase::Answered: break;
    }
    // Asked again without a new answer (a reply that could not be queued):
    // the connection ends instead of searching a second time.
    return MHD_NO;
}

void onCompleted(void *, MHD_Connection *, void **context, MHD_RequestTerminationCode)
{
    delete static_cast<RequestState *>(*context);
    *context = nullptr;
}

void onConnection(void *cls, MHD_Connection *connection, void **socketContext, MHD_ConnectionNotificationCode code)
{
    auto *front = static_cast<TfmHTTPServerMain::Private *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        *socketContext = new ConnectionState;
        TSeekwellLog::Msg("Seekwell User Logged In. Server Connected.");
        front->HeadBegun(connection, socketOf(connection));
    } else {
        // Told before the library closes the socket.
        auto *state = static_cast<ConnectionState *>(*socketContext);
        *socketContext = nullptr;
        const TSeekwellLogBatch lines;
        front->HeadEnded(connection);
        TSeekwellLog::Msg("Seekwell User Logged Out. Server Disconnected.");
        // Every connection's end would otherwise take the list's lock that
        // each request takes.
        front->StopContext(connection, !state || state->listed.load(std::memory_order_acquire));
        delete state;
    }
}

} // namespace

bool TfmHTTPServerMain::Private::StartOn(int candidate)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(candidate));
    const unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    errno = 0;
    // clang-format off
    daemon = MHD_start_daemon(flags, quint16(candidate), nullptr, nullptr, &onAccess, this,
                              MHD_OPTION_SOCK_ADDR, &address,
                              MHD_OPTION_THREAD_POOL_SIZE, unsigned(PollThreads()),
                              MHD_OPTION_CONNECTION_LIMIT, connectionLimit(),
                              MHD_OPTION_CONNECTION_TIMEOUT, IdleTimeoutSeconds,
                              MHD_OPTION_URI_LOG_CALLBACK, &onUri, this,
                              MHD_OPTION_NOTIFY_CONNECTION, &onConnection, this,
                              MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, this,
                              MHD_OPTION_END);
    // clang-format on
    return daemon != nullptr;
}

bool TfmHTTPServerMain::Private::QueueReply(MHD_Connection *connection, int status, const QByteArray &contentType,
                                            const QByteArray &body)
{
    MHD_Response *response = MHD_create_response_from_buffer(size_t(body.size()), const_cast<char *>(body.constData()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response)
        return false;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.constData());
    // One reply per connection: the server keeps no connection alive.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const bool queued = MHD_queue_response(connection, unsigned(status), response) == MHD_YES;
    MHD_destroy_response(response);
    return queued;
}

bool TfmHTTPServerMain::Private::Begin(MHD_Connection *connection, const char *method, RequestState *state)
{
    const TSeekwellLogBatch lines; // what is answered at once logs in one go
    const QByteArray verb(method ? method : "");
    state->phase = RequestState::Phase::Answered;
    if (verb != "GET" && verb != "POST" && verb != "HEAD")
        return QueueReply(connection, MHD_HTTP_NOT_IMPLEMENTED, "text/html", {});
    TMdrServerRequest request = ParseServerRequest(verb, state->target);
    if (request.Path.toLower().startsWith(QLatin1String("/session"))) {
        const bool close =
            request.Param(QStringLiteral("action")).compare(QLatin1String("close"), Qt::CaseInsensitive) == 0;
        return QueueReply(connection, MHD_HTTP_OK, "text/HTML",
                          SessionPageHead + (close ? SessionCleared : NoSession) + SessionPageTail);
    }

    std::shared_ptr<TMdrServerCenter> centre;
    try {
        centre = factory ? factory() : nullptr;
    } catch (...) {
        TSeekwellLog::Error(QStringLiteral("No search centre for a request"));
    }
    if (!centre)
        return QueueReply(connection, MHD_HTTP_OK, "text/html", {});
    centre->CacheUsed = cacheUsed;
    centre->CachesMan = cachesMan.get();
    Listed listed = Count();
    // What needs no wait (a refusal, an answer from the result cache) is
    // answered here and now.
    TMdrServerResponse response;
    int status = response.Status;
    bool answered = false;
    try {
        answered = centre->HandleAtOnce(request, response, status);
    } catch (...) {
        answered = true; // swallowed: the reply goes out as it stands
        status = response.Status;
    }
    if (answered) {
        Unlist(listed);
        return QueueReply(connection, status, response.ContentType, response.Content);
    }
    List(listed, centre.get(), connection);

    // A client gone already stops its search before it starts: looked at
    // here, not for what is answered at once, and with the socket still the
    // connection's own while its request runs.
    if (clientLeft(listed.entry->Socket)) {
        std::lock_guard lock(listLock);
        StopEntryLocked(listed.entry);
    }
    // A live search may take minutes: it runs on a thread of its own while
    // the connection waits, suspended, and this polling thread serves others.
    std::lock_guard lock(workerLock);
    if (stopping) {
        Unlist(listed);
        return QueueReply(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "text/html", {});
    }
    state->phase = RequestState::Phase::Searching;
    MHD_suspend_connection(connection);
    const bool started = threads.Run([this, connection, state, centre, listed, request = std::move(request)] {
        Serve(connection, state, centre, listed, request);
    });
    if (!started) {
        TSeekwellLog::Error(QStringLiteral("No thread for a request"));
        Unlist(listed);
        state->phase = RequestState::Phase::Done;
        state->status = MHD_HTTP_SERVICE_UNAVAILABLE;
        MHD_resume_connection(connection);
    }
    return true;
}

void TfmHTTPServerMain::Private::Serve(MHD_Connection *connection, RequestState *state,
                                       std::shared_ptr<TMdrServerCenter> centre, const Listed &listed,
                                       const TMdrServerRequest &request)
{
    TMdrServerResponse response;
    int status = response.Status;
    try {
        status = centre->HandleRequest(request, response);
    } catch (...) {
        status = response.Status; // swallowed: the reply goes out as it stands
    }
    Unlist(listed);
    state->status = status;
    state->response = std::move(response);
    state->phase = RequestState::Phase::Done;
    // From here on the connection and its state belong to the library.
    MHD_resume_connection(connection);
    centre.reset(); // while the reply goes out
}

TfmHTTPServerMain::Private::Listed TfmHTTPServerMain::Private::Count()
{
    // A request comes last: its index is the count before it.
    Listed listed;
    listed.addedAt = served.fetch_add(1, std::memory_order_acq_rel);
    TSeekwellLog::Value("Add ServerCenter to ContextItems", listed.addedAt);
    return listed;
}

void TfmHTTPServerMain::Private::List(Listed &listed, TMdrServerCenter *centre, MHD_Connection *connection)
{
    // Made and freed outside the lock: under it the entry is only placed
    // and taken out.
    listed.entry = new TMdrHttpContextItem;
    listed.entry->Centre = centre;
    listed.entry->Context = connection;
    listed.entry->Socket = socketOf(connection);
    listed.connection = connectionStateOf(connection);
    if (listed.connection)
        listed.connection->listed.store(true, std::memory_order_release);
    std::lock_guard lock(listLock);
    contextItems.Add(listed.entry);
    // A front that closes stops the search before it starts.
    if (stopping)
        StopEntryLocked(listed.entry);
}

void TfmHTTPServerMain::Private::Unlist(const Listed &listed)
{
    if (listed.entry) {
        {
            std::lock_guard lock(listLock);
            const int index = contextItems.IndexOf(listed.entry);
            if (index >= 0) {
                contextItems.Extract(index);
                listed.entry->SetOwner(nullptr);
            }
        }
        delete listed.entry;
        if (listed.connection)
            listed.connection->listed.store(false, std::memory_order_release);
    }
    const int left = served.fetch_sub(1, std::memory_order_acq_rel) - 1;
    TSeekwellLog::Value("Delete ServerCenter from ContextItems", listed.addedAt);
    TSeekwellLog::Value("ContextItems count", left);
}

bool TfmHTTPServerMain::Private::StopEntryLocked(TMdrHttpContextItem *entry)
{
    if (!entry->Centre) {
        TSeekwellLog::Msg("ServerCenter is null pointer in ContextItem of ContextItems");
        return false;
    }
    if (!entry->Stopped) {
        entry->Stopped = true;
        entry->Centre->StopSearch();
    }
    TSeekwellLog::Msg("ServerCenter stopped");
    return true;
}

bool TfmHTTPServerMain::Private::StopContext(const void *context, bool mayBeListed)
{
    TSeekwellLog::Msg("Context stopping");
    if (!mayBeListed) {
        TSeekwellLog::Msg("Cannot found context item from ContextItems");
        return false;
    }
    std::lock_guard lock(listLock);
    TMdrHttpContextItem *entry = contextItems.GetItem(contextItems.IndexOfContext(context));
    if (!entry) {
        TSeekwellLog::Msg("Cannot found context item from ContextItems");
        return false;
    }
    return StopEntryLocked(entry);
}

void TfmHTTPServerMain::Private::HeadBegun(const MHD_Connection *connection, int socket)
{
    HeadShard &shard = headsOf(connection);
    std::lock_guard lock(shard.lock);
    shard.heads[connection] = {socket, Clock::now(), false};
}

void TfmHTTPServerMain::Private::HeadEnded(const MHD_Connection *connection)
{
    HeadShard &shard = headsOf(connection);
    std::lock_guard lock(shard.lock);
    shard.heads.erase(connection);
}

void TfmHTTPServerMain::Private::StopLeftClients()
{
    // The searching threads keep their connections suspended while their
    // entries are listed, so the sockets stay open while looked at.
    std::lock_guard lock(listLock);
    for (int i = 0; i < contextItems.Count(); ++i) {
        TMdrHttpContextItem *entry = contextItems.GetItem(i);
        if (entry && !entry->Stopped && clientLeft(entry->Socket)) {
            TSeekwellLog::Msg("Context stopping");
            StopEntryLocked(entry);
        }
    }
}

void TfmHTTPServerMain::Private::DropSlowHeads()
{
    // The library is told of a closed connection before it closes the
    // socket, and that notice waits for this lock: a socket shut down here is
    // still the connection's own. The library then sees the end and closes it.
    const Clock::time_point due = Clock::now() - std::chrono::milliseconds(HeadTimeoutMs);
    int dropped = 0;
    for (HeadShard &shard : pendingHeads) {
        std::lock_guard lock(shard.lock);
        for (auto &[connection, head] : shard.heads) {
            if (head.dropped || head.since > due || head.socket < 0)
                continue;
            ::shutdown(head.socket, SHUT_RDWR);
            head.dropped = true;
            ++dropped;
        }
    }
    if (dropped)
        TSeekwellLog::Value("Connections dropped for a request head not sent in time", dropped);
}

void TfmHTTPServerMain::Private::Watch()
{
    std::unique_lock wait(watchLock);
    while (!watchStopping) {
        watchWake.wait_for(wait, std::chrono::milliseconds(WatchIntervalMs));
        if (watchStopping)
            break;
        wait.unlock();
        StopLeftClients();
        DropSlowHeads();
        threads.Reap();
        wait.lock();
    }
}

void TfmHTTPServerMain::Private::StartWatcher()
{
    {
        std::lock_guard lock(watchLock);
        watchStopping = false;
    }
    watcher = std::thread(&Private::Watch, this);
}

void TfmHTTPServerMain::Private::StopWatcher()
{
    {
        std::lock_guard lock(watchLock);
        watchStopping = true;
    }
    watchWake.notify_all();
    if (watcher.joinable())
        watcher.join();
}

TfmHTTPServerMain::TfmHTTPServerMain(TCenterFactory Factory, QObject *Owner)
    : QObject(Owner)
    , d(std::make_unique<Private>())
{
    InitAppPaths();
    d->factory = std::move(Factory);
    d->cacheUsed = QFileInfo(AppPath + QStringLiteral("PowerEngines.txt")).isFile();
    d->cachesMan = std::make_unique<TSearchEngineCachesManager>();
    if (d->cacheUsed)
        d->cachesMan->LoadCaches();
}

TfmHTTPServerMain::~TfmHTTPServerMain()
{
    Deactivate();
}

int TfmHTTPServerMain::PollThreads()
{
    return std::clamp(QThread::idealThreadCount(), 2, 8);
}

bool TfmHTTPServerMain::CacheUsed() const
{
    return d->cacheUsed;
}

TSearchEngineCachesManager *TfmHTTPServerMain::CachesMan() const
{
    return d->cachesMan.get();
}

bool TfmHTTPServerMain::Listening() const
{
    return d->daemon != nullptr;
}

int TfmHTTPServerMain::Port() const
{
    return d->port;
}

bool TfmHTTPServerMain::Activate()
{
    int port = ReadEngineBindPort();
    if (d->daemon) {
        TSeekwellLog::Value("binding port", port);
        return true;
    }
    for (; port <= LastPort; ++port) {
        TSeekwellLog::Value("binding port", port);
        if (d->StartOn(port)) {
            d->port = port;
            TSeekwellLog::Msg(QStringLiteral("HTTP Server start success, addr: %1, port: %2")
                                  .arg(QStringLiteral("127.0.0.1"))
                                  .arg(port));
            WriteEngineBindPort(port);
            d->StartWatcher();
            return true;
        }
        const int error = errno;
        TSeekwellLog::Msg(QStringLiteral("Exception %1 in Activate. Error is:\"%2\".")
                              .arg(QStringLiteral("EBindError"), QString::fromLocal8Bit(std::strerror(error))));
    }
    return false;
}

void TfmHTTPServerMain::Deactivate()
{
    if (!d->daemon)
        return;
    // No new search: what comes meanwhile is answered if it needs no wait,
    // else told the server is stopping. The running searches end first,
    // then their threads are waited for: the library's connections must all
    // be resumed before it stops. (The library's own way to stop taking
    // connections, MHD_quiesce_daemon, races its polling threads for the
    // listening socket and can end the process.)
    {
        std::scoped_lock lock(d->listLock, d->workerLock);
        d->stopping = true;
    }
    {
        std::lock_guard lock(d->listLock);
        for (int i = 0; i < d->contextItems.Count(); ++i)
            if (TMdrHttpContextItem *entry = d->contextItems.GetItem(i); entry && entry->Centre && !entry->Stopped) {
                entry->Stopped = true;
                entry->Centre->StopSearch();
            }
    }
    // A search may be waiting for this thread (a browser page, the result
    // cache): what it sends here is served meanwhile.
    platform::MessageWindow::waitServing([this] { return !d->threads.Busy(); });
    d->StopWatcher();
    d->threads.Close();
    MHD_stop_daemon(d->daemon);
    d->daemon = nullptr;
    d->port = 0;
    std::scoped_lock lock(d->listLock, d->workerLock);
    d->stopping = false;
}

int TfmHTTPServerMain::RunningRequestCount() const
{
    return d->served.load(std::memory_order_acquire);
}

int TfmHTTPServerMain::PendingHeadCount() const
{
    std::size_t count = 0;
    for (Private::HeadShard &shard : d->pendingHeads) {
        std::lock_guard lock(shard.lock);
        count += shard.heads.size();
    }
    return int(count);
}

bool TfmHTTPServerMain::StopContext(const void *Context)
{
    return d->StopContext(Context);
}
