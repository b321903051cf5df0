/*
 * Gives the library's messages and default names in English or Chinese by key. MdrLibraryText asks
 * one shared table, passing the language dispatcher of the current global resources, and falls
 * back to the key itself.
 */
#include "library/LibraryTexts.h"

#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTranslation.h"

namespace {

// Built once: a scan asks for the untitled names once per file. The table
// is linked to no dispatcher, so it outlives any resources; the current
// one is asked on every call.
class TLibraryTexts : public TUltraTranslator
{
public:
    TLibraryTexts()
        : TUltraTranslator(QStringLiteral("langMediaManager"), nullptr)
    {
        // Each row holds the key, the English text and the Chinese text. Callers look up the key,
        // so it stays fixed when the wording changes: UntitledGenreTitle reads "None". Nothing
        // here fills in %s or %d, so both languages need the same placeholders in the same order.
        AddTexts({
            {"My Favorite", "My Favorite", "我的最爱"},
            {"Recently Played", "Recently Played", "最近播放"},
            {"TopHits Songs", "TopHits Songs", "最常播放的歌曲"},
            {"TopHits Artist", "TopHits Artist", "最常播放的歌手"},
            {"My Downloaded Songs", "My Downloaded Songs", "我下载的歌曲"},
            {"My Search History", "My Search History", "我的搜索历史"},
            {"UntitledArtist", "Untitled Artist", "未命名歌手"},
            {"UntitledAlbum", "Untitled Album", "未命名专辑"},
            {"UntitledGenreTitle", "None", "无"},
            {"UntitledPlaylistTitle", "Untitled Playlist %d", "未命名播放列表 %d"},
            {"LibraryFileSetAsideTitle", "Library file damaged", "音乐库文件已损坏"},
            {"LibraryFileSetAside",
             "%s could not be read and was kept as %s. The next scan of the computer finds its songs again.",
             "无法读取 %s，已保存为 %s。下次扫描电脑时将重新找回其中的歌曲。"},
            {"LibrarySaveFailedTitle", "Library not saved", "音乐库未能保存"},
            {"LibrarySaveFailed",
             "The library could not be saved (is the disk full?). The library saved before is kept, and the "
             "program tries again every 30 seconds.",
             "音乐库无法保存（磁盘已满？）。之前保存的音乐库仍然保留，程序每30秒重试一次。"},
            {"LibraryNotSavedAtEnd",
             "The library could not be saved at the end (is the disk full?). The library saved before is kept; "
             "the changes made since are not in it.",
             "退出时音乐库无法保存（磁盘已满？）。之前保存的音乐库仍然保留，此后的更改未能保存。"},
        });
    }
};

} // namespace

QString MdrLibraryText(const QString &key)
{
    // Built on the first call; C++ makes other threads calling meanwhile wait until it is
    // complete.
    static const TLibraryTexts texts;
    TfmUltraGlobalRes *res = UltraGlobalRes();
    // The global resources can be null, so they are checked before the dispatcher's address is
    // taken.
    const QString text = texts.GetText(key, res ? &res->LangDispatcher : nullptr);
    // Only an empty key can therefore return an empty text.
    return text.isEmpty() ? key : text;
}
