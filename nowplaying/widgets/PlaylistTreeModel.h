#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <functional>
#include <vector>

class TMdrOnlineSongLinkDataItem;
class TMdrSimplePlaylistItem;
class TUltraMaskedImageList;
class TMdrSimplePlaylistManager;

// The rows of the now-playing view: row i is the engine's entry i, looked
// up whenever a cell is asked for, never copied. The model holds only its
// row count, which follows the engine's list when the view is refreshed.
class TMdrPlaylistTreeModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn {
        pcTitle,
        pcLength,
        pcArtist,
        pcRow,
        pcPlay,
        pcSend,
        pcRing,
        pcCopyUrl,
        pcLyric,
        pcAlbum,
        pcSize,
        pcBitrate,
        pcKeyword,
        pcFileName,
        pcFolder,
        pcAddTime,
        pcAddId,
        pcPlayNext,
        pcStatus,
        ColumnCount
    };

    // Text gives a language text of the play centre by key.
    using TTextLookup = std::function<QString(const char *key)>;

    TMdrPlaylistTreeModel(TMdrSimplePlaylistManager *engine, TTextLookup text, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Rows dragged inside the list: their numbers, in the list's own type.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    static const QString RowsMimeType;

    // The entry of a row; nullptr when the row has none.
    TMdrSimplePlaylistItem *EntryAt(int row) const;
    int RowOf(const TMdrSimplePlaylistItem *entry) const;

    // Takes the engine's entry count as the row count: rows added or
    // removed at the end. True when the count changed.
    bool SyncRowCount();
    // The same, then every row asked again.
    void Refresh();
    // Rows first to last (clamped) asked again, every column: one signal.
    void RefreshRows(int firstRow, int lastRow);
    // Of rows first to last, only the cells an animation frame changes: the
    // title's picture and the status of searching and downloading entries,
    // one signal per cell, so that a view repaints only those.
    void RefreshAnimatedRows(int firstRow, int lastRow);
    // Whether an entry's picture moves with the animation.
    static bool IsAnimated(const TMdrSimplePlaylistItem &entry);

    // Puts the engine's entries in a sorted order, order[newRow] being the
    // row each was, in one layout change: the same entries, no events, no
    // new ids.
    void PutRowOrder(const std::vector<int> &order);

    // Moves the entry of row from to row to, the rows between shifting by
    // one: the same entry object, with everything that points at it, and
    // nothing is removed or added. False when a row is out of range.
    bool MoveRow(int from, int to);

    // Moves the entries of rows, in row order, before the entry of row
    // target (to the end for none). False when nothing moved.
    bool MoveRowsBefore(QList<int> rows, int target);

    // The titles of the view, one line each; taken only when there are as
    // many as the view has columns.
    bool SetColumnTitles(const QStringList &titles);

    QColor OddRowColor = QColor(232, 232, 255);
    QColor EvenRowColor = QColor(240, 240, 255);

    QString CellText(const TMdrSimplePlaylistItem &entry, int row, TColumn column) const;
    // What the entry is doing: empty, a download's progress, or what went
    // wrong.
    QString StatusText(const TMdrSimplePlaylistItem &entry) const;
    // One line per stored result, the chosen one marked; empty without
    // results.
    QString ResultsText(const TMdrSimplePlaylistItem &entry) const;
    // One result as the results menus show it.
    static QString ResultMenuText(const TMdrOnlineSongLinkDataItem &link);
    // A file size as "%.2fK" up to a megabyte, else "%.2fM".
    static QString SizeText(qint64 bytes);
    // The hint a column gives of itself; a null text for the columns whose
    // hint is their own text when it does not fit.
    QString HintText(const TMdrSimplePlaylistItem &entry, TColumn column) const;

    // The picture of a cell in the row pictures (ilPlaylist); -1 for none.
    int ImageIndex(const TMdrSimplePlaylistItem &entry, TColumn column) const;
    // Whether a cell is clicked like a link, and the pointer says so.
    bool IsHandCell(const TMdrSimplePlaylistItem &entry, TColumn column) const;

    static const QString ResultsSeparator;

    // The row pictures, at the indexes ImageIndex gives; not owned.
    const TUltraMaskedImageList *Images = nullptr;

    // The pictures' indexes, as the play centre loads them.
    enum TImage {
        imFormatFirst = 0,
        imLyric = 5,
        imSend = 6,
        imRing = 7,
        imPlay = 8,
        imPlayNext = 9,
        imSearchingFirst = 10,
        imNothing = 22,
        imDownloadingFirst = 23,
        ImageCount = 35
    };

private:
    TMdrSimplePlaylistManager *FEngine;
    TTextLookup FText;
    QStringList FTitles;
    int FRowCount = 0;
};
