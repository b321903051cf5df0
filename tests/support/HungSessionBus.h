#pragma once

#include "PrivateSessionBus.h"
#include "SilentBus.h"

#include <QTemporaryDir>

#include <ostream>

namespace testsupport {

// How the session bus hangs, or is away.
enum class BusHang {
    Silent,  // a socket that takes the connection and never answers
    Stopped, // the bus daemon is stopped
    Gone,    // nothing at the bus's address
};

struct BusHangCase
{
    const char *name;
    BusHang hang;
};

inline void PrintTo(const BusHangCase &c, std::ostream *out)
{
    *out << c.name;
}

// Every way, for a test run over all of them (::testing::ValuesIn).
inline constexpr BusHangCase BusHangCases[] = {
    {"a_socket_that_never_answers", BusHang::Silent},
    {"a_bus_daemon_that_is_stopped", BusHang::Stopped},
    {"no_bus_at_the_address", BusHang::Gone},
};

// A session bus that hangs that way, made the session's bus
// (DBUS_SESSION_BUS_ADDRESS) for the rest of the process: for a case in a
// process of its own (OwnProcess.h). Its address leads nowhere once this is
// gone, so that code still asking it then never reaches the user's bus.
class HungSessionBus
{
public:
    explicit HungSessionBus(BusHang hang)
    {
        QString address;
        switch (hang) {
        case BusHang::Silent: address = m_silent.address(); break;
        case BusHang::Stopped:
            if (m_daemon.start()) {
                m_daemon.pause();
                address = m_daemon.address();
            }
            break;
        case BusHang::Gone: address = nowhere(); break;
        }
        m_ready = !address.isEmpty();
        qputenv("DBUS_SESSION_BUS_ADDRESS", (m_ready ? address : nowhere()).toUtf8());
    }

    // False when the bus could not be made so.
    bool isReady() const { return m_ready; }
    // The socket of BusHang::Silent.
    const SilentBus &silent() const { return m_silent; }

private:
    QString nowhere() const { return QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus")); }

    QTemporaryDir m_dir;
    SilentBus m_silent;
    PrivateSessionBus m_daemon;
    bool m_ready = false;
};

} // namespace testsupport
