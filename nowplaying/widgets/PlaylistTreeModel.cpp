/*
 * Presents the engine's playlist to a Qt view as a flat table whose cells are worked out from the
 * live entries each time they are asked for. The cached FRowCount is the bound for nearly every
 * row lookup, so an entry the engine adds stays invisible until SyncRowCount or Refresh has run.
 * The data method picks the entry of the row and hands each role to a helper for text, picture or
 * hint, and the status text feeds the title cell, the status cell and the title's hint. Reordering
 * writes the same entry pointers back into the engine's list, wrapped in Qt's move or layout
 * signals so that selections and other persistent indexes follow their entries.
 */
#include "nowplaying/widgets/PlaylistTreeModel.h"

#include "controls/MediaCenterResource.h"
#include "controls/UltraMaskedImageList.h"
#include "foundation/UltraTextFormat.h"
#include "media/SongLinkItems.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "web/DownloadCaches.h"

#include <QFont>
#include <QMimeData>

#include <algorithm>
#include <vector>

namespace {

// A length that is still zero gives 0.0 instead of a division by zero; 1 of 4 gives 25.0.
double percentOf(qint64 part, qint64 whole)
{
    return whole > 0 ? double(part) / double(whole) * 100.0 : 0.0;
}

// The label a result's song type shows in the hints; empty for the others.
QString resultLabel(TMdrSongType type)
{
    switch (type) {
    case mafMP3: return QStringLiteral("MP3");
    case mafWMA: return QStringLiteral("WMA");
    case mafRM: return QStringLiteral("RM");
    case mafSWF: return QStringLiteral("SWF");
    default: return {};
    }
}

} // namespace

// Starts and ends with a line break, so the blocks HintText joins with it each begin on a line of
// their own.
const QString TMdrPlaylistTreeModel::ResultsSeparator =
    QStringLiteral("\n____________________________________________________________\n");

// The row count starts at 0, so the table is empty until the first SyncRowCount or Refresh. The
// engine is kept as a plain pointer and must outlive the model.
TMdrPlaylistTreeModel::TMdrPlaylistTreeModel(TMdrSimplePlaylistManager *engine, TTextLookup text, QObject *parent)
    : QAbstractTableModel(parent)
    , FEngine(engine)
    , FText(std::move(text))
{
}

int TMdrPlaylistTreeModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : FRowCount;
}

int TMdrPlaylistTreeModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

TMdrSimplePlaylistItem *TMdrPlaylistTreeModel::EntryAt(int row) const
{
    return row >= 0 && row < FRowCount ? FEngine->GetPlayItem(row) : nullptr;
}

// An entry the engine already holds but the view has not been told of, at or past FRowCount,
// counts as having no row.
int TMdrPlaylistTreeModel::RowOf(const TMdrSimplePlaylistItem *entry) const
{
    if (!entry)
        return -1;
    const int row = FEngine->Items()->IndexOf(entry);
    return row < FRowCount ? row : -1;
}

// Only the counts are compared. An entry removed from the middle is announced as the last row
// going, and a list replaced by one of equal length gives false, which is why Refresh also has
// every row asked again.
bool TMdrPlaylistTreeModel::SyncRowCount()
{
    const int count = FEngine->EntryCount();
    if (count > FRowCount) {
        beginInsertRows(QModelIndex(), FRowCount, count - 1);
        // The count has to change between the begin and end calls, because the view may ask for
        // rowCount as soon as the end call signals.
        FRowCount = count;
        endInsertRows();
    } else if (count < FRowCount) {
        beginRemoveRows(QModelIndex(), count, FRowCount - 1);
        FRowCount = count;
        endRemoveRows();
    } else {
        return false;
    }
    return true;
}

void TMdrPlaylistTreeModel::Refresh()
{
    SyncRowCount();
    // With an empty list this passes 0 and -1, which RefreshRows takes as an empty range and sends
    // no signal.
    RefreshRows(0, FRowCount - 1);
}

void TMdrPlaylistTreeModel::RefreshRows(int firstRow, int lastRow)
{
    firstRow = std::max(firstRow, 0);
    lastRow = std::min(lastRow, FRowCount - 1);
    // The rows stay, with their selection; what they show is asked again.
    if (firstRow <= lastRow)
        emit dataChanged(index(firstRow, 0), index(lastRow, ColumnCount - 1));
}

