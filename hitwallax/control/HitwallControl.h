#pragma once

#include "hitwallax/control/HitwallAX.h"

#include <QDialog>
#include <QWidget>

#include <memory>
#include <vector>

class TfmAddDownTasks;
class TUltraFormState;
class TUltraRegIniFile;

// The control: a form that owns a chart browser window of its own, with
// the form's properties read and written by member number, and its events
// fired at the host's sink. Lives on the thread of the application. A host
// may end it from any of its callbacks, by DestroyControl or by deleting
// any widget, its own top-level window included: after each callback the
// control touches nothing of itself unless it is still there, and the
// callbacks of events that Qt goes on handling with the window afterwards
// (paint, activation) are fired once Qt is done with it.
class THitwall : public QWidget
{
public:
    explicit THitwall(QWidget *Parent = nullptr);
    ~THitwall() override;

    // Controls made and not freed yet, in this process.
    static int LiveCount();

    TfmAddDownTasks *Window() const { return FWindow.get(); }
    // Shows the control as a window of its own: at the place and size the
    // user left it at, else at the size that shows every column of its song
    // list, in the middle of the screen's free area; both inside that area.
    void ShowAsWindow();
    // The host lets the control go (DestroyControl): it fires OnDestroy and
    // disconnects the sink, then frees itself at once, or, when a callback
    // of its own is under way, as soon as that callback's event is over.
    void Release();

    HRESULT GetProperty(int32_t DispId, HitwallValue &Value) const;
    HRESULT PutProperty(int32_t DispId, const HitwallValue &Value);
    HRESULT Invoke(int32_t DispId);
    // Null disconnects.
    void SetSink(const HitwallEventSink *Sink);

    // Shows the about box modally.
    static void AboutBox();

protected:
    bool event(QEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void paintEvent(QPaintEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
    // Runs Call, one callback of the host's sink. False when the host
    // released or freed the control meanwhile: the caller then returns at
    // once, touching nothing of a freed control.
    template <class TCall> bool CallHost(TCall &&Call);
    // Fires a callback without arguments; false as CallHost.
    bool Fire(void (*HitwallEventSink::*Callback)(void *));
    // Fires it from the event loop, once; a control gone by then fires
    // nothing.
    void FireLater(void (*HitwallEventSink::*Callback)(void *));
    void FireDestroy();
    // True when the key event is taken away from its receiver.
    bool KeyPress(QObject *Receiver, QKeyEvent *Event);
    void ApplyColor();
    // The place of the window of its own, for the next one.
    void SavePlacement();

    std::unique_ptr<TfmAddDownTasks> FWindow;
    // The host program's settings file and the window's place in it; only
    // while the control is a window of its own.
    std::unique_ptr<TUltraRegIniFile> FIniFile;
    std::unique_ptr<TUltraFormState> FFormState;
    HitwallEventSink FSink{};
    bool FHasSink = false;
    bool FRewritingKey = false;
    int FCallbacks = 0;       // callbacks of the host under way
    bool FReleased = false;   // the host let the control go
    bool FDestroyed = false;  // OnDestroy was fired
    bool FDestroying = false; // in the destructor
    // Callbacks queued by FireLater, not fired yet.
    std::vector<void (*HitwallEventSink::*)(void *)> FLaterCalls;
    bool FAutoScroll = false, FAutoSize = false, FKeyPreview = true, FScaled = true, FScreenSnap = false,
         FDoubleBuffered = false;
    int32_t FBorderStyle = afbNone, FPrintScale = poProportional, FPixelsPerInch = 96, FSnapBuffer = 10;
    OLE_COLOR FColor = 0x00FFFFFF;
    QString FHelpFile;
};

// "About": the control's name and an OK button.
class THitwallAbout : public QDialog
{
public:
    explicit THitwallAbout(QWidget *Parent = nullptr);
};
