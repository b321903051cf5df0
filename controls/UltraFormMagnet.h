#pragma once

#include "controls/UltraFormSnap.h"
#include "controls/UltraWndProcHook.h"

#include <QObject>
#include <QPointer>

class QWidget;

// Makes its form magnetic while TUltraFormDragger drags it: a before hook of
// the form that rewrites each moving event through TUltraFormSnap, against
// the work areas of the screens, the main form and the other visible forms
// as they are at that moment.
class TUltraFormMagnet : public QObject, public TUltraMessageHook
{
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(bool ScreenMagnet READ ScreenMagnet WRITE SetScreenMagnet)
    Q_PROPERTY(uint Area READ Area WRITE SetArea)
    Q_PROPERTY(bool FormGlue READ FormGlue WRITE SetFormGlue)
    Q_PROPERTY(bool MainFormMagnet READ MainFormMagnet WRITE SetMainFormMagnet)

public:
    // The form is the window that owner belongs to.
    explicit TUltraFormMagnet(QObject *owner);

    bool Active() const { return FActive; }
    void SetActive(bool value);
    bool ScreenMagnet() const { return FSnap.Options.ScreenMagnet; }
    void SetScreenMagnet(bool value) { FSnap.Options.ScreenMagnet = value; }
    uint Area() const { return FSnap.Options.Area; }
    void SetArea(uint value) { FSnap.Options.Area = value; }
    bool FormGlue() const { return FSnap.Options.FormGlue; }
    void SetFormGlue(bool value) { FSnap.Options.FormGlue = value; }
    bool MainFormMagnet() const { return FSnap.Options.MainFormMagnet; }
    void SetMainFormMagnet(bool value) { FSnap.Options.MainFormMagnet = value; }

    QWidget *Form() const;

    // The application's main form, which MainFormMagnet docks to.
    static void SetMainForm(QWidget *form);
    static QWidget *MainForm();

    // Snaps the form's move from O to P and carries the forms glued to it.
    void SnapRect(const TUltraEdgeRect &O, TUltraEdgeRect &P);

    // Never consumes the event: the form sees every event.
    bool MessageHook(TUltraHookMessage &Message) override;

private:
    QPointer<QWidget> FForm;
    bool FActive = false;
    TUltraFormSnap FSnap;
    TUltraScopedHook FHook; // last: the hook goes before anything it uses
};
