#pragma once

#include "foundation/MediaEnumerations.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class TMdrSearchClient;
class TMultiSearchClientList;
class TUltraThread;

// One search of a now-playing entry: a search client of its own, asked on an
// idle-priority worker thread. Only the client works on that thread; when it
// is done the thread posts its end to the engine's window, naming the entry
// by its Uid and the search by its number, and ends. Nothing on the thread
// waits for the GUI thread.
class TMdrItemSearch
{
public:
    // Where the end of the search is posted.
    struct TEndNotice
    {
        quint64 Window = 0;
        quint32 Message = 0;
        quint64 EntryUid = 0;
        quint64 Number = 0;
    };

    explicit TMdrItemSearch(TMultiSearchClientList *Slots);
    // Stops the search.
    ~TMdrItemSearch();
    TMdrItemSearch(const TMdrItemSearch &) = delete;
    TMdrItemSearch &operator=(const TMdrItemSearch &) = delete;

    TMdrSearchClient *Client() const { return FClient.get(); }
    quint64 Number() const { return FNotice.Number; }

    void Start(const QString &Keyword, TMdrUserSearchSongMimeType MimeType, const TEndNotice &Notice);
    // Cuts the client's request at once and ends the thread; never waits
    // for the server's answer. The end is still posted.
    void Stop();
    // Frees the thread once it has posted its end.
    void Finish();
    bool Running() const { return FThread != nullptr; }

private:
    std::unique_ptr<TMdrSearchClient> FClient;
    TUltraThread *FThread = nullptr;
    TEndNotice FNotice;
};
