/*
 * Shows balloon tips: TUltraBalloonTip decides what appears, where and for how long, and
 * TUltraBalloonWindow measures, shapes, animates and paints it. A showing runs through ShowAt,
 * which hides the previous balloon, fills in the window's fields, measures, asks PlaceBalloon for
 * a corner and rectangle, and hands both to the window. The order matters, because measuring
 * chooses the stem's size, on which the placement, the outline and the text position depend. A
 * click or the time-out leads back to Hide, which ends the showing and reports it through OnHide.
 */
#include "controls/UltraBalloonTip.h"

#include "controls/GlobalCtrl.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWindow>

#include <vector>

namespace {

constexpr int Padding = 8;        // left and right of the box's contents
constexpr int TopPadding = 6;     // above the heading
constexpr int IconGap = 6;        // between icon and title
constexpr int CornerRadius = 5;   // of the box's rounded corners
constexpr int MaxTextWidth = 480; // a hint wider than this is hard to read
const QString CloseMarkText = QStringLiteral("\u2715");

QFont TitleFont()
{
    QFont font = QToolTip::font();
    font.setBold(true);
    return font;
}

QRect TextRect(const QString &text, int maxWidth)
{
    if (text.isEmpty())
        return {};
    // The height of 1 << 20 is in effect unlimited, so the width alone decides where the text
    // wraps.
    return QFontMetrics(QToolTip::font()).boundingRect(QRect(0, 0, maxWidth, 1 << 20),
                                                       Qt::TextWordWrap | Qt::AlignLeft, text);
}

// The balloon as a screen reader meets it: an alert named by its title
// (its text when it has none), its text the description.
class TUltraBalloonAccessible : public QAccessibleWidget
{
public:
    explicit TUltraBalloonAccessible(TUltraBalloonWindow *window)
        : QAccessibleWidget(window, QAccessible::AlertMessage)
    {}

    QString text(QAccessible::Text kind) const override
    {
        const auto *window = static_cast<const TUltraBalloonWindow *>(widget());
        switch (kind) {
        case QAccessible::Name: return window->Title.isEmpty() ? window->Text : window->Title;
        case QAccessible::Description: return window->Text;
        default: return QAccessibleWidget::text(kind);
        }
    }
};

QAccessibleInterface *BalloonAccessible(const QString &className, QObject *object)
{
    // Qt asks installed factories by class name. A null answer leaves the object to the other
    // factories or to Qt's own handling.
    if (className == QLatin1String("TUltraBalloonWindow") && object && object->isWidgetType())
        return new TUltraBalloonAccessible(static_cast<TUltraBalloonWindow *>(object));
    return nullptr;
}

std::vector<TBalloonScreen> Screens()
{
    // Read afresh for each showing, so that monitors and panels that changed in between are taken
    // into account.
    std::vector<TBalloonScreen> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    return screens;
}

} // namespace

// ---------------------------------------------------------------- animation

TBalloonAnimation BalloonAnimation(int style, TBalloonStemCorner corner)
{
    using A = TBalloonAnimation;
    // Used by styles 1 and 2, which grow away from the stem: a stem at the top makes the balloon
    // open downwards. The other styles ignore the corner.
    const int fromStem = StemAtTop(corner) ? A::TopToBottom : A::BottomToTop;
    switch (style) {
    case 1:
        return {A::Slide, fromStem};
    case 2:
        return {A::Roll, fromStem};
    case 3:
        return {A::Roll, A::RightToLeft};
    case 4:
        return {A::Roll, A::LeftToRight};
    case 5:
        return {A::Roll, A::BottomToTop};
    case 6:
        return {A::Roll, A::TopToBottom};
    case 7:
        return {A::Slide, A::RightToLeft};
    case 8:
        return {A::Slide, A::LeftToRight};
    case 9:
        return {A::Slide, A::BottomToTop};
    case 10:
        return {A::Slide, A::TopToBottom};
    case 11:
        return {A::Centre, 0};
    case 12:
        return {A::Blend, 0};
    default:
        return {};
    }
}

