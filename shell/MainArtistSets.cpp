// The main window's part in artist sets: a set file opened from the command
// line or by another start.
#include "shell/DownMain.h"

#include "artistsets/MelvaneItems.h"
#include "artistsets/MelvaneManager.h"
#include "artistsets/MelvaneWnd.h"
#include "nowplaying/PlayCenterWnd.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "shell/DownloadCenterWnd.h"

#include <QFileInfo>

#include <spdlog/spdlog.h>

bool TfmZa3DerIrav::ImportMelvaneFile(const QString &FileName)
{
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile())
        return false;
    TfmMelvane form;
    form.OnExternalSearch = [this](void *, const QString &searchKey, const QString &subFolder, bool downloadNow,
                                   TMdrKeywordActionType actionType, bool silent, TMdrPlayItemRenameMode renameMode) {
        return AddSearchKeyword(searchKey, subFolder, renameMode, silent, actionType, downloadNow);
    };
    form.OnAddAlbum = [this](TMdrMelvaneAlbumDataItem *album) {
        if (FDownloadCenter && FDownloadCenter->ShowCatalog && FMelvaneManager)
            FMelvaneManager->AddAlbum(album);
    };
    const bool confirmed = form.ExecuteFile(FileName);
    if (!form.LoadError().isEmpty())
        spdlog::error("{} {}", form.LoadError().toStdString(), FileName.toStdString());
    if (!confirmed || !form.DownloadAll())
        return false;
    if (FPlayCenter)
        FPlayCenter->Playlist()->RequestSearchAndDownload();
    return true;
}
