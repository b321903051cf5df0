#pragma once

#include <QTimer>

#include <functional>

// What a program does with a save that failed: the files saved before stay,
// the user is told once (again only after a save that succeeded) and the
// save is tried again every RetryMs until one succeeds. The owner reports
// the outcome of every save; the timer lives on the owner's thread.
class TUltraSaveRetry
{
public:
    static constexpr int RetryMs = 30000;

    // retry runs when the timer ends; it saves and reports again.
    explicit TUltraSaveRetry(std::function<void()> retry);
    TUltraSaveRetry(const TUltraSaveRetry &) = delete;
    TUltraSaveRetry &operator=(const TUltraSaveRetry &) = delete;

    // A save succeeded: no retry waits, and the next failure is told.
    void Saved();
    // A save failed: told unless it was since the last success, and tried
    // again after RetryMs unless a retry waits already or Stop ran.
    void Failed();
    void Report(bool saved) { saved ? Saved() : Failed(); }
    // The ordered end: nothing is retried any more.
    void Stop();

    bool Told() const { return FTold; }
    bool Failing() const { return FFailing; }
    QTimer *Timer() { return &FTimer; }

    // Tells the user; set by the owner.
    std::function<void()> OnTell;

private:
    QTimer FTimer;
    bool FTold = false;
    bool FFailing = false;
    bool FStopped = false;
};
