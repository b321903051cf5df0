#pragma once

#include "controls/UltraKeptDialog.h"
#include "foundation/UltraTranslation.h"

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// The count-down before the computer is shut down once every download is
// done: shutting down now, cancelling, or letting the minute run out.
class TfmShutDownNotify : public TUltraKeptDialog
{
    Q_OBJECT

public:
    static constexpr qint64 CountDownMs = 60000;
    static constexpr int TickIntervalMs = 250;

    explicit TfmShutDownNotify(QWidget *parent = nullptr, TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmShutDownNotify() override;

    TUltraTranslator Translator;
    QLabel *lbNotice;
    QLabel *lbCountDown;
    QPushButton *btnShutDownNow;
    QPushButton *btnCancelShutDown;
    QTimer *tmCountDown;

    // Milliseconds of a monotonic clock; tests put in their own.
    std::function<qint64()> Clock;

    // Shows the notice modally while the count-down runs; true for "Shut
    // Down Now" and for a count-down that ran out.
    bool Execute();
    // The timer's work: closes the notice once the minute has passed since
    // Execute began, else shows the whole seconds left and waits again.
    void CountDownTick();

private:
    void Translate();

    qint64 FStartTick = 0;
};

// The one notice of the process, made on the first call.
TfmShutDownNotify *CreateShutDownNotify(QWidget *owner = nullptr);
