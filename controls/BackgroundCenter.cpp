#include "controls/BackgroundCenter.h"

#include "controls/UltraGraphicUtils.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/Paths.h"

#include <QCoreApplication>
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
    const int R = std::clamp(fixRight, 0, std::min(w, W));
    QPainter painter(&result);
    auto draw = [&](int x, int width, int sourceX, int sourceWidth) {
        if (width > 0 && sourceWidth > 0)
            painter.drawImage(QRect(x, 0, width, H), picture, QRect(sourceX, 0, sourceWidth, h));
    };
    draw(0, L, 0, L);
    draw(W - R, R, w - R, R);
    const int middle = w - L - R;
    if (mode == bpsmTile) {
        for (int x = L; middle > 0 && x < W - R;) {
            const int t = std::min(middle, W - R - x);
            draw(x, t, L, t);
            x += t;
        }
    } else {
        draw(L, W - R - L, L, middle);
    }
    return result;
}

TfmBackgroundCenter::TfmBackgroundCenter(QObject *owner, TMdrBackgroundSettings *settings)
    : QObject(owner), FSettings(settings)
{
    setObjectName(QStringLiteral("fmBackgroundCenter"));
}

TfmBackgroundCenter::~TfmBackgroundCenter() = default;

TMdrBackgroundSettings *TfmBackgroundCenter::Settings() const
{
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

bool TfmBackgroundCenter::ApplyBackgroundSetting()
{
    const QString target = BackgroundFileName();
    const QString chosen = platform::fromStoredPath(Settings()->PlayPanel_BkgndPicFileName);
    bool applied = true;
    if (chosen.isEmpty() || !QFileInfo(chosen).isFile()) {
        if (QFileInfo::exists(target) && !QFile::remove(target)) {
            spdlog::error("Cannot remove the play panel background {}", target.toStdString());
            applied = false;
        }
    } else {
        QImage picture;
        if (!TUltraGraphicUtils::LoadPictureFromFile(chosen, picture)) {
            spdlog::error("Cannot read the background picture {}; the background stays", chosen.toStdString());
            applied = false;
        } else if (!TUltraGraphicUtils::SavePictureToFile(picture, target)) {
            spdlog::error("Cannot write the play panel background {}", target.toStdString());
            applied = false;
        }
    }
    LoadBackground();
    if (OnRefreshBackground)
        OnRefreshBackground(this);
    return applied;
}

void TfmBackgroundCenter::SetPanelRect(const QRect &rect)
{
    FPanelRect = rect;
    Recompose();
}

void TfmBackgroundCenter::Recompose()
{
    if (FBkgndBitmap.isNull()) {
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
    if (FBkgndBitmap.isNull()) {
        painter->fillRect(rect, QColor::fromRgba(NoPictureColor));
        return;
    }
    if (rect != FPanelRect)
        SetPanelRect(rect);
    // Areas the picture leaves out (fixed areas wider than it) show grey.
    painter->fillRect(rect, QColor::fromRgba(NoPictureColor));
    if (!FComposed.isNull())
        painter->drawImage(rect.topLeft(), FComposed);
}

bool TfmBackgroundCenter::Close()
{
    if (!IsExiting())
        return false;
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
    delete centerForm().data();
}