// The state alone is not enough: the search or download object that goes with it must be there
// too. ImageIndex relies on this test, so the rows repainted are the ones whose picture can move.
bool TMdrPlaylistTreeModel::IsAnimated(const TMdrSimplePlaylistItem &entry)
{
    return (entry.State() == pisSearchCacheDoing && entry.CacheDoing)
           || (entry.State() == pisDownloadCacheDoing && entry.DownloadCacheItem);
}

void TMdrPlaylistTreeModel::RefreshAnimatedRows(int firstRow, int lastRow)
{
    firstRow = std::max(firstRow, 0);
    lastRow = std::min(lastRow, FRowCount - 1);
    // A range of cells would have the view repaint all it shows.
    static const QList<int> roles = {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole};
    for (int row = firstRow; row <= lastRow; ++row) {
        const TMdrSimplePlaylistItem *entry = EntryAt(row);
        if (!entry || !IsAnimated(*entry))
            continue;
        // The title is repainted for its text as well as its picture, since CellText puts the
        // status in front of the title.
        for (const int column : {int(pcTitle), int(pcStatus)}) {
            const QModelIndex cell = index(row, column);
            emit dataChanged(cell, cell, roles);
        }
    }
}

// The order is checked in full before anything is signalled or written, so a wrong length, a row
// out of range or a duplicate leaves the list untouched.
void TMdrPlaylistTreeModel::PutRowOrder(const std::vector<int> &order)
{
    if (int(order.size()) != FRowCount)
        return;
    // Each row once, or the list would lose an entry.
    std::vector<bool> taken(order.size());
    for (const int row : order) {
        if (row < 0 || row >= FRowCount || taken[size_t(row)])
            return;
        taken[size_t(row)] = true;
    }
    // All entries are gathered first, because the PutItem calls below overwrite slots that later
    // rows would still have to read.
    std::vector<TMdrSimplePlaylistItem *> entries(order.size());
    for (int row = 0; row < FRowCount; ++row)
        entries[size_t(row)] = EntryAt(order[size_t(row)]);

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after the signal above, since views and selection models may create persistent indexes
    // in answer to it, and those must be moved too.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> newRow(order.size());
    for (int row = 0; row < FRowCount; ++row) {
        // Builds the inverse of order, from old row to new. For order {2, 0, 1}, old row 2 goes to
        // 0, old row 0 to 1 and old row 1 to 2.
        newRow[size_t(order[size_t(row)])] = row;
        FEngine->Items()->PutItem(row, entries[size_t(row)]);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after << this->index(newRow[size_t(index.row())], index.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool TMdrPlaylistTreeModel::MoveRow(int from, int to)
{
    if (from < 0 || to < 0 || from >= FRowCount || to >= FRowCount || from == to)
        return false;
    // The view's move names the row the moved one goes before.
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to))
        return false;
    // Kept aside because the first step of the loop overwrites its slot. Moving row 1 to 3 in A B
    // C D writes C to row 1, D to row 2, then B to row 3, giving A C D B; moving upwards runs the
    // same steps with step -1.
    TMdrSimplePlaylistItem *moved = EntryAt(from);
    const int step = to > from ? 1 : -1;
    for (int row = from; row != to; row += step)
        FEngine->Items()->PutItem(row, EntryAt(row + step));
    FEngine->Items()->PutItem(to, moved);
    endMoveRows();
    return true;
}

const QString TMdrPlaylistTreeModel::RowsMimeType = QStringLiteral("application/x-kavo-playlist-rows");

Qt::ItemFlags TMdrPlaylistTreeModel::flags(const QModelIndex &index) const
{
    return QAbstractTableModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QStringList TMdrPlaylistTreeModel::mimeTypes() const
{
    return {RowsMimeType};
}

// The view passes one index per selected cell, so a row comes up once for each of its columns and
// is taken only once. The data is the zero-based row numbers, sorted and joined by commas, such as
// "0,2,5"; they fit only as long as the list keeps its order. The caller receives the new object.
QMimeData *TMdrPlaylistTreeModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        if (!rows.contains(index.row()))
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    QStringList numbers;
    for (const int row : rows)
        numbers << QString::number(row);
    auto *data = new QMimeData;
    data->setData(RowsMimeType, numbers.join(QLatin1Char(',')).toLatin1());
    return data;
}

// Entries and anchor are held as pointers and their rows looked up again before each move, as
// every move shifts rows. With A B C D E, rows {0, 2} and target 4, the anchor is E: A moves from
// 0 to 3, giving B C D A E, then C from 1 to 3, giving B D A C E. The moved entries keep their
// order among themselves.
bool TMdrPlaylistTreeModel::MoveRowsBefore(QList<int> rows, int target)
{
    std::sort(rows.begin(), rows.end());
    std::vector<TMdrSimplePlaylistItem *> moved;
    for (const int row : rows)
        if (TMdrSimplePlaylistItem *entry = EntryAt(row))
            moved.push_back(entry);
    // The first row from target on that does not move itself.
    while (target >= 0 && target < FRowCount && rows.contains(target))
        ++target;
    const TMdrSimplePlaylistItem *anchor = EntryAt(target);
    bool any = false;
    for (TMdrSimplePlaylistItem *entry : moved) {
        const int from = RowOf(entry);
        // Without an anchor the goal is one past the end. Taking the entry out from above the goal
        // shifts the goal up by one, hence the decrement.
        int to = anchor ? RowOf(anchor) : FRowCount;
        if (from < to)
            --to;
        // MoveRow must stand first: with any on the left, the first successful move would
        // short-circuit the rest. An entry already in place gives false and does not count as
        // moved.
        any = MoveRow(from, to) || any;
    }
    return any;
}

bool TMdrPlaylistTreeModel::SetColumnTitles(const QStringList &titles)
{
    if (titles.size() != ColumnCount)
        return false;
    FTitles = titles;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    return true;
}

QVariant TMdrPlaylistTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    // Until titles have been set, value() gives an empty text instead of reading past the list.
    return FTitles.value(section);
}

