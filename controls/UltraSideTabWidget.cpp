#include "controls/UltraSideTabWidget.h"

#include <QStyleOptionTab>
#include <QStylePainter>

TUltraSideTabBar::TUltraSideTabBar(QWidget *parent)
    : QTabBar(parent)
{
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
}

QSize TUltraSideTabBar::tabSizeHint(int index) const
{
    // The bar sizes a side tab for a caption along it: turned across, the
    // caption's length is the tab's width.
    QSize size = QTabBar::tabSizeHint(index);
    if (shape() == RoundedWest || shape() == RoundedEast || shape() == TriangularWest || shape() == TriangularEast)
        size.transpose();
    return size;
}

void TUltraSideTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab tab;
        initStyleOption(&tab, i);
        painter.drawControl(QStyle::CE_TabBarTabShape, tab);
        tab.shape = RoundedNorth;
        painter.drawControl(QStyle::CE_TabBarTabLabel, tab);
    }
}

TUltraSideTabWidget::TUltraSideTabWidget(QWidget *parent)
    : QTabWidget(parent)
{
    setTabBar(new TUltraSideTabBar(this));
    setTabPosition(West);
}
