#pragma once

#include "media/SongData.h"

#include <QString>
#include <QStringView>

// Where a song is stored in the download folder: the folder follows the
// folder mode, the file name the file-name mode (a part in brackets is left
// out when empty):
//
//   mode  folder                       file name before the extension
//   0     base/[artist/]               name
//   1     base/[artist/][album/]       [album-]name
//   2     base/                        [artist-]name
//   3     base/                        [artist-][album-]name
//
// Artist, album and sub-folder come from web results: each becomes one
// folder name of its own (separators and control characters turn into
// blanks, and names made only of dots and blanks are left out), so no
// result can put a file outside the download folder. Every name is cut to
// what the file system takes (255 bytes on most), the file name before its
// extension.
class TMdrDownloadPathBuilder
{
public:
    QString BaseFolder;
    int FolderMode = 2;
    int FileNameMode = 2;
    // The naming fields; the translated placeholders stand for no artist
    // or album.
    QString Title;
    QString Artist;
    QString Album;
    QString UntitledArtist;
    QString UntitledAlbum;

    // The path of source (of songType) in the download folder, below
    // subFolder when one is given; the folders on the way are created.
    // Empty when there is no folder or no name.
    QString BuildTargetPath(const QString &source, TMdrSongType songType, const QString &subFolder) const;
};
