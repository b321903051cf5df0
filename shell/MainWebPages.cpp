// The main window's web pages: the chart viewer of module 0 and the
// recommendation strip of the bottom bar.

#include "shell/DownMain.h"

#include "foundation/UltraShell.h"
#include "libraryui/WebLinks.h"
#include "nowplaying/widgets/PlayCenterWnd.h"

#include "shell/BillboardView.h"
#include "shell/CommandDispatcher.h"
#include "shell/RecommendStrip.h"
#include "shell/ShellCommands.h"
#include "shell/WebSongFuncWnd.h"

#include <QStackedWidget>
#include <QWebEngineView>

#include <spdlog/spdlog.h>

// Runs to the end once only: a second call stops at the guard, so module 0 keeps its one viewer
// and the handlers are set a single time.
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
        // The handler outlives this call, so it looks at the viewer again each time it runs.
        if (!FBillboardViewer)
            return;
        // Going home also moves the keyboard focus into the web view, if the viewer has one by
        // then.
        FBillboardViewer->ShowHome();
        if (QWebEngineView *view = FBillboardViewer->wbBillboard())
            view->setFocus();
    };
    SetModuleForm(0, FBillboardViewer);
    FBillboardViewer->LoadAndShowHome();
}

// Once shutdown has begun the strip starts no more loads.
void TfmZa3DerIrav::LoadRecommendStrip(bool Offline)
{
    if (!FShutdownStarted)
        FRecommendStrip->Load(Offline);
}

// ---------------------------------------------------------------- a song's web pages

TMdrMediaFunctionEx *TfmZa3DerIrav::MediaFunctions()
{
    // Made on first use and then shared by the ring, send and lyric requests, which is why each of
    // them calls Clear before it sets its title.
    if (!FMediaFunctions) {
        FMediaFunctions = new TMdrMediaFunctionEx(this);
        // The ring and send pages come back here and open in a fresh
        // web-song window of the kind asked for.
        FMediaFunctions->OnOpenUrl = [this](TMdrMediaFunctionEx *, const QString &Url, const QString &) {
            ShowWebSongPage(FWebSongKind, Url);
        };
    }
    return FMediaFunctions;
}

void TfmZa3DerIrav::OpenSongWebPage(int kind, const QString &songName)
{
    TMdrMediaFunctionEx *functions = MediaFunctions();
    // Must be set before a page is opened: the OnOpenUrl handler takes no kind of its own and
    // reads it from here.
    FWebSongKind = kind;
    functions->Clear();
    functions->Title = songName;
    const bool opened = kind == TfmWebSongFunc::wsfRing ? functions->OpenRingPage() : functions->OpenSendSongPage();
    // A page that could not be opened is reported under the translated name of the function asked
    // for.
    if (!opened)
        ShowSiteNotConfigured(
            Translator.GetText(kind == TfmWebSongFunc::wsfRing ? QStringLiteral("Ring") : QStringLiteral("Send")));
}

// Unlike the ring and send pages, the lyric address is returned to the caller here and opened with
// OpenWebPage, so FWebSongKind plays no part.
void TfmZa3DerIrav::SearchSongLyric(const QString &songName)
{
    TMdrMediaFunctionEx *functions = MediaFunctions();
    functions->Clear();
    functions->Title = songName;
    const QString url = functions->GetLyricSearchUrl();
    if (url.isEmpty()) {
        spdlog::info("lyric search: no address is set");
        ShowSiteNotConfigured(Translator.GetText(QStringLiteral("PlayPanel_Lyric")));
        return;
    }
    OpenWebPage(url, false);
}

// FPlayCenter must exist before this is called. Each handler reads the song's name from EventText1
// of its sender at the moment it fires.
void TfmZa3DerIrav::BindSongWebPages()
{
    TfmPlayCenter *center = FPlayCenter;
    center->OnSearchLyric = [this](TfmPlayCenter *sender) { SearchSongLyric(sender->EventText1); };
    center->OnSetSongRing = [this](TfmPlayCenter *sender) {
        OpenSongWebPage(TfmWebSongFunc::wsfRing, sender->EventText1);
    };
    center->OnSendSong = [this](TfmPlayCenter *sender) {
        OpenSongWebPage(TfmWebSongFunc::wsfSendSong, sender->EventText1);
    };
}
