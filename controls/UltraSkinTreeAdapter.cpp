#include "controls/UltraSkinTreeAdapter.h"

#include "controls/UltraStringTree.h"

#include <algorithm>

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

void TUltraSkinTreeAdapter::Unbind()
{
    disconnect(FHeaderConnection);
    if (FTree)
        FTree->OnCompareNodes = nullptr;
    FTree = nullptr;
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
    if (!FTree)
        return;
    if (OnVetoSort && OnVetoSort(this, column))
        return;
    FTree->SetSortDirection(FTree->SortDirection() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                         : Qt::AscendingOrder);
    FTree->SetSortColumn(column);
    if (OnBeforeSort)
        OnBeforeSort(this);
    FSorting = true;
    try {
        FTree->SortTree(column, FTree->SortDirection(), InitNodes);
    } catch (...) {
        FSorting = false;
        FSortKeys.clear();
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
    // The order of CompareTexts, each text turned into its key once per
    // sort rather than once per comparison.
    const std::optional<QCollatorSortKey> &key1 = SortKey(node1, column);
    const std::optional<QCollatorSortKey> &key2 = SortKey(node2, column);
    const int emptyLast = direction == Qt::AscendingOrder ? -1 : 1;
    if (!key1 || !key2)
        return !key1 && !key2 ? 0 : key1 ? emptyLast : -emptyLast;
    return std::clamp(key1->compare(*key2), -1, 1);
}

const std::optional<QCollatorSortKey> &TUltraSkinTreeAdapter::SortKey(TUltraTreeNode *node, int column)
{
    auto found = FSortKeys.find(node);
    if (found == FSortKeys.end()) {
        // Folded first: not every collation backend drops case in its keys.
        const QString text = FTree->Text(node, column).toCaseFolded();
        found = FSortKeys.emplace(node, text.isEmpty() ? std::nullopt : std::optional(FCollator.sortKey(text))).first;
    }
    return found->second;
}

void TUltraSkinTreeAdapter::VisitAndFinish()
{
    if (!FTree)
        return;
    if (OnVisitSortedNode)
        for (TUltraTreeNode *node = FTree->GetFirst(); node; node = FTree->GetNext(node))
            OnVisitSortedNode(this, node);
    if (OnAfterSort)
        OnAfterSort(this);
}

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
