#pragma once

#include "foundation/UltraTranslation.h"

#include <QWidget>

#include <array>

class QLabel;

enum TWizardNavItemIndex {
    wniiFirst,
    wniiDownloadPath,
    wniiDownloadMode,
    wniiDownloadMelvane,
    wniiDownloadBillboard,
    wniiEnd
};

// What every wizard page answers, and its fixed size.
struct TWizardPageMetrics
{
    static constexpr int PageNext = 0;
    static constexpr int PagePrev = 1;
    static constexpr int PageFinish = 2;
    static constexpr int ClientWidth = 592;
    static constexpr int ClientHeight = 373;
};

// The strip down the side of every wizard page: one label per step the
// wizard shows, the current one bold with the indicator beside it. One strip
// moves from page to page.
class TfmWizardNavigator : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ItemCount = 6;
    static constexpr int NavWidth = 112;
    static constexpr int FirstItemTop = 24;
    static constexpr int ItemHeight = 32;
    static constexpr int LabelLeft = 24;
    static constexpr int IndicatorSize = 12;
    static constexpr QRgb IndicatorColor = 0xffe8741c;

    explicit TfmWizardNavigator(QWidget *parent = nullptr);

    std::array<QLabel *, ItemCount> Labels{};
    QLabel *gvIndication;

    TWizardNavItemIndex NavItemIndex() const { return FNavItemIndex; }
    void SetNavItemIndex(TWizardNavItemIndex value);
    // The current label bold, the others regular, the indicator beside it.
    void MarkCurrent();
    // A step the wizard skips is not listed; the others close up. The
    // billboard step, which has no page, is never listed.
    void SetItemShown(TWizardNavItemIndex item, bool shown);
    bool ItemShown(TWizardNavItemIndex item) const { return FShown[item]; }

private:
    void Translate();
    void PlaceLabels();

    TUltraTranslator FTexts;
    TWizardNavItemIndex FNavItemIndex = wniiFirst;
    std::array<bool, ItemCount> FShown{true, true, true, true, false, true};
};

// The one navigator, made on first use; the page panel that holds it owns
// it (a new one is made when that page is gone).
TfmWizardNavigator *CreateWizardNavigator();
// Moves the navigator into panel (out of the one that held it), showing
// item; the panel takes the navigator's width.
void ShowNavigator(QWidget *panel, TWizardNavItemIndex item);
