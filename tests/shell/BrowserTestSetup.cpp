// The browser engine takes its settings before the application object of
// the test program exists.

#include "shell/QuietWebPage.h"
#include "web/WebContentGetter.h"

#include <QByteArray>
#include <QtGlobal>

namespace {

const bool prepared = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareWebEngine();
    RegisterKavoWebScheme();
    return true;
}();

} // namespace
