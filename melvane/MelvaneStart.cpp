#include "melvane/MelvaneStart.h"

#include "controls/GlobalResource.h"
#include "controls/LocalGlobalResource.h"
#include "foundation/AppPaths.h"
#include "foundation/InstanceReceiver.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "media/FormatsCore.h"
#include "melvane/VaneMain.h"
#include "platform/SessionEnd.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QIcon>

#include <spdlog/spdlog.h>

#include <csignal>

namespace melvane {

TMelvaneStart::TMelvaneStart(QStringList arguments)
    : FArguments(std::move(arguments))
{}

TMelvaneStart::~TMelvaneStart()
{
    Finish();
}

TMelvaneStart::TStarted TMelvaneStart::Start()
{
    // The instance test comes before the global forms, which write the
    // language choice: a second start changes no file and hands nothing on.
    InstanceMutexName = QLatin1String(InstanceName);
    switch (ActivatePreviousInstance(QLatin1String(TfmMelvane::ClassName), ReShowTimeoutMs)) {
    case TPrevInstance::Answered: return TStarted::Second;
    case TPrevInstance::NotAnswering: return TStarted::NotAnswering;
    case TPrevInstance::None: break;
    }
    FFirst = true;
    CreateUltraGlobalRes();
    InitGlobalSettings(TMdrSettingsProgram::Melvane);
    // Before any file is read: Melvane takes MP3s through its own handler.
    TMdrFormatsCore::SetProgram(TMdrSettingsProgram::Melvane);
    CreateGlobalResource();
    // The library's texts: its questions, prompts, headers and rating menus.
    CreateLocalGlobalResource();
    // Once for the program: every window it opens, dialogs and message
    // boxes included, carries it.
    QApplication::setWindowIcon(QIcon(GetResourceFile(QStringLiteral("Images/Melvane.png"))));
    FMainWindow = std::make_unique<TfmMelvane>(FArguments);
    ListenForEndRequests();
    return TStarted::First;
}

TfmMelvane *TMelvaneStart::MainWindow() const
{
    return FMainWindow.get();
}

void TMelvaneStart::ListenForEndRequests()
{
    auto requests = std::make_unique<QObject>();
    auto *receiver = new TMdrInstanceReceiver(requests.get());
    TfmMelvane *window = FMainWindow.get();
    receiver->OnReShow = [window] { window->ShowFromOtherInstance(); };
    receiver->OnSaveAndQuit = [window] { window->CloseForExit(); };

    // In place of the desktop's end messages: the ending signals and the
    // session's end.
    auto *ending = new platform::TerminationSignals(requests.get());
    ending->OnSignal = [window](int number) {
        spdlog::info("Signal {}: ending saved", number);
        window->CloseForExit();
    };
    ending->install({SIGTERM, SIGINT, SIGHUP});
    // A logout's commit request may still be cancelled: it only saves. The
    // program ends when the session does.
    auto *session = new platform::SessionEnd(requests.get());
    session->OnCommitRequest = [window](QSessionManager &) { window->SaveForSession(); };
    session->OnEnd = [window] {
        spdlog::info("The session ends: ending saved");
        window->CloseForExit();
        return true;
    };
    // Last: whoever finds the program listening may also signal it, and
    // finds the handlers in place.
    receiver->Listen(QLatin1String(TfmMelvane::ClassName));
    FRequests = std::move(requests);
}

void TMelvaneStart::Finish()
{
    if (!FFirst)
        return;
    FFirst = false;
    QApplication::setWindowIcon(QIcon());
    FRequests.reset();
    if (FMainWindow) {
        FMainWindow->ShutDownOnce();
        FMainWindow.reset();
    }
    FreeLocalGlobalResource();
    FreeGlobalResource();
    FreeGlobalSettings();
    if (TfmUltraGlobalRes *res = UltraGlobalRes())
        res->ReleaseInstanceMutex();
    FreeUltraGlobalRes();
}

int RunMelvane(const QStringList &arguments)
{
    TMelvaneStart start(arguments);
    switch (start.Start()) {
    case TMelvaneStart::TStarted::Second: return 0;
    case TMelvaneStart::TStarted::NotAnswering:
        // No window or tray icon of this start's own to tell it with.
        TellUser(QStringLiteral("Melvane"), QStringLiteral("Melvane is not answering"),
                 QStringLiteral("Melvane is running but not answering; this start ends. Try again once it "
                                "answers, or end the running Melvane."));
        return 1;
    case TMelvaneStart::TStarted::First: break;
    }
    const int code = QApplication::exec();
    start.Finish();
    return code;
}

} // namespace melvane
