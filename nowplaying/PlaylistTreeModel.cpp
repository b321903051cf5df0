/*
 * Presents the playlist held by the engine as a flat Qt table. Views read cells through data,
 * which finds the entry for a row and then derives text, font or colours from the entry's current
 * state. The row count is a cached copy that changes only in Refresh, so the owner must call
 * Refresh after entries or their states change; until then views keep the old count.
 */
#include "nowplaying/PlaylistTreeModel.h"

#include "foundation/UltraTextFormat.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "web/DownloadCaches.h"

#include <QFont>

namespace {

// Converts to double before dividing, so 50 of 200 gives 25.0 rather than an integer zero. A whole
// of zero or less, such as a size not yet known, yields 0.0 instead of a division by zero.
double percentOf(qint64 part, qint64 whole)
{
    return whole > 0 ? double(part) / double(whole) * 100.0 : 0.0;
}

} // namespace

TMdrPlaylistTreeModel::TMdrPlaylistTreeModel(TMdrSimplePlaylistManager *engine, TTextLookup text, QObject *parent)
    : QAbstractTableModel(parent),
      FEngine(engine),
      FText(std::move(text)),
      FColumns{pcTitle, pcLength, pcArtist, pcKeyword, pcStatus}
{
}

int TMdrPlaylistTreeModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, so a valid parent reports zero rows.
    return parent.isValid() ? 0 : FRowCount;
}

int TMdrPlaylistTreeModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FColumns.size());
}

int TMdrPlaylistTreeModel::ColumnIndex(TColumn column) const
{
    for (size_t i = 0; i < FColumns.size(); ++i)
        if (FColumns[i] == column)
            return int(i);
    return -1;
}

TMdrSimplePlaylistItem *TMdrPlaylistTreeModel::EntryAt(int row) const
{
    // Checked against the cached count, so rows not yet announced to views give null.
    return row >= 0 && row < FRowCount ? FEngine->GetPlayItem(row) : nullptr;
}

int TMdrPlaylistTreeModel::RowOf(const TMdrSimplePlaylistItem *entry) const
{
    if (!entry)
        return -1;
    const int row = FEngine->Items()->IndexOf(entry);
    // An entry past the cached count is reported as -1, since views have no such row yet.
    return row < FRowCount ? row : -1;
}

// Rows are added or dropped at the end wherever the playlist really changed: going from 5 to 8
// inserts rows 5 to 7, and going back removes the same ones. The closing dataChanged makes views
// reread every cell, which corrects contents that moved between rows.
void TMdrPlaylistTreeModel::Refresh()
{
    const int count = FEngine->EntryCount();
    if (count > FRowCount) {
        beginInsertRows(QModelIndex(), FRowCount, count - 1);
        // The count must change between the begin and end calls, as Qt requires.
        FRowCount = count;
        endInsertRows();
    } else if (count < FRowCount) {
        beginRemoveRows(QModelIndex(), count, FRowCount - 1);
        FRowCount = count;
        endRemoveRows();
    }
    // The rows stay, with their selection; what they show is asked again.
    if (FRowCount > 0)
        emit dataChanged(index(0, 0), index(FRowCount - 1, columnCount() - 1));
}

bool TMdrPlaylistTreeModel::SetColumnTitles(const QStringList &titles)
{
    // A list of the wrong length is refused and the earlier titles stay.
    if (titles.size() != FullColumnCount)
        return false;
    FTitles = titles;
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    return true;
}

QVariant TMdrPlaylistTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    // Titles are looked up by column identifier, not by visible position. Before any are set,
    // value() returns an empty string.
    return FTitles.value(FColumns[size_t(section)]);
}

QVariant TMdrPlaylistTreeModel::data(const QModelIndex &index, int role) const
{
    const TMdrSimplePlaylistItem *entry = index.isValid() ? EntryAt(index.row()) : nullptr;
    if (!entry || index.column() >= columnCount())
        return {};
    const TColumn column = FColumns[size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return CellText(*entry, column);
    case Qt::FontRole:
        if (column == pcTitle && FEngine->Playing() && entry == FEngine->PlayingItem()) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ForegroundRole:
        // Missing files are greyed only while the engine is playing.
        if (FEngine->Playing() && entry->State() == pisFileNotFound)
            return QColor(Qt::gray);
        return {};
    case Qt::BackgroundRole:
        return index.row() % 2 ? OddRowColor : EvenRowColor;
    default:
        return {};
    }
}

QString TMdrPlaylistTreeModel::CellText(const TMdrSimplePlaylistItem &entry, TColumn column) const
{
    switch (column) {
    case pcTitle:
        // The status comes first, and the separating space stays even when the status is empty.
        return StatusText(entry) + QLatin1Char(' ') + entry.Title;
    case pcLength:
        return entry.SongLength > 0 ? TMdrSimplePlaylistManager::FormatTime(entry.SongLength) : QString();
    case pcArtist:
        return entry.Artist;
    case pcKeyword:
        return entry.Keyword();
    case pcStatus:
        return StatusText(entry);
    }
    return {};
}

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
            return TUltraTextFormat::Format(FText("PlayState_DownloadCacheBuffering"),
                                            {percentOf(cache->BufferingReadedLength, cache->NeedQueryLength())});
        case dcsCacheDone:
            // With 30 of 120 bytes downloaded this shows 25.0 percent; once the counts match, the
            // finished text is used.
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
