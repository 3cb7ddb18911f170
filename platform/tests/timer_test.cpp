#include "platform/error.h"
#include "platform/timer.h"
#include "port/os/clock.h"
#include "port/os/thread.h"
#include "port/timer/multimedia_timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace timer_test {

using ::testing::ElementsAre;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// A timer driven by hand: time moves only when the test steps the chain.
class ManualTimer : public ::testing::Test {
  protected:
    void SetUp() override {
        TIMER_shutdown();
        SYNCTASK_clear();
        TIMER_setmanualForTests(true);
    }
    void TearDown() override {
        WINTIMER_shutdown();
        TIMER_shutdown();
        TIMER_setmanualForTests(false);
        SYNCTASK_clear();
    }
};

// Starts the timer and returns the milliseconds between its start and its successive due times.
std::vector<uint32_t> periodsAfterInit(int rate, int count) {
    uint32_t previous = port::timerNowMs();
    EXPECT_EQ(TIMER_init(rate), rate == 0 ? 100 : rate);
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) {
        if (i) TIMER_stepForTests(1);
        uint32_t due = TIMER_nextdueForTests();
        out.push_back(due - previous);
        previous = due;
    }
    return out;
}

TEST_F(ManualTimer, RateZeroMeans100HzWithATenMillisecondPeriod) {
    EXPECT_THAT(periodsAfterInit(0, 3), ElementsAre(10, 10, 10));
    EXPECT_EQ(TIMER_getrate(), 100u);
    // Arming the chain is not a tick; each later expiry is.
    EXPECT_EQ(TIMER_getcount(), 2u);
}

TEST_F(ManualTimer, FractionalPeriodsAccumulateWithoutDrift) {
    uint32_t start = port::timerNowMs();
    EXPECT_THAT(periodsAfterInit(3, 4), ElementsAre(333, 333, 333, 334));
    // Thirty periods end ten seconds on, within the millisecond lost to the 16.16 period.
    TIMER_stepForTests(26);
    EXPECT_NEAR(double(TIMER_nextdueForTests() - start), 10000.0, 1.0);
}

TEST_F(ManualTimer, AStallResynchronisesInsteadOfCatchingUp) {
    TIMER_init(100);
    TIMER_stepForTests(2);
    port::manualClockAdvance(5000ull * 1000000ull);
    TIMER_stepForTests(1);
    EXPECT_EQ(TIMER_getresynccount(), 1u);
    // The next expiry is close ahead of now, and the following ones a period apart again.
    EXPECT_LE(TIMER_nextdueForTests() - port::timerNowMs(), 10u);
    uint32_t before = port::timerNowMs();
    TIMER_stepForTests(10);
    EXPECT_GE(port::timerNowMs() - before, 90u);
    EXPECT_EQ(TIMER_getresynccount(), 1u);
    EXPECT_EQ(TIMER_getcount(), 13u);
}

TEST_F(ManualTimer, SuspendedExpiriesAreNotTicks) {
    TIMER_init(100);
    TIMER_suspend();
    TIMER_suspend();
    TIMER_stepForTests(3);
    EXPECT_EQ(TIMER_getcount(), 0u);
    EXPECT_EQ(TIMER_resume(), 1);
    EXPECT_EQ(TIMER_resume(), 0);
    EXPECT_EQ(TIMER_resume(), 0); // never below 0
    TIMER_stepForTests(3);
    EXPECT_EQ(TIMER_getcount(), 3u);
}

std::vector<int> gCalls;
template <int N> void tickFunction() {
    gCalls.push_back(N);
}

