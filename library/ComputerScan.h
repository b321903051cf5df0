#pragma once

#include "media/SongData.h"

#include <QString>
#include <QStringList>

#include <atomic>

class TUltraScanFrame;

// One music file a computer scan found.
struct TMdrScanSongItem
{
    QString Title;
    QString Artist;
    QString Album;
    TMdrSongType SongType = mafMP3;
    QString FileName;
    qint32 FileSize = 0;

    // The names of the file's tags; an empty title is the file's base name.
    // False for a missing file or one no format reads.
    bool LoadFromFile(const QString &fileName);
};

// The three scan list files of the program folder: folder names tried
// below each volume root and home, top folders never walked, and the
// patterns of the files looked for. Every scanner of the computer reads and
// writes the same files.
struct TMdrScanLists
{
    QStringList GeneralMusicPaths;
    QStringList ExcludeRootPaths;
    QStringList ScanFileExts;

    // A file that cannot be read (or, for the first two, is empty) gives
    // the defaults; the picture patterns are always added.
    void Load(const QString &folder);
    // False when a file could not be written.
    bool Save(const QString &folder) const;
};

// The passes over the computer, on any scan frame and its thread.
namespace MdrComputerScan {

// The home folder, with its slash.
QString PersonalFolder();
// Options, patterns, home and both exclusion lists of the frame.
void PrepareFrame(TUltraScanFrame &frame, const TMdrScanLists &lists, unsigned options);
// The system's folders and the excluded top folders that exist on a fixed
// volume.
void BuildExclusions(TUltraScanFrame &frame, const QStringList &excludeRootPaths);
// The likely music folders: those of the list on every walked volume, the
// music folder, the desktop, home, and those of the list in home.
void QuickSearch(TUltraScanFrame &frame, const TMdrScanLists &lists);
// Every walked volume; walking is set while the walk runs.
void ScanMyComputer(TUltraScanFrame &frame, const TMdrScanLists &lists, std::atomic<bool> &walking);

} // namespace MdrComputerScan