QVariant TMdrPlaylistTreeModel::data(const QModelIndex &index, int role) const
{
    const TMdrSimplePlaylistItem *entry = index.isValid() ? EntryAt(index.row()) : nullptr;
    if (!entry || index.column() >= ColumnCount)
        return {};
    const auto column = TColumn(index.column());
    switch (role) {
    case Qt::DisplayRole: return CellText(*entry, index.row(), column);
    case Qt::DecorationRole: {
        // Without a picture list no cell has a decoration, and the index is not even worked out.
        const int image = Images ? ImageIndex(*entry, column) : -1;
        return image >= 0 ? QVariant(Images->Image(image)) : QVariant();
    }
    case Qt::ToolTipRole: {
        const QString hint = HintText(*entry, column);
        return hint.isEmpty() ? QVariant() : QVariant(hint);
    }
    case Qt::FontRole:
        if (column == pcTitle && FEngine->Playing() && entry == FEngine->PlayingItem()) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (column == pcCopyUrl) {
            QFont underlined;
            underlined.setUnderline(true);
            return underlined;
        }
        return {};
    case Qt::ForegroundRole:
        // Tested before the missing-file colour, so the link column stays blue in such rows too.
        if (column == pcCopyUrl)
            return QColor(Qt::darkBlue);
        if (FEngine->Playing() && entry->State() == pisFileNotFound)
            return QColor(192, 192, 192);
        return {};
    case Qt::BackgroundRole:
        return index.row() % 2 ? OddRowColor : EvenRowColor;
    case Qt::TextAlignmentRole:
        if (column == pcLyric)
            return int(Qt::AlignCenter);
        return {};
    default:
        return {};
    }
}

// The row is needed only for the number column; everything else comes from the entry. Columns
// drawn as pictures give no text, so ImageIndex alone fills them.
QString TMdrPlaylistTreeModel::CellText(const TMdrSimplePlaylistItem &entry, int row, TColumn column) const
{
    const bool online = entry.ItemType != spitLocalFile;
    switch (column) {
    case pcTitle:
        // The space is added even when the status is empty.
        return StatusText(entry) + QLatin1Char(' ') + entry.Title;
    case pcLength:
        return entry.SongLength > 0 ? TMdrSimplePlaylistManager::FormatTime(entry.SongLength) : QString();
    case pcArtist:
        return entry.Artist;
    case pcRow: return QString::number(row + 1);
    case pcPlay:
    case pcSend:
    case pcRing:
    case pcLyric: return {};
    case pcCopyUrl: return FText("CopyPlayItemLink");
    case pcAlbum: return entry.Album;
    case pcSize:
        // An online entry of unknown size shows a text instead of a number; a local file always
        // shows its size, 1572864 bytes as 1.50M.
        if (online && entry.FileLength < 1)
            return FText("TextOnlineFileLength");
        return TUltraTextFormat::Format(u"%.2fM", {double(entry.FileLength) / 1048576.0});
    case pcBitrate:
        return entry.SongDataReaded && entry.Bitrate > 0 ? TUltraTextFormat::Format(u"%dK", {int(entry.Bitrate)})
                                                         : QString();
    case pcKeyword:
        return entry.Keyword();
    case pcFileName: {
        // A URL's name is what follows its last slash, either way round.
        const qsizetype slash = online ? std::max(entry.FileName.lastIndexOf(QLatin1Char('/')),
                                                  entry.FileName.lastIndexOf(QLatin1Char('\\')))
                                       : entry.FileName.lastIndexOf(QLatin1Char('/'));
        // Without a slash the index is -1, so mid(0) gives the whole name.
        return entry.FileName.mid(slash + 1);
    }
    case pcFolder:
        // The last slash is kept: "/a/b.mp3" gives "/a/", and a name without a slash gives an
        // empty folder. Online entries show their whole address.
        return online ? entry.FileName : entry.FileName.left(entry.FileName.lastIndexOf(QLatin1Char('/')) + 1);
    case pcAddTime: return entry.AddTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case pcAddId: return TUltraTextFormat::Format(u"%.5d", {int(entry.ID)});
    case pcPlayNext:
        // The index counts from zero, so index 0 of three results reads "1 of 3".
        return entry.HasSongLinks()
                   ? TUltraTextFormat::Format(u"%d of %d", {int(entry.SongLinkIndex + 1), entry.SongLinkCount()})
                   : QString();
    case pcStatus:
        return StatusText(entry);
    case ColumnCount: break;
    }
    return {};
}

