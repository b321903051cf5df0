/*
 * Shows one frame of a picture strip according to the mouse, and resets buttons that the mouse
 * left unnoticed. The mouse handlers change FState through SetState, which schedules a repaint,
 * and ShownPicture then cuts the matching frame. Each button registers with the single manager for
 * its whole life. The manager's timer polls the cursor position, because a leave event may not
 * arrive.
 */
#include "controls/UltraTransButton.h"

#include <QAction>
#include <QCursor>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

TUltraTransButton::TUltraTransButton(QWidget *parent) : TGlyphControl(parent)
{
    TTransButtonsManager::Instance().Register(this);
}

TUltraTransButton::~TUltraTransButton()
{
    TTransButtonsManager::Instance().Unregister(this);
}

void TUltraTransButton::SetState(TUltraTransButtonState value)
{
    if (FState == value)
        return;
    FState = value;
    update();
}

QImage TUltraTransButton::Frame(TUltraTransButtonState state) const
{
    // Zero for an empty strip or one under 5 pixels wide. A strip 103 wide has frames of 20, so
    // tbsPress (2) is cut from x = 40 to 59 and the last 3 columns go unused.
    const int width = FrameWidth();
    if (width <= 0)
        return {};
    return Glyph().copy(int(state) * width, 0, width, Glyph().height());
}

QSize TUltraTransButton::AutoSizeOf(const QImage &glyph) const
{
    return {glyph.width() / FrameCount, glyph.height()};
}

// Passing null detaches the action but leaves the enabled state, visibility and tip it last gave.
// FAction is a QPointer, so it turns null by itself when the action is destroyed.
void TUltraTransButton::SetAction(QAction *action)
{
    if (FAction == action)
        return;
    if (FAction)
        disconnect(FAction, nullptr, this, nullptr);
    FAction = action;
    if (action) {
        connect(action, &QAction::changed, this, &TUltraTransButton::ActionChanged);
        // The signal reports later changes only, so the present state is taken over at once.
        ActionChanged();
    }
}

void TUltraTransButton::ActionChanged()
{
    if (!FAction)
        return;
    setEnabled(FAction->isEnabled());
    setVisible(FAction->isVisible());
    setToolTip(FAction->toolTip());
}

void TUltraTransButton::Click()
{
    if (OnClick)
        OnClick(this);
    else if (FAction)
        FAction->trigger();
}

void TUltraTransButton::mousePressEvent(QMouseEvent *event)
{
    TGlyphControl::mousePressEvent(event);
    // Qt keeps the mouse with the pressed widget until the release.
    FPressed = true;
    SetState(tbsPress);
}

void TUltraTransButton::mouseMoveEvent(QMouseEvent *event)
{
    TGlyphControl::mouseMoveEvent(event);
    // While pressed, moving the mouse must not replace the pressed look.
    if (!FPressed)
        SetState(tbsOver);
}

void TUltraTransButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before the base class handles the release, so code run from there already sees
    // Pressed() as false.
    FPressed = false;
    TGlyphControl::mouseReleaseEvent(event);
    SetState(tbsNormal);
}

void TUltraTransButton::leaveEvent(QEvent *event)
{
    TGlyphControl::leaveEvent(event);
    // Only the hover look is undone: a look set by the host, such as tbsDisable, survives the
    // mouse leaving.
    if (!FPressed && FState == tbsOver)
        SetState(tbsNormal);
}

// ---------------------------------------------------------------- manager

TTransButtonsManager &TTransButtonsManager::Instance()
{
    static TTransButtonsManager manager;
    return manager;
}

TTransButtonsManager::TTransButtonsManager() = default;
TTransButtonsManager::~TTransButtonsManager() = default;

void TTransButtonsManager::Register(TUltraTransButton *button)
{
    if (!button || std::find(FButtons.begin(), FButtons.end(), button) != FButtons.end())
        return;
    FButtons.push_back(button);
    // The first button creates the timer. The lambda may capture this because the manager owns the
    // timer, and the connection ends with it.
    if (!FTimer) {
        FTimer = std::make_unique<QTimer>();
        FTimer->setInterval(CheckIntervalMs);
        QObject::connect(FTimer.get(), &QTimer::timeout, [this] { CheckButtons(); });
        FTimer->start();
    }
}

void TTransButtonsManager::Unregister(TUltraTransButton *button)
{
    std::erase(FButtons, button);
    if (FButtons.empty())
        FTimer.reset();
}

bool TTransButtonsManager::TimerActive() const
{
    return FTimer && FTimer->isActive();
}

void TTransButtonsManager::CheckButtons()
{
    if (FButtons.empty())
        return;
    const QPoint cursor = QCursor::pos();
    // A copy: a state change may repaint, and nothing may register meanwhile.
    const std::vector<TUltraTransButton *> buttons = FButtons;
    // Pressed buttons are left alone, since their release event resets them.
    for (TUltraTransButton *button : buttons)
        if (button->State() == tbsOver && !button->rect().contains(button->mapFromGlobal(cursor)))
            button->SetState(tbsNormal);
}