TEST_F(ManualTimer, TickFunctionsRunInSlotOrderUpToEight) {
    gCalls.clear();
    TIMER_init(100);
    TIMER_addcallback(&tickFunction<1>);
    TIMER_addcallback(&tickFunction<2>);
    TIMER_addcallback(&tickFunction<1>); // already present
    TIMER_addcallback(&tickFunction<3>);
    TIMER_addcallback(&tickFunction<4>);
    TIMER_addcallback(&tickFunction<5>);
    TIMER_addcallback(&tickFunction<6>);
    TIMER_addcallback(&tickFunction<7>);
    TIMER_addcallback(&tickFunction<8>);
    TIMER_addcallback(&tickFunction<9>); // full: ignored
    TIMER_stepForTests(1);
    EXPECT_THAT(gCalls, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));

    // A freed slot is taken by the next function.
    TIMER_removecallback(&tickFunction<2>);
    TIMER_addcallback(&tickFunction<9>);
    gCalls.clear();
    TIMER_stepForTests(1);
    EXPECT_THAT(gCalls, ElementsAre(1, 9, 3, 4, 5, 6, 7, 8));
}

TEST_F(ManualTimer, DeltaResetAndMarks) {
    TIMER_init(100);
    TIMER_stepForTests(4);
    EXPECT_EQ(TIMER_getdelta(), 4u);
    TIMER_stepForTests(2);
    EXPECT_EQ(TIMER_getdelta(), 2u);
    EXPECT_EQ(TIMER_getdelta(), 0u);

    EXPECT_EQ(TIMER_setmark(3), 9u);
    EXPECT_EQ(TIMER_markpassed(), 0);
    TIMER_stepForTests(3);
    EXPECT_EQ(TIMER_markpassed(), 1);
    TIMER_stepForTests(2);
    EXPECT_EQ(TIMER_waitmark(), 2);

    TIMER_reset();
    EXPECT_EQ(TIMER_getcount(), 0u);
    EXPECT_EQ(TIMER_markpassed(), 1); // mark 0
    TIMER_setmark(5);
    EXPECT_EQ(TIMER_waitmark(), 0);
    EXPECT_EQ(TIMER_getcount(), 5u);
}

std::atomic<int> gPolls{0};
int countPolls(int, int) {
    ++gPolls;
    return 0;
}
int stopAtThird(int, int) {
    return ++gPolls >= 3 ? 4 : 0;
}

TEST_F(ManualTimer, WaitsPollTheTasks) {
    TIMER_init(100);
    gPolls = 0;
    SYNCTASK_add(&countPolls, -1, 0);
    TIMER_wait(5);
    EXPECT_EQ(TIMER_getcount(), 5u);
    EXPECT_EQ(gPolls.load(), 5);

    SYNCTASK_clear();
    gPolls = 0;
    SYNCTASK_add(&stopAtThird, -1, 0);
    EXPECT_EQ(TIMER_waitpoll(100), 4);
    EXPECT_EQ(TIMER_getcount(), 7u);
    EXPECT_EQ(TIMER_waitpoll(0), 0);
}

TEST_F(ManualTimer, WaitsOnAStoppedTimerReturn) {
    TIMER_wait(5);
    TIMER_setmark(5);
    EXPECT_EQ(TIMER_waitmark(), 0);
    EXPECT_EQ(TIMER_waitpoll(5), 0);
    EXPECT_EQ(TIMER_getrate(), 0u);
}

TEST_F(ManualTimer, StopEndsTheChain) {
    TIMER_init(100);
    TIMER_stepForTests(2);
    TIMER_stop();
    EXPECT_EQ(TIMER_getrate(), 0u);
    EXPECT_FALSE(port::timerNextDue(nullptr));
    TIMER_stepForTests(5);
    EXPECT_EQ(TIMER_getcount(), 2u);
    // And it starts again from nothing.
    EXPECT_THAT(periodsAfterInit(50, 2), ElementsAre(20, 20));
    EXPECT_EQ(TIMER_getcount(), 1u);
}

// The secondary timer thread runs its functions after expiries of the chain.
std::atomic<int> gSecondaryCalls{0};
std::atomic<bool> gSecondaryOnOtherThread{false};
uint32_t gTestThread = 0;
void secondaryFunction() {
    ++gSecondaryCalls;
    if (port::currentThreadId() != gTestThread) gSecondaryOnOtherThread = true;
}
void removesItself() {
    WINTIMER_remove(&removesItself);
}

