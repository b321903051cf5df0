#pragma once

#include "foundation/UltraObjects.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TMdrServerCenter;
class TSearchEngineCachesManager;

// One entry of the list of running requests: the centre that serves a
// request and the connection it came on (both not owned).
class TMdrHttpContextItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrHttpContextItem)

public:
    explicit TMdrHttpContextItem(TUltraComponent *owner = nullptr);

    TMdrServerCenter *Centre = nullptr;
    const void *Context = nullptr;
    int Socket = -1;      // the connection's socket, watched for the client leaving
    bool Stopped = false; // its search has been told to stop

    TMdrHttpContextItem *AddNewItem();
    int IndexOfContext(const void *Context) const;
    // nullptr when Index is out of range.
    TMdrHttpContextItem *GetItem(int Index) const;
    void Reset();
};

// The loopback HTTP front of the search server: listens on 127.0.0.1 only,
// from EngineParams.ini's port up to the first free one, writes the port it
// bound back, and serves every request through a new search centre on a
// thread of the request's own. The connections themselves are served by a
// few polling threads (epoll), so idle and slow clients cost a socket and a
// little memory each; a client that has not sent its whole request head
// within HeadTimeoutMs is dropped. A client that closes its connection stops
// the search of its request. Owns the result cache, which it creates in its
// own thread (the GUI thread) and loads when PowerEngines.txt lies in the
// program folder.
class TfmHTTPServerMain : public QObject
{
public:
    using TCenterFactory = std::function<std::unique_ptr<TMdrServerCenter>()>;

    static constexpr int LastPort = 65499;
    static constexpr int WatchIntervalMs = 200;
    static constexpr int HeadTimeoutMs = 5000;
    // The polling threads: one per processor the process may run on (a
    // server kept to a few processors runs as many), two at least and eight
    // at most; they also answer what needs no wait (cached searches).
    static int PollThreads();

    // Factory makes the centre of each request.
    explicit TfmHTTPServerMain(TCenterFactory Factory, QObject *Owner = nullptr);
    // Stops the running searches, then the listener.
    ~TfmHTTPServerMain() override;

    bool CacheUsed() const;
    TSearchEngineCachesManager *CachesMan() const;

    // Binds and starts listening (see the class comment); True when it
    // listens. When it listens already it changes nothing.
    bool Activate();
    // Stops listening and the running searches, and waits for their threads
    // while serving what they send to this thread.
    void Deactivate();
    bool Listening() const;
    int Port() const;

    // How many requests are being served now.
    int RunningRequestCount() const;
    // How many connections have not sent their whole request head yet.
    int PendingHeadCount() const;
    // Stops the search of the request served on Context; True when a centre
    // was stopped.
    bool StopContext(const void *Context);

    struct Private;

private:
    std::unique_ptr<Private> d;
};
