/*
 * Stores a tree of nodes, each owned by its parent, and shows it in a QTreeView through an item
 * model whose indexes point straight at the nodes. Structural changes go through the model, which
 * keeps each node's index equal to its place among its siblings and tells the view. Texts, images,
 * hints and cursors are asked from the window's callbacks when they are needed. At most one edit
 * link is active, and it is cancelled before the node it edits is deleted. A header click only
 * emits a signal; sorting happens when SortTree is called, with the order decided by
 * OnCompareNodes.
 */
#include "controls/UltraStringTree.h"

#include "controls/UltraMaskedImageList.h"
#include "controls/UltraStringEditLink.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

// Null outside the range rather than an error; GetFirst, GetNext and the model's index() rely on
// that to find the end.
TUltraTreeNode *TUltraTreeNode::Child(int index) const
{
    if (index < 0 || index >= ChildCount())
        return nullptr;
    return FChildren[size_t(index)].get();
}

// ---------------------------------------------------------------- model

// The nodes of one tree as a Qt item model; an index's internal pointer is
// its node.
class TUltraStringTreeModel : public QAbstractItemModel
{
public:
    // Passing the tree as the QObject parent gives it ownership of the model.
    explicit TUltraStringTreeModel(TUltraStringTree *tree) : QAbstractItemModel(tree), FTree(tree) {}

    // Never shown itself: its index is the invalid one, which Qt takes as the parent of the top
    // rows.
    TUltraTreeNode Root;
    QStringList Titles;
    std::vector<Qt::Alignment> Alignments;

    // The cast is right only for this model's own indexes; NodeFromIndex checks that for indexes
    // from outside.
    TUltraTreeNode *NodeOf(const QModelIndex &index) const
    {
        return index.isValid() ? static_cast<TUltraTreeNode *>(index.internalPointer()) : nullptr;
    }
    QModelIndex IndexOf(TUltraTreeNode *node, int column) const
    {
        if (!node || node == &Root)
            return {};
        // The row comes from FIndex without a search, so every change to FChildren has to renumber
        // before the view asks again.
        return createIndex(node->FIndex, column, node);
    }

