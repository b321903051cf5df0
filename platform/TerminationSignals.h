#pragma once

#include <QObject>

#include <functional>
#include <initializer_list>
#include <memory>

// Ending signals (SIGTERM, SIGINT, SIGHUP) turned into calls on the event
// loop of the thread that installed them, through a self-pipe: the signal
// handler only writes the signal's number to a socket, which a notifier
// reads. What runs then may do anything a GUI-thread handler may, such as
// saving and quitting. One object per process receives the signals.
namespace platform {

class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Catches signals from now on. False when another object already
    // catches them or the pipe cannot be made.
    bool install(std::initializer_list<int> numbers);
    bool isInstalled() const;

    // Called on this object's thread with each signal caught.
    std::function<void(int signal)> OnSignal;

private:
    void readSignals();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
