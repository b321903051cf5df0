/*
 * Keeps the play panel's background picture and paints it at the panel's size.
 * ApplyBackgroundSetting compares the picture named in the settings with the last one applied and,
 * if it differs, has FJobs copy or remove Background.jpg away from the GUI thread. The outcome
 * comes back as a TApplied to ApplyFinished, which updates FBkgndBitmap, and Refresh then
 * recomposes and tells the listener. FBkgndBitmap is the whole picture and FComposed is derived
 * from it, the panel size and the settings, so a change to one of these needs Recompose.
 * PaintBackground does that itself when it gets a new rectangle.
 */
#include "controls/BackgroundCenter.h"

#include "controls/UltraGraphicUtils.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>

namespace {

QPointer<TfmBackgroundCenter> &centerForm()
{
    // A QPointer turns null when the form is deleted by whatever route, its owner included, so a
    // stale pointer is never handed out.
    static QPointer<TfmBackgroundCenter> form;
    return form;
}

// The group's defaults, for a centre that has no settings to read.
TMdrBackgroundSettings *defaultSettings()
{
    static const std::unique_ptr<TMdrBackgroundSettings> defaults = std::make_unique<TMdrBackgroundSettings>();
    return defaults.get();
}

} // namespace

QImage TBkgndComposer::Compose(const QImage &picture, QSize size, int fixLeft, int fixRight,
                               TBkgndPicStretchMode mode)
{
    // An empty panel gives a null image, which PaintPanel skips; no painter is opened on it.
    if (size.isEmpty())
        return {};
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    if (picture.isNull())
        return result;
    const int W = size.width();
    const int H = size.height();
    const int w = picture.width();
    const int h = picture.height();
    // A fixed area reads no column outside the picture and draws none
    // outside the panel.
    const int L = std::clamp(fixLeft, 0, std::min(w, W));
    // For a picture 10 wide and a panel 300 wide, a fixed width of 40 becomes 10 and a negative
    // one 0.
    const int R = std::clamp(fixRight, 0, std::min(w, W));
    QPainter painter(&result);
    auto draw = [&](int x, int width, int sourceX, int sourceWidth) {
        // Every part takes the full picture height and fills the full panel height, so tiling
        // repeats sideways only. Empty or negative widths arise when the fixed areas meet or
        // overlap, and are dropped here.
        if (width > 0 && sourceWidth > 0)
            painter.drawImage(QRect(x, 0, width, H), picture, QRect(sourceX, 0, sourceWidth, h));
    };
    draw(0, L, 0, L);
    // Drawn after the left area, so it lies on top where the two overlap in a narrow panel.
    draw(W - R, R, w - R, R);
    const int middle = w - L - R;
    if (mode == bpsmTile) {
        // Picture 100 wide, panel 290, L = 20, R = 30: middle is 50, and the tiles start at 20,
        // 70, 120, 170 and 220, the last cut to 40 columns so that it ends at 260. The test of
        // middle also ends the loop when no column is left between the fixed areas, since x would
        // not advance.
        for (int x = L; middle > 0 && x < W - R;) {
            const int t = std::min(middle, W - R - x);
            draw(x, t, L, t);
            x += t;
        }
    } else {
        // With the same numbers, the 50 middle columns are stretched over 240.
        draw(L, W - R - L, L, middle);
    }
    return result;
}

// What an apply did, handed back to the GUI thread.
struct TfmBackgroundCenter::TApplied
{
    // Three outcomes count: Removed clears the background, Succeeded without Removed brings
    // Picture, and neither of them leaves the old background showing.
    bool Succeeded = true;
    // Background.jpg is gone, or holds Picture.
    bool Removed = false;
    QImage Picture;
};

