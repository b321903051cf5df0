#pragma once

#include <QAbstractItemModel>
#include <QStringList>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

class QEvent;
class TUltraMaskedImageList;
class TUltraStringTree;
class TUltraStringTreeModel;

// One row of a string tree. The tree owns its nodes; a node carries a
// pointer of the window's own (Data, not owned) and, for trees that keep
// their texts themselves, one text per column.
class TUltraTreeNode
{
public:
    TUltraTreeNode() = default;
    TUltraTreeNode(const TUltraTreeNode &) = delete;
    TUltraTreeNode &operator=(const TUltraTreeNode &) = delete;

    // Null for the hidden root.
    TUltraTreeNode *Parent() const { return FParent; }
    // Position among its siblings, from 0.
    int Index() const { return FIndex; }
    int ChildCount() const { return int(FChildren.size()); }
    // Null when out of range.
    TUltraTreeNode *Child(int index) const;
    // The node's check box (TUltraStringTree::SetChecked changes it).
    bool Checked() const { return FChecked; }

    void *Data = nullptr;
    QStringList Texts;

private:
    friend class TUltraStringTreeModel;
    friend class TUltraStringTree;
    TUltraTreeNode *FParent = nullptr;
    int FIndex = 0;
    bool FChecked = false;
    std::vector<std::unique_ptr<TUltraTreeNode>> FChildren;
};

// The in-place editor that a tree asks for when a cell is edited. The tree
// calls PrepareEdit, SetBounds with the cell's rectangle, then BeginEdit;
// EndEdit stores the edited text, CancelEdit drops it.
class TUltraEditLink
{
public:
    virtual ~TUltraEditLink() = default;

    // True unless the editor is already stopping.
    virtual bool BeginEdit() = 0;
    virtual bool CancelEdit() = 0;
    virtual bool EndEdit() = 0;
    virtual QRect GetBounds() const = 0;
    // False when the editor cannot edit this cell.
    virtual bool PrepareEdit(TUltraStringTree *tree, TUltraTreeNode *node, int column) = 0;
    // Hands an event to the editor's window.
    virtual void ProcessMessage(QEvent *event) = 0;
    // The editor's rectangle in the tree's viewport.
    virtual void SetBounds(QRect rect) = 0;
};

// A tree of string rows over QTreeView, virtual as the program's lists are:
// the window supplies cell texts through OnGetText (else the nodes' Texts
// are shown) and stores edited ones through OnNewText. Clicking a header
// emits HeaderClicked and changes nothing by itself: sorting is done by
// SortTree with the window's (or an adapter's) OnCompareNodes, and the
// header shows the sort column and direction kept here. Cells are edited in
// place through an edit link (TUltraStringEditLink unless OnCreateEditor
// gives another); the view's own editing is off.
class TUltraStringTree : public QTreeView
{
    Q_OBJECT

public:
    using TGetTextEvent =
        std::function<void(TUltraStringTree *sender, TUltraTreeNode *node, int column, QString &text)>;
    using TNewTextEvent =
        std::function<void(TUltraStringTree *sender, TUltraTreeNode *node, int column, const QString &text)>;
    using TCompareEvent = std::function<void(TUltraStringTree *sender, TUltraTreeNode *node1,
                                             TUltraTreeNode *node2, int column, int &result)>;
    using TEditingEvent =
        std::function<void(TUltraStringTree *sender, TUltraTreeNode *node, int column, bool &allowed)>;
    using TCreateEditorEvent = std::function<std::shared_ptr<TUltraEditLink>(
        TUltraStringTree *sender, TUltraTreeNode *node, int column)>;
    using TNodeEvent = std::function<void(TUltraStringTree *sender, TUltraTreeNode *node, int column)>;
    using TGetImageIndexEvent =
        std::function<void(TUltraStringTree *sender, TUltraTreeNode *node, int column, int &index)>;
    using TGetHintEvent =
        std::function<void(TUltraStringTree *sender, TUltraTreeNode *node, int column, QString &hint)>;
    using TGetCursorEvent =
        std::function<void(TUltraStringTree *sender, TUltraTreeNode *node, int column, Qt::CursorShape &cursor)>;

    static constexpr int NoColumn = -1;

    explicit TUltraStringTree(QWidget *parent = nullptr);
    ~TUltraStringTree() override;

    // Columns: one per title.
    int ColumnCount() const;
    QStringList ColumnTitles() const;
    void SetColumnTitles(const QStringList &titles);
    QString ColumnTitle(int column) const;
    void SetColumnTitle(int column, const QString &title);
    // Widens the columns too narrow for their titles, as a new title or
    // language may make them.
    static void FitColumnsToTitles(QTreeView &view);
    // Text alignment of a column's cells (left at first).
    Qt::Alignment ColumnAlignment(int column) const;
    void SetColumnAlignment(int column, Qt::Alignment alignment);

