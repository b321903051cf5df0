#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

// The one hidden application resource object of a process: the global
// closing flag that long waits poll, the state of the internet connection,
// the single-instance test and the language operations. It owns no window;
// the translated dialogs live in foundation/ui.

// The message number of "ProgramReShowWindow", set when the form is created.
extern quint32 ReShowWindowMessage;
// Name of the single-instance lock; the program's start sets it ("kavo").
extern QString InstanceMutexName;

class TfmUltraGlobalRes : public QObject
{
public:
    using TNotifyEvent = std::function<void(TfmUltraGlobalRes *Sender)>;

    explicit TfmUltraGlobalRes(QObject *Owner = nullptr);
    ~TfmUltraGlobalRes() override;

    // Set once the program has begun to shut down; read from any thread.
    bool Exiting() const { return FExiting.load(std::memory_order_relaxed); }
    void SetExiting(bool Value);

    bool IsOffline() const { return FOffline.load(); }
    void SetOffline(bool Value);
    // Probes ProbeHosts (host, port) with a TCP connection each, the second
    // only when the first fails; Offline when none answers. Runs on a worker
    // thread too; blocks up to ProbeTimeoutMs per host.
    void CheckInternetConnection();
    std::vector<std::pair<QString, quint16>> ProbeHosts { { QStringLiteral("www.baidu.com"), 80 },
                                                          { QStringLiteral("www.qq.com"), 80 } };
    int ProbeTimeoutMs = 5000;
    TNotifyEvent OnOfflineChange;

    // Claims the single-instance lock InstanceMutexName in one atomic step.
    // True when another process holds it; False when this process now does
    // (it keeps the claim until it ends).
    bool IsPrevInstanceRunning();
    // False when this process is the first instance. Otherwise asks the
    // first instance's main window (the endpoint named MainFormClassName) to
    // show itself with ReShowWindowMessage, and answers True only when it
    // did. While the other instance is still starting or already ending it
    // keeps trying until ReShowTimeoutMs has passed, and claims the lock
    // itself when the other instance ends; False when nobody answered, so
    // the caller carries on as a first start.
    bool ActivatePrevInstance(const QString &MainFormClassName);
    int ReShowTimeoutMs = 10000;
    // The claim lasts until the process ends, so that a start during this
    // process's shut-down still finds it running.
    void ReleaseInstanceMutex();

private:
    std::atomic<bool> FExiting { false };
    std::atomic<bool> FOffline { false };
};

// The global form, nullptr before CreateUltraGlobalRes.
TfmUltraGlobalRes *UltraGlobalRes();
// Creates the global form once (owned by the application object when there
// is one); later calls do nothing.
void CreateUltraGlobalRes();
// Frees the global form (for the end of a program or a test).
void FreeUltraGlobalRes();
// Exiting of the global form; False before it exists.
bool IsExiting();
