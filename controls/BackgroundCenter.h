#pragma once

#include "foundation/MediaEnumerations.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;
class TMdrBackgroundSettings;

// How the play panel's picture fills a panel: its left and right edges (the
// fixed areas) keep their width and only stretch in height; the part
// between them is stretched or tiled over the rest. Class methods only.
class TBkgndComposer
{
public:
    TBkgndComposer() = delete;

    // The picture composed for a panel of size. Fixed widths are clamped to
    // the picture and the panel; areas left empty or inverted are skipped
    // (transparent in the result).
    static QImage Compose(const QImage &picture, QSize size, int fixLeft, int fixRight,
                          TBkgndPicStretchMode mode);
};

// The hidden form that keeps the play panel's background: the copy of the
// user's picture in AppPath + "Background.jpg", composed for the panel's
// size and painted on demand. One instance per process.
class TfmBackgroundCenter : public QObject
{
    Q_OBJECT

public:
    // The flat grey painted while there is no picture.
    static constexpr QRgb NoPictureColor = 0xFFB1B1B1;

    // Settings: the catalogue's Background group (the global one when none
    // is given; its defaults while there is neither).
    explicit TfmBackgroundCenter(QObject *owner = nullptr, TMdrBackgroundSettings *settings = nullptr);
    ~TfmBackgroundCenter() override;

    TMdrBackgroundSettings *Settings() const;
    void SetSettings(TMdrBackgroundSettings *settings) { FSettings = settings; }

    // The picture of Background.jpg; null while there is none.
    const QImage &BkgndBitmap() const { return FBkgndBitmap; }
    const QImage &ComposedBitmap() const { return FComposed; }
    QRect PanelRect() const { return FPanelRect; }

    // AppPath + "Background.jpg".
    static QString BackgroundFileName();

    // Loads Background.jpg (none when it is missing or unreadable) and
    // composes it for the panel.
    void LoadBackground();
    // Makes Background.jpg a copy of the picture the settings name, or
    // removes it when they name none (or a file that does not exist), then
    // loads it and fires OnRefreshBackground. The picture is read before the
    // old copy is touched and the copy is replaced whole: a picture that
    // cannot be read keeps the old background and answers false.
    bool ApplyBackgroundSetting();
    // Stores the panel rectangle and composes for its size.
    void SetPanelRect(const QRect &rect);
    // Paints the background into rect: grey B1B1B1 without a picture,
    // otherwise the composition for rect's size (composed anew when the size
    // changed) over that grey.
    void PaintBackground(QPainter *painter, const QRect &rect);

    // While the program exits the form frees itself and answers true;
    // otherwise closing only hides it.
    bool Close();

    std::function<void(TfmBackgroundCenter *sender)> OnRefreshBackground;

private:
    void Recompose();

    TMdrBackgroundSettings *FSettings;
    QImage FBkgndBitmap;
    QImage FComposed;
    QRect FPanelRect;
};

TfmBackgroundCenter *BackgroundCenter();
// Creates the single instance on the first call (owned by the application
// object); later calls return it.
TfmBackgroundCenter *CreateBackgroundCenter();
void FreeBackgroundCenter();
