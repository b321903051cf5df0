#pragma once

// Counts the free search slots of the now-playing engine: a search takes one
// and gives it back when it ends.
class TMultiSearchClientList
{
public:
    int ClientCount = 1;

    // 0 when a slot is free, -1 when none is.
    int AllClientsBusy() const { return ClientCount <= 0 ? -1 : 0; }
    void AcquireClient() { --ClientCount; }
    void ReleaseClient() { ++ClientCount; }
    void ResetClients() { ClientCount = 1; }
};
