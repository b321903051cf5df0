#pragma once

#include <QString>
#include <QVariant>

#include <functional>

class QAction;
class QActionGroup;
class QMenu;

// Menus of checkable radio entries, as the sort and rating menus are built.
// Class methods only.
class TUltraRadioMenu
{
public:
    using TClickEvent = std::function<void(QAction *sender)>;

    TUltraRadioMenu() = delete;

    // Empties menu and gives it a new exclusive group; the group's
    // "GroupIndex" property holds groupIndex.
    static QActionGroup *Reset(QMenu *menu, int groupIndex);
    // A checkable entry of group with data; onClick (when set) runs with the
    // entry when it is chosen.
    static QAction *AddItem(QMenu *menu, QActionGroup *group, const QString &caption, const QVariant &data,
                            const TClickEvent &onClick);
};
