#pragma once

#include <QString>

#include <atomic>
#include <functional>

// Finds the search server Seekwell by the caption it receives messages
// under, starts its executable when it is not running, and stops it with the
// private stop message followed by the close command.
//
// Every runner of the process counts as a user of the one server: freeing a
// runner stops the server only when no other runner is left. Stops run on a
// thread of the process's own, one after the other: freeing the last runner
// and RequestStop only hand the stop over and never wait, so they may be
// called on the GUI thread. A start waits until the stops asked for before
// it are done, and a program lets them finish before it ends.
class TWebGetterRunner
{
public:
    TWebGetterRunner();
    ~TWebGetterRunner();
    TWebGetterRunner(const TWebGetterRunner &) = delete;
    TWebGetterRunner &operator=(const TWebGetterRunner &) = delete;

    // True when the server receives messages. Otherwise, with Start, waits
    // for the stops asked for so far and for a server that is still starting
    // or ending, runs the executable when none is left, and waits up to
    // StartTimeoutMs for the server to show, then up to StartGraceMs for its
    // HTTP port to answer. False when the executable is missing or cannot
    // run, the server did not show in time, or a wait was given up
    // (Cancelled, the program exiting).
    bool FindServer(bool Start);
    bool StartServer() { return FindServer(true); }
    // Stops the running server and waits, on the calling thread, until its
    // process is gone (at most StopTimeoutMs after it took the messages) or
    // the wait was given up. For worker threads.
    void StopServer();
    // The same without waiting when a server receives messages: the stop
    // runs on the stopping thread.
    static void RequestStop();
    // A stop asked for is not done yet.
    static bool Stopping();
    // For the end of a program: waits until the stops asked for have told
    // the server to go (while exiting, its end is not waited for). False
    // when they were not done in time.
    static bool FinishStops(int timeoutMs = 25000);

    // The server was there at the last look.
    bool ServerFound() const { return FServerFound.load(); }

    // Taken from Defaults() at creation.
    QString ServerFileName;
    int StartTimeoutMs;
    int StartGraceMs;
    int StopTimeoutMs;
    // Asked during the waits, besides the program's exiting flag: true ends
    // them at once (the search that needs the server is being stopped).
    std::function<bool()> Cancelled;

    // What new runners start with: the executable beside this program and
    // the waits above. A program whose server lies elsewhere (a test) sets
    // them once.
    struct TDefaults
    {
        QString ServerFileName; // empty: the executable beside this program
        int StartTimeoutMs = 15000;
        int StartGraceMs = 2000;
        int StopTimeoutMs = 15000;
    };
    static TDefaults Defaults();
    static void SetDefaults(const TDefaults &Value);
    static QString DefaultServerFileName();
    // Runners alive in this process.
    static int UserCount();
    // The process id of the server this process started last; 0 before.
    static qint64 LastStartedProcessId();

private:
    // Polls done() every stepMs until it answers true (true), or timeoutMs
    // passed or the wait was given up (false).
    bool WaitFor(const std::function<bool()> &done, int timeoutMs, int stepMs) const;
    bool GivenUp() const;
    // Remembers the server and waits up to StartGraceMs for its HTTP port.
    bool Found();

    std::atomic<bool> FServerFound{false};
};
