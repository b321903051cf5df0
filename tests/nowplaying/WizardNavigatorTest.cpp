// The navigator strip of the wizard's pages, drawn offscreen: the current
// step's label in bold with the indicator beside it, moving between panels.
#include "nowplaying/widgets/WizardNavigatorWnd.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Dark pixels inside item's label: bold text leaves more ink.
int ink(const QImage &shot, const TfmWizardNavigator &navigator, int item)
{
    const QRect area = navigator.Labels[item]->geometry();
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            dark += qGray(shot.pixel(x, y)) < 128;
    return dark;
}

// The indicator's colour at the middle of the triangle beside item's label.
bool indicatorBeside(const QImage &shot, const TfmWizardNavigator &navigator, int item)
{
    const QRect label = navigator.Labels[item]->geometry();
    const QPoint inside(4 + TfmWizardNavigator::IndicatorSize / 4, label.center().y());
    return (shot.pixel(inside) & 0xffffff) == (TfmWizardNavigator::IndicatorColor & 0xffffff);
}

QImage shoot(TfmWizardNavigator &navigator)
{
    return navigator.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(WizardNavigator, TheCurrentStepIsBoldWithTheIndicatorBesideIt)
{
    QWidget page;
    QWidget panel(&page);
    panel.resize(300, 300);
    ShowNavigator(&panel, wniiDownloadMode);
    TfmWizardNavigator *navigator = CreateWizardNavigator();
    ASSERT_EQ(navigator->parentWidget(), &panel);
    EXPECT_EQ(panel.width(), TfmWizardNavigator::NavWidth) << "the panel takes the navigator's width";
    EXPECT_EQ(navigator->Labels[wniiDownloadMode]->text(), QStringLiteral("Format"));
    EXPECT_EQ(navigator->Labels[wniiEnd]->text(), QStringLiteral("Begin"));
    navigator->resize(TfmWizardNavigator::NavWidth, 240);

    const QImage onFormat = shoot(*navigator);
    EXPECT_TRUE(indicatorBeside(onFormat, *navigator, wniiDownloadMode));
    EXPECT_FALSE(indicatorBeside(onFormat, *navigator, wniiFirst));
    EXPECT_TRUE(navigator->Labels[wniiDownloadMode]->font().bold());
    EXPECT_FALSE(navigator->Labels[wniiFirst]->font().bold());

    ShowNavigator(&panel, wniiFirst);
    const QImage onIntro = shoot(*navigator);
    EXPECT_TRUE(indicatorBeside(onIntro, *navigator, wniiFirst));
    EXPECT_FALSE(indicatorBeside(onIntro, *navigator, wniiDownloadMode));
    const int boldFormat = ink(onFormat, *navigator, wniiDownloadMode);
    const int plainFormat = ink(onIntro, *navigator, wniiDownloadMode);
    EXPECT_GT(plainFormat, 0) << "the label is drawn";
    EXPECT_GT(boldFormat, plainFormat) << "bold while current";
    EXPECT_GT(ink(onIntro, *navigator, wniiFirst), ink(onFormat, *navigator, wniiFirst));

    // The next page takes the one navigator out of this panel.
    QWidget other(&page);
    ShowNavigator(&other, wniiEnd);
    EXPECT_EQ(CreateWizardNavigator(), navigator);
    EXPECT_EQ(navigator->parentWidget(), &other);
    EXPECT_EQ(panel.layout()->indexOf(navigator), -1);
    EXPECT_EQ(navigator->NavItemIndex(), wniiEnd);
}

// The program runs with a style sheet, which restores a widget's fonts when
// it moves to another window: the step shown must still be the bold one.
TEST(WizardNavigator, UnderAStyleSheetTheStepOfEachPageIsTheBoldOne)
{
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QStringLiteral("QLabel { color: black; }"));
    QWidget first;
    QWidget firstPanel(&first);
    first.resize(300, 300);
    ShowNavigator(&firstPanel, wniiFirst);
    first.show();
    TfmWizardNavigator *navigator = CreateWizardNavigator();
    navigator->resize(TfmWizardNavigator::NavWidth, 240);
    const QImage onIntro = shoot(*navigator);
    first.hide();

    QWidget second;
    QWidget secondPanel(&second);
    second.resize(300, 300);
    ShowNavigator(&secondPanel, wniiDownloadPath);
    second.show();
    navigator->resize(TfmWizardNavigator::NavWidth, 240);
    const QImage onFolder = shoot(*navigator);
    EXPECT_TRUE(navigator->Labels[wniiDownloadPath]->font().bold());
    EXPECT_FALSE(navigator->Labels[wniiFirst]->font().bold());
    EXPECT_GT(ink(onFolder, *navigator, wniiDownloadPath), ink(onIntro, *navigator, wniiDownloadPath));
    EXPECT_LT(ink(onFolder, *navigator, wniiFirst), ink(onIntro, *navigator, wniiFirst));
    second.hide();
    qApp->setStyleSheet(sheet);
}

TEST(WizardNavigator, ListsOnlyTheStepsTheWizardShows)
{
    TfmWizardNavigator navigator;
    // The billboard step has no page: never listed, whatever is asked.
    EXPECT_FALSE(navigator.ItemShown(wniiDownloadBillboard));
    navigator.SetItemShown(wniiDownloadBillboard, true);
    EXPECT_FALSE(navigator.ItemShown(wniiDownloadBillboard));
    EXPECT_TRUE(navigator.Labels[wniiDownloadBillboard]->isHidden());

    // A skipped set step leaves no gap: the steps close up, in order.
    const auto tops = [&navigator] {
        QList<int> list;
        for (QLabel *label : navigator.Labels)
            if (!label->isHidden())
                list << label->y();
        return list;
    };
    const int step = TfmWizardNavigator::ItemHeight;
    const int first = TfmWizardNavigator::FirstItemTop;
    EXPECT_EQ(tops(), (QList<int>{first, first + step, first + 2 * step, first + 3 * step, first + 4 * step}));
    navigator.SetItemShown(wniiDownloadMelvane, false);
    EXPECT_TRUE(navigator.Labels[wniiDownloadMelvane]->isHidden());
    EXPECT_EQ(tops(), (QList<int>{first, first + step, first + 2 * step, first + 3 * step}));
    EXPECT_EQ(navigator.Labels[wniiEnd]->y(), first + 3 * step);

    // The indicator follows the current step to its new place.
    navigator.SetNavItemIndex(wniiEnd);
    EXPECT_EQ(navigator.gvIndication->y(),
              navigator.Labels[wniiEnd]->y()
                  + (navigator.Labels[wniiEnd]->height() - TfmWizardNavigator::IndicatorSize) / 2);
    navigator.SetItemShown(wniiDownloadMelvane, true);
    EXPECT_FALSE(navigator.Labels[wniiDownloadMelvane]->isHidden());
}
