#include "platform/timer.h"

#include "platform/error.h"
#include "platform/exit_list.h"
#include "platform/thread.h"
#include "port/os/clock.h"
#include "port/os/thread.h"
#include "port/timer/multimedia_timer.h"

#include <atomic>
#include <mutex>

namespace timer_detail {

enum { kTickFunctionSlots = 8 };

// The chain: period and due times change only under gChainLock, so a stop cannot race an expiry
// that is re-arming the chain.
std::mutex gChainLock;
uint32_t gPeriod = 0;   // 16.16 milliseconds
uint32_t gFraction = 0; // low 16 bits: accumulated fractional milliseconds
uint32_t gNextDue = 0;
uint32_t gResolution = 0;
uint32_t gEventId = 0;
// Bumped by every stop: an expiry of an earlier chain that was already under way when the chain
// stopped does not re-arm it.
uintptr_t gChainGeneration = 1;

std::atomic<uint32_t> gRate{0};
std::atomic<uint32_t> gRunning{0};
std::atomic<int> gSuspend{0};
std::atomic<uint32_t> gResyncCount{0};
std::atomic<uint32_t> gTickCount{0};
std::atomic<uint32_t> gTaskTickCount{0};
std::atomic<uint32_t> gMark{0};
std::atomic<uint32_t> gLastRead{0};
std::atomic<bool> gManual{false};
bool gFirstInit = true;

SysThread gThread{};
port::Event gTickEvent;
std::atomic<bool> gThreadAlive{false};

std::mutex gTickFunctionLock; // add and remove; the timer thread reads the slots without it
std::atomic<TimerTickFunction> gTickFunctions[kTickFunctionSlots];

void signalSecondary();

void runTick() {
    gTickCount.fetch_add(1);
    gTaskTickCount.fetch_add(1);
    for (auto& slot : gTickFunctions)
        if (TimerTickFunction function = slot.load()) function();
}

void timerThread(void*) {
    for (;;) {
        bool woken = gTickEvent.wait(port::kWaitInfinite);
        if ((!woken && port::threadStopRequested()) || !gRunning.load()) break;
        runTick();
    }
    gThreadAlive.store(false);
    gRate.store(0);
}

void expiry(uint32_t, void* generation);

// One expiry of the chain: schedules the next one on the exact rational period and wakes the
// timer thread.
void expire(uintptr_t generation) {
    {
        std::lock_guard<std::mutex> guard(gChainLock);
        if (generation != gChainGeneration) return;
        gFraction += gPeriod;
        gNextDue += gFraction >> 16;
        gFraction &= 0xFFFF;
        gEventId = 0;
        if (gRunning.load()) {
            uint32_t now = port::timerNowMs();
            int32_t delay = int32_t(gNextDue - now) - 1;
            if (int32_t(gNextDue - now) < 2) {
                // More than a second behind (the machine stalled): start again from now rather
                // than firing every missed expiry in a row.
                if (delay < -1000) {
                    gNextDue = now + 1;
                    gResyncCount.fetch_add(1);
                }
                delay = 1;
            }
            gEventId = port::timeSetEvent(uint32_t(delay), gResolution, &expiry,
                                          reinterpret_cast<void*>(generation));
            if (!gEventId) {
                gRate.store(0);
                gRunning.store(0);
                port::timeEndPeriod(1);
            }
        }
    }
    if (gSuspend.load() == 0) {
        if (gManual.load())
            runTick();
        else if (gThreadAlive.load())
            gTickEvent.set();
    }
    signalSecondary();
}

void expiry(uint32_t, void* generation) {
    expire(reinterpret_cast<uintptr_t>(generation));
}

void stopThread() {
    if (!gThread.handle) return;
    gTickEvent.set();
    if (!SYS_isthread(&gThread)) SYS_waitthread(&gThread, 0);
    SYS_closethread(&gThread);
    gThread = SysThread{};
}

bool ticking() {
    return gRunning.load() != 0 && !(gManual.load() && gSuspend.load() > 0);
}

// Between polls of a wait: a manual timer is stepped by the waiter itself.
void waitStep() {
    if (gManual.load())
        TIMER_stepForTests(1);
    else
        SYS_sleep(0);
}

} // namespace timer_detail

