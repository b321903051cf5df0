/*
 * Runs the imports that feed the play list: album pages, song lists and artist set files, one at a
 * time. FBusy marks the running import, and requests that come meanwhile wait in FWaiting as
 * closures. Web imports go through StartWebUrl and end in AlbumScanned or SongListLoaded; dialogs
 * and set files run to their end within the call. Each import has to end in Finished, which clears
 * FBusy and starts the next one; a path that misses it would block all later imports. Confirmed
 * songs are first added as keywords, then searched and downloaded together.
 */
#include "shell/ImportCommands.h"

#include "artistsets/BatchSongListMan.h"
#include "artistsets/MelvaneItems.h"
#include "artistsets/MelvaneManager.h"
#include "artistsets/MusicExporter.h"
#include "artistsets/widgets/MelvaneWnd.h"
#include "artistsets/widgets/SongListBatchDownloadWnd.h"
#include "artistsets/widgets/ZhangMenAlbumViewWnd.h"
#include "controls/GlobalResource.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraText.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "platform/Paths.h"
#include "shell/DownMain.h"
#include "shell/DownloadCenterWnd.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace {

const QString PresetSetName = QStringLiteral("Preset.melv");
const QString ReadySetName = QStringLiteral("ReadyMelvane.melv");

QString zhangMenRulesFile()
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    return res ? res->GetLanguageFile(QStringLiteral("Engines/ZhangMen.ini")) : QString();
}

// Empty while there are no media settings.
QString downloadFolder()
{
    return MediaSettings ? platform::fromStoredPath(MediaSettings->DownloadSetting->GetDownloadTargetFolder())
                         : QString();
}

// A sub-folder name made from an album title: one name inside the
// download folder, without leading dots or blanks, cut to what the file
// system there takes as the downloads cut names. A name made by it comes
// back unchanged, so the folder shown is the folder used.
QString folderNameOf(const QString &Title)
{
    // For example "..A/B: Live" becomes "..A B  Live", then "..A B Live" with single blanks, and
    // at last "A B Live".
    QString name = Title;
    for (QChar &c : name)
        if (QStringView(u"\\/:*?\"<>|").contains(c) || c.unicode() < 0x20)
            c = u' ';
    name = name.simplified();
    // Trimmed after each dot, so that dots with blanks between them go as well: ". .x" ends as
    // "x".
    while (name.startsWith(u'.'))
        name = name.mid(1).trimmed();
    return platform::fitFileName(name, platform::fileNameLimit(downloadFolder()));
}

} // namespace

TMdrImportCommands::TMdrImportCommands(TfmZa3DerIrav &Window, TfmPlayCenter &Center)
    : FWindow(Window)
    , FCenter(Center)
{
    // Each row holds the key, the English text and the Chinese text. %1 and %2 are filled in where
    // the text is shown, so both languages need the same markers.
    FWindow.Translator.AddTexts({
        {"Prompt_ZhangMenAlbumImporting", "Downloading ZhangMen Album Informations, please wait a moment... Url: %1",
         "正在下载掌门人专辑详细资料，请稍候。。。 链接：%1"},
        {"Prompt_DownloadZhangMen", "Melvane: \"%1\" is Downloading", "掌门人专辑［ %1 ］已经开始下载。"},
        {"Prompt_AlbumNotSaved", "The album could not be kept in %1.", "无法在 %1 中保存专辑。"},
        {"Prompt_MelvaneFileNotOpened", "The artist set \"%1\" cannot be opened: %2", "无法打开歌手专辑文件“%1”：%2"},
        {"Prompt_MelvaneFileUnreadable", "the file cannot be read.", "文件无法读取。"},
        {"Prompt_MelvaneFileTooLarge", "the file is larger than any artist set.", "文件太大，不是歌手专辑文件。"},
        {"Prompt_MelvaneFileDamaged", "the file is damaged or is no artist set.", "文件已损坏或不是歌手专辑文件。"},
    });
    FZhangMenExpert = std::make_unique<TMdrZhangMenExpert>();
    FZhangMenExpert->LoadSettings(zhangMenRulesFile());
    // The scan reports its end through this callback, which is what leads to Finished for an album
    // page; OnLoadDone below does the same for song lists.
    FZhangMenExpert->OnScanDone = [this](TMdrZhangMenExpert *, bool Ok) { AlbumScanned(Ok); };
    FAlbumsHistory = std::make_unique<TMdrMusicExportAlbumsHistory>();
    FAlbumsHistory->RulesFile = zhangMenRulesFile();
    FAlbumsHistory->SettingsFile = TUltraRegIniFile::DefaultIniFileName();
    FAlbumsHistory->LoadHistory();
    FSongListMan = std::make_unique<TBatchSongListMan>();
    FSongListMan->LoadSettings(zhangMenRulesFile());
    FSongListMan->OnLoadDone = [this](TBatchSongListMan *, bool Ok) { SongListLoaded(Ok); };

    // Bound last: from here on the play center can call in, and those calls use the objects made
    // above.
    BindPlayCenter();
}

