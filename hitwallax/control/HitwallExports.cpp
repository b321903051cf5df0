// The library's C functions: the class factory, the unload answer, the
// registration file and the host's preparation.

#include "hitwallax/control/HitwallAX.h"
#include "hitwallax/control/HitwallControl.h"
#include "hitwallax/control/HitwallRegistration.h"
#include "web/WebContentGetter.h"

#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QThread>
#include <QWindow>

#include <cstdlib>
#include <cstring>

// The host's handle: valid until DestroyControl, also after the control
// went with the host's widget that held it.
struct HitwallControl
{
    QPointer<THitwall> Form;
};

namespace {

bool SameGuid(const HitwallGuid *A, const HitwallGuid &B)
{
    return A && std::memcmp(A, &B, sizeof B) == 0;
}

// Off the application's thread nothing may touch the widgets.
HRESULT CheckThread()
{
    if (!qApp || !qobject_cast<QApplication *>(qApp))
        return HITWALL_E_UNEXPECTED;
    if (QThread::currentThread() != qApp->thread())
        return HITWALL_RPC_E_WRONG_THREAD;
    return HITWALL_S_OK;
}

// A widget of this process, else a foreign window where the platform can
// hold one; the control shows in its own window for 0.
HRESULT PlaceControl(THitwall &Form, uintptr_t Parent)
{
    if (Parent == 0) {
        Form.ShowAsWindow();
        return HITWALL_S_OK;
    }
    if (QWidget *host = QWidget::find(WId(Parent))) {
        Form.setParent(host);
        if (host->layout())
            host->layout()->addWidget(&Form);
        else
            Form.resize(host->size());
        Form.show();
        return HITWALL_S_OK;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return HITWALL_E_INVALIDARG;
    QWindow *foreign = QWindow::fromWinId(WId(Parent));
    if (!foreign)
        return HITWALL_E_INVALIDARG;
    Form.winId();
    Form.windowHandle()->setParent(foreign);
    Form.resize(foreign->size());
    Form.show();
    return HITWALL_S_OK;
}

HRESULT CreateControl(uintptr_t Parent, HitwallControl **Control)
{
    if (!Control)
        return HITWALL_E_POINTER;
    *Control = nullptr;
    if (const HRESULT thread = CheckThread(); thread != HITWALL_S_OK)
        return thread;
    auto control = std::make_unique<HitwallControl>();
    auto form = std::make_unique<THitwall>();
    if (const HRESULT placed = PlaceControl(*form, Parent); placed != HITWALL_S_OK)
        return placed;
    control->Form = form.release();
    *Control = control.release();
    return HITWALL_S_OK;
}

HRESULT DestroyControl(HitwallControl *Control)
{
    if (!Control)
        return HITWALL_E_POINTER;
    if (const HRESULT thread = CheckThread(); thread != HITWALL_S_OK)
        return thread;
    // A control whose widget went with the host's is gone already.
    if (THitwall *form = Control->Form)
        form->Release();
    delete Control;
    return HITWALL_S_OK;
}

void *Widget(HitwallControl *Control)
{
    return Control ? static_cast<QWidget *>(Control->Form.data()) : nullptr;
}

// The control of a handle on the application's thread: E_UNEXPECTED for one
// that went with the host's widget.
HRESULT FormOf(HitwallControl *Control, THitwall *&Form)
{
    if (!Control)
        return HITWALL_E_POINTER;
    if (const HRESULT thread = CheckThread(); thread != HITWALL_S_OK)
        return thread;
    Form = Control->Form;
    return Form ? HITWALL_S_OK : HITWALL_E_UNEXPECTED;
}

HRESULT GetProperty(HitwallControl *Control, int32_t DispId, HitwallValue *Value)
{
    THitwall *form = nullptr;
    if (!Value)
        return HITWALL_E_POINTER;
    const HRESULT found = FormOf(Control, form);
    return found == HITWALL_S_OK ? form->GetProperty(DispId, *Value) : found;
}

HRESULT PutProperty(HitwallControl *Control, int32_t DispId, const HitwallValue *Value)
{
    THitwall *form = nullptr;
    if (!Value)
        return HITWALL_E_POINTER;
    const HRESULT found = FormOf(Control, form);
    return found == HITWALL_S_OK ? form->PutProperty(DispId, *Value) : found;
}

HRESULT Invoke(HitwallControl *Control, int32_t DispId)
{
    THitwall *form = nullptr;
    const HRESULT found = FormOf(Control, form);
    return found == HITWALL_S_OK ? form->Invoke(DispId) : found;
}

HRESULT Advise(HitwallControl *Control, const HitwallEventSink *Sink)
{
    THitwall *form = nullptr;
    const HRESULT found = FormOf(Control, form);
    if (found == HITWALL_S_OK)
        form->SetSink(Sink);
    return found;
}

void FreeValue(HitwallValue *Value)
{
    if (!Value)
        return;
    std::free(Value->String);
    *Value = HitwallValue{};
}

const HitwallClassFactory Factory = {
    sizeof(HitwallClassFactory),
    CreateControl,
    DestroyControl,
    Widget,
    GetProperty,
    PutProperty,
    Invoke,
    Advise,
    FreeValue,
};

const HitwallGuid IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const HitwallGuid IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

} // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const HitwallGuid *ClassId,
                                                                 const HitwallGuid *InterfaceId, void **Out)
{
    if (!Out)
        return HITWALL_E_POINTER;
    *Out = nullptr;
    if (!SameGuid(ClassId, CLSID_Hitwall))
        return HITWALL_CLASS_E_CLASSNOTAVAILABLE;
    if (InterfaceId && !SameGuid(InterfaceId, IID_IClassFactory) && !SameGuid(InterfaceId, IID_IUnknown))
        return HITWALL_E_INVALIDARG;
    *Out = const_cast<HitwallClassFactory *>(&Factory);
    return HITWALL_S_OK;
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow(void)
{
    // A control's workers end before it is freed, so none outlives it.
    return THitwall::LiveCount() == 0 ? HITWALL_S_OK : HITWALL_S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer(void)
{
    return HitwallRegistration::Register() ? HITWALL_S_OK : HITWALL_SELFREG_E_CLASS;
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer(void)
{
    return HitwallRegistration::Unregister() ? HITWALL_S_OK : HITWALL_SELFREG_E_CLASS;
}

__attribute__((visibility("default"))) void HitwallPrepareHost(void)
{
    PrepareWebEngine();
}

} // extern "C"
