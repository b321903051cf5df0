/*
 * Keeps the library's translated texts, rating captions and rating pictures in one form that other
 * code reaches through free functions. The constructor fills langGlobal from LibraryTextTable,
 * loads the rating strip and publishes langGlobal as the library translator; the destructor
 * withdraws it. Two function statics carry the shared state: localForm() tracks the form made by
 * CreateLocalGlobalResource(), while libraryTranslator() tracks the form constructed last, however
 * it was made. LibraryText() gives empty strings until a form exists, so a form has to be created
 * before texts are asked for.
 */
#include "controls/LocalGlobalResource.h"

#include "controls/UltraGraphicUtils.h"
#include "controls/UltraMaskedImageList.h"
#include "controls/UltraRadioMenu.h"
#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPointer>

namespace {

// The QPointer turns null by itself when the form is deleted, also when the application object
// deletes it as its child. LocalGlobalResource() then returns null and not a dangling pointer.
QPointer<TfmLocalGlobalResource> &localForm()
{
    static QPointer<TfmLocalGlobalResource> form;
    return form;
}

// Returned by reference so that the form's constructor and destructor can change the pointer
// itself. It points into a form and owns nothing.
TUltraTranslator *&libraryTranslator()
{
    static TUltraTranslator *translator = nullptr;
    return translator;
}

// Pages of outside players and codecs are looked up through our own site.
const QString DependsRoot = QStringLiteral("https://www.example.org/kavo/depends/");

// A null chinese marks a text that does not depend on the language: the tail of a download
// address, which the constructor puts behind DependsRoot.
struct LibraryTextEntry {
    const char *key;
    const char *english;
    const char *chinese;
};
// The texts of the library views, dialogs and prompts, in the order of keys.
const LibraryTextEntry LibraryTextTable[] = {
    {"ActionButtonTitle", "> Action", "> 操作"},
    {"AlbumAlbumTitle", "Album:", "专辑："},
    {"AlbumArtistTitle", "Artist:", "歌手："},
    {"AlbumReleaseDate", "Release Date:", "发行日期："},
    {"AOU_GetAlbumItem", "Getting album: %s", "正在获取专辑：%s"},
    {"AOU_GetAlbumList", "Getting the albums of %s", "正在获取 %s 的专辑列表"},
    {"AOU_GetAlbumPhoto", "Getting the cover of %s", "正在获取 %s 的专辑封面"},
    {"AOU_Starting", "Starting to update the albums...", "开始更新专辑..."},
    {"AOU_UpdateDone", "The albums are up to date.", "专辑更新完成。"},
    {"ArtistInfoFmtStr", "Album Count: %d", "专辑数：%d"},
    {"AskClearLibrarys", "Are you sure clear librarys?", "您确定要清空数据库？"},
    {"AskSureRunClearInvalidData", "This operation will do long time, are you sure continue?",
     "这个操作将持续较长时间，您确定要继续吗？"},
    {"d", "", ""},
    {"DependSoftwareComment_FlashPlayer", "A Flash player is needed to play Flash files.",
     "播放 Flash 文件需要安装 Flash 播放器。"},
    {"DependSoftwareComment_MediaFormat", "A codec is needed to play files of this format.",
     "播放此格式的文件需要安装解码器。"},
    {"DependSoftwareComment_MediaPlayer", "A media player is needed to play this file.",
     "播放此文件需要安装媒体播放器。"},
    {"DependSoftwareComment_RealPlayer", "A RealMedia player is needed to play RealMedia files.",
     "播放 RealMedia 文件需要安装 RealMedia 播放器。"},
    {"DependSoftwareDownloadUrl_FlashPlayer", "flashplayer/", nullptr},
    {"DependSoftwareDownloadUrl_MediaFormat", "codecs/", nullptr},
    {"DependSoftwareDownloadUrl_MediaPlayer", "mediaplayer/", nullptr},
    {"DependSoftwareDownloadUrl_RealPlayer", "realplayer/", nullptr},
    {"DirInfoDateFormatStr", "%d songs, changed %s", "%d 首歌曲，修改于 %s"},
    {"DirInfoNoDateFormatStr", "%d songs", "%d 首歌曲"},
    {"HelperHeader", "Tips", "小提示"},
    {"ImportFiles", "Import Songs from Local Driver", "从本地导入歌曲文件"},
    {"MaxNewAlbumNumberTitle", "Newest Albums", "最新专辑"},
    {"MaxNewArtistNumberTitle", "Newest Artists", "最新歌手"},
    {"MBPlayButtonTitle", "Play", "播放"},
    {"MediaShowSongItemHeader_Album", "Album", "专辑"},
    {"MediaShowSongItemHeader_Artist", "Artist", "歌手"},
    {"MediaShowSongItemHeader_Genre", "Genre", "流派"},
    {"MediaShowSongItemHeader_HitCount", "Hits", "点击数"},
    {"MediaShowSongItemHeader_KeyText", "Keyword", "关键字"},
    {"MediaShowSongItemHeader_Lyric", "Lyric", "歌词"},
    {"MediaShowSongItemHeader_Play", "Play", "播放"},
    {"MediaShowSongItemHeader_Rate", "Rating", "等级"},
    {"MediaShowSongItemHeader_Ring", "Ring", "铃声"},
    {"MediaShowSongItemHeader_SongCount", "Songs", "歌曲数"},
    {"MediaShowSongItemHeader_Time", "Time", "时长"},
    {"MediaShowSongItemHeader_Title", "Title", "歌曲名"},
    {"MediaShowSongItemHeaderFormat_SongCount", "%d songs", "共 %d 首歌曲"},
    {"MyDownloadedSongsNodeTitle", "My Downloaded Songs", "我下载的歌曲"},
    {"MyFavoriteNodeTitle", "My Favorites", "我的最爱"},
    {"MyHabitsAsNewPlaylistTitle", "Save as New Playlist", "另存为新播放列表"},
    {"MySearchHistoryNodeTitle", "My Search History", "我的搜索历史"},
    {"NullHtmlPageTitle", "No Page", "无页面"},
    {"NullReleaseDate", "<none>", "<无>"},
    {"PlaylistAlbumTitle", "Album: %s", "专辑：%s"},
    {"PlaylistArtistTitle", "Artist: %s", "歌手：%s"},
    {"PlaylistDefaultTitleHead", "Playlist", "播放列表"},
    {"PlaylistFolderTitle", "Folder: %s", "文件夹：%s"},
    {"PromptDelAlbum", "Are you sure delete album: \"%s\"?", "您确定要删除专辑“%s”吗？"},
    {"PromptDelArtist", "Are you sure delete artist: \"%s\"?", "您确定要删除歌手“%s”吗？"},
    {"PromptDelDir", "Are you sure delete folder: \"%s\"?", "您确定要删除文件夹“%s”吗？"},
    {"PromptDeletePlaylists", "Are you sure delete playlist: %s?", "您确定要删除播放列表 %s 吗？"},
    {"PromptDeletePlaylistsSelectedSongs", "Are you sure delete selected songs from playlist?",
     "您确定要从播放列表中删除选中的歌曲吗？"},
    {"PromptDelFile", "Are you sure delete file: \"%s\"?", "您确定要删除文件“%s”吗？"},
    {"PromptNewPlaylist", "Please input new playlist name:", "请输入新播放列表的名称："},
    {"PromptRenameAlbum", "Please input new album name:", "请输入新的专辑名称："},
    {"PromptRenameArtist", "Please input new artist name:", "请输入新的歌手名称："},
    {"PromptRenameDir", "Please input new folder name:", "请输入新的文件夹名称："},
    {"PromptRenameFile", "Please input new file name", "请输入新的文件名"},
    {"PromptRenamePlaylists", "Please input new playlist name:", "请输入新的播放列表名称："},
    {"PromptRenameSong", "Please input new song name:", "请输入新的歌曲名称："},
    {"Rate0", "None", "未划分等级"},
    {"Rate1", "Star 1", "一星 等级"},
    {"Rate2", "Star 2", "二星 等级"},
    {"Rate3", "Star 3", "三星 等级"},
    {"Rate4", "Star 4", "四星 等级"},
    {"Rate5", "Star 5", "五星 等级"},
    {"RC_ErrorFinding", "Error while looking for files.", "查找文件时出错。"},
    {"RC_WinampFormat", "Winamp playlist", "Winamp 播放列表"},
    {"RecentlyPlayedNodeTitle", "Recently Played", "最近播放"},
    {"RingTitle", "Ring", "铃声"},
    {"SearchTitle", "Search", "搜索"},
    {"SongInfoTag_AlbumName", "Album:", "专辑："},
    {"SongInfoTag_ArtistName", "Artist:", "歌手："},
    {"SongInfoTag_FileName", "File Name:", "文件名："},
    {"SongInfoTag_FileSize", "File Size:", "文件大小："},
    {"SongInfoTag_FolderName", "Folder:", "文件夹："},
    {"SongInfoTag_Header", "Song Information", "歌曲信息"},
    {"SongInfoTag_SongLength", "Length:", "时长："},
    {"SongInfoTag_SongName", "Title:", "歌曲名："},
    {"Status_DownloadSongSuccessed", "Downloaded: %s", "下载完成：%s"},
    {"SyncState_NeedConvert", "Needs Converting", "需要转换"},
    {"SyncState_Ready", "Ready", "就绪"},
    {"SyncState_Unused", "Unused", "未使用"},
    {"SyncState_WaitSync", "Waiting to Sync", "等待同步"},
    {"TopHitsArtistsNodeTitle", "Top Artists", "热门歌手"},
    {"TopHitsSongsNodeTitle", "Top Songs", "热门歌曲"},
    {"UntitledAlbum", "Untitled Album", "未命名专辑"},
    {"UntitledArtist", "Untitled Artist", "未命名歌手"},
    {"UntitledGenreTitle", "None", "无"},
    {"UntitledPlaylistTitle", "Untitled Playlist %d", "未命名播放列表 %d"},
};

} // namespace

