#pragma once

#include "foundation/MediaEnumerations.h"
#include "platform/HttpFetch.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class TMdrSongSearchSongLinksGroupItem;
class TMultiSearchClientList;
class TUltraThread;
class TUltraXmlDocument;
class TWebGetterRunner;

namespace platform {
class MessageWindow;
}

// Asks the search server Seekwell for the song links of one keyword at a
// time: a worker thread of its own makes sure the server runs, GETs
// "/search?Key=...&mime=..." from 127.0.0.1 on the port the server wrote
// into EngineParams.ini, and reads the "LinkGroups" reply into LinkResults.
// The events fire on that worker; the owner waits for it (WaitForSearch) and
// then reads the results.
class TMdrSearchClient
{
public:
    using TNotifyEvent = std::function<void(TMdrSearchClient *Sender)>;

    // ClientItem is the slot counter of an owner that has one; the client
    // itself does not touch it.
    explicit TMdrSearchClient(TMultiSearchClientList *ClientItem = nullptr);
    ~TMdrSearchClient();
    TMdrSearchClient(const TMdrSearchClient &) = delete;
    TMdrSearchClient &operator=(const TMdrSearchClient &) = delete;

    TMultiSearchClientList *ClientItem() const { return FClientItem; }
    TWebGetterRunner *Runner() const { return FRunner.get(); }

    // A hook the owner calls before each search.
    void BeforeSearch() {}

    const QString &Keyword() const { return FKeyword; }
    // Stores the value normalised: escapes decoded, separators and runs of
    // blanks made single blanks, the ends trimmed.
    void SetKeyword(const QString &Value);
    TMdrUserSearchSongMimeType SearchMimeType = usmtAllMusic;

    // Ends a running query and starts a new one on the worker.
    void Search();
    // Waits until the worker has ended (serving the calling thread's events
    // meanwhile); at once without a worker. False when the wait gave up
    // because the program is exiting.
    bool WaitForSearch();
    // Cuts the running query off and ends the worker; no event fires.
    void Stop();
    // Ends the worker: its request is cut, it is told to terminate, waited
    // for and freed.
    void EndSearch();
    // From any thread: cuts the running request and the server waits of the
    // query at once, and every later query before it starts; the worker
    // leaves without an event. For an owner that waits for the client on a
    // thread of its own, must not free the worker under that wait, and is
    // done with the client.
    void Abort();

    // Written by the worker; read by the owner after the worker ended.
    TMdrSongSearchSongLinksGroupItem *LinkResults() const { return FLinkResults.get(); }
    bool LinksFound() const { return FLinksFound.load(); }
    // The last query got no answer (the server did not start or did not
    // reply): why, for the user; empty when the server answered, with
    // links or without.
    QString FailReason() const;
    bool Stoping() const { return FStoping.load(); }
    bool Busy() const { return FBusy.load(); }
    bool RequestBusy() const { return FRequestBusy.load(); }
    // The URL of the last query.
    QString QueryUrl() const;

    // The URL for Keyword and SearchMimeType on Port.
    QString BuildQueryUrl(int Port) const;
    static QString QueryUrlFor(int Port, const QString &Keyword, TMdrUserSearchSongMimeType MimeType);
    // Reads a "LinkGroups" document into LinkResults. False when the root is
    // no "LinkGroups" element, answers another keyword, or promises a link
    // element it lacks (the links before the gap stay).
    bool ParseReply(const TUltraXmlDocument &Document);

    // How long a query may wait for the server's answer; the server ends
    // its own searches after two minutes.
    int ConnectTimeoutMs = 120000;
    int ReadTimeoutMs = 150000;

    // Fired on the worker: the reply gave results, or it gave none
    // (every failure that is not a cancellation included). The hidden
    // window fires them on the client's thread as well when its registered
    // messages "OnlineSearchClient_LinksValid" and
    // "OnlineSearchClient_SearchDone" arrive.
    TNotifyEvent OnLinksValid;
    TNotifyEvent OnSearchDone;

    platform::MessageWindow *Window() const { return FWindow.get(); }
    static quint32 LinksValidMessage();
    static quint32 SearchDoneMessage();

private:
    void Execute(TUltraThread *Thread, const QString &Keyword, TMdrUserSearchSongMimeType MimeType);
    void QueryServer(TUltraThread *Thread, const QString &Keyword, TMdrUserSearchSongMimeType MimeType);
    platform::HttpFetchResult Attempt(const QString &Keyword, TMdrUserSearchSongMimeType MimeType);
    bool ParseReplyFor(const TUltraXmlDocument &Document, const QString &Keyword);
    bool Cancelled(const TUltraThread *Thread) const;
    void Fire(const TNotifyEvent &Event);

    TMultiSearchClientList *FClientItem;
    std::unique_ptr<TMdrSongSearchSongLinksGroupItem> FLinkResults;
    std::unique_ptr<TWebGetterRunner> FRunner;
    std::unique_ptr<platform::MessageWindow> FWindow;
    TUltraThread *FWorker = nullptr;
    QString FKeyword;
    QString FQueryUrl; // guarded by the worker's lifetime: written there, read after it
    QString FFailReason; // the same
    platform::HttpCutter FCutter;
    std::atomic<bool> FBusy{false};
    std::atomic<bool> FRequestBusy{false};
    std::atomic<bool> FStoping{false};
    std::atomic<bool> FLinksFound{false};
    std::atomic<bool> FAborted{false};
};
