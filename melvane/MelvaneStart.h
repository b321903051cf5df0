#pragma once

#include <QStringList>

#include <memory>

class QObject;

namespace melvane {

class TfmMelvane;

// One run of Melvane in this process, for main and for tests (the
// QApplication exists already). Start claims the instance lock "Melvane":
// a second start asks the running one to show its window and does nothing
// else. The first makes the global forms, reads Melvane.ini, makes the main
// window and listens under "TfmMelvane" for the re-show and the end request
// (13028); the ending signals and the end of the session end it in order
// too, and a logout's commit request saves without ending it.
class TMelvaneStart
{
public:
    enum class TStarted { First, Second, NotAnswering };
    static constexpr const char *InstanceName = "Melvane";
    static constexpr int ReShowTimeoutMs = 10000;

    explicit TMelvaneStart(QStringList arguments);
    ~TMelvaneStart();
    TMelvaneStart(const TMelvaneStart &) = delete;
    TMelvaneStart &operator=(const TMelvaneStart &) = delete;

    TStarted Start();
    // Null unless Start answered First.
    TfmMelvane *MainWindow() const;
    // The main window freed, the settings and the global forms released and
    // the instance lock given up; also on destruction.
    void Finish();

private:
    void ListenForEndRequests();

    QStringList FArguments;
    std::unique_ptr<TfmMelvane> FMainWindow;
    std::unique_ptr<QObject> FRequests; // receiver and signals
    bool FFirst = false;
};

// The program's body after the QApplication is made: Start, the event loop
// while this is the first instance, Finish. The exit code.
int RunMelvane(const QStringList &arguments);

} // namespace melvane
