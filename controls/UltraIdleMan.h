#pragma once

#include <QObject>

#include <deque>
#include <functional>

// Callbacks run each time the event loop of the thread that made the list
// runs out of events and is about to wait for more.
class TUltraIdleMan : public QObject
{
    Q_OBJECT
public:
    using TIdleProc = std::function<void(QObject *Sender)>;

    explicit TUltraIdleMan(QObject *owner = nullptr);
    ~TUltraIdleMan() override;

    // A new, empty slot at the end of the list for the caller to fill; it
    // stays where it is until the list is cleared.
    TIdleProc &AddIdleHandler();
    void ClearIdleHandlers();
    int Count() const { return int(FSlots.size()); }

private:
    void ApplicationIdle();

    std::deque<TIdleProc> FSlots;
    bool FRunning = false;
};
