#include "server/HttpSrvMan.h"

#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "server/EnginesUtils.h"
#include "server/SearchEngineCachesCenter.h"
#include "server/SeekwellLog.h"
#include "server/ServerRequest.h"

#include <QFileInfo>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

ULTRA_REGISTER_CLASS(TMdrHttpContextItem)

// ---------------------------------------------------------------- list entry

TMdrHttpContextItem::TMdrHttpContextItem(TUltraComponent *owner) : TUltraItemObject(owner)
{
}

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

// A thread is made for every connection. Small stacks stay in the C
// library's cache of stacks and are reused instead of being mapped and
// unmapped each time; a request's work stays far below this depth. The
// sanitizers' builds need more and keep the default.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t ConnectionStackBytes = 0;
#else
constexpr size_t ConnectionStackBytes = 512 * 1024;
#endif

const QByteArray SessionPageHead = "<html><head><title>Virtual folder</title></head><body>";
const QByteArray SessionCleared = "<h1>Session cleared</h1><p><a href=\"/sessions\">Back</a></p>";
const QByteArray NoSession = "<p color=#FF000>No session</p>";
const QByteArray SessionPageTail = "</body></html>";

// What libmicrohttpd keeps for one request.
struct RequestState
{
    QByteArray target;     // the request line's target as it came
    bool served = false;   // its centre has run: a request is searched once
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

} // namespace

struct TfmHTTPServerMain::Private
{
    TCenterFactory factory;
    bool cacheUsed = false;
    std::unique_ptr<TSearchEngineCachesManager> cachesMan;

    MHD_Daemon *daemon = nullptr;
    std::atomic<int> port{0};
    std::atomic<bool> stopping{false};

    mutable std::mutex listLock; // the running-request list
    TMdrHttpContextItem contextItems;

    std::mutex watchLock;
    std::condition_variable watchWake;
    bool watchStopping = false;
    std::thread watcher;

    bool StartOn(int candidate);
    void StartWatcher();
    void StopWatcher();
    void Watch();
    // Under listLock.
    bool StopEntryLocked(TMdrHttpContextItem *entry);
    bool StopContext(const void *context);

    // False when no reply could be queued: the connection is then closed.
    bool Serve(MHD_Connection *connection, const char *method, RequestState *state);
    bool QueueReply(MHD_Connection *connection, int status, const QByteArray &contentType, const QByteArray &body);
};

namespace {

void *onUri(void *, const char *uri, MHD_Connection *)
{
    auto *state = new RequestState;
    state->target = uri ? QByteArray(uri) : QByteArray();
    return state;
}

MHD_Result onAccess(void *cls, MHD_Connection *connection, const char *, const char *method, const char *,
                    const char *, size_t *uploadSize, void **context)
{
    auto *state = static_cast<RequestState *>(*context);
    if (!state)
        return MHD_NO;
    if (*uploadSize) {
        *uploadSize = 0; // a request body means nothing to the server
        return MHD_YES;
    }
    // The library asks again while no reply is queued; a reply that could not
    // be queued (the server is shutting down) ends the connection instead of
    // running the search a second time.
    if (state->served)
        return MHD_NO;
    state->served = true;
    return static_cast<TfmHTTPServerMain::Private *>(cls)->Serve(connection, method, state) ? MHD_YES : MHD_NO;
}

void onCompleted(void *, MHD_Connection *, void **context, MHD_RequestTerminationCode)
{
    delete static_cast<RequestState *>(*context);
    *context = nullptr;
}

void onConnection(void *cls, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode code)
{
    auto *front = static_cast<TfmHTTPServerMain::Private *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        TSeekwellLog::Msg("Seekwell User Logged In. Server Connected.");
    } else {
        TSeekwellLog::Msg("Seekwell User Logged Out. Server Disconnected.");
        front->StopContext(connection);
    }
}

} // namespace

bool TfmHTTPServerMain::Private::StartOn(int candidate)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(candidate));
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC;
    errno = 0;
    daemon = MHD_start_daemon(flags, quint16(candidate), nullptr, nullptr, &onAccess, this,
                              MHD_OPTION_SOCK_ADDR, &address,
                              MHD_OPTION_URI_LOG_CALLBACK, &onUri, this,
                              MHD_OPTION_NOTIFY_CONNECTION, &onConnection, this,
                              MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, this,
                              MHD_OPTION_CONNECTION_TIMEOUT, 60u,
                              MHD_OPTION_THREAD_STACK_SIZE, ConnectionStackBytes,
                              MHD_OPTION_END);
    return daemon != nullptr;
}

