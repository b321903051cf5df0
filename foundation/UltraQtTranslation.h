#pragma once

#include <QLocale>
#include <QString>

#include <memory>

class QTranslator;

// Qt's own texts (its file dialogs, the buttons of its message boxes and
// button boxes) in the language the program chose: Qt's translation of that
// language installed in the application, none for English, so that the
// system's locale never decides them. One language at a time; what this
// object installed goes with it.
class TUltraQtTranslation
{
public:
    TUltraQtTranslation();
    ~TUltraQtTranslation();
    TUltraQtTranslation(const TUltraQtTranslation &) = delete;
    TUltraQtTranslation &operator=(const TUltraQtTranslation &) = delete;

    // Qt's translation of locale's language in place of the one before;
    // English gets none. False when Qt's translation of that language is not
    // installed (the texts stay English) or there is no application.
    bool SetLocale(const QLocale &locale);

    // Where Qt's translations lie, and whether the one of locale is there.
    static QString Folder();
    static bool Available(const QLocale &locale);

private:
    std::unique_ptr<QTranslator> FTranslator;
    QString FLocaleName; // of the last SetLocale; "C" before the first
};
