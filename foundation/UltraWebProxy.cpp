#include "foundation/UltraWebProxy.h"

bool TUltraWebProxy::ProxyUsed() const
{
    std::lock_guard lock(FLock);
    return FValues.ProxyUsed;
}

void TUltraWebProxy::SetProxyUsed(bool Value)
{
    std::lock_guard lock(FLock);
    FValues.ProxyUsed = Value;
}

QString TUltraWebProxy::ProxyAddress() const
{
    std::lock_guard lock(FLock);
    return FValues.ProxyAddress;
}

void TUltraWebProxy::SetProxyAddress(const QString &Value)
{
    std::lock_guard lock(FLock);
    FValues.ProxyAddress = Value;
}

int TUltraWebProxy::ProxyPort() const
{
    std::lock_guard lock(FLock);
    return FValues.ProxyPort;
}

void TUltraWebProxy::SetProxyPort(int Value)
{
    std::lock_guard lock(FLock);
    FValues.ProxyPort = Value;
}

QString TUltraWebProxy::ProxyUserName() const
{
    std::lock_guard lock(FLock);
    return FValues.ProxyUserName;
}

void TUltraWebProxy::SetProxyUserName(const QString &Value)
{
    std::lock_guard lock(FLock);
    FValues.ProxyUserName = Value;
}

QString TUltraWebProxy::ProxyPassword() const
{
    std::lock_guard lock(FLock);
    return FValues.ProxyPassword;
}

void TUltraWebProxy::SetProxyPassword(const QString &Value)
{
    std::lock_guard lock(FLock);
    FValues.ProxyPassword = Value;
}

TUltraWebProxySnapshot TUltraWebProxy::Snapshot() const
{
    std::lock_guard lock(FLock);
    return FValues;
}

void TUltraWebProxy::SetSnapshot(const TUltraWebProxySnapshot &Value)
{
    std::lock_guard lock(FLock);
    FValues = Value;
}

TUltraWebProxy &WebProxy()
{
    static TUltraWebProxy proxy;
    return proxy;
}
