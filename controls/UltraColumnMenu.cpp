/*
 * Shows a popup of actions arranged in columns and triggers the one picked. Adding or clearing
 * entries runs Relayout, which rebuilds the rectangles and the total size; painting and hit
 * testing then only read them. Entries and rectangles share one index, and the highlighted entry
 * is an index into the same lists, -1 for none. Mouse and keyboard meet in SetCurrent, which moves
 * the highlight, and Choose, which closes the menu and triggers.
 */
#include "controls/UltraColumnMenu.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>

TUltraColumnMenu::TUltraColumnMenu(QWidget *parent)
    : QWidget(parent, Qt::Popup)
{
    // Without tracking, move events come only while a button is held, and the highlight would not
    // follow a hovering pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

TUltraColumnMenu::~TUltraColumnMenu() = default;

QAction *TUltraColumnMenu::AddEntry(const QString &text, bool newColumn)
{
    auto *action = new QAction(text, this);
    addAction(action);
    // The first entry opens the first column anyway, so its flag is dropped; ColumnCount would
    // otherwise count that column twice.
    FEntries.append({action, newColumn && !FEntries.isEmpty()});
    Relayout();
    return action;
}

void TUltraColumnMenu::Clear()
{
    // The list is emptied before any action is freed, so code that runs while an action is being
    // removed finds no entry pointing at a deleted one.
    const QList<TEntry> entries = std::exchange(FEntries, {});
    for (const TEntry &entry : entries) {
        removeAction(entry.Action);
        delete entry.Action;
    }
    FCurrent = -1;
    Relayout();
}

int TUltraColumnMenu::ColumnCount() const
{
    if (FEntries.isEmpty())
        return 0;
    // The first column carries no flag, hence the 1: seven entries with flags on the fourth and
    // sixth make three columns.
    return 1
           + int(std::count_if(FEntries.begin(), FEntries.end(), [](const TEntry &entry) { return entry.NewColumn; }));
}

int TUltraColumnMenu::Frame() const
{
    return style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this)
           + style()->pixelMetric(QStyle::PM_MenuVMargin, nullptr, this);
}

void TUltraColumnMenu::InitOption(QStyleOptionMenuItem &option, const QString &text) const
{
    option.initFrom(this);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.checkType = QStyleOptionMenuItem::NotCheckable;
    option.text = text;
    option.font = font();
    option.maxIconWidth = 0;
    option.reservedShortcutWidth = 0;
    option.state |= QStyle::State_Enabled;
}

int TUltraColumnMenu::EntryHeight() const
{
    QStyleOptionMenuItem option;
    InitOption(option, QStringLiteral("X"));
    return style()->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(1, fontMetrics().height()), this).height();
}

void TUltraColumnMenu::Relayout()
{
    // With a frame of 4, a height of 20 and three entries, the third heading a new column, and
    // column widths of 80 and 60, the rectangles start at (4, 4), (4, 24) and (84, 4). The size is
    // then 148 by 48: the right edge 144 and the lowest bottom 44, each plus the frame.
    FRects.clear();
    const int frame = Frame();
    const int height = EntryHeight();
    int left = frame;
    int bottom = frame;
    for (qsizetype first = 0; first < FEntries.size();) {
        // One column: its entries, as wide as its widest.
        qsizetype end = first + 1;
        // The search starts after the column's head, whose own flag would otherwise end the column
        // at once and leave the outer loop standing still.
        while (end < FEntries.size() && !FEntries.at(end).NewColumn)
            ++end;
        int width = 0;
        for (qsizetype i = first; i < end; ++i) {
            QStyleOptionMenuItem option;
            InitOption(option, FEntries.at(i).Action->text());
            const QSize text(fontMetrics().horizontalAdvance(option.text), fontMetrics().height());
            width = std::max(width, style()->sizeFromContents(QStyle::CT_MenuItem, &option, text, this).width());
        }
        int top = frame;
        for (qsizetype i = first; i < end; ++i, top += height)
            FRects.append(QRect(left, top, width, height));
        bottom = std::max(bottom, top);
        left += width;
        first = end;
    }
    FSize = QSize(left + frame, bottom + frame);
    // A hidden menu needs no resize here, since Popup gives it FSize when it is shown.
    if (isVisible()) {
        resize(FSize);
        update();
    }
}

