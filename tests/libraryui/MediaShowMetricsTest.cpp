/*
 * Checks the metrics that the song and album views read from an ini file, and the cells laid out
 * from them. Most tests hand a path to the parameter objects, either of a small ini written into a
 * temporary folder or of a file that does not exist, and compare the fonts, borders, heights and
 * colours that come out. The last test sets bounds on the row and header layouts and reads the
 * cell rectangles back. Two fallbacks are kept apart throughout: the values used without a file,
 * and those used when a file lacks a key.
 */
#include "libraryui/MediaShowMetrics.h"
#include "libraryui/MediaShowPainters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class MediaShowFormatsTest : public testing::Test
{
protected:
    // The file closes as it goes out of scope, so the text is on disk before the caller opens the
    // returned path. A second call in the same test replaces the first text.
    QString write(const QByteArray &text)
    {
        const QString path = dir.path() + "/MediaShowFormats.ini";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }
    // write() puts its file directly into dir and nothing creates the folder "none", so this path
    // stays missing even after a write().
    QString missing() const { return dir.path() + "/none/MediaShowFormats.ini"; }

    // gtest builds a new fixture for each test, so no ini is carried over from one test to the
    // next.
    QTemporaryDir dir;
};

TEST_F(MediaShowFormatsTest, MissingFileGivesTheViewsOwnLook)
{
    const TMdrItemsShowParams params(missing());
    EXPECT_EQ(params.ItemsTitleFont.FontName, "Verdana");
    EXPECT_EQ(params.ItemsTitleFont.FontSize, 12);
    EXPECT_EQ(params.ItemsInfoFont.FontSize, 12);
    EXPECT_EQ(params.ItemsBorder.Top, 10);
    EXPECT_EQ(params.ItemsBorder.Bottom, 20);
    EXPECT_EQ(params.ItemsBorder.Left, 0);
    EXPECT_EQ(params.TitleTextTop(), 15);
    EXPECT_EQ(params.ItemsTitleHeight, 50);
    EXPECT_EQ(params.ItemsTitleFocusBkColor, 0xFFFFFFFFu);
    EXPECT_EQ(params.AlbumHeight(), 120);

    const TMdrMediaSongShowEx songs(nullptr, missing());
    EXPECT_EQ(songs.SongTitleFont.FontName, "Verdana");
    EXPECT_EQ(songs.SongTitleFont.FontSize, 9);
    EXPECT_EQ(songs.SongHeaderFont.FontSize, 10);
    EXPECT_EQ(songs.SongHeaderFont.FontStyles, TFontStyles(fsBold));
    EXPECT_EQ(songs.SongItemHeight, 26);
    EXPECT_EQ(songs.SongHeaderHeight, 24);
    EXPECT_EQ(songs.ItemFocusBkColor, 0xFF8F8FEFu);
}

TEST_F(MediaShowFormatsTest, MissingKeysTakeTheReadersDefaults)
{
    // One unrelated section makes the file exist, which is enough to leave the look without a
    // file: the title font turns from Verdana at 12 into MS Sans Serif at 9, and the top border
    // from 10 into 0.
    const QString path = write("[Other]\r\nKey=1\r\n");
    const TMdrItemsShowParams params(path);
    EXPECT_EQ(params.ItemsTitleFont.FontName, "MS Sans Serif");
    EXPECT_EQ(params.ItemsTitleFont.FontSize, 9);
    EXPECT_EQ(params.ItemsBorder.Top, 0);
    EXPECT_EQ(params.ItemsBorder.Bottom, 0);
    // 9 points are 12.5 pixels, rounded to the even 12: (50 - 14) div 2.
    EXPECT_EQ(params.TitleTextTop(), 18);
    EXPECT_EQ(params.ItemsBkColor, 0xFFDFDFDFu);
    EXPECT_EQ(params.SongHeaderHeight, 24);

    const TMdrMediaSongShowEx songs(nullptr, path);
    EXPECT_EQ(songs.SongHeaderFont.FontName, "MS Sans Serif");
    // The bold header belongs to the look without a file; a file that says nothing of styles gives
    // none.
    EXPECT_EQ(songs.SongHeaderFont.FontStyles, TFontStyles());
    EXPECT_EQ(songs.SongTitleFont.BkColor, 0xFFFFFFFFu);
}

