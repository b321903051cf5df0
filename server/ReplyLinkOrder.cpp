#include "server/ReplyLinkOrder.h"

#include "media/SongLinkItems.h"
#include "platform/CodePage.h"
#include "platform/FolderWatch.h"
#include "server/KeywordUtils.h"
#include "server/SeekwellLog.h"
#include "server/SongLinkCheck.h"

#include <QFile>
#include <QHash>

#include <sys/stat.h>

#include <ctime>

#include <mutex>
#include <vector>

namespace {

TMdrOnlineSongLinkDataItem *linkAt(const TMdrSongSearchSongLinksGroupItem &links, int index)
{
    const TMdrSongSearchSongLinksGroupItem *group = links.GetItem(index);
    return group ? group->LinkItem() : nullptr;
}

QString firstUrl(const TMdrOnlineSongLinkDataItem &link)
{
    const TMdrOnlineSongMultiUrlItem *entry = link.SongUrls()->GetItem(0);
    return entry ? entry->Url : QString();
}

// The lines of a text as a string list reads them: CR, LF or CR LF end a
// line; a last line without an end counts too.
QStringList readFileLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(TMdrLinkFilterLists::MaxFileBytes);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        lines.append(platform::fromAnsiWithReferences(QByteArrayView(bytes).sliced(start, i - start)));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.append(platform::fromAnsiWithReferences(QByteArrayView(bytes).sliced(start)));
    return lines;
}

// The folders of the filter lists read so far, watched for changes.
platform::FolderWatch &filterFolders()
{
    static platform::FolderWatch folders;
    return folders;
}

// The filter lists are read for every reply: a file that has not changed
// since it was last read (same file, size and time of change) gives the lines
// read then, without reading it again. The system keeps the time of change
// in steps of a few milliseconds, so a file changed in the last seconds is
// always read. While the file's folder reports no change, a file looked at is
// not looked at again for a second (a rename of a folder above it is not
// reported, nor a change through a link); a change in the folder shows from
// the moment the watch has taken its report, just after it was made. Each
// thread keeps what it read: every polling thread asks for every request.
//
// changesNow: the folders' reports as the caller looked at them, once for
// the files it reads.
QStringList readLines(const QString &fileName, quint64 changesNow)
{
    constexpr time_t SettledSeconds = 2;
    constexpr qint64 TrustedNs = 1000000000;
    struct Read
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1; // -1: no file
        timespec changed{};
        QStringList lines;
        bool watched = false; // its folder watched since before it was looked at, the file no link
        quint64 changes = 0;  // the folders' reports then
        qint64 lookedAtNs = 0;
    };
    platform::FolderWatch &folders = filterFolders();
    thread_local QHash<QString, Read> known;
    const auto monotonicNs = [] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    };

    const auto it = known.find(fileName);
    if (it != known.end() && it->watched && it->changes == changesNow && monotonicNs() - it->lookedAtNs < TrustedNs)
        return it->lines;

    // The count is taken once the folder is watched and before the file is
    // looked at: a change after the look shows as a new count.
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    bool watched = slash > 0 && folders.watch(fileName.first(slash));
    const quint64 changes = folders.changes();
    const qint64 lookedAt = monotonicNs();
    const QByteArray path = QFile::encodeName(fileName);
    struct stat now
    {};
    bool exists = ::lstat(path.constData(), &now) == 0;
    if (exists && S_ISLNK(now.st_mode)) {
        watched = false;
        exists = ::stat(path.constData(), &now) == 0;
    }
    if (!exists) {
        Read missing;
        missing.watched = watched;
        missing.changes = changes;
        missing.lookedAtNs = lookedAt;
        known.insert(fileName, std::move(missing));
        return {};
    }
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    const bool settled = clock.tv_sec - now.st_mtim.tv_sec >= SettledSeconds;
    if (settled && it != known.end() && it->size >= 0 && it->device == now.st_dev && it->inode == now.st_ino
        && it->size == now.st_size && it->changed.tv_sec == now.st_mtim.tv_sec
        && it->changed.tv_nsec == now.st_mtim.tv_nsec) {
        it->watched = watched;
        it->changes = changes;
        it->lookedAtNs = lookedAt;
        return it->lines;
    }
    // Taken before the file is read: a change while it is read shows next
    // time. A file read before it settled is looked at again.
    Read read{now.st_dev,         now.st_ino, now.st_size, now.st_mtim, readFileLines(fileName),
              watched && settled, changes,    lookedAt};
    const QStringList lines = read.lines;
    known.insert(fileName, std::move(read));
    return lines;
}

bool bComesFirst(const TMdrOnlineSongLinkDataItem &a, const TMdrOnlineSongLinkDataItem &b)
{
    if (a.SongType != b.SongType)
        return b.SongType == mafMP3;
    if (a.HiSpeed != b.HiSpeed)
        return b.HiSpeed;
    if (a.DownloadSpeed != b.DownloadSpeed)
        return b.DownloadSpeed > a.DownloadSpeed;
    return a.SongFileSize < b.SongFileSize;
}

// The first tag of Tags that occurs in Text, or -1.
int matchingTag(const QString &text, const QStringList &tags)
{
    for (int t = 0; t < tags.size(); ++t)
        if (TMdrSearchKeywordUtils::ContainsNoCase(text, tags[t]))
            return t;
    return -1;
}

} // namespace

void TMdrLinkFilterLists::Load(const QString &UrlFiltersFile, const QString &TitleFiltersFile)
{
    const quint64 changes = filterFolders().changes();
    BadUrlTags = readLines(UrlFiltersFile, changes);
    BadTitleTags = readLines(TitleFiltersFile, changes);
}

