/*
 * Checks thread creation, waiting, killing, identity and priority, and the events used to
 * coordinate them. Most tests start one thread through the fixture and hold it on an event, so
 * that its state can be examined while it is known to be alive. Setting the event lets it finish,
 * and a wait must follow before results are compared or the objects it uses go away. The fixture
 * also undoes process-wide settings, the thread hook and the main thread record, which later tests
 * expect to be unset.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

struct Shared {
    SysEvent go{};
    std::atomic<int> calls{0};
    std::atomic<bool> sawSelf{false};
    void* argument = nullptr;
};

void recordAndWait(void* a) {
    auto* s = static_cast<Shared*>(a);
    // Counted before blocking, so the count is 1 even for a thread that never gets past the wait.
    s->calls++;
    SYS_waitevent(&s->go);
}

class SysThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(SYS_createevent(&shared.go)); }
    void TearDown() override {
        SYS_closethread(&thread);
        SYS_closeevent(&shared.go);
        SYS_closemainthread();
        SYS_setthreadhook(nullptr);
    }
    Shared shared;
    SysThread thread{};
};

std::vector<int> gHookCalls;
void recordHook(int starting) {
    gHookCalls.push_back(starting);
}

TEST_F(SysThreadTest, CreateFillsTheRecordAndCallsTheHookAround) {
    gHookCalls.clear();
    EXPECT_EQ(SYS_setthreadhook(&recordHook), nullptr);
    ASSERT_TRUE(SYS_createthreadarg(&thread, &recordAndWait, &shared, nullptr, 0, 0));
    // Both hook calls have been made by the time create returns: 1 before and 0 after.
    EXPECT_EQ(gHookCalls, (std::vector<int>{1, 0}));
    // Setting a hook returns the one it replaces.
    EXPECT_EQ(SYS_setthreadhook(nullptr), &recordHook);
    EXPECT_NE(thread.handle, nullptr);
    EXPECT_NE(thread.id, 0u);
    EXPECT_FALSE(SYS_threadfinished(&thread));

    // Gives up after the ticks (10 ms each with the timer stopped), then waits without limit.
    EXPECT_FALSE(SYS_waitthread(&thread, 2));
    SYS_setevent(&shared.go);
    EXPECT_TRUE(SYS_waitthread(&thread, 0));
    EXPECT_TRUE(SYS_threadfinished(&thread));
    EXPECT_EQ(shared.calls.load(), 1);
}

TEST_F(SysThreadTest, CreateThreadPassesNoArgument) {
    // Starts as a non-null value, so reading null later proves that the thread wrote it. It is
    // static because a lambda without captures can still use it.
    static std::atomic<void*> seen{reinterpret_cast<void*>(1)};
    ASSERT_TRUE(SYS_createthread(
        &thread, [](void* a) { seen = a; }, &shared, 0, 0));
    ASSERT_TRUE(SYS_waitthread(&thread, 0));
    EXPECT_EQ(seen.load(), nullptr);
}

TEST_F(SysThreadTest, KillStopsAThreadBlockedOnAnEvent) {
    ASSERT_TRUE(SYS_createthreadarg(&thread, &recordAndWait, &shared, nullptr, 0, 0));
    // The event is never set, so only the kill can end the wait. Nothing waits for the thread to
    // start either, yet the count below must be 1.
    SYS_killthread(&thread);
    EXPECT_EQ(thread.handle, nullptr);
    EXPECT_EQ(shared.calls.load(), 1);
}

TEST_F(SysThreadTest, KillStopsAThreadInALoopOfSleeps) {
    ASSERT_TRUE(SYS_createthreadarg(
        &thread,
        [](void* a) {
            auto* s = static_cast<Shared*>(a);
            while (!SYS_threadstoprequested()) {
                s->calls++;
                SYS_setevent(&s->go);
                // The kill has to cut this sleep short, otherwise the test would last a minute.
                // The loop then sees the stop request and ends.
                SYS_sleep(60000);
            }
        },
        &shared, nullptr, 0, 0));
    SYS_waitevent(&shared.go); // asleep (or about to be)
    SYS_killthread(&thread);
    EXPECT_EQ(thread.handle, nullptr);
    EXPECT_GE(shared.calls.load(), 1);
}

TEST_F(SysThreadTest, EndThreadEndsOnlyTheCallingThread) {
    ASSERT_TRUE(SYS_createthreadarg(
        &thread,
        [](void* a) {
            auto* s = static_cast<Shared*>(a);
            s->calls++;
            SYS_endthread();
            // Must not be reached: the count would become 2.
            s->calls++;
        },
        &shared, nullptr, 0, 0));
    ASSERT_TRUE(SYS_waitthread(&thread, 0));
    EXPECT_EQ(shared.calls.load(), 1);
}

TEST_F(SysThreadTest, IsThreadKnowsTheCallerTheMainThreadAndSelf) {
    EXPECT_FALSE(SYS_isthread(nullptr)); // no main thread recorded yet
    SYS_initmainthread();
    EXPECT_TRUE(SYS_isthread(nullptr));
    EXPECT_TRUE(SYS_isthread(SYS_THREAD_SELF));

    struct Probe {
        SysThread* own;
        std::atomic<int> answers{0};
        SysEvent go{};
    } probe{&thread};
    ASSERT_TRUE(SYS_createevent(&probe.go));
    ASSERT_TRUE(SYS_createthreadarg(
        &thread,
        [](void* a) {
            auto* p = static_cast<Probe*>(a);
            SYS_waitevent(&p->go); // the record is filled by now
            // Packs three answers into one number: 4 for its own record, 2 for the main thread, 1
            // for itself. The expected 5 means yes, no, yes.
            p->answers = SYS_isthread(p->own) * 4 + SYS_isthread(nullptr) * 2 +
                         SYS_isthread(SYS_THREAD_SELF);
        },
        &probe, nullptr, 0, 0));
    // Asked from the main thread, which is not the thread in this record.
    EXPECT_FALSE(SYS_isthread(&thread));
    SYS_setevent(&probe.go);
    ASSERT_TRUE(SYS_waitthread(&thread, 0));
    EXPECT_EQ(probe.answers.load(), 4 + 1);
    SYS_closeevent(&probe.go);
}

TEST_F(SysThreadTest, PriorityLevelsThroughRecordsMainAndSelf) {
    ASSERT_TRUE(SYS_createthreadarg(&thread, &recordAndWait, &shared, nullptr, 0, 2));
    EXPECT_EQ(SYS_getthreadpriority(&thread), 2);
    struct Case {
        int set, get;
    };
    // Levels from the range -3 to 3 read back as set. 4 and -100 lie outside it: the call still
    // succeeds, but the level reads back as 0.
    for (Case c : {Case{3, 3}, Case{-3, -3}, Case{-1, -1}, Case{4, 0}, Case{-100, 0}}) {
        EXPECT_TRUE(SYS_setthreadpriority(&thread, c.set));
        EXPECT_EQ(SYS_getthreadpriority(&thread), c.get) << c.set;
    }
    SYS_setevent(&shared.go);
    ASSERT_TRUE(SYS_waitthread(&thread, 0));
    // TearDown closes this record a second time, so closing must accept one that is already
    // closed.
    SYS_closethread(&thread);

    SysThread empty{};
    EXPECT_FALSE(SYS_setthreadpriority(&empty, 1));
    // 0 is also an ordinary level, so only the result of the set call reveals an empty record.
    EXPECT_EQ(SYS_getthreadpriority(&empty), 0);
    EXPECT_FALSE(SYS_setthreadpriority(nullptr, 1)); // main thread not recorded
    SYS_initmainthread();
    EXPECT_TRUE(SYS_setthreadpriority(nullptr, -1));
    EXPECT_EQ(SYS_getthreadpriority(SYS_THREAD_SELF), -1);
    // The main thread outlives this test, so its level is put back for the tests that follow.
    SYS_setthreadpriority(SYS_THREAD_SELF, 0);
}

TEST(SysEvents, TestConsumesAndTimedWaitsGiveUp) {
    SysEvent e{};
    ASSERT_TRUE(SYS_createevent(&e));
    EXPECT_EQ(SYS_testevent(&e), 0);
    SYS_setevent(&e);
    EXPECT_EQ(SYS_testevent(&e), 1);
    // The successful test above used up the signal, so one set satisfies one test or wait.
    EXPECT_EQ(SYS_testevent(&e), 0);
    EXPECT_EQ(SYS_waiteventticks(&e, 1), 0);
    SYS_setevent(&e);
    EXPECT_EQ(SYS_waiteventticks(&e, 1), 1);
    SYS_closeevent(&e);
    EXPECT_EQ(e.handle, nullptr);
    // A closed event is inert rather than a crash.
    SYS_setevent(&e);
    EXPECT_EQ(SYS_testevent(&e), 0);
}

} // namespace
