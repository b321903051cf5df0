#include "library/LibraryTexts.h"

#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTranslation.h"

QString MdrLibraryText(const QString &key)
{
    TfmUltraGlobalRes *res = UltraGlobalRes();
    TUltraTranslator texts(QStringLiteral("langMediaManager"), res ? &res->LangDispatcher : nullptr);
    texts.AddText(QStringLiteral("My Favorite"),
                  {QStringLiteral("My Favorite"), QStringLiteral("我的最爱")});
    texts.AddText(QStringLiteral("Recently Played"),
                  {QStringLiteral("Recently Played"), QStringLiteral("最近播放")});
    texts.AddText(QStringLiteral("TopHits Songs"),
                  {QStringLiteral("TopHits Songs"), QStringLiteral("最常播放的歌曲")});
    texts.AddText(QStringLiteral("TopHits Artist"),
                  {QStringLiteral("TopHits Artist"), QStringLiteral("最常播放的歌手")});
    texts.AddText(QStringLiteral("My Downloaded Songs"),
                  {QStringLiteral("My Downloaded Songs"), QStringLiteral("我下载的歌曲")});
    texts.AddText(QStringLiteral("My Search History"),
                  {QStringLiteral("My Search History"), QStringLiteral("我的搜索历史")});
    texts.AddText(QStringLiteral("UntitledArtist"),
                  {QStringLiteral("Untitled Artist"), QStringLiteral("未命名歌手")});
    texts.AddText(QStringLiteral("UntitledAlbum"),
                  {QStringLiteral("Untitled Album"), QStringLiteral("未命名专辑")});
    texts.AddText(QStringLiteral("UntitledGenreTitle"),
                  {QStringLiteral("None"), QStringLiteral("无")});
    texts.AddText(QStringLiteral("UntitledPlaylistTitle"),
                  {QStringLiteral("Untitled Playlist %d"), QStringLiteral("未命名播放列表 %d")});
    const QString text = texts.GetText(key);
    return text.isEmpty() ? key : text;
}
