#pragma once

#include "controls/GlyphView.h"
#include "foundation/UltraObjects.h"

#include <QPointer>

#include <memory>
#include <vector>

class QAction;
class QTimer;

// The looks of a transparent button, in the order of the frames of its
// picture strip from left to right.
enum TUltraTransButtonState { tbsNormal, tbsOver, tbsPress, tbsFocus, tbsDisable };

// A picture button whose five looks are cut from one horizontal strip of
// equal frames (the frame width is the strip's width / 5; extra columns at
// the right are ignored). The button shows tbsOver under the mouse and
// tbsPress while pressed; the host sets tbsFocus and tbsDisable. An action
// lends the button its enabled state, visibility and tip, and a click runs
// it (OnClick, when set, runs instead).
class TUltraTransButton : public TGlyphControl
{
    Q_OBJECT

public:
    static constexpr int FrameCount = 5;

    explicit TUltraTransButton(QWidget *parent = nullptr);
    ~TUltraTransButton() override;

    TUltraTransButtonState State() const { return FState; }
    void SetState(TUltraTransButtonState value);
    bool Pressed() const { return FPressed; }

    QAction *Action() const { return FAction; }
    void SetAction(QAction *action);

    int FrameWidth() const { return Glyph().width() / FrameCount; }
    // Frame k of the strip; null when the strip is empty.
    QImage Frame(TUltraTransButtonState state) const;

protected:
    QImage ShownPicture() const override { return Frame(FState); }
    QSize AutoSizeOf(const QImage &glyph) const override;
    void Click() override;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void ActionChanged();

    TUltraTransButtonState FState = tbsNormal;
    bool FPressed = false;
    QPointer<QAction> FAction;
};

// The buttons of the process: every 2 seconds, a button in tbsOver that the
// cursor has left without a further mouse event returns to tbsNormal. The
// timer runs only while buttons exist.
class TTransButtonsManager : public TUltraComponent
{
public:
    static constexpr int CheckIntervalMs = 2000;

    static TTransButtonsManager &Instance();

    void Register(TUltraTransButton *button);
    void Unregister(TUltraTransButton *button);
    int ButtonCount() const { return int(FButtons.size()); }
    bool TimerActive() const;
    // The timer's work: resets every hot button the cursor is not over.
    void CheckButtons();

private:
    TTransButtonsManager();
    ~TTransButtonsManager() override;

    std::vector<TUltraTransButton *> FButtons;
    std::unique_ptr<QTimer> FTimer;
};
