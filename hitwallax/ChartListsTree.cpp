/*
 * Shows engines, their lists and the songs as nested rows, followed by a branch of specials.
 * Rebuild copies the titles as text and keeps no pointer to the manager's objects, so the rows are
 * a snapshot until the next Rebuild. The manager is not owned and must be alive at each Rebuild.
 */
#include "hitwallax/ChartListsTree.h"

#include "hitwallax/BatchDownEnginesManager.h"
#include "hitwallax/BatchDownSpecialItem.h"

#include <QHeaderView>

TChartListsTree::TChartListsTree(TMdrBatchDownEnginesManager *Manager, QWidget *Parent)
    : QTreeWidget(Parent)
    , FManager(Manager)
{
    setColumnCount(2);
    setHeaderLabels({tr("Title"), tr("Artist")});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionResizeMode(QHeaderView::Stretch);
    setWindowTitle(QStringLiteral("HitwallAX"));
    resize(640, 480);
}

void TChartListsTree::Rebuild()
{
    // Deletes the nodes of the previous build; otherwise each rebuild would append a second set.
    clear();
    const TMdrBatchDownEngineItem *engines = FManager->EngineItems();
    for (int i = 0; i < engines->Count(); ++i) {
        const TMdrBatchDownEngineItem *engine = engines->GetItem(i);
        // A node made with a parent is inserted there at once and owned by it, so nothing here
        // deletes nodes.
        auto *engineNode = new QTreeWidgetItem(this, {engine->Title});
        const TMdrBatchDownEngineSongList *lists = engine->SongListItems();
        for (int j = 0; j < lists->Count(); ++j) {
            const TMdrBatchDownEngineSongList *list = lists->GetItem(j);
            auto *listNode = new QTreeWidgetItem(engineNode, {list->Title});
            const TMdrBatchDownEngineSongItem *songs = list->SongItems();
            for (int k = 0; k < songs->Count(); ++k)
                new QTreeWidgetItem(listNode, {songs->GetItem(k)->Title, songs->GetItem(k)->Artist});
        }
        engineNode->setExpanded(true);
    }
    const TMdrBatchDownSpecialItem *specials = FManager->Specials();
    // Without specials the heading is left out too.
    if (specials->Count() > 0) {
        auto *specialsNode = new QTreeWidgetItem(this, {tr("Specials")});
        for (int i = 0; i < specials->Count(); ++i)
            new QTreeWidgetItem(specialsNode, {specials->GetItem(i)->Title});
    }
}

void TChartListsTree::ShowNotice(const QString &Text)
{
    // An empty text brings back the plain title.
    setWindowTitle(Text.isEmpty() ? QStringLiteral("HitwallAX") : QStringLiteral("HitwallAX - %1").arg(Text));
}
