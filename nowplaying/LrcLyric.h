#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

// LRC lyrics as the lyric window shows them: the file's text, its timed
// lines, and where the lines stand at a play position. No widgets: the
// window measures the line widths and draws.

// One timed line. LineText, the form the lines sort by, is the time right-
// aligned in 10 characters, a comma and the text.
struct TLyricLineItem
{
    qint64 Time = 0; // ms
    QString Text;
    // Filled by whoever measures the lines: the width of LineTitle, and the
    // sum of the widths of this line and every line before it, which a long
    // file takes beyond an int.
    int LineWidth = 0;
    qint64 PrevAllLineWidth = 0;

    QString LineText() const;
    QString LineTitle() const { return QLatin1Char(' ') + Text + QLatin1Char(' '); }
};
using TLyricLines = std::vector<TLyricLineItem>;

// The most bytes a lyric file may have; a longer one is not read.
inline constexpr qint64 MaxLrcFileBytes = 4 * 1024 * 1024;
// The most characters a line keeps of its text: a sung line is far shorter,
// and a file's every time tag repeats its line's text.
inline constexpr qsizetype MaxLrcLineLength = 1000;

// A byte-order mark decides (UTF-8, UTF-16 either way round); otherwise
// valid UTF-8 is read as UTF-8, anything else as GBK.
QString DecodeLrcBytes(const QByteArray &Bytes);

// The decoded text of a lyric file; false when it cannot be read or is
// larger than MaxLrcFileBytes.
bool ReadLrcFile(const QString &FileName, QString &Text);

// The title line of a lyric file: its name without the folder and without
// the last four characters (".lrc").
QString LrcTitleOf(const QString &FileName);

// Whether any line of an LRC text carries a time tag.
bool LrcHasTimeTags(const QString &Text);

// The lines of an LRC text, sorted by LineText without regard to the case of
// ASCII letters (a line equal to one before it is dropped):
//   - a blank line and the title line, both at time 0;
//   - one line per time tag "[mm:ss]" or "[mm:ss.xx]" (a line with several
//     tags gives one line per tag, each with the text after the last tag,
//     cut to MaxLrcLineLength), less the offset of the last "[offset:n]"
//     line read so far;
//   - a blank closing line at AudioLength + 1.
// Tags that are no time tags ("[ti:...]", "[1:02.50]") add nothing.
TLyricLines ParseLrcText(const QString &Text, const QString &Title, qint64 AudioLength);

// Where the lines stand at a play position.
struct TLyricLinePlace
{
    int Index = -1;   // the first line later than the position, else the last
    int Focused = -1; // Index - 1, the highlighted line; -1 before the first line
    qint64 T0 = 0;    // time of the focused line
    qint64 T1 = 0;    // time of line Index

    // The focused line is on its way between T0 and T1; a line whose
    // neighbour has the same time, or a position before the first line,
    // rests where it ends.
    bool Moving() const { return Focused >= 0 && T0 != T1; }
};
TLyricLinePlace FindLyricLine(const TLyricLines &Lines, qint64 Position);

// Vertical layout: the top of line 0 when lines are Pitch apart and the
// focused line moves from one pitch below Middle (at T0) up to Middle (at T1).
int LyricVerticalTop(const TLyricLinePlace &Place, qint64 Position, int Pitch, int Middle);

// Horizontal layout: the left edge the cumulative widths count from, so that
// the focused line starts at MiddleX at T0 and ends there at T1.
int LyricHorizontalScroll(const TLyricLines &Lines, const TLyricLinePlace &Place, qint64 Position, int MiddleX);

// Fills LineWidth and PrevAllLineWidth from a measure of LineTitle.
template<typename Measure>
void MeasureLyricLines(TLyricLines &Lines, Measure measure)
{
    qint64 total = 0;
    for (TLyricLineItem &line : Lines) {
        line.LineWidth = measure(line.LineTitle());
        total += line.LineWidth;
        line.PrevAllLineWidth = total;
    }
}
