// The main window's part in artist sets: a set file opened from the command
// line or by another start, portal albums and song lists reached by a link.
#include "shell/DownMain.h"

#include "artistsets/BatchSongListMan.h"
#include "artistsets/MelvaneItems.h"
#include "artistsets/MelvaneManager.h"
#include "artistsets/MelvaneWnd.h"
#include "artistsets/MusicExporter.h"
#include "artistsets/SongListBatchDownloadWnd.h"
#include "artistsets/ZhangMenAlbumViewWnd.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "nowplaying/PlayCenterWnd.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "platform/Paths.h"
#include "shell/DownloadCenterWnd.h"

#include <QFileInfo>
#include <QLineEdit>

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

namespace {

QString zhangMenRulesFile()
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    QString folder = res ? res->GetLanguagePath() : QString();
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("Engines/ZhangMen.ini");
}

// A sub-folder name made from an album title.
QString folderNameOf(const QString &Title)
{
    QString name = Title;
    for (QChar &c : name)
        if (QStringView(u"\\/:*?\"<>|").contains(c) || c.unicode() < 0x20)
            c = u' ';
    name = name.simplified();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    return name;
}

} // namespace

void TfmZa3DerIrav::CreateAlbumImport()
{
    FZhangMenExpert = std::make_unique<TMdrZhangMenExpert>();
    FZhangMenExpert->LoadSettings(zhangMenRulesFile());
    FZhangMenExpert->OnScanDone = [this](TMdrZhangMenExpert *, bool Ok) { AlbumScanned(Ok); };
    FAlbumsHistory = std::make_unique<TMdrMusicExportAlbumsHistory>();
    FAlbumsHistory->RulesFile = zhangMenRulesFile();
    FAlbumsHistory->SettingsFile = TUltraRegIniFile::DefaultIniFileName();
    FAlbumsHistory->LoadHistory();
    FSongListMan = std::make_unique<TBatchSongListMan>();
    FSongListMan->LoadSettings(zhangMenRulesFile());
    FSongListMan->OnLoadDone = [this](TBatchSongListMan *, bool Ok) { SongListLoaded(Ok); };
}

bool TfmZa3DerIrav::ImportWebUrl(const QString &Url)
{
    if (Url.isEmpty() || !FZhangMenExpert || !FSongListMan)
        return false;
    if (FZhangMenExpert->IsPromotionUrl(Url)) {
        if (FZhangMenExpert->Scanning() || (FAlbumView && FAlbumView->isVisible())) {
            spdlog::info("Album import under way; dropped {}", Url.toStdString());
            return false;
        }
        return FZhangMenExpert->ScanAlbumPage(Url, QString());
    }
    if (FSongListMan->Loading() || (FSongListDialog && FSongListDialog->isVisible())) {
        spdlog::info("Song-list import under way; dropped {}", Url.toStdString());
        return false;
    }
    if (FSongListMan->FindSongListUrlTag(Url) < 0)
        return FSongListMan->LoadLinkedKeywords(Url);
    ShowPrompt(Translator.GetText(QStringLiteral("Prompt_BatchSongListImporting")).arg(Url));
    return FSongListMan->LoadPortalSongList(Url);
}

void TfmZa3DerIrav::SongListLoaded(bool Ok)
{
    spdlog::info("Song list read: {}, {} songs", FSongListMan->ListTitle.toStdString(), FSongListMan->Keywords.size());
    if (Ok && ExecuteSongListDialog())
        DownloadSongList();
}

bool TfmZa3DerIrav::RunSongListBatchDownloader(const QString &KeywordsText)
{
    if (!FSongListMan || FSongListMan->Loading() || (FSongListDialog && FSongListDialog->isVisible()))
        return false;
    FSongListMan->SetKeywordsText(KeywordsText);
    if (!ExecuteSongListDialog())
        return false;
    DownloadSongList();
    return true;
}

bool TfmZa3DerIrav::ExecuteSongListDialog()
{
    if (!FSongListDialog)
        FSongListDialog = new TfmSongListBatchDownloader(this);
    FSongListDialog->SetSongsMan(FSongListMan.get());
    spdlog::info("Song-list dialog shown: \"{}\", {} songs", FSongListMan->ListTitle.toStdString(),
                 FSongListMan->Keywords.size());
    return FSongListDialog->Execute();
}

void TfmZa3DerIrav::DownloadSongList()
{
    if (FSongListMan->Keywords.isEmpty())
        return;
    for (const QString &keyword : std::as_const(FSongListMan->Keywords))
        if (!keyword.isEmpty())
            AddSearchKeyword(keyword, QString(), pirmKeySongArtist, true, katSearch, false);
    actStartAllDownload->trigger();
    if (FPlayCenter) {
        FPlayCenter->Playlist()->RequestSearchAndDownload();
        FPlayCenter->RefreshPlaylistTree();
    }
}

void TfmZa3DerIrav::AlbumScanned(bool Ok)
{
    TMdrMusicExportAlbum *album = FZhangMenExpert->AlbumItem();
    if (!Ok) {
        spdlog::warn("Cannot read the album page {}", album->AlbumUrl.toStdString());
        return;
    }
    spdlog::info("Album page read: {}: {}, {} songs", album->AlbumUrl.toStdString(), album->AlbumTitle.toStdString(),
                 album->SongKeywords.size());
    if (!FAlbumView)
        FAlbumView = new TfmViewZhangMenAlbum(this);
    const QString folder = folderNameOf(album->AlbumTitle);
    FAlbumView->edZhangMenTargetFolder->setText(folder);
    if (!FAlbumView->EditAlbum(album))
        return;
    const QString subFolder = folderNameOf(FAlbumView->edZhangMenTargetFolder->text());
    if (FAlbumsHistory->HistoryItems()->IndexOfUrl(album->AlbumUrl) < 0) {
        FAlbumsHistory->AddAlbum(album->AlbumUrl, album->AlbumTitle);
        FAlbumsHistory->SaveHistory();
    }
    for (const QString &keyword : std::as_const(album->SongKeywords))
        AddSearchKeyword(keyword, subFolder, pirmKeySongArtist, true, katSearch, false);
    if (FPlayCenter)
        FPlayCenter->Playlist()->RequestSearchAndDownload();
    // Kept beside the songs as a set album, so the sets list shows it.
    TMdrMelvaneCatalogItem catalog;
    TMdrMelvaneAlbumDataItem *setAlbum = catalog.ResetWithNewAlbum();
    if (setAlbum && setAlbum->AssignExportAlbum(album) && MediaSettings) {
        const QString target = platform::fromStoredPath(MediaSettings->DownloadSetting->GetDownloadTargetFolder());
        if (!setAlbum->SaveToFolder(target, subFolder))
            spdlog::warn("Cannot save the album {} into {}", album->AlbumTitle.toStdString(), target.toStdString());
    }
}
