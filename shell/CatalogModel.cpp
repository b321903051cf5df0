/*
 * Serves a two-level tree of fixed roots and replaceable children to Qt's item views. An index
 * holds no pointer: its internal id tells a root from a child and names the child's root, and
 * NodeData turns it back into positions for the other methods. Titles and pictures lie in FRoots,
 * and the setters change them there and emit the signals that keep attached views in step. Text
 * typed into the "create" node is passed to OnNewPlaylistName and not stored.
 */
#include "shell/CatalogModel.h"

#include <QPixmap>

namespace {

// internalId of a root's index; a child's is its root + 1.
constexpr quintptr RootId = 0;

} // namespace

TMdrCatalogModel::TMdrCatalogModel(QObject *parent) : QAbstractItemModel(parent) {}

// Decodes what RootIndex and ChildIndex encode. Child 1 of root 2 has row 1 and id 3, which gives
// {1, 2}; root 2 itself has id 0 and gives {2, -1}. An invalid index also has ParentIndex -1, so a
// caller that must tell it from a root has to test Index.
TMdrCatalogModel::TNodeData TMdrCatalogModel::NodeData(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    if (index.internalId() == RootId)
        return {index.row(), -1};
    return {index.row(), int(index.internalId() - 1)};
}

QModelIndex TMdrCatalogModel::RootIndex(int root, int column) const
{
    return ValidRoot(root) ? createIndex(root, column, RootId) : QModelIndex();
}

QModelIndex TMdrCatalogModel::ChildIndex(int root, int child, int column) const
{
    if (!ValidRoot(root) || child < 0 || child >= ChildCount(root))
        return {};
    // The + 1 keeps the children of root 0 apart from RootId.
    return createIndex(child, column, quintptr(root + 1));
}

QString TMdrCatalogModel::RootTitle(int root) const
{
    return ValidRoot(root) ? FRoots[size_t(root)].Title : QString();
}

void TMdrCatalogModel::SetRootTitle(int root, const QString &title)
{
    // An unchanged title emits nothing, which spares the views a repaint.
    if (!ValidRoot(root) || FRoots[size_t(root)].Title == title)
        return;
    FRoots[size_t(root)].Title = title;
    const QModelIndex at = RootIndex(root);
    emit dataChanged(at, at, {Qt::DisplayRole});
}

QImage TMdrCatalogModel::RootImage(int root) const
{
    return ValidRoot(root) ? FRoots[size_t(root)].Image : QImage();
}

void TMdrCatalogModel::SetRootImage(int root, const QImage &image)
{
    if (!ValidRoot(root))
        return;
    FRoots[size_t(root)].Image = image;
    const QModelIndex at = RootIndex(root);
    emit dataChanged(at, at, {Qt::DecorationRole});
    // Children that show the root's picture must be repainted with it. The test is needed because
    // without children the last row would be -1.
    if (ChildCount(root) > 0)
        emit dataChanged(ChildIndex(root, 0), ChildIndex(root, ChildCount(root) - 1), {Qt::DecorationRole});
}

int TMdrCatalogModel::ChildCount(int root) const
{
    return ValidRoot(root) ? int(FRoots[size_t(root)].ChildTitles.size()) : 0;
}

// Replaces all children in two steps, a removal and an insertion, each between its begin and end
// call, as Qt requires for views and persistent indexes to stay right. The last row is inclusive:
// three titles are rows 0 to 2. An empty list would give -1, so both steps are skipped when they
// have no rows.
void TMdrCatalogModel::SetChildren(int root, const QStringList &titles, const std::vector<QImage> &images)
{
    if (!ValidRoot(root))
        return;
    TRootNode &node = FRoots[size_t(root)];
    const QModelIndex parent = RootIndex(root);
    if (!node.ChildTitles.isEmpty()) {
        beginRemoveRows(parent, 0, int(node.ChildTitles.size()) - 1);
        node.ChildTitles.clear();
        node.ChildImages.clear();
        endRemoveRows();
    }
    if (titles.isEmpty())
        return;
    beginInsertRows(parent, 0, int(titles.size()) - 1);
    node.ChildTitles = titles;
    node.ChildImages = images;
    endInsertRows();
}

