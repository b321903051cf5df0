/*
 * Presents the editor's rows to a Qt view without keeping a copy: counts, cells and order come
 * from TSongEditor on each request. Whoever changes the rows outside sort has to call Reload
 * afterwards.
 */
#include "melvane/tageditor/SongListModel.h"

#include "melvane/tageditor/SongEditor.h"
#include "melvane/tageditor/SongEditorTexts.h"

namespace melvane {

TSongListModel::TSongListModel(TSongEditor &editor, QObject *parent)
    : QAbstractTableModel(parent)
    , FEditor(editor)
{}

// The rows have already changed in the editor, so nothing happens between the two calls. The reset
// makes views drop their selection and current row.
void TSongListModel::Reload()
{
    beginResetModel();
    endResetModel();
}

int TSongListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent has no children, which keeps the table flat in a tree view.
    return parent.isValid() ? 0 : FEditor.RowCount();
}

int TSongListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : TSongEditor::ColumnCount;
}

QVariant TSongListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return FEditor.CellText(index.row(), index.column());
}

QVariant TSongListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= TSongEditor::ColumnCount)
        return {};
    return SongEditorText(QStringLiteral("SongColumn%1").arg(section));
}

void TSongListModel::sort(int column, Qt::SortOrder order)
{
    // Also catches -1, Qt's value for no sort column.
    if (column < 0 || column >= TSongEditor::ColumnCount)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Row numbers lose their meaning in the sort, so each persistent index is remembered by its
    // song and pointed at that song's new row afterwards. A song moving from row 4 to row 0 takes
    // its selection along.
    QList<TMdrSongItem *> songs;
    for (const QModelIndex &index : before)
        songs.append(FEditor.RowSong(index.row()));
    FEditor.Sort(column, order == Qt::AscendingOrder);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(FEditor.RowOf(songs.at(i)), before.at(i).column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace melvane