void TMdrReplyLinkOrder::SortLinks(TMdrSongSearchSongLinksGroupItem &Links)
{
    const int n = Links.Count();
    for (int i = 0; i + 1 < n; ++i) {
        for (int b = i; b < n; ++b) {
            TMdrSongSearchSongLinksGroupItem *groupA = Links.GetItem(i);
            TMdrSongSearchSongLinksGroupItem *groupB = Links.GetItem(b);
            if (!groupA || !groupB || !bComesFirst(*groupA->LinkItem(), *groupB->LinkItem()))
                continue;
            Links.PutItem(i, groupB);
            Links.PutItem(b, groupA);
        }
    }
}

void TMdrReplyLinkOrder::DemoteLinks(
    TMdrSongSearchSongLinksGroupItem &Links,
    const std::function<bool(int Index, const TMdrOnlineSongLinkDataItem &Link)> &Fails)
{
    std::vector<TMdrSongSearchSongLinksGroupItem *> demoted;
    for (int i = Links.Count() - 1; i >= 0; --i) {
        TMdrSongSearchSongLinksGroupItem *group = Links.GetItem(i);
        if (!group || !Fails(i, *group->LinkItem()))
            continue;
        Links.Extract(i);
        demoted.push_back(group);
    }
    for (TMdrSongSearchSongLinksGroupItem *group : demoted)
        Links.Add(group);
}

QStringList TMdrReplyLinkOrder::KeywordTestWords(const QString &Keyword)
{
    QStringList split;
    TMdrSearchKeywordUtils::SplitKeyword(Keyword, split);
    QStringList words;
    for (const QString &word : split) {
        const QString normalised = TMdrSongLinkCheck::TestText(word);
        if (!normalised.isEmpty())
            words.append(normalised);
    }
    return words;
}

void TMdrReplyLinkOrder::FixLinksOrder(TMdrSongSearchSongLinksGroupItem &Links, const QString &Keyword,
                                       const TMdrSongLinkCheck &Check)
{
    const QStringList words = KeywordTestWords(Keyword);
    DemoteLinks(Links, [&](int, const TMdrOnlineSongLinkDataItem &link) { return !Check.CheckLink(link, words, true); });
}

void TMdrReplyLinkOrder::CombineLinks(TMdrSongSearchSongLinksGroupItem &Links)
{
    for (;;) {
        int first = -1, second = -1;
        const int n = Links.Count();
        for (int i = 0; i < n && first < 0; ++i) {
            const TMdrOnlineSongLinkDataItem *a = linkAt(Links, i);
            for (int j = 0; j < n && a; ++j) {
                const TMdrOnlineSongLinkDataItem *b = linkAt(Links, j);
                if (j != i && b && a->SongType == b->SongType && a->SongFileSize == b->SongFileSize) {
                    first = i;
                    second = j;
                    break;
                }
            }
        }
        if (first < 0)
            return;
        TMdrOnlineSongLinkDataItem &target = *linkAt(Links, first);
        const TMdrOnlineSongLinkDataItem &source = *linkAt(Links, second);
        if (const TMdrOnlineSongMultiUrlItem *entry = source.SongUrls()->GetItem(0)) {
            bool known = false;
            for (int u = 0; u < target.SongUrls()->Count() && !known; ++u)
                known = target.SongUrls()->GetItem(u)->Url.compare(entry->Url, Qt::CaseInsensitive) == 0;
            if (!entry->Url.isEmpty() && !known) {
                target.AddUrl(entry->Url, entry->DirectUrl, entry->ConnectSpeed, entry->DownloadSpeed);
                if (target.ArtistTitle.isEmpty() && !source.ArtistTitle.isEmpty()) {
                    target.ArtistTitle = source.ArtistTitle;
                    target.AlbumTitle = source.AlbumTitle;
                    target.SongTitle = source.SongTitle;
                }
            }
        }
        target.SongFileSize = source.SongFileSize;
        if (source.SearchSources.isEmpty() || !target.SearchSources.contains(source.SearchSources))
            target.SearchSources = target.SearchSources + QStringLiteral(", ") + source.SearchSources;
        Links.Delete(second);
    }
}

void TMdrReplyLinkOrder::CheckTitleFilters(TMdrSongSearchSongLinksGroupItem &Links, const QStringList &Tags)
{
    TSeekwellLog::Msg("CheckTitleFilters start");
    DemoteLinks(Links, [&](int index, const TMdrOnlineSongLinkDataItem &link) {
        const QString text = link.SongTitle + QLatin1Char(' ') + link.ArtistTitle;
        const int tag = matchingTag(text, Tags);
        if (tag < 0)
            return false;
        TSeekwellLog::Msg(QStringLiteral("found bad title filter tag, index: %1, tag: %2, title: %3, url: %4")
                              .arg(index)
                              .arg(Tags[tag], text, firstUrl(link)));
        return true;
    });
    TSeekwellLog::Msg("CheckTitleFilters end");
}

void TMdrReplyLinkOrder::CheckLinkFilters(TMdrSongSearchSongLinksGroupItem &Links, const QStringList &Tags)
{
    TSeekwellLog::Msg("CheckLinkFilters start");
    DemoteLinks(Links, [&](int index, const TMdrOnlineSongLinkDataItem &link) {
        if (link.SongUrls()->Count() < 1)
            return false;
        const QString url = firstUrl(link);
        const int tag = matchingTag(url, Tags);
        if (tag < 0)
            return false;
        TSeekwellLog::Msg(QStringLiteral("found bad url filter tag, link index: %1, tag: %2, url: %3")
                              .arg(index)
                              .arg(Tags[tag], url));
        return true;
    });
    TSeekwellLog::Msg("CheckLinkFilters end");
}
