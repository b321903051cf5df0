#pragma once

#include "controls/UltraControl.h"
#include "controls/UltraRect.h"
#include "foundation/UltraObjects.h"

#include <QImage>
#include <QString>

#include <memory>

class TUltraFont;
class TUltraTipsData;

// One tip of the day, and also the list of tips (its children).
class TUltraTipItem : public TUltraItemObject
{
    ULTRA_CLASS(TUltraTipItem)

public:
    explicit TUltraTipItem(TUltraComponent *owner = nullptr);

    // The tip data the tip belongs to.
    TUltraTipsData *TipsData = nullptr;
    QString Title;
    QString Content;
    // A full path when the picture was found beside the tips file, else the
    // text as written.
    QString Image;
    // Image names a picture beside the tips file; only such a picture is
    // shown (a name from the file never reaches outside its folder).
    bool ImageFound = false;

    // A new tip of the same tip data, appended.
    TUltraTipItem *AddTip();
    // Null when out of range.
    TUltraTipItem *GetItem(int index) const { return ItemAs<TUltraTipItem>(index); }
};

// The tips of one tips file:
//
//   [General]
//   TipCount=2
//   DefaultTipImage=DefaultTip.png   (beside the tips file)
//   [TipItem0]
//   Title=...
//   Content=...
//   Image=Search.png                 (beside the tips file; may be empty)
//   [TipItem1]
//   ...
class TUltraTipsData : public TUltraItemObject
{
    ULTRA_CLASS(TUltraTipsData)

public:
    // A larger TipCount is read as this many.
    static constexpr int MaxTipCount = 1000;

    explicit TUltraTipsData(TUltraComponent *owner = nullptr);
    ~TUltraTipsData() override;

    QString IniFileName;
    QString DefaultImageFile;
    QImage DefaultImage;
    int CurrentIndex = 0;
    TUltraTipItem *Tips() const { return FTips.get(); }
    int TipCount() const;
    // Null when CurrentIndex names no tip.
    TUltraTipItem *CurrentTip() const;

    // Reads IniFileName, else the tips file AppPath + "Tips/Tips.ini"; false
    // (tips kept) when neither exists. The tips end at the first missing
    // TipItem section.
    bool LoadTips();
    // Another tip, drawn at random, never the one on show (the first while
    // there are fewer than two).
    void NextTip();

private:
    std::unique_ptr<TUltraTipItem> FTips;
};

// Draws the current tip: a picture at the top right, a bold title and the
// wrapped text under an etched rule, on white.
class TUltraTipsShow : public TUltraControl
{
    Q_OBJECT

public:
    explicit TUltraTipsShow(QWidget *parent = nullptr);
    ~TUltraTipsShow() override;

    TUltraTipsData *TipsData() const { return FTipsData; }
    // Not owned.
    void SetTipsData(TUltraTipsData *data);

    int ImageWidth = 240;
    int ImageHeight = 240;
    TUltraFont *TitleFont() const { return FTitleFont.get(); }
    TUltraFont *ContentFont() const { return FContentFont.get(); }

    // Inclusive rectangles of the last layout.
    const TUltraRect &ImageRect() const { return FImageRect; }
    const TUltraRect &TitleRect() const { return FTitleRect; }
    const TUltraRect &TextRect() const { return FTextRect; }

    void RecalcLayout() override;
    void PaintLayer(QImage &buffer) override;

private:
    const QImage &PictureOf(const TUltraTipItem &tip);

    TUltraTipsData *FTipsData = nullptr;
    std::unique_ptr<TUltraFont> FTitleFont;
    std::unique_ptr<TUltraFont> FContentFont;
    QImage FTipBitmap;
    QString FTipBitmapFile;
    TUltraRect FImageRect;
    TUltraRect FTitleRect;
    TUltraRect FTextRect;
};
