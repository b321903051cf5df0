/*
 * Load reads picture files into one list and records for each slot its picture's index or -1;
 * Image looks a slot up through that table.
 */
#include "libraryui/ViewImageList.h"

#include "controls/UltraGraphicUtils.h"
#include "foundation/AppPaths.h"

#include <QDir>

void TMdrViewImageList::Load(const QStringList &files)
{
    FList.Clear();
    FSlots.assign(size_t(files.size()), -1);
    if (!QDir(GetResourceFolder(QStringLiteral("Images"))).exists())
        return;
    // Of three files with the second unreadable, the slots become 0, -1, 1.
    for (int slot = 0; slot < files.size(); ++slot)
        FSlots[size_t(slot)] = TUltraGraphicUtils::AddImageFileToImageList(
            FList, GetResourceFile(QStringLiteral("Images/ImageLists/") + files[slot]));
}

QImage TMdrViewImageList::Image(int slot) const
{
    if (slot < 0 || slot >= SlotCount() || FSlots[size_t(slot)] < 0)
        return QImage();
    return FList.Image(FSlots[size_t(slot)]);
}