TMdrImportCommands::~TMdrImportCommands()
{
    // Scans and loads stop before what they report to goes.
    SetHourglass(false);
    FZhangMenExpert.reset();
    FSongListMan.reset();
}

void TMdrImportCommands::BindPlayCenter()
{
    // These callbacks hold a bare pointer to this object, so it has to be alive whenever the play
    // center calls one.
    FCenter.OnImportWebUrl = [this](const QString &Url) { return ImportWebUrl(Url); };
    FCenter.OnImportMelvaneFile = [this](const QString &FileName) { return ImportMelvaneFile(FileName); };
    FCenter.OnGetPortalHomeUrl = [this] { return PortalHomeUrl(); };
    FCenter.EnableImportCommands();
}

QString TMdrImportCommands::PortalHomeUrl() const
{
    return FZhangMenExpert->ZhangMenHomeUrl;
}

void TMdrImportCommands::Finished()
{
    FBusy = false;
    if (FWaiting.empty())
        return;
    // Out of the ending import's own call chain.
    QTimer::singleShot(0, this, [this] {
        // Another import may have begun before the timer fired. The queue then stays as it is, and
        // that import's own Finished takes it up.
        if (FBusy || FWaiting.empty())
            return;
        std::function<void()> next = std::move(FWaiting.front());
        // Taken off the queue before it runs, because it may itself end at once and come back to
        // Finished.
        FWaiting.pop_front();
        FBusy = true;
        next();
    });
}

bool TMdrImportCommands::ImportWebUrl(const QString &Url)
{
    if (Url.isEmpty())
        return false;
    // A waiting request counts as accepted, so the caller gets true although nothing has been read
    // yet.
    if (FBusy) {
        spdlog::info("Import under way; {} waits", Url.toStdString());
        FWaiting.push_back([this, Url] { StartWebUrl(Url); });
        return true;
    }
    FBusy = true;
    StartWebUrl(Url);
    // Busy still: a scan or load runs and reports its end.
    return FBusy;
}

void TMdrImportCommands::StartWebUrl(const QString &Url)
{
    bool started = false;
    // The order decides: an album page is tried first, an address without a song-list tag is then
    // read for linked keywords, and what remains is loaded as a song list. Only the first and the
    // last show a prompt and the wait cursor.
    if (FZhangMenExpert->IsPromotionUrl(Url)) {
        FWindow.ShowPrompt(FWindow.Translator.GetText(QStringLiteral("Prompt_ZhangMenAlbumImporting")).arg(Url));
        started = FZhangMenExpert->ScanAlbumPage(Url, QString());
        SetHourglass(started);
    } else if (FSongListMan->FindSongListUrlTag(Url) < 0) {
        started = FSongListMan->LoadLinkedKeywords(Url);
    } else {
        FWindow.ShowPrompt(FWindow.Translator.GetText(QStringLiteral("Prompt_BatchSongListImporting")).arg(Url));
        started = FSongListMan->LoadPortalSongList(Url);
        SetHourglass(started);
    }
    // Nothing was started, so no callback will come and the import has to be ended here.
    if (!started) {
        spdlog::info("Nothing to read at {}", Url.toStdString());
        Finished();
    }
}

