// The library list over a real imported library, offscreen: where groups
// and rows lie, the pixels painted there, the texts handed to the glyphs,
// hit tests, selection and the row and title buttons.
#include "LibraryViewFixture.h"

#include "ImageAssertions.h"
#include "ScopedHandler.h"
#include "controls/UltraListShowSelection.h"
#include "controls/UltraScrollButtonsBar.h"
#include "foundation/UltraSysUtils.h"
#include "library/MyHabits.h"
#include "libraryui/MediaShowRenderers.h"

#include <QCursor>
#include <QMenu>

#include <cmath>
#include <list>

namespace {

using M = TMdrMediaBrowserPlusShow;

// The probes below compare against these colours exactly, alpha included, so each is written as an
// opaque ARGB value. The focused variants differ from the plain ones, which lets a test tell a
// selected group or row by a single pixel.
constexpr QRgb GroupBk = 0xFFDFDFDF;
constexpr QRgb GroupFocusBk = 0xFFD0D0FF;
constexpr QRgb TitleBk = 0xFFEFEFEF;
constexpr QRgb TitleFocusBk = 0xFFFFFFFF;
constexpr QRgb RowFocusBk = 0xFF8F8FEF;
constexpr QRgb HeaderBk = 0xFFCFCFCF;

// Gold needs red above 200 and blue below 100, a gap of more than 100. The grey test allows a gap
// below 12, so no pixel can pass both.
bool isGold(QRgb c)
{
    return qRed(c) > 200 && qBlue(c) < 100;
}
// Green is not looked at; near-equal red and blue count as neutral. The red range 121 to 239
// leaves out near-white and dark pixels.
bool isGrey(QRgb c)
{
    return std::abs(qRed(c) - qBlue(c)) < 12 && qRed(c) > 120 && qRed(c) < 240;
}

// Pins the geometry of the folder mode. The height of 355 for ten rows is 89 pixels above the
// rows, 26 * 10 = 260 for the rows and 6 below them.
TEST_F(LibraryViewTest, FolderGroupsStackAndTheirRowsStartEightyNinePixelsDown)
{
    show(M::smFolders);
    const int ten = folderIndex("Ten");
    ASSERT_GE(ten, 0);
    const TUltraRect group = rectOf(0, -1, ten);
    EXPECT_EQ(group.InclusiveHeight(), 355);
    EXPECT_EQ(group.Left, 0);
    EXPECT_EQ(group.InclusiveWidth(), ViewWidth);
    // Rows start 32 pixels in and run to the right edge. Row 3, for example, has its top at 89 +
    // 26 * 3 = 167 below the group's top.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(rectOf(1, ten, i), TUltraRect::InclusiveFromSize(32, group.Top + 89 + 26 * i, ViewWidth - 32, 26))
            << i;
    // Groups lie one right below the other from the top.
    EXPECT_EQ(rectOf(0, -1, 0).Top, 0);
    // Bottom is inclusive, the last pixel row that belongs to the group, so the next group begins
    // at Bottom + 1 with neither gap nor overlap.
    for (int g = 1; g < view->GetChildCount(0, -1, -1); ++g)
        EXPECT_EQ(rectOf(0, -1, g).Top, rectOf(0, -1, g - 1).Bottom + 1);
    const int last = view->GetChildCount(0, -1, -1) - 1;
    EXPECT_EQ(view->ContentHeight(), rectOf(0, -1, last).Bottom + 1);
}

// Each height is the sum of the title band, the album block, the header, the rows and the spare
// space. Ten rows give 50 + 141 + 25 + 260 + 20 = 496, two rows 288, and a combined album of ten
// rows 502.
TEST_F(LibraryViewTest, AlbumGroupsHoldTheirBlockAndCombinedAlbumsSixPixelsMore)
{
    show(M::smAlbums);
    const int tens = albumIndex("Tens");
    const int first = albumIndex("First");
    ASSERT_GE(tens, 0);
    EXPECT_EQ(rectOf(0, -1, tens).InclusiveHeight(), 50 + 141 + 25 + 26 * 10 + 20);
    EXPECT_EQ(rectOf(0, -1, first).InclusiveHeight(), 50 + 141 + 25 + 26 * 2 + 20);
    // The first row starts at 229, which is 13 more than 50 + 141 + 25 = 216. Of the 20 spare
    // pixels 13 therefore lie above the rows and 7 below: 229 + 260 + 7 = 496.
    EXPECT_EQ(rectOf(1, tens, 0).Top, rectOf(0, -1, tens).Top + 229);

    show(M::smCombineAlbums);
    const int combined = combinedIndex("Tens");
    ASSERT_GE(combined, 0);
    EXPECT_EQ(rectOf(0, -1, combined).InclusiveHeight(), 50 + 141 + 25 + 26 * 10 + 20 + 6);
    EXPECT_EQ(view->GetChildCount(0, -1, combined), 10);
}

TEST_F(LibraryViewTest, BackgroundsOfAPlainAndAFocusedGroup)
{
    show(M::smFolders);
    const int ten = folderIndex("Ten");
    const TUltraRect group = rectOf(0, -1, ten);
    // The offset that scrollTo returns is subtracted, not the one asked for, so the probes still
    // fit when the group does not end up at the very top of the view.
    const int top = group.Top - scrollTo(group.Top);
    QImage image = render();
    // Title band, then the group's background left of the header and rows.
    EXPECT_TRUE(testing_support::PixelIs(image, 5, top + 2, TitleBk));
    // Column 5 is left of the 32 pixels where header and rows begin, and row 60 is below the
    // 50-pixel title band, so the group's own background shows here.
    EXPECT_TRUE(testing_support::PixelIs(image, 5, top + 60, GroupBk));
    EXPECT_TRUE(testing_support::PixelIs(image, 40, top + 56, HeaderBk));
    view->SelectItem(0, -1, ten);
    EXPECT_EQ(view->CurrentGroupIndex(), ten);
    // The first image is a finished picture and does not follow the selection, so the view is
    // rendered again before the focus colours are probed.
    image = render();
    EXPECT_TRUE(testing_support::PixelIs(image, 5, top + 2, TitleFocusBk));
    EXPECT_TRUE(testing_support::PixelIs(image, 5, top + 60, GroupFocusBk));
}

// Drawing and hit testing must apply the same scroll offset: the row is found at its content
// position minus the offset, both in the picture and by GetItemAtPos.
TEST_F(LibraryViewTest, ScrolledViewDrawsAndHitsAtTheOffset)
{
    show(M::smFolders);
    const int ten = folderIndex("Ten");
    const TUltraRect row = rectOf(1, ten, 3);
    const int offset = scrollTo(row.Top - 40);
    // With an offset of zero, content and view coordinates would be the same and the test would
    // prove nothing.
    ASSERT_GT(offset, 0);
    const int y = row.Top - offset;
    view->SelectItem(1, ten, 3);
    const QImage image = render();
    EXPECT_TRUE(testing_support::PixelIs(image, row.Left + 2, y + 1, RowFocusBk));
    // The fill leaves out its right column and bottom row.
    EXPECT_TRUE(testing_support::PixelIs(image, row.Right - 1, y + 1, RowFocusBk));
    // Right is the row's last column and y + 25 the last of its 26 pixel rows. Both stay free of
    // the focus colour, while the column just before Right still has it.
    EXPECT_NE(image.pixel(row.Right, y + 1), RowFocusBk);
    EXPECT_NE(image.pixel(row.Left + 2, y + 25), RowFocusBk);
    int level, parentIndex, index;
    TUltraRect hit;
    ASSERT_TRUE(view->GetItemAtPos(QPoint(row.Left, y), level, parentIndex, index, hit));
    EXPECT_EQ(std::tuple(level, parentIndex, index), std::tuple(1, ten, 3));
}

TEST_F(LibraryViewTest, StarsOfRateSevenAndTwelveAndOfAFileWithoutSong)
{
    show(M::smFolders);
    const int pop = folderIndex("Pop");
    const int rock = folderIndex("Rock");
    const int one = rowOf(pop, "One");
    const int two = rowOf(pop, "Two");
    ASSERT_GE(one, 0);
    ASSERT_GE(two, 0);
    // The deleted song's file stays in its folder, without song.
    int songless = -1;
    // GetSongItem gives null for a file without a song. The index stays at -1 if there is no such
    // row, which the assertion below catches before it is used as a row number.
    for (int i = 0; i < view->GetChildCount(0, -1, rock); ++i)
        if (!view->GetShowPlus()->GetSongItem(1, rock, i))
            songless = i;
    ASSERT_GE(songless, 0);

    // Reads the five stars of a row as a string: U for gold, o for grey and ? for anything else.
    // Each call scrolls the row to about 100 pixels below the view's top and renders anew, so rows
    // of different groups can be read one after the other.
    const auto stars = [&](int g, int i) {
        const TUltraRect row = rectOf(1, g, i);
        // A 16-pixel star is centred in 25 pixels, which integer division puts 4 pixels below the
        // row's top. Its centre is therefore sampled at 4 + 8 = 12.
        const int top = row.Top - scrollTo(row.Top - 100) + (25 - 16) / 2;
        const QImage image = render();
        // The star strip starts 101 pixels before the row's last column and is 5 * 16 = 80 wide.
        // The sampled centres lie at 8, 24, 40, 56 and 72 from its left edge.
        const int left = row.Right - 101;
        QString out;
        for (int k = 0; k < 5; ++k) {
            const QRgb centre = image.pixel(left + 16 * k + 8, top + 8);
            out += isGold(centre) ? 'U' : isGrey(centre) ? 'o' : '?';
        }
        return out;
    };
    EXPECT_EQ(stars(pop, one), "UUUoo");
    EXPECT_EQ(stars(pop, two), "UUUUU");
    // A row without a song still gets its five stars, all of them empty.
    EXPECT_EQ(stars(rock, songless), "ooooo");
}

TEST_F(LibraryViewTest, FlagsByTypeAndAButtonWiderThanItsColumnLeftOut)
{
    show(M::smFolders);
    const int mixed = folderIndex("Mixed");
    const int mp3 = rowOf(mixed, "Lame");
    const int flac = rowOf(mixed, "Lossless");
    ASSERT_GE(flac, 0);
    scrollTo(rectOf(0, -1, mixed).Top);
    QImage image = render();
    // Captures the image by reference, so it reads whichever picture was rendered last. The row is
    // moved by the current scroll offset, which must still be the one that picture was rendered
    // with.
    const auto flagPixel = [&](int i) {
        const TUltraRect row = rectOf(1, mixed, i).Translated(0, -view->VertOffset());
        return image.pixel(row.Left + 10, row.Top + 6 + 12);
    };
    // The MP3 badge is blue; the generic song flag a grey note.
    EXPECT_GT(qBlue(flagPixel(mp3)) - qRed(flagPixel(mp3)), 100);
    EXPECT_LT(qBlue(flagPixel(flac)) - qRed(flagPixel(flac)), 60);
    // With full alpha of 255 the sum stays below 375 just when red is below 120. The plain group
    // background has red 223 and would give 478, so this tells drawn ink from an empty cell.
    EXPECT_LT(qAlpha(flagPixel(flac)) + qRed(flagPixel(flac)), 255 + 120) << "ink of the note";

    // Play, ring and lyric buttons: 24 pixels in 40-pixel columns.
    const TUltraRect row = rectOf(1, mixed, mp3).Translated(0, -view->VertOffset());
    TMdrMediaSongShowEx &songs = *view->GetShowPlus()->SongShow();
    // The cell rectangles follow from the layout's bounds. They are set to the row in view
    // coordinates, already moved by the scroll offset, so that the cells can be used directly as
    // positions in the image.
    songs.RowLayout.SetBounds(row);
    const TUltraRect play = songs.RowLayout.GetCellRect(TMdrMediaSongShowEx::rcPlay);
    const TUltraRect ring = songs.RowLayout.GetCellRect(TMdrMediaSongShowEx::rcRing);
    // Column 12 is the middle of a 24-pixel button and row 13 the middle of a 26-pixel row. Any
    // colour other than the background means that the button was painted.
    EXPECT_NE(image.pixel(play.Left + 12, row.Top + 13), GroupBk);
    // A play button 50 pixels wide does not fit its column: not drawn.
    QImage wide(50, 54, QImage::Format_ARGB32);
    // Solid red makes even a partly drawn or clipped button visible at the probed pixel, where the
    // plain background is expected.
    wide.fill(QColor(255, 0, 0));
    res.Artist()->SongPlayButton.Image = wide;
    image = render();
    EXPECT_TRUE(testing_support::PixelIs(image, play.Left + 12, row.Top + 13, GroupBk));
    // The ring button is still there, so the missing play button is not the result of a row that
    // was not painted at all.
    EXPECT_NE(image.pixel(ring.Left + 12, row.Top + 13), GroupBk);
}

TEST_F(LibraryViewTest, CoverInItsFrameAndTheGreyFrameWithoutCover)
{
    show(M::smAlbums);
    const int first = albumIndex("First");
    const int tens = albumIndex("Tens");
    TMdrMediaAlbumsShowEx &albums = *view->GetShowPlus()->AlbumShow();
    albums.CoverDrawSmarted = true;
    // The cover cell lies 69 pixels below the group's top (title band and
    // margin), 32 from the left.
    int top = rectOf(0, -1, first).Top - scrollTo(rectOf(0, -1, first).Top) + 69;
    QImage image = render();
    // The 100-pixel cover in the 110-pixel frame.
    EXPECT_TRUE(testing_support::PixelIs(image, 32 + 50, top + 50, 0xFF00C800));
    // The corner belongs to the frame and must not show the cover's green, which fills the middle.
    EXPECT_NE(image.pixel(32, top), 0xFF00C800) << "the frame over the cover";

    // Another group means another scroll position, so the cell's top is worked out again before
    // the next picture is probed.
    top = rectOf(0, -1, tens).Top - scrollTo(rectOf(0, -1, tens).Top) + 69;
    image = render();
    // Without a cover the frame is a 100-pixel square with a border one pixel wide: grey at 0 and
    // 99, white from 1 to 98, and the group's background again at 100.
    EXPECT_TRUE(testing_support::PixelIs(image, 32, top, 0xFF7F7F7F));
    EXPECT_TRUE(testing_support::PixelIs(image, 32 + 99, top + 50, 0xFF7F7F7F));
    EXPECT_TRUE(testing_support::PixelIs(image, 32 + 50, top + 99, 0xFF7F7F7F));
    EXPECT_TRUE(testing_support::PixelIs(image, 32 + 1, top + 1, 0xFFFFFFFF));
    EXPECT_TRUE(testing_support::PixelIs(image, 32 + 98, top + 98, 0xFFFFFFFF));
    EXPECT_TRUE(testing_support::PixelIs(image, 32 + 100, top + 50, GroupBk));
}

TEST_F(LibraryViewTest, TextsOfTheAlbumBlockTitleAndRows)
{
    // The handlers below write into this list by reference. Locals are destroyed in reverse order,
    // so declaring it first lets it outlive them.
    QList<std::pair<TUltraRect, QString>> texts;
    show(M::smCombineAlbums);
    using TextOut = decltype(view->Renderer(M::smAlbums)->AlbumShow()->OnTextOut);
    // A list keeps its elements where they were built and never moves them as it grows, so the
    // scoped handlers need not be movable.
    std::list<testsupport::ScopedHandler<TextOut>> installed;
    const TextOut record = [&](const TUltraRect &cell, const QString &text) { texts.append({cell, text}); };
    // Each mode is asked for its own renderer, and its album and song parts report text
    // separately. All four are hooked up front, so that switching the mode later in the test loses
    // no text.
    for (int mode : {M::smCombineAlbums, M::smAlbums}) {
        installed.emplace_back(view->Renderer(mode)->AlbumShow()->OnTextOut, record);
        installed.emplace_back(view->Renderer(mode)->SongShow()->OnTextOut, record);
    }
    scrollTo(rectOf(0, -1, combinedIndex("Tens")).Top);
    // The texts are reported while painting, so the wanted group has to be scrolled into view
    // before the render.
    render();
    QStringList seen;
    for (const auto &[cell, text] : texts)
        seen.append(text);
    EXPECT_TRUE(seen.contains(LibraryText("NullReleaseDate"))) << seen.join('|').toStdString();
    EXPECT_EQ(LibraryText("NullReleaseDate"), "<none>");
    EXPECT_TRUE(seen.contains("Tens"));
    EXPECT_TRUE(seen.contains("10 songs"));
    EXPECT_TRUE(seen.contains("Song 0"));
    EXPECT_FALSE(seen.contains(LibraryText("AlbumArtistTitle"))) << "a combined album has no artist line";

    // Emptied so that texts of the combined view cannot satisfy the checks on the plain album
    // view.
    texts.clear();
    show(M::smAlbums);
    scrollTo(rectOf(0, -1, albumIndex("First")).Top);
    render();
    seen.clear();
    for (const auto &[cell, text] : texts)
        seen.append(text);
    EXPECT_TRUE(seen.contains("2004"));
    EXPECT_TRUE(seen.contains("Ann"));

    // A view too narrow for the title shortens it.
    texts.clear();
    view->SetBounds(0, 0, 480, 600);
    // The column widths follow from the view's width, so the layout is worked out anew before
    // rectOf is asked for a row.
    view->RecalcLayout();
    scrollTo(rectOf(1, albumIndex("Tens"), 0).Top - 10);
    render();
    // One title that begins with S, ends in three dots and sits in a cell 41 pixels wide is
    // enough; how many letters remain depends on the font.
    bool shortened = false;
    for (const auto &[cell, text] : texts)
        shortened |= text.startsWith("S") && text.endsWith("...") && cell.ExclusiveWidth() == 41;
    EXPECT_TRUE(shortened);
}

// Fills the habit lists by hand, then paints one list at a time and compares where its texts
// landed. The lists are addressed by their group index: 0 favourites, 2 top songs, 3 top artists
// and 4 the search history added here.
TEST_F(LibraryViewTest, MyHabitsListsShowTheirOwnColumns)
{
    TMdrAllMyHabitsLinks *habits = library()->GetMyHabits();
    // The entries carry just a song id and a hit count. The titles, artists and times expected
    // below must come from the library's song with that id.
    for (const auto &[title, hits] : {std::pair{"One", 7}, std::pair{"Song 3", 3}}) {
        auto *entry = new TMdrTopHitsSongItem(habits->TopHitsSongs());
        entry->SongItem()->SetSongId(songTitled(title)->SongId);
        entry->HitCount = hits;
        habits->TopHitsSongs()->Add(entry);
    }
    auto *artist = new TMdrTopHitsArtistItem(habits->TopHitsArtists());
    artist->ArtistId = artistNamed("Cee")->ArtistId;
    artist->HitCount = 12;
    artist->SetTitle("Cee");
    habits->TopHitsArtists()->Add(artist);
    // A search history list, as the habits file may hold one.
    auto *searches = new TMdrMySearchHistoryItems(habits);
    habits->Add(searches);
    auto *search = new TMdrMySearchHistoryItem(searches);
    search->KeyText = "rain";
    search->SongCount = 4;
    searches->Add(search);
    songs->AddToMyFavoriteSongs(songTitled("Two"));
    show(M::smMyHabits);

    // The texts painted inside one list's block.
    const auto textsOf = [&](int list) {
        QList<std::pair<TUltraRect, QString>> texts;
        scrollTo(rectOf(0, -1, list).Top);
        const TUltraRect block = rectOf(0, -1, list).Translated(0, -view->VertOffset());
        testsupport::ScopedHandler onTextOut(
            view->GetShowPlus()->SongShow()->OnTextOut, [&](const TUltraRect &cell, const QString &text) {
                if (!text.isEmpty() && cell.Top >= block.Top && cell.Top <= block.Bottom)
                    texts.append({cell, text});
            });
        render();
        // The handler refers to the local list and block, which end with this call, so it is taken
        // off before returning.
        view->GetShowPlus()->SongShow()->OnTextOut = nullptr;
        return texts;
    };
    // The cell of a text, or of a shortened one that begins with it.
    const auto cellOf = [](const QList<std::pair<TUltraRect, QString>> &texts, const QString &text) {
        for (const auto &[cell, shown] : texts)
            if (shown == text || (shown.endsWith("...") && text.startsWith(shown.chopped(3))))
                return cell;
        return TUltraRect();
    };
    const auto key = [](const char *name) { return LibraryText(QLatin1String(name)); };
    const TUltraRect row = rectOf(1, 2, 0);

    // Top songs: stars, artist, time and hits at the right, the title
    // left of them, no play, ring or lyric column.
    const auto songs = textsOf(2);
    // The header band 6 below the title band's last row.
    const int header = rectOf(0, -1, 2).Top + 49 + 6 - view->VertOffset();
    for (const char *name :
         {"MediaShowSongItemHeader_Rate", "MediaShowSongItemHeader_Artist", "MediaShowSongItemHeader_Time",
          "MediaShowSongItemHeader_HitCount", "MediaShowSongItemHeader_Title"})
        EXPECT_FALSE(cellOf(songs, key(name)).IsZero()) << name;
    EXPECT_TRUE(cellOf(songs, key("MediaShowSongItemHeader_Play")).IsZero());
    EXPECT_EQ(cellOf(songs, key("MediaShowSongItemHeader_Title")).Top, header);
    const TUltraRect hits = cellOf(songs, "7");
    const TUltraRect time = cellOf(songs, TUltraSysUtils::DurationToText(false, 0, 0, songTitled("One")->SongLength));
    const TUltraRect title = cellOf(songs, "One");
    const TUltraRect by = cellOf(songs, "Ann");
    // Empty rectangles have all edges at zero and would pass the order checks below as 0 <= 0, so
    // every cell must be found first.
    ASSERT_FALSE(hits.IsZero() || time.IsZero() || title.IsZero() || by.IsZero());
    EXPECT_EQ(hits.Top, row.Top - view->VertOffset());
    // Read from left to right, the columns are title, hits, time and artist, and no cell may reach
    // into the next one.
    EXPECT_LE(title.Right, hits.Left);
    EXPECT_LE(hits.Right, time.Left);
    EXPECT_LE(time.Right, by.Left);
    EXPECT_EQ(hits.ExclusiveWidth(), 100);
    EXPECT_FALSE(cellOf(songs, "3").IsZero());

    // Top artists: hits at the right, the name from the artist.
    const auto artists = textsOf(3);
    EXPECT_FALSE(cellOf(artists, key("MediaShowSongItemHeader_HitCount")).IsZero());
    EXPECT_FALSE(cellOf(artists, key("MediaShowSongItemHeader_Artist")).IsZero());
    EXPECT_FALSE(cellOf(artists, "Artist Count: 1").IsZero());
    EXPECT_LE(cellOf(artists, "Cee").Right, cellOf(artists, "12").Left);

    // The search history: songs found at the right, the keyword.
    const auto history = textsOf(4);
    EXPECT_FALSE(cellOf(history, key("MediaShowSongItemHeader_SongCount")).IsZero());
    EXPECT_FALSE(cellOf(history, key("MediaShowSongItemHeader_KeyText")).IsZero());
    EXPECT_FALSE(cellOf(history, "Search History Count: 1").IsZero());
    EXPECT_LE(cellOf(history, "rain").Right, cellOf(history, "4").Left);

    // The favourites keep the song header and rows.
    const auto favourites = textsOf(0);
    EXPECT_FALSE(cellOf(favourites, key("MediaShowSongItemHeader_Play")).IsZero());
    EXPECT_FALSE(cellOf(favourites, "Two").IsZero());

    // The top artist's row shows the artist flag at its left.
    scrollTo(rectOf(0, -1, 3).Top);
    const QImage image = render();
    const QImage &flag = res.Common()->ArtistFlag.Image;
    ASSERT_FALSE(flag.isNull());
    // The bounds are not set here as they were for the song row: the cell relies on those the
    // render has just left in the layout. There is a single artist row, so they can belong to no
    // other.
    const TUltraRect cell = static_cast<TMdrMyHabitsShowPlus *>(view->GetShowPlus())->TopArtistRowLayout.GetCellRect(2);
    // Centres the flag on a cell with an inclusive bottom. For a top of 100, a bottom of 125 and a
    // flag 15 high this is 100 + 11 / 2.0 = 105.5, which nearbyint by default rounds to the even
    // 106.
    const int flagTop = int(std::nearbyint(cell.Top + (cell.Bottom - cell.Top - flag.height() + 1) / 2.0));
    // Counts the opaque flag pixels that reached the picture unchanged. Translucent ones blend
    // with the background and cannot be compared, so a quarter of the flag's area is enough.
    int same = 0;
    for (int y = 0; y < flag.height(); ++y)
        for (int x = 0; x < flag.width(); ++x)
            same += qAlpha(flag.pixel(x, y)) == 255 && image.pixel(cell.Left + x, flagTop + y) == flag.pixel(x, y);
    EXPECT_GT(same, flag.width() * flag.height() / 4);
}

TEST_F(LibraryViewTest, FolderRowsOfAnUntaggedFileAndOfAFileWithoutSong)
{
    show(M::smFolders);
    const int rock = folderIndex("Rock");
    QStringList seen;
    testsupport::ScopedHandler onTextOut(view->GetShowPlus()->SongShow()->OnTextOut,
                                         [&](const TUltraRect &, const QString &text) { seen.append(text); });
    scrollTo(rectOf(0, -1, rock).Top);
    render();
    // The untagged file's song is named after the file; the file whose
    // song entry went shows its name without extension, with no time.
    EXPECT_EQ(seen.count("untagged"), 1) << seen.join('|').toStdString();
    EXPECT_EQ(seen.count("three"), 1) << seen.join('|').toStdString();
    EXPECT_TRUE(seen.contains("00:01"));
}

TEST_F(LibraryViewTest, HitTestsAtRowAndGroupEdgesAndPastTheEnd)
{
    show(M::smFolders);
    const int ten = folderIndex("Ten");
    const TUltraRect group = rectOf(0, -1, ten);
    const int offset = scrollTo(group.Top - 10);
    // Content points.
    const auto hit = [&](int x, int y) {
        int level, parentIndex, index;
        TUltraRect rect;
        if (!view->GetItemAtPos(QPoint(x, y - offset), level, parentIndex, index, rect))
            return std::tuple(-9, -9, -9);
        return std::tuple(level, parentIndex, index);
    };
    const int top = group.Top;
    EXPECT_EQ(hit(32, top + 89), std::tuple(1, ten, 0));
    // The row's last pixel: the right edge of the view and the 26th pixel row. One further down
    // already belongs to row 1.
    EXPECT_EQ(hit(ViewWidth - 1, top + 89 + 25), std::tuple(1, ten, 0));
    EXPECT_EQ(hit(32, top + 89 + 26), std::tuple(1, ten, 1));
    EXPECT_EQ(hit(31, top + 89), std::tuple(0, -1, ten)) << "left of the rows: the group";
    EXPECT_EQ(hit(32, top + 88), std::tuple(0, -1, ten)) << "above the first row: the group";
    EXPECT_EQ(hit(0, top), std::tuple(0, -1, ten));
    if (ten > 0) {
        // Scrolling to 10 pixels above the group keeps this last line of the previous group inside
        // the view.
        EXPECT_EQ(hit(0, top - 1), std::tuple(0, -1, ten - 1));
    }
    EXPECT_EQ(hit(ViewWidth - 1, top + 354), std::tuple(0, -1, ten));
    const int groups = view->GetChildCount(0, -1, -1);
    // The next group can be tested only if there is one and its first line lies inside the view.
    if (ten + 1 < groups && top + 355 - offset < view->height()) {
        EXPECT_EQ(hit(0, top + 355), std::tuple(0, -1, ten + 1));
    }
    // Past the last group nothing is hit.
    const int end = scrollTo(view->ContentHeight());
    int level, parentIndex, index;
    TUltraRect rect;
    EXPECT_TRUE(view->GetItemAtPos(QPoint(5, view->ContentHeight() - 1 - end), level, parentIndex, index, rect));
    EXPECT_FALSE(view->GetItemAtPos(QPoint(5, view->ContentHeight() - end), level, parentIndex, index, rect));
}

TEST_F(LibraryViewTest, SelectionCallbackOnceForARowOfAnotherGroup)
{
    show(M::smFolders);
    const int ten = folderIndex("Ten");
    const int pop = folderIndex("Pop");
    QList<std::tuple<int, int, int>> calls;
    testsupport::ScopedHandler onSelectItem(view->OnSelectItem,
                                            [&](TUltraListShowObject *, int level, int parentIndex, int index) {
                                                calls.append({level, parentIndex, index});
                                            });
    // A change of group is reported as a call with level 1, the new group as parent and index -1.
    // Counting these keeps them apart from the calls for the rows themselves.
    const auto groupCalls = [&] {
        return std::count_if(calls.begin(), calls.end(), [](const auto &call) { return std::get<2>(call) == -1; });
    };
    view->SelectItem(1, ten, 0);
    EXPECT_EQ(groupCalls(), 1);
    EXPECT_TRUE(calls.contains(std::tuple(1, ten, -1)));
    EXPECT_EQ(view->CurrentGroupIndex(), ten);
    view->SelectItem(1, ten, 4);
    EXPECT_EQ(groupCalls(), 1) << "within one group: none";
    view->SelectItem(1, pop, 1);
    EXPECT_EQ(groupCalls(), 2);
    EXPECT_EQ(view->CurrentGroupIndex(), pop);
    view->SelectItem(0, -1, ten);
    EXPECT_EQ(groupCalls(), 2) << "a group itself fires none";
    EXPECT_EQ(view->CurrentGroupIndex(), ten);

    // The same show mode keeps the selection, another clears it.
    view->SelectItem(1, ten, 2);
    const int selected = view->Selection()->GetCount();
    ASSERT_GT(selected, 0);
    view->SetShowMode(M::smFolders);
    EXPECT_EQ(view->Selection()->GetCount(), selected);
    // The indexes of a selection have meaning only within one grouping, so none may survive the
    // change to another mode.
    view->SetShowMode(M::smGenres);
    EXPECT_EQ(view->Selection()->GetCount(), 0);
}

TEST_F(LibraryViewTest, SelectedGroupsReportTheirSongsWhereTheViewSaysSo)
{
    show(M::smAlbums);
    view->SelectItem(0, -1, albumIndex("Tens"));
    // A selected album stands for its ten songs, the last at index 9. A selected genre reports
    // none, although a row inside it still gives its song.
    EXPECT_EQ(view->GetSelectedChildCount(nullptr), 10);
    EXPECT_NE(view->GetSelectedChildSong(nullptr, 9), nullptr);
    show(M::smGenres);
    ASSERT_GT(view->GetChildCount(0, -1, -1), 0);
    view->SelectItem(0, -1, 0);
    EXPECT_EQ(view->GetSelectedChildCount(nullptr), 0);
    view->SelectItem(1, 0, 0);
    EXPECT_NE(view->GetSelectedSong(nullptr), nullptr);
}

// The middle one of three entries has no song. It still counts as a child but has a null song and
// an invalid rectangle, and the third row stays at 89 + 52 = 141 below the group's top.
TEST_F(LibraryViewTest, PlaylistEntryWhoseSongIsGoneKeepsItsSlot)
{
    show(M::smPlaylists);
    ASSERT_EQ(view->GetChildCount(0, -1, -1), 1);
    ASSERT_EQ(view->GetChildCount(0, -1, 0), 3);
    EXPECT_EQ(view->GetShowPlus()->GetSongItem(1, 0, 1), nullptr);
    EXPECT_FALSE(rectOf(1, 0, 1).IsValid());
    const TUltraRect group = rectOf(0, -1, 0);
    EXPECT_EQ(rectOf(1, 0, 0).Top, group.Top + 89);
    EXPECT_EQ(rectOf(1, 0, 2).Top, group.Top + 89 + 26 * 2) << "the row below keeps its place";
    EXPECT_EQ(view->GetShowPlus()->GetSongItem(1, 0, 2)->Title(), "Song 2");
}

TEST_F(LibraryViewTest, ActionButtonOpensTheMenuAndStaysPressedUntilTheNextPress)
{
    show(M::smCombineAlbums);
    view->SetBounds(0, 0, ViewWidth, 250);
    view->show();
    QMenu menu;
    menu.addAction("entry");
    int shown = 0;
    // The signal comes before the menu is on screen, so the close is queued and runs with the next
    // events. Without it a menu that waits for the user would hold up the test.
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        ++shown;
        QMetaObject::invokeMethod(&menu, &QMenu::close, Qt::QueuedConnection);
    });
    view->SetPopupMenu(&menu);
    // The button's area is asked for after a first render; the click position is built from it.
    render();
    TMdrMediaShowPlusObject &renderer = *view->GetShowPlus();
    TUltraScrollButtonsBar &bar = *renderer.CatalogButtons();
    ASSERT_EQ(bar.ButtonCount(), 1);
    const TUltraScrollButtonItem &action = *bar.ButtonAt(0);
    ASSERT_TRUE(action.HasArea());
    // The button's position is relative to the bar, so the bar's corner is added to reach the
    // middle of the button in the view.
    const QPoint point(bar.Left + action.Left + action.Width / 2, bar.Top + action.Top + action.Height / 2);
    // The real cursor is put on the same spot as the mouse events, so that code asking for either
    // gets the same position.
    QCursor::setPos(view->mapToGlobal(point));
    view->MouseDown(Qt::LeftButton, {}, point.x(), point.y());
    view->MouseUp(Qt::LeftButton, {}, point.x(), point.y());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(renderer.CatalogButtonDownIndex, action.ID);
    render();
    EXPECT_EQ(bar.PressedIndex(), action.ID) << "drawn pressed on the focused group";
    // A press at column 5, left of the rows, misses the button. It resets the pressed index to -1
    // and must not open the menu again.
    view->MouseDown(Qt::LeftButton, {}, 5, 120);
    view->MouseUp(Qt::LeftButton, {}, 5, 120);
    EXPECT_EQ(renderer.CatalogButtonDownIndex, -1);
    render();
    EXPECT_EQ(bar.PressedIndex(), -1);
    EXPECT_EQ(shown, 1);
}