    QModelIndex index(int row, int column, const QModelIndex &parent) const override
    {
        const TUltraTreeNode *owner = parent.isValid() ? NodeOf(parent) : &Root;
        TUltraTreeNode *node = owner->Child(row);
        if (!node || column < 0 || column >= columnCount({}))
            return {};
        return createIndex(row, column, node);
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        const TUltraTreeNode *node = NodeOf(child);
        // A parent is given by its column 0 index; for a top node FParent is Root, which yields
        // the invalid index.
        return node ? IndexOf(node->FParent, 0) : QModelIndex();
    }
    int rowCount(const QModelIndex &parent) const override
    {
        // Only cells of column 0 have children, as Qt's views expect; other columns would repeat
        // the branch.
        if (parent.isValid() && parent.column() != 0)
            return 0;
        const TUltraTreeNode *owner = parent.isValid() ? NodeOf(parent) : &Root;
        return owner->ChildCount();
    }
    // At least one column, so nodes can be shown before any title is set; ColumnCount still
    // reports 0 then.
    int columnCount(const QModelIndex &) const override { return std::max<int>(1, int(Titles.size())); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        TUltraTreeNode *node = NodeOf(index);
        if (!node)
            return {};
        // Goes through Text, so OnGetText is asked each time the view wants the cell and its
        // answer is never cached here.
        if (role == Qt::DisplayRole)
            return FTree->Text(node, index.column());
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Alignment(index.column()) | Qt::AlignVCenter);
        if (role == Qt::CheckStateRole && FTree->FCheckBoxes && index.column() == FTree->MainColumn())
            return node->FChecked ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DecorationRole) {
            const int image = FTree->ImageIndex(node, index.column());
            if (image >= 0)
                return QPixmap::fromImage(FTree->FImages->Image(image));
        }
        return {};
    }
    // A click on a check box arrives here. This is the path that calls OnChecked; SetChecked
    // called from code changes the state without telling the window.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        TUltraTreeNode *node = NodeOf(index);
        if (!node || role != Qt::CheckStateRole || !FTree->FCheckBoxes)
            return false;
        FTree->SetChecked(node, value.toInt() == Qt::Checked);
        if (FTree->OnChecked)
            FTree->OnChecked(FTree, node, index.column());
        return true;
    }
    void CheckChanged(TUltraTreeNode *node)
    {
        const QModelIndex cell = IndexOf(node, FTree->MainColumn());
        emit dataChanged(cell, cell, {Qt::CheckStateRole});
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return Titles.value(section);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (FTree->FCheckBoxes && index.column() == FTree->MainColumn())
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }

    Qt::Alignment Alignment(int column) const
    {
        return column >= 0 && size_t(column) < Alignments.size() ? Alignments[size_t(column)] : Qt::AlignLeft;
    }

    void SetTitles(const QStringList &titles)
    {
        // The reset makes the view forget its expanded rows, selection and current cell, though
        // the nodes stay. Columns that remain keep their alignment and added ones start
        // left-aligned.
        beginResetModel();
        Titles = titles;
        Alignments.resize(size_t(titles.size()), Qt::AlignLeft);
        endResetModel();
    }
    void SetTitle(int column, const QString &title)
    {
        if (column < 0 || column >= Titles.size())
            return;
        Titles[column] = title;
        emit headerDataChanged(Qt::Horizontal, column, column);
    }

    TUltraTreeNode *AddChild(TUltraTreeNode *parent, void *data)
    {
        TUltraTreeNode *result = AddChildren(parent, 1);
        result->Data = data;
        return result;
    }
    // Count empty nodes at the end, told to the view as one insert; the
    // first of them.
    TUltraTreeNode *AddChildren(TUltraTreeNode *parent, int count)
    {
        // Needs a count of at least 1, since the first new node is returned. Adding 2 to a parent
        // with 3 children announces rows 3 to 4.
        const int first = parent->ChildCount();
        beginInsertRows(IndexOf(parent, 0), first, first + count - 1);
        // Growing the vector moves only the owning pointers; the nodes keep their addresses, so
        // indexes and callers' pointers to them stay valid.
        parent->FChildren.reserve(parent->FChildren.size() + size_t(count));
        for (int row = first; row < first + count; ++row) {
            auto node = std::make_unique<TUltraTreeNode>();
            node->FParent = parent;
            node->FIndex = row;
            parent->FChildren.push_back(std::move(node));
        }
        endInsertRows();
        return parent->FChildren[size_t(first)].get();
    }
    void RemoveRows(TUltraTreeNode *parent, int first, int last)
    {
        // An empty range is allowed: clearing an empty tree asks for rows 0 to -1.
        if (first > last)
            return;
        beginRemoveRows(IndexOf(parent, 0), first, last);
        auto &children = parent->FChildren;
        // Destroys the nodes with everything below them, so pointers into these branches are dead
        // from here on.
        children.erase(children.begin() + first, children.begin() + last + 1);
        // The siblings behind the gap move up: with rows 1 to 2 of five removed, old rows 3 and 4
        // become 1 and 2. This must precede endRemoveRows, when the view may ask for indexes
        // again.
        for (size_t i = size_t(first); i < children.size(); ++i)
            children[i]->FIndex = int(i);
        endRemoveRows();
    }

    // The children of every node in the order of lessThan (stable). The new
    // orders are found first, so a comparison that throws moves nothing.
    template <typename LessThan> void SortAll(LessThan lessThan)
    {
        std::vector<std::pair<TUltraTreeNode *, std::vector<TUltraTreeNode *>>> orders;
        CollectOrders(&Root, lessThan, orders);

        // Sent before the persistent indexes are read, because listeners may create some in answer
        // to it.
        emit layoutAboutToBeChanged();
        const QModelIndexList before = persistentIndexList();
        std::vector<TUltraTreeNode *> nodes;
        nodes.reserve(size_t(before.size()));
        // Remembers the node behind each persistent index, as its row is about to change while its
        // address is not.
        for (const QModelIndex &index : before)
            nodes.push_back(NodeOf(index));
        for (auto &[parent, order] : orders)
            Reorder(*parent, order);
        QModelIndexList after;
        after.reserve(before.size());
        // Points each persistent index at the same node and column in its new row, so selection,
        // current cell and expanded branches follow their nodes.
        for (qsizetype i = 0; i < before.size(); ++i)
            after.push_back(IndexOf(nodes[size_t(i)], before[i].column()));
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }

