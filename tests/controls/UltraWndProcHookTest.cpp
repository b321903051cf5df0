/*
 * Checks the order, nesting and lifetime of hooks placed around an object's event handling. A
 * probe event is sent synchronously to a target, and the hooks and the target append their names
 * to one shared log, so a test compares that log with the expected sequence. The parameterised
 * tests run once for a form built on the hooked base and once for a plain object. The freeing
 * tests then delete the target, sometimes from inside a hook, and watch the releaser's count,
 * which drops only when the event loop runs.
 */
#include "controls/UltraWndProcHook.h"

#include "QtApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Registered types lie at or above QEvent::User, so Qt's default event() passes a probe on to
// customEvent(), and no ordinary event can be mistaken for one.
const QEvent::Type kProbe = QEvent::Type(QEvent::registerEventType());

// A form built on the hooked base: its own handling of a probe is "form".
class ProbeForm : public TUltraHookedForm<QWidget>
{
    Q_OBJECT
public:
    explicit ProbeForm(Log *log) : FLog(log) {}

protected:
    void customEvent(QEvent *event) override
    {
        // The override returns nothing; the answer true for a probe comes from QObject::event(),
        // which reports a custom event as handled after calling this.
        if (event->type() == kProbe)
            FLog->push_back("form");
    }

private:
    Log *FLog;
};

// Any other object, hooked through an event filter.
class ProbeObject : public QObject
{
public:
    explicit ProbeObject(Log *log) : FLog(log) {}

    bool event(QEvent *event) override
    {
        if (event->type() != kProbe)
            return QObject::event(event);
        // Overriding event() means customEvent() is not reached, so the log entry and the answer
        // true are given here, matching what the form gives.
        FLog->push_back("form");
        return true;
    }

private:
    Log *FLog;
};

// Logs its name for every probe and then does what the test asks.
class Hook : public TUltraMessageHook
{
public:
    Hook(std::string name, Log *log) : Name(std::move(name)), FLog(log) {}

    bool MessageHook(TUltraHookMessage &Message) override
    {
        // Other events, such as those Qt sends to a widget by itself, pass untouched and unlogged;
        // otherwise the expected sequences would depend on the platform.
        if (Message.Event->type() != kProbe)
            return false;
        FLog->push_back(Name);
        // Result is copied before Action runs, so it shows what the hook was handed and not what
        // its own action wrote.
        LastResult = Message.Result;
        LastData = Message.Data;
        // Without an Action the hook returns false, which lets the event go on; true ends it.
        return Action ? Action(Message) : false;
    }

    std::string Name;
    std::function<bool(TUltraHookMessage &)> Action;
    bool LastResult = false;
    void *LastData = nullptr;

private:
    Log *FLog;
};

bool Probe(QObject *target)
{
    // The event can live on the stack because sendEvent() delivers it before returning, so the log
    // is complete when Probe() comes back.
    QEvent event(kProbe);
    return QCoreApplication::sendEvent(target, &event);
}

enum class Target { Form, Object };

std::string TargetName(const testing::TestParamInfo<Target> &info)
{
    return info.param == Target::Form ? "HookedForm" : "OtherObject";
}

// Each chain behaviour holds for our forms and for any other object alike.
class HookChain : public testing::TestWithParam<Target>
{
protected:
    void SetUp() override
    {
        // A QWidget cannot be constructed before the QApplication exists, so this has to precede
        // the form.
        testsupport::ensureQtApp<QApplication>();
        if (GetParam() == Target::Form)
            target = std::make_unique<ProbeForm>(&log);
        else
            target = std::make_unique<ProbeObject>(&log);
    }

    // The returned reference stays valid when later calls grow the vector, since the vector holds
    // pointers and the hooks themselves do not move. A hook's action may therefore add another
    // hook while it is running.
    Hook &AddHook(const std::string &name, int which)
    {
        hooks.push_back(std::make_unique<Hook>(name, &log));
        EXPECT_TRUE(HookWindowProc(target.get(), which, hooks.back().get()));
        return *hooks.back();
    }

    Log Dispatch()
    {
        // Entries of an earlier dispatch are dropped, so each result covers one probe, including
        // any probes nested in it.
        log.clear();
        Probe(target.get());
        return log;
    }

