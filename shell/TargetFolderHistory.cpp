/*
 * Keeps an ordered list of folders with one of them selected, and moves it between an ini section
 * and a combo box. One class serves as both list and entry: the list uses the index, its children
 * use the folder. SelectFolder and LoadFromIni set list and index before calling DoChange, so a
 * listener sees the two in agreement.
 */
#include "shell/TargetFolderHistory.h"

#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraSysUtils.h"
#include "platform/Paths.h"

#include <QComboBox>

namespace {

const QString kCount = QStringLiteral("FolderItemCount");
const QString kItem = QStringLiteral("FolderItem");
const QString kIndex = QStringLiteral("FolderItemIndex");
// No one chooses more folders; a count beyond it is read as this many.
constexpr int MaxFolders = 1024;

QString section()
{
    return QString::fromLatin1(TMdrTargetFolderHistoryItem::SectionName);
}

} // namespace

TMdrTargetFolderHistoryItem::TMdrTargetFolderHistoryItem(TUltraComponent *owner) : TUltraItemObject(owner)
{
    // FItemIndex and the stored FolderItem numbers are positions, and SelectFolder expects a new
    // entry to be the last. Sorting would break both.
    SetSorted(false);
}

void TMdrTargetFolderHistoryItem::SetFolder(const QString &path)
{
    FFolder = TUltraSysUtils::AddBackslash(platform::fromStoredPath(path));
}

void TMdrTargetFolderHistoryItem::DoChange()
{
    if (OnChange)
        OnChange(this);
}

TMdrTargetFolderHistoryItem *TMdrTargetFolderHistoryItem::NewItem()
{
    auto *item = new TMdrTargetFolderHistoryItem(this);
    Add(item);
    return item;
}

int TMdrTargetFolderHistoryItem::IndexOfFolder(const QString &path) const
{
    if (path.isEmpty())
        return -1;
    // The path is brought into the form SetFolder stores, so "/music" finds "/music/". The first
    // match wins.
    for (int i = 0; i < Count(); ++i)
        if (const TMdrTargetFolderHistoryItem *item = GetItem(i);
            item && platform::samePath(item->Folder(), TUltraSysUtils::AddBackslash(platform::fromStoredPath(path))))
            return i;
    return -1;
}

bool TMdrTargetFolderHistoryItem::SelectFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    bool added = false;
    if (const int index = IndexOfFolder(path); index >= 0) {
        FItemIndex = index;
    } else {
        NewItem()->SetFolder(path);
        // With three folders listed, a new one makes Count 4 and the index 3.
        FItemIndex = Count() - 1;
        added = true;
    }
    DoChange();
    return added;
}

bool TMdrTargetFolderHistoryItem::FillComboBox(QComboBox *box) const
{
    if (!box || Count() == 0)
        return false;
    box->clear();
    // A null item still gets an empty row, which keeps the rows in step with FItemIndex.
    for (int i = 0; i < Count(); ++i)
        box->addItem(GetItem(i) ? GetItem(i)->Folder() : QString());
    // The index may come unchecked from the ini or SetItemIndex, so its range is tested here.
    if (FItemIndex >= 0 && FItemIndex < Count())
        box->setCurrentIndex(FItemIndex);
    return true;
}

void TMdrTargetFolderHistoryItem::LoadFromIni(TUltraRegIniFile &ini, const QString &defaultFolder)
{
    Clear();
    // A stored count of 5000 is read as 1024; a missing, zero or negative one leads to the default
    // folder.
    const int count = qMin(ini.ReadIntegerFrom(section(), kCount, 0), MaxFolders);
    if (count > 0) {
        for (int i = 0; i < count; ++i)
            NewItem()->SetFolder(ini.ReadStringFrom(section(), kItem + QString::number(i), QString()));
        FItemIndex = ini.ReadIntegerFrom(section(), kIndex, 0);
    } else {
        if (!defaultFolder.isEmpty())
            NewItem()->SetFolder(defaultFolder);
        FItemIndex = 0;
    }
    DoChange();
}

bool TMdrTargetFolderHistoryItem::SaveToIni(TUltraRegIniFile &ini) const
{
    ini.BeginUpdate();
    // Each write is called before its && is evaluated, so one failure does not stop the later
    // writes, but the result stays false.
    bool written = ini.WriteIntegerTo(section(), kCount, Count());
    // Higher-numbered entries from a longer list are not removed here; the smaller count keeps
    // LoadFromIni from reading them.
    for (int i = 0; i < Count(); ++i)
        written = ini.WriteStringTo(section(), kItem + QString::number(i), GetItem(i) ? GetItem(i)->Folder() : QString())
                  && written;
    written = ini.WriteIntegerTo(section(), kIndex, FItemIndex) && written;
    return ini.EndUpdate() && written;
}

ULTRA_REGISTER_CLASS(TMdrTargetFolderHistoryItem)
