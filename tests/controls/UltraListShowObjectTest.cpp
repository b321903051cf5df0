// The two-level owner-drawn list: layout, scrolling, painting, hit tests,
// selection by clicks and by the rubber band, drags, popups and hints.

#include "controls/UltraBalloonTip.h"
#include "controls/UltraListShowItems.h"
#include "controls/UltraListShowObject.h"
#include "controls/UltraListShowSelection.h"
#include "controls/UltraMargin.h"
#include "controls/UltraShowScope.h"

#include "ImageAssertions.h"
#include "QtApp.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <vector>

using testing_support::PixelIs;
using testing_support::PixelsAre;
using testing_support::RegionIs;

namespace {

constexpr QRgb Background = 0xFFEEEEEE;
constexpr QRgb GroupColor = 0xFF3050A0;
constexpr QRgb RowColor = 0xFFFFFFFF;
constexpr QRgb SelectedColor = 0xFF20C040;

using Address = std::tuple<int, int, int>;

// Groups of rows. A group is a heading, its rows and a foot; its rectangle
// covers them all. Rows are indented and leave a gap at the right, so that
// there are points beside them that hit nothing.
struct Geometry
{
    int Header = 24;
    int Row = 20;
    int Foot = 4;
    int Indent = 8;
    int RightGap = 10;
};

class GroupList;

// Places rows from the group sizes alone, so it answers for any address.
class GroupPainter : public TUltraListShowItemObject
{
public:
    GroupPainter(GroupList *list, const Geometry &geometry);

    void GetItemRect(int level, int parentIndex, int index, TUltraRect &rect) override;
    void PaintItem() override;
    void MeasureItem() override { ++measured; }

    int measured = 0;
    long rectCalls = 0;
    int painted = 0;
    // Rows painted in a colour of their own (by their index modulo 500),
    // so that a row painted in the wrong place shows.
    bool Striped = false;
    // Rows of group 0 that do not exist: their rectangles are empty.
    std::set<int> Missing;
    // The rows below the top level as they were painted.
    std::vector<Address> paintedRows;

private:
    void PlaceItem(int level, int parentIndex, int index, TUltraRect &rect) const;

    GroupList *FList;
    Geometry FGeometry;
};

class GroupList : public TUltraListShowObject
{
public:
    explicit GroupList(std::vector<int> groups, const Geometry &geometry = {})
        : Groups(std::move(groups))
    {
        int top = 0;
        for (int rows : Groups) {
            GroupTops.push_back(top);
            top += geometry.Header + rows * geometry.Row + geometry.Foot;
        }
        SetRowPainter(new GroupPainter(this, geometry));
    }

    GroupPainter &Painter() const { return *static_cast<GroupPainter *>(RowPainter()); }

    // What painting gave by walking every row of the visible groups.
    QImage PaintedByWholeWalk()
    {
        QImage image(size(), QImage::Format_ARGB32_Premultiplied);
        TUltraControl::PaintLayer(image);
        PaintBackground();
        ForEachShownItem(
            [this](TUltraListShowObject *sender, int level, int parentIndex, int index, const TUltraRect &rect) {
                return PaintItemProc(sender, level, parentIndex, index, rect);
            });
        return image;
    }
    // What hit testing gave by walking every row of the visible groups: the
    // row under the point, a group's row before the group.
    Address HitByWholeWalk(QPoint point)
    {
        const QPoint content = point + QPoint(HorzOffset(), VertOffset());
        Address found{-1, -1, -1};
        ForEachShownItem([&](TUltraListShowObject *, int level, int parentIndex, int index, const TUltraRect &rect) {
            if (rect.ContainsInclusive(content.x(), content.y()) && level > std::get<0>(found))
                found = {level, parentIndex, index};
            return true;
        });
        return found;
    }

    // Where the groups begin is fixed when the list is made: only the last
    // group may change its size later (followed by a layout).
    std::vector<int> Groups;
    std::vector<int> GroupTops;
    std::map<Address, std::pair<QString, QString>> Hints;
    int drags = 0;

    int GetLevelCount() override { return 2; }
    int GetChildCount(int level, int, int index) override
    {
        if (level == 0 && index < 0)
            return int(Groups.size());
        if (level == 0 && index < int(Groups.size()))
            return Groups[size_t(index)];
        return 0;
    }
    bool GetItemHint(int level, int parentIndex, int index, QString &title, QString &text) override
    {
        const auto found = Hints.find({level, parentIndex, index});
        if (found == Hints.end())
            return false;
        title = found->second.first;
        text = found->second.second;
        return true;
    }

protected:
    // The drag itself takes the mouse until a drop; the tests count starts.
    void DoStartDrag() override
    {
        ++drags;
        CancelMouseTracking();
    }
};

GroupPainter::GroupPainter(GroupList *list, const Geometry &geometry)
    : TUltraListShowItemObject(list), FList(list), FGeometry(geometry)
{
}

void GroupPainter::PlaceItem(int level, int parentIndex, int index, TUltraRect &rect) const
{
    const auto groupHeight = [&](int g) {
        return FGeometry.Header + FList->Groups[size_t(g)] * FGeometry.Row + FGeometry.Foot;
    };
    const int group = level == 0 ? index : parentIndex;
    if (group < 0 || group >= int(FList->Groups.size()) || (level == 1 && group == 0 && Missing.count(index))) {
        rect = TUltraRect::InclusiveFromSize(0, 0, 0, 0);
        return;
    }
    const int top = FList->GroupTops[size_t(group)];
    const int right = FList->width() - 1 - FGeometry.RightGap;
    if (level == 0)
        rect = {0, top, right, top + groupHeight(group) - 1};
    else
        rect = TUltraRect::InclusiveFromSize(FGeometry.Indent, top + FGeometry.Header + index * FGeometry.Row,
                                             right - FGeometry.Indent + 1, FGeometry.Row);
}

void GroupPainter::GetItemRect(int level, int parentIndex, int index, TUltraRect &rect)
{
    ++rectCalls;
    PlaceItem(level, parentIndex, index, rect);
}

void GroupPainter::PaintItem()
{
    ++painted;
    QPainter painter(FList->PaintBuffer());
    TUltraRect rect;
    PlaceItem(ItemData()->Level(), ItemData()->ParentIndex(), ItemData()->Index(), rect);
    const QRect shown = rect.Translated(-FList->HorzOffset(), -FList->VertOffset()).ToQRectInclusive();
    const int index = ItemData()->Index();
    QRgb color = ItemData()->Level() == 0 ? GroupColor : IsSelected() ? SelectedColor : RowColor;
    if (ItemData()->Level() > 0) {
        paintedRows.push_back({ItemData()->Level(), ItemData()->ParentIndex(), index});
        if (Striped && color == RowColor)
            color = qRgb(index % 500 / 2, 255 - index % 500 / 2, index % 2 ? 60 : 200);
    }
    painter.fillRect(shown, QColor::fromRgba(color));
}

void send(QWidget &widget, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    Qt::MouseButtons held = button;
    if (type == QEvent::MouseButtonRelease)
        held = Qt::NoButton;
    QMouseEvent event(type, QPointF(pos), QPointF(widget.mapToGlobal(pos)), button, held, modifiers);
    QApplication::sendEvent(&widget, &event);
}

void moveTo(QWidget &widget, QPoint pos, Qt::MouseButtons held = Qt::LeftButton)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(pos), QPointF(widget.mapToGlobal(pos)), Qt::NoButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void click(QWidget &widget, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    send(widget, QEvent::MouseButtonPress, pos, Qt::LeftButton, modifiers);
    send(widget, QEvent::MouseButtonRelease, pos, Qt::LeftButton, modifiers);
}

Address hitAt(TUltraListShowObject &list, QPoint point)
{
    int level = -1, parentIndex = -1, index = -1;
    TUltraRect rect;
    if (!list.GetItemAtPos(point, level, parentIndex, index, rect))
        return {-1, -1, -1};
    return {level, parentIndex, index};
}

// The same pixels; the pictures are written out when they differ.
::testing::AssertionResult SameImage(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "sizes differ";
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return ::testing::AssertionFailure()
                       << "first difference at " << x << "," << y << " ("
                       << testing_support::DumpImage(actual, QStringLiteral("actual")).toStdString() << ", "
                       << testing_support::DumpImage(expected, QStringLiteral("expected")).toStdString() << ")";
    return ::testing::AssertionSuccess();
}

std::set<Address> selected(const TUltraListShowObject &list)
{
    std::set<Address> rows;
    const TUltraListShowSelectedItemsObject &selection = *list.Selection();
    for (int i = 0; i < selection.GetCount(); ++i) {
        const TUltraListShowItemData &data = *selection.GetItem(i)->ItemData();
        rows.insert({data.Level(), data.ParentIndex(), data.Index()});
    }
    return rows;
}

Address focused(const TUltraListShowObject &list)
{
    const TUltraListShowItemData &data = *list.Selection()->FocusedItem()->ItemData();
    return {data.Level(), data.ParentIndex(), data.Index()};
}

std::vector<int> shownRows(const TUltraListShowObject &list)
{
    std::vector<int> rows;
    const TUltraShowScopeItems &items = *list.ShowScope()->ShowItems();
    for (int i = 0; i < items.ScopeCount(); ++i)
        rows.push_back(items.ScopeItem(i)->ShowIndex);
    return rows;
}

// A list in a window, beside its scroll bar.
struct ListFixture
{
    explicit ListFixture(std::vector<int> groups, QSize size = {200, 250}, QPoint at = {0, 0},
                         const Geometry &geometry = {})
        : list(new GroupList(std::move(groups), geometry)), bar(new QScrollBar(&window))
    {
        window.resize(at.x() + size.width() + 20, at.y() + size.height() + 10);
        list->setParent(&window);
        list->SetScrollBar(bar);
        bar->setGeometry(at.x() + size.width(), at.y(), 16, size.height());
        list->SetBounds(at.x(), at.y(), size.width(), size.height());
    }