int TIMER_init(int rate) {
    if (timer_detail::gFirstInit) {
        for (auto& slot : timer_detail::gTickFunctions)
            slot.store(nullptr);
        timer_detail::gFirstInit = false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        TIMER_stop();
        if (rate == 0) rate = 100;
        if (rate < 1 || rate > 10000)
            SYS_error("TIMER_init - BAD TIMER FREQUENCY SPECIFIED %d\n", rate);
        uint32_t period = 65536000u / uint32_t(rate);
        {
            std::lock_guard<std::mutex> guard(timer_detail::gChainLock);
            timer_detail::gFraction = 0;
            timer_detail::gPeriod = period;
        }
        timer_detail::gTickCount.store(0);

        port::TimerCaps caps{};
        if (!port::timeGetDevCaps(&caps)) SYS_error("TIMER_init - MULTIMEDIA TIMER NOT FOUND.\n");
        {
            std::lock_guard<std::mutex> guard(timer_detail::gChainLock);
            timer_detail::gResolution = 1;
        }
        if (period < (caps.periodMin << 16))
            SYS_error("TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n");

        if (!timer_detail::gManual.load()) {
            timer_detail::gThread = SysThread{};
            timer_detail::gTickEvent.reset();
            timer_detail::gThreadAlive.store(true);
            if (!SYS_createthreadarg(&timer_detail::gThread, &timer_detail::timerThread, nullptr,
                                     nullptr, 0, SYS_PRIORITY_HIGHEST)) {
                timer_detail::gThreadAlive.store(false);
                SYS_error("TIMER_init - FAILED TO CREATE TIMER THREAD.\n");
            }
        }
        if (uint32_t result = port::timeBeginPeriod(1)) {
            timer_detail::stopThread();
            SYS_error("TIMER_init - FAILED TO INITIALIZE MULTIMEDIA TIMER : 0x%x.\n", result);
        }
        SYS_addexit(&TIMER_stop);
        timer_detail::gRate.store(uint32_t(rate));
        timer_detail::gRunning.store(uint32_t(rate));

        // Arm the chain; this first expiry is not a tick.
        uintptr_t generation;
        timer_detail::gSuspend.store(1);
        {
            std::lock_guard<std::mutex> guard(timer_detail::gChainLock);
            timer_detail::gNextDue = port::timerNowMs();
            generation = timer_detail::gChainGeneration;
        }
        timer_detail::expire(generation);
        timer_detail::gSuspend.store(0);
        if (timer_detail::gManual.load()) return rate;

        // The first tick must come. Wait at least two periods and half a second, so that slow
        // rates (a period of a third of a second at 3 Hz) get their tick too.
        uint32_t limit = uint32_t(5 * rate);
        uint32_t twoPeriods = 2000u / uint32_t(rate) + 500u;
        if (limit < twoPeriods) limit = twoPeriods;
        for (uint32_t waited = 0; waited < limit && timer_detail::gTickCount.load() == 0; ++waited)
            SYS_sleep(1);
        if (timer_detail::gTickCount.load() != 0) return rate;
        TIMER_stop();
    }
    SYS_error("TIMER_init - FAILED TO INITIALIZE WINDOWS MULTIMEDIA TIMER, TRY RE-RUNNING.\n");
}

void TIMER_stop() {
    if (timer_detail::gRunning.load()) {
        {
            std::lock_guard<std::mutex> guard(timer_detail::gChainLock);
            timer_detail::gRate.store(0);
            timer_detail::gRunning.store(0);
            port::timeKillEvent(timer_detail::gEventId);
            timer_detail::gEventId = 0;
            ++timer_detail::gChainGeneration;
        }
        port::timeEndPeriod(1);
    }
    timer_detail::stopThread();
    {
        std::lock_guard<std::mutex> guard(timer_detail::gChainLock);
        timer_detail::gFraction = 0;
        timer_detail::gResolution = 0;
        timer_detail::gEventId = 0;
    }
    timer_detail::gSuspend.store(0);
}