void TMdrCatalogModel::SetChildTitle(int root, int child, const QString &title)
{
    // ChildCount is 0 for an invalid root, so the range test also guards the access to FRoots
    // after it.
    if (child < 0 || child >= ChildCount(root) || FRoots[size_t(root)].ChildTitles.at(child) == title)
        return;
    FRoots[size_t(root)].ChildTitles[child] = title;
    const QModelIndex at = ChildIndex(root, child);
    emit dataChanged(at, at, {Qt::DisplayRole});
}

// The column is not looked at, so this holds for both cells of the row; setData and flags test for
// column 0 themselves.
bool TMdrCatalogModel::IsCreateNode(const QModelIndex &index) const
{
    const TNodeData node = NodeData(index);
    return node.ParentIndex == crMyPlaylist && node.Index == 0;
}

QImage TMdrCatalogModel::ChildImage(int root, int child) const
{
    if (root == crLocalMan) {
        const std::vector<QImage> &images = FRoots[size_t(root)].ChildImages;
        // The list of pictures may be shorter than the titles; a child beyond its end shows none.
        return child < int(images.size()) ? images[size_t(child)] : QImage();
    }
    return FRoots[size_t(root)].Image;
}

// Rows out of range give an invalid index through the checks in RootIndex and ChildIndex.
QModelIndex TMdrCatalogModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid())
        return RootIndex(row, column);
    const TNodeData node = NodeData(parent);
    if (node.ParentIndex != -1)
        return {}; // children have no children
    return ChildIndex(node.Index, row, column);
}

// The parent is given in column 0, the only column under which rowCount reports children.
QModelIndex TMdrCatalogModel::parent(const QModelIndex &child) const
{
    const TNodeData node = NodeData(child);
    return node.ParentIndex < 0 ? QModelIndex() : RootIndex(node.ParentIndex);
}

int TMdrCatalogModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return RootNodeCount;
    if (parent.column() != 0)
        return 0;
    const TNodeData node = NodeData(parent);
    return node.ParentIndex < 0 ? ChildCount(node.Index) : 0;
}

int TMdrCatalogModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant TMdrCatalogModel::data(const QModelIndex &index, int role) const
{
    const TNodeData node = NodeData(index);
    // Index is -1 for an invalid or foreign index, which must not reach FRoots.
    if (node.Index < 0 || index.column() != 0)
        return {};
    const bool root = node.ParentIndex < 0;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // The edit role gives the same text, so an editor opens with the node's title.
        return root ? RootTitle(node.Index)
                    : FRoots[size_t(node.ParentIndex)].ChildTitles.value(node.Index);
    case Qt::DecorationRole: {
        const QImage image = root ? RootImage(node.Index) : ChildImage(node.ParentIndex, node.Index);
        // A null picture becomes an empty variant, so that the view draws no decoration.
        return image.isNull() ? QVariant() : QVariant(QPixmap::fromImage(image));
    }
    default:
        return {};
    }
}

bool TMdrCatalogModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !IsCreateNode(index) || index.column() != 0)
        return false;
    const QString text = value.toString();
    if (!text.isEmpty() && OnNewPlaylistName)
        OnNewPlaylistName(text);
    // The edit counts as accepted even for empty text, which is not reported. No dataChanged is
    // emitted, as the title stays the same.
    return true;
}

Qt::ItemFlags TMdrCatalogModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (IsCreateNode(index) && index.column() == 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant TMdrCatalogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal header has texts.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0: return QStringLiteral("Title");
    case 1: return QStringLiteral("Execute");
    default: return {};
    }
}