// ---------------------------------------------------------------- window

TUltraBalloonWindow::TUltraBalloonWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus),
      FAnimator(new QVariantAnimation(this))
{
    // A static initialiser runs once, so the factory is installed with the first window and not
    // again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(BalloonAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // One animator serves both ways of appearing: a fade drives the opacity of the whole window,
    // the other kinds drive FReveal, which paintEvent turns into a clip and a shift.
    connect(FAnimator, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (FAnimation.Kind == TBalloonAnimation::Blend)
            setWindowOpacity(value.toDouble());
        else
            FReveal = value.toDouble();
        update();
    });
}

TUltraBalloonWindow::~TUltraBalloonWindow() = default;

void TUltraBalloonWindow::SetCorner(TBalloonStemCorner corner)
{
    FCorner = corner;
    // A corner not chosen yet counts as a stem at the top, in line with BalloonStemTip. The inset
    // is derived from FStemHeight, so this must run again whenever that height changes.
    FTopInset = corner == TBalloonStemCorner::NotChosen || StemAtTop(corner) ? FStemHeight : 0;
}

bool TUltraBalloonWindow::HasHeading() const
{
    return CloseMark || !Title.isEmpty() || !TGlobalCtrl::Instance().Icon(IconKind).isNull();
}

// Besides answering the size, this stores the text size, heading height, text inset and stem sizes
// that Outline and paintEvent read later. It must therefore run after Title, Text, IconKind and
// CloseMark are set and before the balloon is placed.
QSize TUltraBalloonWindow::Measure(int maxWidth)
{
    // On a wide screen this gives 480 - 16 = 464 pixels for the text; the lower bound of 1 keeps
    // the wrapping width positive when maxWidth is tiny.
    const int textWidth = qMax(1, qMin(maxWidth, MaxTextWidth) - 2 * Padding);
    FTextSize = TextRect(Text, textWidth).size();
    int headingWidth = 0;
    if (HasHeading()) {
        const QFontMetrics title(TitleFont());
        const bool icon = !TGlobalCtrl::Instance().Icon(IconKind).isNull();
        // The gap separates icon and title, so an icon without a title does without it.
        const int iconWidth = icon ? TGlobalCtrl::IconSize + (Title.isEmpty() ? 0 : IconGap) : 0;
        FHeadingHeight = qMax(icon ? TGlobalCtrl::IconSize : 0, Title.isEmpty() ? 0 : title.height());
        const int markWidth = CloseMark ? IconGap + title.horizontalAdvance(CloseMarkText) : 0;
        headingWidth = Padding + iconWidth + title.horizontalAdvance(Title) + markWidth + 12;
        FTextInset = FHeadingHeight + 1;
        FStemHeight = 16;
        FStemWidth = 16;
        FStemOffset = 15;
    } else {
        // Without a heading this is plain spacing. A text 20 pixels high gives a window of 9 + 20
        // + 8 + 13 = 50 and a box of 42, and paintEvent centres the text with 11 pixels above and
        // below.
        FHeadingHeight = 9;
        FTextInset = 7;
        FStemHeight = 8;
        FStemWidth = 8;
        FStemOffset = 16;
    }
    SetCorner(FCorner); // the top inset follows the stem's height
    // Wide enough for the rounded corners and the stem on either side.
    const int minWidth = 2 * (FStemOffset + FStemWidth) + 2;
    // The minimum is 2 * (15 + 16) + 2 = 64 with a heading and 50 without. It also keeps the tip
    // clearly in one half of the window, which Outline relies on to tell the sides apart.
    const int width = qMax(minWidth, qMax(FTextSize.width() + 2 * Padding, headingWidth));
    // The 13 is made up of the top padding of 6, the 1 between heading and text and 6 below the
    // text. A heading of 16, a text of 30 and a stem of 16 give 75.
    const int height = FHeadingHeight + FTextSize.height() + FStemHeight + 13;
    return {width, height};
}

