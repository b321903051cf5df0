#pragma once

#include "PrivateSessionBus.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

// The desktop's file manager on a bus of the test's own: it keeps the items
// it was asked to show. It leaves the bus when it goes.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    ~FakeFileManager() override
    {
        if (m_connection.isEmpty())
            return;
        QDBusConnection(m_connection).unregisterService(serviceName());
        QDBusConnection::disconnectFromBus(m_connection);
    }

    static QString serviceName() { return QStringLiteral("org.freedesktop.FileManager1"); }

    // Connects to the bus at address under connectionName and serves this
    // object at the file manager's path.
    bool exportOn(const QString &address, const QString &connectionName)
    {
        m_connection = connectionName;
        return QDBusConnection::connectToBus(address, connectionName)
            .registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this, QDBusConnection::ExportAllSlots);
    }

    // Takes the file manager's name on that bus.
    bool claimService() { return QDBusConnection(m_connection).registerService(serviceName()); }

    QStringList shown;

public slots:
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }

private:
    QString m_connection;
};

// A bus of the test's own, made the session's, with the file manager on it.
class FileManagerOnOwnBus
{
public:
    bool start()
    {
        if (!bus.start() || bus.address().isEmpty())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        return manager.exportOn(bus.address(), QStringLiteral("fake-fm")) && manager.claimService();
    }

    testsupport::PrivateSessionBus bus;
    FakeFileManager manager;
};
