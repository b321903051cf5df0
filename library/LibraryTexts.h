#pragma once

#include <QString>

// Texts of the library in the current language (English when no language
// is loaded): "My Favorite", "Recently Played", "TopHits Songs",
// "TopHits Artist", "My Downloaded Songs", "My Search History", and the
// names given to what has none: "UntitledArtist", "UntitledAlbum",
// "UntitledGenreTitle".
QString MdrLibraryText(const QString &key);
