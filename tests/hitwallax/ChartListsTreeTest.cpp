/*
 * Checks the tree widget against a known cache: two engines, one of them with two lists, and one
 * special added by hand. The file goes to disk first, the manager loads it, and Rebuild then turns
 * the manager's state into nodes. Songs sit under lists and lists under engines, while the
 * specials share a last top-level node.
 */
#include "ChartHome.h"
#include "ChartRecords.h"

#include "hitwallax/BatchDownEnginesManager.h"
#include "hitwallax/BatchDownSpecialItem.h"
#include "hitwallax/ChartListsTree.h"

#include <gtest/gtest.h>

using namespace chart_records;

namespace {

// Reads direct children only and joins their first two columns with a slash. An empty second
// column leaves the slash at the end, as in "Rain/".
QStringList texts(const QTreeWidgetItem *node)
{
    QStringList found;
    for (int i = 0; i < node->childCount(); ++i)
        found.append(node->child(i)->text(0) + QLatin1Char('/') + node->child(i)->text(1));
    return found;
}

TEST(ChartListsTree, ShowsEveryEngineListSongAndSpecialReadOnly)
{
    // Declared first and so destroyed last, after the manager and the tree.
    ChartHome home;
    ASSERT_TRUE(ChartHome::write(
        home.path(QStringLiteral("BatchDownEngines.dat")),
        cache({{QStringLiteral("SongHall"),
                {{QStringLiteral("Top"),
                  QStringLiteral("u"),
                  QStringLiteral("p"),
                  {{QStringLiteral("Love"), QStringLiteral("Songbird"), {}}, {QStringLiteral("Rain"), {}, {}}}},
                 {QStringLiteral("New"), QStringLiteral("u"), QStringLiteral("p"), {}}}},
               {QStringLiteral("Quiet"), {}}})));
    TMdrBatchDownEnginesManager manager;
    ASSERT_EQ(manager.LoadCache(), ulrLoaded);
    manager.Specials()->NewItem()->Title = QStringLiteral("Summer Hits");
    TChartListsTree tree(&manager);
    tree.Rebuild();

    // Two engines plus the specials node. A wrong count ends the test before the items below are
    // used by index.
    ASSERT_EQ(tree.topLevelItemCount(), 3);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("SongHall"));
    EXPECT_EQ(texts(tree.topLevelItem(0)), (QStringList{QStringLiteral("Top/"), QStringLiteral("New/")}));
    EXPECT_EQ(texts(tree.topLevelItem(0)->child(0)),
              (QStringList{QStringLiteral("Love/Songbird"), QStringLiteral("Rain/")}));
    // An engine without lists still gets its node.
    EXPECT_EQ(tree.topLevelItem(1)->childCount(), 0);
    EXPECT_EQ(texts(tree.topLevelItem(2)), QStringList{QStringLiteral("Summer Hits/")});
    EXPECT_EQ(tree.editTriggers(), QAbstractItemView::NoEditTriggers);

    // A second build shows the lists in place now, not twice.
    tree.Rebuild();
    EXPECT_EQ(tree.topLevelItemCount(), 3);
    tree.ShowNotice(QStringLiteral("SongHall - Top"));
    EXPECT_EQ(tree.windowTitle(), QStringLiteral("HitwallAX - SongHall - Top"));
    // An empty notice drops the separator too.
    tree.ShowNotice(QString());
    EXPECT_EQ(tree.windowTitle(), QStringLiteral("HitwallAX"));
}

} // namespace