QRect TUltraBalloonWindow::BoxRect() const
{
    // The stem takes its height from the window whether it is above or below; the inset alone
    // moves the box down for a stem at the top.
    return QRect(0, FTopInset, width(), height() - FStemHeight);
}

QPainterPath TUltraBalloonWindow::Outline() const
{
    // Half a pixel inwards, so that the one pixel wide border covers whole pixels and is not cut
    // off at the window's edge.
    const QRectF box = QRectF(BoxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, CornerRadius, CornerRadius);
    const QPoint tip = BalloonStemTip(size(), FStemOffset, FCorner);
    // The side is read from the tip and not from the corner, so a corner not chosen yet is drawn
    // just as BalloonStemTip treats it. The base then extends from the tip towards the middle of
    // the window.
    const bool nearRight = tip.x() > width() / 2;
    const double baseX = nearRight ? tip.x() - FStemWidth : tip.x() + FStemWidth;
    const bool top = tip.y() == 0;
    // The base lies a pixel inside the box so that the two join.
    const double baseY = top ? box.top() + 1 : box.bottom() - 1;
    QPainterPath stem;
    stem.moveTo(tip.x() + 0.5, top ? 0.0 : height());
    stem.lineTo(tip.x() + 0.5, baseY);
    stem.lineTo(baseX + 0.5, baseY);
    stem.closeSubpath();
    // Uniting the two shapes removes the edges inside them; otherwise the border would be drawn
    // across the foot of the stem.
    return path.united(stem).simplified();
}

void TUltraBalloonWindow::Present(const QRect &bounds)
{
    // The size has to be in place first, since Outline works from the window's current size. The
    // corner must have been set by the caller.
    setGeometry(bounds);
    // Cut to shape where the desktop does not blend translucent windows.
    setMask(QRegion(Outline().toFillPolygon().toPolygon()));
    FAnimation = BalloonAnimation(AnimationStyle, FCorner);
    FAnimator->stop();
    const bool animate = FAnimation.Kind != TBalloonAnimation::None && AnimationDuration > 0;
    // The starting state is set before show(), so that an animated balloon does not flash up
    // complete for a moment. It also resets what an earlier showing left behind, such as a
    // half-finished fade.
    FReveal = animate && FAnimation.Kind != TBalloonAnimation::Blend ? 0 : 1;
    setWindowOpacity(animate && FAnimation.Kind == TBalloonAnimation::Blend ? 0 : 1);
    show();
    // The native window is certain to exist once shown. Installing the same filter again on a
    // later showing does not make it run twice.
    if (QWindow *handle = windowHandle())
        handle->installEventFilter(this);
    raise();
    if (animate) {
        FAnimator->setStartValue(0.0);
        FAnimator->setEndValue(1.0);
        FAnimator->setDuration(AnimationDuration);
        FAnimator->start();
    }
    update();
}

void TUltraBalloonWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize full = size();
    // Roll and slide uncover the same part of the window; slide also shifts the drawing. At width
    // 200 and FReveal 0.25, left to right clips to columns 0 to 49. A roll shows the balloon's own
    // first 50 columns there, while a slide, shifted by -150, shows its last 50.
    if (FReveal < 1) {
        const int w = qRound(full.width() * FReveal);
        const int h = qRound(full.height() * FReveal);
        const int dirs = FAnimation.Directions;
        QRect shown(QPoint(0, 0), full);
        QPoint shift;
        if (FAnimation.Kind == TBalloonAnimation::Centre) {
            shown = QRect((full.width() - w) / 2, (full.height() - h) / 2, w, h);
        } else {
            if (dirs & TBalloonAnimation::LeftToRight) {
                shown.setWidth(w);
                shift.rx() = w - full.width();
            } else if (dirs & TBalloonAnimation::RightToLeft) {
                // setLeft keeps the right edge, so the visible strip is w wide and sits at the
                // right; setTop below does the same for the height.
                shown.setLeft(full.width() - w);
                shift.rx() = full.width() - w;
            }
            if (dirs & TBalloonAnimation::TopToBottom) {
                shown.setHeight(h);
                shift.ry() = h - full.height();
            } else if (dirs & TBalloonAnimation::BottomToTop) {
                shown.setTop(full.height() - h);
                shift.ry() = full.height() - h;
            }
        }
        // Clipped before the translation, so the clip stays fixed in the window while the balloon
        // moves through it.
        painter.setClipRect(shown);
        if (FAnimation.Kind == TBalloonAnimation::Slide)
            painter.translate(shift);
    }

    const QPalette palette = QToolTip::palette();
    const QColor text = palette.color(QPalette::ToolTipText);
    QColor border = text;
    border.setAlpha(160);
    painter.setPen(QPen(border, 1));
    painter.setBrush(TGlobalCtrl::Instance().HintColor());
    painter.drawPath(Outline());

    const QRect box = BoxRect();
    int y = box.top() + TopPadding;
    if (HasHeading()) {
        int x = Padding;
        const QImage &icon = TGlobalCtrl::Instance().Icon(IconKind);
        if (!icon.isNull()) {
            painter.drawImage(x, y + (FHeadingHeight - icon.height()) / 2, icon);
            x += icon.width() + IconGap;
        }
        painter.setPen(text);
        painter.setFont(TitleFont());
        // The right limit of the heading. The close mark is drawn against it first and then pulls
        // it in, so that a long title does not run into the mark.
        int right = box.width() - Padding;
        if (CloseMark) {
            const QRect mark(x, y, right - x, FHeadingHeight);
            painter.drawText(mark, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, CloseMarkText);
            right -= QFontMetrics(TitleFont()).horizontalAdvance(CloseMarkText) + IconGap;
        }
        painter.drawText(QRect(x, y, right - x, FHeadingHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         Title);
        y += FTextInset;
    } else {
        y = box.top() + (box.height() - FTextSize.height()) / 2;
    }
    painter.setPen(text);
    painter.setFont(QToolTip::font());
    painter.drawText(QRect(Padding, y, box.width() - 2 * Padding, FTextSize.height()),
                     Qt::TextWordWrap | Qt::AlignLeft, Text);
}

