#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TMdrOnlineSongLinkDataItem;
class TMdrSongSearchSongLinksGroupItem;
class TMdrSongLinkCheck;

// The tags of the two filter lists: a link whose titles hold a bad title tag,
// or whose first URL holds a bad URL tag, moves to the end of the reply.
struct TMdrLinkFilterLists
{
    QStringList BadUrlTags;
    QStringList BadTitleTags;

    static inline const QString UrlFiltersName = QStringLiteral("BadUrlFilters.txt");
    static inline const QString TitleFiltersName = QStringLiteral("BadTitleFilters.txt");

    // The two lists' files (UrlFiltersName and TitleFiltersName, each found
    // where it lies), one tag per line as it stands; a missing file gives no
    // tags.
    void Load(const QString &UrlFiltersFile, const QString &TitleFiltersFile);

    static constexpr qint64 MaxFileBytes = 1024 * 1024;
};

// The steps that put the links of a reply in their final order. Each works
// in place on the reply's link list (the group's children, each carrying one
// link in its LinkItem).
class TMdrReplyLinkOrder
{
public:
    TMdrReplyLinkOrder() = delete;

    // Exchange sort: MP3 before other types, then fast links, then faster
    // downloads, then larger files; links of two other types keep their order.
    static void SortLinks(TMdrSongSearchSongLinksGroupItem &Links);
    // The links that fail the full link check with Keyword's words move to
    // the end, in reverse of their earlier order.
    static void FixLinksOrder(TMdrSongSearchSongLinksGroupItem &Links, const QString &Keyword,
                              const TMdrSongLinkCheck &Check);
    // Merges links of the same type and size: the second's first URL joins
    // the first, then the second goes.
    static void CombineLinks(TMdrSongSearchSongLinksGroupItem &Links);
    // Demotes links whose song and artist titles hold one of Tags.
    static void CheckTitleFilters(TMdrSongSearchSongLinksGroupItem &Links, const QStringList &Tags);
    // Demotes links whose first URL holds one of Tags.
    static void CheckLinkFilters(TMdrSongSearchSongLinksGroupItem &Links, const QStringList &Tags);

    // The words of Keyword that the reply order tests: split as the search
    // cache splits them, normalised as titles are, empty ones left out.
    static QStringList KeywordTestWords(const QString &Keyword);

    // Takes out, from the last link to the first, every link Fails names,
    // and appends them in the order taken: the reverse of their earlier order.
    static void DemoteLinks(TMdrSongSearchSongLinksGroupItem &Links,
                            const std::function<bool(int Index, const TMdrOnlineSongLinkDataItem &Link)> &Fails);
};