// FFirstRunParams is a child of this form, so Qt deletes it and the destructor does not have to.
TfmLocalGlobalResource::TfmLocalGlobalResource(QObject *owner, TUltraLangDispatcher *dispatcher)
    : QObject(owner), langGlobal(QStringLiteral("langLocalGlobal"), dispatcher ? dispatcher : GlobalLangDispatcher()),
      FRating(std::make_unique<TUltraMaskedImageList>(RatingImageWidth, RatingImageHeight)),
      FFirstRunParams(new TMdrFirstRunParams(this))
{
    setObjectName(QStringLiteral("fmLocalGlobalResource"));
    for (const LibraryTextEntry &text : LibraryTextTable) {
        QString english = QString::fromUtf8(text.english);
        QStringList texts;
        if (text.chinese) {
            // The order of the list is English, then Chinese, and has to stay the same for each
            // entry.
            texts = {english, QString::fromUtf8(text.chinese)};
        } else {
            // A single text instead of one per language: "codecs/" is stored as DependsRoot with
            // "codecs/" at its end.
            texts = {DependsRoot + english};
        }
        langGlobal.AddText(QString::fromLatin1(text.key), texts);
    }
    // A strip that cannot be loaded is no error here: FRating just gets no pictures, and the texts
    // work as usual.
    QImage strip;
    if (TUltraGraphicUtils::LoadPictureFromFile(GetResourceFile(QStringLiteral("Images/Rating.png")), strip))
        FRating->Add(strip.convertToFormat(QImage::Format_ARGB32), QImage());
    // The form constructed last wins. A second form, even one with a dispatcher of its own, takes
    // over LibraryTexts() and LibraryText() from the first.
    libraryTranslator() = &langGlobal;
}

