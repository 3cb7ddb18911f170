/*
 * Runs the periodic task list against a timer that moves only when a test steps it, so the tick of
 * each run is exact. Tasks are plain functions without a context pointer and therefore report
 * through statics and globals, chiefly the fixture's list of runs. A typical test adds tasks,
 * polls, steps the timer and compares the recorded runs. The later tests cover polling from inside
 * a task, a full list and several threads polling together.
 */
#include "platform/error.h"
#include "platform/thread.h"
#include "platform/timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <utility>
#include <vector>

namespace synctask_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Ticks come from a manual timer, so each test decides exactly when time moves.
class SyncTasks : public ::testing::Test {
  protected:
    // Timer and task list are shared by the whole process, so both are reset before use. Manual
    // mode is chosen while the timer is down, before it is started again.
    void SetUp() override {
        TIMER_shutdown();
        SYNCTASK_clear();
        TIMER_setmanualForTests(true);
        TIMER_init(100);
        runs.clear();
    }
    void TearDown() override {
        SYNCTASK_clear();
        TIMER_shutdown();
        TIMER_setmanualForTests(false);
    }

  public:
    struct Run {
        uint32_t tick;
        int argument;
        int late;
        bool operator==(const Run&) const = default;
    };
    // Static and public so that free task functions such as record can reach it.
    static std::vector<Run> runs;
};
std::vector<SyncTasks::Run> SyncTasks::runs;

int record(int argument, int late) {
    SyncTasks::runs.push_back({SYNCTASK_gettickcount(), argument, late});
    return 0;
}

// How many runs each tick of a stretch saw, with two polls per tick.
std::vector<int> runsPerTick(int ticks) {
    std::vector<int> counts;
    for (int t = 0; t < ticks; ++t) {
        size_t before = SyncTasks::runs.size();
        SYNCTASK_poll(0);
        // The second poll within a tick tells a task that runs at every poll (2) from one that
        // runs once per tick (1).
        SYNCTASK_poll(0);
        counts.push_back(int(SyncTasks::runs.size() - before));
        TIMER_stepForTests(1);
    }
    return counts;
}

struct Schedule {
    int rate, phase;
    std::vector<int> perTick;
};

TEST_F(SyncTasks, RateAndPhaseDecideWhenATaskRuns) {
    // Phase is the delay before the first run and rate the distance between runs: rate 3 with
    // phase 2 runs 2 and 5 ticks after being added. The timer is not set back between cases, so
    // these ticks count from the add.
    const Schedule cases[] = {
        {-1, 0, {2, 2, 2, 2, 2, 2, 2}}, // every poll
        {-5, 0, {2, 2, 2, 2, 2, 2, 2}}, // any negative rate counts as every poll
        {0, 0, {1, 1, 1, 1, 1, 1, 1}},  // once per tick
        {1, 3, {0, 0, 0, 1, 1, 1, 1}},  {3, 2, {0, 0, 1, 0, 0, 1, 0}},
    };
    for (const Schedule& c : cases) {
        SYNCTASK_clear();
        runs.clear();
        SYNCTASK_add(&record, c.rate, c.phase);
        EXPECT_THAT(runsPerTick(7), ElementsAreArray(c.perTick))
            << "rate " << c.rate << " phase " << c.phase;
    }
}

TEST_F(SyncTasks, ALateTaskRunsOnceAndIsRescheduledFromThen) {
    // Due at tick 0 but first polled at tick 3, so it runs once with a lateness of 3. The original
    // rhythm would make it due again at tick 4, but counting from the late run gives 3 + 4 = 7.
    SYNCTASK_add(&record, 4, 0);
    TIMER_stepForTests(3); // three ticks without a poll
    SYNCTASK_poll(5);
    ASSERT_THAT(runs, ElementsAre(Run{3, 5, 3}));
    EXPECT_THAT(runsPerTick(5), ElementsAre(0, 0, 0, 0, 1)); // ticks 3..7: next due at 7
}

int slowTask(int, int) {
    SyncTasks::runs.push_back({SYNCTASK_gettickcount(), 0, 0});
    if (SyncTasks::runs.size() == 1) TIMER_stepForTests(3); // takes three ticks
    return 0;
}

TEST_F(SyncTasks, ALongRunIsRescheduledFromWhenItFinished) {
    SYNCTASK_add(&slowTask, 2, 0);
    SYNCTASK_poll(0);
    ASSERT_EQ(SYNCTASK_gettickcount(), 3u);
    // The run started at tick 0 and ended at 3, so the next is due at 3 + 2 = 5. Clearing the list
    // also makes slowTask step the timer again on that run, to tick 8. The second poll then finds
    // it not due before 10, and the count stays 1.
    runs.clear();
    EXPECT_THAT(runsPerTick(3), ElementsAre(0, 0, 1)); // ticks 3, 4, 5
}

TEST_F(SyncTasks, AddingAgainUpdatesTheOneSlot) {
    SYNCTASK_add(&record, 1, 0);
    SYNCTASK_add(&record, 5, 2);
    // The second add replaces both rate and phase: runs at tick 2 and at 2 + 5 = 7. A leftover
    // first entry would show up in every tick.
    EXPECT_THAT(runsPerTick(8), ElementsAre(0, 0, 1, 0, 0, 0, 0, 1));
}

TEST_F(SyncTasks, RemovedAndClearedTasksDoNotRun) {
    SYNCTASK_add(&record, -1, 0);
    SYNCTASK_remove(&record);
    SYNCTASK_poll(0);
    SYNCTASK_add(&record, -1, 0);
    SYNCTASK_clear();
    SYNCTASK_poll(0);
    EXPECT_TRUE(runs.empty());
}

