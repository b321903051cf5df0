/*
 * Remembers the links of finished searches by keyword, so that a repeated request needs no new
 * search. AttachLinksGroup puts in or renews an entry, CopyLinks hands its links out with the
 * entry's generation, KeepReply adds a reply written from them, and FindReply gives that reply out
 * again. FindReply reads under the shared lock; what may change an entry takes the lock alone.
 * Entries are matched by an 8-bit key made from the keyword, and age is tested at look-up, where
 * an old entry is dropped.
 */
#include "server/SearchEngineCachesCenter.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraStream.h"
#include "media/SongLinkItems.h"
#include "platform/CodePage.h"
#include "server/SeekwellLog.h"

#include <QFile>

ULTRA_REGISTER_CLASS(TSearchEngineResultItem)
ULTRA_REGISTER_CLASS(TSearchEngineCachesManager)

namespace {

constexpr qint64 SecondsPerDay = 24 * 60 * 60;

} // namespace

// ---------------------------------------------------------------- entry

TSearchEngineResultItem::TSearchEngineResultItem(TUltraComponent *owner)
    : TUltraItemObject(owner), FLinksGroup(new TMdrSongSearchSongLinksGroupItem(this))
{
}

const QByteArray &TSearchEngineResultItem::KeywordKey() const
{
    // A new entry has Keyword and FKeyOf both empty and so equal; the null test gets its first key
    // made all the same.
    if (FKey.isNull() || FKeyOf != Keyword) {
        FKeyOf = Keyword;
        FKey = platform::toAnsi(Keyword);
    }
    return FKey;
}

// Writes neither FKey nor FKeyOf, which is what lets FindReply call it under the shared lock.
// AttachLinksGroup and AdoptEntries make the key beforehand, so the conversion here is the
// exception.
QByteArray TSearchEngineResultItem::SharedKeywordKey() const
{
    return !FKey.isNull() && FKeyOf == Keyword ? FKey : platform::toAnsi(Keyword);
}

bool TSearchEngineResultItem::OutOfDate() const
{
    if (!FLinksGetTime.isValid())
        return true;
    // Measured against UTC: the local clock would be looked up in the time
    // zone files on every request.
    const qint64 days = qAbs(QDateTime::currentMSecsSinceEpoch() - FLinksGetMSecs) / 1000 / SecondsPerDay;
    // Whole days, rounded down: with BackDay 3, an age of 71 hours gives 2 and the entry stays, 72
    // hours give 3 and it is out of date. Because of qAbs, a time 72 hours ahead, after the clock
    // was set back, counts the same.
    return days >= (Man ? Man->BackDay : TSearchEngineCachesManager::DefaultBackDay);
}

void TSearchEngineResultItem::SetLinksGetTime(const QDateTime &Time)
{
    FLinksGetTime = Time;
    // The 0 of an invalid time is never measured: OutOfDate tests FLinksGetTime first.
    FLinksGetMSecs = Time.isValid() ? Time.toMSecsSinceEpoch() : 0;
}

// KeywordKey may renew the stored key of both entries, so adding to or sorting a list that others
// can see needs the manager's lock held alone.
int TSearchEngineResultItem::Compare(const TUltraLinkObject *Item) const
{
    const auto *other = dynamic_cast<const TSearchEngineResultItem *>(Item);
    if (!other)
        return NotComparable;
    return TUltraLinkTextIndexItem::CompareKeys(KeywordKey(), other->KeywordKey());
}

TUltraLinkObject *TSearchEngineResultItem::CreateItemByClassName(QStringView ClassName)
{
    // An entry list holds entries and nothing else.
    if (ClassName.compare(QLatin1String(StaticClassName()), Qt::CaseInsensitive) != 0)
        return nullptr;
    // Man is still null here; until AdoptEntries sets it, OutOfDate goes by DefaultBackDay.
    return new TSearchEngineResultItem(this);
}

// Fields are emptied first, so a record of another version leaves no old keyword, links or time
// behind. The order of the reads must match SaveToStream.
void TSearchEngineResultItem::LoadFromStream(TUltraStream &Stream)
{
    Keyword.clear();
    FLinksGroup->Clear();
    SetLinksGetTime(QDateTime());
    if (Stream.ReadInteger() == RecordVersion) {
        Keyword = Stream.ReadString();
        FLinksGroup->LoadFromStream(Stream);
        // Only the date was saved, so the time becomes midnight. Links got on the 1st at 18:00 and
        // read back count from the 1st at 00:00, and with BackDay 3 end 18 hours earlier.
        SetLinksGetTime(QDateTime(Stream.ReadDate(), QTime(0, 0)));
    }
    TUltraItemObject::LoadFromStream(Stream);
}

void TSearchEngineResultItem::SaveToStream(TUltraStream &Stream) const
{
    Stream.WriteInteger(RecordVersion);
    Stream.WriteString(Keyword);
    FLinksGroup->SaveToStream(Stream);
    Stream.WriteDate(FLinksGetTime.date());
    TUltraItemObject::SaveToStream(Stream);
}

