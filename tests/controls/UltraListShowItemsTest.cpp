// Row addresses, the row painter, the selection and the shown scope.

#include "controls/UltraFont.h"
#include "controls/UltraListShowItems.h"
#include "controls/UltraListShowSelection.h"
#include "controls/UltraMargin.h"
#include "controls/UltraShowScope.h"

#include "StreamRecords.h"

#include <QtEndian>

#include <gtest/gtest.h>

using testing_support::loaded;
using testing_support::saved;

TEST(UltraListShowItemData, AddressesAndEmptiness)
{
    TUltraListShowItemData data;
    EXPECT_EQ(data.Level(), -1);
    EXPECT_EQ(data.ParentIndex(), -1);
    EXPECT_EQ(data.Index(), -1);
    // A new object starts with its position at 0, whereas SetAddress and Reset put it at -1.
    EXPECT_EQ(data.ShowX, 0);
    EXPECT_EQ(data.ShowY, 0);
    EXPECT_TRUE(data.IsEmpty());

    // Each empty case has exactly one negative number, in a different place each time: the parent,
    // the level, then the index.
    const struct {
        int level, parent, index;
        bool empty;
    } cases[] = {{0, -1, 3, true}, {1, 3, 0, false}, {-1, 2, 2, true}, {1, 0, -1, true}, {2, 5, 7, false}};
    for (const auto &c : cases) {
        data.SetAddress(c.level, c.parent, c.index);
        EXPECT_EQ(data.IsEmpty(), c.empty) << c.level << " " << c.parent << " " << c.index;
        EXPECT_TRUE(data.IsSameItem(c.level, c.parent, c.index));
        // A new address discards the old layout, so a row cannot keep the position of the item it
        // showed before.
        EXPECT_EQ(data.ShowX, -1);
        EXPECT_EQ(data.ShowWidth, 0);
    }

    data.ShowX = 4;
    data.ShowHeight = 9;
    data.Reset();
    EXPECT_TRUE(data.IsSameItem(-1, -1, -1));
    EXPECT_EQ(data.ShowX, -1);
    EXPECT_EQ(data.ShowY, -1);
    EXPECT_EQ(data.ShowHeight, 0);
}

TEST(UltraListShowItemData, SettersReportEachChange)
{
    TUltraListShowItemData data;
    int changes = 0;
    data.OnDataChange = [&](TUltraListShowItemData *sender) {
        EXPECT_EQ(sender, &data);
        ++changes;
    };
    // The level already is -1, and a setter reports only a real change.
    data.SetLevel(-1); // unchanged
    EXPECT_EQ(changes, 0);
    data.SetLevel(1);
    data.SetParentIndex(2);
    data.SetIndex(3);
    EXPECT_EQ(changes, 3);
    data.SetAddress(0, 0, 0); // no events
    data.Reset();
    EXPECT_EQ(changes, 3);

    // Assignment goes through the setters of the target, address only.
    TUltraListShowItemData source;
    source.SetAddress(1, 2, 9);
    source.ShowX = 77;
    TUltraComponent marker;
    source.DataObject = &marker;
    // The target now differs from the source in its index alone, so the assignment below fires one
    // event, not three.
    data.SetAddress(1, 2, 3);
    changes = 0;
    source.AssignTo(data);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(data.IsSameItem(source));
    // The source's ShowX of 77 and its DataObject stay behind; the target keeps the -1 from its
    // own SetAddress.
    EXPECT_EQ(data.ShowX, -1);
    EXPECT_EQ(data.DataObject, nullptr);
}

