// HitwallAX: the chart browser. For now it shows the chart lists of its
// engine files, refreshed every two days, and its specials in a read-only
// tree; the browser window takes the tree's place.

#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "hitwallax/BatchDownEnginesManager.h"
#include "hitwallax/BatchDownSpecialItem.h"
#include "hitwallax/ChartListsTree.h"
#include "platform/TerminationSignals.h"
#include "web/WebContentGetter.h"

#include <QApplication>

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
        TMdrBatchDownEnginesManager manager;
        TChartListsTree tree(&manager);
        manager.OnNotifyMsg = [&tree](TMdrBatchDownEnginesManager *Sender) { tree.ShowNotice(Sender->NotifyMsg()); };
        manager.OnSongListUpdateDone = [&tree](TMdrBatchDownEnginesManager *) { tree.Rebuild(); };
        manager.OnLoadDone = [&tree](TMdrBatchDownEnginesManager *) {
            tree.Rebuild();
            tree.ShowNotice(QString());
            Report("lists loaded from the cache");
        };
        manager.OnRefreshGUI = [&tree](TMdrBatchDownEnginesManager *) {
            tree.Rebuild();
            tree.ShowNotice(QString());
        };
        manager.OnUpdateDone = [](TMdrBatchDownEnginesManager *) { Report("lists refreshed"); };
        manager.Specials()->LoadSpecials();
        tree.Rebuild();
        tree.show();
        manager.StartUpdate(false);
        code = QApplication::exec();
    }
    FreeUltraGlobalRes();
    return code;
}