void TMdrImportCommands::SetHourglass(bool On)
{
    // Qt stacks override cursors, so each one set must be restored exactly once. The flag makes
    // repeated calls harmless, such as the SetHourglass(false) after a load that never set one.
    if (On == FHourglass)
        return;
    FHourglass = On;
    if (On)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TMdrImportCommands::AlbumScanned(bool Ok)
{
    SetHourglass(false);
    // FBusy stays set while the dialog is open, so a request that arrives meanwhile waits instead
    // of starting another scan on the same expert.
    TMdrMusicExportAlbum *album = FZhangMenExpert->AlbumItem();
    if (!Ok) {
        spdlog::warn("Cannot read the album page {}", album->AlbumUrl.toStdString());
        Finished();
        return;
    }
    spdlog::info("Album page read: {}: {}, {} songs", album->AlbumUrl.toStdString(), album->AlbumTitle.toStdString(),
                 album->SongKeywords.size());
    // Made when first needed, as a child of the main window, and used again for later albums.
    if (!FAlbumView)
        FAlbumView = new TfmViewZhangMenAlbum(&FWindow);
    // Set before the dialog opens: it is the suggested folder, which DownloadAlbum reads back from
    // the same field.
    FAlbumView->edZhangMenTargetFolder->setText(folderNameOf(album->AlbumTitle));
    if (FAlbumView->EditAlbum(album)) {
        // Only a confirmed album enters the history, and each address only once; an album without
        // an address is downloaded but not recorded.
        if (!album->AlbumUrl.isEmpty() && FAlbumsHistory->HistoryItems()->IndexOfUrl(album->AlbumUrl) < 0) {
            FAlbumsHistory->AddAlbum(album->AlbumUrl, album->AlbumTitle);
            FAlbumsHistory->SaveHistory();
        }
        DownloadAlbum(*album);
    }
    Finished();
}

void TMdrImportCommands::DownloadAlbum(TMdrMusicExportAlbum &Album)
{
    if (Album.SongKeywords.isEmpty())
        return;
    if (!FAlbumView)
        FAlbumView = new TfmViewZhangMenAlbum(&FWindow);
    // Made into a folder name again, since the field may hold something other than the suggestion
    // by now. The songs and the saved set album both use this result, so they land in the same
    // folder.
    const QString subFolder = folderNameOf(FAlbumView->edZhangMenTargetFolder->text());
    // A named object, so that it lives to the end of the function and spans both the adding of the
    // keywords and the search; a temporary would be gone after this line.
    const TMdrKeywordBatch batch(FCenter);
    // The last argument is false so that no song starts on its own; SearchAndDownload below starts
    // them together.
    for (const QString &keyword : std::as_const(Album.SongKeywords))
        if (!keyword.isEmpty())
            FWindow.AddSearchKeyword(keyword, subFolder, pirmKeySongArtist, true, katSearch, false);
    SearchAndDownload();
    // Kept beside the songs as a set album, so the sets list shows it.
    TMdrMelvaneCatalogItem catalog;
    TMdrMelvaneAlbumDataItem *setAlbum = catalog.ResetWithNewAlbum();
    QString notSaved;
    // Without media settings there is no download folder, so the set album is not saved and no
    // warning is given.
    if (setAlbum && setAlbum->AssignExportAlbum(&Album) && MediaSettings) {
        const QString target = downloadFolder();
        if (!setAlbum->SaveToFolder(target, subFolder)) {
            spdlog::warn("Cannot save the album {} into {}", Album.AlbumTitle.toStdString(), target.toStdString());
            notSaved = FWindow.Translator.GetText(QStringLiteral("Prompt_AlbumNotSaved"))
                           .arg(QDir::toNativeSeparators(QDir(target).filePath(subFolder)));
        }
    }
    // One notice: a second would hide the first. A save that failed makes
    // it a warning.
    QString notice = FWindow.Translator.GetText(QStringLiteral("Prompt_DownloadZhangMen"));
    // The title is filled in only when there is a text, as arg on a string without a marker makes
    // Qt print a warning.
    if (!notice.isEmpty())
        notice = notice.arg(Album.AlbumTitle);
    if (!notSaved.isEmpty())
        notice = notice.isEmpty() ? notSaved : notice + QStringLiteral("\r\n\r\n") + notSaved;
    if (!notice.isEmpty())
        if (TfmGlobalResource *resource = GlobalResource())
            resource->ShowTrayBalloon(FWindow.DisplayName(), notice, 10, notSaved.isEmpty() ? 1 : 2);
}

void TMdrImportCommands::SongListLoaded(bool Ok)
{
    SetHourglass(false);
    spdlog::info("Song list read: {}, {} songs", FSongListMan->ListTitle.toStdString(), FSongListMan->Keywords.size());
    // A failed load, an empty list and a cancelled dialog all skip the download, yet still reach
    // Finished.
    if (Ok && !FSongListMan->Keywords.isEmpty() && ExecuteSongListDialog())
        DownloadSongList(*FSongListMan);
    Finished();
}

bool TMdrImportCommands::RunSongListBatchDownloader(const QString &KeywordsText)
{
    // The text waits inside the closure instead of going into FSongListMan now, where it would
    // replace the keywords of a list still in use. False here means only that nothing has been
    // downloaded yet.
    if (FBusy) {
        FWaiting.push_back([this, KeywordsText] { StartSongListDialog(KeywordsText); });
        return false;
    }
    FBusy = true;
    FSongListMan->SetKeywordsText(KeywordsText);
    const bool done = ExecuteSongListDialog();
    if (done)
        DownloadSongList(*FSongListMan);
    Finished();
    return done;
}

// The queued form of RunSongListBatchDownloader. Finished has already set FBusy before calling it,
// so it is not tested again.
void TMdrImportCommands::StartSongListDialog(const QString &KeywordsText)
{
    FSongListMan->SetKeywordsText(KeywordsText);
    if (ExecuteSongListDialog())
        DownloadSongList(*FSongListMan);
    Finished();
}

bool TMdrImportCommands::ExecuteSongListDialog()
{
    if (!FSongListDialog)
        FSongListDialog = new TfmSongListBatchDownloader(&FWindow);
    // The dialog gets the same list object that DownloadSongList reads afterwards.
    FSongListDialog->SetSongsMan(FSongListMan.get());
    spdlog::info("Song-list dialog shown: \"{}\", {} songs", FSongListMan->ListTitle.toStdString(),
                 FSongListMan->Keywords.size());
    return FSongListDialog->Execute();
}

void TMdrImportCommands::DownloadSongList(TBatchSongListMan &List)
{
    if (List.Keywords.isEmpty())
        return;
    const TMdrKeywordBatch batch(FCenter);
    // Songs of a list get no sub-folder, unlike those of an album.
    for (const QString &keyword : std::as_const(List.Keywords))
        if (!keyword.isEmpty())
            FWindow.AddSearchKeyword(keyword, QString(), pirmKeySongArtist, true, katSearch, false);
    // Triggered whatever the download mode is, while SearchAndDownload does so only when the mode
    // is pdmNone.
    FWindow.actStartAllDownload->trigger();
    FCenter.Playlist()->RequestSearchAndDownload();
    FCenter.RefreshPlaylistTree();
}

bool TMdrImportCommands::ImportMelvaneFile(const QString &FileName)
{
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile())
        return false;
    if (FBusy) {
        spdlog::info("Import under way; {} waits", FileName.toStdString());
        // The queued closure calls Finished itself, because ShowMelvaneFile leaves that to its
        // callers.
        FWaiting.push_back([this, FileName] {
            ShowMelvaneFile(FileName);
            Finished();
        });
        return false;
    }
    FBusy = true;
    const bool done = ShowMelvaneFile(FileName);
    Finished();
    return done;
}

