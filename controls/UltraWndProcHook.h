#pragma once

#include <QHash>
#include <QObject>

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

class QEvent;
class TUltraHookInfos;
class TUltraWndProcHook;

namespace platform {
class MessageWindow;
}

// Hook chains: several components watch or consume the events of one form
// without knowing of each other. Each hooked object has one chain with two
// lists of hooks, run in the order they were added: the "before" hooks, then
// the object's own handling, then the "after" hooks. GUI thread only.

// What a hook sees of one event.
struct TUltraHookMessage
{
    QObject *Target = nullptr; // the hooked object
    QEvent *Event = nullptr;
    void *Data = nullptr;      // what the hook was added with
    bool Result = false;       // what the object's event handler answers
};

// A hook answers true when it has handled the event fully: nothing after it
// sees the event then, not even the object itself.
class TUltraMessageHook
{
public:
    virtual bool MessageHook(TUltraHookMessage &Message) = 0;

protected:
    ~TUltraMessageHook() = default;
};

// Which list a hook goes to.
enum : int { uhwBefore = 0, uhwAfter = 1 };

// Adds Callback (with Data) at the end of Which list of Form's chain; a
// dispatch in progress that has run out of hooks in that list still calls it.
// False for a missing form or callback, or an unknown list.
bool HookWindowProc(QObject *Form, int Which, TUltraMessageHook *Callback, void *Data = nullptr);
// Removes the first hook of Which list with that callback and data; a
// dispatch that was about to call it goes on with the next. The chain steps
// out of the form's way once both lists are empty. False when there was no
// such hook.
bool UnhookWindowProc(QObject *Form, int Which, TUltraMessageHook *Callback, void *Data = nullptr);

// Keeps one hook in an object's chain for as long as it lives. The object
// may go first; the hook is then gone with its chain.
class TUltraScopedHook
{
public:
    TUltraScopedHook(QObject *form, int which, TUltraMessageHook *hook, void *data = nullptr);
    ~TUltraScopedHook();
    TUltraScopedHook(const TUltraScopedHook &) = delete;
    TUltraScopedHook &operator=(const TUltraScopedHook &) = delete;

    bool Hooked() const { return FForm; }

private:
    QObject *FForm = nullptr; // only a key for unhooking; may be gone
    int FWhich;
    TUltraMessageHook *FHook;
    void *FData;
};

// The part of a hooked form that the chain drives: the form's own handling,
// and the chain's slot in it. Use it through TUltraHookedForm.
class TUltraHookSite
{
public:
    TUltraHookSite(const TUltraHookSite &) = delete;
    TUltraHookSite &operator=(const TUltraHookSite &) = delete;

protected:
    TUltraHookSite() = default;
    ~TUltraHookSite() = default;

    // The event through the chain when one is installed, else straight to
    // the form.
    bool DispatchHookedEvent(QEvent *event);
    // Called first thing in the form's destruction: the chain lets go of it
    // at once and is freed later, outside the event that destroyed it.
    void ReleaseHooks(QObject *self);

private:
    friend class TUltraHookInfos;
    virtual bool OwnEvent(QEvent *event) = 0;

    TUltraHookInfos *FChain = nullptr;
};

// Base of our top-level forms (TUltraHookedForm<QWidget>, <QDialog>, ...):
// their event handler runs the before hooks, the form's own handling (the
// base class's event(), which calls the form's virtual handlers), then the
// after hooks.
//
// Other objects are hooked through an event filter. While they have before
// hooks only, an event the hooks leave alone goes on through Qt as usual.
// After hooks need the object's handling inside the chain, so the filter
// then calls the object's event() itself: event filters installed on the
// object before the chain do not see its events while it has after hooks.
template<class Base>
class TUltraHookedForm : public Base, public TUltraHookSite
{
public:
    using Base::Base;
    ~TUltraHookedForm() override { ReleaseHooks(this); }

protected:
    // Final so that no form handles an event past its hooks; forms handle
    // events in the base class's virtual handlers.
    bool event(QEvent *event) final { return DispatchHookedEvent(event); }

private:
    bool OwnEvent(QEvent *event) final { return Base::event(event); }
};

// The chain of one hooked object.
class TUltraHookInfos : public QObject
{
public:
    TUltraHookInfos(QObject *form, TUltraWndProcHook *manager);
    ~TUltraHookInfos() override;

    quint64 Id() const { return FId; }
    QObject *Form() const { return FForm; }
    bool Installed() const { return FInstalled; }
    bool Released() const { return FReleased; }
    bool Dispatching() const { return !FStack.empty(); }
    bool Empty() const { return FHooks[uhwBefore].empty() && FHooks[uhwAfter].empty(); }

    void Add(int which, TUltraMessageHook *hook, void *data);
    bool Remove(int which, TUltraMessageHook *hook, void *data);

    // Puts the chain in the form's way: the form's event handler, or an
    // event filter for other objects.
    void Install();
    void Uninstall();
    // The form is going away: no more dispatching; freed later.
    void Release();

    // Runs one event through the chain; the object's answer. taken tells
    // whether the chain dealt with the event to the end: a hook handled it,
    // the form went away, or the object's own handling ran inside the chain.
    bool Dispatch(QEvent *event, bool *taken = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TUltraWndProcHook;
    friend class TUltraReleaser;

    struct Node
    {
        TUltraMessageHook *Hook;
        void *Data;
    };
    using Nodes = std::list<Node>;
    // One per event being dispatched (events nest): the next hook of each list.
    struct Frame
    {
        Nodes::iterator Next[2];
    };

    bool RunHooks(std::size_t frame, int which, TUltraHookMessage &message);
    bool OwnEvent(QEvent *event);
    void EndDispatch();

    const quint64 FId;
    QObject *FForm;
    TUltraHookSite *FSite;
    TUltraWndProcHook *FManager;
    Nodes FHooks[2];
    std::vector<Frame> FStack;
    bool FInstalled = false;
    bool FReleased = false;
    bool FFreeWhenDone = false; // the releaser came while a dispatch was running
};

// Every chain of the process, by hooked object. One instance, made on first use.
class TUltraWndProcHook : public QObject
{
public:
    static TUltraWndProcHook *Instance();
    ~TUltraWndProcHook() override;

    TUltraHookInfos *Find(const QObject *form) const { return FChains.value(form); }
    int Count() const { return int(FChains.size()); }

    // The object is going away: its chain is released.
    void Notification(QObject *component);

private:
    friend class TUltraHookInfos;
    friend bool HookWindowProc(QObject *, int, TUltraMessageHook *, void *);

    TUltraWndProcHook() = default;
    TUltraHookInfos *ChainFor(QObject *form);
    void Unlist(TUltraHookInfos *chain);

    QHash<const QObject *, TUltraHookInfos *> FChains;
};

// Released chains waiting to be freed on a later turn of the event loop, so
// that no chain is freed inside an event it is dispatching. One instance,
// made on first use.
class TUltraReleaser
{
public:
    static TUltraReleaser *Instance();
    ~TUltraReleaser();

    void Release(TUltraHookInfos *chain);
    int Count() const { return int(FChains.size()); }

private:
    friend class TUltraHookInfos;

    TUltraReleaser();
    void Post(const TUltraHookInfos *chain);
    void Free(quint64 id);

    std::unique_ptr<platform::MessageWindow> FWindow;
    std::vector<TUltraHookInfos *> FChains;
};
