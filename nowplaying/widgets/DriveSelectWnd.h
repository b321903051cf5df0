#pragma once

#include "foundation/UltraTranslation.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QTreeWidget;

// One mounted volume as the drive list sees it.
struct TMdrVolumeRecord
{
    QString RootPath; // the mount point
    QString Name;     // the volume's label
    QString FileSystemType;
    qint64 BytesAvailable = -1; // to the user
    qint64 BytesTotal = -1;
    bool Ready = true;
    bool ReadOnly = false;
};

// The list of volumes a download folder may go to, with their free and
// total space: local, ready and writable volumes only, no pseudo or network
// file systems. A click on a row chooses that volume.
class TfmSelectDrive : public QWidget
{
    Q_OBJECT

public:
    explicit TfmSelectDrive(QWidget *parent = nullptr);

    TUltraTranslator Translator;
    QTreeWidget *lvDrives;

    // Where the volumes come from; the mounted ones when not set.
    std::function<std::vector<TMdrVolumeRecord>()> VolumeSource;
    // The volume of this folder is chosen after a refresh (the home folder
    // when empty).
    QString HomeFolder;

    // The chosen volume's mount point.
    QString SelectDrive() const { return FSelectDrive; }
    std::function<void(TfmSelectDrive *sender)> OnSelectDrive;

    // Fills the list; the row of the home folder's volume (else the first)
    // is focused and chosen.
    void RefreshDrives();
    // Chooses the listed volume at row and fires OnSelectDrive.
    void ClickRow(int row);

    static std::vector<TMdrVolumeRecord> MountedVolumes();
    static bool IsListedVolume(const TMdrVolumeRecord &volume);
    static QString FreeSpaceText(qint64 bytes);
    static QString TotalSizeText(qint64 bytes);
    // The mount point among volumes that holds path (the longest that
    // does); "/" when none does.
    static QString MountPointOf(const QString &path, const std::vector<TMdrVolumeRecord> &volumes);
    // folder moved onto the volume at root: its path below its own mount
    // point kept. An empty folder stays empty.
    static QString MoveToVolume(const QString &folder, const QString &root,
                                const std::vector<TMdrVolumeRecord> &volumes);

    std::vector<TMdrVolumeRecord> Volumes() const;

private:
    void Translate();

    QString FSelectDrive;
    std::vector<TMdrVolumeRecord> FListed;
};
