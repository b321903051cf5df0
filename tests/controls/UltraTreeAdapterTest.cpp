// The string tree with its sort adapter and its in-place editor.

#include "controls/UltraSkinTreeAdapter.h"
#include "controls/UltraStringEditLink.h"
#include "controls/UltraStringTree.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLocale>
#include <QPointer>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Members are destroyed in reverse order, so the adapter goes first, while the tree it is bound to
// still exists. Keep the tree declared before the adapter.
struct TreeFixture {
    TUltraStringTree tree;
    TUltraSkinTreeAdapter adapter;

    explicit TreeFixture(const std::vector<QStringList> &rows, QStringList titles = {QStringLiteral("Title"),
                                                                                     QStringLiteral("Artist")})
    {
        tree.SetColumnTitles(titles);
        for (const QStringList &row : rows)
            tree.AddChild(nullptr)->Texts = row;
        adapter.Bind(&tree);
    }

    // Reads the texts in the tree's own walking order, not through the view, so the list shows
    // where a sort really put the nodes.
    QStringList column(int c) const
    {
        QStringList texts;
        for (TUltraTreeNode *node = tree.GetFirst(); node; node = tree.GetNext(node))
            texts << tree.Text(node, c);
        return texts;
    }

    // The point is the middle of the section in viewport coordinates, and the click goes to the
    // viewport because a header view gets its mouse events there. The callers first show the tree
    // and wait for it, so that the section has its final place and size.
    void clickHeader(int section)
    {
        QHeaderView *header = tree.header();
        const QPoint p(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                       header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, p);
    }
};

// The second column holds each row's starting position as text: {"b", "c", "a"} gives {b, 0}, {c,
// 1}, {a, 2}. Sorting by that column in ascending order therefore brings back the starting order.
std::vector<QStringList> rowsOf(const QStringList &firstColumn)
{
    std::vector<QStringList> rows;
    for (const QString &text : firstColumn)
        rows.push_back({text, QString::number(rows.size())});
    return rows;
}

// The brackets and bars keep empty cells visible in a failure message: {"b", "A", ""} becomes
// [b|A|].
QString show(const QStringList &list)
{
    return QLatin1Char('[') + list.join(QLatin1Char('|')) + QLatin1Char(']');
}

} // namespace

TEST(UltraSkinTreeAdapter, SortsByTheClickedColumnEmptyCellsLast)
{
    // Texts sort by the locale of the program.
    const QLocale saved;
    // The default is set before any fixture exists and put back at the end. The checks in between
    // are EXPECT, not ASSERT, so a failed one doesn't return early and leave the changed locale to
    // later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Returning true makes the sort take this result instead of the text comparison. An empty cell
    // counts as 0 here, because toInt() gives 0 for it, so it sorts before "9" and gets no special
    // place at the end.
    auto numeric = [](TUltraSkinTreeAdapter *sender, TUltraTreeNode *a, TUltraTreeNode *b, int &result,
                      Qt::SortOrder, int column) {
        result = sender->Tree()->Text(a, column).toInt() - sender->Tree()->Text(b, column).toInt();
        return true;
    };
    struct Case {
        const char *name;
        QStringList texts;
        bool numericCallback;
        // The number of SortByColumn calls on a new fixture. The first call sorts ascending and
        // the next one toggles, so 2 means descending.
        int clicks;
        QStringList expected;
    };
    const Case cases[] = {
        {"texts ascending", {"b", "", "A"}, false, 1, {"A", "b", ""}},
        {"texts descending", {"b", "", "A"}, false, 2, {"b", "A", ""}},
        {"empty cells stay last", {"", "x", "", "y"}, false, 2, {"y", "x", "", ""}},
        {"case is ignored, equal ones keep their order", {"abc", "ABC", "Abc", "aa"}, false, 1,
         {"aa", "abc", "ABC", "Abc"}},
        {"accents by the locale", {"Fable", "\u00c9clair", "dune"}, false, 1, {"dune", "\u00c9clair", "Fable"}},
        {"number texts as texts", {"10", "9", "100"}, false, 1, {"10", "100", "9"}},
        {"numbers by the window's compare", {"10", "9", "", "100"}, true, 1, {"", "9", "10", "100"}},
        {"numbers by the window's compare, descending", {"10", "9", "", "100"}, true, 2, {"100", "10", "9", ""}},
    };
    // Each case builds its own fixture, so neither the direction nor the row order of one case
    // reaches the next.
    for (const Case &c : cases) {
        TreeFixture f(rowsOf(c.texts));
        if (c.numericCallback)
            f.adapter.OnCompare = numeric;
        for (int i = 0; i < c.clicks; ++i)
            f.adapter.SortByColumn(0);
        EXPECT_EQ(show(f.column(0)), show(c.expected)) << c.name;
    }
    QLocale::setDefault(saved);
}

