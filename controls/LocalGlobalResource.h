#pragma once

#include "foundation/UltraTranslation.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class TUltraMaskedImageList;

// Options the local library takes over when it runs for the first time;
// both off at creation.
class TMdrFirstRunParams : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool AutoScanLibrary = false;
    bool AutoMonitorFolders = false;
};

// The hidden resource form of the local library: the texts of the library
// views, dialogs and prompts (langGlobal, which the views reach through
// LibraryTexts()), the rating pictures and the rating menus, and the
// first-run options.
class TfmLocalGlobalResource : public QObject
{
    Q_OBJECT

public:
    using TMenuClickEvent = std::function<void(QAction *sender)>;

    static constexpr int RatingImageWidth = 80;
    static constexpr int RatingImageHeight = 16;

    // Texts follow dispatcher; the global resource form's when none is given.
    explicit TfmLocalGlobalResource(QObject *owner = nullptr, TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmLocalGlobalResource() override;

    TUltraTranslator langGlobal;
    // One picture per rating, index = rating (Images/Rating.png).
    TUltraMaskedImageList *ilRating() const { return FRating.get(); }
    TMdrFirstRunParams *FirstRunParams() const { return FFirstRunParams; }

    QString Translate(const QString &key) const { return langGlobal.GetText(key); }
    // "Rate" followed by score / 2 (towards zero) when that is 0 to 5, else
    // empty.
    QString GetRatingTitle(int score) const;
    // Refills menu with six checkable radio entries (of groupIndex) for the
    // ratings 5 down to 0, captioned by GetRatingTitle, the rating as their
    // data and, withImages, its rating picture as their icon.
    void BuildRatingMenu(QMenu *menu, int groupIndex, bool withImages, const TMenuClickEvent &onClick) const;

private:
    std::unique_ptr<TUltraMaskedImageList> FRating;
    TMdrFirstRunParams *FFirstRunParams;
};

// The translator of the library's texts; null while no library resource
// form exists.
TUltraTranslator *LibraryTexts();
// A library text in the active language; empty without the form.
QString LibraryText(const QString &key);

TfmLocalGlobalResource *LocalGlobalResource();
// Creates the form once (owned by the application object); later calls do
// nothing while the global resource form it follows lasts.
TfmLocalGlobalResource *CreateLocalGlobalResource();
void FreeLocalGlobalResource();
