#pragma once

#include <QTabBar>
#include <QTabWidget>

// Tabs on the left of the pages whose captions read across, as a list of
// pages: many pages fit a narrow dialog with every caption whole, where a
// row of tabs above them would scroll.
class TUltraSideTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit TUltraSideTabBar(QWidget *parent = nullptr);

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent *event) override;
};

class TUltraSideTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit TUltraSideTabWidget(QWidget *parent = nullptr);
};