// Exactly 1048576 bytes still counts as kilobytes and reads 1024.00K; 1572864 bytes read 1.50M.
QString TMdrPlaylistTreeModel::SizeText(qint64 bytes)
{
    return bytes <= 1048576 ? TUltraTextFormat::Format(u"%.2fK", {double(bytes) / 1024.0})
                            : TUltraTextFormat::Format(u"%.2fM", {double(bytes) / 1048576.0});
}

// The number in round brackets is how many addresses the result has, and only the first is shown.
// The count is tested before that first one is read, so a result without addresses ends in empty
// brackets.
QString TMdrPlaylistTreeModel::ResultMenuText(const TMdrOnlineSongLinkDataItem &link)
{
    const TMdrOnlineSongMultiUrlItem *urls = link.SongUrls();
    return TUltraTextFormat::Format(u"[%s] %s %s ( %d ) [ %s ]",
                                    {resultLabel(link.SongType), link.SongTitle + QLatin1Char(' ') + link.ArtistTitle,
                                     SizeText(link.SongFileSize), urls->Count(),
                                     urls->Count() > 0 ? urls->GetItem(0)->Url : QString()});
}

// Lines are numbered from 1 while SongLinkIndex counts from 0, so the mark for index 2 stands on
// the line numbered 3.
QString TMdrPlaylistTreeModel::ResultsText(const TMdrSimplePlaylistItem &entry) const
{
    const TMdrSongSearchSongLinksGroupItem *group = entry.HasSongLinks() ? entry.GetSongLinks() : nullptr;
    if (!group)
        return {};
    QStringList lines;
    for (int i = 0; i < group->Count(); ++i) {
        const TMdrOnlineSongLinkDataItem *link = group->GetItem(i)->LinkItem();
        const TMdrOnlineSongMultiUrlItem *urls = link->SongUrls();
        const QString size = SizeText(link->SongFileSize);
        lines << TUltraTextFormat::Format(u"%5d. [%s] %s %s %s ( %d ) %s [ %s ]",
                                          {i + 1, resultLabel(link->SongType), link->SongTitle, link->ArtistTitle, size,
                                           urls->Count(),
                                           i == entry.SongLinkIndex ? QStringLiteral(" - <<<") : QString(),
                                           urls->Count() > 0 ? urls->GetItem(0)->Url : QString()});
    }
    return lines.join(QLatin1Char('\n'));
}

int TMdrPlaylistTreeModel::ImageIndex(const TMdrSimplePlaylistItem &entry, TColumn column) const
{
    switch (column) {
    case pcTitle: {
        // Local files are settled first and show their format whatever their state. The format
        // index must stay within 0 to 4, as imLyric begins at 5.
        if (entry.ItemType == spitLocalFile)
            return imFormatFirst + TMdrMediaFormatImages::FormatIndexOf(entry.SongType);
        if (!IsAnimated(entry))
            return imNothing;
        // Each animation has 12 pictures: searching takes 10 to 21, downloading 23 to 34, with
        // imNothing at 22 between them. The clamp keeps a stray frame from running into a
        // neighbouring picture; frame 3 of a download gives 26.
        const int frame = std::clamp(int(entry.ImageDoingIndex), 0, 11);
        // IsAnimated has let only two states through, so an entry that is not searching is
        // downloading.
        return (entry.State() == pisSearchCacheDoing ? imSearchingFirst : imDownloadingFirst) + frame;
    }
    case pcPlay: return imPlay;
    case pcSend: return imSend;
    case pcRing: return imRing;
    case pcLyric: return imLyric;
    case pcPlayNext: return entry.HasSongLinks() ? imPlayNext : -1;
    default: return -1;
    }
}

