// The main window's web pages: the chart viewer of module 0 and the
// recommendation strip of the bottom bar.

#include "shell/DownMain.h"

#include "shell/BillboardView.h"
#include "shell/CommandDispatcher.h"
#include "shell/RecommendStrip.h"
#include "shell/ShellCommands.h"

#include <QStackedWidget>
#include <QWebEngineView>

void TfmZa3DerIrav::CreateBillboardViewer()
{
    if (FBillboardViewer)
        return;
    FBillboardViewer = new TfmBillboardViewer(fpModules);
    // A song link of a chart runs after the message that caught it.
    FBillboardViewer->OnCallBillboardUrl = [this](TfmBillboardViewer *sender) {
        FCommands->Dispatcher().PostProtocolCommand(sender->BillboardUrl);
    };
    OnChartHome = [this] {
        if (!FBillboardViewer)
            return;
        FBillboardViewer->ShowHome();
        if (QWebEngineView *view = FBillboardViewer->wbBillboard())
            view->setFocus();
    };
    SetModuleForm(0, FBillboardViewer);
    FBillboardViewer->LoadAndShowHome();
}

void TfmZa3DerIrav::LoadRecommendStrip(bool Offline)
{
    if (!FShutdownStarted)
        FRecommendStrip->Load(Offline);
}
