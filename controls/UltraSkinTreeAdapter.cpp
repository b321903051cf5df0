#include "controls/UltraSkinTreeAdapter.h"

#include "controls/UltraStringTree.h"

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
    try {
        FTree->SortTree(column, FTree->SortDirection(), InitNodes);
    } catch (...) {
        VisitAndFinish();
        throw;
    }
    VisitAndFinish();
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
        result = CompareTexts(FTree->Text(node1, column), FTree->Text(node2, column), direction);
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