    // Members are destroyed in reverse order: the target goes first, then the hooks, then the log
    // that both of them point to.
    Log log;
    std::vector<std::unique_ptr<Hook>> hooks;
    std::unique_ptr<QObject> target;
};

INSTANTIATE_TEST_SUITE_P(Targets, HookChain, testing::Values(Target::Form, Target::Object),
                         TargetName);

TEST_P(HookChain, RunsBeforeHooksThenTheFormThenAfterHooksInOrderOfAdding)
{
    AddHook("after 1", uhwAfter);
    AddHook("before 1", uhwBefore);
    AddHook("after 2", uhwAfter);
    AddHook("before 2", uhwBefore);
    EXPECT_EQ(Dispatch(), (Log{ "before 1", "before 2", "form", "after 1", "after 2" }));
    // The after hooks see what the form answered.
    EXPECT_TRUE(hooks[0]->LastResult);
    // A before hook runs ahead of the form, so the result it is handed is still false.
    EXPECT_FALSE(hooks[1]->LastResult);
}

TEST_P(HookChain, AHookThatHandlesTheEventEndsIt)
{
    AddHook("before 1", uhwBefore).Action = [](TUltraHookMessage &m) {
        m.Result = true;
        return true;
    };
    AddHook("before 2", uhwBefore);
    AddHook("after", uhwAfter);
    // Neither the second before hook, the form nor the after hook runs once a before hook has
    // returned true.
    EXPECT_EQ(Dispatch(), (Log{ "before 1" }));

    // An after hook that handles it ends the after list.
    hooks[0]->Action = nullptr;
    AddHook("after 2", uhwAfter);
    // Index 2 is "after", the third hook added; "after 2" sits behind it in the list and is
    // therefore not reached.
    hooks[2]->Action = [](TUltraHookMessage &) { return true; };
    EXPECT_EQ(Dispatch(), (Log{ "before 1", "before 2", "form", "after" }));
}

TEST_P(HookChain, AHookMayRemoveItselfOrAnotherWhileRunning)
{
    Hook &first = AddHook("before 1", uhwBefore);
    Hook &second = AddHook("before 2", uhwBefore);
    AddHook("before 3", uhwBefore);
    Hook &after = AddHook("after 1", uhwAfter);
    AddHook("after 2", uhwAfter);
    first.Action = [&](TUltraHookMessage &) {
        // Taking out the entry being run must not make the dispatch skip its neighbour: "before 2"
        // still follows in the first log.
        EXPECT_TRUE(UnhookWindowProc(target.get(), uhwBefore, &first));
        return false;
    };
    bool removedAfter = false, removedBefore = false;
    after.Action = [&](TUltraHookMessage &) {
        // The flag lets the removal happen once; a second attempt in a later dispatch would return
        // false and fail the expectation.
        if (!std::exchange(removedAfter, true)) {
            EXPECT_TRUE(UnhookWindowProc(target.get(), uhwAfter, hooks[4].get()));
        }
        return false;
    };
    // "after 2" is missing because "after 1" removed it before its turn came.
    EXPECT_EQ(Dispatch(), (Log{ "before 1", "before 2", "before 3", "form", "after 1" }));

    // A hook that removes the one about to run: the dispatch goes on past it.
    second.Action = [&](TUltraHookMessage &) {
        if (!std::exchange(removedBefore, true)) {
            EXPECT_TRUE(UnhookWindowProc(target.get(), uhwBefore, hooks[2].get()));
        }
        return false;
    };
    // "before 1" took itself out during the previous dispatch, and "before 3" (index 2) is removed
    // here just before it would run.
    EXPECT_EQ(Dispatch(), (Log{ "before 2", "form", "after 1" }));
    EXPECT_EQ(Dispatch(), (Log{ "before 2", "form", "after 1" }));
}

TEST_P(HookChain, AHookAddedWhileDispatchingRunsForThatEvent)
{
    // Each list has run out when its last hook adds one: the new hook is
    // still called for this event.
    bool addedBefore = false, addedAfter = false;
    AddHook("before 1", uhwBefore).Action = [&](TUltraHookMessage &) {
        if (!std::exchange(addedBefore, true))
            AddHook("added before", uhwBefore);
        return false;
    };
    AddHook("after 1", uhwAfter).Action = [&](TUltraHookMessage &) {
        if (!std::exchange(addedAfter, true))
            AddHook("added after", uhwAfter);
        return false;
    };
    EXPECT_EQ(Dispatch(), (Log{ "before 1", "added before", "form", "after 1", "added after" }));
    // The flags stop further additions, so the second dispatch finds the same four hooks and gives
    // the same log.
    EXPECT_EQ(Dispatch(), (Log{ "before 1", "added before", "form", "after 1", "added after" }));
}

