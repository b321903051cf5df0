/*
 * Sorts a string tree or an item view when a header section is clicked. Only one of the two is
 * bound at a time, and both header signals lead to SortByColumn. The tree sorts itself and calls
 * back into CompareNodes, while for a view the adapter computes a row order and leaves moving the
 * rows to OnPutRowOrder. Both ways share the veto, before and after hooks and the same order of
 * texts, with empty cells last in either direction.
 */
#include "controls/UltraSkinTreeAdapter.h"

#include "controls/UltraStringTree.h"

#include <QHeaderView>
#include <QTreeView>

#include <algorithm>
#include <numeric>

TUltraSkinTreeAdapter::TUltraSkinTreeAdapter(QObject *owner) : QObject(owner)
{
    FCollator.setCaseSensitivity(Qt::CaseInsensitive);
}

TUltraSkinTreeAdapter::~TUltraSkinTreeAdapter()
{
    Unbind();
}

TUltraStringTree *TUltraSkinTreeAdapter::Tree() const
{
    return FTree;
}

QTreeView *TUltraSkinTreeAdapter::View() const
{
    return FView;
}

// The tree's compare hook captures this adapter, so it must be cleared before the adapter goes
// away or turns to another control.
void TUltraSkinTreeAdapter::Unbind()
{
    disconnect(FHeaderConnection);
    if (FTree)
        FTree->OnCompareNodes = nullptr;
    FTree = nullptr;
    FView = nullptr;
}

void TUltraSkinTreeAdapter::BindView(QTreeView *view)
{
    Unbind();
    FView = view;
    if (!view)
        return;
    FHeaderConnection =
        connect(view->header(), &QHeaderView::sectionClicked, this, &TUltraSkinTreeAdapter::SortByColumn);
    view->header()->setSectionsClickable(true);
    view->header()->setSortIndicatorShown(true);
}

void TUltraSkinTreeAdapter::SortView(int column)
{
    QAbstractItemModel *model = FView->model();
    if (!model || column < 0 || column >= model->columnCount())
        return;
    if (OnVetoSort && OnVetoSort(this, column))
        return;
    // Flips on every sort, whichever column is clicked. The veto comes first, so a refused click
    // leaves the direction and indicator alone.
    FViewDirection = FViewDirection == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    FView->header()->setSortIndicator(column, FViewDirection);
    if (OnBeforeSort)
        OnBeforeSort(this);
    // The window hears the end of the sort even when a hook throws.
    try {
        const std::vector<int> order = SortedRows(column, FViewDirection);
        if (OnPutRowOrder)
            OnPutRowOrder(this, order);
    } catch (...) {
        if (OnAfterSort)
            OnAfterSort(this);
        throw;
    }
    if (OnAfterSort)
        OnAfterSort(this);
}

// Returns row numbers in their new order: texts "b", "", "a" give 2, 0, 1 ascending and 0, 2, 1
// descending. The model itself is not changed.
std::vector<int> TUltraSkinTreeAdapter::SortedRows(int column, Qt::SortOrder direction)
{
    const QAbstractItemModel *model = FView->model();
    const int count = model->rowCount();
    std::vector<std::optional<QCollatorSortKey>> keys;
    keys.reserve(size_t(count));
    for (int row = 0; row < count; ++row)
        keys.push_back(KeyOf(model->index(row, column).data(Qt::DisplayRole).toString()));
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // Ascending results, turned for a descending sort, as the tree does.
    const int sign = direction == Qt::AscendingOrder ? 1 : -1;
    // Being stable, the sort keeps equal rows in their present order in both directions.
    std::stable_sort(order.begin(), order.end(), [&](int row1, int row2) {
        int result = 0;
        // The hook's result counts only when it returns true; otherwise the keys decide.
        if (!(OnCompareRows && OnCompareRows(this, row1, row2, result, direction, column)))
            result = CompareKeys(keys[size_t(row1)], keys[size_t(row2)], direction);
        return sign * result < 0;
    });
    return order;
}

// An empty text has no key, which CompareKeys takes as the mark of an empty cell.
std::optional<QCollatorSortKey> TUltraSkinTreeAdapter::KeyOf(const QString &text) const
{
    // Folded first: not every collation backend drops case in its keys.
    const QString folded = text.toCaseFolded();
    return folded.isEmpty() ? std::nullopt : std::optional(FCollator.sortKey(folded));
}

