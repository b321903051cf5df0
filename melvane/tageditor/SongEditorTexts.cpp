/*
 * Holds the track editor's captions and messages in one table and looks them up by key. The table
 * is built once, on the first SongEditorText call, while the language is decided anew with each
 * call.
 */
#include "melvane/tageditor/SongEditorTexts.h"

#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTranslation.h"

namespace melvane {

namespace {

// Linked to no dispatcher: the current one is asked on every call.
class TSongEditorTexts : public TUltraTranslator
{
public:
    TSongEditorTexts()
        : TUltraTranslator(QStringLiteral("langSongProperties"), nullptr)
    {
        // Some keys are put together or reused elsewhere: SongListModel builds "SongColumn0" to
        // "SongColumn8" from the column number, and the dialog uses several control names as keys.
        // A renamed key raises no error; its raw name then appears on screen.
        AddTexts({
            {"Caption", "Track Properties & Track Editor", "歌曲属性 编辑器"},
            {"PromptSaveData", "Some song information modified, are you save it now?",
             "一些音乐信息已经改变，您现在要保存吗？"},
            {"Title_StereoSong", "立体声", "立体声"},
            {"Title_MonoSong", "单声道", "单声道"},
            {"SelectAll", "Select All", "选择所有"},
            {"SelectAllHint", "Select All Songs", "选择所有歌曲"},
            {"TagWriteFailed", "The tags of these files could not be written; the library keeps what they hold:",
             "无法写入以下文件的Tag信息，媒体库保留文件中原有的信息："},
            {"tsInfo", "基本信息"},
            {"lbFileName", "文件定位："},
            {"gbSongInfo", "歌曲信息"},
            {"lbSongName", "歌曲名称："},
            {"lbArtistName", "歌手名称："},
            {"lbAlbumName", "专辑名称："},
            {"lbGenre", "所属流派："},
            {"lbReleaseDate", "发行日期："},
            {"gbSongFrame", "格式"},
            {"lbBitrate", "码率："},
            {"lbStereo", "声道："},
            {"lbFrequency", "频率："},
            {"lbTrackLength", "歌曲长度："},
            {"lbFileSize", "文件大小："},
            {"cbAutoUpdateTag", "改变文本时更新Tag信息"},
            {"btnApply", "应用"},
            {"sBitBtn1", "关闭"},
            {"SongColumn0", "歌曲名称"},
            {"SongColumn1", "歌手名称"},
            {"SongColumn2", "专辑名称"},
            {"SongColumn3", "所属流派"},
            {"SongColumn4", "发行日期"},
            {"SongColumn5", "歌曲长度"},
            {"SongColumn6", "文件大小"},
            {"SongColumn7", "文件名"},
            {"SongColumn8", "目录名"},
        });
    }
};

} // namespace

QString SongEditorText(const QString &key)
{
    static const TSongEditorTexts texts;
    // The current dispatcher is passed in each time, so texts fetched after a language change
    // follow it. Captions already set on controls stay as they are until fetched again.
    const QString text = texts.GetText(key, GlobalLangDispatcher());
    return text.isEmpty() ? key : text;
}

} // namespace melvane