private:
    template <typename LessThan>
    static void CollectOrders(TUltraTreeNode *parent, LessThan &lessThan,
                              std::vector<std::pair<TUltraTreeNode *, std::vector<TUltraTreeNode *>>> &orders)
    {
        if (parent->FChildren.empty())
            return;
        std::vector<TUltraTreeNode *> order;
        order.reserve(parent->FChildren.size());
        for (const auto &child : parent->FChildren)
            order.push_back(child.get());
        // Sorts a list of plain pointers, leaving FChildren as it is. lessThan must be false for
        // equal nodes, as the standard sort requires.
        std::stable_sort(order.begin(), order.end(), lessThan);
        orders.emplace_back(parent, std::move(order));
        for (const auto &child : parent->FChildren)
            CollectOrders(child.get(), lessThan, orders);
    }
    // The order must hold each child exactly once, since every owning pointer is moved out of its
    // old slot. For children A, B, C and the order C, A, B, the slots are emptied as 2, 0, 1.
    static void Reorder(TUltraTreeNode &parent, const std::vector<TUltraTreeNode *> &order)
    {
        // A node's index is still its old place.
        std::vector<std::unique_ptr<TUltraTreeNode>> children(order.size());
        for (size_t to = 0; to < order.size(); ++to)
            children[to] = std::move(parent.FChildren[size_t(order[to]->FIndex)]);
        // Renumbering waits for a loop of its own because the one above still reads the old
        // indexes.
        for (size_t to = 0; to < children.size(); ++to)
            children[to]->FIndex = int(to);
        parent.FChildren = std::move(children);
    }

    TUltraStringTree *FTree;
};

// ---------------------------------------------------------------- tree

TUltraStringTree::TUltraStringTree(QWidget *parent)
    : QTreeView(parent), FModel(new TUltraStringTreeModel(this))
{
    setModel(FModel);
    // Qt's own delegate editors stay off; cells are edited through EditNode and its link.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    // Comes after setSortingEnabled, which makes the sections unclickable when it turns sorting
    // off.
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, &TUltraStringTree::HeaderSectionClicked);
}

// Takes the link out of FEditLink before cancelling it. When the link calls CancelEditNode, that
// finds no link and returns before OnEditCancelled.
TUltraStringTree::~TUltraStringTree()
{
    // The editor must not reach back into a tree being destroyed, nor the
    // window be told.
    if (const std::shared_ptr<TUltraEditLink> link = std::move(FEditLink))
        link->CancelEdit();
}

int TUltraStringTree::ColumnCount() const
{
    return int(FModel->Titles.size());
}

QStringList TUltraStringTree::ColumnTitles() const
{
    return FModel->Titles;
}

void TUltraStringTree::SetColumnTitles(const QStringList &titles)
{
    // The column being edited may vanish or change its meaning, so the edit is dropped before the
    // reset.
    CancelEditNode();
    FModel->SetTitles(titles);
    ShowSortIndicator();
    FitColumnsToTitles(*this);
}

QString TUltraStringTree::ColumnTitle(int column) const
{
    return FModel->Titles.value(column);
}

void TUltraStringTree::SetColumnTitle(int column, const QString &title)
{
    FModel->SetTitle(column, title);
    if (header()->sectionSize(column) < header()->sectionSizeHint(column))
        header()->resizeSection(column, header()->sectionSizeHint(column));
}

// Only widens: a section at least as wide as its title keeps its width. Works on any tree view, as
// it uses nothing but the header.
void TUltraStringTree::FitColumnsToTitles(QTreeView &view)
{
    QHeaderView *titles = view.header();
    for (int column = 0; column < titles->count(); ++column)
        if (titles->sectionSize(column) < titles->sectionSizeHint(column))
            titles->resizeSection(column, titles->sectionSizeHint(column));
}

Qt::Alignment TUltraStringTree::ColumnAlignment(int column) const
{
    return FModel->Alignment(column);
}

void TUltraStringTree::SetColumnAlignment(int column, Qt::Alignment alignment)
{
    if (column < 0 || size_t(column) >= FModel->Alignments.size())
        return;
    // Only the horizontal part is kept, because the model adds vertical centring itself.
    FModel->Alignments[size_t(column)] = alignment & Qt::AlignHorizontal_Mask;
    viewport()->update();
}

