#pragma once

#include <QLocale>

// Windows language identifiers (LANGID), by which the language index file
// names its languages, for the locales of this system.
namespace platform {

// The identifier of locale's language and territory; 0x0409 (English, United
// States) for a locale with no identifier of its own.
int langIdOfLocale(const QLocale &locale);

// The user's default language identifier: that of the system locale.
int userDefaultLangId();

// The locale an identifier names, the first of langIdOfLocale's that gives
// it; English (United States) for an identifier of no locale here.
QLocale localeOfLangId(int langId);

} // namespace platform
