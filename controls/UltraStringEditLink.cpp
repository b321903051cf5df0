/*
 * Runs the in-place editing of one tree cell with two objects: a line edit placed on the tree's
 * viewport and a link that the tree drives. The tree calls PrepareEdit, SetBounds and BeginEdit,
 * and later EndEdit or CancelEdit. Enter, Escape and loss of focus do not finish the link
 * directly; they ask the tree to, and the tree calls back into the link. The edit holds a shared
 * reference to the link while the link only watches the edit, so ending cuts that reference and
 * the link's destructor then frees the edit.
 */
#include "controls/UltraStringEditLink.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>

// ---------------------------------------------------------------- edit

TUltraVTEdit::TUltraVTEdit(TUltraStringEditLink *link)
{
    // Null when the link is not owned by a shared pointer.
    if (link)
        FLink = link->weak_from_this().lock();
    setFrame(true);
    hide();
    // FLink is read at each change, so after CutLink typing no longer resizes anything.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (FLink && FLink->Tree() && !FLink->Tree()->GridExtensions)
            AutoAdjustSize();
    });
}

TUltraVTEdit::~TUltraVTEdit()
{
    // Destroyed while still editing: the text is kept when the tree accepts
    // edits on leaving.
    if (FLink && !FLink->Stopping() && FLink->Tree() && FLink->Tree()->AutoAcceptEditChange && isModified())
        FLink->Tree()->SetText(FLink->Node(), FLink->Column(), text());
    FLink.reset();
}

void TUltraVTEdit::AutoAdjustSize()
{
    if (!FLink || !FLink->Tree())
        return;
    TUltraStringTree *tree = FLink->Tree();
    // One TextMargin on each side: a text 50 pixels wide with a TextMargin of 4 asks for 58.
    const int width = fontMetrics().horizontalAdvance(text()) + 2 * tree->TextMargin;
    // A shrinking edit uncovers part of the cell, which has to be repainted.
    if (width < this->width())
        tree->InvalidateNode(FLink->Node());
    QRect rect = geometry();
    // Keeps the right edge in place: with right at 99 and a width of 40, left becomes 60, and 60
    // to 99 is 40 pixels.
    if (FLink->Alignment() & Qt::AlignRight)
        rect.setLeft(rect.right() + 1 - width);
    else
        rect.setWidth(width);
    FLink->SetBounds(rect);
}

void TUltraVTEdit::keyPressEvent(QKeyEvent *event)
{
    // Ending the edit resets FLink in the middle of this call; the local copy keeps the link alive
    // until the handler returns.
    const std::shared_ptr<TUltraStringEditLink> link = FLink;
    TUltraStringTree *tree = link ? link->Tree() : nullptr;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (tree) {
            tree->InvalidateNode(link->Node());
            tree->EndEditNode();
            tree->setFocus();
        }
        // The key is used up here even without a tree, so QLineEdit never sees it.
        return;
    case Qt::Key_Escape:
        if (tree) {
            tree->CancelEditNode();
            tree->setFocus();
        }
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return;
    // Up and Down move the cursor like Left and Right; the modifiers are passed on, so Shift+Up
    // extends the selection.
    case Qt::Key_Up: {
        QKeyEvent left(event->type(), Qt::Key_Left, event->modifiers());
        QLineEdit::keyPressEvent(&left);
        return;
    }
    case Qt::Key_Down: {
        QKeyEvent right(event->type(), Qt::Key_Right, event->modifiers());
        QLineEdit::keyPressEvent(&right);
        return;
    }
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void TUltraVTEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Another window or a popup taking the focus leaves the edit open.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    const std::shared_ptr<TUltraStringEditLink> link = FLink;
    // Hiding the edit while it ends can bring the focus loss here again; Stopping is already set
    // by then and prevents a second ending.
    if (!link || link->Stopping() || !link->Tree())
        return;
    if (link->Tree()->AutoAcceptEditChange)
        link->Tree()->EndEditNode();
    else
        link->Tree()->CancelEditNode();
}

// ---------------------------------------------------------------- link

TUltraStringEditLink::TUltraStringEditLink() = default;

TUltraStringEditLink::~TUltraStringEditLink()
{
    // Null when the edit has already gone with the viewport, its parent. Otherwise it is freed
    // later, since the link may die inside one of the edit's own event handlers.
    if (FEdit)
        FEdit->Release();
}

