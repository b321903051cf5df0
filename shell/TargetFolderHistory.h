#pragma once

#include "foundation/UltraObjects.h"

#include <QString>

#include <functional>

class QComboBox;
class TUltraRegIniFile;

// The download folders the user has chosen so far. The history object holds
// the list: each child is one folder, always kept with a trailing "/".
// Folders are compared as the file system compares names.
class TMdrTargetFolderHistoryItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrTargetFolderHistoryItem)

public:
    static constexpr const char *SectionName = "TargetFolderHistories";

    explicit TMdrTargetFolderHistoryItem(TUltraComponent *owner = nullptr);

    // Of a child.
    const QString &Folder() const { return FFolder; }
    // Stores path with a trailing "/" ("\" read as "/").
    void SetFolder(const QString &path);

    // Of the history.
    int ItemIndex() const { return FItemIndex; }
    // No event.
    void SetItemIndex(int value) { FItemIndex = value; }
    std::function<void(TMdrTargetFolderHistoryItem *sender)> OnChange;
    void DoChange();

    // Appends an empty child.
    TMdrTargetFolderHistoryItem *NewItem();
    // Null out of range.
    TMdrTargetFolderHistoryItem *GetItem(int index) const { return ItemAs<TMdrTargetFolderHistoryItem>(index); }
    // -1 when absent or empty.
    int IndexOfFolder(const QString &path) const;
    // Selects path, appending it when new; false for an empty path and for a
    // folder already listed. OnChange fires unless the path was empty.
    bool SelectFolder(const QString &path);
    // Puts the folders into box and selects ItemIndex; false, box untouched,
    // without a box or without folders.
    bool FillComboBox(QComboBox *box) const;

    // [TargetFolderHistories] FolderItemCount, FolderItem<n>, FolderItemIndex.
    // Without stored folders the list is defaultFolder alone (nothing when it
    // is empty); at most 1024 folders are read. Fires OnChange.
    void LoadFromIni(TUltraRegIniFile &ini, const QString &defaultFolder);
    bool SaveToIni(TUltraRegIniFile &ini) const;

private:
    QString FFolder;
    int FItemIndex = 0;
};
