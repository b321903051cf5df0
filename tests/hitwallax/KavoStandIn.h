#pragma once

#include "foundation/KavoEndpoint.h"
#include "platform/LocalMessaging.h"

#include "QtApp.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Receives in this process under kavo's endpoint, as the running kavo does,
// and keeps every message it was sent. Served by this thread's event loop.
class KavoStandIn
{
public:
    bool listen()
    {
        m_endpoint.OnMessage = [this](const platform::LocalMessage &message) {
            m_messages.push_back(message);
            return platform::LocalReply{1, {}};
        };
        return m_endpoint.listen(CommandForwarding::EndpointName());
    }
    const std::vector<platform::LocalMessage> &messages() const { return m_messages; }
    // The texts of the messages, in the order they came.
    QStringList texts() const
    {
        QStringList list;
        for (const platform::LocalMessage &message : m_messages)
            list.append(CommandForwarding::DecodeText(message.data));
        return list;
    }
    bool waitForMessages(int count, int timeoutMs = 30000) const
    {
        return testsupport::processEventsUntil([&] { return int(m_messages.size()) >= count; }, timeoutMs);
    }

private:
    platform::LocalEndpoint m_endpoint;
    std::vector<platform::LocalMessage> m_messages;
};
