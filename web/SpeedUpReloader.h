#pragma once

#include "foundation/UltraObjects.h"

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

// Stall watchdog: watches a number that should keep growing (bytes
// downloaded, play position) and asks its owner to reload when it grew too
// little between two checks. Runs on its creating thread's event loop.
class TUltraSpeedUpReloader : public TUltraItemObject
{
public:
    ULTRA_CLASS(TUltraSpeedUpReloader)

public:
    using Clock = std::function<uint32_t()>; // milliseconds, wrapping like a tick count

    TUltraSpeedUpReloader();
    ~TUltraSpeedUpReloader() override;

    void Start();
    void Stop();
    bool Active() const;

    int CheckInterval() const;
    void SetCheckInterval(int ms);
    float CompareProgressValue() const { return FCompareProgressValue; }
    void SetCompareProgressValue(float value) { FCompareProgressValue = value; }
    // Least time between two checks (5000 ms); tests shorten it.
    int MinCheckGap() const { return FMinCheckGap; }
    void SetMinCheckGap(int ms) { FMinCheckGap = ms; }
    float LastProgress() const { return FLastProgress; }
    float CurrentProgress() const { return FCurrentProgress; }

    // Tests drive the time; the default is a monotonic millisecond clock.
    void SetClock(Clock clock);
    // One timer tick, as the timer runs it.
    void Tick();

    std::function<float(TUltraSpeedUpReloader *)> OnGetCurrentProgress;
    std::function<void(TUltraSpeedUpReloader *)> OnReload;

private:
    void Check();
    float WatchedValue();

    std::unique_ptr<QTimer> FTimer;
    Clock FClock;
    float FLastProgress = 0;
    float FCurrentProgress = 0;
    float FCompareProgressValue = 100.0f;
    int FMinCheckGap = 5000;
    uint32_t FLastCheckTick = 0;
    int FBaselineChecks = 0;
};