TEST_P(HookChain, NestedEventsRunTheirOwnDispatch)
{
    Hook &outer = AddHook("before 1", uhwBefore);
    Hook &remover = AddHook("before 2", uhwBefore);
    AddHook("before 3", uhwBefore);
    AddHook("after", uhwAfter);
    int depth = 0;
    outer.Action = [&](TUltraHookMessage &) {
        // Only the first call sends a nested probe; without the depth check the hook would recurse
        // without end.
        if (depth++ == 0)
            Probe(target.get());
        return false;
    };
    // Removed inside the nested event, while the outer one was about to call it.
    remover.Action = [&](TUltraHookMessage &) {
        EXPECT_TRUE(UnhookWindowProc(target.get(), uhwBefore, &remover));
        return false;
    };
    // The outer probe logs "before 1", then the nested one runs through: "before 1", "before 2",
    // "before 3", "form", "after". Back in the outer dispatch "before 2" is gone, so it continues
    // with "before 3", "form", "after".
    EXPECT_EQ(Dispatch(), (Log{ "before 1", "before 1", "before 2", "before 3", "form", "after",
                                "before 3", "form", "after" }));
}

TEST_P(HookChain, DeepNestingKeepsEveryDispatchApart)
{
    // Enough levels to make the dispatch stack grow several times.
    constexpr int kLevels = 40;
    int depth = 0;
    Hook &nest = AddHook("nest", uhwBefore);
    nest.Action = [&](TUltraHookMessage &) {
        // Calls 1 to 39 each send another probe and call 40 does not, which gives 40 dispatches
        // counting the outermost.
        if (++depth < kLevels)
            Probe(target.get());
        return false;
    };
    AddHook("after", uhwAfter);
    const Log got = Dispatch();
    EXPECT_EQ(std::count(got.begin(), got.end(), "nest"), kLevels);
    EXPECT_EQ(std::count(got.begin(), got.end(), "form"), kLevels);
    EXPECT_EQ(std::count(got.begin(), got.end(), "after"), kLevels);
    EXPECT_EQ(got.back(), "after");
    // Once the outermost probe has returned, no level may be left marked as running.
    EXPECT_FALSE(TUltraWndProcHook::Instance()->Find(target.get())->Dispatching());
}

TEST_P(HookChain, RemovingTheLastHookStepsOutOfTheWay)
{
    Hook &before = AddHook("before", uhwBefore);
    Hook &after = AddHook("after", uhwAfter);
    TUltraHookInfos *chain = TUltraWndProcHook::Instance()->Find(target.get());
    ASSERT_TRUE(chain);
    EXPECT_TRUE(chain->Installed());

    EXPECT_TRUE(UnhookWindowProc(target.get(), uhwBefore, &before));
    // The chain stays installed as long as either list holds a hook; here the after list still
    // does.
    EXPECT_TRUE(chain->Installed());
    EXPECT_TRUE(UnhookWindowProc(target.get(), uhwAfter, &after));
    EXPECT_FALSE(chain->Installed());
    EXPECT_EQ(Dispatch(), (Log{ "form" }));

    // The next hook takes the same chain again.
    EXPECT_TRUE(HookWindowProc(target.get(), uhwAfter, &after));
    // An emptied chain remains listed for its target, so hooking again finds the same object and
    // does not create a second one.
    EXPECT_EQ(TUltraWndProcHook::Instance()->Find(target.get()), chain);
    EXPECT_TRUE(chain->Installed());
    EXPECT_EQ(Dispatch(), (Log{ "form", "after" }));
}