QSize TUltraColumnMenu::sizeHint() const
{
    return FSize;
}

QRect TUltraColumnMenu::EntryRect(int index) const
{
    return index >= 0 && index < FRects.size() ? FRects.at(index) : QRect();
}

int TUltraColumnMenu::EntryAt(const QPoint &point) const
{
    for (int i = 0; i < FRects.size(); ++i)
        if (FRects.at(i).contains(point))
            return i;
    return -1;
}

void TUltraColumnMenu::Popup(const QPoint &at)
{
    if (FEntries.isEmpty())
        return;
    const QScreen *screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect place(at, FSize);
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Right and bottom are corrected first, left and top last, so a menu larger than the
        // screen keeps its top-left corner visible. With a screen ending at x 1919, a menu 300
        // wide asked for at 1800 moves to 1620.
        if (place.right() > area.right())
            place.moveRight(area.right());
        if (place.bottom() > area.bottom())
            place.moveBottom(area.bottom());
        place.moveLeft(std::max(place.left(), area.left()));
        place.moveTop(std::max(place.top(), area.top()));
    }
    FCurrent = -1;
    setGeometry(place);
    show();
    setFocus(Qt::PopupFocusReason);
}

void TUltraColumnMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption frame;
    frame.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelMenu, &frame, &painter, this);
    for (int i = 0; i < FEntries.size(); ++i) {
        QStyleOptionMenuItem option;
        InitOption(option, FEntries.at(i).Action->text());
        option.rect = FRects.at(i);
        option.menuRect = rect();
        if (i == FCurrent)
            option.state |= QStyle::State_Selected;
        style()->drawControl(QStyle::CE_MenuItem, &option, &painter, this);
    }
    // The frame is drawn after the entries, so that their backgrounds cannot cover it.
    if (const int width = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this); width > 0) {
        frame.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameMenu, &frame, &painter, this);
    }
}

void TUltraColumnMenu::SetCurrent(int index)
{
    // Mouse moves within one entry arrive here again and again; the early return spares a repaint
    // for each.
    if (index == FCurrent)
        return;
    FCurrent = index;
    update();
}

void TUltraColumnMenu::Choose(int index)
{
    if (index < 0 || index >= FEntries.size())
        return;
    QAction *action = FEntries.at(index).Action;
    // The menu is hidden before the action runs, so a handler that opens a window does not meet a
    // popup still on the screen. No member is used after trigger.
    hide();
    action->trigger();
}

void TUltraColumnMenu::mouseMoveEvent(QMouseEvent *event)
{
    SetCurrent(EntryAt(event->position().toPoint()));
}

void TUltraColumnMenu::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A release outside closes the menu, as a popup does.
    if (!rect().contains(event->position().toPoint())) {
        hide();
        return;
    }
    // A release on the frame or below a short column hits no entry; Choose ignores the -1 and the
    // menu stays open.
    Choose(EntryAt(event->position().toPoint()));
}

void TUltraColumnMenu::keyPressEvent(QKeyEvent *event)
{
    const int last = int(FEntries.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Escape: hide(); break;
    // Entries are numbered down one column and on into the next, so Down at a column's foot goes
    // to the head of the following one. There is no wrapping at the ends, and with nothing current
    // Down and Up both pick the first entry.
    case Qt::Key_Down: SetCurrent(std::min(FCurrent + 1, last)); break;
    case Qt::Key_Up: SetCurrent(std::max(FCurrent - 1, 0)); break;
    case Qt::Key_Home: SetCurrent(last >= 0 ? 0 : -1); break;
    case Qt::Key_End: SetCurrent(last); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: Choose(FCurrent); break;
    default: QWidget::keyPressEvent(event); break;
    }
}

void TUltraColumnMenu::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    SetCurrent(-1);
}
