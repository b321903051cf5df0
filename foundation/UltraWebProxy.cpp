/*
 * Keeps one proxy setting that several threads may use and moves it to and from streams, ini files
 * and other proxy objects. The five values live in one struct behind one lock. Whatever needs more
 * than one of them takes a copy through Snapshot or replaces all through SetSnapshot, so no reader
 * sees a half-changed setting from a load or an assignment. The lock is not recursive: code that
 * holds it must not call another method that takes it.
 */
#include "foundation/UltraWebProxy.h"

#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraStream.h"

#include <QFile>
#include <QFileInfo>

namespace {
// SaveToStream writes this number and LoadFromStream compares it. A change to the order or types
// of the five values needs a new number, or older records would be misread.
constexpr qint32 proxyRecordVersion = 1;
}

TUltraWebProxy::TUltraWebProxy(TUltraComponent *owner) : TUltraItemObject(owner) {}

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
    // The returned string is copied before the guard releases the lock, so the caller's value is
    // not touched by a later setter.
    std::lock_guard lock(FLock);
    return FValues.ProxyAddress;
}

void TUltraWebProxy::SetProxyAddress(const QString &Value)
{
    // Each setter locks for its own field only. A reader can run between two setter calls; values
    // that belong together go through SetSnapshot.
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

platform::HttpProxy TUltraWebProxy::ClientProxy() const
{
    const TUltraWebProxySnapshot values = Snapshot();
    platform::HttpProxy proxy;
    // A proxy that is switched on but has no address counts as none: the default-constructed value
    // is returned.
    if (values.ProxyUsed && !values.ProxyAddress.isEmpty()) {
        proxy.host = values.ProxyAddress;
        proxy.port = values.ProxyPort;
        proxy.userName = values.ProxyUserName;
        proxy.password = values.ProxyPassword;
    }
    return proxy;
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

void TUltraWebProxy::LoadFromStream(TUltraStream &Stream)
{
    if (Stream.ReadInteger() == proxyRecordVersion) {
        // The values are gathered without the lock and published in one step, so clients are not
        // held up by the stream. The order of reads must match the writes in SaveToStream.
        TUltraWebProxySnapshot values;
        values.ProxyUsed = Stream.ReadBoolean();
        values.ProxyAddress = Stream.ReadString();
        values.ProxyPort = Stream.ReadInteger();
        values.ProxyUserName = Stream.ReadString();
        values.ProxyPassword = Stream.ReadString();
        SetSnapshot(values);
    }
    TUltraItemObject::LoadFromStream(Stream);
}

void TUltraWebProxy::SaveToStream(TUltraStream &Stream) const
{
    const TUltraWebProxySnapshot values = Snapshot();
    Stream.WriteInteger(proxyRecordVersion);
    Stream.WriteBoolean(values.ProxyUsed);
    Stream.WriteString(values.ProxyAddress);
    Stream.WriteInteger(values.ProxyPort);
    Stream.WriteString(values.ProxyUserName);
    Stream.WriteString(values.ProxyPassword);
    TUltraItemObject::SaveToStream(Stream);
}

void TUltraWebProxy::LoadFromIni(TUltraRegIniFile *IniFile, const QString &Section)
{
    if (!IniFile)
        return;
    IniFile->SetSection(Section);
    TUltraWebProxySnapshot values;
    // The defaults passed here stand in for missing keys, not the present values: a section with
    // none of the keys sets the proxy to unused, with port 80.
    values.ProxyUsed = IniFile->ReadBool(QStringLiteral("ProxyUsed"), false);
    values.ProxyAddress = IniFile->ReadString(QStringLiteral("ProxyAddress"), QString());
    values.ProxyPort = IniFile->ReadInteger(QStringLiteral("ProxyPort"), 80);
    values.ProxyUserName = IniFile->ReadString(QStringLiteral("ProxyUserName"), QString());
    values.ProxyPassword = IniFile->ReadString(QStringLiteral("ProxyPassword"), QString());
    SetSnapshot(values);
}

void TUltraWebProxy::SaveToIni(TUltraRegIniFile *IniFile, const QString &Section) const
{
    if (!IniFile)
        return;
    // One copy serves both the password test and the writes, so a password set by another thread
    // meanwhile cannot reach the file without the owner-only step.
    const TUltraWebProxySnapshot values = Snapshot();
    // The password stands in the file as entered: keep others from reading
    // it, from the first byte written on.
    if (!values.ProxyPassword.isEmpty())
        IniFile->SetOwnerOnly(true);
    IniFile->SetSection(Section);
    IniFile->WriteBool(QStringLiteral("ProxyUsed"), values.ProxyUsed);
    IniFile->WriteString(QStringLiteral("ProxyAddress"), values.ProxyAddress);
    IniFile->WriteInteger(QStringLiteral("ProxyPort"), values.ProxyPort);
    IniFile->WriteString(QStringLiteral("ProxyUserName"), values.ProxyUserName);
    IniFile->WriteString(QStringLiteral("ProxyPassword"), values.ProxyPassword);
}

void TUltraWebProxy::Assign(const TUltraComponent &Source)
{
    TUltraItemObject::Assign(Source);
    // A source of another class gives only the inherited part. Snapshot has released the source's
    // lock before SetSnapshot takes this one, so two proxies assigned to each other at the same
    // time cannot deadlock.
    if (const auto *other = dynamic_cast<const TUltraWebProxy *>(&Source); other && other != this)
        SetSnapshot(other->Snapshot());
}

ULTRA_REGISTER_CLASS(TUltraWebProxy)

TUltraWebProxy &WebProxy()
{
    // Made on the first call; the language guarantees that threads calling at the same time
    // construct it once.
    static TUltraWebProxy proxy;
    return proxy;
}
