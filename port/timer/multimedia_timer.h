// The multimedia timer: one-shot timer events at millisecond resolution, called on a timer
// service thread. A manual mode lets tests fire the events on their own thread instead.
#pragma once
#include <cstdint>

namespace port {

struct TimerCaps {
    uint32_t periodMin; // milliseconds
    uint32_t periodMax;
};

// The supported range of event delays and resolutions; false when there is no timer.
bool timeGetDevCaps(TimerCaps* caps);
// 0 on success; non-zero when the resolution is outside the supported range.
uint32_t timeBeginPeriod(uint32_t milliseconds);
uint32_t timeEndPeriod(uint32_t milliseconds);

using TimerEventCallback = void (*)(uint32_t id, void* user);
// Arms a one-shot event calling callback(id, user) after delay milliseconds; returns its id, 0
// when it could not be armed (a delay outside the supported range or no free event).
uint32_t timeSetEvent(uint32_t delay, uint32_t resolution, TimerEventCallback callback, void* user);
// Cancels a pending event; false when it was not pending.
bool timeKillEvent(uint32_t id);

// Milliseconds of the port clock (port/os/clock.h), wrapping at 32 bits like GetTickCount.
uint32_t timerNowMs();

// Manual mode: no service thread; pending events fire only through timerRunDue, which calls
// every event whose time has come on the calling thread. Switching modes drops pending events.
void timerSetManual(bool manual);
bool timerIsManual();
// The due time of the earliest pending event; false when none is pending.
bool timerNextDue(uint32_t* dueMs);
// Fires the events due by now (manual mode); returns how many fired.
int timerRunDue();

// Stops the service thread and drops pending events.
void timerShutdown();

} // namespace port
