#pragma once

#include <QString>

#include <mutex>

// The five values of one proxy setting, copied out in one piece.
struct TUltraWebProxySnapshot
{
    bool ProxyUsed = false;
    QString ProxyAddress;
    int ProxyPort = 80;
    QString ProxyUserName;
    QString ProxyPassword;
};

// The proxy setting that every HTTP and FTP client reads when it is prepared.
// The GUI thread writes it; client threads read it through Snapshot, so the
// fields are guarded by a lock of their own.
class TUltraWebProxy
{
public:
    TUltraWebProxy() = default;

    bool ProxyUsed() const;
    void SetProxyUsed(bool Value);
    QString ProxyAddress() const;
    void SetProxyAddress(const QString &Value);
    int ProxyPort() const;
    void SetProxyPort(int Value);
    QString ProxyUserName() const;
    void SetProxyUserName(const QString &Value);
    QString ProxyPassword() const;
    void SetProxyPassword(const QString &Value);

    TUltraWebProxySnapshot Snapshot() const;
    void SetSnapshot(const TUltraWebProxySnapshot &Value);

private:
    mutable std::mutex FLock;
    TUltraWebProxySnapshot FValues;
};

// The one process-wide proxy setting.
TUltraWebProxy &WebProxy();
