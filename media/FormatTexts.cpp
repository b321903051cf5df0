#include "media/FormatTexts.h"

#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTranslation.h"

namespace {

// Linked to no dispatcher: the current one is asked on every call.
class TFormatTexts : public TUltraTranslator
{
public:
    TFormatTexts()
        : TUltraTranslator(QStringLiteral("langFormats"), nullptr)
    {
        AddTexts({
            {"FilterAll", "所有支持的音频文件类型"},
            {"FilterMP3", "MP3 文件类型"},
            {"FilterPlaylist", "播放列表文件类型"},
            {"FilterMediaPlayer", "Media Player 文件类型"},
        });
    }
};

} // namespace

QString MdrFormatText(const QString &key)
{
    static const TFormatTexts texts;
    return texts.GetText(key, GlobalLangDispatcher());
}
