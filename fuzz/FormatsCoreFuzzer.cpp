// The formats core over every extension it knows: the handler it picks
// reads the tags and the frame data, and writes the tags back.
#include "FuzzSupport.h"

#include "media/FormatObject.h"
#include "media/FormatsCore.h"
#include "media/PlaylistFormat.h"
#include "media/SongData.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QStringList exts = [] {
        QStringList list;
        for (const QString &pattern : TMdrFormatsCore::AllExts().split(u';', Qt::SkipEmptyParts))
            list << pattern.mid(1); // "*.mp3" -> ".mp3"
        return list;
    }();
    const fuzz::Input input(data, size);
    const QString path = fuzz::writeInput(input.rest, "song" + exts[input.choice % exts.size()]);
    TMdrFormatsCore core;
    core.SetFileName(path);
    if (!core.Item())
        return 0;
    if (TMdrPlaylistFormat *list = core.Playlist()) {
        list->SetFileName(path);
        list->ReadPlaylist();
        return 0;
    }
    if (core.ReadDetail()) {
        core.Item()->ReadFrameInfo();
        if (input.choice & 0x80)
            core.WriteDetail();
    }
    return 0;
}
