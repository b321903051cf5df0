#include "libraryui/ScanInfoWnd.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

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
    Reset();
}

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
    if (isVisible())
        return;
    Reset();
    PlaceAtScreenEdge();
    show();
}

void TfmScanInfo::PlaceAtScreenEdge()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    move(area.width() - width(), (area.height() - height()) / 2);
}

void TfmScanInfo::UpdateInfo()
{
    lbSongTitle->setText(SongTitle);
    lbFileName->setText(FileName);
    if (!isVisible())
        show();
}