bool TUltraBalloonWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The click is taken from the window before the widgets' modality
    // would drop it: a balloon stays closable while a dialog is modal.
    if (watched == windowHandle() && event->type() == QEvent::MouseButtonPress && CloseOnClick) {
        if (OnClicked)
            OnClicked();
        // Swallowing the press keeps it from reaching mousePressEvent as well, which would call
        // OnClicked a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TUltraBalloonWindow::mousePressEvent(QMouseEvent *event)
{
    // Serves presses delivered to the widget itself without passing through the window's event
    // filter.
    event->accept();
    if (CloseOnClick && OnClicked)
        OnClicked();
}

// ---------------------------------------------------------------- tip

TUltraBalloonTip::TUltraBalloonTip(QObject *parent)
    : QObject(parent), FWindow(std::make_unique<TUltraBalloonWindow>()), FAutoHide(new QTimer(this))
{
    FAutoHide->setSingleShot(true);
    connect(FAutoHide, &QTimer::timeout, this, &TUltraBalloonTip::Hide);
    // The callback holds a bare pointer to this tip, which is fine as the tip owns the window.
    FWindow->OnClicked = [this] { Hide(); };
}

TUltraBalloonTip::~TUltraBalloonTip() = default;

bool TUltraBalloonTip::AutoHideActive() const
{
    return FAutoHide->isActive();
}

void TUltraBalloonTip::SystemAnimation(int &style, int &duration)
{
    if (QApplication::isEffectEnabled(Qt::UI_AnimateTooltip)) {
        style = QApplication::isEffectEnabled(Qt::UI_FadeTooltip) ? 12 : 1;
        duration = 100;
    } else {
        style = 0;
        duration = 0;
    }
}

void TUltraBalloonTip::Show(QPoint screenPoint, const QString &title, const QString &text, int timeOut,
                            int iconKind, int passThrough)
{
    // Without an anchor, ShowAt takes the position as screen coordinates.
    ShowAt(nullptr, screenPoint, title, text, timeOut, iconKind, passThrough);
}

void TUltraBalloonTip::ShowAt(QWidget *anchor, QPoint position, const QString &title, const QString &text,
                              int timeOut, int iconKind, int passThrough)
{
    // Done before the window's fields change, so OnHide for the previous balloon still finds its
    // old values, and a time-out left running cannot cut the new showing short.
    Hide();
    TUltraBalloonWindow &window = *FWindow;
    window.Title = Options & boFixedTitle ? FixedTitle : title;
    window.Text = text;
    window.IconKind = Options & boFixedIconKind ? FixedIconKind : iconKind;
    window.PassThrough = Options & boFixedPassThrough ? FixedPassThrough : passThrough;
    window.CloseOnClick = Options & boCloseOnClick;
    // The mark promises that a click closes the balloon, so boCloseMark has no effect without
    // boCloseOnClick.
    window.CloseMark = (Options & boCloseOnClick) && (Options & boCloseMark);
    if (Options & boFixedAnimation) {
        window.AnimationStyle = FixedAnimationStyle;
        window.AnimationDuration = FixedAnimationDuration;
    } else {
        SystemAnimation(window.AnimationStyle, window.AnimationDuration);
    }
    FVisible = true;

    const QPoint point = anchor ? anchor->mapToGlobal(position) : position;
    const std::vector<TBalloonScreen> screens = Screens();
    const QScreen *screen = QGuiApplication::screenAt(point);
    // The point may lie between or outside the screens. This choice affects the wrapping width
    // alone; PlaceBalloon finds the nearest screen itself.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int maxWidth = screen ? screen->availableGeometry().width() - 2 * Padding : MaxTextWidth;
    const QSize size = window.Measure(maxWidth);
    // The corner passed in is the one the last showing ended with, so choosing by quarter happens
    // while the window's corner is still NotChosen. The stem offset is valid here because Measure
    // has just set it.
    const TBalloonPlacement placement = PlaceBalloon(point, size, window.StemOffset(), window.Corner(), screens);

    // The window's icon kind is used, so a fixed kind also decides the sound.
    if (Options & boPlaySound)
        TGlobalCtrl::Instance().PlaySound(window.IconKind);

    // A window still up was hidden above. The balloon stays with its parent
    // window when it has one.
    window.winId();
    // The winId() call forces the native window into being, without which windowHandle() would be
    // null here. A null transient parent lets the balloon stand alone.
    QWidget *parent = ParentWindow ? ParentWindow->window() : nullptr;
    window.windowHandle()->setTransientParent(parent ? parent->windowHandle() : nullptr);
    // Present builds the outline and picks the animation from the corner, so it must be set first.
    window.SetCorner(placement.Corner);
    window.Present(placement.Bounds);

    // A screen reader reads it out as it shows.
    QAccessibleEvent shown(&window, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);

    // The tip as it really ended up: it differs from the requested point when the balloon had to
    // be moved into its screen.
    const QPoint stem = placement.Bounds.topLeft() + BalloonStemTip(size, window.StemOffset(), placement.Corner);
    FPosition = position;
    FStemPoint = anchor ? anchor->mapFromGlobal(stem) : stem;
    // With zero or a negative time-out the balloon stays until it is hidden by a click, a call or
    // the next showing.
    if (timeOut > 0)
        FAutoHide->start(timeOut);
}

void TUltraBalloonTip::Hide()
{
    if (!FVisible)
        return;
    // Cleared before OnHide runs, so a handler that calls Hide again returns at once and the event
    // fires once per showing.
    FVisible = false;
    FAutoHide->stop();
    // A hidden window that kept the mouse grab would go on swallowing the application's mouse
    // input.
    if (QWidget::mouseGrabber() == FWindow.get())
        FWindow->releaseMouse();
    FWindow->hide();
    if (QWindow *handle = FWindow->windowHandle())
        handle->setTransientParent(nullptr);
    // Comes last, when the timer, window and transient parent are already reset, so the handler
    // may start a new showing.
    if (OnHide)
        OnHide(this);
}