TfmLocalGlobalResource::~TfmLocalGlobalResource()
{
    // Withdraws the translator only if it is still this form's own; a form constructed later has
    // put its translator here, and that one must stay. The body runs before langGlobal is
    // destroyed, so the shared pointer never outlives its target.
    if (libraryTranslator() == &langGlobal)
        libraryTranslator() = nullptr;
}

QString TfmLocalGlobalResource::GetRatingTitle(int score) const
{
    // Two score points make one star, and the division drops the remainder: 7 gives 3 and "Rate3",
    // 11 gives 5, 12 gives 6 and so an empty title. A score of -1 also becomes 0 and reads as
    // "Rate0"; from -2 down the title is empty.
    const int half = score / 2;
    if (half < 0 || half > 5)
        return {};
    return Translate(QStringLiteral("Rate") + QString::number(half));
}

void TfmLocalGlobalResource::BuildRatingMenu(QMenu *menu, int groupIndex, bool withImages,
                                             const TMenuClickEvent &onClick) const
{
    if (!menu)
        return;
    // Reset comes first because the menu is refilled: the entries below join the group it returns.
    QActionGroup *group = TUltraRadioMenu::Reset(menu, groupIndex);
    for (int rating = 5; rating >= 0; --rating) {
        // GetRatingTitle() takes a score and halves it, so the rating is doubled here: rating 5 is
        // passed as 10 and comes back as "Rate5". The entry itself carries the undoubled rating.
        QAction *action = TUltraRadioMenu::AddItem(menu, group, GetRatingTitle(rating * 2), rating, onClick);
        if (!withImages)
            continue;
        // Set even when the picture turns out to be null, so the index can be read from the action
        // whether or not it has an icon.
        action->setProperty("ImageIndex", rating);
        // A null picture, as when the rating strip is missing, leaves the entry with its caption
        // alone.
        const QImage picture = FRating->Image(rating);
        if (!picture.isNull())
            action->setIcon(QIcon(QPixmap::fromImage(picture)));
    }
}

TUltraTranslator *LibraryTexts()
{
    return libraryTranslator();
}

QString LibraryText(const QString &key)
{
    // Null before the first form and after the published one is gone; callers then get an empty
    // text and need no check of their own.
    TUltraTranslator *translator = libraryTranslator();
    return translator ? translator->GetText(key) : QString();
}

TfmLocalGlobalResource *LocalGlobalResource()
{
    return localForm();
}

// Returns the existing form as long as it follows the current global dispatcher, else replaces it.
// Pointers taken earlier to the form or to its langGlobal dangle after a replacement, so fetch
// them anew through the accessors.
TfmLocalGlobalResource *CreateLocalGlobalResource()
{
    // A form left from global resources that have ended would speak its
    // first language whatever the user chooses: it is made anew.
    if (localForm() && localForm()->langGlobal.Dispatcher() != GlobalLangDispatcher())
        delete localForm().data();
    // Deleting the old form has already cleared the QPointer, so this one test covers both the
    // first call and a replacement. The application object becomes the owner and should exist by
    // now; without it the form has no parent to delete it.
    if (!localForm())
        localForm() = new TfmLocalGlobalResource(QCoreApplication::instance());
    return localForm();
}

void FreeLocalGlobalResource()
{
    // Deleting null does nothing, so calling this without a form, or twice, has no effect. The
    // QPointer clears itself, and CreateLocalGlobalResource() can make a new form afterwards.
    delete localForm().data();
}
