/*
 * Converts between Qt locales and numeric language ids through one table, scanned from the top in
 * both directions. Lookups that find nothing end at US English, so callers always get a usable
 * result. The order of the rows matters.
 */
#include "platform/LangId.h"

namespace platform {

namespace {

struct LangIdEntry
{
    QLocale::Language language;
    QLocale::Territory territory; // AnyTerritory: the language's main identifier
    int langId;
};

// Where two rows share an id, the one with a territory must come first: 0x0804 then reads back as
// Chinese in China, not as Chinese alone.
constexpr LangIdEntry LangIds[] = {
    { QLocale::Chinese, QLocale::China, 0x0804 },
    { QLocale::Chinese, QLocale::Taiwan, 0x0404 },
    { QLocale::Chinese, QLocale::HongKong, 0x0C04 },
    { QLocale::Chinese, QLocale::Singapore, 0x1004 },
    { QLocale::Chinese, QLocale::Macau, 0x1404 },
    { QLocale::Chinese, QLocale::AnyTerritory, 0x0804 },
    { QLocale::English, QLocale::UnitedStates, 0x0409 },
    { QLocale::English, QLocale::UnitedKingdom, 0x0809 },
    { QLocale::English, QLocale::Australia, 0x0C09 },
    { QLocale::English, QLocale::Canada, 0x1009 },
    { QLocale::English, QLocale::AnyTerritory, 0x0409 },
    { QLocale::Japanese, QLocale::AnyTerritory, 0x0411 },
    { QLocale::Korean, QLocale::AnyTerritory, 0x0412 },
    { QLocale::German, QLocale::AnyTerritory, 0x0407 },
    { QLocale::French, QLocale::AnyTerritory, 0x040C },
    { QLocale::Spanish, QLocale::AnyTerritory, 0x0C0A },
    { QLocale::Italian, QLocale::AnyTerritory, 0x0410 },
    { QLocale::Portuguese, QLocale::Brazil, 0x0416 },
    { QLocale::Portuguese, QLocale::AnyTerritory, 0x0816 },
    { QLocale::Russian, QLocale::AnyTerritory, 0x0419 },
};

} // namespace

// An exact territory match wins wherever it stands; otherwise the language's AnyTerritory row
// decides. Portuguese in Brazil gives 0x0416, Portuguese in Portugal has no row of its own and
// gives 0x0816.
int langIdOfLocale(const QLocale &locale)
{
    int fallback = 0x0409;
    bool languageSeen = false;
    for (const LangIdEntry &entry : LangIds) {
        if (entry.language != locale.language())
            continue;
        if (entry.territory == locale.territory())
            return entry.langId;
        if (entry.territory == QLocale::AnyTerritory && !languageSeen) {
            fallback = entry.langId;
            languageSeen = true;
        }
    }
    return fallback;
}

QLocale localeOfLangId(int langId)
{
    // For an AnyTerritory row the locale is built from the language alone, which leaves the choice
    // of territory to Qt.
    for (const LangIdEntry &entry : LangIds)
        if (entry.langId == langId)
            return entry.territory == QLocale::AnyTerritory ? QLocale(entry.language)
                                                            : QLocale(entry.language, entry.territory);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

int userDefaultLangId()
{
    return langIdOfLocale(QLocale::system());
}

} // namespace platform
