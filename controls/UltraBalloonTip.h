#pragma once

#include "controls/UltraBalloonPlacement.h"

#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;
class QVariantAnimation;

// How a balloon appears: its window is revealed from one edge (roll),
// pushed in from one edge (slide), opened from its centre, or faded in.
struct TBalloonAnimation
{
    enum TKind { None, Roll, Slide, Centre, Blend };
    enum TDirection { LeftToRight = 1, RightToLeft = 2, TopToBottom = 4, BottomToTop = 8 };

    TKind Kind = None;
    int Directions = 0;

    bool operator==(const TBalloonAnimation &) const = default;
};

// Styles, as they were stored: 0 none; 1 slide and 2 roll, downwards when
// the stem is at the top, else upwards; 3 to 6 roll right to left, left to
// right, bottom to top, top to bottom; 7 to 10 slide the same ways; 11 from
// the centre; 12 fade. Other numbers: none.
TBalloonAnimation BalloonAnimation(int style, TBalloonStemCorner corner);

// The window of a balloon tip: a rounded box with a triangular stem, a
// heading (icon and title) when there is a title or an icon, and a wrapped
// text. Frameless, translucent, always on top, and never takes the focus.
// Its stem corner and sizes stay from one showing to the next.
class TUltraBalloonWindow : public QWidget
{
    Q_OBJECT

public:
    TUltraBalloonWindow();
    ~TUltraBalloonWindow() override;

    QString Title;
    QString Text;
    int IconKind = 0;
    // The caller's own number, kept with the window.
    int PassThrough = -1;
    // A click on the window hides the balloon.
    bool CloseOnClick = false;
    // A close mark at the heading's end shows that a click closes it.
    bool CloseMark = false;
    int AnimationStyle = 0;
    int AnimationDuration = 0;

    TBalloonStemCorner Corner() const { return FCorner; }
    void SetCorner(TBalloonStemCorner corner);
    int StemHeight() const { return FStemHeight; }
    int StemWidth() const { return FStemWidth; }
    int StemOffset() const { return FStemOffset; }
    // Height of the stem above the box for stems at the top, else 0.
    int TopInset() const { return FTopInset; }
    // Top of the text inside the box, below the heading.
    int TextInset() const { return FTextInset; }
    bool HasHeading() const;

    // Lays out the heading and the text, the text wrapped within maxWidth,
    // chooses the stem's size and answers the window's size.
    QSize Measure(int maxWidth);
    // The box and the stem in window coordinates, for the window's current
    // size and corner.
    QPainterPath Outline() const;

    // Takes bounds, cuts the window to its outline and shows it without
    // activating it, animated by AnimationStyle.
    void Present(const QRect &bounds);

    std::function<void()> OnClicked;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QRect BoxRect() const;
    void StartAnimation();

    TBalloonStemCorner FCorner = TBalloonStemCorner::NotChosen;
    int FStemHeight = 8;
    int FStemWidth = 8;
    int FStemOffset = 16;
    int FTopInset = 8;
    int FTextInset = 7;
    int FHeadingHeight = 0;
    QSize FTextSize;
    // 0 .. 1 while a roll, slide or centre animation runs.
    double FReveal = 1;
    TBalloonAnimation FAnimation;
    QVariantAnimation *FAnimator;
};

// A balloon tip that points at a spot on the screen or on a control: shows
// a title, an icon and a text near it, keeps inside the work area of the
// screen that holds the spot, can hide itself after a time-out and can play
// the event sound of its icon. GUI thread only.
class TUltraBalloonTip : public QObject
{
    Q_OBJECT

public:
    enum TOption {
        boFixedTitle = 1 << 0,
        boFixedIconKind = 1 << 1,
        boFixedPassThrough = 1 << 2,
        boCloseOnClick = 1 << 3,
        boFixedAnimation = 1 << 4,
        boPlaySound = 1 << 5,
        // The close mark on the heading (with boCloseOnClick).
        boCloseMark = 1 << 6,
    };

    explicit TUltraBalloonTip(QObject *parent = nullptr);
    ~TUltraBalloonTip() override;

    int Options = 0;
    // Used in place of the given values with the matching options.
    QString FixedTitle;
    int FixedIconKind = 0;
    int FixedPassThrough = -1;
    int FixedAnimationStyle = 0;
    int FixedAnimationDuration = 0;
    // The window the balloon stays with; none: it stands alone.
    QPointer<QWidget> ParentWindow;

    std::function<void(TUltraBalloonTip *sender)> OnHide;

    // Hides a shown balloon, then shows this one pointing at a screen
    // point. A positive timeOut (ms) hides it after that time.
    void Show(QPoint screenPoint, const QString &title, const QString &text, int timeOut, int iconKind,
              int passThrough);
    // The same at a point of anchor's client area (a screen point without).
    void ShowAt(QWidget *anchor, QPoint position, const QString &title, const QString &text, int timeOut,
                int iconKind, int passThrough);
    // Nothing when not shown; else hides the window and fires OnHide.
    void Hide();

    bool Visible() const { return FVisible; }
    bool AutoHideActive() const;
    // Where the last balloon was asked for and where its stem ended up, in
    // the anchor's client coordinates (screen coordinates without one).
    QPoint Position() const { return FPosition; }
    QPoint StemPoint() const { return FStemPoint; }
    TUltraBalloonWindow *Window() const { return FWindow.get(); }

    // The desktop's setting for tooltips: fade (12) or slide (1) for 100 ms
    // when they are animated, else none (0).
    static void SystemAnimation(int &style, int &duration);

private:
    std::unique_ptr<TUltraBalloonWindow> FWindow;
    QTimer *FAutoHide;
    bool FVisible = false;
    QPoint FPosition;
    QPoint FStemPoint;
};