int TUltraSkinTreeAdapter::CompareKeys(const std::optional<QCollatorSortKey> &key1,
                                       const std::optional<QCollatorSortKey> &key2, Qt::SortOrder direction)
{
    // The order of CompareTexts.
    const int emptyLast = direction == Qt::AscendingOrder ? -1 : 1;
    // Descending, a filled key1 against an empty key2 gives 1, which the caller's reversal turns
    // into -1, so the filled one still goes first.
    if (!key1 || !key2)
        return !key1 && !key2 ? 0 : key1 ? emptyLast : -emptyLast;
    return std::clamp(key1->compare(*key2), -1, 1);
}

void TUltraSkinTreeAdapter::Bind(TUltraStringTree *tree)
{
    Unbind();
    FTree = tree;
    if (!tree)
        return;
    FHeaderConnection = connect(tree, &TUltraStringTree::HeaderClicked, this, &TUltraSkinTreeAdapter::SortByColumn);
    tree->OnCompareNodes = [this](TUltraStringTree *, TUltraTreeNode *node1, TUltraTreeNode *node2, int column,
                                  int &result) { result = CompareNodes(node1, node2, column); };
    tree->SetShowSortGlyphs(true);
}

void TUltraSkinTreeAdapter::SortByColumn(int column)
{
    // A bound view takes this path; the rest serves the tree.
    if (FView) {
        SortView(column);
        return;
    }
    if (!FTree)
        return;
    if (OnVetoSort && OnVetoSort(this, column))
        return;
    // Set before sorting, because CompareNodes reads the direction back from the tree.
    FTree->SetSortDirection(FTree->SortDirection() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                         : Qt::AscendingOrder);
    FTree->SetSortColumn(column);
    if (OnBeforeSort)
        OnBeforeSort(this);
    // Makes CompareNodes use cached keys. The cache is looked up by node alone, not by column, so
    // it has to be emptied after each sort, failed ones included.
    FSorting = true;
    try {
        FTree->SortTree(column, FTree->SortDirection(), InitNodes);
    } catch (...) {
        FSorting = false;
        FSortKeys.clear();
        // The visit and the after hook run for a failed sort too, before the exception goes on.
        VisitAndFinish();
        throw;
    }
    FSorting = false;
    FSortKeys.clear();
    VisitAndFinish();
}

int TUltraSkinTreeAdapter::CompareSortKeys(TUltraTreeNode *node1, TUltraTreeNode *node2, int column,
                                           Qt::SortOrder direction)
{
    // Each text turned into its key once per sort rather than once per
    // comparison.
    return CompareKeys(SortKey(node1, column), SortKey(node2, column), direction);
}

// CompareSortKeys holds one returned reference while a second call may insert, so the container
// must keep references valid across insertions.
const std::optional<QCollatorSortKey> &TUltraSkinTreeAdapter::SortKey(TUltraTreeNode *node, int column)
{
    auto found = FSortKeys.find(node);
    if (found == FSortKeys.end())
        found = FSortKeys.emplace(node, KeyOf(FTree->Text(node, column))).first;
    return found->second;
}

void TUltraSkinTreeAdapter::VisitAndFinish()
{
    // Checked again, as a hook may have unbound the tree during the sort.
    if (!FTree)
        return;
    if (OnVisitSortedNode)
        for (TUltraTreeNode *node = FTree->GetFirst(); node; node = FTree->GetNext(node))
            OnVisitSortedNode(this, node);
    if (OnAfterSort)
        OnAfterSort(this);
}

// OnCompare decides when it returns true. Otherwise cached keys serve during SortByColumn, and the
// current texts at other times, when no cache is kept. Without a tree or a deciding hook the nodes
// are equal.
int TUltraSkinTreeAdapter::CompareNodes(TUltraTreeNode *node1, TUltraTreeNode *node2, int column)
{
    const Qt::SortOrder direction = FTree ? FTree->SortDirection() : Qt::AscendingOrder;
    int result = 0;
    if (!(OnCompare && OnCompare(this, node1, node2, result, direction, column)) && FTree)
        result = FSorting ? CompareSortKeys(node1, node2, column, direction)
                          : CompareTexts(FTree->Text(node1, column), FTree->Text(node2, column), direction);
    if (OnAfterCompare)
        OnAfterCompare(this, node1, node2, direction, result, column);
    return result;
}

// Must agree with CompareKeys, or comparisons outside a sort would contradict the sorted order.
int TUltraSkinTreeAdapter::CompareTexts(const QString &text1, const QString &text2, Qt::SortOrder direction) const
{
    if (text1.isEmpty() && text2.isEmpty())
        return 0;
    // The tree reverses results when descending: an empty cell answers the
    // other way round then, so it stays last.
    const int emptyLast = direction == Qt::AscendingOrder ? -1 : 1;
    if (text2.isEmpty())
        return emptyLast;
    if (text1.isEmpty())
        return -emptyLast;
    const int c = FCollator.compare(text1, text2);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}
