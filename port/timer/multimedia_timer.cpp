/*
 * Keeps one-shot timer events in a fixed table of 16 slots and calls each one's callback when its
 * time has come. Arming an event fills a free slot and, outside manual mode, starts the service
 * thread if there is none. That thread and timerRunDue share takeDue, which empties the slot under
 * the lock; both then call the callback with the lock released. Shutdown clears the table and
 * moves the generation on, which tells the running thread to leave.
 */
#include "port/timer/multimedia_timer.h"

#include "port/os/clock.h"
#include "port/os/thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace port {
namespace multimedia_timer_detail {

constexpr uint32_t kPeriodMin = 1;
constexpr uint32_t kPeriodMax = 1000000;
constexpr int kMaxEvents = 16;

struct PendingEvent {
    uint32_t id = 0; // 0: free
    uint32_t due = 0;
    TimerEventCallback callback = nullptr;
    void* user = nullptr;
};

// The mutex guards every other field; the condition variable is signalled when an event is armed
// or the generation changes.
struct TimerState {
    std::mutex lock;
    std::condition_variable changed;
    PendingEvent events[kMaxEvents];
    uint32_t nextId = 1;
    bool manual = false;
    // Each service thread runs while the generation it was started for is current.
    uintptr_t generation = 1;
    Thread* service = nullptr;
};

TimerState& state() {
    static TimerState s;
    return s;
}

bool isDue(uint32_t due, uint32_t now) {
    // The signed difference survives the 32-bit wrap: due 0xFFFFFFFE and now 3 differ by 5, so the
    // event is due. This holds for distances below 2^31 ms, far above the longest delay.
    return int32_t(now - due) >= 0;
}

// The earliest pending event, or null.
PendingEvent* earliest(TimerState& s) {
    // The caller holds the lock. On equal due times the lower slot wins, which need not be the one
    // armed first.
    PendingEvent* best = nullptr;
    for (PendingEvent& e : s.events)
        if (e.id && (!best || int32_t(e.due - best->due) < 0)) best = &e;
    return best;
}

// Takes the earliest event that is due out of the table; false when none is due.
bool takeDue(TimerState& s, PendingEvent& taken) {
    PendingEvent* e = earliest(s);
    if (!e || !isDue(e->due, timerNowMs())) return false;
    // The slot is freed before the callback runs, so the callback can arm a new event even if the
    // table was full.
    taken = *e;
    *e = PendingEvent{};
    return true;
}

// The argument is the generation number itself, carried in the pointer. Every pass starts by
// checking it again, so a wake for any reason leads to a fresh look at the table.
void serviceLoop(void* generation) {
    TimerState& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    while (s.generation == reinterpret_cast<uintptr_t>(generation)) {
        PendingEvent due;
        if (takeDue(s, due)) {
            // Callbacks may arm or cancel events, which locks this same non-recursive mutex.
            guard.unlock();
            due.callback(due.id, due.user);
            guard.lock();
            continue;
        }
        if (PendingEvent* next = earliest(s)) {
            uint32_t wait = next->due - timerNowMs();
            s.changed.wait_for(guard, std::chrono::milliseconds(wait));
        } else {
            s.changed.wait(guard);
        }
    }
}

void clearEvents(TimerState& s) {
    for (PendingEvent& e : s.events)
        e = PendingEvent{};
}

} // namespace multimedia_timer_detail

bool timeGetDevCaps(TimerCaps* caps) {
    if (!caps) return false;
    caps->periodMin = multimedia_timer_detail::kPeriodMin;
    caps->periodMax = multimedia_timer_detail::kPeriodMax;
    return true;
}

uint32_t timeBeginPeriod(uint32_t milliseconds) {
    // Only the range is checked; no state changes, so begin and end calls need not be paired here.
    return milliseconds >= multimedia_timer_detail::kPeriodMin &&
                   milliseconds <= multimedia_timer_detail::kPeriodMax
               ? 0
               : 97;
}