TEST(UltraListShowItemObject, BoundsAndClientArea)
{
    TUltraListShowItemObject painter;
    EXPECT_TRUE(painter.AdvanceLayout);
    EXPECT_EQ(painter.ListView(), nullptr);
    EXPECT_FALSE(painter.QueryFlag());
    EXPECT_TRUE(painter.ItemData()->IsEmpty());

    painter.SetMargins(2, 3, 4, 5);
    // Right and bottom are inclusive: 10 to 109 is 100 wide and 20 to 39 is 20 high.
    painter.SetItemBounds(10, 20, 109, 39);
    EXPECT_EQ(painter.ItemLeft(), 10);
    EXPECT_EQ(painter.ItemTop(), 20);
    EXPECT_EQ(painter.ItemWidth(), 100);
    EXPECT_EQ(painter.ItemHeight(), 20);
    // The pointer is kept and read again after later setters, so the painter has to update this
    // object in place. The margins are left 2, top 3, right 4 and bottom 5, giving 100 - 2 - 4 =
    // 94 across and 20 - 3 - 5 = 12 down.
    const TUltraClientArea *client = painter.ClientArea();
    EXPECT_EQ(client->Left, 12);
    EXPECT_EQ(client->Top, 23);
    EXPECT_EQ(client->Width, 94);
    EXPECT_EQ(client->Height, 12);
    EXPECT_EQ(painter.GetBoundsRect(), (TUltraRect{10, 20, 109, 39}));
    TUltraRect rect;
    painter.GetItemRect(1, 0, 4, rect);
    EXPECT_EQ(rect, (TUltraRect{10, 20, 109, 39}));

    // Every setter moves the client area along.
    painter.SetItemTop(100);
    EXPECT_EQ(client->Top, 103);
    painter.SetItemWidth(50);
    EXPECT_EQ(client->Width, 44);
    painter.SetBoundsRect({0, 0, 9, 9});
    // 0 to 9 is 10 rows high, less 3 above and 5 below.
    EXPECT_EQ(client->Height, 2);

    painter.AdvanceLayout = false;
    painter.ResetLayout();
    EXPECT_TRUE(painter.AdvanceLayout);
}

TEST(UltraListShowItemObject, FontsColoursAndRecord)
{
    TUltraListShowItemObject painter;
    ASSERT_NE(painter.Font(2), nullptr);
    // Fonts are numbered 0 to 2, and an index past the end answers null.
    EXPECT_EQ(painter.Font(3), nullptr);
    EXPECT_EQ(painter.Font(0)->FontName, QStringLiteral("Arial"));
    EXPECT_EQ(painter.Font(0)->FontSize, 9);
    EXPECT_EQ(painter.Font(0)->FontColor, 0xFF7F7F7Fu);
    EXPECT_EQ(painter.Font(1)->FontColor, 0xFFEDEDEDu);
    EXPECT_EQ(painter.Colors[1], 0xFF2735B8u);
    EXPECT_EQ(painter.Colors[3], 0xFF9391FFu);

    painter.SetMargins(1, 2, 3, 4);
    painter.SetItemBounds(5, 6, 24, 15);
    painter.Font(0)->FontName = QStringLiteral("SimSun");
    painter.Font(0)->FontStyles = fsItalic;
    // Values with and without the top bit set show that the colours pass through the stream as
    // full 32-bit numbers.
    painter.Colors = {0x01020304, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF};
    const QByteArray bytes = saved(painter);
    // The margin's four numbers open the record.
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 8), 3);

    TUltraListShowItemObject back;
    ASSERT_TRUE(loaded(back, bytes));
    EXPECT_EQ(back.Margin()->Bottom, 4);
    // The client area follows from bounds and margins, so equal widths mean that both were
    // restored: 20 - 1 - 3 = 16.
    EXPECT_EQ(back.ClientArea()->Width, painter.ClientArea()->Width);
    EXPECT_EQ(back.Font(0)->FontName, QStringLiteral("SimSun"));
    EXPECT_EQ(back.Font(0)->FontStyles, TFontStyles(fsItalic));
    EXPECT_EQ(back.Colors, painter.Colors);
    // Saving again and comparing the bytes also covers streamed fields that are not checked one by
    // one.
    EXPECT_EQ(saved(back), bytes);
}

