#pragma once

#include <QList>
#include <QString>

#include <functional>

// What a mounted volume is to the scan: a local disk is walked, a network
// share only when asked, a removable disk when large enough, optical,
// memory and pseudo file systems never.
enum TUltraVolumeKind { uvkFixed, uvkRemovable, uvkNetwork, uvkOptical, uvkPseudo };

struct TUltraVolume
{
    QString MountPoint; // without trailing "/", except "/" itself
    QString Root;       // the folder of its file system mounted there
    QString Device;     // major:minor
    QString FsType;
    QString Source;
    TUltraVolumeKind Kind = uvkPseudo;
};

// The mounted volumes, from the text of /proc/self/mountinfo and the block
// devices of sysfs. Tests feed both (and the sizes) instead of the
// machine's.
class TUltraVolumes
{
public:
    // Empty: /proc/self/mountinfo is read.
    QString MountInfo;
    // The sysfs folder ("/sys").
    QString SysPath = QStringLiteral("/sys");
    // The total size of the volume at a mount point, -1 when unknown
    // (statvfs when not set).
    std::function<qint64(const QString &mountPoint)> SizeOf;

    // Reads the mount table again.
    void Load();
    const QList<TUltraVolume> &All() const { return FVolumes; }

    // The volumes a drive walk goes through: "/" first, then by mount point;
    // a file system folder mounted twice (or inside another mount of it) is
    // walked once.
    QList<TUltraVolume> Walked(bool remote, bool removable, qint64 minRemovableSize) const;
    bool Accepted(const TUltraVolume &volume, bool remote, bool removable, qint64 minRemovableSize) const;
    // The volume holding a path: the mount with the longest prefix of it.
    const TUltraVolume *VolumeOf(const QString &path) const;
    // The volume mounted exactly at that folder, nullptr when none.
    const TUltraVolume *MountedAt(const QString &folder) const;

private:
    TUltraVolumeKind kindOf(const QString &fsType, const QString &device) const;
    bool isRemovableDevice(const QString &device) const;

    QList<TUltraVolume> FVolumes;
};
