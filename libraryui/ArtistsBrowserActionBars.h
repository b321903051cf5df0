#pragma once

#include "libraryui/ArtistsBrowserLayout.h"

#include <QImage>
#include <QPoint>
#include <Qt>

#include <functional>
#include <memory>

class TMdrAlbumItem;
class TMdrArtistItem;
class TMdrSongItem;
class TUltraLinkObject;
class TUltraScrollButtonsBar;

// The "> Action" bars of the artists browser's title bands and the items
// under the mouse they answer for. One bar per level serves every block of
// that level: it is placed on a block's band before it paints there or
// takes a mouse event, and only the hovered block shows its hot or pressed
// button.
class TMdrArtistsBrowserActionBars
{
public:
    enum TLevel { ArtistLevel, AlbumLevel };

    TMdrArtistsBrowserActionBars();
    ~TMdrArtistsBrowserActionBars();

    // Rebuilds both bars' buttons in the current language.
    void Setup();
    TUltraScrollButtonsBar *ArtistBar() const { return FArtistBar.get(); }
    TUltraScrollButtonsBar *AlbumBar() const { return FAlbumBar.get(); }

    // The items under the mouse with the layouts the last walk gave them;
    // null for none.
    void SetHover(TMdrArtistItem *artist, const TMdrArtistBlockLayout *artistLayout, TMdrAlbumItem *album,
                  const TMdrAlbumBlockLayout *albumLayout, TMdrSongItem *song);
    void ClearHover();
    // An item left the library: no block of it stays hovered (null: none
    // stays).
    void Forget(const TUltraLinkObject *item);
    TMdrArtistItem *HoverArtist() const { return FHoverArtist; }
    TMdrAlbumItem *HoverAlbum() const { return FHoverAlbum; }
    TMdrSongItem *HoverSong() const { return FHoverSong; }

    // Mouse input in view coordinates, for the bar of the hovered block: a
    // hovered song takes none, else the album's bar, else the artist's.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point);
    void MouseMove(Qt::KeyboardModifiers shift, QPoint point);
    // Both bars let go of their pressed button.
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point);

    // Draws the bar of one block into the target.
    void PaintArtistBar(QImage &target, const TMdrArtistBlockLayout &layout, const TMdrArtistItem *artist);
    void PaintAlbumBar(QImage &target, const TMdrAlbumBlockLayout &layout, const TMdrAlbumItem *album);

    // An "Action" button was pressed on the hovered block of that level.
    std::function<void(TLevel level)> OnAction;
    // A bar's look changed.
    std::function<void()> OnChange;

private:
    void PlaceArtistBar(const TMdrArtistBlockLayout &layout, QImage *target);
    void PlaceAlbumBar(const TMdrAlbumBlockLayout &layout, QImage *target);
    // The bar that takes the mouse now, placed on its block; null for none.
    TUltraScrollButtonsBar *HoveredBar();
    void PaintOnRow(TUltraScrollButtonsBar &bar, bool hovered);
    void Changed();

    std::unique_ptr<TUltraScrollButtonsBar> FArtistBar;
    std::unique_ptr<TUltraScrollButtonsBar> FAlbumBar;
    // Measures captions between paints, as the paint buffer would.
    QImage FMeasureImage;
    TMdrArtistItem *FHoverArtist = nullptr;
    TMdrAlbumItem *FHoverAlbum = nullptr;
    TMdrSongItem *FHoverSong = nullptr;
    TMdrArtistBlockLayout FHoverArtistLayout;
    TMdrAlbumBlockLayout FHoverAlbumLayout;
};
