#pragma once

#include "controls/UltraLatestJob.h"
#include "foundation/MediaEnumerations.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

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
    // Paints a composition (none: nothing but the grey) into rect over the
    // grey that shows where the picture leaves gaps.
    static void PaintPanel(QPainter &painter, const QRect &rect, const QImage &composed);
    // A text that differs for another file or the same one changed (its
    // path, size and time); empty for no name.
    static QString PictureIdentity(const QString &fileName);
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
    // Makes Background.jpg a copy of the picture the settings name (JPEG at
    // quality 95), or removes it when they name none (or a file that does
    // not exist), off the GUI thread; then the picture is the background and
    // OnRefreshBackground fires. The picture is read once, before the old
    // copy is touched, and the copy is replaced whole: a picture that cannot
    // be read keeps the old background. A picture copied already is not
    // copied again (the settings' other values only recompose), and
    // Background.jpg itself is never written over itself.
    void ApplyBackgroundSetting();
    // An apply is under way.
    bool Applying() const;
    // The last apply that ended made the background (or had nothing to do).
    bool LastApplySucceeded() const { return FLastApplySucceeded; }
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

    // Quality of the JPEG Background.jpg is written at.
    static constexpr int JpegQuality = 95;

private:
    struct TApplied;
    void Recompose();
    void Refresh();
    void ApplyFinished(const TApplied &applied);

    TMdrBackgroundSettings *FSettings;
    QImage FBkgndBitmap;
    QImage FComposed;
    QRect FPanelRect;
    // The picture the latest apply makes Background.jpg from: its path, size
    // and time (empty for none), so that the same file is not copied again.
    QString FAppliedSource;
    bool FLastApplySucceeded = true;
    // Last, so that it goes first: no job outlives what it reports to.
    std::unique_ptr<TUltraLatestJob> FJobs;
};

TfmBackgroundCenter *BackgroundCenter();
// Creates the single instance on the first call (owned by the application
// object); later calls return it.
TfmBackgroundCenter *CreateBackgroundCenter();
void FreeBackgroundCenter();