bool stepUntil(const std::atomic<int>& counter, int atLeast) {
    for (int i = 0; i < 20000 && counter.load() < atLeast; ++i) {
        TIMER_stepForTests(1);
        port::threadSleepMs(1);
    }
    return counter.load() >= atLeast;
}

TEST_F(ManualTimer, SecondaryTimerRunsFunctionsOnItsThread) {
    gTestThread = port::currentThreadId();
    gSecondaryCalls = 0;
    TIMER_init(100);
    WINTIMER_add(&secondaryFunction);
    WINTIMER_add(&secondaryFunction);
    ASSERT_TRUE(stepUntil(gSecondaryCalls, 3));
    EXPECT_TRUE(gSecondaryOnOtherThread.load());

    // A function that removes itself (the last but one) does not stop the others.
    WINTIMER_add(&removesItself);
    int before = gSecondaryCalls.load();
    ASSERT_TRUE(stepUntil(gSecondaryCalls, before + 3));
    // Removing the last function stops the thread; adding starts it again.
    WINTIMER_remove(&secondaryFunction);
    WINTIMER_add(&secondaryFunction);
    before = gSecondaryCalls.load();
    ASSERT_TRUE(stepUntil(gSecondaryCalls, before + 2));
}

TEST_F(ManualTimer, SecondaryTimerStopsWhenItsOnlyFunctionRemovesItself) {
    TIMER_init(100);
    WINTIMER_add(&removesItself);
    for (int i = 0; i < 50; ++i) {
        TIMER_stepForTests(1);
        port::threadSleepMs(1);
    }
    // Started again afterwards, it still runs its functions.
    gSecondaryCalls = 0;
    WINTIMER_add(&secondaryFunction);
    EXPECT_TRUE(stepUntil(gSecondaryCalls, 2));
}

struct RefusedRate {
    int rate;
    const char* message;
};

void PrintTo(const RefusedRate& c, std::ostream* out) {
    *out << c.rate;
}

class RefusedRates : public ::testing::TestWithParam<RefusedRate> {};

TEST_P(RefusedRates, AreReportedAndEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const RefusedRate& c = GetParam();
    EXPECT_EXIT(
        {
            // Reports go to standard error, where the death test reads them.
            setenv("PRINT_DEVICE", "debugger,-console", 1);
            PRINT_reset();
            TIMER_init(c.rate);
        },
        ExitedWithCode(SYS_EXITCODE_FATAL), HasSubstr(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Timer, RefusedRates,
    ::testing::Values(
        RefusedRate{1001, "TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n"},
        RefusedRate{10000, "TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n"},
        RefusedRate{10001, "TIMER_init - BAD TIMER FREQUENCY SPECIFIED 10001\n"},
        RefusedRate{-1, "TIMER_init - BAD TIMER FREQUENCY SPECIFIED -1\n"}),
    [](const ::testing::TestParamInfo<RefusedRate>& info) {
        int rate = info.param.rate;
        return rate < 0 ? "RateMinus" + std::to_string(-rate) : "Rate" + std::to_string(rate);
    });

// The real timer thread: only that ticks happen, with generous bounds.
TEST(RealTimer, TicksOnItsOwnThreadAndStops) {
    TIMER_shutdown();
    gTestThread = port::currentThreadId();
    gSecondaryOnOtherThread = false;
    ASSERT_EQ(TIMER_init(0), 100); // returns once the first tick has come
    EXPECT_GE(TIMER_getcount(), 1u);
    TIMER_addcallback(&secondaryFunction);
    uint32_t start = TIMER_getcount();
    TIMER_wait(3);
    EXPECT_GE(TIMER_getcount() - start, 3u);
    EXPECT_TRUE(gSecondaryOnOtherThread.load());

    TIMER_stop();
    EXPECT_EQ(TIMER_getrate(), 0u);
    uint32_t stopped = TIMER_getcount();
    port::threadSleepMs(30);
    EXPECT_EQ(TIMER_getcount(), stopped);

    // Slow rates get their first tick too.
    EXPECT_EQ(TIMER_init(3), 3);
    TIMER_shutdown();
}

} // namespace timer_test