void TIMER_shutdown() {
    TIMER_stop();
    port::timerShutdown();
    for (auto& slot : timer_detail::gTickFunctions)
        slot.store(nullptr);
    timer_detail::gTickCount.store(0);
    timer_detail::gTaskTickCount.store(0);
    timer_detail::gMark.store(0);
    timer_detail::gLastRead.store(0);
    timer_detail::gResyncCount.store(0);
    timer_detail::gFirstInit = true;
}

uint32_t TIMER_getcount() {
    return timer_detail::gTickCount.load();
}
uint32_t TIMER_getrate() {
    return timer_detail::gRate.load();
}

uint32_t TIMER_getdelta() {
    uint32_t now = timer_detail::gTickCount.load();
    return now - timer_detail::gLastRead.exchange(now);
}

void TIMER_reset() {
    timer_detail::gTickCount.store(0);
    timer_detail::gLastRead.store(0);
    timer_detail::gMark.store(0);
}

uint32_t TIMER_setmark(int n) {
    uint32_t mark = timer_detail::gTickCount.load() + uint32_t(n);
    timer_detail::gMark.store(mark);
    return mark;
}

int TIMER_markpassed() {
    return int32_t(timer_detail::gTickCount.load() - timer_detail::gMark.load()) >= 0;
}

int TIMER_waitmark() {
    // A stopped timer never reaches the mark: return rather than wait forever.
    while (!TIMER_markpassed() && timer_detail::ticking()) {
        SYNCTASK_poll(0);
        timer_detail::waitStep();
    }
    int past = int32_t(timer_detail::gTickCount.load() - timer_detail::gMark.load());
    return past > 0 ? past : 0;
}

void TIMER_wait(int n) {
    uint32_t start = timer_detail::gTickCount.load();
    while (int32_t(timer_detail::gTickCount.load() - start) < n && timer_detail::ticking()) {
        SYNCTASK_poll(0);
        timer_detail::waitStep();
    }
}

int TIMER_waitpoll(int n) {
    uint32_t start = timer_detail::gTickCount.load();
    int result = 0;
    while (int32_t(timer_detail::gTickCount.load() - start) < n && timer_detail::ticking()) {
        result = SYNCTASK_poll(0);
        if (result) break;
        if (timer_detail::gManual.load()) TIMER_stepForTests(1);
    }
    return result;
}

void TIMER_suspend() {
    timer_detail::gSuspend.fetch_add(1);
}