bool TMdrImportCommands::ShowMelvaneFile(const QString &FileName)
{
    // Tested again because a queued file may have gone while it waited. This return comes before
    // the guard below, so a missing file does not retire the preset.
    if (!QFileInfo(FileName).isFile())
        return false;
    // However the window ends, the preset counts as offered.
    struct RetireAtEnd
    {
        ~RetireAtEnd() { RetirePresetMelvane(); }
    } retire;
    TfmMelvane form;
    // The window's callbacks have to be in place before ExecuteFile, since the user can search or
    // add albums from it while it is open.
    BindSetWindow(form);
    const bool confirmed = form.ExecuteFile(FileName);
    // Looked at before the confirmation, so that a file that failed to load is reported and not
    // taken for a cancelled window.
    if (!form.LoadError().isEmpty()) {
        spdlog::error("{} {}", form.LoadError().toStdString(), FileName.toStdString());
        TellSetNotOpened(FileName);
        return false;
    }
    const TMdrKeywordBatch batch(FCenter);
    if (!confirmed || !form.DownloadAll())
        return false;
    SearchAndDownload();
    return true;
}

void TMdrImportCommands::TellSetNotOpened(const QString &FileName)
{
    const QFileInfo file(FileName);
    // The first reason that fits wins: unreadable, then too large, and damaged for whatever else
    // made the load fail.
    const char *reason = !file.isReadable()                             ? "Prompt_MelvaneFileUnreadable"
                         : file.size() > TMdrMelvaneModule::MaxFileSize ? "Prompt_MelvaneFileTooLarge"
                                                                        : "Prompt_MelvaneFileDamaged";
    const TUltraTranslator &texts = FWindow.Translator;
    // Both values go in with one arg call, so a path that itself contains "%2" is not filled in a
    // second time.
    const QString text =
        texts.GetText(QStringLiteral("Prompt_MelvaneFileNotOpened"))
            .arg(QDir::toNativeSeparators(file.absoluteFilePath()), texts.GetText(QLatin1String(reason)));
    // The user asked for this file and waits for it: told in a box of its
    // own, which a switched-off balloon could not be.
    QMessageBox::warning(&FWindow, FWindow.DisplayName(), text);
}

