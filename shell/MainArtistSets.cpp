// The main window's way to the play centre's imports.
#include "shell/DownMain.h"

#include "shell/ImportCommands.h"

TMdrImportCommands &TfmZa3DerIrav::Imports()
{
    EnsurePlayCenter();
    return *FImports;
}

TMdrZhangMenExpert *TfmZa3DerIrav::ZhangMenExpert()
{
    return Imports().ZhangMenExpert();
}

TBatchSongListMan *TfmZa3DerIrav::SongListMan()
{
    return Imports().SongListMan();
}

TMdrMusicExportAlbumsHistory *TfmZa3DerIrav::AlbumsHistory()
{
    return Imports().AlbumsHistory();
}