    QWidget window;
    GroupList *list;
    QScrollBar *bar;
};

// Ten groups of 100 pixels without rows: 1000 pixels of content.
Geometry tallGroups()
{
    Geometry geometry;
    geometry.Header = 96;
    return geometry;
}

} // namespace

// ---------------------------------------------------------------- layout and painting

TEST(UltraListShowObject, GroupsAndRowsAreLaidOutAndPaintedInTheListsOwnCoordinates)
{
    // Groups of 68, 28 and 88 pixels; the list sits away from its parent's
    // corner, which must not move what it draws into its own buffer.
    ListFixture f({2, 0, 3}, {200, 250}, {30, 40});
    GroupList &list = *f.list;
    EXPECT_EQ(list.ContentHeight(), 184);
    EXPECT_EQ(shownRows(list), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(f.bar->maximum(), 0);
    EXPECT_EQ(f.bar->orientation(), Qt::Vertical);
    EXPECT_EQ(f.bar->focusPolicy(), Qt::NoFocus);

    QImage image;
    list.renderTo(image);
    EXPECT_TRUE(PixelsAre(image, {
                                     {0, 0, GroupColor},     // heading of group 0
                                     {8, 24, RowColor},      // first row
                                     {189, 63, RowColor},    // second row's last pixel
                                     {4, 30, GroupColor},    // indent beside a row
                                     {100, 66, GroupColor},  // foot
                                     {100, 80, GroupColor},  // group 1 has no rows
                                     {189, 183, GroupColor}, // last pixel of the content
                                     {190, 5, Background},   // right of the rows
                                     {100, 184, Background}, // below the content
                                     {5, 245, Background},
                                 }));
    // Parents are painted before their children: five rows, three groups.
    auto *painter = static_cast<GroupPainter *>(list.RowPainter());
    EXPECT_EQ(painter->painted, 8);
}

TEST(UltraListShowObject, AnEmptyListPaintsItsBackgroundOnly)
{
    ListFixture f({}, {120, 300});
    EXPECT_EQ(f.list->ContentHeight(), 0);
    EXPECT_EQ(f.bar->minimum(), 0);
    EXPECT_EQ(f.bar->maximum(), 0);
    EXPECT_EQ(f.bar->pageStep(), 240);
    EXPECT_TRUE(shownRows(*f.list).empty());
    QImage image;
    f.list->renderTo(image);
    EXPECT_TRUE(RegionIs(image, image.rect(), Background));

    // Without a row painter there is nothing to lay out either.
    TUltraListShowObject bare;
    bare.BackColor = 0xFF102030;
    bare.SetBounds(0, 0, 50, 40);
    bare.renderTo(image);
    EXPECT_EQ(bare.ContentHeight(), 0);
    EXPECT_TRUE(RegionIs(image, image.rect(), 0xFF102030));
    int level, parentIndex, index;
    TUltraRect rect;
    EXPECT_FALSE(bare.GetItemAtPos(QPoint(5, 5), level, parentIndex, index, rect));
}

TEST(UltraListShowObject, PaintingAScrolledListShowsTheContentAtTheOffset)
{
    ListFixture f({3, 3}, {200, 100});
    f.list->SetVertOffset(50);
    EXPECT_EQ(f.list->VertOffset(), 50);
    QImage image;
    f.list->renderTo(image);
    // Content y 64 (row 2 of group 0) is at 14; the second group's heading
    // (content 88 .. 111) at 38 .. 61.
    EXPECT_TRUE(PixelsAre(image, {{100, 14, RowColor}, {100, 37, GroupColor}, {100, 38, GroupColor},
                                  {100, 62, RowColor}, {4, 70, GroupColor}}));
}

// ---------------------------------------------------------------- hit tests

TEST(UltraListShowObject, EveryPixelOfARowHitsItAndRowsOfAGroupComeBeforeIt)
{
    ListFixture f({2, 0, 3});
    const Address none{-1, -1, -1};
    const struct {
        QPoint point;
        Address row;
    } cases[] = {
        {{8, 24}, {1, 0, 0}},     // a row's top-left pixel
        {{189, 43}, {1, 0, 0}},   // its bottom-right pixel
        {{189, 44}, {1, 0, 1}},   // the next row's first line
        {{7, 30}, {0, -1, 0}},    // beside a row: the group that holds it
        {{100, 64}, {0, -1, 0}},  // the group's foot
        {{100, 67}, {0, -1, 0}},  // the group's last line
        {{100, 68}, {0, -1, 1}},  // between groups: the next group's first line
        {{0, 95}, {0, -1, 1}},    // a group without rows
        {{189, 179}, {1, 2, 2}},  // the last row's last pixel
        {{189, 183}, {0, -1, 2}}, // the content's last pixel
        {{190, 30}, none},        // right of every row
        {{100, 184}, none},       // past the end
        {{100, 249}, none},
    };
    for (const auto &c : cases) {
        int level = -1, parentIndex = -1, index = -1;
        TUltraRect rect;
        const bool hit = f.list->GetItemAtPos(c.point, level, parentIndex, index, rect);
        EXPECT_EQ(hit, c.row != none) << c.point.x() << "," << c.point.y();
        if (hit) {
            EXPECT_EQ(Address(level, parentIndex, index), c.row) << c.point.x() << "," << c.point.y();
            EXPECT_TRUE(rect.ContainsInclusive(c.point.x(), c.point.y()));
        }
    }

    // Scrolled, a client point lies over the content below it.
    ListFixture scrolled({3, 3}, {200, 100});
    scrolled.list->SetVertOffset(50);
    int level, parentIndex, index;
    TUltraRect rect;
    ASSERT_TRUE(scrolled.list->GetItemAtPos(QPoint(100, 13), level, parentIndex, index, rect));
    EXPECT_EQ(Address(level, parentIndex, index), Address(1, 0, 1));
    EXPECT_EQ(rect, (TUltraRect{8, 44, 189, 63}));
    ASSERT_TRUE(scrolled.list->GetItemAtPos(QPoint(100, 14), level, parentIndex, index, rect));
    EXPECT_EQ(Address(level, parentIndex, index), Address(1, 0, 2));
}

// ---------------------------------------------------------------- large groups and long lists

namespace {

// The rows of group 0 that reach content rows top..bottom.
std::vector<Address> rowsReaching(int count, int top, int bottom)
{
    std::vector<Address> rows;
    for (int i = 0; i < count; ++i)
        if (24 + 20 * i <= bottom && 43 + 20 * i >= top)
            rows.push_back({1, 0, i});
    return rows;
}

std::vector<Address> shifted(std::vector<Address> rows, int by)
{
    for (Address &row : rows)
        std::get<2>(row) += by;
    return rows;
}

// One level of rows 20 pixels high, placed from their index alone.
class FlatPainter : public TUltraListShowItemObject
{
public:
    using TUltraListShowItemObject::TUltraListShowItemObject;

    void GetItemRect(int, int, int index, TUltraRect &rect) override
    {
        ++rectCalls;
        rect = TUltraRect::InclusiveFromSize(0, 20 * index, ListView()->width(), 20);
    }
    void MeasureItem() override { ++measured; }

    long rectCalls = 0;
    int measured = 0;
};

class FlatList : public TUltraListShowObject
{
public:
    explicit FlatList(int rows)
        : Rows(rows)
    {
        SetRowPainter(new FlatPainter(this));
    }

    FlatPainter &Painter() const { return *static_cast<FlatPainter *>(RowPainter()); }
    int GetChildCount(int level, int, int index) override { return level == 0 && index < 0 ? Rows : 0; }

    int Rows;
};

} // namespace

TEST(UltraListShowObject, ALargeGroupPaintsAndHitTestsAsTheWalkOverEveryRowDid)
{
    // One group of 1,000 rows and one of 1,000,000, in lists 250 high. The
    // rows' colours repeat every 500 rows, so that the two show the same
    // pixels where they show rows 500 apart.
    ListFixture small({1000});
    ListFixture large({1000000});
    small.list->Painter().Striped = true;
    large.list->Painter().Striped = true;
    const int smallEnd = small.list->ContentHeight() - 250;
    const int largeEnd = large.list->ContentHeight() - 250;
    ASSERT_EQ(largeEnd, 24 + 20 * 1000000 + 4 - 250);
    const struct
    {
        const char *name;
        int smallOffset;
        int largeOffset;
        int shift; // of the large list's row indices
    } anchors[] = {
        {"the top", 0, 0, 0},
        {"a few pixels down", 13, 13, 0},
        {"row 500 less seven pixels", 24 + 20 * 500 + 7, 24 + 20 * 500 + 7, 0},
        {"row 500,000 beside row 500", 24 + 20 * 500 + 7, 24 + 20 * 500000 + 7, 499500},
        {"the end", smallEnd, largeEnd, 999000},
    };
    // Beside the rows, on them and right of them; on rows' edges.
    const int xs[] = {0, 7, 8, 100, 189, 190, 199};
    const int ys[] = {0, 1, 6, 7, 12, 13, 26, 27, 130, 235, 236, 248, 249};
    for (const auto &a : anchors) {
        SCOPED_TRACE(a.name);
        small.list->SetVertOffset(a.smallOffset);
        large.list->SetVertOffset(a.largeOffset);
        ASSERT_EQ(small.list->VertOffset(), a.smallOffset);
        ASSERT_EQ(large.list->VertOffset(), a.largeOffset);

        // The rows painted are those the view reaches, the first visible
        // one first, and the pixels are the whole walk's.
        QImage smallImage, largeImage;
        small.list->Painter().paintedRows.clear();
        large.list->Painter().paintedRows.clear();
        large.list->Painter().rectCalls = 0;
        small.list->renderTo(smallImage);
        large.list->renderTo(largeImage);
        EXPECT_LT(large.list->Painter().rectCalls, 200) << "no walk over the group";
        const std::vector<Address> expected = rowsReaching(1000, a.smallOffset, a.smallOffset + 249);
        EXPECT_EQ(small.list->Painter().paintedRows, expected);
        EXPECT_EQ(large.list->Painter().paintedRows, shifted(expected, a.shift));
        EXPECT_TRUE(SameImage(smallImage, small.list->PaintedByWholeWalk()));
        EXPECT_TRUE(SameImage(largeImage, smallImage));

        for (int y : ys)
            for (int x : xs) {
                const QPoint point(x, y);
                const Address walked = small.list->HitByWholeWalk(point);
                EXPECT_EQ(hitAt(*small.list, point), walked) << x << "," << y;
                const Address answer = hitAt(*large.list, point);
                EXPECT_EQ(answer, std::get<0>(walked) == 1 ? shifted({walked}, a.shift)[0] : walked) << x << "," << y;
            }
    }
}

TEST(UltraListShowObject, RowsWithoutRectanglesDoNotMisleadTheSearch)
{
    // Every third row of the group is missing, and so is a run of 200: the
    // search looks past them, and painting and hit tests answer as the walk
    // over every row did.
    ListFixture f({1000});
    GroupList &list = *f.list;
    list.Painter().Striped = true;
    for (int i = 0; i < 1000; i += 3)
        list.Painter().Missing.insert(i);
    for (int i = 400; i < 600; ++i)
        list.Painter().Missing.insert(i);
    for (int offset : {0, 24 + 20 * 390, 24 + 20 * 450, 24 + 20 * 599 + 3, 24 + 20 * 997}) {
        list.SetVertOffset(offset);
        QImage image;
        list.renderTo(image);
        EXPECT_TRUE(SameImage(image, list.PaintedByWholeWalk())) << offset;
        for (int y = 0; y < 250; y += 3)
            EXPECT_EQ(hitAt(list, QPoint(100, y)), list.HitByWholeWalk(QPoint(100, y))) << offset << ", " << y;
    }
}

TEST(UltraListShowObject, ALongListScrollsWithoutAWalkFromItsFirstRow)
{
    QWidget window;
    auto *list = new FlatList(1000000);
    list->setParent(&window);
    auto *bar = new QScrollBar(&window);
    list->SetScrollBar(bar);
    list->SetBounds(0, 0, 200, 250);
    EXPECT_EQ(list->Painter().measured, 1000000) << "a layout prepares each row once";
    ASSERT_EQ(list->ContentHeight(), 20000000);

    const struct
    {
        int offset;
        int first, last; // the rows shown
    } cases[] = {
        {0, 0, 12},
        {5, 0, 12},
        {20 * 500000 + 7, 500000, 500012},
        {20 * 999990, 999987, 999999}, // as far as the content goes
        {20, 1, 13},
    };
    for (const auto &c : cases) {
        list->Painter().rectCalls = 0;
        list->SetVertOffset(c.offset);
        std::vector<int> expected;
        for (int row = c.first; row <= c.last; ++row)
            expected.push_back(row);
        EXPECT_EQ(shownRows(*list), expected) << c.offset;
        EXPECT_LT(list->Painter().rectCalls, 100) << c.offset;
        const int top = list->VertOffset();
        EXPECT_EQ(hitAt(*list, QPoint(100, 0)), Address(0, -1, top / 20)) << c.offset;
        EXPECT_EQ(hitAt(*list, QPoint(100, 249)), Address(0, -1, (top + 249) / 20)) << c.offset;
    }

    list->Painter().measured = 0;
    list->SetBounds(0, 0, 200, 300);
    EXPECT_EQ(list->Painter().measured, 1000000) << "a resize prepares each row once";
}

namespace {

// Flat rows placed from a table of tops (row i spans Tops[i] .. Tops[i + 1]
// - 1), 10 pixels short of the list's right edge so that points there hit
// nothing; each painted in a colour of its index modulo 50.
class TablePainter : public TUltraListShowItemObject
{
public:
    TablePainter(TUltraListShowObject *list, std::vector<int> tops, bool uniform)
        : TUltraListShowItemObject(list)
        , Tops(std::move(tops))
    {
        UniformTopRows = uniform;
    }

    void GetItemRect(int, int, int index, TUltraRect &rect) override
    {
        ++rectCalls;
        rect = {0, Tops[size_t(index)], ListView()->width() - 11, Tops[size_t(index) + 1] - 1};
    }
    void MeasureItem() override { ++measured; }
    void PaintItem() override
    {
        TUltraRect rect;
        const int index = ItemData()->Index();
        GetItemRect(0, -1, index, rect);
        QPainter painter(ListView()->PaintBuffer());
        painter.fillRect(rect.Translated(0, -ListView()->VertOffset()).ToQRectInclusive(),
                         QColor::fromRgb(index % 50 * 5, 255 - index % 50 * 5, index % 2 ? 60 : 200));
    }

    const std::vector<int> Tops;
    long rectCalls = 0;
    int measured = 0;
};

class TableList : public TUltraListShowObject
{
public:
    int GetChildCount(int level, int, int index) override
    {
        return level == 0 && index < 0 ? int(Painter().Tops.size()) - 1 : 0;
    }
    TablePainter &Painter() const { return *static_cast<TablePainter *>(RowPainter()); }
};

// count + 1 tops of rows as high as height gives for their index.
std::vector<int> topsOf(int count, const std::function<int(int)> &height)
{
    std::vector<int> tops{0};
    tops.reserve(size_t(count) + 1);
    for (int i = 0; i < count; ++i)
        tops.push_back(tops.back() + height(i));
    return tops;
}

struct TableFixture
{
    TableFixture(std::vector<int> tops, bool uniform)
        : list(new TableList)
        , bar(new QScrollBar(&window))
    {
        list->SetRowPainter(new TablePainter(list, std::move(tops), uniform));
        window.resize(240, 320);
        list->setParent(&window);
        list->SetScrollBar(bar);
        bar->setGeometry(200, 0, 16, 250);
        list->SetBounds(0, 0, 200, 250);
    }

    QWidget window;
    TableList *list;
    QScrollBar *bar;
};

// A row address moved down by shift rows; no row stays no row.
Address movedDown(Address row, int shift)
{
    if (std::get<2>(row) >= 0)
        std::get<2>(row) += shift;
    return row;
}

// The rows that overlap content rows top..bottom, and the row under a
// content point, from the table alone.
std::vector<int> rowsOverlapping(const std::vector<int> &tops, int top, int bottom)
{
    std::vector<int> rows;
    for (size_t i = 0; i + 1 < tops.size(); ++i)
        if (tops[i] <= bottom && tops[i + 1] - 1 >= top)
            rows.push_back(int(i));
    return rows;
}

Address rowUnder(const std::vector<int> &tops, int width, QPoint content)
{
    if (content.x() < 0 || content.x() > width - 11)
        return {-1, -1, -1};
    for (size_t i = 0; i + 1 < tops.size(); ++i)
        if (content.y() >= tops[i] && content.y() < tops[i + 1])
            return {0, -1, int(i)};
    return {-1, -1, -1};
}

} // namespace

TEST(UltraListShowObject, UniformRowsAreLaidOutFromRowZeroAsTheWalkOverEveryRowDid)
{
    // The same 20-pixel rows measured one by one, and declared uniform at
    // 1,000 and at 1,000,000 rows. Colours repeat every 50 rows, so that the
    // long list shows the pixels of the short one 499,500 rows further on.
    const auto twenty = [](int) { return 20; };
    TableFixture walked(topsOf(1000, twenty), false);
    TableFixture small(topsOf(1000, twenty), true);
    TableFixture large(topsOf(1000000, twenty), true);
    EXPECT_EQ(walked.list->Painter().measured, 1000);
    EXPECT_LE(small.list->Painter().measured, 2);
    EXPECT_LE(large.list->Painter().measured, 2) << "no walk over every row";
    EXPECT_EQ(small.list->ContentHeight(), walked.list->ContentHeight());
    EXPECT_EQ(large.list->ContentHeight(), 20000000);
    EXPECT_EQ(large.bar->maximum(), 20000000 - 250);

    const int walkedEnd = walked.list->ContentHeight() - 250;
    const struct
    {
        const char *name;
        int offset;      // of the short lists
        int largeOffset; // of the long one
        int shift;       // of the long one's rows
    } anchors[] = {
        {"the top", 0, 0, 0},
        {"a few pixels down", 13, 13, 0},
        {"row 500 less seven pixels", 20 * 500 - 7, 20 * 500 - 7, 0},
        {"row 500,000 beside row 500", 20 * 500 - 7, 20 * 500000 - 7, 499500},
        {"the end", walkedEnd, 20000000 - 250, 999000},
    };
    const int xs[] = {0, 100, 189, 190, 199};
    const int ys[] = {0, 1, 6, 7, 12, 13, 19, 20, 130, 236, 248, 249};
    const auto sameAsWalked = [&](int shift) {
        EXPECT_EQ(shownRows(*small.list), shownRows(*walked.list));
        std::vector<int> expected = shownRows(*walked.list);
        for (int &row : expected)
            row += shift;
        EXPECT_EQ(shownRows(*large.list), expected);
        QImage walkedImage, smallImage, largeImage;
        walked.list->renderTo(walkedImage);
        small.list->renderTo(smallImage);
        large.list->renderTo(largeImage);
        EXPECT_TRUE(SameImage(smallImage, walkedImage));
        EXPECT_TRUE(SameImage(largeImage, walkedImage));
        for (int y : ys)
            for (int x : xs) {
                const QPoint point(x, y);
                const Address answer = hitAt(*walked.list, point);
                EXPECT_EQ(answer,
                          rowUnder(walked.list->Painter().Tops, 200, point + QPoint(0, walked.list->VertOffset())))
                    << x << "," << y;
                EXPECT_EQ(hitAt(*small.list, point), answer) << x << "," << y;
                EXPECT_EQ(hitAt(*large.list, point), movedDown(answer, shift)) << x << "," << y;
            }
    };
    for (const auto &a : anchors) {
        SCOPED_TRACE(a.name);
        walked.list->SetVertOffset(a.offset);
        small.list->SetVertOffset(a.offset);
        large.list->Painter().rectCalls = 0;
        large.list->SetVertOffset(a.largeOffset);
        EXPECT_LT(large.list->Painter().rectCalls, 100);
        ASSERT_EQ(walked.list->VertOffset(), a.offset);
        ASSERT_EQ(small.list->VertOffset(), a.offset);
        ASSERT_EQ(large.list->VertOffset(), a.largeOffset);
        sameAsWalked(a.shift);
    }

    // Resized at the end: each keeps its offset within the content, and the
    // long list is laid out from row 0 again.
    for (const QSize size : {QSize(150, 300), QSize(200, 180), QSize(200, 250)}) {
        SCOPED_TRACE(size.width() * 1000 + size.height());
        large.list->Painter().measured = 0;
        large.list->Painter().rectCalls = 0;
        for (TableFixture *f : {&walked, &small, &large})
            f->list->SetBounds(0, 0, size.width(), size.height());
        EXPECT_LE(large.list->Painter().measured, 2);
        EXPECT_LT(large.list->Painter().rectCalls, 100);
        EXPECT_EQ(small.list->VertOffset(), walked.list->VertOffset());
        EXPECT_EQ(large.list->VertOffset(), walked.list->VertOffset() + 20 * 999000);
        EXPECT_EQ(large.bar->maximum(), large.list->ContentHeight() - size.height());
    }
    sameAsWalked(999000);
}

TEST(UltraListShowObject, RowsOfVaryingHeightsAreMeasuredOneByOne)
{
    // Rows of 20, 35 and 12 pixels in turn; the same rows from a painter
    // that wrongly declares them uniform; and rows of 20 under a first row
    // of 44 declared uniform. Each is laid out from every row's rectangle.
    const std::vector<int> cycle = topsOf(1000, [](int i) { return std::array{20, 35, 12}[size_t(i % 3)]; });
    const std::vector<int> header = topsOf(1000, [](int i) { return i == 0 ? 44 : 20; });
    const struct
    {
        const char *name;
        const std::vector<int> &tops;
        bool uniform;
    } cases[] = {
        {"varying", cycle, false},
        {"varying, declared uniform", cycle, true},
        {"a taller first row, declared uniform", header, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TableFixture f(c.tops, c.uniform);
        TableList &list = *f.list;
        EXPECT_GE(list.Painter().measured, 1000) << "every row prepared";
        ASSERT_EQ(list.ContentHeight(), c.tops.back());
        for (const int offset : {0, 7, c.tops[500] - 3, c.tops[900] + 1, c.tops.back() - 250}) {
            list.SetVertOffset(offset);
            ASSERT_EQ(list.VertOffset(), offset);
            EXPECT_EQ(shownRows(list), rowsOverlapping(c.tops, offset, offset + 249)) << offset;
            for (int y = 0; y < 250; y += 7)
                for (int x : {0, 189, 190})
                    EXPECT_EQ(hitAt(list, QPoint(x, y)), rowUnder(c.tops, 200, QPoint(x, y + offset)))
                        << offset << ": " << x << "," << y;
        }
    }
}

TEST(UltraListShowObject, AResizePreparesEachGroupOnce)
{
    ListFixture f({3, 0, 5, 2}, {200, 100});
    GroupPainter &painter = f.list->Painter();
    for (const QSize size : {QSize(200, 300), QSize(150, 300), QSize(150, 60)}) {
        painter.measured = 0;
        f.list->SetBounds(0, 0, size.width(), size.height());
        EXPECT_EQ(painter.measured, 4) << size.width() << " x " << size.height();
    }
    // Called on its own, the scope's pass prepares them all again.
    painter.measured = 0;
    f.list->CalcShowScope();
    EXPECT_EQ(painter.measured, 4);
}

TEST(UltraListShowObject, ClampPointToClientWritesOnlyTheCoordinatesOutside)
{
    GroupList list({});
    list.Margin()->SetMargins(5, 6, 7, 8);
    list.SetBounds(0, 0, 200, 100); // client (5, 6) .. (192, 91)
    const struct {
        QPoint point;
        QPoint result;
    } cases[] = {
        {{50, 50}, {-1, -1}}, {{0, 0}, {5, 6}},     {{250, 50}, {192, -1}},
        {{50, 95}, {-1, 91}}, {{192, 91}, {-1, -1}}, {{-3, 300}, {5, 91}},
    };
    for (const auto &c : cases) {
        QPoint result(-1, -1);
        list.ClampPointToClient(c.point, result);
        EXPECT_EQ(result, c.result) << c.point.x() << "," << c.point.y();
    }
}

// ---------------------------------------------------------------- scrolling

TEST(UltraListShowObject, OffsetsStayWithinTheContentLessTheListsHeight)
{
    ListFixture f(std::vector<int>(10, 0), {200, 300}, {0, 0}, tallGroups());
    GroupList &list = *f.list;
    ASSERT_EQ(list.ContentHeight(), 1000);
    EXPECT_EQ(f.bar->maximum(), 700);
    EXPECT_EQ(f.bar->pageStep(), 240);
    EXPECT_EQ(shownRows(list), (std::vector<int>{0, 1, 2}));

    list.SetVertOffset(5000);
    EXPECT_EQ(list.VertOffset(), 700);
    EXPECT_EQ(f.bar->value(), 700);
    EXPECT_EQ(shownRows(list), (std::vector<int>{7, 8, 9}));
    list.SetVertOffset(-5);
    EXPECT_EQ(list.VertOffset(), 0);

    // The bar scrolls the list; rows that share a pixel with the view count.
    f.bar->setValue(350);
    EXPECT_EQ(list.VertOffset(), 350);
    EXPECT_EQ(shownRows(list), (std::vector<int>{3, 4, 5, 6}));

    // Grown to 600 while at 700: a view that still ends at the content's end.
    list.SetVertOffset(700);
    list.SetBounds(0, 0, 200, 600);
    EXPECT_EQ(list.VertOffset(), 400);
    EXPECT_EQ(f.bar->maximum(), 400);
    EXPECT_EQ(f.bar->value(), 400);
    EXPECT_EQ(shownRows(list), (std::vector<int>{4, 5, 6, 7, 8, 9}));

    // Content shorter than the list never scrolls.
    ListFixture shortList({1}, {200, 300}, {0, 0}, Geometry{72, 20, 8, 8, 10}); // 100 pixels
    ASSERT_EQ(shortList.list->ContentHeight(), 100);
    shortList.bar->setValue(50);
    EXPECT_EQ(shortList.list->VertOffset(), 0);
    shortList.list->SetVertOffset(50);
    EXPECT_EQ(shortList.list->VertOffset(), 0);
}

TEST(UltraListShowObject, TheWheelMovesOneStepPerNotchHoweverTheTurnArrives)
{
    ListFixture f(std::vector<int>(10, 0), {200, 300}, {0, 0}, tallGroups());
    GroupList &list = *f.list;
    const struct {
        std::vector<int> deltas;
        int offset;
    } cases[] = {
        {{120}, 0},                  // away from the user at the top
        {{-120, -120, -120}, 192},   // three notches towards the user
        {{-240}, 128},               // two notches in one turn
        {{-40, -40}, 0},             // a touchpad: not a notch yet
        {{-40, -40, -40}, 64},       // three small turns make one
        {{-15, -15, -15, -15, -15, -15, -15, -15}, 64},
        {{-60, 60, 60, -120}, 64},   // the way back starts afresh
        {{-120, -120, 120}, 64},
        {{0, 0}, 0},                 // a sideways turn
    };
    for (const auto &c : cases) {
        list.SetVertOffset(0);
        list.WheelScroll(120 * 10); // back at the top, no turn left over
        for (int delta : c.deltas)
            list.WheelScroll(delta);
        EXPECT_EQ(list.VertOffset(), c.offset) << ::testing::PrintToString(c.deltas);
    }

    list.SetVertOffset(650);
    list.WheelScroll(-120);
    EXPECT_EQ(list.VertOffset(), 700);
    list.WheelScroll(-120);
    EXPECT_EQ(list.VertOffset(), 700);

    // Horizontally the offset is not limited.
    list.ScrollMode = 1;
    list.WheelScroll(-120);
    EXPECT_EQ(list.HorzOffset(), 64);
    EXPECT_EQ(list.VertOffset(), 700);
}

TEST(UltraListShowObject, ScrollToItemBringsARowIntoView)
{
    ListFixture f(std::vector<int>(10, 0), {200, 300}, {0, 0}, tallGroups());
    GroupList &list = *f.list;
    const struct {
        int start;
        Address row;
        int mode;
        int offset;
    } cases[] = {
        {500, {0, -1, 2}, 1, 200},  // above: its top at the list's top
        {500, {0, -1, 2}, 0, 200},
        {500, {0, -1, 6}, 0, 500},  // visible: nothing moves
        {500, {0, -1, 5}, 1, 500},
        {0, {0, -1, 8}, 0, 532},    // below: near the list's bottom
        {0, {0, -1, 3}, 0, 32},     // just below
        {0, {0, -1, 8}, 1, 700},    // at the top, as far as the content goes
        {500, {0, -1, 1}, 2, 0},
        {300, {0, -1, 42}, 1, 300}, // no such row
        {300, {1, 4, 0}, 1, 300},
    };
    for (const auto &c : cases) {
        list.SetVertOffset(c.start);
        list.ScrollToItem(std::get<0>(c.row), std::get<1>(c.row), std::get<2>(c.row), c.mode);
        EXPECT_EQ(list.VertOffset(), c.offset)
            << "from " << c.start << " to " << std::get<2>(c.row) << " mode " << c.mode;
    }

    // Rows of one group taller than the list: 60 rows from content 24 on.
    ListFixture tall({60}, {200, 300});
    tall.list->SetVertOffset(600);
    tall.list->ScrollToItem(1, 0, 2, 0); // above the view
    EXPECT_EQ(tall.list->VertOffset(), 64);
    tall.list->ScrollToItem(1, 0, 30, 0); // below it: near its bottom
    EXPECT_EQ(tall.list->VertOffset(), 24 + 600 - 300 + 32);
    QImage image;
    tall.list->renderTo(image);
    EXPECT_TRUE(PixelIs(image, 100, 300 - 32, RowColor));
}

// ---------------------------------------------------------------- selection

TEST(UltraListShowObject, ClicksSelectRowsAloneAndCtrlTogglesThem)
{
    // Rows (1, g, i) at content y 24 + 20 i in group 0 and 112 + 20 i in
    // group 1; the groups' headings at 0 and 88.
    ListFixture f({3, 3});
    GroupList &list = *f.list;
    std::vector<Address> events;
    list.OnSelectItem = [&](TUltraListShowObject *sender, int level, int parentIndex, int index) {
        EXPECT_EQ(sender, &list);
        events.push_back({level, parentIndex, index});
    };
    const auto rowPoint = [](int group, int row) { return QPoint(100, (group ? 112 : 24) + 20 * row + 5); };
    const auto groupPoint = [](int group) { return QPoint(100, group ? 90 : 2); };
    const Address none{-1, -1, -1};

    const struct {
        QPoint point;
        Qt::KeyboardModifiers modifiers;
        std::set<Address> selection;
        Address focus;
        std::vector<Address> fired;
    } steps[] = {
        {rowPoint(0, 0), Qt::NoModifier, {{1, 0, 0}}, {1, 0, 0}, {{1, 0, 0}}},
        {rowPoint(0, 0), Qt::NoModifier, {{1, 0, 0}}, {1, 0, 0}, {}}, // again: nothing
        {rowPoint(0, 1), Qt::ControlModifier, {{1, 0, 0}, {1, 0, 1}}, {1, 0, 1}, {{1, 0, 1}}},
        {rowPoint(1, 0), Qt::ControlModifier, {{1, 0, 0}, {1, 0, 1}, {1, 1, 0}}, {1, 1, 0}, {{1, 1, 0}}},
        // Ctrl on a selected row takes it out and leaves no focused row.
        {rowPoint(0, 0), Qt::ControlModifier, {{1, 0, 1}, {1, 1, 0}}, none, {none}},
        // A plain click on a selected row keeps the others and focuses it.
        {rowPoint(0, 1), Qt::NoModifier, {{1, 0, 1}, {1, 1, 0}}, {1, 0, 1}, {{1, 0, 1}}},
        // A group is selected alone, Ctrl or not, and each click on it fires.
        {groupPoint(1), Qt::ControlModifier, {{0, -1, 1}}, {0, -1, 1}, {{0, -1, 1}}},
        {groupPoint(1), Qt::NoModifier, {{0, -1, 1}}, {0, -1, 1}, {{0, -1, 1}}},
        {rowPoint(1, 2), Qt::ControlModifier, {{0, -1, 1}, {1, 1, 2}}, {1, 1, 2}, {{1, 1, 2}}},
        {rowPoint(1, 2), Qt::NoModifier, {{0, -1, 1}, {1, 1, 2}}, {1, 1, 2}, {}},
        {rowPoint(0, 2), Qt::NoModifier, {{1, 0, 2}}, {1, 0, 2}, {{1, 0, 2}}},
    };
    int step = 0;
    for (const auto &s : steps) {
        events.clear();
        click(list, s.point, s.modifiers);
        EXPECT_EQ(selected(list), s.selection) << "step " << step;
        EXPECT_EQ(focused(list), s.focus) << "step " << step;
        EXPECT_EQ(events, s.fired) << "step " << step;
        ++step;
    }

    // What the painter sees as selected is drawn so.
    QImage image;
    list.renderTo(image);
    EXPECT_TRUE(PixelsAre(image, {{100, 70, SelectedColor}, {100, 30, RowColor}}));

    // A click on no row through the rules clears everything once.
    events.clear();
    list.SelectItem(-1, -1, -1);
    EXPECT_TRUE(selected(list).empty());
    list.SelectItem(-1, -1, -1);
    EXPECT_EQ(events, (std::vector<Address>{none}));
}

TEST(UltraListShowObject, ShiftTakesTheRowsFromTheLastOneClickedWithoutIt)
{
    // Rows as above; group 1 is (1, 1, 0 .. 2).
    ListFixture f({3, 3});
    GroupList &list = *f.list;
    std::vector<Address> events;
    list.OnSelectItem = [&](TUltraListShowObject *, int level, int parentIndex, int index) {
        events.push_back({level, parentIndex, index});
    };
    const auto rowPoint = [](int group, int row) { return QPoint(100, (group ? 112 : 24) + 20 * row + 5); };
    const auto groupPoint = [](int group) { return QPoint(100, group ? 90 : 2); };
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;

    const struct
    {
        QPoint point;
        Qt::KeyboardModifiers modifiers;
        // In the order the rows joined.
        std::vector<Address> selection;
        Address focus;
    } steps[] = {
        {rowPoint(0, 1), Qt::NoModifier, {{1, 0, 1}}, {1, 0, 1}},
        // Down across the groups.
        {rowPoint(1, 1), shift, {{1, 0, 1}, {1, 0, 2}, {1, 1, 0}, {1, 1, 1}}, {1, 1, 1}},
        // Up from the same row: in place of the selection.
        {rowPoint(0, 0), shift, {{1, 0, 1}, {1, 0, 0}}, {1, 0, 0}},
        // Ctrl toggles and starts the next range; Ctrl+Shift adds one.
        {rowPoint(1, 2), Qt::ControlModifier, {{1, 0, 1}, {1, 0, 0}, {1, 1, 2}}, {1, 1, 2}},
        {rowPoint(1, 0), both, {{1, 0, 1}, {1, 0, 0}, {1, 1, 2}, {1, 1, 1}, {1, 1, 0}}, {1, 1, 0}},
        // The row itself.
        {rowPoint(1, 2), shift, {{1, 1, 2}}, {1, 1, 2}},
        // A group row starts no range: Shift on a row after it is a plain
        // click, which starts the next.
        {groupPoint(0), Qt::NoModifier, {{0, -1, 0}}, {0, -1, 0}},
        {rowPoint(1, 1), shift, {{1, 1, 1}}, {1, 1, 1}},
        {rowPoint(0, 2), shift, {{1, 1, 1}, {1, 1, 0}, {1, 0, 2}}, {1, 0, 2}},
    };
    int step = 0;
    for (const auto &s : steps) {
        events.clear();
        click(list, s.point, s.modifiers);
        std::vector<Address> order;
        for (int i = 0; i < list.Selection()->GetCount(); ++i) {
            const TUltraListShowItemData &row = *list.Selection()->GetItem(i)->ItemData();
            order.push_back({row.Level(), row.ParentIndex(), row.Index()});
        }
        EXPECT_EQ(order, s.selection) << "step " << step;
        EXPECT_EQ(focused(list), s.focus) << "step " << step;
        // One notice per click, for the row clicked.
        EXPECT_EQ(events, std::vector<Address>{s.focus}) << "step " << step;
        ++step;
    }

    // A range whose start left the list (the rows went) is no range.
    click(list, rowPoint(1, 2), Qt::NoModifier);
    list.Groups[1] = 1;
    list.RecalcLayout();
    click(list, rowPoint(0, 1), shift);
    EXPECT_EQ(selected(list), (std::set<Address>{{1, 0, 1}}));
}

TEST(UltraListShowObject, APressOnEmptySpaceClearsTheSelectionSilently)
{
    ListFixture f({3, 3});
    GroupList &list = *f.list;
    int fired = 0, clicks = 0;
    list.OnSelectItem = [&](TUltraListShowObject *, int, int, int) { ++fired; };
    list.OnClick = [&](TUltraControl *) { ++clicks; };
    click(list, QPoint(100, 30));
    click(list, QPoint(100, 50), Qt::ControlModifier);
    ASSERT_EQ(selected(list).size(), 2u);
    ASSERT_EQ(fired, 2);
    ASSERT_EQ(clicks, 2);

    // Right of the rows: nothing is hit.
    send(list, QEvent::MouseButtonPress, QPoint(195, 30));
    EXPECT_TRUE(selected(list).empty());
    EXPECT_EQ(focused(list), Address(-1, -1, -1));
    EXPECT_EQ(fired, 2);
    // A release over a row that was not pressed is no click.
    send(list, QEvent::MouseButtonRelease, QPoint(100, 30));
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(list.MouseIsDown());
    QImage image;
    list.renderTo(image);
    EXPECT_TRUE(PixelIs(image, 100, 50, RowColor));

    // Pressed on one row, released on another: no click either.
    send(list, QEvent::MouseButtonPress, QPoint(100, 30));
    send(list, QEvent::MouseButtonRelease, QPoint(100, 50));
    EXPECT_EQ(clicks, 2);
}

TEST(UltraListShowObject, ADoubleClickRunsItsEventsInOrder)
{
    ListFixture f({3});
    GroupList &list = *f.list;
    std::vector<std::string> log;
    list.OnMouseDown = [&](TUltraControl *, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        log.push_back("down");
    };
    list.OnMouseUp = [&](TUltraControl *, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        log.push_back("up");
    };
    list.OnSelectItem = [&](TUltraListShowObject *, int, int, int) { log.push_back("select"); };
    list.OnClick = [&](TUltraControl *) { log.push_back("click"); };
    list.OnDblClick = [&](TUltraControl *) { log.push_back("double"); };

    const QPoint row(100, 30);
    send(list, QEvent::MouseButtonPress, row);
    send(list, QEvent::MouseButtonRelease, row);
    send(list, QEvent::MouseButtonDblClick, row);
    send(list, QEvent::MouseButtonRelease, row);
    // The second press is only swallowed for OnMouseDown: the row stays
    // pressed, so its release clicks again.
    EXPECT_EQ(log, (std::vector<std::string>{"down", "select", "up", "click", "double", "up", "click"}));
    EXPECT_EQ(selected(list), (std::set<Address>{{1, 0, 0}}));
}

// ---------------------------------------------------------------- rubber band and drag

TEST(UltraListShowObject, TheRubberBandStartsPastFivePixelsAndSelectsTheRowsItTouches)
{
    ListFixture f({3, 3}, {200, 250}, {30, 40});
    GroupList &list = *f.list;
    int fired = 0;
    list.OnSelectItem = [&](TUltraListShowObject *, int, int, int) { ++fired; };

    const QPoint press(195, 30); // right of the rows
    send(list, QEvent::MouseButtonPress, press);
    moveTo(list, QPoint(190, 35));
    EXPECT_FALSE(list.BandActive());
    EXPECT_TRUE(selected(list).empty());
    moveTo(list, QPoint(189, 30)); // six pixels to the left
    EXPECT_TRUE(list.BandActive());
    EXPECT_EQ(selected(list), (std::set<Address>{{0, -1, 0}, {1, 0, 0}}));

    moveTo(list, QPoint(100, 70));
    EXPECT_EQ(list.BandRect(), (TUltraRect{195, 30, 100, 70}));
    EXPECT_EQ(selected(list), (std::set<Address>{{0, -1, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 2}}));
    // Drawn over the rows in the list's own coordinates: BandColor at alpha
    // 100 over the background, a white edge at alpha 200.
    QImage image;
    list.renderTo(image);
    EXPECT_TRUE(PixelsAre(image, {{192, 50, 0xFFDCDCDC}, {192, 30, 0xFFF7F7F7}, {192, 71, Background}},
                          3));
    EXPECT_TRUE(PixelIs(image, 99, 50, SelectedColor));

    // Shrinking the band lets go of what it leaves.
    moveTo(list, QPoint(100, 50));
    EXPECT_EQ(selected(list), (std::set<Address>{{0, -1, 0}, {1, 0, 0}, {1, 0, 1}}));
    send(list, QEvent::MouseButtonRelease, QPoint(100, 50));
    EXPECT_FALSE(list.BandActive());
    EXPECT_EQ(selected(list).size(), 3u);
    EXPECT_EQ(fired, 0);
    list.renderTo(image);
    EXPECT_TRUE(PixelIs(image, 192, 50, Background));

    // Downwards by six from a group's heading starts one as well.
    send(list, QEvent::MouseButtonPress, QPoint(100, 90));
    moveTo(list, QPoint(100, 95));
    EXPECT_FALSE(list.BandActive());
    moveTo(list, QPoint(100, 96));
    EXPECT_TRUE(list.BandActive());
    send(list, QEvent::MouseButtonRelease, QPoint(100, 96));
}

TEST(UltraListShowObject, TheBandSelectsInContentCoordinatesOfAScrolledList)
{
    ListFixture f({3, 3}, {200, 100});
    GroupList &list = *f.list;
    list.SetVertOffset(50);
    send(list, QEvent::MouseButtonPress, QPoint(195, 5)); // content 55
    moveTo(list, QPoint(100, 20));                        // content 70
    EXPECT_EQ(selected(list), (std::set<Address>{{0, -1, 0}, {1, 0, 1}, {1, 0, 2}}));
    send(list, QEvent::MouseButtonRelease, QPoint(100, 20));
}

TEST(UltraListShowObject, TheBandLetsGoOfRowsThatScrollAboveItInALargeGroup)
{
    // Rows (1, 0, r) lie at content 24 + 20 r .. 43 + 20 r.
    ListFixture f({100000});
    GroupList &list = *f.list;
    list.SetVertOffset(10000);
    send(list, QEvent::MouseButtonPress, QPoint(195, 10)); // content 10010, beside the rows
    moveTo(list, QPoint(100, 100));                        // content 10100
    ASSERT_TRUE(list.BandActive());
    // The walk meets the group after its rows and stops below the list
    // first: the group stays out.
    EXPECT_EQ(selected(list), (std::set<Address>{{1, 0, 499}, {1, 0, 500}, {1, 0, 501}, {1, 0, 502}, {1, 0, 503}}));
    // A wheel notch moves the content 64 pixels up under the band: the
    // band now runs from content 10074 to 10165.
    list.WheelScroll(-120);
    ASSERT_EQ(list.VertOffset(), 10064);
    moveTo(list, QPoint(100, 101));
    EXPECT_EQ(selected(list),
              (std::set<Address>{{1, 0, 502}, {1, 0, 503}, {1, 0, 504}, {1, 0, 505}, {1, 0, 506}, {1, 0, 507}}));
    // Dragged far below the list, the band takes no row past the first
    // that starts below the list.
    moveTo(list, QPoint(100, 2000));
    const std::set<Address> rows = selected(list);
    EXPECT_EQ(rows.count({1, 0, 502}), 1u);
    EXPECT_EQ(*rows.rbegin(), Address(1, 0, 515)) << "the last row taken starts just below the list (content 10324)";
    send(list, QEvent::MouseButtonRelease, QPoint(100, 2000));
}

TEST(UltraListShowObject, TheBandSelectsAsTheWalkOverEveryRowDid)
{
    // A band dragged about a group of 1,000 rows while the list scrolls:
    // after each move the selection is what the walk over every row of the
    // visible groups made of the selection before it.
    ListFixture f({1000, 40}, {200, 250});
    GroupList &list = *f.list;
    const auto walked = [&list](std::set<Address> rows) {
        const TUltraRect band = list.BandRect().Translated(list.HorzOffset(), list.VertOffset()).Normalized();
        list.ForEachShownItem(
            [&](TUltraListShowObject *, int level, int parentIndex, int index, const TUltraRect &rect) {
                if (level >= 0 && index >= 0) {
                    const bool inBand = !TUltraRect::Intersect(rect, band).IsZero();
                    if (inBand)
                        rows.insert({level, parentIndex, index});
                    else
                        rows.erase({level, parentIndex, index});
                }
                return rect.Top - list.VertOffset() <= list.height();
            });
        return rows;
    };
    list.SetVertOffset(24 + 20 * 600);
    send(list, QEvent::MouseButtonPress, QPoint(195, 120));
    const struct
    {
        int wheel; // notches towards the user first
        QPoint cursor;
    } steps[] = {
        {0, {100, 180}}, {0, {50, 30}},   {2, {50, 30}},   {0, {100, 400}}, {-3, {100, 400}},
        {0, {195, 125}}, {5, {10, -300}}, {0, {100, 200}}, {-1, {150, 60}}, {30, {100, 240}},
    };
    int step = 0;
    for (const auto &s : steps) {
        for (int n = 0; n < std::abs(s.wheel); ++n)
            list.WheelScroll(s.wheel > 0 ? -120 : 120);
        const std::set<Address> before = selected(list);
        moveTo(list, s.cursor);
        ASSERT_TRUE(list.BandActive());
        EXPECT_EQ(selected(list), walked(before)) << "step " << step;
        ++step;
    }
    send(list, QEvent::MouseButtonRelease, QPoint(100, 240));
}

TEST(UltraListShowObject, ADragStartsFromAPressedRowPastFivePixelsWhenEnabled)
{
    ListFixture f({3});
    GroupList &list = *f.list;
    const QPoint row(100, 30);

    // Not enabled: neither a drag nor a band.
    send(list, QEvent::MouseButtonPress, row);
    moveTo(list, row + QPoint(20, 20));
    EXPECT_EQ(list.drags, 0);
    EXPECT_FALSE(list.BandActive());
    send(list, QEvent::MouseButtonRelease, row + QPoint(20, 20));

    list.DragEnabled = true;
    send(list, QEvent::MouseButtonPress, row);
    moveTo(list, row + QPoint(5, -5));
    EXPECT_EQ(list.drags, 0);
    moveTo(list, row + QPoint(0, 6));
    EXPECT_EQ(list.drags, 1);
    EXPECT_FALSE(list.BandActive());
    EXPECT_FALSE(list.MouseIsDown());
    moveTo(list, row + QPoint(0, 12));
    EXPECT_EQ(list.drags, 1);

    // From a group's heading the press draws a band instead.
    send(list, QEvent::MouseButtonPress, QPoint(100, 2));
    moveTo(list, QPoint(100, 40));
    EXPECT_EQ(list.drags, 1);
    EXPECT_TRUE(list.BandActive());
    list.CancelMouseTracking();
    EXPECT_FALSE(list.BandActive());
    EXPECT_FALSE(list.MouseIsDown());
}

TEST(UltraListShowObject, CancellingMouseTrackingReleasesTheCapture)
{
    ListFixture f({3});
    f.window.show();
    send(*f.list, QEvent::MouseButtonPress, QPoint(100, 30));
    EXPECT_EQ(QWidget::mouseGrabber(), f.list);
    EXPECT_TRUE(f.list->MouseIsDown());
    f.list->CancelMouseTracking();
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_FALSE(f.list->MouseIsDown());
}

TEST(UltraListShowObject, PressesOverTheBoundScrollBarAreLeftToIt)
{
    ListFixture f({3, 3});
    GroupList &list = *f.list;
    // While the list holds the mouse, its events may lie over the bar.
    const QPoint overBar(205, 30);
    send(list, QEvent::MouseButtonPress, QPoint(195, 30));
    moveTo(list, overBar);
    EXPECT_FALSE(list.BandActive());
    send(list, QEvent::MouseButtonRelease, overBar);
    EXPECT_FALSE(list.MouseIsDown());

    send(list, QEvent::MouseButtonPress, overBar);
    EXPECT_FALSE(list.MouseIsDown());
    EXPECT_TRUE(selected(list).empty());
}

// ---------------------------------------------------------------- popup and hints

TEST(UltraListShowObject, ARightClickOnARowPopsUpTheMenuUnlessHandled)
{
    ListFixture f({3});
    GroupList &list = *f.list;
    QMenu menu;
    menu.addAction(QStringLiteral("Play"));
    list.SetPopupMenu(&menu);
    int asked = 0;
    bool handle = false;
    list.OnContentPopup = [&](TUltraControl *sender, QPoint pos, bool &handled) {
        EXPECT_EQ(sender, &list);
        EXPECT_EQ(pos, QPoint(0, 0));
        ++asked;
        handled = handle;
    };

    send(list, QEvent::MouseButtonPress, QPoint(195, 30), Qt::RightButton); // no row
    send(list, QEvent::MouseButtonRelease, QPoint(195, 30), Qt::RightButton);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(menu.isVisible());

    send(list, QEvent::MouseButtonPress, QPoint(100, 30), Qt::RightButton);
    EXPECT_EQ(selected(list), (std::set<Address>{{1, 0, 0}})); // the press selects
    EXPECT_FALSE(menu.isVisible());
    send(list, QEvent::MouseButtonRelease, QPoint(100, 30), Qt::RightButton);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();

    handle = true;
    send(list, QEvent::MouseButtonPress, QPoint(100, 50), Qt::RightButton);
    send(list, QEvent::MouseButtonRelease, QPoint(100, 50), Qt::RightButton);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(list.PopupContextMenu());

    handle = false;
    EXPECT_TRUE(list.PopupContextMenu());
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
    list.SetPopupMenu(nullptr);
    EXPECT_FALSE(list.PopupContextMenu());
}

TEST(UltraListShowObject, AHoverHintAppearsAfterASecondAndGoesWhenTheCursorMovesAway)
{
    ListFixture f({3});
    GroupList &list = *f.list;
    f.window.show();
    TUltraBalloonTip balloon;
    list.Hints[{1, 0, 1}] = {QStringLiteral("Song"), QStringLiteral("Artist - Album")};
    list.HintsEnabled = true;
    list.Balloon = &balloon;

    const QPoint row(100, 50);
    moveTo(list, row, Qt::NoButton);
    EXPECT_FALSE(list.HintShown());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return balloon.Visible(); }));
    EXPECT_TRUE(list.HintShown());
    EXPECT_EQ(balloon.Window()->Title, QStringLiteral("Song"));
    EXPECT_EQ(balloon.Window()->Text, QStringLiteral("Artist - Album"));
    EXPECT_EQ(balloon.Window()->IconKind, 4);
    EXPECT_EQ(balloon.Position(), list.mapToGlobal(row));
    EXPECT_FALSE(balloon.AutoHideActive());

    moveTo(list, row + QPoint(5, -5), Qt::NoButton); // still near
    EXPECT_TRUE(balloon.Visible());
    moveTo(list, row + QPoint(6, 0), Qt::NoButton);
    EXPECT_FALSE(balloon.Visible());
    EXPECT_FALSE(list.HintShown());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return balloon.Visible(); }));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&list, &leave);
    EXPECT_FALSE(balloon.Visible());

    // A row without a hint shows none.
    moveTo(list, QPoint(100, 30), Qt::NoButton);
    testsupport::processEventsUntil([] { return false; }, 1500);
    EXPECT_FALSE(balloon.Visible());
}

TEST(UltraListShowObject, LeavingTheListEmptiesAHotRow)
{
    ListFixture f({3});
    GroupList &list = *f.list;
    const TUltraListShowItemData &hot = *list.Selection()->HotItem()->ItemData();
    send(list, QEvent::MouseButtonPress, QPoint(100, 30));
    moveTo(list, QPoint(100, 50));
    EXPECT_EQ(Address(hot.Level(), hot.ParentIndex(), hot.Index()), Address(1, 0, 1));
    send(list, QEvent::MouseButtonRelease, QPoint(100, 50));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&list, &leave);
    EXPECT_EQ(Address(hot.Level(), hot.ParentIndex(), hot.Index()), Address(-1, -1, -1));

    // A hot group counts as empty and stays.
    send(list, QEvent::MouseButtonPress, QPoint(195, 30));
    moveTo(list, QPoint(100, 2));
    EXPECT_EQ(Address(hot.Level(), hot.ParentIndex(), hot.Index()), Address(0, -1, 0));
    send(list, QEvent::MouseButtonRelease, QPoint(100, 2));
    QApplication::sendEvent(&list, &leave);
    EXPECT_EQ(Address(hot.Level(), hot.ParentIndex(), hot.Index()), Address(0, -1, 0));
}
