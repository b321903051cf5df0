/*
 * Loads Qt's own text catalogue for a locale and installs it in the running application, one at a
 * time. SetLocale drops the former translator before it loads the next, and FLocaleName remembers
 * the last request so that a repeat is answered without touching the disk. English needs no
 * catalogue and counts as available.
 */
#include "foundation/UltraQtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <spdlog/spdlog.h>

namespace {

// Qt's widgets, dialogs included, take their texts from its base module.
const QString QtBaseFile = QStringLiteral("qtbase");

bool isEnglish(const QLocale &locale)
{
    return locale.language() == QLocale::English;
}

std::unique_ptr<QTranslator> loadQtTexts(const QLocale &locale)
{
    auto translator = std::make_unique<QTranslator>();
    // The territory may be missing: de_AT can be served by qtbase_de when there is no
    // qtbase_de_AT.
    if (!translator->load(locale, QtBaseFile, QStringLiteral("_"), TUltraQtTranslation::Folder()))
        return nullptr;
    return translator;
}

} // namespace

TUltraQtTranslation::TUltraQtTranslation()
    : FLocaleName(QStringLiteral("C"))
{}

// The translator leaves the application as it goes.
TUltraQtTranslation::~TUltraQtTranslation() = default;

QString TUltraQtTranslation::Folder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool TUltraQtTranslation::Available(const QLocale &locale)
{
    return isEnglish(locale) || loadQtTexts(locale) != nullptr;
}

bool TUltraQtTranslation::SetLocale(const QLocale &locale)
{
    // After a failed load FTranslator is null, so asking again for the same locale returns false
    // without another try.
    if (locale.name() == FLocaleName)
        return isEnglish(locale) || FTranslator;
    // Leaves before any state changes, so the same call can succeed once the application exists.
    if (!isEnglish(locale) && !QCoreApplication::instance())
        return false;
    FLocaleName = locale.name();
    // Destroying a QTranslator also removes it from the application.
    FTranslator.reset();
    if (isEnglish(locale))
        return true;
    FTranslator = loadQtTexts(locale);
    if (!FTranslator) {
        spdlog::info("Qt's translation for {} is not installed in {}: its dialogs stay English",
                     locale.name().toStdString(), Folder().toStdString());
        return false;
    }
    QCoreApplication::installTranslator(FTranslator.get());
    return true;
}
