/*
 * Runs a keyword through a list of search engines and collects the song links that pass a check.
 * LoadEngines has to come first; StartSearch then starts the engines one by one in the calling
 * thread and waits there for engines and checks to end. Links arrive through EngineLinkFound as
 * candidates and go to the checkers, and successful ones come back through LinkChecked to be added
 * to or merged into the found links. FLock guards the link lists, the running flags and the search
 * stamp. The multi-search classes at the end wrap such a manager and pass on its events.
 */
#include "server/OnlineSongDownloader.h"

#include "foundation/HttpGet.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "media/MediaFileFormat.h"
#include "media/SongLinkItems.h"
#include "platform/AddressGuard.h"
#include "platform/Paths.h"
#include "server/EnginesUtils.h"
#include "server/LinkProbe.h"
#include "server/OnlineSongCollectorCenter.h"
#include "server/OnlineSongSearcher.h"
#include "server/SeekwellLog.h"
#include "server/SongLinkChecker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>

ULTRA_REGISTER_CLASS(TMdrSongSearchManager)
ULTRA_REGISTER_CLASS(TMdrMultiSearchItem)
ULTRA_REGISTER_CLASS(TMdrMultiSearchMan)

namespace {

constexpr int WaitSliceMs = 50;
constexpr int MaxEngineCount = 256;

QString firstUrlOf(const TMdrOnlineSongLinkDataItem *link)
{
    const TMdrOnlineSongMultiUrlItem *entry = link ? link->SongUrls()->GetItem(0) : nullptr;
    return entry ? entry->Url : QString();
}

// An address with no extension or an unknown one counts as MP3.
TMdrSongType songTypeOf(const QString &url)
{
    TMdrMediaFileFormat format;
    const QString ext = LinkFileExt(url);
    if (!ext.isEmpty())
        format.LookupExt(ext);
    return format.Found ? format.SongType : mafMP3;
}

// The file of an engine list entry named relative to the language's
// engines folder (Folder), found file by file as the language's files are;
// empty for a name that leaves the folder.
QString engineFile(const QString &folder, const QString &name)
{
    const QString stored = platform::fromStoredPath(name);
    if (stored.isEmpty() || QDir::isAbsolutePath(stored))
        return {};
    for (const QChar c : stored)
        if (c.unicode() < 32)
            return {};
    // Cleaning comes before the test, so that a climb hidden inside the name shows at its start:
    // "a/../../b.ini" becomes "../b.ini" and is refused, while "a/../b.ini" becomes "b.ini" and
    // stays.
    const QString relative = QDir::cleanPath(stored);
    if (relative == QLatin1String(".") || relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
        return {};
    return UltraGlobalRes()->GetLanguageFile(folder + relative);
}

} // namespace

// ---------------------------------------------------------------- search manager

TMdrSongSearchManager::TMdrSongSearchManager(TUltraComponent *owner)
    : TUltraItemObject(owner),
      FCandidateLinks(new TMdrOnlineSongLinkDataItem(this)),
      FFoundLinks(new TMdrOnlineSongLinkDataItem(this)),
      FCheckers(new TMdrOnlineSongLinkCheckers(this))
{
    // The setting is read once, here, and copied to the checkers; a later change of the stored
    // value does not reach this manager.
    PrivateAddressesAllowed = TMdrProbeAddressPolicy::ReadPrivateAddressesAllowed();
    FCheckers->PrivateAddressesAllowed = PrivateAddressesAllowed;
    FCheckers->OnLinkSuccess = [this](TMdrOnlineSongLinkCheckers *, TMdrOnlineSongLinkCheckerItem *Item) {
        LinkChecked(Item);
    };
}

TMdrSongSearchManager::~TMdrSongSearchManager()
{
    // The checkers hold references to the candidate links: they stop first.
    FCheckers->StopAll();
    FCheckers->OnLinkSuccess = nullptr;
}

QDateTime TMdrSongSearchManager::SearchStamp() const
{
    std::lock_guard lock(FLock);
    return FSearchStamp;
}

// While a search runs, the thread that runs it counts as the owner; otherwise FOwnThread does.
// Stop uses this to decide how much it may do itself.
bool TMdrSongSearchManager::OwnThread() const
{
    std::lock_guard lock(FLock);
    return std::this_thread::get_id() == (FSearching ? FSearchThread : FOwnThread);
}

TMdrSongLinksGetterObject *TMdrSongSearchManager::GetEngine(int Index) const
{
    return Index >= 0 && Index < GetEngineCount() ? FEngines[size_t(Index)] : nullptr;
}

bool TMdrSongSearchManager::EngineUsed(int Index) const
{
    return Index >= 0 && Index < int(FUsed.size()) && FUsed[size_t(Index)];
}

// Replaces all engines, so pointers from GetEngine do not survive the call. EngineFolder and
// PowerEnginesUsed must be set before.
void TMdrSongSearchManager::LoadEngines()
{
    for (TMdrSongLinksGetterObject *engine : FEngines)
        delete engine;
    FEngines.clear();
    CreateUltraGlobalRes();
    const QString folder = platform::withTrailingSlash(platform::fromStoredPath(EngineFolder));
    const QString listFile = UltraGlobalRes()->GetLanguageFile(folder + QStringLiteral("Engines.ini"));
    if (!QFileInfo(listFile).isFile())
        return;
    TUltraRegIniFile ini;
    ini.SetPath(listFile);
    LoadEngineList(ini, QStringLiteral("Engines"), folder);
    if (PowerEnginesUsed)
        LoadEngineList(ini, QStringLiteral("PowerEngines"), folder);
    // Both flag lists follow the engine list by index. Every engine is in use after loading, so a
    // choice made by SetUsedEngines has to be made again.
    FRunning.assign(FEngines.size(), false);
    FUsed.assign(FEngines.size(), true);
}

void TMdrSongSearchManager::LoadEngineList(TUltraRegIniFile &Ini, const QString &Section, const QString &Folder)
{
    if (!Ini.SectionExists(Section))
        return;
    // The cap holds for each section separately. Missing names and files are skipped without
    // ending the list.
    const int count = qMin(Ini.ReadIntegerFrom(Section, QStringLiteral("Count"), 0), MaxEngineCount);
    for (int i = 0; i < count; ++i) {
        const QString name = Ini.ReadStringFrom(Section, QStringLiteral("Item%1").arg(i), QString());
        if (name.isEmpty())
            continue;
        const QString file = engineFile(Folder, name);
        if (file.isEmpty() || !QFileInfo(file).isFile())
            continue;
        auto *engine = new TMdrSongLinksGetterObject(this);
        QString error;
        if (!engine->LoadDefinition(file, &error)) {
            // One bad file costs its own engine only.
            TSeekwellLog::Error(QStringLiteral("Engine file %1 skipped: %2").arg(name, error));
            delete engine;
            continue;
        }
        // The handlers are attached only after a successful load, so an engine that is thrown away
        // never reports to the manager.
        engine->OnGetData = [this](TMdrSongLinksValidItem *Item, TMdrOnlineSongLinkDataItem *Link) {
            EngineLinkFound(Item, Link);
        };
        engine->OnGetComplete = [this](TMdrSongLinksGetterObject *Engine) { EngineDone(Engine); };
        // An error ends the engine just as completion does; its text is not used here.
        engine->OnGetError = [this](TMdrSongLinksGetterObject *Engine, const QString &) { EngineDone(Engine); };
        FEngines.push_back(engine);
    }
}

// An empty text selects every engine. Otherwise only the titles listed are used, compared without
// regard to case; a title no engine has is ignored, and if none fits, no engine runs.
void TMdrSongSearchManager::SetUsedEngines(const QString &Titles)
{
    FUsed.assign(FEngines.size(), Titles.isEmpty());
    if (Titles.isEmpty())
        return;
    QStringList parts;
    SplitCommaList(Titles, parts);
    for (const QString &title : parts) {
        for (size_t i = 0; i < FEngines.size(); ++i) {
            if (FEngines[i]->EngineTitle().compare(title, Qt::CaseInsensitive) == 0) {
                FUsed[i] = true;
                // Of several engines with the same title only the first is selected.
                break;
            }
        }
    }
}

void TMdrSongSearchManager::Search(const QString &Keyword)
{
    this->Keyword = Keyword;
    StartSearch();
}

// Blocks until the search has ended. Engines work in this thread, so their callbacks may run
// inside SetKeyText as well as in the wait below.
void TMdrSongSearchManager::StartSearch()
{
    Reset();
    QString word = Keyword;
    // Engines get "blue+moon" for "blue moon"; Keyword itself stays as typed and goes into the
    // candidates.
    word.replace(QLatin1Char(' '), QLatin1Char('+'));
    // The search's fetches can be cut off by a stop from another thread,
    // and the next-page timers run in this thread's event loop.
    QEventLoop events;
    THttpCancelScope cancelScope(&FCancel);
    // The stamp identifies this search: it is given to each engine started, and EngineLinkFound
    // drops links that carry another one.
    const QDateTime stamp = QDateTime::currentDateTime();
    const QDeadlineTimer deadline(SearchTimeOutMs);
    {
        std::lock_guard lock(FLock);
        // All flags go up, also those of engines that will not be started; the separate list of
        // started engines keeps the wait from hanging on them.
        FRunning.assign(FEngines.size(), true);
        FSearchStamp = stamp;
        FSearchThread = std::this_thread::get_id();
        FSearching = true;
    }
    // Reset has just raised the stop flag through Stop, so the flags are lowered only after it,
    // and before the owner's stop is looked at.
    FStopRequested = false;
    FCancel = false;
    // A stop of the owner that came before this start still counts.
    if (OwnerStop && OwnerStop->load()) {
        TSeekwellLog::Msg("Search stopped before it started");
        FStopRequested = true;
        FCancel = true;
    }
    if (!FStopRequested)
        FCheckers->CheckAll();

    std::vector<bool> started(FEngines.size(), false);
    for (size_t i = 0; i < FEngines.size(); ++i) {
        TMdrSongLinksGetterObject *engine = FEngines[i];
        if (!EngineUsed(int(i)) || engine->MediaType != MediaType)
            continue;
        if (FStopRequested)
            break;
        engine->OnlineSearcher()->MimeType = MimeType;
        engine->OnlineSearcher()->AddressGuard =
            PrivateAddressesAllowed ? platform::AddressGuard() : platform::AddressGuard::publicOnly();
        engine->OnlineSearcher()->SetVerifyId(stamp);
        // All engines share one deadline: the time limit is for the whole search, not for each
        // engine.
        engine->SetSearchDeadline(deadline);
        TSeekwellLog::Msg(QStringLiteral("SearchEngine: %1, search:%2").arg(engine->EngineTitle(), word));
        // Marked before the call, because the engine may find links or even finish inside
        // SetKeyText.
        started[i] = true;
        try {
            // An exception ends this engine only; its flag is lowered so that the wait does not
            // count it as running.
            engine->SetKeyText(word);
        } catch (...) {
            std::lock_guard lock(FLock);
            FRunning[i] = false;
        }
        // Flags of engines not yet reached are still up, so this ends the loop early only once
        // every flag is down, as after StopEngines.
        bool anyRunning = false;
        {
            std::lock_guard lock(FLock);
            for (const bool running : FRunning)
                anyRunning = anyRunning || running;
        }
        if (!anyRunning)
            break;
    }
    if (OnChanged)
        OnChanged(this);
    WaitForSearchEnd(started, deadline);
    FCheckers->WaitChecksDone(0);
    StopEngines();
    // Lowered last, so that until the engines have stopped OwnThread still answers for the
    // searching thread.
    std::lock_guard lock(FLock);
    FSearching = false;
}

// Ends at the first of these: a stop, the deadline, program exit, all started engines done with no
// check open, or enough valid links.
void TMdrSongSearchManager::WaitForSearchEnd(const std::vector<bool> &Started, const QDeadlineTimer &deadline)
{
    // The checks this search started are waited for, within its time: a
    // link still queued when the last engine returns still gets its probe.
    while (!FStopRequested && !deadline.hasExpired() && !IsExiting()) {
        bool enginesDone = true;
        for (size_t i = 0; i < Started.size() && enginesDone; ++i) {
            if (!Started[i])
                continue;
            // The lock is taken for each engine in turn and not held over the event processing, so
            // checkers can deliver their results meanwhile.
            std::lock_guard lock(FLock);
            enginesDone = !FRunning[i] || FEngines[i]->Done();
        }
        if (enginesDone && FCheckers->ChecksIdle())
            break;
        {
            std::lock_guard lock(FLock);
            if (ValidLinkCount >= ValidLinkLimit)
                break; // enough links for a reply
        }
        // Next-page timers fire in here. The call returns as soon as no event is pending, so the
        // short sleep after it keeps the loop from spinning.
        QEventLoop().processEvents(QEventLoop::AllEvents, WaitSliceMs);
        QThread::msleep(5);
    }
}

// The owning thread stops everything directly. Any other thread only raises the flags and aborts
// the probes, and leaves the engines to the searching thread, which stops them when its wait ends.
void TMdrSongSearchManager::Stop()
{
    if (OwnThread()) {
        StopSearch();
        return;
    }
    FStopRequested = true;
    FCancel = true;
    FCheckers->AbortAll();
}

// The flags are cleared under the lock, but the engines are stopped outside it. FStopRequested
// also ends the start loop and the wait.
void TMdrSongSearchManager::StopEngines()
{
    {
        std::lock_guard lock(FLock);
        FRunning.assign(FEngines.size(), false);
    }
    FStopRequested = true;
    for (TMdrSongLinksGetterObject *engine : FEngines)
        engine->StopSearch();
}

// Engines stop before the checkers, so that no engine hands new links to checkers that are being
// stopped.
void TMdrSongSearchManager::StopSearch()
{
    StopEngines();
    FCheckers->StopAll();
}

void TMdrSongSearchManager::Reset()
{
    // The stop comes before the lists are emptied, because the checkers refer to the candidates.
    Stop();
    std::lock_guard lock(FLock);
    FCandidateLinks->Clear();
    FFoundLinks->Clear();
}

int TMdrSongSearchManager::GetFoundLinkCount() const
{
    std::lock_guard lock(FLock);
    return FFoundLinks->Count();
}

void TMdrSongSearchManager::SortFoundLinks()
{
    std::lock_guard lock(FLock);
    FFoundLinks->SetSorted(true);
    FFoundLinks->Sort();
    FFoundLinks->SetSorted(false);
}

QString TMdrSongSearchManager::UrlHostPart(const QString &Url)
{
    const qsizetype slashes = Url.indexOf(QLatin1String("//"));
    const qsizetype from = slashes < 0 ? 0 : slashes + 2;
    const qsizetype slash = Url.indexOf(QLatin1Char('/'), from);
    return slash < 0 ? Url : Url.left(slash);
}

// 0 accepts any address that is not empty; 1 to 4 pick from the table, so 2 accepts only ".mp3" in
// any letter case. Any other number accepts nothing.
bool TMdrSongSearchManager::MatchesMimeType(int MimeType, const QString &Url)
{
    if (Url.isEmpty())
        return false;
    if (MimeType == 0)
        return true;
    static const char *const extensions[] = {".WMA", ".MP3", ".RM", ".SWF"};
    if (MimeType < 1 || MimeType > 4)
        return false;
    return LinkFileExt(Url).compare(QLatin1String(extensions[MimeType - 1]), Qt::CaseInsensitive) == 0;
}

// Turns an engine's link into candidates, one for each URL that fits the wanted type. The link
// belongs to the engine's item, so everything kept is a copy.
void TMdrSongSearchManager::EngineLinkFound(TMdrSongLinksValidItem *, TMdrOnlineSongLinkDataItem *Link)
{
    bool enough = false;
    {
        std::lock_guard lock(FLock);
        if (!Link || Link->KeyVerifyId != FSearchStamp)
            return;
        if (LinkFileExt(firstUrlOf(Link)).compare(QLatin1String(".SWF"), Qt::CaseInsensitive) == 0)
            return;
        const int urlCount = Link->SongUrls()->Count();
        if (urlCount == 0)
            return;
        for (int u = 0; u < urlCount; ++u) {
            const TMdrOnlineSongMultiUrlItem *entry = Link->SongUrls()->GetItem(u);
            const QString url = entry ? entry->Url : QString();
            if (!MatchesMimeType(MimeType, url))
                continue;
            if (FFoundLinks->Count() >= MaxFoundLinks)
                break;
            auto *candidate = FCandidateLinks->NewItem();
            candidate->Assign(*Link);
            // Each address gets a check of its own, so a link with three URLs becomes three
            // candidates with one URL each. With a single URL the copy made above is already
            // right.
            if (urlCount > 1) {
                candidate->SongUrls()->Clear();
                auto *only = candidate->SongUrls()->NewItem();
                only->Assign(*entry);
                candidate->SongUrls()->AddItem(only);
            }
            candidate->SongLinkCheckMode = LinkCheckMode;
            // Taken from this candidate's own address, since the link's type was settled from its
            // first URL.
            candidate->SongType = songTypeOf(url);
            FCandidateLinks->AddItem(candidate);
            // The checkers work on the candidate itself, which therefore has to stay in the
            // candidate list while they run.
            if (candidate->SongLinkChecked) {
                candidate->SearchKeyText = Keyword;
                FCheckers->AddLink(candidate);
            } else {
                // Accepted unchecked: the found links keep a copy of their own.
                candidate->ConnectState = lcsSuccess;
                // No probe will measure this link, so fixed speeds take the place of measured
                // ones.
                candidate->ConnectSpeed = 1000;
                candidate->DownloadSpeed = 65536;
                auto *found = FFoundLinks->NewItem();
                found->Assign(*candidate);
                FFoundLinks->AddItem(found);
            }
        }
        enough = ValidLinkCount >= ValidLinkLimit;
    }
    if (OnChanged)
        OnChanged(this);
    // Stop is called after the lock is released, so that a checker waiting for it in LinkChecked
    // can go on.
    if (enough) {
        TSeekwellLog::Msg("Valid Song Links enough, call stop search");
        Stop();
    }
}

void TMdrSongSearchManager::EngineDone(TMdrSongLinksGetterObject *Engine)
{
    std::lock_guard lock(FLock);
    // The size test covers a flag list shorter than the engine list.
    for (size_t i = 0; i < FEngines.size(); ++i)
        if (FEngines[i] == Engine && i < FRunning.size())
            FRunning[i] = false;
}

// The lock is still held when AddCheckedLink takes it again, which needs a recursive mutex, and
// also while OnLinkChecked runs; a handler must not wait for another thread that needs it.
void TMdrSongSearchManager::LinkChecked(TMdrOnlineSongLinkCheckerItem *Item)
{
    std::lock_guard lock(FLock);
    TMdrOnlineSongLinkDataItem *found = AddCheckedLink(Item->CurrentLinkItem());
    if (found && OnLinkChecked)
        OnLinkChecked(this, found);
}

// Returns the found link that now stands for Link, either a merged one or a new copy, or nullptr
// when nothing was added. Merging is tried before the limit is tested, because it needs no new
// entry.
TMdrOnlineSongLinkDataItem *TMdrSongSearchManager::AddCheckedLink(TMdrOnlineSongLinkDataItem *Link)
{
    if (!Link)
        return nullptr;
    std::lock_guard lock(FLock);
    TMdrOnlineSongLinkDataItem *found = nullptr;
    if (MergeIntoFoundLink(Link, found))
        return found;
    if (FFoundLinks->Count() >= MaxFoundLinks)
        return nullptr;
    found = FFoundLinks->NewItem();
    found->Assign(*Link);
    found->SongLinkCheckMode = LinkCheckMode;
    FFoundLinks->AddItem(found);
    return found;
}

// Two successful links with equal file size and song type are taken as the same file. If a.com and
// b.com both offer an MP3 of 4200000 bytes, the second becomes another URL of the first. Found is
// set only when the result is True.
bool TMdrSongSearchManager::MergeIntoFoundLink(TMdrOnlineSongLinkDataItem *Link, TMdrOnlineSongLinkDataItem *&Found)
{
    if (!Link->DeleteUsed || Link->ConnectState != lcsSuccess)
        return false;
    const QString linkUrl = firstUrlOf(Link);
    TMdrOnlineSongLinkDataItem *target = nullptr;
    for (int i = 0; i < FFoundLinks->Count() && !target; ++i) {
        TMdrOnlineSongLinkDataItem *candidate = FFoundLinks->GetItem(i);
        if (!candidate || candidate->ConnectState != lcsSuccess)
            continue;
        if (candidate->SongUrls()->Count() > 0 && Link->SongUrls()->Count() > 0
            && firstUrlOf(candidate).compare(linkUrl, Qt::CaseInsensitive) == 0)
            return false; // the same address again: a found link of its own
        if (candidate != Link && candidate->SongFileSize == Link->SongFileSize && candidate->SongType == Link->SongType)
            target = candidate;
    }
    if (!target)
        return false;
    if (const TMdrOnlineSongMultiUrlItem *entry = Link->SongUrls()->GetItem(0); entry && !entry->Url.isEmpty()) {
        const QString host = UrlHostPart(entry->Url);
        bool known = false;
        // One URL per host is enough: a second address on a host the target already has is not
        // added, though the rest of the merge still takes place.
        for (int u = 0; u < target->SongUrls()->Count() && !known; ++u) {
            const QString &url = target->SongUrls()->GetItem(u)->Url;
            known = url.compare(entry->Url, Qt::CaseInsensitive) == 0
                    || UrlHostPart(url).compare(host, Qt::CaseInsensitive) == 0;
        }
        if (!known) {
            target->AddUrl(entry->Url, entry->DirectUrl, entry->ConnectSpeed, entry->DownloadSpeed);
            // The three titles are taken over together, and only when the target has no artist, so
            // titles from two records are not mixed.
            if (target->ArtistTitle.isEmpty() && !Link->ArtistTitle.isEmpty()) {
                target->ArtistTitle = Link->ArtistTitle;
                target->AlbumTitle = Link->AlbumTitle;
                target->SongTitle = Link->SongTitle;
            }
        }
    }
    target->SongFileSize = Link->SongFileSize;
    // A source already contained in the text is not repeated: "A" merged with a link from "B"
    // gives "A, B", and a further one from "B" changes nothing.
    if (Link->SearchSources.isEmpty() || !target->SearchSources.contains(Link->SearchSources))
        target->SearchSources = target->SearchSources + QStringLiteral(", ") + Link->SearchSources;
    // Link may itself be a found link; it is removed last, after everything needed has been read
    // from it.
    const int own = FFoundLinks->IndexOf(Link);
    if (own >= 0)
        FFoundLinks->Delete(own);
    Found = target;
    return true;
}

// ---------------------------------------------------------------- multi-search

TMdrMultiSearchItem::TMdrMultiSearchItem(TUltraComponent *owner)
    : TUltraItemObject(owner), FSearchMan(new TMdrSongSearchManager(this))
{
}

// nullptr when the item is owned by something other than a multi-search manager.
TMdrMultiSearchMan *TMdrMultiSearchItem::Man() const
{
    return dynamic_cast<TMdrMultiSearchMan *>(Owner());
}

TMdrMultiSearchMan::TMdrMultiSearchMan(TUltraComponent *owner) : TUltraItemObject(owner)
{
}

// Leaves exactly one item, with no engines yet; LoadAllEngines has to follow.
void TMdrMultiSearchMan::Init()
{
    Clear();
    FActiveItem = new TMdrMultiSearchItem(this);
    FActiveItem->SearchMan()->OnLinkChecked = [this](TMdrSongSearchManager *Manager, TMdrOnlineSongLinkDataItem *Link) {
        // Looked up when the event comes, so OnLinkChecked may be set after Init.
        if (OnLinkChecked)
            OnLinkChecked(this, Manager, Link);
    };
    Add(FActiveItem);
}

void TMdrMultiSearchMan::LoadAllEngines()
{
    for (int i = 0; i < Count(); ++i) {
        if (auto *item = ItemAs<TMdrMultiSearchItem>(i)) {
            // The folder is passed on before loading, because LoadEngines reads it to find the
            // engine list.
            item->SearchMan()->EngineFolder = EngineFolder;
            item->SearchMan()->LoadEngines();
        }
    }
}

void TMdrMultiSearchMan::StopAll()
{
    for (int i = 0; i < Count(); ++i) {
        // An exception from one manager must not keep the remaining ones from being stopped.
        try {
            if (auto *item = ItemAs<TMdrMultiSearchItem>(i))
                item->SearchMan()->Stop();
        } catch (...) {
        }
    }
}
