#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <functional>
#include <vector>

class TMdrSimplePlaylistItem;
class TMdrSimplePlaylistManager;

// The rows of the now-playing view: row i is the engine's entry i, looked
// up whenever a cell is asked for, never copied. The model holds only its
// row count, which follows the engine's list when the view is refreshed.
//
// Columns are named by their number in the full view (0 Title, 1 Length,
// 2 Artist, 12 Keyword, 18 Status); the model shows those it knows, in that
// order.
class TMdrPlaylistTreeModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn { pcTitle = 0, pcLength = 1, pcArtist = 2, pcKeyword = 12, pcStatus = 18 };
    static constexpr int FullColumnCount = 19;

    // Text gives a language text of the play centre by key.
    using TTextLookup = std::function<QString(const char *key)>;

    TMdrPlaylistTreeModel(TMdrSimplePlaylistManager *engine, TTextLookup text, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The shown column of a column number; -1 when it is not shown.
    int ColumnIndex(TColumn column) const;
    TColumn ColumnAt(int section) const { return FColumns[size_t(section)]; }

    // The entry of a row; nullptr when the row has none.
    TMdrSimplePlaylistItem *EntryAt(int row) const;
    int RowOf(const TMdrSimplePlaylistItem *entry) const;

    // Takes the engine's entry count as the row count and asks every row
    // again.
    void Refresh();

    // The titles of the full view, one line each; taken only when there are
    // as many as the full view has columns.
    bool SetColumnTitles(const QStringList &titles);

    QColor OddRowColor = QColor(232, 232, 255);
    QColor EvenRowColor = QColor(240, 240, 255);

    QString CellText(const TMdrSimplePlaylistItem &entry, TColumn column) const;
    // What the entry is doing: empty, a download's progress, or what went
    // wrong.
    QString StatusText(const TMdrSimplePlaylistItem &entry) const;

private:
    TMdrSimplePlaylistManager *FEngine;
    TTextLookup FText;
    std::vector<TColumn> FColumns;
    QStringList FTitles;
    int FRowCount = 0;
};
