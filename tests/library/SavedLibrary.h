#pragma once

#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/SongManager.h"

#include <QString>

// The library saved in a program folder, loaded by a fresh media center and
// songs manager as the program's next start loads it.
class SavedLibrary
{
public:
    explicit SavedLibrary(const QString &programFolder)
        : center(nullptr, programFolder)
    {
        songs.WorkPath = programFolder;
        songs.SetMediaCenter(&center);
        songs.LoadLibrary();
    }

    TMdrMediaManager *library() { return center.LocalMan()->MediaManager(); }

    TMdrMediaCenter center;
    TMdrSongsManager songs;
};
