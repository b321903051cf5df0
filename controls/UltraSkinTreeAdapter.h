#pragma once

#include <QCollator>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <unordered_map>

class TUltraStringTree;
class TUltraTreeNode;

// Makes a string tree sortable by clicking its column headers: each click
// toggles the header's sort direction and sorts by that column. Cells are
// compared as texts (locale-aware, ignoring case), empty cells last in both
// directions; the window may veto a sort, compare rows itself, hear every
// comparison, and is told before and after a sort and of every node in the
// new order.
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

    explicit TUltraSkinTreeAdapter(QObject *owner = nullptr);
    ~TUltraSkinTreeAdapter() override;

    TUltraStringTree *Tree() const;
    // Takes the tree's header clicks and node comparison and shows its sort
    // glyphs.
    void Bind(TUltraStringTree *tree);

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

private:
    void Unbind();
    void VisitAndFinish();
    // The collation key of a node's text in the column being sorted,
    // made once per node and sort; none for an empty text.
    const std::optional<QCollatorSortKey> &SortKey(TUltraTreeNode *node, int column);
    int CompareSortKeys(TUltraTreeNode *node1, TUltraTreeNode *node2, int column, Qt::SortOrder direction);

    QPointer<TUltraStringTree> FTree;
    QCollator FCollator;
    QMetaObject::Connection FHeaderConnection;
    // Node-based: a key stays where it is while others are added.
    std::unordered_map<const TUltraTreeNode *, std::optional<QCollatorSortKey>> FSortKeys;
    bool FSorting = false;
};
