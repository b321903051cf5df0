/*
 * Gives each icon kind a picture and an event sound through one shared object. The pictures and
 * the hint colour are fetched once, when Instance is first called, so later changes of theme or
 * window icon do not reach them. That first call has to come after the QApplication is created, or
 * the icons stay null for the whole run.
 */
#include "controls/GlobalCtrl.h"

#include "platform/Sounds.h"
#include "platform/ThemeSounds.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <QToolTip>

namespace {

// Guards the array index in Icon: negative kinds and those from IconKindCount up are refused.
bool ValidKind(int iconKind)
{
    return iconKind >= 0 && iconKind < TGlobalCtrl::IconKindCount;
}

// The theme's icon where the desktop has one, else the style's.
QImage LoadIcon(const char *themeName, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName));
    if (icon.isNull() && QApplication::style())
        icon = QApplication::style()->standardIcon(fallback);
    if (icon.isNull())
        return {};
    // A pixmap can come out smaller than asked for, or larger on a high-density screen; the final
    // scaling brings it to IconSize on both sides.
    return icon.pixmap(TGlobalCtrl::IconSize, TGlobalCtrl::IconSize)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(TGlobalCtrl::IconSize, TGlobalCtrl::IconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

TGlobalCtrl &TGlobalCtrl::Instance()
{
    static TGlobalCtrl instance;
    return instance;
}

TGlobalCtrl::TGlobalCtrl()
{
    // The cast gives null without an application or with a plain QCoreApplication, where pixmaps
    // cannot be used.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        FIcons[bikApplication] = QApplication::windowIcon().isNull()
                                     ? LoadIcon("application-x-executable", QStyle::SP_DesktopIcon)
                                     : QApplication::windowIcon()
                                           .pixmap(IconSize, IconSize)
                                           .toImage()
                                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        FIcons[bikError] = LoadIcon("dialog-error", QStyle::SP_MessageBoxCritical);
        FIcons[bikInformation] = LoadIcon("dialog-information", QStyle::SP_MessageBoxInformation);
        FIcons[bikQuestion] = LoadIcon("dialog-question", QStyle::SP_MessageBoxQuestion);
        FIcons[bikWarning] = LoadIcon("dialog-warning", QStyle::SP_MessageBoxWarning);
    }
    FHintColor = QToolTip::palette().color(QPalette::ToolTipBase);
}

const QImage &TGlobalCtrl::Icon(int iconKind) const
{
    // Icon returns a reference, so the null image for an unknown kind has to outlive the call.
    static const QImage none;
    return ValidKind(iconKind) ? FIcons[size_t(iconKind)] : none;
}

QString TGlobalCtrl::SoundName(int iconKind) const
{
    using namespace platform::SoundEvents;
    switch (iconKind) {
    // Kinds without a sound of their own share the plain message sound, bikNone included.
    case bikNone:
    case bikNoIcon:
    case bikApplication:
        return QString::fromLatin1(Message);
    case bikError:
        return QString::fromLatin1(Error);
    case bikInformation:
        return QString::fromLatin1(Information);
    case bikQuestion:
        return QString::fromLatin1(Question);
    case bikWarning:
        return QString::fromLatin1(Warning);
    default:
        return {};
    }
}

bool TGlobalCtrl::PlaySound(int iconKind) const
{
    const QString name = SoundName(iconKind);
    // An unknown kind has an empty name, so nothing is played and the answer is false.
    return !name.isEmpty() && platform::playEventSound(name);
}