TEST_P(HookChain, HooksAreToldApartByTheirData)
{
    Hook hook("hook", &log);
    int one = 1, two = 2;
    ASSERT_TRUE(HookWindowProc(target.get(), uhwBefore, &hook, &one));
    ASSERT_TRUE(HookWindowProc(target.get(), uhwBefore, &hook, &two));
    EXPECT_EQ(Dispatch(), (Log{ "hook", "hook", "form" }));
    // Both entries call the same hook object, and the one added last runs last, so its data is
    // what remains.
    EXPECT_EQ(hook.LastData, &two);

    // An entry is matched by list, hook and data together: null data does not stand for any data,
    // and the next call fails because the entry is in the before list.
    EXPECT_FALSE(UnhookWindowProc(target.get(), uhwBefore, &hook, nullptr));
    EXPECT_FALSE(UnhookWindowProc(target.get(), uhwAfter, &hook, &one));
    EXPECT_TRUE(UnhookWindowProc(target.get(), uhwBefore, &hook, &one));
    EXPECT_EQ(Dispatch(), (Log{ "hook", "form" }));
    EXPECT_EQ(hook.LastData, &two);
    EXPECT_FALSE(UnhookWindowProc(target.get(), uhwBefore, &hook, &one));
    // The hook is a local while the target belongs to the fixture and outlives it, so its last
    // entry has to be removed before the test ends.
    EXPECT_TRUE(UnhookWindowProc(target.get(), uhwBefore, &hook, &two));
}

// Records the probes it sees, and lets them pass.
class ProbeFilter : public QObject
{
public:
    explicit ProbeFilter(Log *log) : FLog(log) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == kProbe)
            FLog->push_back("filter");
        return false;
    }

private:
    Log *FLog;
};

TEST(HookWindowProc, OtherObjectsKeepTheirFiltersWhileTheyHaveBeforeHooksOnly)
{
    testsupport::ensureQtApp<QApplication>();
    Log log;
    ProbeObject object(&log);
    ProbeFilter earlier(&log);
    object.installEventFilter(&earlier);
    Hook before("before", &log), after("after", &log);

    ASSERT_TRUE(HookWindowProc(&object, uhwBefore, &before));
    Probe(&object);
    // Qt runs the most recently installed event filter first, so the chain's hook comes ahead of
    // the filter that was there before it.
    EXPECT_EQ(log, (Log{ "before", "filter", "form" }));

    // With an after hook the object's handling runs inside the chain.
    log.clear();
    ASSERT_TRUE(HookWindowProc(&object, uhwAfter, &after));
    Probe(&object);
    // The older filter is not called now: the chain has to deliver the event itself to be able to
    // run something after it. Removing the after hook brings the filter back, as the last check
    // shows.
    EXPECT_EQ(log, (Log{ "before", "form", "after" }));

    log.clear();
    ASSERT_TRUE(UnhookWindowProc(&object, uhwAfter, &after));
    Probe(&object);
    EXPECT_EQ(log, (Log{ "before", "filter", "form" }));
}

TEST(HookWindowProc, RefusesWhatItCannotHook)
{
    testsupport::ensureQtApp<QApplication>();
    Log log;
    Hook hook("hook", &log);
    ProbeObject object(&log);
    EXPECT_FALSE(HookWindowProc(nullptr, uhwBefore, &hook));
    EXPECT_FALSE(HookWindowProc(&object, uhwBefore, nullptr));
    // Values other than uhwBefore and uhwAfter are refused, on both sides of the range.
    EXPECT_FALSE(HookWindowProc(&object, 2, &hook));
    EXPECT_FALSE(HookWindowProc(&object, -1, &hook));
    // Refused calls must not leave an empty chain behind for the object.
    EXPECT_FALSE(TUltraWndProcHook::Instance()->Find(&object));

    EXPECT_FALSE(UnhookWindowProc(nullptr, uhwBefore, &hook));
    EXPECT_FALSE(UnhookWindowProc(&object, uhwBefore, &hook)); // no chain
    // From here a chain exists, so the two refusals that follow come from the bad arguments and
    // not from a missing chain.
    ASSERT_TRUE(HookWindowProc(&object, uhwBefore, &hook));
    EXPECT_FALSE(UnhookWindowProc(&object, uhwBefore, nullptr));
    EXPECT_FALSE(UnhookWindowProc(&object, 7, &hook));
    EXPECT_TRUE(UnhookWindowProc(&object, uhwBefore, &hook));
}

// --- freeing -------------------------------------------------------------------

class HookChainFreeing : public testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp<QApplication>();
        // Chains of earlier tests go first.
        ASSERT_TRUE(testsupport::processEventsUntil([] { return TUltraReleaser::Instance()->Count() == 0; }));
    }

    static bool ReleasedChainsFreed()
    {
        // Released chains are freed from the event loop, so the loop has to be run until the count
        // reaches zero.
        return testsupport::processEventsUntil([] { return TUltraReleaser::Instance()->Count() == 0; });
    }

    Log log;
};

