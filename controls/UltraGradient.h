#pragma once

#include "controls/UltraColor.h"
#include "controls/UltraRect.h"

#include <Qt>

#include <functional>

class QPainter;

// Directions of a gradient fill.
enum TUltraGradientDir : int {
    fgdHorizontal,     // bands stacked from top to bottom
    fgdVertical,       // bands side by side from left to right
    fgdLeftBias,       // diagonal lines from the top-left corner on
    fgdRightBias,      // diagonal lines from the top-right corner on
    fgdRectangle,      // concentric rectangles towards the centre
    fgdHorzConvergent, // from the top and the bottom towards the middle
    fgdVertConvergent, // from the left and the right towards the middle
};

// Brush of the bands: solid, none, or a hatch (lines in the band's colour over
// what lies beneath). Both enumerations may hold stored values outside their
// members, which draw nothing.
enum TBrushStyle : int { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

// A pair of colours with a change event. Each colour keeps its resolved RGB
// value beside it, taken when it is set.
class TUltraTwainColors
{
public:
    TUltraTwainColors();
    virtual ~TUltraTwainColors() = default;

    TColor FromColor() const { return FFromColor; }
    void SetFromColor(TColor value);
    TColor ToColor() const { return FToColor; }
    void SetToColor(TColor value);
    // 0x00BBGGRR of the two colours.
    TColor FromRGB() const { return FFromRGB; }
    TColor ToRGB() const { return FToRGB; }

    std::function<void(TUltraTwainColors *sender)> OnChange;

protected:
    virtual void Changed();

private:
    TColor FFromColor = clGray;
    TColor FToColor = clBlack;
    TColor FFromRGB = clGray;
    TColor FToRGB = clBlack;
};

// A gradient: how a rectangle is filled with bands from one colour to the
// other. Setters store a changed value and call Changed.
class TUltraCustomGradient : public TUltraTwainColors
{
public:
    static constexpr int MaxSteps = 255;

    bool Active() const { return FActive; }
    void SetActive(bool value);
    // Draw through an off-screen picture; the result is the same.
    bool BufferedDraw() const { return FBufferedDraw; }
    void SetBufferedDraw(bool value);
    TUltraGradientDir Orientation() const { return FOrientation; }
    void SetOrientation(TUltraGradientDir value);
    // Number of bands, 1 .. 255 (values outside are brought inside).
    int Steps() const { return FSteps; }
    void SetSteps(int value);
    // How much of the rectangle is filled, 0 .. 100.
    int PercentFilling() const { return FPercentFilling; }
    void SetPercentFilling(int value);
    TBrushStyle BrushStyle() const { return FBrushStyle; }
    void SetBrushStyle(TBrushStyle value);

    // Fills rect (right and bottom exclusive). penWidth (0 counts as 1) and
    // penStyle draw the lines of the two bias directions. Nothing is drawn
    // when the gradient is not active, has one step, or the device has 15
    // or fewer bits per pixel.
    void Fill(QPainter &painter, const TUltraRect &rect, int penWidth, Qt::PenStyle penStyle) const;

private:
    void FillBands(QPainter &painter, const TUltraRect &rect, int penWidth, Qt::PenStyle penStyle,
                   TColor from, TColor to, TUltraGradientDir direction) const;
    template <typename T> void Store(T &field, T value);

    bool FActive = false;
    bool FBufferedDraw = false;
    TUltraGradientDir FOrientation = fgdHorizontal;
    int FSteps = MaxSteps;
    int FPercentFilling = 100;
    TBrushStyle FBrushStyle = bsSolid;
};

class TUltraGradient : public TUltraCustomGradient
{
};