bool TfmHTTPServerMain::Private::QueueReply(MHD_Connection *connection, int status, const QByteArray &contentType,
                                            const QByteArray &body)
{
    MHD_Response *response = MHD_create_response_from_buffer(size_t(body.size()),
                                                              const_cast<char *>(body.constData()),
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

bool TfmHTTPServerMain::Private::Serve(MHD_Connection *connection, const char *method, RequestState *state)
{
    const QByteArray verb(method ? method : "");
    if (verb != "GET" && verb != "POST" && verb != "HEAD")
        return QueueReply(connection, MHD_HTTP_NOT_IMPLEMENTED, "text/html", {});
    const TMdrServerRequest request = ParseServerRequest(verb, state->target);
    if (request.Path.toLower().startsWith(QLatin1String("/session"))) {
        const bool close = request.Param(QStringLiteral("action")).compare(QLatin1String("close"), Qt::CaseInsensitive) == 0;
        return QueueReply(connection, MHD_HTTP_OK, "text/HTML",
                          SessionPageHead + (close ? SessionCleared : NoSession) + SessionPageTail);
    }

    std::unique_ptr<TMdrServerCenter> centre = factory ? factory() : nullptr;
    TMdrServerResponse response;
    int status = response.Status;
    if (centre) {
        TMdrHttpContextItem *entry = nullptr;
        int addedAt = -1;
        {
            std::lock_guard lock(listLock);
            entry = contextItems.AddNewItem();
            entry->Centre = centre.get();
            entry->Context = connection;
            const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            entry->Socket = info ? int(info->connect_fd) : -1;
            addedAt = contextItems.IndexOf(entry);
            if (stopping)
                StopEntryLocked(entry);
        }
        TSeekwellLog::Value("Add ServerCenter to ContextItems", addedAt);
        centre->CacheUsed = cacheUsed;
        centre->CachesMan = cachesMan.get();
        try {
            status = centre->HandleRequest(request, response);
        } catch (...) {
            status = response.Status; // swallowed: the reply goes out as it stands
        }
        int left = 0;
        {
            std::lock_guard lock(listLock);
            const int index = contextItems.IndexOf(entry);
            if (index >= 0)
                contextItems.Delete(index);
            left = contextItems.Count();
        }
        TSeekwellLog::Value("Delete ServerCenter from ContextItems", addedAt);
        TSeekwellLog::Value("ContextItems count", left);
        centre.reset();
    }
    return QueueReply(connection, status, response.ContentType, response.Content);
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

bool TfmHTTPServerMain::Private::StopContext(const void *context)
{
    TSeekwellLog::Msg("Context stopping");
    std::lock_guard lock(listLock);
    TMdrHttpContextItem *entry = contextItems.GetItem(contextItems.IndexOfContext(context));
    if (!entry) {
        TSeekwellLog::Msg("Cannot found context item from ContextItems");
        return false;
    }
    return StopEntryLocked(entry);
}

void TfmHTTPServerMain::Private::Watch()
{
    std::unique_lock wait(watchLock);
    while (!watchStopping) {
        watchWake.wait_for(wait, std::chrono::milliseconds(WatchIntervalMs));
        if (watchStopping)
            break;
        // The connection threads are blocked in their searches while their
        // entries are listed, so their sockets stay open while looked at.
        std::lock_guard lock(listLock);
        for (int i = 0; i < contextItems.Count(); ++i) {
            TMdrHttpContextItem *entry = contextItems.GetItem(i);
            if (entry && !entry->Stopped && clientLeft(entry->Socket)) {
                TSeekwellLog::Msg("Context stopping");
                StopEntryLocked(entry);
            }
        }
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
    : QObject(Owner), d(std::make_unique<Private>())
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
    // No new connection; the running searches end first, so that their
    // threads can be waited for.
    d->stopping = true;
    const MHD_socket listener = MHD_quiesce_daemon(d->daemon);
    if (listener != MHD_INVALID_SOCKET)
        ::close(listener);
    {
        std::lock_guard lock(d->listLock);
        for (int i = 0; i < d->contextItems.Count(); ++i)
            if (TMdrHttpContextItem *entry = d->contextItems.GetItem(i); entry && entry->Centre && !entry->Stopped) {
                entry->Stopped = true;
                entry->Centre->StopSearch();
            }
    }
    d->StopWatcher();
    MHD_stop_daemon(d->daemon);
    d->daemon = nullptr;
    d->port = 0;
    d->stopping = false;
}

int TfmHTTPServerMain::RunningRequestCount() const
{
    std::lock_guard lock(d->listLock);
    return d->contextItems.Count();
}

bool TfmHTTPServerMain::StopContext(const void *Context)
{
    return d->StopContext(Context);
}
