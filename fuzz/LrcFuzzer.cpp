// A lyric file as the lyric window reads it: its bytes decoded, its timed
// lines, and where they stand at positions across the song (the choice
// gives the song's length in seconds).
#include "FuzzSupport.h"

#include "nowplaying/LrcLyric.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Input input(data, size);
    const QString text = DecodeLrcBytes(input.rest);
    LrcHasTimeTags(text);
    const qint64 length = qint64(input.choice) * 1000;
    TLyricLines lines = ParseLrcText(text, LrcTitleOf(QStringLiteral("/music/Song.lrc")), length);
    MeasureLyricLines(lines, [](const QString &title) { return int(title.size()) * 7; });
    for (qint64 position = -1000; position <= length + 2000; position += 750) {
        const TLyricLinePlace place = FindLyricLine(lines, position);
        if (!lines.empty() && (place.Index < 0 || place.Index >= int(lines.size())))
            std::abort(); // a place outside the lines
        LyricVerticalTop(place, position, 16, 100);
        LyricHorizontalScroll(lines, place, position, 200);
    }
    return 0;
}
