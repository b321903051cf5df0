/*
 * Turns the mount table into a list of volumes, gives each a kind and picks the ones a drive scan
 * walks. Load parses the text line by line and has kindOf choose the kind, which for local file
 * system types takes a look into sysfs. Walked puts the stored volumes through Accepted, orders
 * them and drops repeated folders of one file system, while VolumeOf and MountedAt answer for
 * single paths. These see only what the last Load stored, so MountInfo and SysPath are set first,
 * then Load runs, then the questions come.
 */
#include "library/ScanVolumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/statvfs.h>

#include <algorithm>

namespace {

// Octal escapes of mountinfo ("\040" a blank).
QString unescape(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape needs three characters behind the backslash, so i + 3 must still be a valid
        // index. In "a\040b" the backslash is at 1 of 6 characters: 040 is read as octal 32, a
        // blank, and i moves past the digits. Anything that isn't octal is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    // Decoded only after the loop, since one UTF-8 character may be spread over several escaped
    // bytes.
    return QString::fromUtf8(out);
}

QString withoutSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Whether folder is path or a folder above it.
bool contains(const QString &folder, const QString &path)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The character after the prefix must be a slash: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
    // The equality test goes first, so path is longer than folder when at() runs.
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

qint64 statvfsSize(const QString &mountPoint)
{
    struct statvfs info {};
    if (statvfs(QFile::encodeName(mountPoint).constData(), &info) != 0)
        return -1;
    return qint64(info.f_blocks) * qint64(info.f_frsize);
}

} // namespace

void TUltraVolumes::Load()
{
    FVolumes.clear();
    QByteArray text = MountInfo.toUtf8();
    if (MountInfo.isEmpty()) {
        QFile file(QStringLiteral("/proc/self/mountinfo"));
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll();
    }
    for (const QByteArray &line : text.split('\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QList<QByteArray> fields = line.simplified().split(' ');
        const qsizetype dash = fields.indexOf("-");
        // Six fixed fields stand before the dash, optional ones push it further, and type and
        // source must follow it. Other lines, such as the empty one after the last line break, are
        // skipped.
        if (dash < 6 || dash + 2 >= fields.size())
            continue;
        TUltraVolume volume;
        volume.Device = QString::fromLatin1(fields[2]);
        volume.Root = unescape(fields[3]);
        volume.MountPoint = withoutSlash(unescape(fields[4]));
        volume.FsType = QString::fromUtf8(fields[dash + 1]);
        volume.Source = unescape(fields[dash + 2]);
        volume.Kind = kindOf(volume.FsType, volume.Device);
        FVolumes.append(volume);
    }
}

// Only types on the local list reach the device check. A type on none of the lists counts as
// pseudo, so a further file system must be listed here before it can be walked.
TUltraVolumeKind TUltraVolumes::kindOf(const QString &fsType, const QString &device) const
{
    static const QSet<QString> local = {
        "ext2", "ext3", "ext4", "btrfs", "xfs", "vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk",
        "f2fs", "jfs", "reiserfs", "zfs", "hfs", "hfsplus", "bcachefs", "nilfs2", "overlay"};
    static const QSet<QString> network = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph", "glusterfs", "davfs",
        "fuse.sshfs", "fuse.davfs2", "fuse.rclone", "fuse.s3fs", "fuse.glusterfs", "fuse.cephfs"};
    static const QSet<QString> optical = {"iso9660", "udf"};
    if (network.contains(fsType))
        return uvkNetwork;
    if (optical.contains(fsType))
        return uvkOptical;
    if (!local.contains(fsType))
        return uvkPseudo;
    return isRemovableDevice(device) ? uvkRemovable : uvkFixed;
}

bool TUltraVolumes::isRemovableDevice(const QString &device) const
{
    const QFileInfo link(SysPath + QStringLiteral("/dev/block/") + device);
    // The link of 8:17, say, leads to a folder like .../sdb/sdb1. The path is empty when there is
    // no such link, and the volume then counts as fixed.
    const QString path = link.canonicalFilePath();
    if (path.isEmpty())
        return false;
    if (path.contains(QLatin1String("/usb")))
        return true;
    // A partition says it through its disk.
    for (const QString &folder : {path, QFileInfo(path).path()}) {
        QFile flag(folder + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly) && flag.readAll().trimmed() == "1")
            return true;
    }
    return false;
}

bool TUltraVolumes::Accepted(const TUltraVolume &volume, bool remote, bool removable,
                             qint64 minRemovableSize) const
{
    switch (volume.Kind) {
    case uvkFixed:
        return true;
    case uvkNetwork:
        return remote;
    case uvkRemovable: {
        if (!removable)
            return false;
        const qint64 size = SizeOf ? SizeOf(volume.MountPoint) : statvfsSize(volume.MountPoint);
        // An unknown size, -1, is refused even when the minimum is 0.
        return size >= 0 && size >= minRemovableSize;
    }
    default:
        return false;
    }
}

QList<TUltraVolume> TUltraVolumes::Walked(bool remote, bool removable, qint64 minRemovableSize) const
{
    QList<TUltraVolume> accepted;
    for (const TUltraVolume &volume : FVolumes)
        if (Accepted(volume, remote, removable, minRemovableSize))
            accepted.append(volume);
    // "/" first, then by mount point; of one file system folder the first
    // mount in that order is walked, and so is what lies inside it.
    std::stable_sort(accepted.begin(), accepted.end(), [](const TUltraVolume &a, const TUltraVolume &b) {
        return a.MountPoint < b.MountPoint;
    });
    QList<TUltraVolume> walked;
    for (const TUltraVolume &volume : accepted) {
        // With 8:1 mounted whole at "/" and its folder "/home" again at "/mnt/h", the root "/"
        // seen first contains "/home", so the second mount is left out.
        const bool again = std::any_of(walked.cbegin(), walked.cend(), [&](const TUltraVolume &seen) {
            return seen.Device == volume.Device && contains(seen.Root, volume.Root);
        });
        if (!again)
            walked.append(volume);
    }
    return walked;
}

// The pointer leads into FVolumes and is good only until the next Load. For "/home/me/a.mp3" the
// mounts "/" and "/home" both match, and the longer one wins.
const TUltraVolume *TUltraVolumes::VolumeOf(const QString &path) const
{
    const QString clean = withoutSlash(QDir::cleanPath(path));
    const TUltraVolume *best = nullptr;
    // The later of two mounts at one point hides the earlier.
    for (const TUltraVolume &volume : FVolumes)
        if (contains(volume.MountPoint, clean) &&
            (!best || volume.MountPoint.size() >= best->MountPoint.size()))
            best = &volume;
    return best;
}

const TUltraVolume *TUltraVolumes::MountedAt(const QString &folder) const
{
    const QString clean = withoutSlash(folder);
    const TUltraVolume *found = nullptr;
    // The loop runs on after a match, so that the last mount at the folder is returned, as in
    // VolumeOf.
    for (const TUltraVolume &volume : FVolumes)
        if (volume.MountPoint == clean)
            found = &volume;
    return found;
}
