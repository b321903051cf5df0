/*
 * Switches the whole application between its own look and the skin. Each change of the active
 * state or the extra sheet ends in Apply, which first saves the application's style, palette and
 * sheet, and then sets all three for the current state. The tip class only produces a style rule
 * and a palette; its rule reaches the application when a caller passes it on as the extra sheet.
 */
#include "controls/UltraSkinManager.h"

#include "foundation/AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>

namespace {

// Style sheets are small; a larger file is no sheet of ours.
constexpr qint64 MaxSheetSize = 1024 * 1024;

// Null without an application object, or when it is a plain QCoreApplication with no widgets.
QApplication *widgetApp()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance());
}

} // namespace

QString TUltraHintManager::StyleSheet() const
{
    // Percent transparent becomes 0 to 255 opaque: 10 gives 255 * 90 / 100 = 229, rounded down.
    // Values outside 0 to 100 are limited.
    const int opacity = qBound(0, 255 * (100 - Transparency) / 100, 255);
    // Each arg call fills the lowest marker left, so the calls must follow the order of the
    // numbers.
    return QStringLiteral("QToolTip { background-color: %1; color: %2; border: %3px solid %4; "
                          "border-radius: %5px; padding: %6px; opacity: %7; }")
        .arg(FillColor.name(), TextColor.name())
        .arg(Bevel)
        .arg(BorderColor.name())
        .arg(CornerRadius)
        .arg(MarginV)
        .arg(opacity);
}

void TUltraHintManager::ApplyPalette() const
{
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, FillColor);
    palette.setColor(QPalette::ToolTipText, TextColor);
    QToolTip::setPalette(palette);
}

TUltraSkinManager::TUltraSkinManager(QObject *owner) : QObject(owner) {}

// Apply leaves the extra sheet joined to the saved one, so the saved sheet is put back alone
// afterwards. If nothing was ever applied, the application is not touched.
TUltraSkinManager::~TUltraSkinManager()
{
    SetActive(false);
    if (QApplication *app = widgetApp(); app && FSaved)
        app->setStyleSheet(FSavedStyleSheet);
}

void TUltraSkinManager::SetActive(bool value)
{
    if (FActive == value)
        return;
    // Set before Apply, which reads it to choose the look.
    FActive = value;
    Apply();
}

void TUltraSkinManager::SetExtraStyleSheet(const QString &value)
{
    FExtraStyleSheet = value;
    Apply();
}

QString TUltraSkinManager::SkinStyleSheet() const
{
    QString folder = SkinDirectory.isEmpty() ? GetResourceFolder(QStringLiteral("Skins/MacMetal/")) : SkinDirectory;
    if (folder.isEmpty())
        return {};
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QFile file(folder + QStringLiteral("Skin.qss"));
    // A missing file has size 0 and passes the first test, then fails to open.
    if (file.size() > MaxSheetSize || !file.open(QIODevice::ReadOnly))
        return {};
    QString sheet = QString::fromUtf8(file.readAll());
    return sheet.replace(QLatin1String(SkinPathMarker), QDir(folder).absolutePath() + QLatin1Char('/'));
}

// One colour covers all groups; a second, where given, then replaces it for disabled widgets. The
// order matters, since setting all groups last would wipe the disabled colour.
QPalette TUltraSkinManager::SkinPalette()
{
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, QColor active, QColor disabled = QColor()) {
        palette.setColor(QPalette::All, role, active);
        if (disabled.isValid())
            palette.setColor(QPalette::Disabled, role, disabled);
    };
    set(QPalette::Window, QColor(214, 214, 218));
    set(QPalette::WindowText, QColor(32, 32, 36), QColor(140, 140, 148));
    set(QPalette::Base, QColor(255, 255, 255), QColor(236, 236, 238));
    set(QPalette::AlternateBase, QColor(238, 238, 242));
    set(QPalette::Button, QColor(222, 222, 226));
    set(QPalette::ButtonText, QColor(32, 32, 36), QColor(140, 140, 148));
    set(QPalette::Text, QColor(24, 24, 28), QColor(140, 140, 148));
    set(QPalette::Light, QColor(255, 255, 255));
    set(QPalette::Midlight, QColor(236, 236, 240));
    set(QPalette::Mid, QColor(170, 170, 178));
    set(QPalette::Dark, QColor(128, 128, 136));
    set(QPalette::Shadow, QColor(64, 64, 72));
    set(QPalette::Highlight, QColor(72, 112, 184));
    set(QPalette::HighlightedText, QColor(255, 255, 255));
    set(QPalette::ToolTipBase, QColor(252, 252, 194));
    set(QPalette::ToolTipText, QColor(0, 0, 0));
    set(QPalette::Link, QColor(40, 72, 160));
    return palette;
}

void TUltraSkinManager::Apply()
{
    QApplication *app = widgetApp();
    if (!app)
        return;
    // Saved only once: a later call would take the skin's own look for the application's.
    if (!FSaved) {
        FSaved = true;
        FSavedStyle = QApplication::style() ? QApplication::style()->name() : QString();
        FSavedPalette = QApplication::palette();
        FSavedStyleSheet = app->styleSheet();
    }
    // The extra sheet comes last, so its rules win over equally specific ones before it.
    auto joined = [this](const QString &sheet) {
        return FExtraStyleSheet.isEmpty() ? sheet : sheet + QLatin1Char('\n') + FExtraStyleSheet;
    };
    if (FActive) {
        // The application takes ownership of the style.
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
        QApplication::setPalette(SkinPalette());
        app->setStyleSheet(joined(SkinStyleSheet()));
    } else {
        if (!FSavedStyle.isEmpty())
            if (QStyle *style = QStyleFactory::create(FSavedStyle))
                QApplication::setStyle(style);
        QApplication::setPalette(FSavedPalette);
        app->setStyleSheet(joined(FSavedStyleSheet));
    }
}
