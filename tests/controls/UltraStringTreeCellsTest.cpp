// The string tree's check boxes, cell pictures, hints and cursors.

#include "controls/UltraMaskedImageList.h"
#include "controls/UltraStringTree.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A shown tree of four columns with rows numbered from 1, and shortcuts to its nodes and model
// indexes, which count from 0.
struct CellsTree
{
    TUltraStringTree tree;
    explicit CellsTree(int rows)
    {
        // The columns are set before the rows, whose Texts follow the same order. Column 2 has no
        // text, which leaves it free for the picture, hint and cursor tests.
        tree.SetColumnTitles(
            {QStringLiteral("Id"), QStringLiteral("Title"), QStringLiteral("="), QStringLiteral("Artist")});
        for (int i = 0; i < rows; ++i)
            tree.AddChild(nullptr)->Texts = {QString::number(i + 1), QStringLiteral("Song %1").arg(i + 1), QString(),
                                             QStringLiteral("Artist")};
        // The size and the showing matter to the tests that click, move the mouse or grab the
        // viewport, since these need cells laid out on the screen.
        tree.resize(500, 200);
        tree.show();
    }
    TUltraTreeNode *row(int i) const { return tree.RootNode()->Child(i); }
    QModelIndex cell(int i, int column) const { return tree.IndexOf(row(i), column); }
};

// Compares without the alpha byte, as a grabbed picture may carry another alpha than the colour
// asked for. Points outside the picture are skipped, so a cell may reach beyond the visible part.
int countColour(const QImage &shot, const QRect &area, QRgb colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += shot.valid(x, y) && (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return count;
}

} // namespace

