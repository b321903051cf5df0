#pragma once

#include "controls/UltraColor.h"
#include "controls/UltraRect.h"

#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
// How a form lays a control out in its parent; the panel itself only reads
// alBottom and alRight (SetBounds keeps the far edge there).
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// A panel without bevels that forms put wherever their skinned background
// must show through: transparent at creation (the parent's painting shows
// in its area), or filled with Color. It draws an optional caption with a
// margin and word wrap (embossed while disabled) and reports mouse enter,
// mouse leave and paint.
//
// Disabling the panel disables its children and enabling it gives each
// child back the state it had: Qt keeps a child that was disabled by itself
// disabled, and enables one added while the panel was disabled.
class TUltraCustomPanel : public QWidget
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TUltraCustomPanel *sender)>;

    explicit TUltraCustomPanel(QWidget *parent = nullptr);
    ~TUltraCustomPanel() override;

    // Kept for the forms that set them; the panel draws no border.
    TColor BorderColor() const { return FBorderColor; }
    virtual void SetBorderColor(TColor value);
    TColor BorderHighlight() const { return FBorderHighlight; }
    virtual void SetBorderHighlight(TColor value);
    TColor BorderShadow() const { return FBorderShadow; }
    virtual void SetBorderShadow(TColor value);
    TColor FlatColor() const { return FFlatColor; }
    virtual void SetFlatColor(TColor value);
    int FlatColorAdjustment() const { return FFlatColorAdjustment; }
    virtual void SetFlatColorAdjustment(int value);

    bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool value);
    // Inset of the caption on all four sides.
    int TextMargin() const { return FTextMargin; }
    virtual void SetTextMargin(int value);
    bool WordWrap() const { return FWordWrap; }
    virtual void SetWordWrap(bool value);
    bool ShowDockClientCaptions = true;
    bool FullRepaint = true;

    // The fill of an opaque panel: the parent's background while
    // ParentColor is set, else Color. Setting Color clears ParentColor.
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);
    QColor EffectiveColor() const;

    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    // Colour of the caption of an enabled panel.
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor value);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value) { FAlign = value; }

    // Moves and sizes the panel; aligned to the bottom a new height keeps
    // the bottom edge, aligned to the right a new width keeps the right edge.
    void SetBounds(int left, int top, int width, int height);

    // The cursor in the panel's coordinates.
    virtual void GetCursorClientPos(QPoint &point) const;
    // With inner, rect shrinks by BorderWidth on every side.
    virtual void AdjustBorderRect(TUltraRect &rect, bool inner) const;
    // (0, 0, Width, Height), exclusive.
    virtual void GetPaintRect(TUltraRect &rect) const;
    // The caption inside rect less TextMargin, centred vertically.
    virtual void DrawCaption(QPainter &painter, const TUltraRect &rect);

    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnPaint;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    template <typename T> void Store(T &field, T value);

    TColor FBorderColor = clBtnFace;
    TColor FBorderHighlight = clBtnHighlight;
    TColor FBorderShadow = clBtnShadow;
    TColor FFlatColor = clBtnShadow;
    int FFlatColorAdjustment = 30;
    bool FTransparent = true;
    int FTextMargin = 0;
    bool FWordWrap = true;
    TColor FColor = clBtnFace;
    bool FParentColor = true;
    QString FCaption;
    TAlignment FAlignment = taCenter;
    TColor FFontColor = clWindowText;
    int FBorderWidth = 0;
    TAlign FAlign = alNone;
};

class TUltraPanel : public TUltraCustomPanel
{
    Q_OBJECT

public:
    using TUltraCustomPanel::TUltraCustomPanel;
};