TEST_F(SyncTasks, AListEmptiedAndFilledAgainRunsItsTasks) {
    SYNCTASK_poll(0); // an empty list
    SYNCTASK_add(&record, -1, 0);
    SYNCTASK_poll(1);
    SYNCTASK_remove(&record);
    SYNCTASK_remove(&record); // no longer there: changes nothing
    SYNCTASK_poll(2);
    SYNCTASK_add(&record, -1, 0);
    SYNCTASK_add(&record, -1, 0); // present: the one slot is updated
    SYNCTASK_poll(3);
    SYNCTASK_clear();
    SYNCTASK_poll(4);
    SYNCTASK_add(&record, -1, 0);
    SYNCTASK_poll(5);
    // The poll arguments tell which polls ran the task. Argument 3 appears once although the task
    // had been added twice.
    EXPECT_THAT(runs, ElementsAre(Run{0, 1, 0}, Run{0, 3, 0}, Run{0, 5, 0}));
}

// Each N makes a separate function, and so a separate task, whose result bit identifies it.
template <int N> int bit(int, int) {
    return 1 << N;
}

TEST_F(SyncTasks, PollReturnsTheOrOfTheResults) {
    SYNCTASK_add(&bit<0>, -1, 0);
    SYNCTASK_add(&bit<2>, -1, 0);
    SYNCTASK_add(&bit<5>, -1, 1); // not due yet
    EXPECT_EQ(SYNCTASK_poll(0), 0b101);
    TIMER_stepForTests(1);
    EXPECT_EQ(SYNCTASK_poll(0), 0b100101);
}

std::atomic<int> gDepth{0};
int gMaxDepth = 0;
int pollsFromInside(int, int) {
    int depth = ++gDepth;
    if (depth > gMaxDepth) gMaxDepth = depth;
    // If the running task were not skipped here, it would call itself without end.
    SYNCTASK_poll(7);
    --gDepth;
    return 0;
}

TEST_F(SyncTasks, ATaskPollingFromInsideIsNotReentered) {
    gMaxDepth = 0;
    SYNCTASK_add(&pollsFromInside, -1, 0);
    SYNCTASK_add(&record, -1, 0);
    SYNCTASK_poll(0);
    EXPECT_EQ(gMaxDepth, 1);
    // The other task ran in the inner poll and again in the outer one.
    EXPECT_THAT(runs, ElementsAre(Run{0, 7, 0}, Run{0, 0, 0}));
}

template <size_t... I> std::vector<SyncTaskFunction> manyTasks(std::index_sequence<I...>) {
    return {&bit<int(I)>...};
}

TEST_F(SyncTasks, SixteenSlotsThenTheListIsFull) {
    std::vector<SyncTaskFunction> tasks = manyTasks(std::make_index_sequence<17>());
    for (int i = 0; i < SYNCTASK_SLOTS; ++i)
        SYNCTASK_add(tasks[i], -1, 0);
    // Rate 2 with phase 0 is still due at tick 0, so bit 3 remains in the expected 0xFFFF.
    SYNCTASK_add(tasks[3], 2, 0); // present: updated, no slot needed
    EXPECT_EQ(SYNCTASK_poll(0), 0xFFFF);
    // In this style the child process runs the test again from its start, filling the list anew
    // before the failing add. The environment change is made in the child and does not reach other
    // tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PRINT_DEVICE", "debugger,-console", 1);
            PRINT_reset();
            SYNCTASK_add(tasks[16], -1, 0);
        },
        ::testing::ExitedWithCode(SYS_EXITCODE_FATAL),
        ::testing::HasSubstr("SYNCTASK_add - LIST FULL\n"));
}

// Several threads polling at once: a task must never run on two of them at the same time.
std::atomic<int> gInside{0};
std::atomic<int> gOverlaps{0};
std::atomic<int> gStressRuns{0};
int exclusiveTask(int, int) {
    // The increment yields 1 only when no other thread is inside.
    if (++gInside != 1) ++gOverlaps;
    ++gStressRuns;
    --gInside;
    return 0;
}
int otherTask(int, int) {
    return 1;
}

struct Poller {
    std::atomic<bool>* go;
    int polls;
};

void pollMany(void* argument) {
    auto* p = static_cast<Poller*>(argument);
    while (!p->go->load()) {
    }
    for (int i = 0; i < p->polls; ++i) {
        SYNCTASK_poll(0);
        // Tasks come and go while others poll.
        if (i % 64 == 0) SYNCTASK_add(&otherTask, -1, 0);
        // All four threads add and remove the same function, so an add may find it present and a
        // remove may find it gone. The last add, at i = 19968, has no remove after it in that
        // thread; TearDown clears what is left.
        if (i % 64 == 32) SYNCTASK_remove(&otherTask);
    }
}

TEST_F(SyncTasks, ATaskNeverRunsOnTwoThreadsAtOnce) {
    gInside = 0;
    gOverlaps = 0;
    gStressRuns = 0;
    SYNCTASK_add(&exclusiveTask, -1, 0);
    std::atomic<bool> go{false};
    Poller poller{&go, 20000};
    SysThread threads[4]{};
    for (SysThread& t : threads)
        ASSERT_TRUE(SYS_createthreadarg(&t, &pollMany, &poller, nullptr, 0, 0));
    // The threads spin until this point, so they start polling together instead of one finishing
    // while others are being created.
    go = true;
    for (SysThread& t : threads) {
        EXPECT_TRUE(SYS_waitthread(&t, 0));
        SYS_closethread(&t);
    }
    EXPECT_EQ(gOverlaps.load(), 0);
    // Zero overlaps would prove nothing if the task had never run.
    EXPECT_GT(gStressRuns.load(), 0);
}

} // namespace synctask_test
