// HitwallAX: the chart browser. Shows the chart lists of its engine files,
// refreshed every two days, its specials and a quick search; the songs
// checked there go to kavo.

#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "hitwallax/AddDownTasksWnd.h"
#include "hitwallax/BatchDownEnginesManager.h"
#include "platform/TerminationSignals.h"
#include "web/WebContentGetter.h"

#include <QApplication>

#include <memory>

#include <csignal>
#include <cstdio>

namespace {

// One line on the standard output for each state the lists reach, for
// whoever started the program.
void Report(const char *Text)
{
    std::fprintf(stdout, "HitwallAX: %s\n", Text);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    PrepareWebEngine();
    QApplication app(argc, argv);
    InitAppPaths();
    CreateUltraGlobalRes();
    platform::TerminationSignals endings;
    endings.OnSignal = [](int) {
        UltraGlobalRes()->SetExiting(true);
        QApplication::quit();
    };
    endings.install({SIGTERM, SIGINT, SIGHUP});

    int code = 0;
    {
        std::unique_ptr<TfmAddDownTasks> window = TfmAddDownTasks::CreateAddDownTasks();
        window->OnAddSong = [](TfmAddDownTasks *Sender) { Sender->HandOffKeyword(); };
        TMdrBatchDownEnginesManager *manager = window->BatchDownMan();
        // The window's own handlers first, then the report.
        manager->OnLoadDone = [loaded = manager->OnLoadDone](TMdrBatchDownEnginesManager *Sender) {
            loaded(Sender);
            Report("lists loaded from the cache");
        };
        manager->OnUpdateDone = [](TMdrBatchDownEnginesManager *) { Report("lists refreshed"); };
        window->show();
        window->LoadEngines(false);
        code = QApplication::exec();
    }
    FreeUltraGlobalRes();
    return code;
}
