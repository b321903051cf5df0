#pragma once

#include "foundation/MediaEnumerations.h"
#include "foundation/UltraObjects.h"
#include "media/SongData.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TMdrOnlineSongLinkCheckerItem;
class TMdrOnlineSongLinkCheckers;
class TMdrOnlineSongLinkDataItem;
class TMdrSongLinksGetterObject;
class TMdrSongLinksValidItem;
class TMdrMultiSearchMan;

// Runs one keyword through every wanted search engine: loads the engines of
// the engines folder, takes in the links they find, hands them to its link
// checkers and keeps the found links that the search cache turns into the
// reply. The search runs in the thread that calls Search; the link checkers
// report from their own threads. Every access to the candidate and found
// links holds the manager's lock.
class TMdrSongSearchManager : public TUltraItemObject
{
    ULTRA_CLASS(TMdrSongSearchManager)

public:
    using TNotifyEvent = std::function<void(TMdrSongSearchManager *Sender)>;
    // A checked link went into the found links (FoundLink); fired in the
    // checker's thread while the manager's lock is held.
    using TLinkEvent = std::function<void(TMdrSongSearchManager *Sender, TMdrOnlineSongLinkDataItem *FoundLink)>;

    static constexpr int MaxFoundLinks = 1000;
    static constexpr int DefaultSearchTimeOutMs = 120000;

    explicit TMdrSongSearchManager(TUltraComponent *owner = nullptr);
    ~TMdrSongSearchManager() override;

    QString Keyword;
    QString EngineFolder;
    bool PowerEnginesUsed = false;
    int MimeType = 0;
    TMdrMediaClassifiedType MediaType = mctAudio;
    TMdrSongLinkCheckMode LinkCheckMode = slcmDownload;
    QDateTime SearchStamp() const;
    int ValidLinkCount = 0; // counted up by the owner; not reset by a search
    int ValidLinkLimit = 30;
    // The longest a search waits for its engines and checks.
    int SearchTimeOutMs = DefaultSearchTimeOutMs;
    // The pages that result pages lead to (song pages, next pages,
    // redirects, a browser page's requests) may reach loopback and private
    // addresses too; EngineParams.ini [LinkCheck] ProbePrivateAddresses.
    bool PrivateAddressesAllowed = false;

    TMdrOnlineSongLinkCheckers *LinkCheckers() const { return FCheckers; }

    void LoadEngines();
    void SetUsedEngines(const QString &Titles);
    void SetMimeType(int Value) { MimeType = Value; }
    void SetMediaType(TMdrMediaClassifiedType Value) { MediaType = Value; }
    void SetLinkCheckMode(TMdrSongLinkCheckMode Value) { LinkCheckMode = Value; }

    // Runs the search and returns when the engines have ended, the checks
    // are done (or the search was stopped, or its time is up) and the link
    // checks are stopped.
    void Search(const QString &Keyword);
    // From the manager's own thread: stops the engines and the checks at
    // once. From any other thread: asks the search to end; running fetches
    // and probes are cut off and the searching thread stops the rest.
    void Stop();
    // The owner's stop of the request: a search that starts while it is set
    // ends at once, so that a stop that came before the start is kept.
    const std::atomic<bool> *OwnerStop = nullptr;
    void Reset();

    int GetFoundLinkCount() const;
    // The found links; hold Lock() while reading them.
    TMdrOnlineSongLinkDataItem *FoundLinks() const { return FFoundLinks; }
    TMdrOnlineSongLinkDataItem *CandidateLinks() const { return FCandidateLinks; }
    std::recursive_mutex &Lock() const { return FLock; }
    // The found link that now stands for Link, or nullptr.
    TMdrOnlineSongLinkDataItem *AddCheckedLink(TMdrOnlineSongLinkDataItem *Link);
    // Sorts the found links once by the links' own order.
    void SortFoundLinks();
    TMdrSongLinksGetterObject *GetEngine(int Index) const;
    int GetEngineCount() const { return int(FEngines.size()); }
    bool EngineUsed(int Index) const;

    TLinkEvent OnLinkChecked;
    TNotifyEvent OnChanged;

    // The scheme, host and port of a URL.
    static QString UrlHostPart(const QString &Url);
    // The search type's test on a URL: 0 takes all, 1 to 4 one extension each.
    static bool MatchesMimeType(int MimeType, const QString &Url);

private:
    void LoadEngineList(class TUltraRegIniFile &Ini, const QString &Section, const QString &Folder);
    void StartSearch();
    void WaitForSearchEnd(const std::vector<bool> &Started, const QDeadlineTimer &deadline);
    void StopEngines();
    void StopSearch();
    void EngineLinkFound(TMdrSongLinksValidItem *Item, TMdrOnlineSongLinkDataItem *Link);
    void EngineDone(TMdrSongLinksGetterObject *Engine);
    void LinkChecked(TMdrOnlineSongLinkCheckerItem *Item);
    bool MergeIntoFoundLink(TMdrOnlineSongLinkDataItem *Link, TMdrOnlineSongLinkDataItem *&Found);
    bool OwnThread() const;

    std::vector<TMdrSongLinksGetterObject *> FEngines; // owned through the component tree
    std::vector<bool> FRunning;
    std::vector<bool> FUsed;
    TMdrOnlineSongLinkDataItem *FCandidateLinks;
    TMdrOnlineSongLinkDataItem *FFoundLinks;
    TMdrOnlineSongLinkCheckers *FCheckers;
    mutable std::recursive_mutex FLock;
    QDateTime FSearchStamp;
    std::atomic<bool> FStopRequested{false};
    std::atomic<bool> FCancel{false}; // cuts the searching thread's fetches off
    std::thread::id FSearchThread;
    const std::thread::id FOwnThread = std::this_thread::get_id(); // where it was made
    bool FSearching = false;
};

class TMdrMultiSearchItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrMultiSearchItem)

public:
    explicit TMdrMultiSearchItem(TUltraComponent *owner = nullptr);

    TMdrMultiSearchMan *Man() const;
    TMdrSongSearchManager *SearchMan() const { return FSearchMan; }

private:
    TMdrSongSearchManager *FSearchMan; // owned through the component tree
};

// The container through which the search cache owns its search manager.
class TMdrMultiSearchMan : public TUltraItemObject
{
    ULTRA_CLASS(TMdrMultiSearchMan)

public:
    using TLinkEvent = std::function<void(TMdrMultiSearchMan *Sender, TMdrSongSearchManager *Manager,
                                          TMdrOnlineSongLinkDataItem *Link)>;

    explicit TMdrMultiSearchMan(TUltraComponent *owner = nullptr);

    QString EngineFolder;
    TMdrMultiSearchItem *ActiveItem() const { return FActiveItem; }
    TLinkEvent OnLinkChecked;

    // One search item, made active.
    void Init();
    void LoadAllEngines();
    // Stop on every manager; an exception of one does not keep the others.
    void StopAll();

private:
    TMdrMultiSearchItem *FActiveItem = nullptr;
};
