/*
 * Lists the volumes a folder can go to and works out the path a folder gets on another volume.
 * RefreshDrives passes Volumes through IsListedVolume and adds a tree row and an FListed record
 * together, so row i and FListed[i] are the same volume; ClickRow depends on that. The choice is
 * kept in FSelectDrive, and a click reports it through OnSelectDrive. The path functions are
 * static, work on the volumes handed to them and expect "/" as separator.
 */
#include "nowplaying/widgets/DriveSelectWnd.h"

#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTextFormat.h"

#include <QDir>
#include <QHeaderView>
#include <QStorageInfo>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr qint64 KB = 1024;
constexpr qint64 MB = 1048576;
constexpr qint64 GB = 1073741824;

// Matches whole type names after lowering the case, so entries must be written in lower case, and
// a type not in the list passes. The read-only image formats squashfs and iso9660 are left out
// here too.
bool isPseudoOrNetwork(const QString &type)
{
    static const QStringList excluded = {
        QStringLiteral("proc"),     QStringLiteral("sysfs"),     QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),   QStringLiteral("tmpfs"),     QStringLiteral("ramfs"),
        QStringLiteral("cgroup"),   QStringLiteral("cgroup2"),   QStringLiteral("securityfs"),
        QStringLiteral("debugfs"),  QStringLiteral("tracefs"),   QStringLiteral("pstore"),
        QStringLiteral("bpf"),      QStringLiteral("mqueue"),    QStringLiteral("hugetlbfs"),
        QStringLiteral("configfs"), QStringLiteral("fusectl"),   QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"), QStringLiteral("nsfs"),
        QStringLiteral("squashfs"), QStringLiteral("iso9660"),   QStringLiteral("nfs"),
        QStringLiteral("nfs4"),     QStringLiteral("cifs"),      QStringLiteral("smb3"),
        QStringLiteral("smbfs"),    QStringLiteral("9p"),        QStringLiteral("afs"),
        QStringLiteral("ceph"),     QStringLiteral("glusterfs"), QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.davfs2"), QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.portal"),
    };
    return excluded.contains(type.toLower());
}

// Two decimals and the unit without a space: 1536 bytes divided by KB give "1.50K".
QString sizeText(double value, const char *unit)
{
    return QString::asprintf("%.2f", value) + QLatin1String(unit);
}

// root must come without a trailing slash. The slash added before comparing keeps "/mnt/data2"
// from counting as below "/mnt/data"; "/" needs its own case, since adding one would give "//".
bool isBelow(const QString &path, const QString &root)
{
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// The size test keeps a lone "/" from becoming empty.
QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

TfmSelectDrive::TfmSelectDrive(QWidget *parent)
    : QWidget(parent),
      Translator(QStringLiteral("fmSelectDrive"), GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmSelectDrive"));
    Translator.AddTexts({
        {"Caption", "Select Drive", "选择磁盘"},
        {"Columns", "Drive\nVolume\nFree Space\nTotal Size", "磁盘\n卷标\n可用空间\n总大小"},
    });
    lvDrives = new QTreeWidget(this);
    lvDrives->setObjectName(QStringLiteral("lvDrives"));
    lvDrives->setRootIsDecorated(false);
    lvDrives->setColumnCount(4);
    lvDrives->setSelectionMode(QAbstractItemView::SingleSelection);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lvDrives);
    // An item that is not at top level would give -1, which ClickRow turns away.
    connect(lvDrives, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { ClickRow(lvDrives->indexOfTopLevelItem(item)); });
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

void TfmSelectDrive::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    // The text holds one title a line, in the order in which RefreshDrives fills the columns.
    lvDrives->setHeaderLabels(Translator.GetText(QStringLiteral("Columns")).split(QLatin1Char('\n')));
}

// Takes the volumes unfiltered; IsListedVolume sorts them out later.
std::vector<TMdrVolumeRecord> TfmSelectDrive::MountedVolumes()
{
    std::vector<TMdrVolumeRecord> volumes;
    for (const QStorageInfo &storage : QStorageInfo::mountedVolumes()) {
        TMdrVolumeRecord volume;
        volume.RootPath = storage.rootPath();
        volume.Name = storage.name();
        volume.FileSystemType = QString::fromLatin1(storage.fileSystemType());
        volume.BytesAvailable = storage.bytesAvailable();
        volume.BytesTotal = storage.bytesTotal();
        volume.Ready = storage.isValid() && storage.isReady();
        volume.ReadOnly = storage.isReadOnly();
        volumes.push_back(volume);
    }
    return volumes;
}

// Asks the source anew at each call, so the answer can differ from the rows listed at the last
// refresh.
std::vector<TMdrVolumeRecord> TfmSelectDrive::Volumes() const
{
    return VolumeSource ? VolumeSource() : MountedVolumes();
}