TEST(UltraStringTreeCells, CheckBoxesLiveInTheMainColumnOnly)
{
    CellsTree f(3);
    EXPECT_EQ(f.tree.MainColumn(), 0);
    // An invalid value for the check state means no box at all, which is different from
    // Qt::Unchecked, a box that is empty.
    EXPECT_FALSE(f.tree.model()->data(f.cell(0, 0), Qt::CheckStateRole).isValid());
    f.tree.SetMainColumn(1);
    f.tree.SetCheckBoxes(true);
    EXPECT_EQ(f.tree.MainColumn(), 1);
    EXPECT_TRUE(f.tree.model()->flags(f.cell(0, 1)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(f.tree.model()->flags(f.cell(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(f.tree.model()->data(f.cell(0, 1), Qt::CheckStateRole), QVariant(Qt::Unchecked));
    EXPECT_FALSE(f.tree.model()->data(f.cell(0, 3), Qt::CheckStateRole).isValid());

    // Set by the program: no event. Set by the user's box: the event.
    QList<TUltraTreeNode *> fired;
    f.tree.OnChecked = [&](TUltraStringTree *, TUltraTreeNode *node, int) { fired.append(node); };
    f.tree.SetChecked(f.row(2), true);
    EXPECT_TRUE(f.row(2)->Checked());
    EXPECT_TRUE(fired.isEmpty());
    // Qt's item views hand a click on a check box to the model in this way, so this call counts as
    // the user's and fires OnChecked.
    ASSERT_TRUE(f.tree.model()->setData(f.cell(0, 1), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(f.row(0)->Checked());
    EXPECT_EQ(fired, QList<TUltraTreeNode *>{f.row(0)});
    // The list follows the order of the rows, not that of the checking: row 2 was checked first
    // but comes last.
    EXPECT_EQ(f.tree.CheckedNodes(), (std::vector<TUltraTreeNode *>{f.row(0), f.row(2)}));

    // A click on the box, as the user makes it.
    const QRect title = f.tree.CellRect(f.row(1), 1);
    // Ten pixels in from the left edge of the main column's cell lands on the box and not on the
    // text.
    QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {}, QPoint(title.left() + 10, title.center().y()));
    EXPECT_TRUE(f.row(1)->Checked());
    EXPECT_EQ(fired.size(), 2);

    f.tree.SetCheckBoxes(false);
    EXPECT_FALSE(f.tree.model()->data(f.cell(0, 1), Qt::CheckStateRole).isValid());
}

TEST(UltraStringTreeCells, PicturesComeFromTheImageListAtTheIndexAsked)
{
    CellsTree f(2);
    TUltraMaskedImageList images(16, 16);
    QImage green(16, 16, QImage::Format_ARGB32);
    green.fill(qRgb(0, 200, 0));
    QImage blue(16, 16, QImage::Format_ARGB32);
    blue.fill(qRgb(0, 0, 200));
    // The order of adding gives the indexes: green is 0 and blue is 1.
    images.Add(green, QImage());
    images.Add(blue, QImage());
    // Other columns leave the index as it came in, which must mean no picture, as the check of
    // column 1 below shows.
    f.tree.OnGetImageIndex = [](TUltraStringTree *, TUltraTreeNode *node, int column, int &index) {
        if (column == 2)
            index = node->Index() == 0 ? 1 : 7; // 7: past the list's end, nothing
    };
    // Without a list nothing is drawn.
    EXPECT_FALSE(f.tree.model()->data(f.cell(0, 2), Qt::DecorationRole).isValid());
    f.tree.SetImages(&images);
    EXPECT_TRUE(f.tree.model()->data(f.cell(0, 2), Qt::DecorationRole).isValid());
    EXPECT_FALSE(f.tree.model()->data(f.cell(1, 2), Qt::DecorationRole).isValid());
    EXPECT_FALSE(f.tree.model()->data(f.cell(0, 1), Qt::DecorationRole).isValid());

    // Makes the column wide enough to show the 16-pixel picture whole.
    f.tree.header()->resizeSection(2, 40);
    const QImage shot = f.tree.viewport()->grab().toImage();
    // The full picture has 16 * 16 = 256 pixels; 150 is enough to prove the blue one is there
    // without fixing every pixel. No green at all proves that index 1 was not taken for 0.
    EXPECT_GE(countColour(shot, f.tree.CellRect(f.row(0), 2), qRgb(0, 0, 200)), 150);
    EXPECT_EQ(countColour(shot, f.tree.CellRect(f.row(0), 2), qRgb(0, 200, 0)), 0);
    EXPECT_EQ(countColour(shot, f.tree.CellRect(f.row(1), 2), qRgb(0, 0, 200)), 0);
}

TEST(UltraStringTreeCells, HintsAreTheWindowsElseACutOffText)
{
    CellsTree f(1);
    // The handler fills in a hint for column 2 only. Elsewhere the hint stays empty, and the tree
    // falls back to the cell's text if the column is too narrow for it.
    f.tree.OnGetHint = [](TUltraStringTree *, TUltraTreeNode *, int column, QString &hint) {
        if (column == 2)
            hint = QStringLiteral("Click me");
    };
    EXPECT_EQ(f.tree.Hint(f.row(0), 2), QStringLiteral("Click me"));
    // The same cell is tried wide and narrow: at 300 pixels the text fits and there is no hint, at
    // 20 it is cut off and becomes the hint.
    f.tree.header()->resizeSection(1, 300);
    EXPECT_TRUE(f.tree.TextFits(f.row(0), 1));
    EXPECT_EQ(f.tree.Hint(f.row(0), 1), QString());
    f.tree.header()->resizeSection(1, 20);
    EXPECT_FALSE(f.tree.TextFits(f.row(0), 1));
    EXPECT_EQ(f.tree.Hint(f.row(0), 1), QStringLiteral("Song 1"));
    EXPECT_EQ(f.tree.Hint(nullptr, 1), QString());
}

TEST(UltraStringTreeCells, TheCursorFollowsTheCellUnderTheMouse)
{
    CellsTree f(2);
    // Without tracking, Qt sends a widget move events only while a mouse button is held.
    f.tree.setMouseTracking(true);
    f.tree.OnGetCursor = [](TUltraStringTree *, TUltraTreeNode *, int column, Qt::CursorShape &cursor) {
        if (column == 2)
            cursor = Qt::PointingHandCursor;
    };
    f.tree.header()->resizeSection(2, 40);
    QTest::mouseMove(f.tree.viewport(), f.tree.CellRect(f.row(1), 2).center());
    EXPECT_EQ(f.tree.viewport()->cursor().shape(), Qt::PointingHandCursor);
    // The handler leaves the cursor alone in column 3, so the arrow has to come back and the hand
    // must not stay from the cell before.
    QTest::mouseMove(f.tree.viewport(), f.tree.CellRect(f.row(1), 3).center());
    EXPECT_EQ(f.tree.viewport()->cursor().shape(), Qt::ArrowCursor);
}
