#include "melvane/tageditor/SongListModel.h"

#include "melvane/tageditor/SongEditor.h"

namespace melvane {

TSongListModel::TSongListModel(TSongEditor &editor, QObject *parent)
    : QAbstractTableModel(parent)
    , FEditor(editor)
{}

void TSongListModel::Reload()
{
    beginResetModel();
    endResetModel();
}

int TSongListModel::rowCount(const QModelIndex &parent) const
{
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
    static const char *const titles[TSongEditor::ColumnCount] = {
        "歌曲名称", "歌手名称", "专辑名称", "所属流派", "发行日期", "歌曲长度", "文件大小", "文件名", "目录名"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= TSongEditor::ColumnCount)
        return {};
    return QString::fromUtf8(titles[section]);
}

void TSongListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= TSongEditor::ColumnCount)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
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
