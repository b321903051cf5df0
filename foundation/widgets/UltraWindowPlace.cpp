#include "foundation/widgets/UltraWindowPlace.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

namespace {

// What a window manager's title bar takes, guessed from the font it draws
// the caption in, and what its borders take at the other sides.
int titleBarAllowance()
{
    return QFontMetrics(QApplication::font()).height() + 12;
}

constexpr int BorderAllowance = 4;

} // namespace

QRect TUltraWindowPlace::AvailableArea(const QRect &rect)
{
    const QScreen *screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect TUltraWindowPlace::FitInto(QRect frame, const QRect &area)
{
    if (area.isEmpty())
        return frame;
    frame.setWidth(qMin(frame.width(), area.width()));
    frame.setHeight(qMin(frame.height(), area.height()));
    frame.moveLeft(qBound(area.left(), frame.left(), area.right() + 1 - frame.width()));
    frame.moveTop(qBound(area.top(), frame.top(), area.bottom() + 1 - frame.height()));
    return frame;
}

QRect TUltraWindowPlace::CenterIn(const QSize &size, const QRect &area)
{
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(area.center());
    return FitInto(frame, area);
}

QRect TUltraWindowPlace::FrameOf(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    if (frame != window.geometry() || window.isVisible())
        return frame;
    // Not framed yet: the title bar will come above the client area, borders
    // around it.
    return frame.adjusted(-BorderAllowance, -titleBarAllowance(), BorderAllowance, BorderAllowance);
}

void TUltraWindowPlace::PlaceFrame(QWidget &window, const QRect &frame)
{
    const QSize margins = FrameOf(window).size() - window.size();
    const QSize client = frame.size() - margins;
    // The layout's minimum, as the window will have it when it shows.
    if (QLayout *layout = window.layout())
        layout->activate();
    // A minimum larger than the free area gives way to it: a window is of
    // more use whole on the screen, its title bar and status bar reachable,
    // than whole in itself (a small screen at twice the scale).
    if (window.minimumWidth() > client.width() || window.minimumHeight() > client.height())
        window.setMinimumSize(window.minimumSize().boundedTo(client));
    if (client != window.size())
        window.resize(client.expandedTo(window.minimumSize()));
    // A window's position is its frame's, also before it has one.
    window.move(frame.topLeft());
}

void TUltraWindowPlace::CenterOnScreen(QWidget &window)
{
    window.ensurePolished();
    // A window not sized yet takes the size it will show with.
    if (!window.testAttribute(Qt::WA_Resized))
        window.adjustSize();
    const QRect frame = FrameOf(window);
    const QRect area =
        window.testAttribute(Qt::WA_Moved) || window.isVisible() ? AvailableArea(frame) : AvailableArea(QRect());
    PlaceFrame(window, CenterIn(frame.size(), area));
}

void TUltraWindowPlace::KeepOnScreen(QWidget &window)
{
    const QRect frame = FrameOf(window);
    const QRect area = AvailableArea(frame);
    const QRect fitted = FitInto(frame, area);
    if (fitted != frame)
        PlaceFrame(window, fitted);
}
