/*
 * Exercises the port's threads, events and locks through their public interface, with real threads
 * and no mocks. A test typically passes a struct on its own stack to a new thread, steers it
 * through events and reads the results back from atomics. That struct must outlive the thread's
 * last use of it, so a test waits for the thread, or for an event it sets last, before returning.
 * Long waits only bound a hang, while the short ones expect to time out.
 */
#include "port/os/thread.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace {

// Generous bound for "it happens": never an exact timing check.
constexpr uint32_t kLongMs = 10000;

struct Started {
    port::Event go;
    port::Event done;
    std::atomic<int> value{0};
};

TEST(PortThread, RunsFunctionWithArgumentAndReportsFinished) {
    Started s;
    port::Thread* t = port::threadCreate(
        [](void* a) {
            auto* st = static_cast<Started*>(a);
            st->go.wait();
            st->value = 42;
        },
        &s, 0, port::kPriorityNormal);
    ASSERT_NE(t, nullptr);
    // The thread is parked on `go`, so it cannot have finished yet and the 10 ms wait has to time
    // out.
    EXPECT_FALSE(port::threadFinished(t));
    EXPECT_FALSE(port::threadWait(t, 10));
    s.go.set();
    EXPECT_TRUE(port::threadWait(t, kLongMs));
    EXPECT_TRUE(port::threadFinished(t));
    EXPECT_EQ(s.value.load(), 42);
    port::threadClose(t);
}

