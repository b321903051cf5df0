/*
 * Fills a menu with checkable entries of which one at a time is checked, by way of an action
 * group.
 */
#include "controls/UltraRadioMenu.h"

#include <QActionGroup>
#include <QMenu>

QActionGroup *TUltraRadioMenu::Reset(QMenu *menu, int groupIndex)
{
    menu->clear();
    // The groups are children of the menu and clear() removes only actions, so old groups would
    // pile up.
    qDeleteAll(menu->findChildren<QActionGroup *>(Qt::FindDirectChildrenOnly));
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    group->setProperty("GroupIndex", groupIndex);
    return group;
}

QAction *TUltraRadioMenu::AddItem(QMenu *menu, QActionGroup *group, const QString &caption, const QVariant &data,
                                  const TClickEvent &onClick)
{
    QAction *action = menu->addAction(caption);
    action->setData(data);
    action->setCheckable(true);
    group->addAction(action);
    if (onClick)
        QObject::connect(action, &QAction::triggered, menu, [onClick, action] { onClick(action); });
    return action;
}