TEST(UltraListShowSelection, SelectedRowsHotAndFocused)
{
    TUltraListShowSelectedItemsObject selection;
    auto *view = reinterpret_cast<TUltraListShowObject *>(&selection); // only stored, never used
    selection.SetShowObject(view);
    EXPECT_EQ(selection.HotItem()->ShowObject, view);
    // SetShowObject reaches the hot item but not the focused one.
    EXPECT_EQ(selection.FocusedItem()->ShowObject, nullptr);

    for (int i : {4, 1, 7}) {
        // NewItem hands out an item already tied to the view but not yet in the list; Add puts it
        // there once its address is set.
        TUltraListShowSelectedItemObject *item = selection.NewItem();
        EXPECT_EQ(item->ShowObject, view);
        EXPECT_EQ(selection.GetCount(), i == 4 ? 0 : selection.GetCount());
        item->ItemData()->SetAddress(1, 2, i);
        selection.Add(item);
    }
    EXPECT_EQ(selection.GetCount(), 3);
    EXPECT_EQ(selection.IndexOf(1, 2, 1), 1); // in the order selected
    EXPECT_EQ(selection.IndexOf(1, 2, 5), -1);
    EXPECT_EQ(selection.GetItem(-1), nullptr);
    EXPECT_EQ(selection.GetItem(selection.GetCount()), nullptr);
    EXPECT_TRUE(selection.GetItem(2)->Selected());

    TUltraListShowItemObject painter;
    painter.SetSelection(&selection);
    painter.ItemData()->SetAddress(1, 2, 7);
    // The painter finds its row in the selection by address, so changing its ItemData alone
    // changes the answer.
    EXPECT_TRUE(painter.IsSelected());
    painter.ItemData()->SetAddress(0, -1, 2);
    EXPECT_FALSE(painter.IsSelected());

    selection.HotItem()->ItemData()->SetAddress(1, 0, 0);
    selection.FocusedItem()->ItemData()->SetAddress(1, 0, 1);
    // Clear also resets the hot and the focused item, not just the list of rows.
    selection.Clear();
    EXPECT_EQ(selection.GetCount(), 0);
    EXPECT_FALSE(selection.HotItem()->Selected());
    EXPECT_FALSE(selection.FocusedItem()->Selected());
    EXPECT_TRUE(selection.FocusedItem()->ItemData()->IsSameItem(-1, -1, -1));
}

namespace {

class CountingSelectedItem : public TUltraListShowSelectedItemObject
{
public:
    // Counts the notifications, to show that an address change in the item's data arrives at this
    // virtual method.
    void DataChanged() override { ++changes; }
    int changes = 0;
};

} // namespace

TEST(UltraListShowSelection, AddressChangesReachDataChanged)
{
    CountingSelectedItem item;
    EXPECT_FALSE(item.Selected());
    item.ItemData()->SetLevel(1);
    item.ItemData()->SetParentIndex(0);
    item.ItemData()->SetIndex(5);
    EXPECT_EQ(item.changes, 3);
    EXPECT_TRUE(item.Selected());

    CountingSelectedItem other;
    item.AssignTo(other);
    // A new item starts at -1, -1, -1, so all three numbers change and each one notifies.
    EXPECT_EQ(other.changes, 3);
    EXPECT_TRUE(other.ItemData()->IsSameItem(1, 0, 5));
    item.AssignTo(other); // same address: no change
    EXPECT_EQ(other.changes, 3);

    item.ClearItem();
    EXPECT_FALSE(item.Selected());
    EXPECT_EQ(item.changes, 3); // a reset fires nothing
}

TEST(UltraShowScope, APlainListOfShownRows)
{
    TUltraShowScope scope;
    EXPECT_EQ(scope.StartIndex, -1);
    EXPECT_EQ(scope.EndIndex, -1);
    EXPECT_EQ(scope.ShowTop, 0);
    TUltraShowScopeItems *items = scope.ShowItems();
    TUltraShowScopeItem *first = items->AddScopeItem();
    EXPECT_EQ(first->ShowIndex, -1);
    EXPECT_EQ(first->ParentIndex, -1);
    EXPECT_EQ(first->Level, 0);
    first->ShowIndex = 3;
    items->AddScopeItem()->ShowIndex = 4;
    EXPECT_EQ(items->ScopeCount(), 2);
    EXPECT_EQ(items->ScopeItem(1)->ShowIndex, 4);
    EXPECT_EQ(items->ScopeItem(2), nullptr);
    EXPECT_EQ(items->ScopeItem(-1), nullptr);
    // Count and ScopeCount are separate: two scope items exist here, yet Count stays 0.
    EXPECT_EQ(items->Count(), 0); // not children: never streamed
    items->Clear();
    EXPECT_EQ(items->ScopeCount(), 0);
}
