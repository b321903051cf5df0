#include "controls/UltraWndProcHook.h"

#include "platform/MessageWindow.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace {

TUltraWndProcHook *gManager = nullptr;
TUltraReleaser *gReleaser = nullptr;
quint64 gLastChainId = 0;

platform::MessageId ReleaseMessage()
{
    static const platform::MessageId id = platform::registerMessage(u"CM_RELEASE");
    return id;
}

bool ValidList(int which)
{
    return which == uhwBefore || which == uhwAfter;
}

} // namespace

bool HookWindowProc(QObject *Form, int Which, TUltraMessageHook *Callback, void *Data)
{
    if (!Form || !Callback || !ValidList(Which))
        return false;
    TUltraHookInfos *chain = TUltraWndProcHook::Instance()->ChainFor(Form);
    chain->Add(Which, Callback, Data);
    chain->Install();
    return true;
}

bool UnhookWindowProc(QObject *Form, int Which, TUltraMessageHook *Callback, void *Data)
{
    if (!Form || !Callback || !ValidList(Which) || !gManager)
        return false;
    TUltraHookInfos *chain = gManager->Find(Form);
    if (!chain || !chain->Remove(Which, Callback, Data))
        return false;
    if (chain->Empty())
        chain->Uninstall();
    return true;
}

// TUltraScopedHook

TUltraScopedHook::TUltraScopedHook(QObject *form, int which, TUltraMessageHook *hook, void *data)
    : FWhich(which)
    , FHook(hook)
    , FData(data)
{
    if (HookWindowProc(form, which, hook, data))
        FForm = form;
}

TUltraScopedHook::~TUltraScopedHook()
{
    if (FForm)
        UnhookWindowProc(FForm, FWhich, FHook, FData);
}

// TUltraHookSite

bool TUltraHookSite::DispatchHookedEvent(QEvent *event)
{
    return FChain ? FChain->Dispatch(event) : OwnEvent(event);
}

void TUltraHookSite::ReleaseHooks(QObject *self)
{
    if (gManager)
        gManager->Notification(self);
}

// TUltraHookInfos

TUltraHookInfos::TUltraHookInfos(QObject *form, TUltraWndProcHook *manager)
    : FId(++gLastChainId)
    , FForm(form)
    , FSite(dynamic_cast<TUltraHookSite *>(form))
    , FManager(manager)
{
}

TUltraHookInfos::~TUltraHookInfos()
{
    if (FManager)
        FManager->Unlist(this);
    Uninstall();
}

void TUltraHookInfos::Add(int which, TUltraMessageHook *hook, void *data)
{
    Nodes &list = FHooks[which];
    const auto node = list.insert(list.end(), Node{ hook, data });
    // Dispatches that have run out of this list call the new hook too.
    for (Frame &frame : FStack)
        if (frame.Next[which] == list.end())
            frame.Next[which] = node;
}

bool TUltraHookInfos::Remove(int which, TUltraMessageHook *hook, void *data)
{
    Nodes &list = FHooks[which];
    const auto node = std::find_if(list.begin(), list.end(), [&](const Node &n) {
        return n.Hook == hook && n.Data == data;
    });
    if (node == list.end())
        return false;
    for (Frame &frame : FStack)
        if (frame.Next[which] == node)
            ++frame.Next[which];
    list.erase(node);
    return true;
}

void TUltraHookInfos::Install()
{
    if (FInstalled || FReleased)
        return;
    if (FSite)
        FSite->FChain = this;
    else
        FForm->installEventFilter(this);
    FInstalled = true;
}

void TUltraHookInfos::Uninstall()
{
    if (!FInstalled || FReleased)
        return;
    if (FSite)
        FSite->FChain = nullptr;
    else
        FForm->removeEventFilter(this);
    FInstalled = false;
}

void TUltraHookInfos::Release()
{
    if (FReleased)
        return;
    FReleased = true;
    // The form is going away: let go of it without touching it further. A
    // filter left on a dying object is dropped with it.
    if (FInstalled && FSite)
        FSite->FChain = nullptr;
    FInstalled = false;
    if (FManager)
        FManager->Unlist(this);
    TUltraReleaser::Instance()->Release(this);
}

