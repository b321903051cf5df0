/*
 * Drives the artists browser by calling its mouse handlers directly and by rendering it into an
 * image, then checks offsets, hit parts, selection, handler calls and single pixels. The set-up
 * builds songs, skin, browser and scroll bar; the tear-down removes the browser before the things
 * it points to. Rendering is more than output here: it places the shown artists, albums and songs,
 * so a test scrolls, renders and then reads the rectangles it aims the mouse at. Rectangles read
 * before a scroll no longer match after it. The selection lives in the songs manager's list, which
 * the browser is given, so the tests read it there, while bound handlers count or record what the
 * browser reports.
 */
#include "LibraryViewFixture.h"
#include "ScopedHandler.h"

#include "controls/UltraScrollButtonsBar.h"
#include "library/LocalManager.h"
#include "library/MediaManager.h"
#include "library/SongSelectCenter.h"
#include "libraryui/ArtistsBrowser.h"
#include "libraryui/ArtistsBrowserActionBars.h"
#include "libraryui/ArtistsBrowserDragSource.h"
#include "libraryui/MediaShowPainters.h"

#include <QCoreApplication>
#include <QDir>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <gtest/gtest.h>

// The artists browser over the fixture's library, with a skin whose album
// border is 120 pixels high, and artist "Geo" made by library operations:
// album "Trio" with Song 0 .. 2 and album "Void" without songs.
class ArtistsBrowserTest : public LibraryViewTest
{
protected:
    // The using lines make the mouse handlers callable from the tests, so a press or move can be
    // given exact coordinates without sending Qt events. Everything but the start of a drag runs
    // as in the base class.
    class Browser : public TMdrArtistsBrowser
    {
    public:
        using TMdrArtistsBrowser::DblClick;
        using TMdrArtistsBrowser::MouseDown;
        using TMdrArtistsBrowser::MouseMove;
        using TMdrArtistsBrowser::MouseUp;
        using TMdrArtistsBrowser::TMdrArtistsBrowser;
        int Drags = 0;

    protected:
        // Counts the request in place of the base's drag, so a test can go on moving and releasing
        // the mouse after a drag has begun.
        void BeginDrag() override { ++Drags; }
    };

    void SetUp() override
    {
        LibraryViewTest::SetUp();
        // A fatal assertion in the base's set-up leaves that function alone, not this one. Without
        // this check the lines below would run on a fixture that is only half built.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Moving the songs is what creates "Geo" and "Trio"; the assertions below confirm that
        // both exist and that the three songs arrived.
        for (int i = 0; i < 3; ++i)
            songs->MoveSongToArtistAlbum(songTitled(QString("Song %1").arg(i)), "Geo", "Trio");
        ASSERT_NE(artistNamed("Geo"), nullptr);
        ASSERT_EQ(albumNamed("Trio")->GetSongCount(), 3);
        // An album without songs can't come from moving songs, so it is entered from a record. The
        // record names the artist by id as well as by name, and the album count of 2 below
        // confirms that "Void" went under "Geo".
        TMdrSongData record;
        record.ArtistName = "Geo";
        record.ArtistId = artistNamed("Geo")->ArtistId;
        record.AlbumName = "Void";
        ASSERT_NE(center->LocalMan()->AddAlbumEntry(record, 0), nullptr);
        ASSERT_EQ(artistNamed("Geo")->GetAlbumCount(), 2);

        // A 120 x 120 border, opaque grey at its edge, see-through inside.
        const QString skin = root + "skin120/";
        QDir().mkpath(skin);
        QImage border(120, 120, QImage::Format_ARGB32);
        border.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is saved. The grey covers rows 0
            // to 3 along the top and nothing else, so tests that want the border's colour read
            // near the picture's top row.
            QPainter painter(&border);
            painter.fillRect(0, 0, 120, 4, QColor(60, 60, 60));
        }
        ASSERT_TRUE(border.save(skin + "AlbumBorder.png"));
        // The work path is set after the file is written, as the picture is looked for there. The
        // height of 120 proves that the skin was loaded, which the heights in the tests below
        // depend on.
        res.SetWorkPath(skin);
        ASSERT_EQ(res.Artist()->AlbumBorder.Image.height(), 120);

