/*
 * Shows the file a library scan reports in a small frameless window that can be dragged along the
 * screen edge. SetShown empties, places and shows it, or closes it, which deletes the object.
 * Callers write the public fields and then call UpdateInfo, which copies them to the labels and
 * the picture unless the last copy is too recent. An event filter on the format picture turns
 * mouse events into vertical moves of the whole window.
 */
#include "libraryui/ScanInfoWnd.h"

#include "controls/GlyphView.h"
#include "controls/MediaCenterResource.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>

namespace {

qint64 steadyClock()
{
    // Shared by every caller and started by the first one, which therefore gets about 0.
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

} // namespace

TfmScanInfo::TfmScanInfo()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("fmScanInfo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(427, 70);
    lbSongTitle = new QLabel(this);
    lbSongTitle->setObjectName(QStringLiteral("lbSongTitle"));
    lbSongTitle->setGeometry(72, 13, 329, 20);
    lbFileName = new QLabel(this);
    lbFileName->setObjectName(QStringLiteral("lbFileName"));
    lbFileName->setGeometry(72, 37, 329, 20);
    auto *frame = new QFrame(this);
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setLineWidth(2);
    frame->setGeometry(8, 8, 54, 54);
    gvSongType = new TGlyphView(frame);
    gvSongType->setObjectName(QStringLiteral("gvSongType"));
    gvSongType->SetTransparent(true);
    gvSongType->setGeometry(3, 3, 48, 48);
    gvSongType->installEventFilter(this);
    Clock = steadyClock;
    Reset();
}

TfmScanInfo::~TfmScanInfo() = default;

void TfmScanInfo::Reset()
{
    setWindowTitle(QString());
    lbSongTitle->clear();
    lbFileName->clear();
    SongType = TMdrSongType(0);
    SongTitle.clear();
    FileName.clear();
}

void TfmScanInfo::SetShown(bool visible)
{
    if (!visible) {
        close();
        return;
    }
    // A window already up keeps its texts and the place it was dragged to.
    if (isVisible())
        return;
    Reset();
    PlaceAtScreenEdge();
    BringToTop();
}

bool TfmScanInfo::CanPlace() const
{
    // On Wayland the compositor places windows; a move would be ignored.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void TfmScanInfo::BringToTop()
{
    show();
    raise();
}

void TfmScanInfo::PlaceAtScreenEdge()
{
    if (!CanPlace())
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // On a 1920 by 1080 screen the 427 by 70 window goes to x 1493, y 505.
    move(area.width() - width(), (area.height() - height()) / 2);
}

void TfmScanInfo::UpdateInfo()
{
    const qint64 now = Clock();
    // FUpdated lets the first call through, when the clock may still read near 0. After an update
    // at 1000 with interval 200, a call at 1150 is dropped and one at 1200 passes.
    if (FUpdated && now - FLastUpdateTick < UpdateInterval)
        return;
    TfmMediaCenterResource &resource = Resource ? *Resource : MediaCenterResource();
    const QImage *picture = resource.GetFormatPicture(SongType);
    // A type without a picture clears the one shown for the previous file.
    gvSongType->SetGlyph(picture ? *picture : QImage());
    lbSongTitle->setText(SongTitle);
    lbFileName->setText(FileName);
    // Raised only when hidden: re-raising on every file would fight the
    // window the user is working in.
    if (!isVisible())
        BringToTop();
    FUpdated = true;
    FLastUpdateTick = now;
}

bool TfmScanInfo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != gvSongType)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        FDragging = true;
        // Global coordinates, since the picture moves with the window. A press at 320 on a window
        // at 300 gives offset 20.
        FDragOffsetY = mouse->globalPosition().toPoint().y() - y();
        return true;
    }
    case QEvent::MouseMove: {
        if (!FDragging)
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QScreen *screen = QGuiApplication::primaryScreen();
        // On a 1080 high screen bottom is 1010: with offset 20, a pointer at 1075 asks for 1055
        // and gets 1010.
        const int bottom = screen ? screen->geometry().height() - height() : 0;
        const int top = std::max(0, std::min(mouse->globalPosition().toPoint().y() - FDragOffsetY, bottom));
        if (CanPlace())
            move(x(), top);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!FDragging)
            return false;
        FDragging = false;
        return true;
    default: return false;
    }
}
