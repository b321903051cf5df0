/*
 * Runs a failed save again from one single-shot timer: it ends after each firing, and the next
 * Failed starts it anew.
 */
#include "foundation/SaveRetry.h"

TUltraSaveRetry::TUltraSaveRetry(std::function<void()> retry)
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(RetryMs);
    QObject::connect(&FTimer, &QTimer::timeout, [this, retry = std::move(retry)] {
        if (!FStopped && retry)
            retry();
    });
}

void TUltraSaveRetry::Saved()
{
    FTimer.stop();
    FTold = false;
    FFailing = false;
}

void TUltraSaveRetry::Failed()
{
    FFailing = true;
    if (!FTold) {
        FTold = true;
        if (OnTell)
            OnTell();
    }
    // A waiting timer is left alone, as start() would push the retry back.
    if (!FStopped && !FTimer.isActive())
        FTimer.start();
}

void TUltraSaveRetry::Stop()
{
    FStopped = true;
    FTimer.stop();
}