        browser = std::make_unique<Browser>();
        bar = std::make_unique<QScrollBar>();
        // The browser gets plain pointers to the bar, the resource, the library and the selection
        // list and doesn't own them. The layout is computed last, when the sources and the 700 x
        // 500 bounds are set.
        browser->SetScrollBar(bar.get());
        browser->SetResource(&res);
        browser->SetMediaManager(library());
        browser->SetSelectionList(songs->SelectedSongs());
        browser->SetBounds(0, 0, 700, 500);
        browser->RecalcLayout();
    }

    void TearDown() override
    {
        // The browser goes before the scroll bar and before the base's library, since it points to
        // both. Left to the members' own destruction the order would be reversed, bar first. After
        // a set-up that stopped early both pointers are null and the resets do nothing.
        browser.reset();
        bar.reset();
        LibraryViewTest::TearDown();
    }

    // Finds the position in the library's artist list, which is the index the browser's layout
    // methods take. An unknown name gives -1, and the callers pass the result on unchecked, so the
    // artist has to exist.
    int artistIndex(const QString &name) const
    {
        TMdrAllArtistLinks *all = library()->GetArtists();
        for (int i = 0; i < all->GetArtistCount(); ++i)
            if (all->GetArtist(i)->ArtistName() == name)
                return i;
        return -1;
    }

    // Scrolls so that the artist's block starts at the view's top.
    void showArtist(const QString &name)
    {
        // ScrollTo stops at the content height less the view height, so an artist within the last
        // 500 pixels would not reach the top. "Geo" does, being 660 high by itself.
        browser->ScrollTo(browser->GetArtistsTop(artistIndex(name)));
        QImage image;
        browser->renderTo(image); // places every shown item
    }

    // One fixed format makes pixel values comparable with constants that carry an opaque alpha,
    // and lets two crops be compared as whole images.
    QImage render()
    {
        QImage image;
        browser->renderTo(image);
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    // Places the walk's items and returns the album layout of the album.
    TMdrAlbumBlockLayout albumLayout(TMdrAlbumItem *album)
    {
        // The walk also passes the album's songs with the same album pointer; the entry without a
        // song is the album's own. The layout is copied out, so it outlives the walk. An album
        // that isn't shown gives a default layout, which is why callers scroll to its artist
        // first.
        TMdrAlbumBlockLayout found;
        browser->ForEachShown([&](const TMdrArtistsBrowser::TShownItem &item) {
            if (item.Album == album && !item.Song)
                found = *item.AlbumLayout;
            return true;
        });
        return found;
    }

    // Works like albumLayout, one level up: the entry with the artist but no album is the artist's
    // own. The result holds for the current scroll position.
    TMdrArtistBlockLayout artistLayout(TMdrArtistItem *artist)
    {
        TMdrArtistBlockLayout found;
        browser->ForEachShown([&](const TMdrArtistsBrowser::TShownItem &item) {
            if (item.Artist == artist && !item.Album)
                found = *item.ArtistLayout;
            return true;
        });
        return found;
    }

    QPoint centreOf(const QRect &rect) const { return rect.center(); }

    // The "Action" button of a bar as the last mouse event placed it, in
    // view coordinates (inclusive).
    static TUltraRect actionButton(TUltraScrollButtonsBar *bar)
    {
        // A bar that no mouse event has placed yet may have no button area, and then the result is
        // a default rectangle. Callers assert a width above 10 before aiming at the button, so
        // this case stops the test instead of clicking somewhere else.
        TUltraScrollButtonItem *button = bar->ButtonAt(0);
        if (!button || !button->HasArea())
            return {};
        // The button's bounds count from the bar's corner, so the bar's own position is added to
        // get view coordinates.
        return button->BoundsRect().Translated(bar->Left, bar->Top);
    }

    static QPoint centreOf(const TUltraRect &rect)
    {
        // Integer division drops a half: edges 10 and 21 give 15, which is still inside the
        // rectangle.
        return {(rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2};
    }

    // Pixels of image inside rect that pass test.
    static int countPixels(const QImage &image, const TUltraRect &rect, const std::function<bool(QRgb)> &test)
    {
        // Both loops include the right and bottom edges, as the rectangle's edges are inclusive.
        // The rectangle must lie within the image, because QImage has no valid pixel outside it.
        int count = 0;
        for (int y = rect.Top; y <= rect.Bottom; ++y)
            for (int x = rect.Left; x <= rect.Right; ++x)
                count += test(image.pixel(x, y)) ? 1 : 0;
        return count;
    }

    static QImage crop(const QImage &image, const TUltraRect &rect)
    {
        // QImage::copy takes a size, not a far corner, hence the inclusive width and height: edges
        // 10 and 19 make 10 pixels.
        return image.copy(rect.Left, rect.Top, rect.InclusiveWidth(), rect.InclusiveHeight());
    }

    void click(QPoint p, Qt::KeyboardModifiers shift = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        // The move comes first because hovering is what places the action bars. Press and release
        // share one point, so a click covers no distance and starts neither a band nor a drag. The
        // shift argument carries any modifiers, Ctrl as well.
        browser->MouseMove(shift, p.x(), p.y());
        browser->MouseDown(button, shift, p.x(), p.y());
        browser->MouseUp(button, shift, p.x(), p.y());
    }

    // The titles come in the order of the selection list, which is the order of selecting and not
    // that of the library; several tests depend on this. Entries without a song are left out.
    QList<QString> selectedTitles() const
    {
        QList<QString> titles;
        TMdrSelectedSongItem *list = songs->SelectedSongs();
        for (int i = 0; i < list->Count(); ++i)
            if (TMdrSongItem *song = list->GetItem(i)->SongItem())
                titles.append(song->Title());
        return titles;
    }

    std::unique_ptr<Browser> browser;
    std::unique_ptr<QScrollBar> bar;
};

// The numbers belong to the 120-pixel skin of the set-up. An album with three songs is 78 pixels
// higher than the empty one, and the artist's 660 is 74 more than its two albums together (332 +
// 254 = 586).
TEST_F(ArtistsBrowserTest, HeightsFollowSongsAndTheBorder)
{
    EXPECT_EQ(browser->CoverHeight(), 120);
    EXPECT_EQ(browser->GetAlbumHeight(albumNamed("Trio")), 332);
    EXPECT_EQ(browser->GetAlbumHeight(albumNamed("Void")), 254);
    EXPECT_EQ(browser->GetArtistHeight(artistNamed("Geo")), 660);
    int sum = 0;
    for (int i = 0; i < library()->GetArtists()->GetArtistCount(); ++i)
        sum += browser->GetArtistHeight(library()->GetArtists()->GetArtist(i));
    EXPECT_EQ(browser->ContentHeight(), sum);
    // The index one past the last artist is allowed and gives the end of the content, so top and
    // height agree for the whole list.
    EXPECT_EQ(browser->GetArtistsTop(library()->GetArtists()->GetArtistCount()), sum);
}

// The bar's maximum is the full content height, not the height less one page, so the browser
// itself has to hold the offset at content - 500.
TEST_F(ArtistsBrowserTest, ScrollBarWheelAndScrollTo)
{
    const int content = browser->ContentHeight();
    // Leaves room for the wheel steps and keeps the lower limit well away from 0, so the two
    // clamps can be told apart.
    ASSERT_GT(content, 1000);
    EXPECT_EQ(bar->maximum(), content);
    EXPECT_EQ(bar->pageStep(), 500);
    EXPECT_EQ(bar->singleStep(), 16);
    EXPECT_EQ(browser->LargeChange(), 400);
    // One wheel notch is 120 and moves four single steps: 4 x 16 = 64. The bar follows the
    // browser's offset.
    browser->WheelScroll(-120);
    EXPECT_EQ(browser->VertOffset(), 64);
    EXPECT_EQ(bar->value(), 64);
    browser->WheelScroll(120);
    // The first notch up goes from 64 back to 0; the second would lead to -64 and is held at 0.
    browser->WheelScroll(120);
    EXPECT_EQ(browser->VertOffset(), 0);
    browser->ScrollTo(10000);
    EXPECT_EQ(browser->VertOffset(), content - 500);
    browser->ScrollTo(-5);
    EXPECT_EQ(browser->VertOffset(), 0);
}

TEST_F(ArtistsBrowserTest, ShownRange)
{
    const int geo = artistIndex("Geo");
    const int top = browser->GetArtistsTop(geo);
    // This can't be cut short by the lower limit: "Geo" alone is 660 high, so at least 160 pixels
    // of scrolling remain below its top in a 500-pixel view.
    browser->ScrollTo(top);
    EXPECT_EQ(browser->StartIndex(), geo);
    EXPECT_EQ(browser->ShowTop(), top);
    // Geo is 660 high: 10 pixels into it, it covers the whole view alone.
    browser->ScrollTo(top + 10);
    EXPECT_EQ(browser->StartIndex(), geo);
    EXPECT_EQ(browser->EndIndex(), geo);
    // The shown range is kept in content coordinates and in whole artists, so its bottom is the
    // end of "Geo", not the view's edge at top + 510.
    EXPECT_EQ(browser->ShowBottom(), top + 660);
    // Nothing past the end.
    browser->SetBounds(0, 0, 700, 500);
    browser->RecalcLayout();
    browser->ScrollTo(0);
    // Goes through the bar instead of ScrollTo. The bar accepts its maximum, which is the whole
    // content height, and the browser must bring that back to the last full view.
    bar->setValue(bar->maximum());
    EXPECT_EQ(browser->VertOffset(), browser->ContentHeight() - 500);
    EXPECT_EQ(browser->EndIndex(), library()->GetArtists()->GetArtistCount() - 1);
}

TEST_F(ArtistsBrowserTest, EmptyLibraryIsBackgroundOnly)
{
    TMdrMediaManager empty(nullptr, root + "empty/");
    browser->SetMediaManager(&empty);
    browser->RecalcLayout();
    EXPECT_EQ(browser->ContentHeight(), 0);
    // With no content the bar's maximum is 1, not 0, so the rule that it equals the content height
    // holds just for a library with artists.
    EXPECT_EQ(bar->maximum(), 1);
    // A colour the browser doesn't use elsewhere in these tests, read at two opposite corners and
    // the middle, shows that nothing else was painted at those points.
    browser->BackgroundColor = 0xFF102030;
    const QImage image = render();
    for (QPoint p : {QPoint(0, 0), QPoint(350, 250), QPoint(699, 499)})
        EXPECT_EQ(image.pixel(p), 0xFF102030u);
}

TEST_F(ArtistsBrowserTest, BlocksShareOneRowAndSelectedArtistIsWhite)
{
    showArtist("Geo");
    TMdrArtistItem *geo = artistNamed("Geo");
    const int next = artistIndex("Geo") + 1;
    ASSERT_LT(next, library()->GetArtists()->GetArtistCount());
    // Puts the last 200 pixels of "Geo" and the first 300 of the next artist into one view. The
    // render that follows must come before the rectangles are read, since it places both blocks
    // anew.
    browser->ScrollTo(browser->GetArtistsTop(next) - 200);
    render();
    const QRect geoRect = geo->BrowserRect();
    const QRect nextRect = library()->GetArtists()->GetArtist(next)->BrowserRect();
    EXPECT_EQ(geoRect.height(), 660);
    // QRect's bottom is the last row inside the rectangle, so the equality means that the next
    // block begins on the last row of "Geo", not below it.
    EXPECT_EQ(nextRect.top(), geoRect.bottom());

    // The title bands right of the texts: Geo selected, the next one not.
    click(QPoint(690, geoRect.bottom() - 5)); // below Geo's albums
    EXPECT_EQ(browser->SelectedArtist(), geo);
    const QImage image = render();
    EXPECT_EQ(image.pixel(690, geoRect.bottom() - 5), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(690, nextRect.top() + 10), 0xFFEFEFEFu);
}

TEST_F(ArtistsBrowserTest, SelectedAlbumCoverAndFrames)
{
    showArtist("Ann");
    TMdrAlbumItem *first = albumNamed("First");
    const TMdrAlbumBlockLayout layout = albumLayout(first);
    ASSERT_EQ(layout.Picture.InclusiveHeight(), 120);
    // A point near the block's right edge, away from the cover, where the album's plain background
    // shows. The same point is read before and after the click, so the change of colour comes from
    // the selection.
    const QPoint inBlock(layout.Block.Right - 10, layout.Picture.Top + 50);
    QImage image = render();
    EXPECT_EQ(image.pixel(inBlock), 0xFFDFDFDFu);
    // The 100-pixel cover centred in the 120-pixel border, border drawn over.
    EXPECT_EQ(image.pixel(layout.Picture.Left + 60, layout.Picture.Top + 60), qRgb(0, 200, 0));
    // A 100-pixel cover in a 120-pixel border leaves (120 - 100) / 2 = 10 pixels at each side.
    // Column 5 lies in that margin, where the see-through border shows the album's background.
    EXPECT_EQ(image.pixel(layout.Picture.Left + 5, layout.Picture.Top + 60), 0xFFDFDFDFu);
    // Row 1 lies in the grey strip of rows 0 to 3 that the set-up painted into the border.
    EXPECT_EQ(image.pixel(layout.Picture.Left + 60, layout.Picture.Top + 1), qRgb(60, 60, 60));
    EXPECT_EQ(image.pixel(layout.Title.Right - 2, layout.Title.Top + 2), 0xFFADB3E0u);

    click(inBlock);
    EXPECT_EQ(browser->SelectedAlbum(), first);
    EXPECT_EQ(browser->HitPart(), TMdrArtistsBrowser::hpAlbum);
    image = render();
    EXPECT_EQ(image.pixel(inBlock), 0xFFC8C0FFu);

    // No skin: a 100-pixel grey frame, white inside.
    TMdrMediaShowResource bare;
    browser->SetResource(&bare);
    // The picture's size comes from the resource and drops from 120 to 100 here, so the layout
    // must be computed again before anything is placed or read.
    browser->RecalcLayout();
    showArtist("Geo");
    const TMdrAlbumBlockLayout empty = albumLayout(albumNamed("Void"));
    ASSERT_EQ(empty.Picture.InclusiveWidth(), 100);
    image = render();
    EXPECT_EQ(image.pixel(empty.Picture.Left, empty.Picture.Top + 50), 0xFF7F7F7Fu);
    EXPECT_EQ(image.pixel(empty.Picture.Left + 99, empty.Picture.Top + 50), 0xFF7F7F7Fu);
    EXPECT_EQ(image.pixel(empty.Picture.Left + 50, empty.Picture.Top + 50), 0xFFFFFFFFu);
    // The browser lives until the tear-down, but the bare resource ends with this test body.
    // Putting the fixture's resource back keeps the browser from pointing to a dead object.
    browser->SetResource(&res);
}

TEST_F(ArtistsBrowserTest, TextsNullDateAndAmpersand)
{
    // An ampersand marks a shortcut letter in many Qt texts and is doubled there to be shown. The
    // browser's texts must be reported with the single one, as stored.
    songs->RenameAlbum(artistNamed("Geo"), albumNamed("Trio"), "Rock & Roll");
    ASSERT_NE(albumNamed("Rock & Roll"), nullptr);
    browser->RecalcLayout();
    showArtist("Geo");
    QStringList texts;
    // Bound after showArtist, which renders too, so the counts below come from one painting.
    testsupport::ScopedHandler onTextOut(browser->OnTextOut,
                                         [&](const TUltraRect &, const QString &text) { texts.append(text); });
    render();
    EXPECT_GE(texts.count("Rock & Roll"), 2); // title band and detail line
    EXPECT_EQ(texts.count("Rock && Roll"), 0);
    EXPECT_GE(texts.count(LibraryText("NullReleaseDate")), 2);
    EXPECT_TRUE(texts.contains("<none>"));
    EXPECT_TRUE(texts.contains("Geo"));
    EXPECT_TRUE(texts.contains("Album Count: 2"));
    EXPECT_TRUE(texts.contains("Song 0"));

    // The handler is still bound, so both showArtist and render add to the list now. The check
    // below therefore asks whether the year occurs, not how often.
    texts.clear();
    showArtist("Ann");
    render();
    EXPECT_TRUE(texts.contains("2004"));
}

TEST_F(ArtistsBrowserTest, HitTestsAtBlockEdges)
{
    showArtist("Geo");
    TMdrArtistItem *geo = artistNamed("Geo");
    TMdrAlbumItem *trio = albumNamed("Trio");
    const TMdrArtistBlockLayout artist = artistLayout(geo);
    const TMdrAlbumBlockLayout album = albumLayout(trio);
    TMdrArtistItem *a = nullptr;
    TMdrAlbumItem *b = nullptr;
    TMdrSongItem *s = nullptr;
    // HitTest fills the three pointers and leaves the part to be read from HitPart, so the lambda
    // keeps the two calls together. The pointers are shared by all checks and show what the latest
    // hit found.
    const auto hit = [&](int x, int y) {
        browser->HitTest({x, y}, &a, &b, &s);
        return browser->HitPart();
    };
    EXPECT_EQ(hit(artist.Title.Left, artist.Title.Top), TMdrArtistsBrowser::hpArtistTitle);
    EXPECT_EQ(a, geo);
    EXPECT_EQ(hit(artist.Title.Left, artist.Title.Bottom - 1), TMdrArtistsBrowser::hpArtistTitle);
    // For hit testing, the right and bottom edges are outside: the row at Bottom - 1 is still the
    // title, the row at Bottom belongs to the artist's block. The checks on the album's title,
    // picture and block follow the same rule.
    EXPECT_EQ(hit(artist.Title.Left, artist.Title.Bottom), TMdrArtistsBrowser::hpArtist);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(hit(album.Title.Left, album.Title.Top), TMdrArtistsBrowser::hpAlbumTitle);
    EXPECT_EQ(b, trio);
    EXPECT_EQ(hit(album.Title.Left, album.Title.Bottom), TMdrArtistsBrowser::hpAlbum);
    EXPECT_EQ(hit(album.Picture.Left, album.Picture.Top), TMdrArtistsBrowser::hpAlbumPicture);
    EXPECT_EQ(hit(album.Picture.Right, album.Picture.Top), TMdrArtistsBrowser::hpAlbum);
    EXPECT_EQ(hit(album.Block.Left, album.Block.Top), TMdrArtistsBrowser::hpAlbum);
    // One column past the album the point still lies in the artist's block, so the part changes to
    // the artist and the album pointer is cleared.
    EXPECT_EQ(hit(album.Block.Right, album.Block.Top + 3), TMdrArtistsBrowser::hpArtist);
    EXPECT_EQ(b, nullptr);

    const QRect row = songTitled("Song 0")->BrowserRect();
    EXPECT_EQ(hit(row.left(), row.top()), TMdrArtistsBrowser::hpSong);
    EXPECT_EQ(s, songTitled("Song 0"));
    // The last row is the next song's first.
    hit(row.left(), row.bottom());
    EXPECT_EQ(s, songTitled("Song 1"));
    // Below the last artist nothing is hit and HitPart stays.
    browser->ScrollTo(browser->ContentHeight());
    render();
    EXPECT_EQ(hit(10, 499), TMdrArtistsBrowser::hpSong);
    EXPECT_EQ(a, nullptr);
}

TEST_F(ArtistsBrowserTest, ClicksCtrlClicksAndSelectionKept)
{
    showArtist("Geo");
    const auto rowOf = [&](const char *title) { return songTitled(title)->BrowserRect().center(); };
    int changed = 0;
    testsupport::ScopedHandler onSelectionChanged(browser->OnSelectionChanged, [&](QObject *) { ++changed; });
    int added = 0;
    testsupport::ScopedHandler onSongAdded(browser->OnSongAdded,
                                           [&](QObject *, quint8 flag, TMdrSelectedSongItem *, int) {
                                               // The flag is 0 both for the plain click and for the
                                               // Ctrl clicks that add a song.
                                               EXPECT_EQ(flag, 0);
                                               ++added;
                                           });

    click(rowOf("Song 0"));
    EXPECT_EQ(selectedTitles(), QList<QString>({"Song 0"}));
    EXPECT_EQ(browser->FocusedSong(), songTitled("Song 0"));
    click(rowOf("Song 1"), Qt::ControlModifier);
    EXPECT_EQ(selectedTitles(), QList<QString>({"Song 0", "Song 1"}));
    EXPECT_EQ(browser->FocusedSong(), songTitled("Song 1"));
    // Ctrl on a selected song takes it out. The focus stays on "Song 1", and nothing is reported
    // as added, which leaves the count at 2.
    click(rowOf("Song 0"), Qt::ControlModifier);
    EXPECT_EQ(selectedTitles(), QList<QString>({"Song 1"}));
    EXPECT_EQ(browser->FocusedSong(), songTitled("Song 1"));
    EXPECT_EQ(added, 2);

    // The selection grows from "Song 1" to all three songs. A plain click on one of them then
    // moves the focus but keeps the three selected.
    click(rowOf("Song 0"), Qt::ControlModifier);
    click(rowOf("Song 2"), Qt::ControlModifier);
    ASSERT_EQ(selectedTitles().size(), 3);
    click(rowOf("Song 2"));
    EXPECT_EQ(selectedTitles().size(), 3);
    EXPECT_EQ(browser->FocusedSong(), songTitled("Song 2"));
    // A click outside the selection keeps only that song.
    click(rowOf("Song 0"), Qt::ControlModifier);
    ASSERT_EQ(selectedTitles().size(), 2);
    click(rowOf("Song 0"));
    EXPECT_EQ(selectedTitles(), QList<QString>({"Song 0"}));
    EXPECT_GT(changed, 0);

    // An album title selects the album and clears the songs.
    const TMdrAlbumBlockLayout album = albumLayout(albumNamed("Void"));
    // Four pixels from the title's right edge is beside the album's action bar, which ends 44
    // pixels before that edge, so this is a plain press on the title.
    click(QPoint(album.Title.Right - 4, album.Title.Top + 4));
    EXPECT_EQ(browser->SelectedAlbum(), albumNamed("Void"));
    EXPECT_TRUE(selectedTitles().isEmpty());
    EXPECT_EQ(browser->FocusedSong(), nullptr);
}

TEST_F(ArtistsBrowserTest, ShiftTakesTheSongsFromTheLastPressedOneAcrossAlbumsAndArtists)
{
    // Geo's "Trio" holds Song 0 .. 2; the artist after Geo has songs of its
    // own, below.
    showArtist("Geo");
    const auto rowOf = [&](const char *title) { return songTitled(title)->BrowserRect().center(); };
    int added = 0;
    testsupport::ScopedHandler onSongAdded(browser->OnSongAdded,
                                           [&](QObject *, quint8, TMdrSelectedSongItem *, int) { ++added; });

    click(rowOf("Song 0"));
    // Forgets the first click, so that the 3 below counts the Shift click alone. "Song 0" was
    // selected already and is reported again, because the range replaces the old selection instead
    // of completing it.
    added = 0;
    click(rowOf("Song 2"), Qt::ShiftModifier);
    EXPECT_EQ(selectedTitles(), QList<QString>({"Song 0", "Song 1", "Song 2"}));
    EXPECT_EQ(browser->FocusedSong(), songTitled("Song 2"));
    EXPECT_EQ(added, 3);
    // From the same start upwards: the range replaces the selection.
    click(rowOf("Song 2"), Qt::ControlModifier);
    EXPECT_EQ(selectedTitles(), QList<QString>({"Song 0", "Song 1"}));
    click(rowOf("Song 1"), Qt::ShiftModifier);
    EXPECT_EQ(selectedTitles(), QList<QString>({"Song 2", "Song 1"}));
    // Ctrl+Shift adds the range to what is selected.
    click(rowOf("Song 0"), Qt::ControlModifier);
    EXPECT_EQ(selectedTitles(), QList<QString>({"Song 2", "Song 1", "Song 0"}));
    // Ctrl removes "Song 0", and the plain click on "Song 2" keeps the remaining two, as both are
    // selected.
    click(rowOf("Song 0"), Qt::ControlModifier);
    click(rowOf("Song 2"));
    EXPECT_EQ(selectedTitles(), QList<QString>({"Song 2", "Song 1"}));
    // Empties the selection in two steps: the plain click leaves "Song 0" alone, and Ctrl takes it
    // out.
    click(rowOf("Song 0"));
    click(rowOf("Song 0"), Qt::ControlModifier);
    EXPECT_TRUE(selectedTitles().isEmpty());
    click(rowOf("Song 2"), Qt::ControlModifier);
    // The start is "Song 2" from the Ctrl press before. It is selected already and isn't entered
    // twice: the list ends as "Song 2", "Song 1".
    click(rowOf("Song 1"), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(selectedTitles(), QList<QString>({"Song 2", "Song 1"}));

    // Across artists: the songs between, in the browser's order, whether
    // shown or not.
    const int next = artistIndex("Geo") + 1;
    ASSERT_LT(next, library()->GetArtists()->GetArtistCount());
    TMdrArtistItem *after = library()->GetArtists()->GetArtist(next);
    TMdrSongItem *far = nullptr;
    // Takes the first song below "Geo", passing over albums without songs. Nothing but the rest of
    // "Geo" then lies between it and a start in "Trio".
    for (int j = 0; j < after->GetAlbumCount() && !far; ++j)
        if (after->GetAlbum(j)->GetSongCount() > 0)
            far = after->GetAlbum(j)->GetSong(0);
    ASSERT_NE(far, nullptr);
    // "Song 1" is already selected, so this click mainly sets the start of the range. The scroll
    // and render that follow are needed to give the far song a rectangle to click on.
    click(rowOf("Song 1"));
    browser->ScrollTo(browser->GetArtistsTop(next));
    render();
    click(far->BrowserRect().center(), Qt::ShiftModifier);
    // "Void" lies between the two ends and adds nothing, as it has no songs.
    EXPECT_EQ(selectedTitles(), (QList<QString>{"Song 1", "Song 2", far->Title()}));
    EXPECT_EQ(browser->FocusedSong(), far);

    // Without a song pressed before (after a title press), Shift selects
    // the song alone and starts the next range there.
    const TMdrAlbumBlockLayout title = albumLayout(after->GetAlbum(0));
    // The press on the title clears the songs and also the start of the range, so the Shift click
    // below has no older song to run from.
    click(QPoint(title.Title.Right - 4, title.Title.Top + 4));
    EXPECT_TRUE(selectedTitles().isEmpty());
    click(far->BrowserRect().center(), Qt::ShiftModifier);
    EXPECT_EQ(selectedTitles(), QList<QString>({far->Title()}));
}

TEST_F(ArtistsBrowserTest, BandStartsAfterFivePixelsAndEndsAtRelease)
{
    showArtist("Geo");
    const QRect s0 = songTitled("Song 0")->BrowserRect();
    const QRect s1 = songTitled("Song 1")->BrowserRect();
    // A press here hits the album but no song, as the null PressedSong below confirms. That
    // matters because moving away from a pressed song starts a drag, not a band.
    const QPoint start(10, s0.top() + 5); // left of the song area
    int changed = 0;
    testsupport::ScopedHandler onSelectionChanged(browser->OnSelectionChanged, [&](QObject *) { ++changed; });
    browser->MouseMove(Qt::NoModifier, start.x(), start.y());
    browser->MouseDown(Qt::LeftButton, Qt::NoModifier, start.x(), start.y());
    ASSERT_EQ(browser->PressedSong(), nullptr);
    // The press selected the album under it.
    const QRgb base = render().pixel(20, s0.top() + 10);
    // A distance of exactly 5 pixels is not enough; the band needs more than that.
    browser->MouseMove(Qt::NoModifier, start.x() + 5, start.y());
    EXPECT_FALSE(browser->BandActive());
    // Ctrl does not change the band.
    browser->MouseMove(Qt::ControlModifier, 100, s1.center().y());
    EXPECT_TRUE(browser->BandActive());
    EXPECT_EQ(selectedTitles(), QList<QString>({"Song 0", "Song 1"}));
    const QImage image = render();
    // Inside the band: 0xBFBFBF at alpha 100 over what was there.
    const QRgb blended = image.pixel(20, s0.top() + 10);
    // Ordinary alpha blending per channel: a base of 200 gives (200 * 155 + 191 * 100) / 255 =
    // 196. The tolerance of 2 allows for rounding in the painter.
    EXPECT_NEAR(qRed(blended), (qRed(base) * 155 + 0xBF * 100) / 255, 2);
    EXPECT_NEAR(qBlue(blended), (qBlue(base) * 155 + 0xBF * 100) / 255, 2);
    // Its outline is white at alpha 200.
    const QRgb edge = image.pixel(start.x() + 20, start.y());
    EXPECT_GT(qRed(edge), qRed(base));
    // Back up to the first row only.
    browser->MouseMove(Qt::NoModifier, 100, s0.top() + 8);
    EXPECT_EQ(selectedTitles(), QList<QString>({"Song 0"}));
    const int before = changed;
    int released = 0;
    testsupport::ScopedHandler onMouseReleased(browser->OnMouseReleased, [&](QObject *) { ++released; });
    browser->MouseUp(Qt::LeftButton, Qt::NoModifier, 100, s0.top() + 8);
    EXPECT_FALSE(browser->BandActive());
    EXPECT_TRUE(browser->BandRect().IsZero());
    // The release reports one more selection change, beyond those reported while the band was
    // moving.
    EXPECT_EQ(changed, before + 1);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(browser->Pressed());
}

TEST_F(ArtistsBrowserTest, ReleaseOverTheScrollBarEndsTheBand)
{
    showArtist("Geo");
    // The bar stands apart from the 700-pixel-wide browser and is shown, so that a point inside it
    // can be mapped to the screen.
    bar->setGeometry(900, 0, 16, 500);
    bar->show();
    const QPoint start(10, songTitled("Song 0")->BrowserRect().top() + 5);
    browser->MouseMove(Qt::NoModifier, start.x(), start.y());
    browser->MouseDown(Qt::LeftButton, Qt::NoModifier, start.x(), start.y());
    browser->MouseMove(Qt::NoModifier, 200, start.y() + 40);
    ASSERT_TRUE(browser->BandActive());
    int popups = 0;
    testsupport::ScopedHandler onSongPopup(browser->OnSongPopup, [&](QObject *) { ++popups; });
    // Stands in for the real mouse position: the point (5, 100) is inside the bar of 16 x 500, so
    // the browser takes the release for one over its scroll bar.
    testsupport::ScopedHandler onCursorPos(browser->CursorPos, [&] { return bar->mapToGlobal(QPoint(5, 100)); });
    browser->MouseUp(Qt::LeftButton, Qt::NoModifier, 700, start.y() + 40);
    EXPECT_FALSE(browser->BandActive());
    EXPECT_FALSE(browser->Pressed());
    EXPECT_EQ(browser->PressedSong(), nullptr);
    const auto selected = selectedTitles();
    // Later moves change nothing.
    browser->CursorPos = nullptr;
    browser->MouseMove(Qt::NoModifier, 200, start.y() + 200);
    EXPECT_EQ(selectedTitles(), selected);
    EXPECT_EQ(popups, 0);
}

TEST_F(ArtistsBrowserTest, DragRightButtonAndDoubleClick)
{
    showArtist("Geo");
    const QPoint row = songTitled("Song 1")->BrowserRect().center();
    browser->MouseMove(Qt::NoModifier, row.x(), row.y());
    browser->MouseDown(Qt::LeftButton, Qt::NoModifier, row.x(), row.y());
    // 5 pixels down is still a click. The next move, 6 pixels to the right of the press, is the
    // first to start a drag, and since the press was on a song no band appears.
    browser->MouseMove(Qt::NoModifier, row.x(), row.y() + 5);
    EXPECT_EQ(browser->Drags, 0);
    browser->MouseMove(Qt::NoModifier, row.x() + 6, row.y());
    EXPECT_EQ(browser->Drags, 1);
    EXPECT_FALSE(browser->BandActive());
    browser->MouseUp(Qt::LeftButton, Qt::NoModifier, row.x() + 6, row.y());

    QStringList popups;
    testsupport::ScopedHandler onSongPopup(browser->OnSongPopup, [&](QObject *) { popups << "song"; });
    testsupport::ScopedHandler onArtistTitlePopup(browser->OnArtistTitlePopup, [&](QObject *) { popups << "artist"; });
    testsupport::ScopedHandler onAlbumPopup(browser->OnAlbumPopup, [&](QObject *) { popups << "album"; });
    testsupport::ScopedHandler onAlbumPicturePopup(browser->OnAlbumPicturePopup,
                                                   [&](QObject *) { popups << "picture"; });
    const TMdrArtistBlockLayout artist = artistLayout(artistNamed("Geo"));
    const TMdrAlbumBlockLayout album = albumLayout(albumNamed("Trio"));
    click(row, Qt::NoModifier, Qt::RightButton);
    click(QPoint(artist.Title.Left + 2, artist.Title.Top + 2), Qt::NoModifier, Qt::RightButton);
    click(QPoint(album.Title.Left + 2, album.Title.Top + 2), Qt::NoModifier, Qt::RightButton);
    click(QPoint(album.Picture.Left + 2, album.Picture.Top + 2), Qt::NoModifier, Qt::RightButton);
    // Beside the picture and below the title the press hits the album itself, not a song, yet it
    // opens the song popup. The album popup belongs to the title band.
    click(QPoint(album.Block.Right - 3, album.Title.Bottom + 3), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(popups, QStringList({"song", "artist", "album", "picture", "song"}));

    // Qt's double click stands for the second press.
    int doubles = 0;
    testsupport::ScopedHandler onDblClick(browser->OnDblClick, [&](TUltraControl *) {
        ++doubles;
        EXPECT_EQ(browser->HitPart(), TMdrArtistsBrowser::hpSong);
    });
    click(row);
    int pressed = 0;
    testsupport::ScopedHandler onSongPressed(browser->OnSongPressed, [&](QObject *) { ++pressed; });
    // Sent as a real Qt event, not by a direct call, so that the browser's own way from the event
    // to its double-click handler is tested as well.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(row), QPointF(browser->mapToGlobal(row)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(browser.get(), &dbl);
    EXPECT_EQ(doubles, 1);
    // Bound after the first click, this counter shows that the double click isn't also reported as
    // a song press. It leaves no press behind either, so a later move can't start a drag.
    EXPECT_EQ(pressed, 0);
    EXPECT_FALSE(browser->Pressed());
}

TEST_F(ArtistsBrowserTest, DropsAreRefused)
{
    // The widget does accept drops in Qt's sense, which means that it receives the enter event;
    // the refusal is its own answer to that event.
    EXPECT_TRUE(browser->acceptDrops());
    QMimeData data;
    data.setData("application/x-ultralistshow-rows", QByteArray());
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(browser.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

// The action runs on the press, with the artist already selected, and uses the press up: no band
// can follow and the release goes unreported.
TEST_F(ArtistsBrowserTest, ArtistActionFiresOnThePressAndSpendsIt)
{
    showArtist("Geo");
    TMdrArtistItem *geo = artistNamed("Geo");
    const TMdrArtistBlockLayout artist = artistLayout(geo);
    // Hovering the title band places the bar there: its button ends at the
    // action cell's right edge, inside the band.
    browser->MouseMove(Qt::NoModifier, artist.ActionCell.Left, artist.Title.Top + 30);
    const TUltraRect button = actionButton(browser->ActionBars()->ArtistBar());
    ASSERT_GT(button.InclusiveWidth(), 10);
    EXPECT_EQ(button.Right, artist.ActionCell.Right);
    EXPECT_EQ(button.Top, artist.Title.Top + 24); // the cell's top 8 plus the text offset 16
    EXPECT_LE(button.Bottom, artist.Title.Bottom);

    int actions = 0;
    int released = 0;
    TMdrArtistItem *selectedThen = nullptr;
    testsupport::ScopedHandler onArtistAction(browser->OnArtistAction, [&](QObject *sender) {
        ++actions;
        EXPECT_EQ(sender, browser.get());
        selectedThen = browser->SelectedArtist();
    });
    testsupport::ScopedHandler onMouseReleased(browser->OnMouseReleased, [&](QObject *) { ++released; });
    // Nothing is selected yet, so the artist seen inside the handler proves that the selection
    // comes before the call.
    ASSERT_EQ(browser->SelectedArtist(), nullptr);
    const QPoint at = centreOf(button);
    browser->MouseMove(Qt::NoModifier, at.x(), at.y());
    browser->MouseDown(Qt::LeftButton, Qt::NoModifier, at.x(), at.y());
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(selectedThen, geo);
    EXPECT_FALSE(browser->Pressed());
    // The spent press starts no band, and its release reports nothing.
    browser->MouseMove(Qt::NoModifier, at.x() - 40, at.y() + 60);
    EXPECT_FALSE(browser->BandActive());
    browser->MouseUp(Qt::LeftButton, Qt::NoModifier, at.x() - 40, at.y() + 60);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(released, 0);

    // Beside the button, or with the right button, the band is pressed as
    // usual and nothing fires.
    click(QPoint(button.Left - 3, at.y()));
    click(at, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(released, 2);
    // Unbound, the button's press is an ordinary one.
    browser->OnArtistAction = nullptr;
    click(at);
    EXPECT_EQ(released, 3);
}

TEST_F(ArtistsBrowserTest, NameAndAlbumCountSitOnTheActionLine)
{
    showArtist("Geo");
    const TMdrArtistBlockLayout artist = artistLayout(artistNamed("Geo"));
    QList<std::pair<TUltraRect, QString>> texts;
    testsupport::ScopedHandler onTextOut(browser->OnTextOut, [&](const TUltraRect &cell, const QString &text) {
        texts.append({cell, text});
    });
    render();
    int found = 0;
    // The position is checked along with the text, so the same words painted outside this title
    // band aren't counted.
    for (const auto &[cell, text] : texts)
        if ((text == "Geo" || text == "Album Count: 2") && cell.Top >= artist.Title.Top
            && cell.Top <= artist.Title.Bottom) {
            ++found;
            // The cells' top 8 plus the text offset 16, as the "> Action" bar.
            EXPECT_EQ(cell.Top, artist.Title.Top + 24) << text.toStdString();
            // The bottom edge is inclusive: rows 24 to 41 below the title's top make a line of 18
            // pixels.
            EXPECT_EQ(cell.Bottom, artist.Title.Top + 24 + 17) << text.toStdString();
        }
    EXPECT_EQ(found, 2);
}

TEST_F(ArtistsBrowserTest, AlbumActionOpensTheAlbumPopupOnThePress)
{
    showArtist("Geo");
    TMdrAlbumItem *trio = albumNamed("Trio");
    const TMdrAlbumBlockLayout album = albumLayout(trio);
    browser->MouseMove(Qt::NoModifier, album.Title.Left + 2, album.Title.Top + 2);
    // This local name hides the fixture's scroll bar for the rest of the test.
    TUltraScrollButtonsBar *bar = browser->ActionBars()->AlbumBar();
    EXPECT_EQ(bar->Left, album.Title.Left + 4);
    EXPECT_EQ(bar->Top, album.Title.Top + 2);
    EXPECT_EQ(bar->Height, 16);
    // The bar starts 4 pixels inside the title and is 48 narrower, so its last column lies 44
    // pixels before the title's right edge.
    EXPECT_EQ(bar->Width, album.Title.InclusiveWidth() - 48);
    const TUltraRect button = actionButton(bar);
    ASSERT_GT(button.InclusiveWidth(), 10);
    EXPECT_EQ(button.Right, bar->Left + bar->Width - 1);

    // A song of the album was selected before.
    click(songTitled("Song 1")->BrowserRect().center());
    ASSERT_EQ(selectedTitles(), QList<QString>({"Song 1"}));
    int popups = 0;
    int released = 0;
    TMdrAlbumItem *albumThen = nullptr;
    testsupport::ScopedHandler onAlbumPopup(browser->OnAlbumPopup, [&](QObject *) {
        ++popups;
        albumThen = browser->SelectedAlbum();
    });
    testsupport::ScopedHandler onMouseReleased(browser->OnMouseReleased, [&](QObject *) { ++released; });
    const QPoint at = centreOf(button);
    browser->MouseMove(Qt::NoModifier, at.x(), at.y());
    browser->MouseDown(Qt::LeftButton, Qt::NoModifier, at.x(), at.y());
    // The popup comes with the press, after the album was selected. The count must stay at 1 after
    // the release, which would otherwise open it a second time.
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(albumThen, trio);
    EXPECT_EQ(browser->SelectedArtist(), artistNamed("Geo"));
    browser->MouseUp(Qt::LeftButton, Qt::NoModifier, at.x(), at.y());
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(released, 0);
    // The press went on as a press on the album title.
    EXPECT_TRUE(selectedTitles().isEmpty());
}

TEST_F(ArtistsBrowserTest, ActionButtonsPaintAndOnlyTheHoveredOneIsHot)
{
    TMdrArtistItem *geo = artistNamed("Geo");
    const int next = artistIndex("Geo") + 1;
    ASSERT_LT(next, library()->GetArtists()->GetArtistCount());
    TMdrArtistItem *after = library()->GetArtists()->GetArtist(next);
    // Geo's title band and the next artist's in one view.
    browser->SetBounds(0, 0, 700, 900);
    browser->RecalcLayout();
    showArtist("Geo");
    const TMdrArtistBlockLayout geoLayout = artistLayout(geo);
    const TMdrArtistBlockLayout afterLayout = artistLayout(after);
    const TMdrAlbumBlockLayout empty = albumLayout(albumNamed("Void"));
    ASSERT_EQ(geoLayout.Title.Top, 2);
    // Keeps the button areas read below inside the image, whose last row is 899.
    ASSERT_LE(afterLayout.Title.Bottom, 899);

    browser->MouseMove(Qt::NoModifier, afterLayout.Title.Left + 2, afterLayout.Title.Top + 2);
    const TUltraRect afterButton = actionButton(browser->ActionBars()->ArtistBar());
    ASSERT_GT(afterButton.InclusiveWidth(), 10);
    // Every artist's button stands at the same place of its band.
    const TUltraRect geoButton = afterButton.Translated(0, geoLayout.Title.Top - afterLayout.Title.Top);
    browser->MouseMove(Qt::NoModifier, empty.Title.Left + 2, empty.Title.Top + 2);
    const TUltraRect albumButton = actionButton(browser->ActionBars()->AlbumBar());
    ASSERT_GT(albumButton.InclusiveWidth(), 10);
    // Moves the mouse off the buttons before the plain image is taken; otherwise that image could
    // hold a hot button and the comparisons below would mean nothing.
    browser->MouseMove(Qt::NoModifier, 5, afterLayout.Title.Bottom + 5);

    // The caption in dark red on the artist band, in white on the album's.
    const QImage plain = render();
    // The caption's edges are smoothed, so the tests accept a range of colours: red at least 49
    // above green with little blue here, near white for the album's caption.
    const auto darkRed = [](QRgb p) { return qRed(p) > qGreen(p) + 0x30 && qBlue(p) < 0x80; };
    EXPECT_GT(countPixels(plain, geoButton, darkRed), 10);
    EXPECT_GT(countPixels(plain, afterButton, darkRed), 10);
    const auto white = [](QRgb p) { return qRed(p) > 0xF0 && qGreen(p) > 0xF0 && qBlue(p) > 0xF0; };
    EXPECT_GT(countPixels(plain, albumButton, white), 5);

    // The bars measure and paint while the browser's painters are closed.
    const QStringList warnings = painterWarnings([&] { render(); });
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();

    // Hovering Geo's button underlines it there and nowhere else.
    const QPoint at = centreOf(geoButton);
    browser->MouseMove(Qt::NoModifier, at.x(), at.y());
    EXPECT_NE(browser->ActionBars()->ArtistBar()->HotIndex(), -1);
    const QImage hot = render();
    // The underline adds dark red pixels to the caption. The other artist's button must stay the
    // same pixel for pixel, although the same bar paints it.
    EXPECT_GT(countPixels(hot, geoButton, darkRed), countPixels(plain, geoButton, darkRed));
    EXPECT_EQ(crop(hot, afterButton), crop(plain, afterButton));

    // Leaving the browser takes the hot look away.
    QEvent leave(QEvent::Leave);
    // No mouse move follows, so the hot look must go because of the leave event alone. The crop
    // then equals the plain one again.
    QCoreApplication::sendEvent(browser.get(), &leave);
    EXPECT_EQ(browser->ActionBars()->HoverArtist(), nullptr);
    EXPECT_EQ(crop(render(), geoButton), crop(plain, geoButton));
}

TEST_F(ArtistsBrowserTest, DragSourceKeepsItsControlAndIsRefused)
{
    // The plain pointer serves the comparisons; the unique pointer owns the object, as neither the
    // control nor the events below delete it.
    auto *source = new TMdrArtistsBrowserDragSource(browser.get());
    std::unique_ptr<QMimeData> data(source);
    EXPECT_EQ(source->Control(), browser.get());
    EXPECT_EQ(TMdrArtistsBrowserDragSource::GetName(), "UltraShowDragSource");
    // Finds the drag source again from bare mime data, as a drop target has to. Mime data of
    // another kind gives null.
    EXPECT_EQ(TMdrArtistsBrowserDragSource::From(data.get()), source);
    QMimeData plain;
    EXPECT_EQ(TMdrArtistsBrowserDragSource::From(&plain), nullptr);
    EXPECT_EQ(source->GetDragCursor(true, 0, 0).shape(), Qt::DragMoveCursor);
    EXPECT_EQ(source->GetDragCursor(false, 0, 0).shape(), Qt::ForbiddenCursor);

    // Neither a browser's own drag source nor anything else is taken.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(browser.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDragMoveEvent move(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(browser.get(), &move);
    EXPECT_FALSE(move.isAccepted());

    // It forgets a control that is gone.
    auto other = std::make_unique<QWidget>();
    TMdrArtistsBrowserDragSource orphan(other.get());
    // Destroys the control while its drag source still exists. The source must then give null
    // instead of the old address.
    other.reset();
    EXPECT_EQ(orphan.Control(), nullptr);
}

TEST_F(ArtistsBrowserTest, ResetEmptiesViewAndSelection)
{
    showArtist("Geo");
    click(songTitled("Song 2")->BrowserRect().center());
    ASSERT_EQ(selectedTitles(), QList<QString>({"Song 2"}));
    // "Geo" isn't at the top of the content, so the offset of 0 after the reset is a real change.
    ASSERT_GT(browser->VertOffset(), 0);
    int removing = 0;
    testsupport::ScopedHandler onSongRemoving(browser->OnSongRemoving,
                                              [&](QObject *, int, TMdrSelectedSongItem *) { ++removing; });
    browser->Reset();
    EXPECT_EQ(browser->VertOffset(), 0);
    EXPECT_EQ(bar->value(), 0);
    // The content height drops to 0 without a new layout and although the library still has its
    // artists.
    EXPECT_EQ(browser->ContentHeight(), 0);
    EXPECT_TRUE(selectedTitles().isEmpty());
    // The one selected song is reported as removed, so listeners learn of a reset through the same
    // handler as of other removals.
    EXPECT_EQ(removing, 1);
    EXPECT_EQ(browser->SelectedArtist(), nullptr);
    EXPECT_EQ(browser->SelectedAlbum(), nullptr);
    EXPECT_EQ(browser->FocusedSong(), nullptr);
}