bool TUltraHookInfos::Dispatch(QEvent *event, bool *taken)
{
    if (taken)
        *taken = true;
    TUltraHookMessage message{ FForm, event, nullptr, false };
    // Frames are addressed by index: a nested dispatch may grow the stack.
    FStack.push_back(Frame{ { FHooks[uhwBefore].begin(), FHooks[uhwAfter].end() } });
    const std::size_t frame = FStack.size() - 1;
    struct Pop
    {
        TUltraHookInfos *chain;
        ~Pop() { chain->EndDispatch(); }
    } pop{ this };

    if (RunHooks(frame, uhwBefore, message) || FReleased)
        return message.Result;
    if (!FSite && FHooks[uhwAfter].empty()) {
        // Nothing to run after it: the event goes on through Qt's delivery.
        if (taken)
            *taken = false;
        return message.Result;
    }
    message.Result = OwnEvent(event);
    if (FReleased)
        return message.Result;
    FStack[frame].Next[uhwAfter] = FHooks[uhwAfter].begin();
    RunHooks(frame, uhwAfter, message);
    return message.Result;
}

bool TUltraHookInfos::RunHooks(std::size_t frame, int which, TUltraHookMessage &message)
{
    while (!FReleased && FStack[frame].Next[which] != FHooks[which].end()) {
        // Step past the node before calling it: the hook may remove it.
        const Node node = *FStack[frame].Next[which]++;
        message.Data = node.Data;
        if (node.Hook->MessageHook(message))
            return true;
    }
    return false;
}

bool TUltraHookInfos::OwnEvent(QEvent *event)
{
    return FSite ? FSite->OwnEvent(event) : FForm->event(event);
}

void TUltraHookInfos::EndDispatch()
{
    FStack.pop_back();
    if (FStack.empty() && FFreeWhenDone && gReleaser) {
        FFreeWhenDone = false;
        gReleaser->Post(this);
    }
}

bool TUltraHookInfos::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != FForm || !FInstalled || FReleased)
        return false;
    // An event the chain has taken must not be delivered again; nor may Qt
    // touch an object that one of the hooks has freed.
    bool taken = false;
    Dispatch(event, &taken);
    return taken;
}

// TUltraWndProcHook

TUltraWndProcHook *TUltraWndProcHook::Instance()
{
    if (!gManager) {
        gManager = new TUltraWndProcHook;
        qAddPostRoutine([] { delete std::exchange(gManager, nullptr); });
    }
    return gManager;
}

TUltraWndProcHook::~TUltraWndProcHook()
{
    const auto chains = FChains.values();
    FChains.clear();
    for (TUltraHookInfos *chain : chains) {
        chain->FManager = nullptr;
        delete chain;
    }
}

TUltraHookInfos *TUltraWndProcHook::ChainFor(QObject *form)
{
    if (TUltraHookInfos *chain = Find(form))
        return chain;
    auto *chain = new TUltraHookInfos(form, this);
    FChains.insert(form, chain);
    // Forms built on TUltraHookedForm say so earlier, from their destructor.
    connect(form, &QObject::destroyed, this, &TUltraWndProcHook::Notification);
    return chain;
}

void TUltraWndProcHook::Notification(QObject *component)
{
    if (TUltraHookInfos *chain = Find(component))
        chain->Release();
}

void TUltraWndProcHook::Unlist(TUltraHookInfos *chain)
{
    FChains.remove(chain->FForm);
    chain->FManager = nullptr;
}

// TUltraReleaser

TUltraReleaser *TUltraReleaser::Instance()
{
    if (!gReleaser) {
        gReleaser = new TUltraReleaser;
        qAddPostRoutine([] { delete std::exchange(gReleaser, nullptr); });
    }
    return gReleaser;
}

TUltraReleaser::TUltraReleaser() : FWindow(std::make_unique<platform::MessageWindow>())
{
    FWindow->setHandler(ReleaseMessage(), [this](const platform::Message &message) {
        Free(quint64(message.wParam));
        return qintptr(0);
    });
}

TUltraReleaser::~TUltraReleaser()
{
    for (TUltraHookInfos *chain : std::exchange(FChains, {}))
        delete chain;
}

void TUltraReleaser::Release(TUltraHookInfos *chain)
{
    if (std::find(FChains.begin(), FChains.end(), chain) != FChains.end())
        return;
    FChains.push_back(chain);
    Post(chain);
}

void TUltraReleaser::Post(const TUltraHookInfos *chain)
{
    // The chain goes by its id and is looked up again when the message comes.
    FWindow->post(platform::Message{ ReleaseMessage(), qintptr(chain->Id()), 0, {} });
}

void TUltraReleaser::Free(quint64 id)
{
    const auto it = std::find_if(FChains.begin(), FChains.end(),
                                 [id](const TUltraHookInfos *chain) { return chain->Id() == id; });
    if (it == FChains.end())
        return;
    TUltraHookInfos *chain = *it;
    // A nested event loop inside one of its hooks: the dispatch below it
    // still runs on this chain, which goes when that dispatch ends.
    if (chain->Dispatching()) {
        chain->FFreeWhenDone = true;
        return;
    }
    FChains.erase(it);
    delete chain;
}