// A total of zero or the unknown -1 rules a volume out. Zero available bytes do not: a full volume
// is still listed, while -1 is not.
bool TfmSelectDrive::IsListedVolume(const TMdrVolumeRecord &volume)
{
    return volume.Ready && !volume.ReadOnly && !volume.RootPath.isEmpty() && volume.BytesTotal > 0
           && volume.BytesAvailable >= 0 && !isPseudoOrNetwork(volume.FileSystemType);
}

// A limit belongs to the larger unit: 1073741824 bytes read "1.00G" and 1048576 read "1.00M".
QString TfmSelectDrive::FreeSpaceText(qint64 bytes)
{
    if (bytes >= GB)
        return sizeText(double(bytes) / double(GB), "G");
    if (bytes < MB)
        return sizeText(double(bytes) / double(KB), "K");
    return sizeText(double(bytes) / double(MB), "M");
}

// Here a limit belongs to the smaller unit, unlike in FreeSpaceText: 1073741824 bytes read
// "1024.00M" and 1048576 read "1024.00K".
QString TfmSelectDrive::TotalSizeText(qint64 bytes)
{
    if (bytes > GB)
        return sizeText(double(bytes) / double(GB), "G");
    if (bytes <= MB)
        return sizeText(double(bytes) / double(KB), "K");
    return sizeText(double(bytes) / double(MB), "M");
}

// Mount points nest, so the longest match wins: with "/", "/mnt" and "/mnt/usb", the path
// "/mnt/usb/music" belongs to "/mnt/usb". The path is compared as text, so callers clean it first.
QString TfmSelectDrive::MountPointOf(const QString &path, const std::vector<TMdrVolumeRecord> &volumes)
{
    QString best = QStringLiteral("/");
    for (const TMdrVolumeRecord &volume : volumes) {
        const QString root = withoutTrailingSlash(volume.RootPath);
        if (isBelow(path, root) && root.size() > best.size())
            best = root;
    }
    return best;
}

// Example: "/home/music/" with the mount point "/home", moved to "/mnt/usb", keeps "music" and
// becomes "/mnt/usb/music/". An empty root, as when no volume is chosen, returns the folder
// unchanged.
QString TfmSelectDrive::MoveToVolume(const QString &folder, const QString &root,
                                     const std::vector<TMdrVolumeRecord> &volumes)
{
    if (folder.isEmpty() || root.isEmpty())
        return folder;
    const QString clean = QDir::cleanPath(folder);
    const QString own = MountPointOf(clean, volumes);
    // Skips the mount point and the slash after it; for "/" these are one character. When the
    // folder is the mount point itself, mid starts past the end and gives an empty string.
    QString below = clean.mid(own == QLatin1String("/") ? 1 : own.size() + 1);
    QString moved = withoutTrailingSlash(root);
    if (!below.isEmpty())
        moved += (moved.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + below;
    // cleanPath took the trailing slash off, so it is put back when the caller's folder had one.
    if (folder.endsWith(QLatin1Char('/')) && !moved.endsWith(QLatin1Char('/')))
        moved += QLatin1Char('/');
    return moved;
}

void TfmSelectDrive::RefreshDrives()
{
    lvDrives->clear();
    FListed.clear();
    for (const TMdrVolumeRecord &volume : Volumes()) {
        if (!IsListedVolume(volume))
            continue;
        FListed.push_back(volume);
        auto *row = new QTreeWidgetItem(lvDrives);
        row->setText(0, volume.RootPath);
        row->setText(1, volume.Name);
        row->setText(2, FreeSpaceText(volume.BytesAvailable));
        row->setText(3, TotalSizeText(volume.BytesTotal));
    }
    // Cleared before the early return, so an empty list leaves no old choice behind.
    FSelectDrive.clear();
    if (FListed.empty())
        return;
    const QString home = HomeFolder.isEmpty() ? QDir::homePath() : HomeFolder;
    // Looks among the listed volumes alone, so a home folder on an unlisted volume falls to the
    // nearest listed one above it. When no row matches, row 0 stays chosen.
    const QString homeRoot = MountPointOf(QDir::cleanPath(home), FListed);
    int chosen = 0;
    for (size_t i = 0; i < FListed.size(); ++i)
        if (withoutTrailingSlash(FListed[i].RootPath) == homeRoot)
            chosen = int(i);
    // Setting the current item is no click, so OnSelectDrive does not fire here.
    lvDrives->setCurrentItem(lvDrives->topLevelItem(chosen));
    lvDrives->setFocus();
    FSelectDrive = FListed[size_t(chosen)].RootPath;
}

void TfmSelectDrive::ClickRow(int row)
{
    if (row < 0 || row >= int(FListed.size()))
        return;
    // Stored before the hook runs, because the hook reads SelectDrive.
    FSelectDrive = FListed[size_t(row)].RootPath;
    if (OnSelectDrive)
        OnSelectDrive(this);
}
