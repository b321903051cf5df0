// HitwallAX: the host of the chart browser control. It finds the control by
// class id through the registration files (else beside itself), reaches it
// through the library's C functions only and shows one control. "--register"
// and "--unregister" also write or remove the handler of "hitwall:" links,
// which start the program; a link's text is not read. While the control
// shows, the terminal gets only what a user acts on: the control's log lines
// and Qt's own messages go to HitwallAX.log in the program folder.

#include "foundation/AppPaths.h"
#include "foundation/ProgramLog.h"
#include "hitwallax/host/HitwallLocator.h"
#include "platform/SchemeHandler.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

const platform::SchemeHandler HitwallLinks = {QStringLiteral("hitwall"), QStringLiteral("hitwall-url.desktop"),
                                              QStringLiteral("URL:Hitwall Protocol"), QString()};

// One line on the standard output for whoever started the program.
void Report(const QString &Text)
{
    std::fprintf(stdout, "HitwallAX: %s\n", qPrintable(Text));
    std::fflush(stdout);
}

void Fail(const QString &Text)
{
    std::fprintf(stderr, "HitwallAX: %s\n", qPrintable(Text));
}

QString ThisProgram()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// The program registers the library it was installed with; a program moved
// away from it still finds the registered one.
QString LibraryToRegister(const QString &Folder)
{
    const QString beside = Folder + QStringLiteral("/libHitwallAX.so");
    return QFileInfo::exists(beside) ? beside
                                     : HitwallLocator::LibraryFor(QStringLiteral(HITWALL_CLSID_STRING), Folder);
}

int Register(const QString &Program, bool Unregister)
{
    const QString folder = QFileInfo(Program).absolutePath();
    THitwallLibrary library(Unregister ? HitwallLocator::LibraryFor(QStringLiteral(HITWALL_CLSID_STRING), folder)
                                       : LibraryToRegister(folder));
    if (!library.IsLoaded()) {
        Fail(library.Error());
        return 1;
    }
    if (Unregister) {
        const bool removed = library.UnregisterServer() == HITWALL_S_OK;
        return removed && platform::unregisterSchemeHandler(HitwallLinks) ? 0 : 1;
    }
    if (library.RegisterServer() != HITWALL_S_OK) {
        Fail(QStringLiteral("the control could not be registered"));
        return 1;
    }
    return platform::registerSchemeHandler(HitwallLinks, Program) ? 0 : 1;
}

int Show(int argc, char **argv, const QString &Program)
{
    // The program folder the control keeps its files in, beside it.
    InitAppPathsFor(Program);
    OpenProgramLog();
    LogQtMessages();
    const QString file =
        HitwallLocator::LibraryFor(QStringLiteral(HITWALL_CLSID_STRING), QFileInfo(Program).absolutePath());
    THitwallLibrary library(file);
    const HitwallClassFactory *factory = library.Factory();
    if (!factory) {
        Fail(library.IsLoaded() ? QStringLiteral("%1 makes no control").arg(file) : library.Error());
        return 1;
    }
    library.PrepareHost();
    QApplication app(argc, argv);
    // The desktop shows the control's window as the program's launcher's.
    QApplication::setDesktopFileName(QStringLiteral(KAVO_DESKTOP_ID));
    platform::TerminationSignals endings;
    endings.OnSignal = [](int) { QApplication::quit(); };
    endings.install({SIGTERM, SIGINT, SIGHUP});

    HitwallControl *control = nullptr;
    if (const HRESULT made = factory->CreateControl(0, &control); made != HITWALL_S_OK) {
        Fail(QStringLiteral("the control could not be made (0x%1)").arg(quint32(made), 8, 16, QLatin1Char('0')));
        return 1;
    }
    Report(QStringLiteral("showing the control of %1").arg(file));
    const int code = QApplication::exec();
    // Stops the control's workers before the application goes.
    factory->DestroyControl(control);
    spdlog::shutdown(); // the log's last lines reach the file
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    const QString program = ThisProgram();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--register") == 0)
            return Register(program, false);
        if (std::strcmp(argv[i], "--unregister") == 0)
            return Register(program, true);
    }
    return Show(argc, argv, program);
}