bool TUltraStringEditLink::PrepareEdit(TUltraStringTree *tree, TUltraTreeNode *node, int column)
{
    if (!tree || !node)
        return false;
    FTree = tree;
    FNode = node;
    FColumn = column;
    if (!FEdit)
        FEdit = new TUltraVTEdit(this);
    // As a child of the viewport the edit shares the coordinates of CellRect, from which SetBounds
    // gets its rectangle.
    FEdit->setParent(tree->viewport());
    FEdit->hide();
    QFont font = tree->font();
    FEdit->setFont(font);
    QPalette palette = FEdit->palette();
    palette.setColor(QPalette::Text, tree->palette().color(QPalette::WindowText));
    FEdit->setPalette(palette);
    FAlignment = tree->ColumnAlignment(column < 0 ? 0 : column);
    // Right-to-left swaps the sides, and with them the edge that AutoAdjustSize and SetBounds hold
    // fixed; centred text stays centred.
    if (tree->layoutDirection() == Qt::RightToLeft) {
        if (FAlignment & Qt::AlignLeft)
            FAlignment = Qt::AlignRight;
        else if (FAlignment & Qt::AlignRight)
            FAlignment = Qt::AlignLeft;
    }
    FEdit->setAlignment(FAlignment | Qt::AlignVCenter);
    // Without the blocker, textChanged would resize the edit before it has been given its place.
    const QSignalBlocker quiet(FEdit.data());
    FEdit->setText(tree->Text(node, column));
    FEdit->setModified(false);
    return true;
}

// A link serves one edit: once FStopping stays set after an ending, it cannot begin again.
bool TUltraStringEditLink::BeginEdit()
{
    if (FStopping || !FEdit)
        return false;
    FEdit->show();
    FEdit->selectAll();
    FEdit->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TUltraStringEditLink::CancelEdit()
{
    if (FStopping)
        return false;
    // Set before anything else, so that the focus loss from hide and the tree's call back into
    // CancelEdit both stop at once.
    FStopping = true;
    // Keep ourselves alive until the end: the edit may hold the last reference.
    const std::shared_ptr<TUltraStringEditLink> self = weak_from_this().lock();
    if (FEdit)
        FEdit->hide();
    // Does nothing when the tree began the cancel, as it has already let go of the link; when the
    // link was cancelled directly, this clears the tree's state and tells the window.
    if (FTree)
        FTree->CancelEditNode();
    if (FEdit)
        FEdit->CutLink();
    return true;
}

bool TUltraStringEditLink::EndEdit()
{
    if (FStopping)
        return false;
    FStopping = true;
    const std::shared_ptr<TUltraStringEditLink> self = weak_from_this().lock();
    // SetText may run the window's OnNewText. If that throws, the edit stays open and can be ended
    // again.
    try {
        if (FEdit && FEdit->isModified() && FTree)
            FTree->SetText(FNode, FColumn, FEdit->text());
    } catch (...) {
        FStopping = false;
        throw;
    }
    if (FEdit) {
        FEdit->hide();
        FEdit->CutLink();
    }
    return true;
}

QRect TUltraStringEditLink::GetBounds() const
{
    return FEdit ? FEdit->geometry() : QRect();
}

void TUltraStringEditLink::ProcessMessage(QEvent *event)
{
    if (FEdit && event)
        QCoreApplication::sendEvent(FEdit.data(), event);
}

void TUltraStringEditLink::SetBounds(QRect rect)
{
    if (FStopping || !FEdit || !FTree)
        return;
    if (rect.left() < 0)
        rect.setLeft(0);
    if (rect.width() < MinEditWidth) {
        // Right-aligned example: 50 to 59 is 10 pixels wide, so left moves to 30.
        if (FAlignment & Qt::AlignRight)
            rect.setLeft(rect.right() + 1 - MinEditWidth);
        else
            rect.setWidth(MinEditWidth);
    }
    // Applied last, so it wins over the minimum width: in a viewport of 200, an edit from 180 with
    // 30 pixels is cut to 20.
    const int clientWidth = FTree->viewport()->width();
    if (rect.right() >= clientWidth)
        rect.setRight(clientWidth - 1);
    FEdit->setGeometry(rect);
    // Never negative: a TextMargin of 1 gives an inset of 0.
    const int inset = std::max(0, FTree->TextMargin - 2);
    FEdit->setTextMargins(inset, 0, inset, 0);
}
