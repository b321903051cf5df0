#pragma once

#include "foundation/UltraObjects.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class TMdrSongSearchSongLinksGroupItem;
class TSearchEngineCachesManager;

// A reply written from an entry. The same entry, keyword (spelled the same)
// and filter lists give the same bytes and the same log lines, so the reply
// is kept with its entry until the entry changes.
struct TSearchEngineReply
{
    QString Keyword;
    QStringList BadUrlTags, BadTitleTags;
    QByteArray Content;
    std::vector<std::string> LogTexts;
};

// One cached search: the keyword and a copy of its reply's links. The entry
// list is an object of the same class whose children are the entries.
class TSearchEngineResultItem : public TUltraItemObject
{
    ULTRA_CLASS(TSearchEngineResultItem)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TSearchEngineResultItem(TUltraComponent *owner = nullptr);

    TSearchEngineCachesManager *Man = nullptr;
    QString Keyword;
    // Keyword in the 8-bit form entries are compared by, made again only
    // when Keyword changed: every request looks through the entries. Under
    // the manager's lock, held alone.
    const QByteArray &KeywordKey() const;
    // The same while other requests may look too: the form made last while
    // it is still Keyword's, else one made for the caller alone.
    QByteArray SharedKeywordKey() const;
    TMdrSongSearchSongLinksGroupItem *LinksGroup() const { return FLinksGroup; }
    // When the links were got, in local time.
    const QDateTime &LinksGetTime() const { return FLinksGetTime; }
    void SetLinksGetTime(const QDateTime &Time);
    // The whole days between LinksGetTime and now, either way, reach the
    // cache's BackDay.
    bool OutOfDate() const;
    // Changes whenever LinksGroup does; the replies kept are of this state.
    quint64 Generation = 0;
    std::vector<std::shared_ptr<const TSearchEngineReply>> Replies;

    TSearchEngineResultItem *GetItem(int Index) const { return ItemAs<TSearchEngineResultItem>(Index); }
    // By keyword, ASCII letters without regard to case.
    int Compare(const TUltraLinkObject *Item) const override;
    TUltraLinkObject *CreateItemByClassName(QStringView ClassName) override;

    // Record: Int32 version 1, Keyword, the links' own record, LinksGetTime
    // as a date, then the inherited record with the child entries. Another
    // version skips this level's fields.
    void LoadFromStream(TUltraStream &Stream) override;
    void SaveToStream(TUltraStream &Stream) const override;

private:
    TMdrSongSearchSongLinksGroupItem *FLinksGroup; // owned through the component tree
    QDateTime FLinksGetTime;
    // FLinksGetTime since the epoch, worked out when it is set: every request
    // asks, and a local time is converted under a lock of the process.
    qint64 FLinksGetMSecs = 0;
    mutable QString FKeyOf;
    mutable QByteArray FKey;
};

// The result cache: the links of earlier searches by keyword, shared by all
// requests of the process. Its operations run one after the other under its
// lock, in the thread of the request that asks; no request waits for another
// thread to be free (the GUI thread may be busy with a browser page, or
// ending the program).
class TSearchEngineCachesManager : public TUltraItemObject
{
    ULTRA_CLASS(TSearchEngineCachesManager)

public:
    static constexpr qint32 RecordVersion = 1;
    // Keywords longer than this are neither looked up nor kept.
    static constexpr int MaxKeywordLength = 2047;

    static constexpr int DefaultBackDay = 3;

    explicit TSearchEngineCachesManager(TUltraComponent *owner = nullptr);
    ~TSearchEngineCachesManager() override;

    // The entries; only while no request runs (tests, loading).
    TSearchEngineResultItem *ResultItems() const { return FResultItems; }
    int BackDay = DefaultBackDay;

    // Deletes the entry at Index; out of range does nothing.
    void DeleteItem(int Index);
    // The index of the entry of Keyword (trimmed, any case), or -1; an entry
    // found out of date is deleted and gives -1.
    int SearchKeyword(const QString &Keyword);
    // Looks Keyword up and copies its links into Links in one operation, so
    // that no other request can remove the entry in between. False when not
    // found. Generation receives the entry's.
    bool CopyLinks(const QString &Keyword, TMdrSongSearchSongLinksGroupItem &Links, quint64 *Generation = nullptr);
    // The reply kept for the entry of Keyword, spelled exactly so, with these
    // filter lists; nullptr when there is none.
    std::shared_ptr<const TSearchEngineReply> FindReply(const QString &Keyword, const QStringList &BadUrlTags,
                                                        const QStringList &BadTitleTags);
    // Keeps Reply with the entry of its keyword while the entry is still of
    // Generation; a few per entry, the latest first.
    void KeepReply(quint64 Generation, std::shared_ptr<const TSearchEngineReply> Reply);
    static constexpr std::size_t RepliesPerEntry = 4;
    // Keeps a copy of Group under Keyword; 1 when an entry was added (or the
    // entry of the same keyword renewed), 0 for an empty keyword or no group.
    int AttachLinksGroup(const QString &Keyword, const TMdrSongSearchSongLinksGroupItem *Group);

    // AppPath + "SearchEngineCaches.dat".
    static QString CachesFileName();
    // Empties the cache and reads FileName (CachesFileName when empty); True
    // when it was read whole. A file that does not read whole, or gives no
    // lifetime of a day at least, is logged and moved aside (its name with
    // ".damaged"), and the cache starts empty with the default lifetime.
    bool LoadCaches(const QString &FileName = QString());

    // Record: Int32 version 1, the entry list's record, Int32 BackDay, then
    // the inherited record.
    void LoadFromStream(TUltraStream &Stream) override;
    void SaveToStream(TUltraStream &Stream) const override;

private:
    // The form of Keyword (trimmed) entries are compared by; null for one
    // that is neither looked up nor kept.
    static QByteArray LookUpKey(const QString &Keyword);
    // Under FLock held alone.
    int SearchKeywordLocked(const QString &Keyword);
    void AdoptEntries();

    TSearchEngineResultItem *FResultItems; // owned through the component tree
    // Shared by the look-ups of cached replies, which change nothing: every
    // request makes one, from every polling thread.
    std::shared_mutex FLock;
    quint64 FLastGeneration = 0;
};