int TIMER_resume() {
    int count = timer_detail::gSuspend.load();
    while (count > 0 && !timer_detail::gSuspend.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0 ? count - 1 : 0;
}

uint32_t TIMER_getresynccount() {
    return timer_detail::gResyncCount.load();
}

void TIMER_addcallback(TimerTickFunction function) {
    if (!function) return;
    std::lock_guard<std::mutex> guard(timer_detail::gTickFunctionLock);
    for (auto& slot : timer_detail::gTickFunctions)
        if (slot.load() == function) return;
    for (auto& slot : timer_detail::gTickFunctions)
        if (!slot.load()) {
            slot.store(function);
            return;
        }
}

void TIMER_removecallback(TimerTickFunction function) {
    if (!function) return;
    std::lock_guard<std::mutex> guard(timer_detail::gTickFunctionLock);
    for (auto& slot : timer_detail::gTickFunctions)
        if (slot.load() == function) slot.store(nullptr);
}

void TIMER_setmanualForTests(bool manual) {
    TIMER_stop();
    port::timerSetManual(manual);
    if (manual)
        port::useManualClock();
    else
        port::setClockSource(nullptr);
    timer_detail::gManual.store(manual);
}

void TIMER_stepForTests(uint32_t expiries) {
    for (uint32_t i = 0; i < expiries; ++i) {
        uint32_t due;
        if (!port::timerNextDue(&due)) return;
        uint32_t now = port::timerNowMs();
        if (int32_t(due - now) > 0) port::manualClockAdvance(uint64_t(due - now) * 1000000ull);
        port::timerRunDue();
    }
}

uint32_t TIMER_nextdueForTests() {
    std::lock_guard<std::mutex> guard(timer_detail::gChainLock);
    return timer_detail::gNextDue;
}

// --- Periodic synchronous tasks

namespace synctask_detail {

struct SyncTaskSlot {
    // Written under gTaskLock; read without it only to pass over empty slots.
    std::atomic<SyncTaskFunction> function{nullptr};
    int rate;
    uint32_t due;
    bool busy; // running on some thread; set and cleared under gTaskLock
};

// Guards the slots. Tasks run without it, so they may add, remove and poll.
std::mutex gTaskLock;
SyncTaskSlot gTasks[SYNCTASK_SLOTS];
// How many slots hold a function (changed under gTaskLock): a poll of an empty list, and a poll
// passing over the empty slots, take no lock.
std::atomic<int> gUsed{0};
std::atomic<uint32_t> gLastPoll{0};

void setFunction(SyncTaskSlot& slot, SyncTaskFunction function) {
    const bool was = slot.function.load(std::memory_order_relaxed) != nullptr;
    slot.function.store(function, std::memory_order_release);
    if (was != (function != nullptr)) gUsed.fetch_add(function ? 1 : -1, std::memory_order_release);
}

} // namespace synctask_detail

void SYNCTASK_add(SyncTaskFunction function, int rate, int phase) {
    if (!function) return;
    rate = rate < 0 ? 0 : rate == 0 ? 1 : rate;
    {
        std::lock_guard<std::mutex> guard(synctask_detail::gTaskLock);
        synctask_detail::SyncTaskSlot* slot = nullptr;
        for (auto& task : synctask_detail::gTasks)
            if (task.function.load(std::memory_order_relaxed) == function) slot = &task;
        if (!slot)
            for (auto& task : synctask_detail::gTasks)
                if (!task.function.load(std::memory_order_relaxed)) {
                    slot = &task;
                    break;
                }
        if (slot) {
            // Rate and due tick first: a poll that finds the function without the lock reads
            // them under it.
            slot->rate = rate;
            slot->due = timer_detail::gTaskTickCount.load() + uint32_t(phase);
            synctask_detail::setFunction(*slot, function);
            return;
        }
    }
    SYS_error("SYNCTASK_add - LIST FULL\n");
}

void SYNCTASK_remove(SyncTaskFunction function) {
    if (!function) return;
    std::lock_guard<std::mutex> guard(synctask_detail::gTaskLock);
    for (auto& task : synctask_detail::gTasks)
        if (task.function.load(std::memory_order_relaxed) == function) {
            synctask_detail::setFunction(task, nullptr);
            return;
        }
}

int SYNCTASK_poll(int argument) {
    synctask_detail::gLastPoll.store(timer_detail::gTaskTickCount.load(std::memory_order_relaxed),
                                     std::memory_order_relaxed);
    int result = 0;
    if (synctask_detail::gUsed.load(std::memory_order_acquire) == 0) return result;
    for (auto& task : synctask_detail::gTasks) {
        if (!task.function.load(std::memory_order_acquire)) continue;
        SyncTaskFunction function;
        int late;
        {
            // Testing and setting busy under the lock keeps a task from starting on two threads.
            std::lock_guard<std::mutex> guard(synctask_detail::gTaskLock);
            function = task.function.load(std::memory_order_relaxed);
            if (!function || task.busy) continue;
            late = int32_t(timer_detail::gTaskTickCount.load() - task.due);
            if (late < 0) continue;
            task.busy = true;
        }
        int taskResult = function(argument, late);
        {
            std::lock_guard<std::mutex> guard(synctask_detail::gTaskLock);
            // Rescheduled from when it finished; a slot emptied or reused meanwhile keeps what its
            // new owner set.
            if (task.function.load(std::memory_order_relaxed) == function)
                task.due = timer_detail::gTaskTickCount.load() + uint32_t(task.rate);
            task.busy = false;
        }
        result |= taskResult;
    }
    return result;
}

void SYNCTASK_clear() {
    std::lock_guard<std::mutex> guard(synctask_detail::gTaskLock);
    for (auto& task : synctask_detail::gTasks)
        synctask_detail::setFunction(task, nullptr);
}

uint32_t SYNCTASK_gettickcount() {
    return timer_detail::gTaskTickCount.load();
}

// --- The secondary timer thread

namespace wintimer_detail {

enum { kSlots = 8 };

// The lock and the event live as long as the process: a function may remove itself (and so stop
// the thread) while the thread holds the lock to call it.
port::CriticalSection gLock;
port::Event gEvent;
TimerTickFunction gSlots[kSlots];
SysThread gThread{};
std::atomic<bool> gStarted{false};
// Each thread runs while the generation it was started for is current.
std::atomic<uintptr_t> gGeneration{0};

void loop(void* argument) {
    uintptr_t generation = reinterpret_cast<uintptr_t>(argument);
    while (gGeneration.load() == generation) {
        gEvent.wait(port::kWaitInfinite);
        if (gGeneration.load() != generation || port::threadStopRequested()) break;
        gLock.enter();
        for (int i = 0; i < kSlots && gSlots[i]; ++i)
            gSlots[i]();
        gLock.leave();
    }
    // A thread started since may have lost a wake to this one.
    if (gStarted.load()) gEvent.set();
}

// Called with gLock held when the last function has gone; the caller stops the thread after
// leaving the lock.
SysThread detachThread() {
    SysThread thread = gThread;
    gThread = SysThread{};
    gStarted.store(false);
    gGeneration.fetch_add(1);
    return thread;
}

void stopThread(SysThread& thread) {
    if (!thread.handle) return;
    gEvent.set();
    if (!SYS_isthread(&thread)) SYS_waitthread(&thread, 0);
    SYS_closethread(&thread);
}

} // namespace wintimer_detail

namespace timer_detail {
void signalSecondary() {
    if (wintimer_detail::gStarted.load()) wintimer_detail::gEvent.set();
}
} // namespace timer_detail

void wininittimer() {
    SYS_addexit(&WINTIMER_shutdown);
    wintimer_detail::gLock.enter();
    if (!wintimer_detail::gStarted.load()) {
        uintptr_t generation = wintimer_detail::gGeneration.fetch_add(1) + 1;
        if (!SYS_createthreadarg(&wintimer_detail::gThread, &wintimer_detail::loop,
                                 reinterpret_cast<void*>(generation), nullptr, 0,
                                 SYS_PRIORITY_ABOVE_NORMAL)) {
            wintimer_detail::gLock.leave();
            SYS_error("wininittimer - FAILED TO CREATE SECONDARY TIMER`S THREAD.\n");
        }
        wintimer_detail::gStarted.store(true);
    }
    wintimer_detail::gLock.leave();
}

void WINTIMER_add(TimerTickFunction function) {
    if (!function) return;
    wintimer_detail::gLock.enter();
    if (!wintimer_detail::gStarted.load()) wininittimer();
    bool present = false;
    for (int i = 0; i < wintimer_detail::kSlots; ++i)
        if (wintimer_detail::gSlots[i] == function) present = true;
    for (int i = 0; i < wintimer_detail::kSlots && !present; ++i)
        if (!wintimer_detail::gSlots[i]) {
            wintimer_detail::gSlots[i] = function;
            break;
        }
    wintimer_detail::gLock.leave();
}

void WINTIMER_remove(TimerTickFunction function) {
    if (!function) return;
    SysThread stopping{};
    wintimer_detail::gLock.enter();
    for (int i = 0; i < wintimer_detail::kSlots; ++i) {
        if (wintimer_detail::gSlots[i] != function) continue;
        for (int j = i; j + 1 < wintimer_detail::kSlots; ++j)
            wintimer_detail::gSlots[j] = wintimer_detail::gSlots[j + 1];
        wintimer_detail::gSlots[wintimer_detail::kSlots - 1] = nullptr;
        if (!wintimer_detail::gSlots[0] && wintimer_detail::gStarted.load())
            stopping = wintimer_detail::detachThread();
        break;
    }
    wintimer_detail::gLock.leave();
    wintimer_detail::stopThread(stopping);
}

void WINTIMER_shutdown() {
    SysThread stopping{};
    wintimer_detail::gLock.enter();
    for (auto& slot : wintimer_detail::gSlots)
        slot = nullptr;
    if (wintimer_detail::gStarted.load()) stopping = wintimer_detail::detachThread();
    wintimer_detail::gLock.leave();
    wintimer_detail::stopThread(stopping);
}