void TMdrImportCommands::SearchAndDownload()
{
    // The user asked for these songs: downloads stopped since the list last
    // ran empty start again.
    if (FCenter.Playlist()->DownloadMode == pdmNone)
        FWindow.actStartAllDownload->trigger();
    FCenter.Playlist()->RequestSearchAndDownload();
}

void TMdrImportCommands::BindSetWindow(TfmMelvane &Form)
{
    Form.OnExternalSearch = [this](void *, const QString &searchKey, const QString &subFolder, bool downloadNow,
                                   TMdrKeywordActionType actionType, bool silent, TMdrPlayItemRenameMode renameMode) {
        // The two parameter lists run in different orders, so the values are passed on by meaning
        // and not by position.
        return FWindow.AddSearchKeyword(searchKey, subFolder, renameMode, silent, actionType, downloadNow);
    };
    Form.OnAddAlbum = [this](TMdrMelvaneAlbumDataItem *album) {
        TfmDownloadCenter *downloads = FWindow.DownloadCenter();
        // An album is passed on only when the download center exists, shows its catalog and there
        // is a manager to take it; otherwise the call does nothing.
        if (downloads && downloads->ShowCatalog && FWindow.MelvaneManager())
            FWindow.MelvaneManager()->AddAlbum(album);
    };
    Form.OnUpdatePlayPanelBkgnd = [this](TfmMelvane *, const QString &name, const QImage &picture, int fixLeft,
                                         int fixRight) {
        return FWindow.SetPlayPanelBackgroundFromSet(name, picture, fixLeft, fixRight);
    };
}

QString TMdrImportCommands::PresetMelvaneFile()
{
    return GetProgramFile(PresetSetName);
}

bool TMdrImportCommands::RetirePresetMelvane()
{
    const QString preset = PresetMelvaneFile();
    if (!QFileInfo::exists(preset))
        return false;
    const QString ready = QFileInfo(preset).absolutePath() + u'/' + ReadySetName;
    // An earlier retired set would make the rename fail, as QFile::rename does not overwrite.
    QFile::remove(ready);
    if (!QFile::rename(preset, ready))
        spdlog::warn("Cannot rename {} to {}", preset.toStdString(), ready.toStdString());
    // Also when the rename failed: the preset is offered once.
    QFile::remove(preset);
    return false;
}
