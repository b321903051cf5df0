#pragma once

#include <QAbstractItemModel>
#include <QImage>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

// The nodes of the main window's catalogue: four roots, each with its own
// children, in two columns ("Title" and "Execute"). Every node carries its
// own index and the root index of its parent (-1 for a root). A root keeps
// its picture slot whatever happens to the others: a root whose picture is
// missing shows none.
class TMdrCatalogModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum TRoot { crBillboards = 0, crPlay = 1, crLocalMan = 2, crMyPlaylist = 3 };
    static constexpr int RootNodeCount = 4;
    static constexpr int ColumnCount = 2;

    // What a node carries: its own index, and its parent's root index.
    struct TNodeData {
        int Index = -1;
        int ParentIndex = -1;
        bool operator==(const TNodeData &) const = default;
    };

    explicit TMdrCatalogModel(QObject *parent = nullptr);

    // {-1, -1} for an invalid index.
    TNodeData NodeData(const QModelIndex &index) const;
    QModelIndex RootIndex(int root, int column = 0) const;
    QModelIndex ChildIndex(int root, int child, int column = 0) const;

    QString RootTitle(int root) const;
    void SetRootTitle(int root, const QString &title);
    QImage RootImage(int root) const;
    // A null picture leaves the slot empty.
    void SetRootImage(int root, const QImage &image);

    int ChildCount(int root) const;
    // The children of root: titles, and pictures where the root lends none.
    void SetChildren(int root, const QStringList &titles, const std::vector<QImage> &images = {});
    // A child's title anew (a language switch): the node stays.
    void SetChildTitle(int root, int child, const QString &title);
    // Child 0 of "My Playlist": the one node that can be edited.
    bool IsCreateNode(const QModelIndex &index) const;

    // The text typed into the "create" node (it keeps its own title).
    std::function<void(const QString &text)> OnNewPlaylistName;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct TRootNode {
        QString Title;
        QImage Image;
        QStringList ChildTitles;
        std::vector<QImage> ChildImages;
    };
    static bool ValidRoot(int root) { return root >= 0 && root < RootNodeCount; }
    // Children of a root lend its picture; the library's groups have their own.
    QImage ChildImage(int root, int child) const;

    std::array<TRootNode, RootNodeCount> FRoots;
};
