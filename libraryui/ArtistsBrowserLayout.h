#pragma once

#include "controls/UltraRect.h"

#include <cmath>

// Font points to a character cell's pixels, a half to the even neighbour.
inline int ArtistsBrowserTextHeight(int fontSize)
{
    return int(std::nearbyint(fontSize / 0.72));
}

// Where the parts of an artist block lie, in view coordinates, for one
// artist rectangle. Made anew for every artist a pass reaches.
struct TMdrArtistBlockLayout
{
    static constexpr int BorderWidth = 2;
    static constexpr int TitleHeight = 50;
    static constexpr int BottomGap = 20;
    static constexpr int TextLeft = 20;
    static constexpr int NameIndent = 16;

    TUltraRect Block; // inclusive
    TUltraRect Title; // inclusive
    TUltraRect NameCell;
    TUltraRect CountCell;
    TUltraRect ActionCell;
    int ClientLeft = 0;
    int ClientTop = 0; // below the title band
    int ClientWidth = 0;
    // The name, the album count and the "> Action" bar share one line:
    // TextOffset below the top of the cells they lie in.
    int TextOffset = 0;
    int TextTop = 0;
    int TextHeight = 0;

    void Layout(const TUltraRect &block, int titleFontSize);
};

// Where the parts of an album block lie, in view coordinates.
struct TMdrAlbumBlockLayout
{
    static constexpr int BorderWidth = 2;
    static constexpr int TitleHeight = 16;
    static constexpr int PictureBorder = 20;
    static constexpr int CoverOffset = 12;
    static constexpr int SongAreaLeft = 32;
    static constexpr int DetailGap = 4;

    TUltraRect Block;   // inclusive
    TUltraRect Title;   // inclusive
    TUltraRect Picture; // inclusive
    int DetailLeft = 0;
    int DetailRight = 0;
    int DetailTop = 0;
    int LineHeight = 0;
    TUltraRect Header; // Bottom = Top + header height
    int SongsTop = 0;
    int SongsRight = 0;

    void Layout(const TUltraRect &block, int coverWidth, int coverHeight, int headerHeight, int yearFontSize);
};
