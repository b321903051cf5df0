/*
 * Shares one artist bar and one album bar among the blocks by moving them around. SetHover records
 * the items under the mouse together with copies of their layouts. Presses and moves place the bar
 * from those copies, against a 1 by 1 image, before passing the event on. The paint calls place
 * the same bar on the row being drawn and leave the hot and pressed state as they found it. Clicks
 * and visual changes leave through OnAction and OnChange.
 */
#include "libraryui/ArtistsBrowserActionBars.h"

#include "controls/LocalGlobalResource.h"
#include "controls/UltraFont.h"
#include "controls/UltraScrollButtonsBar.h"
#include "library/AlbumItems.h"
#include "library/SongItems.h"

namespace {

void setupActionBar(TUltraScrollButtonsBar &bar, TColor32 fontColor)
{
    bar.ButtonKind = TUltraScrollButtonsBar::TextButtons;
    bar.Arrangement = TUltraScrollButtonsBar::ArrangeFromRight;
    bar.Spacing = 0;
    bar.Font()->FontColor = fontColor;
    // Setup can run again, and without this each run would add another button.
    bar.Clear();
    // The name stays the same in every language because the click handler compares against it;
    // only the caption is translated.
    bar.AddButton(QStringLiteral("Action"), LibraryText(QStringLiteral("ActionButtonTitle")));
}

} // namespace

TMdrArtistsBrowserActionBars::TMdrArtistsBrowserActionBars()
    : FArtistBar(std::make_unique<TUltraScrollButtonsBar>())
    , FAlbumBar(std::make_unique<TUltraScrollButtonsBar>())
    , FMeasureImage(1, 1, QImage::Format_ARGB32_Premultiplied)
{
    // Builds one handler per bar, with the level captured by value, since the button itself does
    // not tell which bar it sits in.
    const auto clicked = [this](TLevel level) {
        return [this, level](TUltraScrollButtonsBar *, TUltraScrollButtonItem *button) {
            if (button && button->Name.compare(QLatin1String("Action"), Qt::CaseInsensitive) == 0 && OnAction)
                OnAction(level);
        };
    };
    FArtistBar->OnButtonClick = clicked(ArtistLevel);
    FAlbumBar->OnButtonClick = clicked(AlbumLevel);
    FArtistBar->OnChange = [this](TUltraScrollButtonsBar *) { Changed(); };
    FAlbumBar->OnChange = [this](TUltraScrollButtonsBar *) { Changed(); };
    Setup();
}

// Defined here because the header only forward declares TUltraScrollButtonsBar, and unique_ptr
// needs the complete type to delete it.
TMdrArtistsBrowserActionBars::~TMdrArtistsBrowserActionBars() = default;

void TMdrArtistsBrowserActionBars::Setup()
{
    setupActionBar(*FArtistBar, 0x00800000);
    setupActionBar(*FAlbumBar, 0xFFFFFFFF);
}

void TMdrArtistsBrowserActionBars::Changed()
{
    if (OnChange)
        OnChange();
}

void TMdrArtistsBrowserActionBars::SetHover(TMdrArtistItem *artist, const TMdrArtistBlockLayout *artistLayout,
                                            TMdrAlbumItem *album, const TMdrAlbumBlockLayout *albumLayout,
                                            TMdrSongItem *song)
{
    // Has to be compared before the fields below are overwritten.
    const bool moved = artist != FHoverArtist || album != FHoverAlbum || song != FHoverSong;
    FHoverArtist = artist;
    FHoverAlbum = album;
    FHoverSong = song;
    // The layouts are refreshed even when the items stay the same, because a block can shift under
    // a resting mouse. A null item leaves the old copy behind, which HoveredBar does not read.
    if (artist && artistLayout)
        FHoverArtistLayout = *artistLayout;
    if (album && albumLayout)
        FHoverAlbumLayout = *albumLayout;
    if (!moved)
        return;
    // The hot button belonged to the block the mouse left.
    bool changed = false;
    for (TUltraScrollButtonsBar *bar : {FArtistBar.get(), FAlbumBar.get()})
        if (bar->HotIndex() != -1) {
            bar->SetHotIndex(-1);
            changed = true;
        }
    if (changed)
        Changed();
}

void TMdrArtistsBrowserActionBars::ClearHover()
{
    SetHover(nullptr, nullptr, nullptr, nullptr, nullptr);
}

void TMdrArtistsBrowserActionBars::Forget(const TUltraLinkObject *item)
{
    // Losing one of the three clears the whole hover, not just that item.
    if (!item || item == FHoverArtist || item == FHoverAlbum || item == FHoverSong)
        ClearHover();
}