TEST(PortThread, IdentityOfCreatedAndAdoptedThreads) {
    struct Ids {
        std::atomic<uint32_t> seen{0};
        std::atomic<bool> selfIsCurrent{false};
    } ids;
    port::Thread* t = port::threadCreate(
        [](void* a) {
            auto* i = static_cast<Ids*>(a);
            port::Thread* self = port::threadSelf();
            i->selfIsCurrent = port::threadIsCurrent(self);
            i->seen = port::threadId(self);
            // threadSelf added a reference to the record threadCreate made, so this handle needs
            // its own close.
            port::threadClose(self);
        },
        &ids, 0, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(port::threadWait(t, kLongMs));
    // The id is still readable after the thread has ended, because the open handle keeps the
    // record alive.
    EXPECT_EQ(ids.seen.load(), port::threadId(t));
    EXPECT_NE(ids.seen.load(), port::currentThreadId());
    EXPECT_TRUE(ids.selfIsCurrent.load());
    EXPECT_FALSE(port::threadIsCurrent(t));
    port::threadClose(t);

    // The test's own thread was not started by threadCreate: it is adopted.
    port::Thread* main = port::threadSelf();
    // Both calls return one record, counted once for the thread itself and once per handle: 3
    // here, and back to 1 after the two closes below.
    port::Thread* again = port::threadSelf();
    EXPECT_EQ(main, again);
    EXPECT_EQ(port::threadId(main), port::currentThreadId());
    EXPECT_FALSE(port::threadFinished(main));
    port::threadClose(again);
    port::threadClose(main);
}

// The id is asked of the system once per thread; a forked child, whose one thread has an id of
// its own, does not go on with its parent's.
TEST(PortThread, AForkedChildHasItsOwnThreadId) {
    // This call fills the per-thread id cache before the fork; otherwise the child would have no
    // stale id to forget.
    const uint32_t parent = port::currentThreadId();
    ASSERT_EQ(parent, port::currentThreadId());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit keeps the child from running the parent's test teardown. The child's only thread has
    // an id equal to its process id.
    if (child == 0) _exit(port::currentThreadId() == uint32_t(getpid()) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child kept its parent's id";
    EXPECT_EQ(port::currentThreadId(), parent);
}

TEST(PortThread, PriorityLevelsAreKeptAndUnknownLevelsAreNormal) {
    port::Thread* self = port::threadSelf();
    // The level is read back from the thread's record, not from the system, so it matches even
    // where a raise is refused.
    for (int level : {-3, -1, 0, 1, 3}) {
        port::threadSetPriority(self, level);
        EXPECT_EQ(port::threadGetPriority(self), level);
    }
    port::threadSetPriority(self, 9);
    EXPECT_EQ(port::threadGetPriority(self), 0);
    port::threadClose(self);
}

TEST(PortThread, StopRequestWakesEventWaitsAndSleeps) {
    struct Loop {
        port::Event never;
        std::atomic<int> sleptThrough{0};
    } loop;
    auto body = [](void* a) {
        auto* l = static_cast<Loop*>(a);
        while (!port::threadStopRequested())
            l->never.wait();
        // Further waits and sleeps return at once while the stop stands.
        EXPECT_FALSE(l->never.wait(port::kWaitInfinite));
        // Would block forever if the pending stop were not seen, and `sleptThrough` would stay 0.
        port::threadSleepMs(port::kWaitInfinite);
        l->sleptThrough = 1;
    };
    port::Thread* t = port::threadCreate(body, &loop, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(port::threadWait(t, 20));
    port::threadRequestStop(t);
    EXPECT_TRUE(port::threadWait(t, kLongMs));
    EXPECT_EQ(loop.sleptThrough.load(), 1);
    // A stop is for the thread it was requested for only.
    EXPECT_FALSE(port::threadStopRequested());
    port::threadClose(t);
}

TEST(PortThread, ThreadExitEndsTheThreadAndUnwinds) {
    struct Flags {
        std::atomic<bool> unwound{false};
        std::atomic<bool> after{false};
    } flags;
    port::Thread* t = port::threadCreate(
        [](void* a) {
            auto* f = static_cast<Flags*>(a);
            // Its destructor runs only if threadExit unwinds this frame. The thread is marked
            // finished further out in the same unwinding, so `unwound` is already set when
            // threadWait returns.
            struct Guard {
                Flags* f;
                ~Guard() { f->unwound = true; }
            } guard{f};
            port::threadExit();
            f->after = true;
        },
        &flags, 0, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(port::threadWait(t, kLongMs));
    EXPECT_TRUE(flags.unwound.load());
    EXPECT_FALSE(flags.after.load());
    port::threadClose(t);
}

TEST(PortThread, ThreadOutlivesItsClosedHandle) {
    Started s;
    port::Thread* t = port::threadCreate(
        [](void* a) {
            auto* st = static_cast<Started*>(a);
            st->go.wait();
            st->done.set();
        },
        &s, 0, 0);
    ASSERT_NE(t, nullptr);
    // Drops the caller's reference while the thread is still blocked; the thread's own reference
    // keeps the record alive.
    port::threadClose(t);
    s.go.set();
    // Also keeps `s` in scope until the thread has finished with it.
    EXPECT_TRUE(s.done.wait(kLongMs));
}

TEST(PortEvent, AutoResetIsConsumedByOneTestOrWait) {
    port::Event e;
    EXPECT_FALSE(e.test());
    e.set();
    e.set(); // does not count
    // Two sets leave one flag, so the first test takes it and the second finds nothing.
    EXPECT_TRUE(e.test());
    EXPECT_FALSE(e.test());
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(5));
    e.set();
    e.reset();
    EXPECT_FALSE(e.test());
}

TEST(PortEvent, ManualResetStaysSetUntilReset) {
    port::Event e(true, true);
    EXPECT_TRUE(e.test());
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(0));
    e.reset();
    EXPECT_FALSE(e.wait(1));
}

TEST(PortEvent, SetFromAnotherThreadWakesAnInfiniteWait) {
    struct Pair {
        port::Event request;
        port::Event reply;
    } p;
    port::Thread* t = port::threadCreate(
        [](void* a) {
            auto* pp = static_cast<Pair*>(a);
            for (int i = 0; i < 100; ++i) {
                pp->request.wait();
                pp->reply.set();
            }
        },
        &p, 0, 0);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 100; ++i) {
        p.request.set();
        // Waiting for each reply keeps requests from merging: two sets before one wait would count
        // once, and the thread would never complete its 100 rounds.
        ASSERT_TRUE(p.reply.wait(kLongMs)) << "round " << i;
    }
    EXPECT_TRUE(port::threadWait(t, kLongMs));
    port::threadClose(t);
}

// -1 means not probed yet, distinct from 0 (refused) and 1 (taken).
struct LockProbe {
    port::CriticalSection section;
    port::Mutex mutex;
    std::atomic<int> sectionTaken{-1};
    std::atomic<int> mutexTaken{-1};
};

// Tries each lock without blocking for long and releases whatever it got, so the probe leaves both
// as it found them.
void probeLocks(void* a) {
    auto* p = static_cast<LockProbe*>(a);
    bool got = p->section.tryEnter();
    if (got) p->section.leave();
    p->sectionTaken = got;
    got = p->mutex.lock(1);
    if (got) p->mutex.unlock();
    p->mutexTaken = got;
}

// Packs the answers as section * 2 + mutex: 0 when both are held elsewhere, 3 when both are free.
// A separate thread is needed because the owner's own attempts succeed recursively.
int probeFromOtherThread(LockProbe& p) {
    port::Thread* t = port::threadCreate(&probeLocks, &p, 0, 0);
    EXPECT_TRUE(port::threadWait(t, kLongMs));
    port::threadClose(t);
    return p.sectionTaken.load() * 2 + p.mutexTaken.load();
}

TEST(PortLocks, RecursiveForTheOwnerAndExclusiveForOthers) {
    LockProbe p;
    p.section.enter();
    EXPECT_TRUE(p.section.tryEnter());
    ASSERT_TRUE(p.mutex.lock());
    ASSERT_TRUE(p.mutex.lock(0));
    EXPECT_EQ(probeFromOtherThread(p), 0);

    // Left once of twice: still held.
    p.section.leave();
    p.mutex.unlock();
    EXPECT_EQ(probeFromOtherThread(p), 0);

    // The second release brings each depth from 1 to 0, which frees both locks for the other
    // thread.
    p.section.leave();
    p.mutex.unlock();
    EXPECT_EQ(probeFromOtherThread(p), 3);
}

} // namespace