uint32_t timeEndPeriod(uint32_t milliseconds) {
    return timeBeginPeriod(milliseconds);
}

uint32_t timeSetEvent(uint32_t delay, uint32_t resolution, TimerEventCallback callback,
                      void* user) {
    if (!callback || delay < multimedia_timer_detail::kPeriodMin ||
        delay > multimedia_timer_detail::kPeriodMax ||
        resolution > multimedia_timer_detail::kPeriodMax)
        return 0;
    multimedia_timer_detail::TimerState& s = multimedia_timer_detail::state();
    std::lock_guard<std::mutex> guard(s.lock);
    multimedia_timer_detail::PendingEvent* slot = nullptr;
    for (multimedia_timer_detail::PendingEvent& e : s.events)
        if (!e.id) {
            slot = &e;
            break;
        }
    // A full table is refused before a thread is started for nothing.
    if (!slot) return 0;
    if (!s.manual && !s.service) {
        s.service = threadCreate(&multimedia_timer_detail::serviceLoop,
                                 reinterpret_cast<void*>(s.generation), 0, kPriorityTimeCritical);
        if (!s.service) return 0;
    }
    // Zero marks a free slot, so the counter skips it: after 0xFFFFFFFF comes 1.
    uint32_t id = s.nextId++;
    if (s.nextId == 0) s.nextId = 1;
    *slot = multimedia_timer_detail::PendingEvent{id, timerNowMs() + delay, callback, user};
    // The new event may be due before the one the service thread is waiting for.
    s.changed.notify_all();
    return id;
}

bool timeKillEvent(uint32_t id) {
    if (id == 0) return false;
    multimedia_timer_detail::TimerState& s = multimedia_timer_detail::state();
    std::lock_guard<std::mutex> guard(s.lock);
    // An event already taken for firing is no longer in the table, so this returns false even
    // while its callback still runs.
    for (multimedia_timer_detail::PendingEvent& e : s.events)
        if (e.id == id) {
            e = multimedia_timer_detail::PendingEvent{};
            return true;
        }
    return false;
}

uint32_t timerNowMs() {
    return uint32_t(clockNowNs() / 1000000ull);
}

void timerSetManual(bool manual) {
    // Must come before the guard, because timerShutdown takes the same lock.
    timerShutdown();
    multimedia_timer_detail::TimerState& s = multimedia_timer_detail::state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.manual = manual;
}

bool timerIsManual() {
    multimedia_timer_detail::TimerState& s = multimedia_timer_detail::state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.manual;
}

bool timerNextDue(uint32_t* dueMs) {
    multimedia_timer_detail::TimerState& s = multimedia_timer_detail::state();
    std::lock_guard<std::mutex> guard(s.lock);
    multimedia_timer_detail::PendingEvent* e = multimedia_timer_detail::earliest(s);
    if (e && dueMs) *dueMs = e->due;
    return e != nullptr;
}

int timerRunDue() {
    multimedia_timer_detail::TimerState& s = multimedia_timer_detail::state();
    int fired = 0;
    for (;;) {
        multimedia_timer_detail::PendingEvent due;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            // The mode and the clock are read anew each round: an event that a callback arms can
            // fire in this same call if it falls due in time.
            if (!s.manual || !multimedia_timer_detail::takeDue(s, due)) return fired;
        }
        due.callback(due.id, due.user);
        ++fired;
    }
}

void timerShutdown() {
    multimedia_timer_detail::TimerState& s = multimedia_timer_detail::state();
    Thread* service;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        multimedia_timer_detail::clearEvents(s);
        // An old thread still busy in a callback holds the old number and leaves afterwards, even
        // if a new thread has been started by then.
        ++s.generation;
        service = s.service;
        s.service = nullptr;
        s.changed.notify_all();
    }
    if (service) {
        // The wait is outside the lock, which the thread needs to leave its loop. A callback may
        // shut the timer down from the service thread itself, where waiting would never end.
        if (!threadIsCurrent(service)) threadWait(service, kWaitInfinite);
        threadClose(service);
    }
}

} // namespace port