TUltraTreeNode *TUltraStringTree::RootNode() const
{
    return &FModel->Root;
}

int TUltraStringTree::RootNodeCount() const
{
    return FModel->Root.ChildCount();
}

// Adds or removes at the end only, so the nodes before keep their contents. A negative count is
// taken as 0; going from 5 to 2 removes rows 2 to 4.
void TUltraStringTree::SetRootNodeCount(int count)
{
    count = std::max(0, count);
    const int now = RootNodeCount();
    if (count < now) {
        // Each doomed branch is checked while its nodes still exist; otherwise FEditNode could be
        // left pointing at a freed node.
        for (int i = count; i < now; ++i)
            StopEditingUnder(FModel->Root.Child(i));
        FModel->RemoveRows(&FModel->Root, count, now - 1);
    }
    if (count > now)
        FModel->AddChildren(&FModel->Root, count - now);
}

TUltraTreeNode *TUltraStringTree::AddChild(TUltraTreeNode *parent, void *data)
{
    // A null parent means the top level.
    return FModel->AddChild(parent ? parent : &FModel->Root, data);
}

void TUltraStringTree::DeleteNode(TUltraTreeNode *node)
{
    if (!node || node == &FModel->Root)
        return;
    StopEditingUnder(node);
    FModel->RemoveRows(node->Parent(), node->Index(), node->Index());
}

void TUltraStringTree::Clear()
{
    CancelEditNode();
    FModel->RemoveRows(&FModel->Root, 0, RootNodeCount() - 1);
}

TUltraTreeNode *TUltraStringTree::GetFirst() const
{
    return FModel->Root.Child(0);
}

// Walks parents before their children, whether the branches are expanded or not. With A holding A1
// and A2, followed by B, the order is A, A1, A2, B: from A2 there is no next sibling, so the loop
// climbs to A and finds B. Null after the last node.
TUltraTreeNode *TUltraStringTree::GetNext(TUltraTreeNode *node) const
{
    if (!node)
        return nullptr;
    if (node->ChildCount() > 0)
        return node->Child(0);
    for (; node && node != &FModel->Root; node = node->Parent())
        if (TUltraTreeNode *sibling = node->Parent()->Child(node->Index() + 1))
            return sibling;
    return nullptr;
}

TUltraTreeNode *TUltraStringTree::NodeFromIndex(const QModelIndex &index) const
{
    // An index of another model carries a foreign pointer and an invalid one has no model; both
    // give null.
    return index.model() == FModel ? FModel->NodeOf(index) : nullptr;
}

QModelIndex TUltraStringTree::IndexOf(TUltraTreeNode *node, int column) const
{
    return FModel->IndexOf(node, column);
}

TUltraTreeNode *TUltraStringTree::FocusedNode() const
{
    return NodeFromIndex(currentIndex());
}

QRect TUltraStringTree::CellRect(TUltraTreeNode *node, int column) const
{
    return visualRect(IndexOf(node, column));
}

void TUltraStringTree::InvalidateNode(TUltraTreeNode *node)
{
    for (int column = 0; column < FModel->columnCount({}); ++column)
        update(IndexOf(node, column));
}

QString TUltraStringTree::Text(TUltraTreeNode *node, int column) const
{
    if (!node)
        return {};
    // The stored text is only the starting value, empty for a column without one; OnGetText may
    // replace it.
    QString text = node->Texts.value(column);
    if (OnGetText)
        OnGetText(const_cast<TUltraStringTree *>(this), node, column, text);
    return text;
}

void TUltraStringTree::SetText(TUltraTreeNode *node, int column, const QString &text)
{
    if (!node || column < 0)
        return;
    // With OnNewText set, the window takes the new text and the node's own Texts stay untouched.
    if (OnNewText) {
        OnNewText(this, node, column, text);
    } else {
        // Fills the gap with empty texts: storing column 3 in a node with one text first extends
        // the list to four.
        while (node->Texts.size() <= column)
            node->Texts.append(QString());
        node->Texts[column] = text;
    }
    update(IndexOf(node, column));
}