// ---------------------------------------------------------------- cache

TSearchEngineCachesManager::TSearchEngineCachesManager(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FResultItems(new TSearchEngineResultItem(this))
{
    FResultItems->Man = this;
    // AttachLinksGroup relies on the sorted list to point it to an entry that has the same key.
    FResultItems->SetSorted(true);
}

TSearchEngineCachesManager::~TSearchEngineCachesManager() = default;

void TSearchEngineCachesManager::DeleteItem(int Index)
{
    std::lock_guard lock(FLock);
    FResultItems->Delete(Index);
}

QByteArray TSearchEngineCachesManager::LookUpKey(const QString &Keyword)
{
    const QString keyword = Keyword.trimmed();
    // The length is taken after trimming: 2047 characters pass, 2048 do not. Callers recognise the
    // refusal by the null key.
    if (keyword.isEmpty() || keyword.size() > MaxKeywordLength)
        return {};
    return platform::toAnsi(keyword);
}

// May delete the entry it finds, and KeywordKey may write to each entry it passes; both forbid
// calling this under the shared lock. The index holds only until the lock is released.
int TSearchEngineCachesManager::SearchKeywordLocked(const QString &Keyword)
{
    const QByteArray key = LookUpKey(Keyword);
    if (key.isNull())
        return -1;
    for (int i = 0; i < FResultItems->Count(); ++i) {
        TSearchEngineResultItem *entry = FResultItems->GetItem(i);
        if (!entry || TUltraLinkTextIndexItem::CompareKeys(entry->KeywordKey(), key) != 0)
            continue;
        if (entry->OutOfDate()) {
            FResultItems->Delete(i);
            return -1;
        }
        return i;
    }
    return -1;
}

int TSearchEngineCachesManager::SearchKeyword(const QString &Keyword)
{
    std::lock_guard lock(FLock);
    return SearchKeywordLocked(Keyword);
}

// Links and Generation are written only when an entry is found. True says nothing about the number
// of links; LoadFromCache tests that.
bool TSearchEngineCachesManager::CopyLinks(const QString &Keyword, TMdrSongSearchSongLinksGroupItem &Links,
                                           quint64 *Generation)
{
    std::lock_guard lock(FLock);
    const int index = SearchKeywordLocked(Keyword);
    if (index < 0)
        return false;
    TSearchEngineResultItem *entry = FResultItems->GetItem(index);
    Links.Assign(*entry->LinksGroup());
    if (Generation)
        *Generation = entry->Generation;
    return true;
}

std::shared_ptr<const TSearchEngineReply> TSearchEngineCachesManager::FindReply(const QString &Keyword,
                                                                                const QStringList &BadUrlTags,
                                                                                const QStringList &BadTitleTags)
{
    const QByteArray key = LookUpKey(Keyword);
    if (key.isNull())
        return nullptr;
    {
        // The block ends the shared lock before SearchKeyword takes the same mutex alone; a thread
        // that still held it would block itself. SearchKeyword looks afresh, so an entry renewed
        // in between stays.
        std::shared_lock lock(FLock);
        const TSearchEngineResultItem *found = nullptr;
        for (int i = 0; i < FResultItems->Count() && !found; ++i) {
            const TSearchEngineResultItem *entry = FResultItems->GetItem(i);
            if (entry && TUltraLinkTextIndexItem::CompareKeys(entry->SharedKeywordKey(), key) == 0)
                found = entry;
        }
        if (!found)
            return nullptr;
        if (!found->OutOfDate()) {
            // "Abba" and "ABBA" share one entry but not a reply: the spelling must match exactly
            // here. Without a match the caller can still write a reply from the entry's links.
            for (const std::shared_ptr<const TSearchEngineReply> &reply : found->Replies)
                if (reply->Keyword == Keyword && reply->BadUrlTags == BadUrlTags && reply->BadTitleTags == BadTitleTags)
                    return reply;
            return nullptr;
        }
    }
    // An entry out of date goes, as at any look-up.
    SearchKeyword(Keyword);
    return nullptr;
}

void TSearchEngineCachesManager::KeepReply(quint64 Generation, std::shared_ptr<const TSearchEngineReply> Reply)
{
    if (!Reply)
        return;
    std::lock_guard lock(FLock);
    const int index = SearchKeywordLocked(Reply->Keyword);
    TSearchEngineResultItem *entry = index < 0 ? nullptr : FResultItems->GetItem(index);
    // For example, links copied at generation 7 while another request renews the entry to 8: the
    // reply is dropped.
    if (!entry || entry->Generation != Generation)
        return; // renewed meanwhile: the reply is of its old links
    std::vector<std::shared_ptr<const TSearchEngineReply>> &replies = entry->Replies;
    // The newest goes to the front, so with 4 places a fifth reply pushes out the oldest.
    replies.insert(replies.begin(), std::move(Reply));
    if (replies.size() > RepliesPerEntry)
        replies.resize(RepliesPerEntry);
}

int TSearchEngineCachesManager::AttachLinksGroup(const QString &Keyword, const TMdrSongSearchSongLinksGroupItem *Group)
{
    if (Keyword.isEmpty() || Keyword.size() > MaxKeywordLength || !Group)
        return 0;
    // The copy is made before the lock is taken: other requests wait for
    // the list only.
    auto entry = std::make_unique<TSearchEngineResultItem>();
    entry->Man = this;
    entry->Keyword = Keyword;
    // Makes the key now, outside the lock, so that later shared look-ups find it ready.
    entry->KeywordKey();
    entry->LinksGroup()->Assign(*Group);
    entry->SetLinksGetTime(QDateTime::currentDateTime());
    std::lock_guard lock(FLock);
    // Counted under the lock, so no two results get the same number. The first is 1, which sets a
    // renewed entry apart from one read from a file, whose generation is 0.
    entry->Generation = ++FLastGeneration;
    TSearchEngineResultItem *added = entry.release();
    TUltraLinkObject *placed = FResultItems->Items(FResultItems->Add(added));
    if (placed != added) {
        // Two requests searched the same keyword at once: the later result
        // renews the entry.
        if (auto *existing = dynamic_cast<TSearchEngineResultItem *>(placed)) {
            existing->LinksGroup()->Assign(*added->LinksGroup());
            existing->SetLinksGetTime(added->LinksGetTime());
            existing->Generation = added->Generation;
            // FindReply does not look at the generation, so replies of the old links must go in
            // the same locked step that replaces the links. The entry keeps its own spelling of
            // the keyword.
            existing->Replies.clear();
        }
        delete added;
    }
    return 1;
}

QString TSearchEngineCachesManager::CachesFileName()
{
    InitAppPaths();
    return AppPath + QStringLiteral("SearchEngineCaches.dat");
}

bool TSearchEngineCachesManager::LoadCaches(const QString &FileName)
{
    const QString fileName = FileName.isEmpty() ? CachesFileName() : FileName;
    std::lock_guard lock(FLock);
    FResultItems->Clear();
    BackDay = DefaultBackDay;
    const TUltraLoadResult read = LoadFromFileChecked(fileName);
    // A missing file is no damage: the cache stays empty and nothing is logged or moved.
    if (read == ulrMissing)
        return false;
    // A BackDay of 0 would make the test in OutOfDate, days >= 0, true for every entry.
    if (read == ulrLoaded && BackDay >= 1)
        return true;
    // Nothing of a damaged file is used: a lifetime read from its wreck
    // could turn the cache off without a word.
    const QString aside = fileName + QStringLiteral(".damaged");
    // QFile::rename does not replace an existing file, so an earlier damaged copy is removed
    // first; only the latest one is kept.
    QFile::remove(aside);
    const bool moved = QFile::rename(fileName, aside);
    TSeekwellLog::Error(QStringLiteral("Result cache file %1 is damaged: %2; the cache starts empty")
                            .arg(fileName, moved ? QStringLiteral("moved aside to ") + aside
                                                 : QStringLiteral("it could not be moved aside")));
    // A read that broke off may have left entries and a lifetime behind.
    FResultItems->Clear();
    BackDay = DefaultBackDay;
    return false;
}
// Completes entries that come from a stream: Man gives them this cache's BackDay, and the key is
// made while nobody else looks.
void TSearchEngineCachesManager::AdoptEntries()
{
    FResultItems->Man = this;
    for (int i = 0; i < FResultItems->Count(); ++i) {
        if (TSearchEngineResultItem *entry = FResultItems->GetItem(i)) {
            entry->Man = this;
            entry->KeywordKey();
        }
    }
    // A file may hold its entries in any order.
    FResultItems->SetSorted(true);
    FResultItems->Sort();
}

// Takes no lock itself, so no request may use the cache meanwhile. With another version the list
// stays empty and BackDay keeps its default.
void TSearchEngineCachesManager::LoadFromStream(TUltraStream &Stream)
{
    FResultItems->Clear();
    BackDay = DefaultBackDay;
    if (Stream.ReadInteger() == RecordVersion) {
        FResultItems->LoadFromStream(Stream);
        BackDay = Stream.ReadInteger();
    }
    TUltraItemObject::LoadFromStream(Stream);
    AdoptEntries();
}

// LoadFromStream reads in this same order. No lock is taken here either; the caller keeps requests
// away while it writes.
void TSearchEngineCachesManager::SaveToStream(TUltraStream &Stream) const
{
    Stream.WriteInteger(RecordVersion);
    FResultItems->SaveToStream(Stream);
    Stream.WriteInteger(BackDay);
    TUltraItemObject::SaveToStream(Stream);
}
