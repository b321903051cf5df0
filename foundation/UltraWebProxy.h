#pragma once

#include "foundation/UltraObjects.h"
#include "platform/HttpProxy.h"

#include <QString>

#include <mutex>

class TUltraRegIniFile;

// The five values of one proxy setting, copied out together.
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
// fields are guarded by a lock of their own. The password is kept as entered
// and never logged.
class TUltraWebProxy : public TUltraItemObject
{
    ULTRA_CLASS(TUltraWebProxy)

public:
    explicit TUltraWebProxy(TUltraComponent *owner = nullptr);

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
    // What a client goes through now: the proxy with its password when it is
    // used, else none.
    platform::HttpProxy ClientProxy() const;
    void SetSnapshot(const TUltraWebProxySnapshot &Value);

    // Record: Int32 version 1, ProxyUsed, ProxyAddress, ProxyPort,
    // ProxyUserName, ProxyPassword, then the inherited record. Another
    // version reads none of the five and leaves them as they are.
    void LoadFromStream(TUltraStream &Stream) override;
    void SaveToStream(TUltraStream &Stream) const override;
    // The five keys ProxyUsed, ProxyAddress, ProxyPort, ProxyUserName and
    // ProxyPassword in Section (which becomes the file's current section);
    // nothing when IniFile is null. Saving a password makes an ini file
    // readable by its owner only.
    void LoadFromIni(TUltraRegIniFile *IniFile, const QString &Section);
    void SaveToIni(TUltraRegIniFile *IniFile, const QString &Section) const;
    // The inherited part, then the five fields of another proxy.
    void Assign(const TUltraComponent &Source) override;

private:
    mutable std::mutex FLock;
    TUltraWebProxySnapshot FValues;
};

// The one process-wide proxy setting.
TUltraWebProxy &WebProxy();