// Sets only what the header shows; no node moves.
void TUltraStringTree::SetSortColumn(int column)
{
    FSortColumn = column;
    ShowSortIndicator();
}

void TUltraStringTree::SetSortDirection(Qt::SortOrder direction)
{
    FSortDirection = direction;
    ShowSortIndicator();
}

bool TUltraStringTree::ShowSortGlyphs() const
{
    return header()->isSortIndicatorShown();
}

void TUltraStringTree::SetShowSortGlyphs(bool value)
{
    header()->setSortIndicatorShown(value);
    ShowSortIndicator();
}

void TUltraStringTree::ShowSortIndicator()
{
    header()->setSortIndicator(FSortColumn, FSortDirection);
}

// The signal goes out last, so an indicator set by a listener's sort is the one that remains.
void TUltraStringTree::HeaderSectionClicked(int section)
{
    // The header turns its indicator by itself; ours stays until a sort.
    ShowSortIndicator();
    emit HeaderClicked(section);
}

// Without OnCompareNodes the order stays as it is. The last argument is not used.
void TUltraStringTree::SortTree(int column, Qt::SortOrder direction, bool)
{
    if (!OnCompareNodes)
        return;
    const bool descending = direction == Qt::DescendingOrder;
    FModel->SortAll([this, column, descending](TUltraTreeNode *a, TUltraTreeNode *b) {
        int result = 0;
        OnCompareNodes(this, a, b, column, result);
        // Descending tests for a positive result instead of negating the ascending test. A result
        // of 0 is thus false both ways, and equal nodes keep their order in either direction.
        return descending ? result > 0 : result < 0;
    });
}

bool TUltraStringTree::EditNode(TUltraTreeNode *node, int column)
{
    if (!node || node == &FModel->Root || column < 0 || column >= FModel->columnCount({}))
        return false;
    // One edit at a time: the running one is stored, or dropped if its link refuses to end.
    if (IsEditing() && !EndEditNode())
        CancelEditNode();
    bool allowed = true;
    if (OnEditing)
        OnEditing(this, node, column, allowed);
    if (!allowed)
        return false;
    // The link has to be owned by a shared pointer before PrepareEdit, where the edit takes its
    // own reference to it.
    std::shared_ptr<TUltraEditLink> link =
        OnCreateEditor ? OnCreateEditor(this, node, column) : std::make_shared<TUltraStringEditLink>();
    // A link that fails here was never registered, so the tree is left not editing and
    // OnEditCancelled is not called.
    if (!link || !link->PrepareEdit(this, node, column))
        return false;
    FEditLink = link;
    FEditNode = node;
    FEditColumn = column;
    // Scrolling comes first, since it moves the cell within the viewport and CellRect is measured
    // there.
    scrollTo(IndexOf(node, column));
    link->SetBounds(CellRect(node, column));
    // The link is already registered, so a failed start is undone like any cancel, including the
    // call to OnEditCancelled.
    if (!link->BeginEdit()) {
        CancelEditNode();
        return false;
    }
    return true;
}

bool TUltraStringTree::EndEditNode()
{
    // The copy keeps the link alive while it ends, even if a callback clears FEditLink meanwhile.
    const std::shared_ptr<TUltraEditLink> link = FEditLink;
    if (!link || !link->EndEdit())
        return false;
    TUltraTreeNode *node = FEditNode;
    const int column = FEditColumn;
    // Storing the text can run the window's code, which may have cancelled this edit or begun
    // another; only this link's own state is cleared.
    if (FEditLink == link) {
        FEditLink.reset();
        FEditNode = nullptr;
        FEditColumn = NoColumn;
    }
    // Called after the state is cleared, so the window can start the next edit from here.
    if (OnEdited)
        OnEdited(this, node, column);
    return true;
}

bool TUltraStringTree::CancelEditNode()
{
    // The link calls back here while it cancels; by then it is no longer
    // ours and the call does nothing.
    const std::shared_ptr<TUltraEditLink> link = std::move(FEditLink);
    if (!link)
        return false;
    // Saved for OnEditCancelled, because the fields are emptied before the link or the window gets
    // to run.
    TUltraTreeNode *node = FEditNode;
    const int column = FEditColumn;
    FEditNode = nullptr;
    FEditColumn = NoColumn;
    link->CancelEdit();
    if (OnEditCancelled)
        OnEditCancelled(this, node, column);
    return true;
}

