#pragma once

#include "hitwallax/control/HitwallAX.h"

#include <QDialog>
#include <QWidget>

#include <memory>

class TfmAddDownTasks;

// The control: a form that owns a chart browser window of its own, with
// the form's properties read and written by member number, and its events
// fired at the host's sink. Lives on the thread of the application.
class THitwall : public QWidget
{
public:
    explicit THitwall(QWidget *Parent = nullptr);
    ~THitwall() override;

    TfmAddDownTasks *Window() const { return FWindow.get(); }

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
    void paintEvent(QPaintEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
    void Fire(void (*HitwallEventSink::*Callback)(void *)) const;
    // True when the key event is taken away from its receiver.
    bool KeyPress(QObject *Receiver, QKeyEvent *Event);
    void ApplyColor();

    std::unique_ptr<TfmAddDownTasks> FWindow;
    HitwallEventSink FSink{};
    bool FHasSink = false;
    bool FRewritingKey = false;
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