TEST_F(HookChainFreeing, AFreedFormLetsGoAtOnceAndItsChainGoesOnTheNextTurn)
{
    // Hooks that see every event: none may come once the form is going.
    struct Counting : TUltraMessageHook
    {
        // The comma operator counts the call and then yields false, so no event is held back from
        // the form.
        bool MessageHook(TUltraHookMessage &) override { return ++count, false; }
        int count = 0;
    } before, after;

    auto *form = new ProbeForm(&log);
    form->resize(120, 40);
    form->show();
    ASSERT_TRUE(HookWindowProc(form, uhwBefore, &before));
    ASSERT_TRUE(HookWindowProc(form, uhwAfter, &after));
    Probe(form);
    ASSERT_GT(before.count, 0);
    // Showing the form may already have produced events, so the counts are compared with this
    // snapshot and not with fixed numbers.
    const int seenBefore = before.count, seenAfter = after.count;
    const int listed = TUltraWndProcHook::Instance()->Count();

    delete form;
    EXPECT_EQ(before.count, seenBefore);
    EXPECT_EQ(after.count, seenAfter);
    EXPECT_EQ(TUltraWndProcHook::Instance()->Count(), listed - 1);
    // Exactly one is a fair expectation because SetUp() emptied the releaser first.
    EXPECT_EQ(TUltraReleaser::Instance()->Count(), 1);
    EXPECT_TRUE(ReleasedChainsFreed());
}

TEST_F(HookChainFreeing, AFreedObjectLetsGoOfItsFilterChainToo)
{
    Hook hook("hook", &log);
    auto *object = new ProbeObject(&log);
    ASSERT_TRUE(HookWindowProc(object, uhwBefore, &hook));
    TUltraHookInfos *chain = TUltraWndProcHook::Instance()->Find(object);
    ASSERT_TRUE(chain);

    delete object;
    EXPECT_FALSE(TUltraWndProcHook::Instance()->Find(object));
    EXPECT_EQ(TUltraReleaser::Instance()->Count(), 1);
    EXPECT_TRUE(ReleasedChainsFreed());
}

TEST_F(HookChainFreeing, AFormFreedByItsOwnHookStopsTheDispatch)
{
    // The QPointer turns null when the form is destroyed, which lets the test check it after the
    // hook has deleted it.
    QPointer<ProbeForm> form = new ProbeForm(&log);
    Hook killer("killer", &log), next("next", &log), after("after", &log);
    killer.Action = [&](TUltraHookMessage &) {
        delete form.data();
        return false;
    };
    ASSERT_TRUE(HookWindowProc(form, uhwBefore, &killer));
    ASSERT_TRUE(HookWindowProc(form, uhwBefore, &next));
    ASSERT_TRUE(HookWindowProc(form, uhwAfter, &after));

    Probe(form);
    EXPECT_FALSE(form);
    // The killer returned false, which would normally let the event go on; it is the form's
    // destruction that keeps "next", the form and "after" from running.
    EXPECT_EQ(log, (Log{ "killer" }));
    EXPECT_TRUE(ReleasedChainsFreed());
}

TEST_F(HookChainFreeing, AChainIsNotFreedUnderADispatchThatIsStillRunning)
{
    // The hook frees the form and then runs the event loop (as a modal
    // dialog would) long enough for the release message to come.
    auto *form = new ProbeForm(&log);
    Hook hook("hook", &log);
    hook.Action = [&](TUltraHookMessage &) {
        delete form;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // The loop has just run, yet the chain is still waiting, because the dispatch that called
        // this hook has not returned and still needs it.
        EXPECT_EQ(TUltraReleaser::Instance()->Count(), 1);
        return false;
    };
    ASSERT_TRUE(HookWindowProc(form, uhwBefore, &hook));
    Probe(form);
    // Leaving the dispatch does not free the chain on the spot either; that takes a further turn
    // of the event loop.
    EXPECT_EQ(TUltraReleaser::Instance()->Count(), 1);
    EXPECT_TRUE(ReleasedChainsFreed());
}

} // namespace

#include "UltraWndProcHookTest.moc"
