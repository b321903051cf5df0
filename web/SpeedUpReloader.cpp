/*
 * Samples a growing value on a timer and calls OnReload when it gained too little between two
 * checks. Timer ticks come more often than checks: with the default values, a tick every 2 s and a
 * gap of 5 s, a check runs on about every third tick. Start makes the first check a mere baseline.
 */
#include "web/SpeedUpReloader.h"

#include "platform/Tick.h"

#include <QTimer>

TUltraSpeedUpReloader::TUltraSpeedUpReloader()
    : FTimer(std::make_unique<QTimer>())
    , FClock(platform::tickCount)
{
    FTimer->setInterval(2000);
    QObject::connect(FTimer.get(), &QTimer::timeout, FTimer.get(), [this] { Tick(); });
}

TUltraSpeedUpReloader::~TUltraSpeedUpReloader()
{
    FTimer->stop();
}

void TUltraSpeedUpReloader::Start()
{
    FTimer->stop();
    FLastProgress = 0;
    FTimer->start();
    FBaselineChecks = 1;
}

void TUltraSpeedUpReloader::Stop()
{
    FTimer->stop();
}

bool TUltraSpeedUpReloader::Active() const
{
    return FTimer->isActive();
}

int TUltraSpeedUpReloader::CheckInterval() const
{
    return FTimer->interval();
}

void TUltraSpeedUpReloader::SetCheckInterval(int ms)
{
    FTimer->setInterval(ms);
}

void TUltraSpeedUpReloader::SetClock(Clock clock)
{
    FClock = clock ? std::move(clock) : Clock(platform::tickCount);
}

void TUltraSpeedUpReloader::Tick()
{
    // Unsigned difference: the tick count may wrap.
    const uint32_t now = FClock();
    if (now - FLastCheckTick < static_cast<uint32_t>(FMinCheckGap))
        return;
    Check();
    FLastCheckTick = now;
}

float TUltraSpeedUpReloader::WatchedValue()
{
    return OnGetCurrentProgress ? OnGetCurrentProgress(this) : 0.0f;
}

// With a threshold of 100, going from 1000 to 1050 is a stall and to 1100 is not. A baseline of 0
// makes the next check reload.
void TUltraSpeedUpReloader::Check()
{
    if (FLastProgress != 0) {
        FCurrentProgress = WatchedValue();
        const bool stalled = FCurrentProgress - FLastProgress < FCompareProgressValue;
        // Stored before OnReload, so that a Start inside the handler keeps its zero.
        FLastProgress = FCurrentProgress;
        if (stalled && OnReload)
            OnReload(this);
    } else if (FBaselineChecks > 0) {
        --FBaselineChecks;
        FLastProgress = WatchedValue();
    } else if (OnReload) {
        OnReload(this);
    }
}