TEST_F(MediaShowFormatsTest, ColoursAndSizesAsTheIniReaderTakesThem)
{
    // Colours come in two spellings. A dollar sign starts a hexadecimal number, and a negative
    // decimal stands for its 32-bit pattern: 4294967296 - 16776961 is 4278190335, which is
    // 0xFF0000FF.
    const QString path = write("[CatalogItemsGeneral]\r\n"
                               "ItemsBkColor=$FF102030\r\n"
                               "ItemsFocusBkColor=-16776961\r\n"
                               "ItemsTitleHeight=40\r\n"
                               "SongHeaderHeight=30\r\n"
                               "[ItemsTitleFont]\r\nFontSize=12\r\nFontStyles=[fsBold]\r\n"
                               "[ItemsBorder]\r\nLeft=3\r\nBottom=7\r\n"
                               "[SongGeneral]\r\nSongItemHeight=30\r\nSongHeaderBkColor=$00FF0000\r\n");
    const TMdrItemsShowParams params(path);
    EXPECT_EQ(params.ItemsBkColor, 0xFF102030u);
    EXPECT_EQ(params.ItemsFocusBkColor, 0xFF0000FFu);
    // (40 - (17 + 2)) div 2.
    EXPECT_EQ(params.TitleTextTop(), 10);
    EXPECT_EQ(params.ItemsBorder.Left, 3);
    EXPECT_EQ(params.ItemsBorder.Bottom, 7);
    EXPECT_EQ(params.SongHeaderHeight, 30);

    const TMdrMediaSongShowEx songs(nullptr, path);
    EXPECT_EQ(songs.SongItemHeight, 30);
    EXPECT_EQ(songs.SongHeaderHeight, 24) << "the header cells have their own key";
    // An alpha of 00 is kept as written and not raised to FF.
    EXPECT_EQ(songs.SongHeaderBkColor, 0x00FF0000u);
    // SongItemHeight has to reach the cells of the row layout as well as the field, or the row
    // would grow without its cells.
    EXPECT_EQ(songs.RowLayout.GetCell(0)->Height, 30);
}

TEST_F(MediaShowFormatsTest, TitleTextTopAtTwelvePoints)
{
    const TMdrItemsShowParams params(write("[ItemsTitleFont]\r\nFontSize=12\r\n"));
    // 12 points are 16.67 pixels, 17: (50 - 19) div 2.
    EXPECT_EQ(params.TitleTextTop(), 15);
    // The title cells sit that far down, as tall as the info font's pixels.
    EXPECT_EQ(params.TitleLayout.GetCell(2)->OffsetTop, 15);
    EXPECT_EQ(params.TitleLayout.GetCell(2)->Height, 12);
}

TEST(MediaShowCellsTest, SongRowColumnsOnASixHundredPixelRow)
{
    TMdrMediaSongShowEx songs(nullptr, QStringLiteral("/nonexistent/MediaShowFormats.ini"));
    // Right and bottom count as part of the bounds: 32 to 631 is 600 pixels, and 0 to 25 is the
    // row height of 26.
    songs.RowLayout.SetBounds({32, 0, 631, 25});
    // Stars hung from the right, then artist, time and the three buttons
    // without gaps, the title from 26 to the lyric button, the flag at 0.
    EXPECT_EQ(songs.RowLayout.GetCellRect(TMdrMediaSongShowEx::rcStars), (TUltraRect{530, 0, 630, 26}));
    EXPECT_EQ(songs.RowLayout.GetCellRect(TMdrMediaSongShowEx::rcArtist), (TUltraRect{429, 0, 529, 26}));
    EXPECT_EQ(songs.RowLayout.GetCellRect(TMdrMediaSongShowEx::rcTime), (TUltraRect{368, 0, 428, 26}));
    EXPECT_EQ(songs.RowLayout.GetCellRect(TMdrMediaSongShowEx::rcPlay), (TUltraRect{329, 0, 369, 26}));
    EXPECT_EQ(songs.RowLayout.GetCellRect(TMdrMediaSongShowEx::rcLyric), (TUltraRect{251, 0, 291, 26}));
    // Offsets count from the left bound, so the title starts at 32 + 26 = 58.
    EXPECT_EQ(songs.RowLayout.GetCellRect(TMdrMediaSongShowEx::rcTitle), (TUltraRect{58, 0, 251, 26}));
    EXPECT_EQ(songs.RowLayout.GetCellRect(TMdrMediaSongShowEx::rcFlag), (TUltraRect{32, 0, 56, 26}));
    // The header is 24 high, so its bottom bound is 23.
    songs.HeaderLayout.SetBounds({32, 0, 631, 23});
    // The header's button columns keep gaps of 2: not under the row's.
    EXPECT_EQ(songs.HeaderLayout.GetCellRect(3), (TUltraRect{327, 0, 367, 24}));
}

} // namespace