void TUltraStringTree::StopEditingUnder(TUltraTreeNode *node)
{
    // Climbs from the edited node, so an edit at any depth below the given node is found. Without
    // an edit the loop does not run.
    for (TUltraTreeNode *n = FEditNode; n; n = n->Parent())
        if (n == node) {
            CancelEditNode();
            return;
        }
}

int TUltraStringTree::MainColumn() const
{
    // Qt reports -1 while no tree position has been set; that counts as column 0.
    return std::max(0, treePosition());
}

void TUltraStringTree::SetMainColumn(int column)
{
    setTreePosition(column);
    viewport()->update();
}

void TUltraStringTree::SetCheckBoxes(bool value)
{
    FCheckBoxes = value;
    viewport()->update();
}

void TUltraStringTree::SetChecked(TUltraTreeNode *node, bool checked)
{
    // An unchanged state sends no dataChanged.
    if (!node || node == &FModel->Root || node->FChecked == checked)
        return;
    node->FChecked = checked;
    FModel->CheckChanged(node);
}

std::vector<TUltraTreeNode *> TUltraStringTree::CheckedNodes() const
{
    std::vector<TUltraTreeNode *> nodes;
    for (TUltraTreeNode *node = GetFirst(); node; node = GetNext(node))
        if (node->Checked())
            nodes.push_back(node);
    return nodes;
}

void TUltraStringTree::SetImages(const TUltraMaskedImageList *images)
{
    // Keeps the pointer, not a copy of the list; null turns the images off.
    FImages = images;
    viewport()->update();
}

int TUltraStringTree::ImageIndex(TUltraTreeNode *node, int column) const
{
    int index = -1;
    if (FImages && OnGetImageIndex)
        OnGetImageIndex(const_cast<TUltraStringTree *>(this), node, column, index);
    // Turns an index past the end into -1, so callers need only test for 0 or more: with 5 images,
    // 5 means none.
    return FImages && index < FImages->Count() ? index : -1;
}

bool TUltraStringTree::TextFits(TUltraTreeNode *node, int column) const
{
    const QRect cell = CellRect(node, column);
    // A cell that is hidden or has no area counts as fitting, so it raises no hint.
    if (cell.isEmpty())
        return true;
    // With a cell of 100 pixels and a TextMargin of 4 there is room for 92; an image 16 wide takes
    // another 20 and leaves 72.
    int room = cell.width() - 2 * TextMargin;
    if (ImageIndex(node, column) >= 0)
        room -= FImages->Width() + TextMargin;
    if (FCheckBoxes && column == MainColumn())
        room -= style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + TextMargin;
    return fontMetrics().horizontalAdvance(Text(node, column)) <= room;
}

QString TUltraStringTree::Hint(TUltraTreeNode *node, int column) const
{
    if (!node)
        return {};
    QString hint;
    if (OnGetHint)
        OnGetHint(const_cast<TUltraStringTree *>(this), node, column, hint);
    // The window's hint comes first; without one, the full text is shown only where the cell cuts
    // it off.
    if (hint.isEmpty() && !TextFits(node, column))
        hint = Text(node, column);
    return hint;
}

bool TUltraStringTree::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTreeView::viewportEvent(event);
    auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = indexAt(help->pos());
    // Over blank space the index is invalid, the node null and the hint empty, so a tip still
    // showing is hidden.
    const QString hint = Hint(NodeFromIndex(index), index.column());
    if (hint.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        // The cell's rectangle makes the tip disappear once the mouse leaves that cell.
        QToolTip::showText(help->globalPos(), hint, viewport(), visualRect(index));
    }
    return true;
}

void TUltraStringTree::mouseMoveEvent(QMouseEvent *event)
{
    if (OnGetCursor) {
        const QModelIndex index = indexAt(event->position().toPoint());
        // Starts from the arrow on every move, so a cursor chosen for one cell does not linger
        // over the next or over blank space.
        Qt::CursorShape cursor = Qt::ArrowCursor;
        if (TUltraTreeNode *node = NodeFromIndex(index))
            OnGetCursor(this, node, index.column(), cursor);
        viewport()->setCursor(cursor);
    }
    QTreeView::mouseMoveEvent(event);
}