TEST_F(LibraryViewTest, ActionButtonIsMeasuredAndPaintedWithoutAPainterInTheWay)
{
    show(M::smCombineAlbums);
    view->SetBounds(0, 0, ViewWidth, 250);
    // Qt reports a misused painter, such as a second one on the same device, by a warning and goes
    // on. The messages are therefore collected during the render and must be none.
    const QStringList warnings = painterWarnings([&] { render(); });
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    TUltraScrollButtonsBar &bar = *view->GetShowPlus()->CatalogButtons();
    ASSERT_EQ(bar.ButtonCount(), 1);
    EXPECT_GT(bar.ButtonAt(0)->Width, 4);
}

TEST_F(LibraryViewTest, StandardListWithoutItemsIsEmpty)
{
    show(M::smStandard1);
    EXPECT_EQ(view->GetChildCount(0, -1, -1), 0);
    // The level count stays at 1 even with no groups. Asking for a group that does not exist gives
    // an invalid rectangle, and the empty view is filled with the plain group background.
    EXPECT_EQ(view->GetLevelCount(), 1);
    EXPECT_FALSE(rectOf(0, -1, 0).IsValid());
    const QImage image = render();
    EXPECT_TRUE(testing_support::PixelIs(image, 10, 10, GroupBk));
}

} // namespace