// Only the link column depends on the entry, which must have results; the others are decided by
// the column alone.
bool TMdrPlaylistTreeModel::IsHandCell(const TMdrSimplePlaylistItem &entry, TColumn column) const
{
    switch (column) {
    case pcTitle:
    case pcPlay:
    case pcSend:
    case pcRing:
    case pcLyric:
    case pcPlayNext: return true;
    case pcCopyUrl: return entry.HasSongLinks();
    default: return false;
    }
}

// The title's hint grows in blocks: the full title, the results, then what the search is doing or
// why it failed. The hints for sending, ring and lyric pass the artist before the title, so the
// language texts must take them in that order.
QString TMdrPlaylistTreeModel::HintText(const TMdrSimplePlaylistItem &entry, TColumn column) const
{
    switch (column) {
    case pcTitle: {
        QString hint = entry.Title;
        const QString results = ResultsText(entry);
        if (!results.isEmpty())
            hint += ResultsSeparator + results;
        if (entry.State() == pisSearchCacheDoing)
            hint +=
                ResultsSeparator + (entry.CacheDoing ? FText("PlayState_SearchCacheBufferingNoSongCount") : QString());
        // A search the server did not answer says why.
        if (entry.State() == pisConnectFailed && !entry.SearchFailReason.isEmpty())
            hint += ResultsSeparator + StatusText(entry) + QLatin1Char(' ') + entry.SearchFailReason;
        return hint;
    }
    case pcPlay: return FText("HintIconPlay");
    case pcSend: return TUltraTextFormat::Format(FText("HintIconSendSong"), {entry.Artist, entry.Title});
    case pcRing: return TUltraTextFormat::Format(FText("HintIconSetSongRing"), {entry.Artist, entry.Title});
    case pcLyric: return TUltraTextFormat::Format(FText("HintIconSearchLyric"), {entry.Artist, entry.Title});
    case pcCopyUrl: return entry.HasSongLinks() ? FText("CopyPlayItemLink") : QStringLiteral("");
    case pcPlayNext: {
        const QString results = ResultsText(entry);
        // This text has a place for the result list, so it is formatted only when there are
        // results to put in.
        const QString text = FText("HintIconPlayNextLinkItem");
        return results.isEmpty() ? text : TUltraTextFormat::Format(text, {results});
    }
    default: return {};
    }
}

// A searching entry falls to the default and has no status text; its animation and the title's
// hint show the search instead.
QString TMdrPlaylistTreeModel::StatusText(const TMdrSimplePlaylistItem &entry) const
{
    switch (entry.State()) {
    case pisDownloadCacheDoing: {
        const TUltraDownloadCacheItem *cache = entry.DownloadCacheItem;
        if (!cache)
            return {};
        switch (cache->CacheState()) {
        case dcsReady:
            return {};
        case dcsCacheDoing:
            // Progress of the buffering, measured against the length needed for it, not against
            // the whole file; 0 while that length is 0.
            return TUltraTextFormat::Format(FText("PlayState_DownloadCacheBuffering"),
                                            {percentOf(cache->BufferingReadedLength, cache->NeedQueryLength())});
        // A finished buffer does not mean a finished download: 3 MB of a 4 MB file still shows 75
        // percent. The done text comes once the bytes reach FileSize, and also when both are 0.
        case dcsCacheDone:
            if (cache->DownloadBytes < cache->FileSize)
                return TUltraTextFormat::Format(FText("PlayState_DownloadCacheDownloading"),
                                                {percentOf(cache->DownloadBytes, cache->FileSize)});
            return FText("PlayState_DownloadCacheDownloadDone");
        case dcsCacheBreak:
            return FText("PlayState_DownloadCacheBreak");
        case dcsCacheFailed:
            return FText("PlayState_DownloadCacheFailed");
        }
        return {};
    }
    case pisConnectFailed:
        return FText("PlayState_ConnectFailed");
    case pisValidLinksNotFound:
        return FText("PlayState_ValidLinkNotFound");
    case pisFileNotFound:
        return FText("PlayState_FileNotFound");
    default:
        return {};
    }
}
