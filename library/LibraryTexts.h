#pragma once

#include <QString>

// Texts of the library in the current language (English when no language
// is loaded): "My Favorite", "Recently Played", "TopHits Songs",
// "TopHits Artist", "My Downloaded Songs", "My Search History".
QString MdrLibraryText(const QString &key);
