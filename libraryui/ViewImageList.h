#pragma once

#include "controls/UltraMaskedImageList.h"

#include <QStringList>

#include <vector>

// An image list read from picture files in which every file keeps its own
// slot: a missing or unreadable file leaves its slot empty instead of
// handing the next file's picture to it.
class TMdrViewImageList
{
public:
    // Reads files (names below "Images/ImageLists/", found by the resource
    // rule) in order; with no images folder every slot stays empty.
    void Load(const QStringList &files);

    int SlotCount() const { return int(FSlots.size()); }
    // The slot's picture, masked pixels transparent; null when its file was
    // missing or slot is out of range.
    QImage Image(int slot) const;
    // The pictures actually read, in file order.
    const TUltraMaskedImageList &List() const { return FList; }

private:
    TUltraMaskedImageList FList{16, 16};
    std::vector<int> FSlots; // index into FList, or -1
};
