#pragma once

#include <QString>

// Texts of the library in the current language (English when no language
// is loaded): "My Favorite", "Recently Played", "TopHits Songs",
// "TopHits Artist", "My Downloaded Songs", "My Search History", and the
// names given to what has none: "UntitledArtist", "UntitledAlbum",
// "UntitledGenreTitle"; the notice of a library file set aside:
// "LibraryFileSetAsideTitle", "LibraryFileSetAside" (the file, the name it
// was kept as).
QString MdrLibraryText(const QString &key);
