#pragma once

#include <QCollator>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

class QTreeView;
class TUltraStringTree;
class TUltraTreeNode;

// Makes a string tree sortable by clicking its column headers: each click
// toggles the header's sort direction and sorts by that column. Cells are
// compared as texts (locale-aware, ignoring case), empty cells last in both
// directions; the window may veto a sort, compare rows itself, hear every
// comparison, and is told before and after a sort and of every node in the
// new order.
//
// A QTreeView over any model binds the same way: its rows are ordered by
// the cells' display texts in the very same order, the window may compare
// rows itself, and it is handed the new row order to put in place.
class TUltraSkinTreeAdapter : public QObject
{
    Q_OBJECT

public:
    // True cancels the sort.
    using TVetoSortEvent = std::function<bool(TUltraSkinTreeAdapter *sender, int column)>;
    // True when it has set result itself (negative: node1 first).
    using TCompareEvent = std::function<bool(TUltraSkinTreeAdapter *sender, TUltraTreeNode *node1,
                                             TUltraTreeNode *node2, int &result, Qt::SortOrder direction,
                                             int column)>;
    using TAfterCompareEvent =
        std::function<void(TUltraSkinTreeAdapter *sender, TUltraTreeNode *node1, TUltraTreeNode *node2,
                           Qt::SortOrder direction, int result, int column)>;
    using TNotifyEvent = std::function<void(TUltraSkinTreeAdapter *sender)>;
    using TVisitNodeEvent = std::function<void(TUltraSkinTreeAdapter *sender, TUltraTreeNode *node)>;
    // A bound view's rows: true when it has set result itself (negative:
    // row1 first, as for ascending; the adapter turns it for descending).
    using TCompareRowsEvent = std::function<bool(TUltraSkinTreeAdapter *sender, int row1, int row2, int &result,
                                                 Qt::SortOrder direction, int column)>;
    // The sorted rows of a bound view: order[newRow] is the row it was.
    using TPutRowOrderEvent = std::function<void(TUltraSkinTreeAdapter *sender, const std::vector<int> &order)>;

    explicit TUltraSkinTreeAdapter(QObject *owner = nullptr);
    ~TUltraSkinTreeAdapter() override;

    TUltraStringTree *Tree() const;
    // Takes the tree's header clicks and node comparison and shows its sort
    // glyphs.
    void Bind(TUltraStringTree *tree);
    // The same for a view: header clicks sort, the header shows the glyph.
    // A view and a tree are not bound at once.
    void BindView(QTreeView *view);
    QTreeView *View() const;
    // The direction of the last sort of a bound view (descending before
    // the first, so that the first is ascending).
    Qt::SortOrder ViewSortDirection() const { return FViewDirection; }

    // Unless vetoed: toggles the direction, makes column the sort column,
    // sorts, visits every node and tells the window the sort is done (also
    // when a callback of the sort throws).
    void SortByColumn(int column);
    // The comparison of the tree's sort, with the header's current direction.
    int CompareNodes(TUltraTreeNode *node1, TUltraTreeNode *node2, int column);
    // The texts' order: two empty texts are equal, an empty text goes after
    // a filled one in both directions, two filled ones compare with the
    // locale, ignoring case.
    int CompareTexts(const QString &text1, const QString &text2, Qt::SortOrder direction) const;

    // Passed to the tree's sort; nothing changes it.
    bool InitNodes = false;

    TVetoSortEvent OnVetoSort;
    TCompareEvent OnCompare;
    TAfterCompareEvent OnAfterCompare;
    TNotifyEvent OnBeforeSort;
    TNotifyEvent OnAfterSort;
    TVisitNodeEvent OnVisitSortedNode;
    TCompareRowsEvent OnCompareRows;
    TPutRowOrderEvent OnPutRowOrder;

private:
    void Unbind();
    void SortView(int column);
    // The order of a bound view's rows by column, stable.
    std::vector<int> SortedRows(int column, Qt::SortOrder direction);
    // The collation key of a text; none for an empty text.
    std::optional<QCollatorSortKey> KeyOf(const QString &text) const;
    static int CompareKeys(const std::optional<QCollatorSortKey> &key1, const std::optional<QCollatorSortKey> &key2,
                           Qt::SortOrder direction);
    void VisitAndFinish();
    // The collation key of a node's text in the column being sorted,
    // made once per node and sort; none for an empty text.
    const std::optional<QCollatorSortKey> &SortKey(TUltraTreeNode *node, int column);
    int CompareSortKeys(TUltraTreeNode *node1, TUltraTreeNode *node2, int column, Qt::SortOrder direction);

    QPointer<TUltraStringTree> FTree;
    QPointer<QTreeView> FView;
    Qt::SortOrder FViewDirection = Qt::DescendingOrder;
    QCollator FCollator;
    QMetaObject::Connection FHeaderConnection;
    // Node-based: a key stays where it is while others are added.
    std::unordered_map<const TUltraTreeNode *, std::optional<QCollatorSortKey>> FSortKeys;
    bool FSorting = false;
};
