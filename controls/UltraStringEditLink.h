#pragma once

#include "controls/UltraStringTree.h"

#include <QLineEdit>
#include <QPointer>

#include <memory>

class TUltraStringEditLink;

// The edit window of a string edit link. It keeps its link alive while it
// edits: Enter stores the text, Escape drops it, leaving it for another
// control of the window stores the text only when the tree accepts edits
// on leaving (AutoAcceptEditChange). It grows and shrinks with its text.
class TUltraVTEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TUltraVTEdit(TUltraStringEditLink *link);
    ~TUltraVTEdit() override;

    TUltraStringEditLink *Link() const { return FLink.get(); }
    // Drops the reference to the link (the edit has ended).
    void CutLink() { FLink.reset(); }
    // Frees the edit once control is back in the event loop.
    void Release() { deleteLater(); }
    // Fits the width to the text (at least 30 pixels, at most the tree's).
    void AutoAdjustSize();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class TUltraStringEditLink;
    std::shared_ptr<TUltraStringEditLink> FLink;
};

// The in-place text editor of a string tree's cell.
class TUltraStringEditLink : public TUltraEditLink, public std::enable_shared_from_this<TUltraStringEditLink>
{
public:
    static constexpr int MinEditWidth = 30;

    TUltraStringEditLink();
    ~TUltraStringEditLink() override;

    TUltraVTEdit *Edit() const { return FEdit; }
    TUltraStringTree *Tree() const { return FTree; }
    TUltraTreeNode *Node() const { return FNode; }
    int Column() const { return FColumn; }
    Qt::Alignment Alignment() const { return FAlignment; }
    // Set once the edit has ended or been cancelled.
    bool Stopping() const { return FStopping; }

    bool BeginEdit() override;
    bool CancelEdit() override;
    bool EndEdit() override;
    QRect GetBounds() const override;
    bool PrepareEdit(TUltraStringTree *tree, TUltraTreeNode *node, int column) override;
    void ProcessMessage(QEvent *event) override;
    // A negative left becomes 0, a rectangle narrower than 30 pixels grows
    // to 30 (leftwards for right-aligned text), the right edge stops at the
    // tree's viewport.
    void SetBounds(QRect rect) override;

private:
    QPointer<TUltraVTEdit> FEdit;
    QPointer<TUltraStringTree> FTree;
    TUltraTreeNode *FNode = nullptr;
    int FColumn = TUltraStringTree::NoColumn;
    Qt::Alignment FAlignment = Qt::AlignLeft;
    bool FStopping = false;
};
