#include "foundation/UltraGlobalRes.h"

#include "foundation/AppPaths.h"
#include "platform/InstanceLock.h"
#include "platform/LocalMessaging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>

#include <spdlog/spdlog.h>

#include <memory>

quint32 ReShowWindowMessage = 0;
QString InstanceMutexName;

namespace {

// Read by worker threads through IsExiting.
std::atomic<TfmUltraGlobalRes *> GlobalRes { nullptr };
std::unique_ptr<TfmUltraGlobalRes> UnownedGlobalRes;

// Held until the process ends, whatever happens to the form.
platform::InstanceLock *&InstanceClaim()
{
    static platform::InstanceLock *claim = nullptr;
    return claim;
}

constexpr int RetryPauseMs = 100;

} // namespace

TfmUltraGlobalRes::TfmUltraGlobalRes(QObject *Owner)
    : QObject(Owner)
{
    InitAppPaths();
    ReShowWindowMessage = platform::registerLocalMessage(u"ProgramReShowWindow");
}

TfmUltraGlobalRes::~TfmUltraGlobalRes()
{
    TfmUltraGlobalRes *self = this;
    GlobalRes.compare_exchange_strong(self, nullptr);
}

void TfmUltraGlobalRes::SetExiting(bool Value)
{
    if (Exiting() == Value)
        return;
    FExiting.store(Value);
    if (Value)
        ReleaseInstanceMutex();
}

void TfmUltraGlobalRes::SetOffline(bool Value)
{
    if (FOffline.exchange(Value) == Value)
        return;
    if (OnOfflineChange)
        OnOfflineChange(this);
}

void TfmUltraGlobalRes::CheckInternetConnection()
{
    bool online = false;
    for (const auto &[host, port] : ProbeHosts) {
        QTcpSocket socket;
        socket.connectToHost(host, port);
        online = socket.waitForConnected(ProbeTimeoutMs);
        socket.abort();
        if (online)
            break;
    }
    SetOffline(!online);
}

bool TfmUltraGlobalRes::IsPrevInstanceRunning()
{
    platform::InstanceLock *&claim = InstanceClaim();
    if (claim && claim->name() == InstanceMutexName && claim->isHeld())
        return false;
    auto lock = std::make_unique<platform::InstanceLock>(InstanceMutexName);
    if (!lock->claim())
        return true;
    delete claim;
    claim = lock.release();
    return false;
}

bool TfmUltraGlobalRes::ActivatePrevInstance(const QString &MainFormClassName)
{
    if (!IsPrevInstanceRunning())
        return false;
    const QDeadlineTimer deadline(ReShowTimeoutMs);
    for (;;) {
        const platform::LocalSendResult sent = platform::sendLocalMessage(
            MainFormClassName, { ReShowWindowMessage, {} }, static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        if (sent.delivered)
            return true;
        if (deadline.hasExpired())
            break;
        QThread::msleep(RetryPauseMs);
        if (!IsPrevInstanceRunning())
            return false; // the other instance has ended: this start is now the first
    }
    spdlog::warn("The running instance \"{}\" did not answer; starting anyway", InstanceMutexName.toStdString());
    return false;
}

void TfmUltraGlobalRes::ReleaseInstanceMutex()
{
    // Nothing to do: the claim is dropped by the system when the process ends.
}

TfmUltraGlobalRes *UltraGlobalRes()
{
    return GlobalRes.load();
}

void CreateUltraGlobalRes()
{
    if (GlobalRes.load())
        return;
    InitAppPaths();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        GlobalRes = new TfmUltraGlobalRes(app);
    } else {
        UnownedGlobalRes = std::make_unique<TfmUltraGlobalRes>();
        GlobalRes = UnownedGlobalRes.get();
    }
}

void FreeUltraGlobalRes()
{
    if (UnownedGlobalRes && GlobalRes.load() == UnownedGlobalRes.get())
        UnownedGlobalRes.reset();
    else
        delete GlobalRes.load();
}

bool IsExiting()
{
    const TfmUltraGlobalRes *res = GlobalRes.load();
    return res && res->Exiting();
}