TEST(UltraSkinTreeAdapter, ComparesTextsOutsideTheAnsiCodePage)
{
    // This adapter is never bound: CompareTexts works on the two texts alone and needs no tree.
    TUltraSkinTreeAdapter adapter;
    // Hangul and Thai have no place in GBK: they must not compare as "??".
    EXPECT_NE(adapter.CompareTexts(QStringLiteral("\ud55c\uad6d"), QStringLiteral("\u0e44\u0e17\u0e22"),
                                   Qt::AscendingOrder),
              0);
    EXPECT_EQ(adapter.CompareTexts(QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u00c9T\u00c9"), Qt::AscendingOrder),
              0);
    struct Case {
        const char *a, *b;
        Qt::SortOrder direction;
        int expected;
    };
    // The result is meant for a caller that reverses its sign for descending order. So "a" against
    // "B" is -1 in both directions, while "a" against "" changes from -1 to 1: after the reversal
    // the empty text still comes last.
    const Case cases[] = {
        {"", "", Qt::AscendingOrder, 0},   {"", "", Qt::DescendingOrder, 0}, {"a", "", Qt::AscendingOrder, -1},
        {"a", "", Qt::DescendingOrder, 1}, {"", "a", Qt::AscendingOrder, 1}, {"", "a", Qt::DescendingOrder, -1},
        {"a", "B", Qt::AscendingOrder, -1}, {"a", "B", Qt::DescendingOrder, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(adapter.CompareTexts(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.direction), c.expected)
            << c.a << " / " << c.b << " " << int(c.direction);
}

TEST(UltraSkinTreeAdapter, HeaderClicksToggleTheDirectionAndTheGlyphFollows)
{
    TreeFixture f(rowsOf({"b", "c", "a"}));
    f.tree.resize(300, 200);
    f.tree.show();
    // The click positions depend on a laid out header, so the test stops here if the window
    // doesn't appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.tree));
    EXPECT_TRUE(f.tree.ShowSortGlyphs());
    EXPECT_EQ(f.tree.SortColumn(), TUltraStringTree::NoColumn);

    f.clickHeader(0);
    EXPECT_EQ(show(f.column(0)), show({"a", "b", "c"}));
    EXPECT_EQ(f.tree.SortColumn(), 0);
    EXPECT_EQ(f.tree.SortDirection(), Qt::AscendingOrder);
    EXPECT_EQ(f.tree.header()->sortIndicatorSection(), 0);
    EXPECT_EQ(f.tree.header()->sortIndicatorOrder(), Qt::AscendingOrder);

    f.clickHeader(0);
    EXPECT_EQ(show(f.column(0)), show({"c", "b", "a"}));
    EXPECT_EQ(f.tree.header()->sortIndicatorOrder(), Qt::DescendingOrder);

    // The direction toggles whatever the column: the next sort is ascending.
    f.clickHeader(1);
    // Column 1 holds the starting positions, so this sort puts the rows back to b, c, a. Had the
    // new column kept the descending direction, the list would read 2, 1, 0.
    EXPECT_EQ(show(f.column(1)), show({"0", "1", "2"}));
    EXPECT_EQ(f.tree.header()->sortIndicatorSection(), 1);
    EXPECT_EQ(f.tree.header()->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST(UltraSkinTreeAdapter, AVetoLeavesOrderDirectionAndColumn)
{
    TreeFixture f(rowsOf({"b", "c", "a"}));
    f.tree.resize(300, 200);
    f.tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.tree));
    // This sort runs before the hooks are set, so it isn't recorded in the asked columns. It
    // leaves column 0 ascending as the state that the veto must preserve.
    f.adapter.SortByColumn(0);
    std::vector<int> asked;
    // Returning true refuses the sort. Only column 1 is refused, and the recorded list shows that
    // one click asks exactly once.
    f.adapter.OnVetoSort = [&](TUltraSkinTreeAdapter *, int column) {
        asked.push_back(column);
        return column == 1;
    };
    bool before = false;
    f.adapter.OnBeforeSort = [&](TUltraSkinTreeAdapter *) { before = true; };
    f.clickHeader(1);
    EXPECT_EQ(asked, std::vector<int>{1});
    // The veto is asked before the window is told of a sort, so a refused click must not announce
    // one.
    EXPECT_FALSE(before);
    EXPECT_EQ(show(f.column(0)), show({"a", "b", "c"}));
    EXPECT_EQ(f.tree.SortColumn(), 0);
    EXPECT_EQ(f.tree.SortDirection(), Qt::AscendingOrder);
    // A header view with clickable sections can move its sort indicator by itself on a click.
    // After a refused one the indicator must still stand on the column that the rows are really
    // sorted by.
    EXPECT_EQ(f.tree.header()->sortIndicatorSection(), 0);
    EXPECT_EQ(f.tree.header()->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST(UltraSkinTreeAdapter, TellsTheWindowAroundTheSortAndVisitsTheNewOrder)
{
    TreeFixture f(rowsOf({"b", "c", "a"}));
    // At this point the first node is "b", so the child belongs to "b" and must move along with
    // it.
    TUltraTreeNode *child = f.tree.AddChild(f.tree.GetFirst());
    child->Texts = QStringList{QStringLiteral("child")};
    std::vector<std::string> log;
    int comparisons = 0;
    f.adapter.OnBeforeSort = [&](TUltraSkinTreeAdapter *) { log.push_back("before"); };
    // The hook gets the plain comparison result, not one reversed for the direction, so calling
    // CompareTexts again with the same arguments must give the same number.
    f.adapter.OnAfterCompare = [&](TUltraSkinTreeAdapter *sender, TUltraTreeNode *a, TUltraTreeNode *b,
                                   Qt::SortOrder direction, int result, int column) {
        ++comparisons;
        const int expected = sender->CompareTexts(sender->Tree()->Text(a, column), sender->Tree()->Text(b, column),
                                                  direction);
        EXPECT_EQ(result, expected);
    };
    // Each entry is the text and the index among the siblings, so "child@0" is the first child of
    // its parent and not the first row of the tree.
    f.adapter.OnVisitSortedNode = [&](TUltraSkinTreeAdapter *sender, TUltraTreeNode *node) {
        log.push_back(sender->Tree()->Text(node, 0).toStdString() + "@" + std::to_string(node->Index()));
    };
    f.adapter.OnAfterSort = [&](TUltraSkinTreeAdapter *) { log.push_back("after"); };
    f.adapter.SortByColumn(0);
    // The visit goes down into children before the next sibling: the child comes right after its
    // parent "b", and "c" still has index 2 because only root nodes count there.
    EXPECT_EQ(log, (std::vector<std::string>{"before", "a@0", "b@1", "child@0", "c@2", "after"}));
    EXPECT_GT(comparisons, 0);

    // A compare callback that throws: nothing moves, the window still hears
    // the end of the sort.
    log.clear();
    f.adapter.OnCompare = [](TUltraSkinTreeAdapter *, TUltraTreeNode *, TUltraTreeNode *, int &, Qt::SortOrder,
                             int) -> bool { throw std::runtime_error("compare failed"); };
    // The exception reaches the caller, but only after the visits and the closing call. The
    // indexes in the log are the same as before, which shows that the failed descending sort moved
    // no node.
    EXPECT_THROW(f.adapter.SortByColumn(0), std::runtime_error);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "a@0", "b@1", "child@0", "c@2", "after"}));
}

TEST(UltraSkinTreeAdapter, SelectionFollowsTheNodesAndAFreedAdapterLetsGo)
{
    // The fixture lives on the heap so that its tree can be destroyed while another adapter is
    // still bound to it.
    auto f = std::make_unique<TreeFixture>(rowsOf({"b", "c", "a"}));
    // The node pointer stays the same through the sort, only its position changes: "c" goes from
    // row 1 to row 2, and the focus and the current index must go with it.
    TUltraTreeNode *c = f->tree.RootNode()->Child(1);
    f->tree.setCurrentIndex(f->tree.IndexOf(c, 0));
    f->adapter.SortByColumn(0);
    EXPECT_EQ(f->tree.FocusedNode(), c);
    EXPECT_EQ(f->tree.currentIndex().row(), 2);

    // A second adapter takes over the tree's compare hook. Its destructor must clear that hook, or
    // the next SortTree would call into freed memory.
    auto adapter = std::make_unique<TUltraSkinTreeAdapter>();
    adapter->Bind(&f->tree);
    adapter.reset();
    EXPECT_FALSE(f->tree.OnCompareNodes) << "the tree keeps no call into a freed adapter";
    f->tree.SortTree(0, Qt::AscendingOrder);
    EXPECT_EQ(show(f->column(0)), show({"a", "b", "c"})) << "nothing sorts without a compare";

    TUltraSkinTreeAdapter outliving;
    outliving.Bind(&f->tree);
    f.reset();
    // Destroying the tree must reset the pointer in an adapter that lives longer. The sort call
    // after it then has nothing to work on and must return without touching the old tree.
    EXPECT_EQ(outliving.Tree(), nullptr);
    outliving.SortByColumn(0);
}

namespace {

// The window owns the tree as its child, so the raw pointer needs no delete. A test may still
// delete the tree early, since a destroyed child leaves its parent's list.
struct EditFixture {
    QWidget window;
    TUltraStringTree *tree;
    TUltraTreeNode *node;
    std::vector<QString> stored;

    EditFixture()
    {
        window.resize(400, 300);
        tree = new TUltraStringTree(&window);
        tree->setGeometry(0, 0, 400, 300);
        // With the last section stretched, column 1 would fill the remaining width, and a test
        // could not make it narrow with setColumnWidth.
        tree->header()->setStretchLastSection(false);
        tree->SetColumnTitles({QStringLiteral("Keyword"), QStringLiteral("Other")});
        node = tree->AddChild(nullptr);
        node->Texts = QStringList{QStringLiteral("old text"), QStringLiteral("x")};
        tree->AddChild(nullptr)->Texts = QStringList{QStringLiteral("second")};
        // The handler records the text and writes it into the node itself. It indexes Texts
        // directly, so the node must already have a text in the edited column before an edit of it
        // may be stored.
        tree->OnNewText = [this](TUltraStringTree *, TUltraTreeNode *n, int column, const QString &text) {
            stored.push_back(text);
            n->Texts[column] = text;
        };
        window.show();
        window.activateWindow();
        // ASSERT macros return from the function and can't be used in a constructor, so this is an
        // EXPECT and the test goes on after a failure.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Gives null when there is no edit link or when it is of another type. Each edit is asked for
    // its editor anew, because a finished edit's editor is destroyed.
    TUltraVTEdit *editor() const
    {
        auto *link = dynamic_cast<TUltraStringEditLink *>(tree->EditLink());
        return link ? link->Edit() : nullptr;
    }
};

} // namespace

TEST(UltraStringEditLink, EnterStoresAndEscapeDrops)
{
    EditFixture f;
    ASSERT_TRUE(f.tree->EditNode(f.node, 0));
    // A QPointer turns null when its object is destroyed, which lets the test watch the editor go
    // without keeping a dangling pointer.
    QPointer<TUltraVTEdit> edit = f.editor();
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("old text"));
    // The whole text is selected at the start, so the first typed key replaces it: typing "new"
    // gives "new" and not "old textnew".
    EXPECT_EQ(edit->selectedText(), QStringLiteral("old text"));
    QTest::keyClicks(edit, QStringLiteral("new"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The edit ends at once, but the editor object may live a little longer. That is why its
    // destruction is waited for below with a running event loop.
    EXPECT_FALSE(f.tree->IsEditing());
    EXPECT_EQ(f.stored, std::vector<QString>{QStringLiteral("new")});
    EXPECT_EQ(f.tree->Text(f.node, 0), QStringLiteral("new"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit.isNull(); })) << "the editor frees itself";

    ASSERT_TRUE(f.tree->EditNode(f.node, 0));
    QTest::keyClicks(f.editor(), QStringLiteral("discarded"));
    QTest::keyClick(f.editor(), Qt::Key_Escape);
    EXPECT_FALSE(f.tree->IsEditing());
    EXPECT_EQ(f.tree->Text(f.node, 0), QStringLiteral("new"));
    // The count is still 1 from the first edit: Escape must not call the handler at all, not even
    // with the old text.
    EXPECT_EQ(f.stored.size(), 1u);

    // Enter without a change stores nothing.
    ASSERT_TRUE(f.tree->EditNode(f.node, 1));
    QTest::keyClick(f.editor(), Qt::Key_Return);
    EXPECT_EQ(f.stored.size(), 1u);
}

TEST(UltraStringEditLink, LeavingStoresOnlyWhenTheTreeAcceptsOnLeaving)
{
    struct Case {
        bool autoAccept;
        Qt::FocusReason reason;
        bool stillEditing;
        // The node's text after the focus event. Where the edit goes on it is still "old text",
        // because typed text reaches the node only when the edit is stored.
        const char *text;
    };
    const Case cases[] = {
        {false, Qt::MouseFocusReason, false, "old text"},
        {true, Qt::MouseFocusReason, false, "typed"},
        {true, Qt::TabFocusReason, false, "typed"},
        // Another window or a popup taking the focus ends nothing.
        {true, Qt::ActiveWindowFocusReason, true, "old text"},
        {false, Qt::PopupFocusReason, true, "old text"},
    };
    for (const Case &c : cases) {
        EditFixture f;
        f.tree->AutoAcceptEditChange = c.autoAccept;
        ASSERT_TRUE(f.tree->EditNode(f.node, 0));
        QTest::keyClicks(f.editor(), QStringLiteral("typed"));
        // The event is sent directly with a chosen reason, so the result doesn't depend on how the
        // platform moves the focus. sendEvent returns after the event is handled, and the state
        // can be checked right away.
        QFocusEvent out(QEvent::FocusOut, c.reason);
        QApplication::sendEvent(f.editor(), &out);
        EXPECT_EQ(f.tree->IsEditing(), c.stillEditing) << c.autoAccept << " " << int(c.reason);
        EXPECT_EQ(f.tree->Text(f.node, 0), QString::fromUtf8(c.text)) << c.autoAccept << " " << int(c.reason);
    }
}

TEST(UltraStringEditLink, ANarrowCellGetsAThirtyPixelEditor)
{
    EditFixture f;
    f.tree->setColumnWidth(0, 12);
    ASSERT_TRUE(f.tree->EditNode(f.node, 0));
    // These two checks make sure that the cell is visible yet narrower than 30 pixels. Otherwise
    // the editor width below would prove nothing about the minimum.
    EXPECT_GE(f.tree->CellRect(f.node, 0).width(), 1);
    EXPECT_LT(f.tree->CellRect(f.node, 0).width(), 30);
    EXPECT_EQ(f.editor()->width(), 30);
    // Left-aligned text keeps the left edge of the cell, so the extra width goes to the right.
    EXPECT_EQ(f.editor()->x(), f.tree->CellRect(f.node, 0).x());

    // Right-aligned text grows to the left.
    f.tree->CancelEditNode();
    f.tree->SetColumnAlignment(1, Qt::AlignRight);
    f.tree->setColumnWidth(1, 10);
    ASSERT_TRUE(f.tree->EditNode(f.node, 1));
    const QRect cell = f.tree->CellRect(f.node, 1);
    EXPECT_EQ(f.editor()->width(), 30);
    // Both right edges must agree, so the width beyond the cell lies to its left.
    EXPECT_EQ(f.editor()->geometry().right(), cell.right());

    // The editor follows its text, never narrower than 30 pixels nor wider
    // than the tree.
    f.tree->CancelEditNode();
    f.tree->setColumnWidth(0, 150);
    ASSERT_TRUE(f.tree->EditNode(f.node, 0));
    // All text is selected when the edit starts, so a single Delete empties the editor and brings
    // it down to its minimum width.
    QTest::keyClick(f.editor(), Qt::Key_Delete);
    EXPECT_EQ(f.editor()->width(), 30);
    QTest::keyClicks(f.editor(), QString(200, QLatin1Char('w')));
    // QRect::right() is x + width - 1, so the last pixel column inside the viewport is its width
    // minus 1. Two hundred letters are far wider than the 400 pixel tree and force this limit.
    EXPECT_EQ(f.editor()->geometry().right(), f.tree->viewport()->width() - 1);
}

TEST(UltraStringEditLink, TheWindowMayRefuseAndNodesMayGoWhileEditing)
{
    EditFixture f;
    // The hook answers through the reference: column 0 may be edited and column 1 may not.
    f.tree->OnEditing = [](TUltraStringTree *, TUltraTreeNode *, int column, bool &allowed) {
        allowed = column == 0;
    };
    EXPECT_FALSE(f.tree->EditNode(f.node, 1));
    EXPECT_FALSE(f.tree->IsEditing());
    EXPECT_FALSE(f.tree->EditNode(f.node, 5)) << "no such column";

    int cancelled = 0;
    f.tree->OnEditCancelled = [&](TUltraStringTree *, TUltraTreeNode *, int) { ++cancelled; };
    ASSERT_TRUE(f.tree->EditNode(f.node, 0));
    // The edited node is deleted, so the edit must be cancelled, and reported just once. The
    // fixture's node pointer is invalid from here on, and the rest of the test uses other nodes.
    f.tree->DeleteNode(f.node);
    EXPECT_FALSE(f.tree->IsEditing());
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(f.tree->RootNodeCount(), 1);

    // Editing another cell ends the current edit first.
    TUltraTreeNode *second = f.tree->GetFirst();
    ASSERT_TRUE(f.tree->EditNode(second, 0));
    QTest::keyClicks(f.editor(), QStringLiteral("kept"));
    // The flag is set after the typing and still decides what happens to the text, so it is read
    // when the edit ends, not when it starts.
    f.tree->AutoAcceptEditChange = true;
    TUltraTreeNode *third = f.tree->AddChild(nullptr);
    ASSERT_TRUE(f.tree->EditNode(third, 0));
    EXPECT_EQ(f.tree->Text(second, 0), QStringLiteral("kept"));

    // A tree freed while editing takes its editor with it.
    delete f.tree;
    f.tree = nullptr;
    // Handles events still queued after the deletion, which must not reach the freed tree or its
    // editor.
    QApplication::processEvents();
}

TEST(UltraStringTree, ManyRowsAddedAtOnceAreOneInsertAndSortWhole)
{
    TUltraStringTree tree;
    tree.SetColumnTitles({QStringLiteral("Number")});
    int inserts = 0;
    // The model reports each inserted range with one signal, so adding the nodes one by one would
    // count 3000 instead of 1.
    QObject::connect(tree.model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    tree.SetRootNodeCount(3000);
    EXPECT_EQ(inserts, 1);
    ASSERT_EQ(tree.RootNodeCount(), 3000);
    ASSERT_EQ(tree.model()->rowCount(), 3000);
    // 7 and 3000 share no factor, so the texts hold each number from 0 to 2999 exactly once. For
    // example, i = 429 gives 3003 % 3000 = 3.
    for (int i = 0; i < 3000; ++i) {
        TUltraTreeNode *node = tree.RootNode()->Child(i);
        EXPECT_EQ(node->Index(), i);
        // Numbers that a sort mixes well: 0, 7, 14, ... taken modulo 3000.
        node->Texts = {QString::number(i * 7 % 3000)};
    }
    // Raising the count adds only the two new nodes, again as one insert. The existing nodes keep
    // their texts, which the final check of all 3002 numbers relies on.
    tree.SetRootNodeCount(3002);
    EXPECT_EQ(inserts, 2);
    tree.RootNode()->Child(3000)->Texts = {QStringLiteral("3000")};
    tree.RootNode()->Child(3001)->Texts = {QStringLiteral("3001")};

    // This hook gets no direction. It always compares ascending, and SortTree reverses the outcome
    // for a descending sort.
    tree.OnCompareNodes = [](TUltraStringTree *sender, TUltraTreeNode *a, TUltraTreeNode *b, int column, int &result) {
        result = sender->Text(a, column).toInt() - sender->Text(b, column).toInt();
    };
    tree.SortTree(0, Qt::DescendingOrder);
    int row = 0;
    for (TUltraTreeNode *node = tree.GetFirst(); node; node = tree.GetNext(node), ++row) {
        EXPECT_EQ(node->Index(), row);
        // The numbers 0 to 3001 occur once each, so descending order puts 3001 in row 0 and 0 in
        // row 3001.
        EXPECT_EQ(tree.Text(node, 0).toInt(), 3001 - row);
        EXPECT_EQ(tree.NodeFromIndex(tree.model()->index(row, 0)), node);
    }
    EXPECT_EQ(row, 3002);
}

TEST(UltraSkinTreeAdapter, ASortOrdersAsItsTextComparisonInEveryLocale)
{
    const QLocale saved;
    const QStringList texts = {"b", "C", "a", "", "B", "Ärger", "apple", "", "Zebra", "zoo", "éclair", "Eagle"};
    for (const QLocale &locale :
         {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        TreeFixture fixture(rowsOf(texts));
        for (const Qt::SortOrder direction : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            // The expected list starts from the unsorted texts each time, while the tree goes into
            // its second sort already sorted. Both still agree because equal texts keep their
            // order in every stable sort, whichever direction it takes.
            QStringList expected = texts;
            std::stable_sort(expected.begin(), expected.end(), [&](const QString &a, const QString &b) {
                const int result = fixture.adapter.CompareTexts(a, b, direction);
                // For descending order the sign is reversed, not the finished list. Equal texts
                // give false both ways, so stable_sort leaves them in their first order.
                return direction == Qt::DescendingOrder ? result > 0 : result < 0;
            });
            // SortByColumn toggles the direction before it sorts, so the opposite one is set here
            // to make the sort run in the wanted direction.
            fixture.tree.SetSortDirection(direction == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
            fixture.adapter.SortByColumn(0);
            ASSERT_EQ(fixture.tree.SortDirection(), direction);
            EXPECT_EQ(show(fixture.column(0)), show(expected));
        }
    }
    // Many rows: every key made during the sort stays valid while later
    // ones are added.
    QLocale::setDefault(QLocale::c());
    QStringList many;
    // Every seventh text starts with a small letter, the others with a capital and a mixed number:
    // i = 1 gives "Song 1919", as 7919 % 3000 is 1919. The largest product, 2999 * 7919, still
    // fits in an int.
    for (int i = 0; i < 3000; ++i)
        many << (i % 7 ? QStringLiteral("Song %1").arg(i * 7919 % 3000) : QStringLiteral("song %1").arg(i));
    TreeFixture fixture(rowsOf(many));
    QStringList expected = many;
    std::stable_sort(expected.begin(), expected.end(), [&](const QString &a, const QString &b) {
        return fixture.adapter.CompareTexts(a, b, Qt::AscendingOrder) < 0;
    });
    fixture.adapter.SortByColumn(0);
    EXPECT_EQ(fixture.column(0), expected);
    QLocale::setDefault(saved);
}

TEST(UltraSkinTreeAdapter, AViewOverAnyModelSortsInTheTreesOrderThroughItsHooks)
{
    // The same texts in a string tree and in a view: both orders agree.
    const QStringList titles = {QStringLiteral("beta"),  QString(),
                                QStringLiteral("Alpha"), QStringLiteral("gamma"),
                                QStringLiteral("ALPHA"), QStringLiteral("Éclair")};
    TreeFixture fixture(rowsOf(titles));
    QStandardItemModel model(0, 2);
    // Column 1 counts down from 10 to 5, so sorting it as numbers in ascending order turns the
    // starting rows around.
    for (int row = 0; row < titles.size(); ++row)
        model.appendRow({new QStandardItem(titles[row]), new QStandardItem(QString::number(10 - row))});
    QTreeView view;
    view.setModel(&model);
    TUltraSkinTreeAdapter adapter;
    adapter.BindView(&view);
    EXPECT_EQ(adapter.View(), &view);
    EXPECT_EQ(adapter.Tree(), nullptr);

    std::vector<std::string> log;
    std::vector<int> lastOrder;
    adapter.OnVetoSort = [&](TUltraSkinTreeAdapter *, int column) { return column == 5; };
    adapter.OnBeforeSort = [&](TUltraSkinTreeAdapter *) { log.push_back("before"); };
    adapter.OnAfterSort = [&](TUltraSkinTreeAdapter *) { log.push_back("after"); };
    // The rows take the order handed over.
    adapter.OnPutRowOrder = [&](TUltraSkinTreeAdapter *, const std::vector<int> &order) {
        log.push_back("order");
        lastOrder = order;
        // The order names rows by their old positions, so all rows are copied before any is
        // removed. They are clones because removeRows deletes the items that the model owns.
        QList<QList<QStandardItem *>> rows;
        for (const int row : order) {
            QList<QStandardItem *> cells;
            for (int column = 0; column < model.columnCount(); ++column)
                cells << model.item(row, column)->clone();
            rows << cells;
        }
        model.removeRows(0, model.rowCount());
        for (const QList<QStandardItem *> &cells : rows)
            model.appendRow(cells);
    };
    const auto viewColumn = [&](int column) {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts << model.item(row, column)->text();
        return texts;
    };

    // The view sorts by the header's signal and the tree by a direct call. Both begin ascending
    // and toggle on the second round, so their orders can be compared each time. "Alpha" and
    // "ALPHA" differ only in case and test that equal rows stay in order.
    for (const Qt::SortOrder direction : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        emit view.header()->sectionClicked(0);
        fixture.adapter.SortByColumn(0);
        EXPECT_EQ(adapter.ViewSortDirection(), direction);
        EXPECT_EQ(view.header()->sortIndicatorSection(), 0);
        EXPECT_EQ(view.header()->sortIndicatorOrder(), direction);
        EXPECT_EQ(viewColumn(0), fixture.column(0)) << "the same order as the tree's";
        EXPECT_TRUE(viewColumn(0).last().isEmpty()) << "the empty text last";
    }
    EXPECT_EQ(log, (std::vector<std::string>{"before", "order", "after", "before", "order", "after"}));

    // The window compares rows itself: column 1 as numbers.
    adapter.OnCompareRows = [&](TUltraSkinTreeAdapter *, int row1, int row2, int &result, Qt::SortOrder, int column) {
        if (column != 1)
            return false;
        result = model.item(row1, 1)->text().toInt() - model.item(row2, 1)->text().toInt();
        return true;
    };
    // The loop above ended with a descending sort, so the toggle makes this one ascending.
    adapter.SortByColumn(1);
    EXPECT_EQ(viewColumn(1), (QStringList{QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                                          QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10")}));

    // A refused column changes nothing, not even the direction.
    log.clear();
    // The two calls below are stopped in different ways: the veto hook refuses column 5, but it
    // lets -1 through, so the adapter itself must ignore a negative column.
    const QStringList before = viewColumn(0);
    adapter.SortByColumn(5);
    adapter.SortByColumn(-1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(viewColumn(0), before);
    EXPECT_EQ(view.header()->sortIndicatorSection(), 1);
    EXPECT_EQ(adapter.ViewSortDirection(), Qt::AscendingOrder);

    // Bound to a tree again, the view's clicks no longer sort.
    adapter.Bind(&fixture.tree);
    // An adapter serves either a view or a tree, and binding one lets go of the other. The hooks
    // are still set, so a sort started by the click below would show up in the log.
    EXPECT_EQ(adapter.View(), nullptr);
    emit view.header()->sectionClicked(0);
    EXPECT_TRUE(log.empty());
}