void TMdrArtistsBrowserActionBars::PlaceArtistBar(const TMdrArtistBlockLayout &layout, QImage *target)
{
    TUltraScrollButtonsBar &bar = *FArtistBar;
    const TUltraRect &cell = layout.ActionCell;
    bar.Target = target;
    // The cell's edges count as inclusive, hence the + 1. A cell from 100 to 199 gives a width of
    // 100; with Top 10, Bottom 59 and TextOffset 14, the bar starts at 24 and is 36 high.
    bar.Left = cell.Left;
    bar.Top = cell.Top + layout.TextOffset;
    bar.Width = cell.Right - cell.Left + 1;
    bar.Height = cell.Bottom - bar.Top + 1;
    bar.ArrangeButtons();
}

void TMdrArtistsBrowserActionBars::PlaceAlbumBar(const TMdrAlbumBlockLayout &layout, QImage *target)
{
    TUltraScrollButtonsBar &bar = *FAlbumBar;
    bar.Target = target;
    bar.Left = layout.Title.Left + 4;
    // Height comes before Top, which is computed from it. Font size 10 gives a text height of 14
    // and a bar height of 18, so Top is Title.Top + 16 - 18 + 2, exactly the title's top.
    bar.Height = ArtistsBrowserTextHeight(bar.Font()->FontSize) + 4;
    bar.Top = layout.Title.Top + TMdrAlbumBlockLayout::TitleHeight - bar.Height + 2;
    bar.Width = layout.Title.InclusiveWidth() - 48;
    bar.ArrangeButtons();
}

TUltraScrollButtonsBar *TMdrArtistsBrowserActionBars::HoveredBar()
{
    if (FHoverSong)
        return nullptr;
    if (FHoverAlbum) {
        // Placed again for each event, because painting may have left the bar on another block.
        PlaceAlbumBar(FHoverAlbumLayout, &FMeasureImage);
        return FAlbumBar.get();
    }
    if (FHoverArtist) {
        PlaceArtistBar(FHoverArtistLayout, &FMeasureImage);
        return FArtistBar.get();
    }
    return nullptr;
}

void TMdrArtistsBrowserActionBars::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point)
{
    if (TUltraScrollButtonsBar *bar = HoveredBar())
        bar->MouseDown(button, shift, point.x(), point.y());
}

void TMdrArtistsBrowserActionBars::MouseMove(Qt::KeyboardModifiers shift, QPoint point)
{
    if (TUltraScrollButtonsBar *bar = HoveredBar())
        bar->MouseMove(shift, point.x(), point.y());
}

void TMdrArtistsBrowserActionBars::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point)
{
    // Does not go through HoveredBar, so a bar pressed earlier still gets its release when the
    // mouse has since moved on to an album or song of the same artist.
    if (FHoverAlbum)
        FAlbumBar->MouseUp(button, shift, point.x(), point.y());
    if (FHoverArtist)
        FArtistBar->MouseUp(button, shift, point.x(), point.y());
}

void TMdrArtistsBrowserActionBars::PaintOnRow(TUltraScrollButtonsBar &bar, bool hovered)
{
    // The bar's state belongs to the hovered block. For other blocks it is hidden during Paint and
    // put back afterwards, so that repainting them does not lose the hot or pressed button.
    const int hot = bar.HotIndex();
    const int pressed = bar.PressedIndex();
    if (!hovered) {
        bar.SetHotIndex(-1);
        bar.SetPressedIndex(-1);
    }
    bar.Paint();
    bar.SetHotIndex(hot);
    bar.SetPressedIndex(pressed);
    // The paint buffer may go away before the next mouse event.
    bar.Target = &FMeasureImage;
}

void TMdrArtistsBrowserActionBars::PaintArtistBar(QImage &target, const TMdrArtistBlockLayout &layout,
                                                  const TMdrArtistItem *artist)
{
    PlaceArtistBar(layout, &target);
    // Follows the same precedence as HoveredBar: the artist's bar looks live only while no album
    // or song is hovered.
    PaintOnRow(*FArtistBar, artist == FHoverArtist && !FHoverAlbum && !FHoverSong);
}

void TMdrArtistsBrowserActionBars::PaintAlbumBar(QImage &target, const TMdrAlbumBlockLayout &layout,
                                                 const TMdrAlbumItem *album)
{
    PlaceAlbumBar(layout, &target);
    PaintOnRow(*FAlbumBar, album == FHoverAlbum && !FHoverSong);
}