    // Nodes. The hidden root holds the top-level nodes.
    TUltraTreeNode *RootNode() const;
    int RootNodeCount() const;
    // Adds or removes top-level nodes at the end.
    void SetRootNodeCount(int count);
    TUltraTreeNode *AddChild(TUltraTreeNode *parent, void *data = nullptr);
    void DeleteNode(TUltraTreeNode *node);
    void Clear();
    // Every node, parents before their children, siblings in order.
    TUltraTreeNode *GetFirst() const;
    TUltraTreeNode *GetNext(TUltraTreeNode *node) const;
    TUltraTreeNode *NodeFromIndex(const QModelIndex &index) const;
    QModelIndex IndexOf(TUltraTreeNode *node, int column = 0) const;
    TUltraTreeNode *FocusedNode() const;
    // The rectangle of a cell in the viewport; empty while not shown.
    QRect CellRect(TUltraTreeNode *node, int column) const;
    void InvalidateNode(TUltraTreeNode *node);

    QString Text(TUltraTreeNode *node, int column) const;
    // OnNewText when set, else the node's own text.
    void SetText(TUltraTreeNode *node, int column, const QString &text);

    // The header's sort column (NoColumn at first) and direction
    // (descending at first, so the first toggle sorts ascending).
    int SortColumn() const { return FSortColumn; }
    void SetSortColumn(int column);
    Qt::SortOrder SortDirection() const { return FSortDirection; }
    void SetSortDirection(Qt::SortOrder direction);
    bool ShowSortGlyphs() const;
    void SetShowSortGlyphs(bool value);
    // Orders the children of every node by OnCompareNodes (reversed when
    // descending); nodes that compare equal keep their order. Without a
    // compare callback nothing moves. Selection and focus follow the nodes.
    void SortTree(int column, Qt::SortOrder direction, bool initNodes = false);

    // The column that holds the tree's lines and check boxes (0 at first).
    int MainColumn() const;
    void SetMainColumn(int column);

    // Check boxes in the main column, every node unchecked at first. A box
    // the user clicks changes the node, then fires OnChecked.
    bool CheckBoxes() const { return FCheckBoxes; }
    void SetCheckBoxes(bool value);
    void SetChecked(TUltraTreeNode *node, bool checked);
    // Every node in GetFirst/GetNext order whose box is checked.
    std::vector<TUltraTreeNode *> CheckedNodes() const;

    // Cell pictures: the picture of Images at the index OnGetImageIndex
    // gives (-1, the default, for none). The list is not owned.
    void SetImages(const TUltraMaskedImageList *images);
    const TUltraMaskedImageList *Images() const { return FImages; }

    // Hints: what OnGetHint gives for a cell; without one, the cell's text
    // when it does not fit the cell.
    QString Hint(TUltraTreeNode *node, int column) const;
    bool TextFits(TUltraTreeNode *node, int column) const;

    // Editing options: leaving the editor stores the text (else drops it);
    // the editor keeps its cell's size as the text changes.
    bool AutoAcceptEditChange = false;
    bool GridExtensions = false;
    // Pixels between a cell's edge and its text.
    int TextMargin = 4;

    bool EditNode(TUltraTreeNode *node, int column);
    bool EndEditNode();
    bool CancelEditNode();
    bool IsEditing() const { return bool(FEditLink); }
    TUltraEditLink *EditLink() const { return FEditLink.get(); }
    TUltraTreeNode *EditNodePtr() const { return FEditNode; }
    int EditColumn() const { return FEditColumn; }

    TGetTextEvent OnGetText;
    TNewTextEvent OnNewText;
    TCompareEvent OnCompareNodes;
    TEditingEvent OnEditing;
    TCreateEditorEvent OnCreateEditor;
    TNodeEvent OnEdited;
    TNodeEvent OnEditCancelled;
    TNodeEvent OnChecked;
    TGetImageIndexEvent OnGetImageIndex;
    TGetHintEvent OnGetHint;
    // The mouse cursor over a cell (the arrow unless changed); asked only
    // while set.
    TGetCursorEvent OnGetCursor;

signals:
    void HeaderClicked(int column);

protected:
    bool viewportEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    friend class TUltraStringTreeModel;
    void HeaderSectionClicked(int section);
    int ImageIndex(TUltraTreeNode *node, int column) const;
    void ShowSortIndicator();
    void StopEditingUnder(TUltraTreeNode *node);

    TUltraStringTreeModel *FModel;
    int FSortColumn = NoColumn;
    Qt::SortOrder FSortDirection = Qt::DescendingOrder;
    std::shared_ptr<TUltraEditLink> FEditLink;
    TUltraTreeNode *FEditNode = nullptr;
    int FEditColumn = NoColumn;
    bool FCheckBoxes = false;
    const TUltraMaskedImageList *FImages = nullptr;
};