namespace {

bool sameFile(const QString &a, const QString &b)
{
    // The canonical path resolves links and relative parts, and is empty for a file that does not
    // exist, so two missing files are not taken for the same one.
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

} // namespace

void TBkgndComposer::PaintPanel(QPainter &painter, const QRect &rect, const QImage &composed)
{
    painter.fillRect(rect, QColor::fromRgba(TfmBackgroundCenter::NoPictureColor));
    // Drawn unscaled from the corner, so composed must already have rect's size.
    if (!composed.isNull())
        painter.drawImage(rect.topLeft(), composed);
}

QString TBkgndComposer::PictureIdentity(const QString &fileName)
{
    if (fileName.isEmpty())
        return {};
    const QFileInfo info(fileName);
    return info.absoluteFilePath() + u'\n' + QString::number(info.size()) + u'\n'
           + QString::number(info.lastModified().toMSecsSinceEpoch());
}

TfmBackgroundCenter::TfmBackgroundCenter(QObject *owner, TMdrBackgroundSettings *settings)
    : QObject(owner)
    , FSettings(settings)
    , FJobs(std::make_unique<TUltraLatestJob>())
{
    setObjectName(QStringLiteral("fmBackgroundCenter"));
}

TfmBackgroundCenter::~TfmBackgroundCenter() = default;

TMdrBackgroundSettings *TfmBackgroundCenter::Settings() const
{
    // Looked up at each call, so a centre made before the global settings exist picks them up
    // later.
    if (FSettings)
        return FSettings;
    if (MediaSettings && MediaSettings->BackgroundSetting)
        return MediaSettings->BackgroundSetting;
    return defaultSettings();
}

QString TfmBackgroundCenter::BackgroundFileName()
{
    return AppPath + QStringLiteral("Background.jpg");
}

void TfmBackgroundCenter::LoadBackground()
{
    QImage picture;
    if (QFileInfo(BackgroundFileName()).isFile() && TUltraGraphicUtils::LoadPictureFromFile(BackgroundFileName(), picture))
        FBkgndBitmap = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    else
        FBkgndBitmap = QImage();
    Recompose();
}

void TfmBackgroundCenter::ApplyBackgroundSetting()
{
    const QString target = BackgroundFileName();
    QString chosen = platform::fromStoredPath(Settings()->PlayPanel_BkgndPicFileName);
    if (!chosen.isEmpty() && !QFileInfo(chosen).isFile())
        chosen.clear();
    // Also holds size and time, so a picture edited under the same name is applied again.
    const QString identity = TBkgndComposer::PictureIdentity(chosen);
    const bool itself = !chosen.isEmpty() && sameFile(chosen, target);
    // Only the settings' other values changed: the picture is in place (or
    // on its way, and its end refreshes again).
    if (identity == FAppliedSource && (chosen.isEmpty() || itself || QFileInfo::exists(target))) {
        Refresh();
        return;
    }
    // Noted before the job ends, so a second call with the same picture does not start the work
    // anew while Background.jpg exists.
    FAppliedSource = identity;
    const auto done = [this](TApplied applied) { ApplyFinished(applied); };
    if (chosen.isEmpty()) {
        // The job captures its strings by value and not this, as it runs beside the GUI thread;
        // only done touches the form.
        FJobs->Run<TApplied>(
            [target] {
                TApplied applied;
                applied.Removed = true;
                // A file that is already gone counts as removed.
                if (QFileInfo::exists(target) && !QFile::remove(target)) {
                    spdlog::error("Cannot remove the play panel background {}", target.toStdString());
                    applied.Succeeded = false;
                    applied.Removed = false;
                }
                return applied;
            },
            done);
        return;
    }
    // Background.jpg chosen itself is read, never written over itself.
    FJobs->Run<TApplied>(
        [chosen, target, itself] {
            TApplied applied;
            QImage picture;
            if (!TUltraGraphicUtils::LoadPictureFromFile(chosen, picture)) {
                spdlog::error("Cannot read the background picture {}; the background stays", chosen.toStdString());
                applied.Succeeded = false;
                return applied;
            }
            // Opaque, as the JPEG holds it.
            picture = picture.convertToFormat(QImage::Format_RGB32);
            if (!itself && !TUltraGraphicUtils::SavePictureToFile(picture, target, JpegQuality)) {
                spdlog::error("Cannot write the play panel background {}", target.toStdString());
                applied.Succeeded = false;
                return applied;
            }
            // Converted inside the job to spare the GUI thread. These are the pixels of the chosen
            // picture; the JPEG just written is not read back.
            applied.Picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            return applied;
        },
        done);
}

bool TfmBackgroundCenter::Applying() const
{
    return FJobs->Busy();
}

void TfmBackgroundCenter::ApplyFinished(const TApplied &applied)
{
    FLastApplySucceeded = applied.Succeeded;
    if (applied.Removed)
        FBkgndBitmap = QImage();
    else if (applied.Succeeded)
        FBkgndBitmap = applied.Picture;
    // Also after a failure: the listener hears of each end and can ask LastApplySucceeded.
    Refresh();
}

void TfmBackgroundCenter::Refresh()
{
    // Composed first, so that a listener which repaints at once gets the new composition.
    Recompose();
    if (OnRefreshBackground)
        OnRefreshBackground(this);
}

void TfmBackgroundCenter::SetPanelRect(const QRect &rect)
{
    FPanelRect = rect;
    // Does not fire OnRefreshBackground, so PaintBackground can call this while painting without
    // asking for another paint.
    Recompose();
}

void TfmBackgroundCenter::Recompose()
{
    if (FBkgndBitmap.isNull()) {
        // FPanelRect stays, so a picture that arrives later is composed for the last known panel.
        FComposed = QImage();
        return;
    }
    const TMdrBackgroundSettings *settings = Settings();
    FComposed = TBkgndComposer::Compose(FBkgndBitmap, FPanelRect.size(), settings->PlayPanel_FixAreaLeft,
                                        settings->PlayPanel_FixAreaRight, settings->PlayPanel_StretchMode);
}

void TfmBackgroundCenter::PaintBackground(QPainter *painter, const QRect &rect)
{
    if (!painter)
        return;
    // Position counts as well as size, so a moved rectangle is stored and composed again too.
    // Without a picture the rectangle is not stored; the first paint with one catches up.
    if (!FBkgndBitmap.isNull() && rect != FPanelRect)
        SetPanelRect(rect);
    // Areas the picture leaves out (fixed areas wider than it) show grey.
    TBkgndComposer::PaintPanel(*painter, rect, FBkgndBitmap.isNull() ? QImage() : FComposed);
}

bool TfmBackgroundCenter::Close()
{
    if (!IsExiting())
        return false;
    // Cleared at once because deleteLater acts only later: until then BackgroundCenter would
    // return a form about to go, and FreeBackgroundCenter would delete it.
    if (centerForm() == this)
        centerForm() = nullptr;
    deleteLater();
    return true;
}

TfmBackgroundCenter *BackgroundCenter()
{
    return centerForm();
}

TfmBackgroundCenter *CreateBackgroundCenter()
{
    if (!centerForm())
        centerForm() = new TfmBackgroundCenter(QCoreApplication::instance());
    return centerForm();
}

void FreeBackgroundCenter()
{
    // Does nothing when there is no form. The QPointer clears itself, so a later
    // CreateBackgroundCenter makes a new one.
    delete centerForm().data();
}
