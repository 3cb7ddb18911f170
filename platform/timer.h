// The core timer (a tick chain at a fixed rate), the periodic synchronous tasks and the secondary
// timer thread.
#pragma once
#include <cstdint>

// Starts the timer at rate ticks per second (0: 100) and returns the rate. An unsupported rate or
// a timer that does not start is reported (SYS_error), which ends the process.
int TIMER_init(int rate);
// Stops the tick chain and the timer thread.
void TIMER_stop();
// Stops the timer and forgets the tick functions, counts and marks (a clean state for tests).
void TIMER_shutdown();

// Tick count of the core timer since it started (or was reset).
uint32_t TIMER_getcount();
// Ticks per second; 0 while stopped.
uint32_t TIMER_getrate();
// Ticks since the previous call.
uint32_t TIMER_getdelta();
// Tick count, last-read tick and mark to 0.
void TIMER_reset();
// Sets the mark n ticks ahead and returns it.
uint32_t TIMER_setmark(int n);
// 1 when the tick count has reached the mark.
int TIMER_markpassed();
// Waits for the mark, polling the periodic tasks and yielding; returns the ticks past the mark.
int TIMER_waitmark();
// Waits n ticks, polling the periodic tasks and yielding.
void TIMER_wait(int n);
// Waits n ticks or until a poll of the periodic tasks returns non-zero; the last poll result.
int TIMER_waitpoll(int n);
// While suspended, expiries do not wake the timer thread (no ticks are counted).
void TIMER_suspend();
// Undoes one TIMER_suspend; returns the new suspend count.
int TIMER_resume();
// How many times the chain fell more than a second behind and resynchronised.
uint32_t TIMER_getresynccount();

// Tick functions, called on the timer thread on every tick (at most 8; more are ignored).
using TimerTickFunction = void (*)();
void TIMER_addcallback(TimerTickFunction function);
void TIMER_removecallback(TimerTickFunction function);

// Tests drive the timer by hand: while manual, TIMER_init starts no thread and the port clock
// is the manual clock (standing still); TIMER_stepForTests(n) moves the clock to each of the next
// n expiries of the chain and runs them, with their ticks, on the calling thread. Waits on a
// manual timer step it themselves. Switching stops the timer.
void TIMER_setmanualForTests(bool manual);
void TIMER_stepForTests(uint32_t expiries);
// The time (port timer milliseconds) the chain has set for its next expiry.
uint32_t TIMER_nextdueForTests();

// Periodic synchronous tasks, run by whichever thread polls. ticksLate is how many task ticks
// past its due tick the task runs.
using SyncTaskFunction = int (*)(int argument, int ticksLate);
enum { SYNCTASK_SLOTS = 16 };
// Adds (or updates) a task: rate -1 runs it at every poll, 0 once per tick, n every n ticks; it is
// first due phase ticks from now. A full list is reported (SYS_error).
void SYNCTASK_add(SyncTaskFunction function, int rate, int phase);
void SYNCTASK_remove(SyncTaskFunction function);
// Runs the due periodic tasks once; the OR of their results. A task running on another thread
// (or further up this one) is skipped.
int SYNCTASK_poll(int argument);
void SYNCTASK_clear();
// The counter the tasks are scheduled by: one per timer tick.
uint32_t SYNCTASK_gettickcount();

// The secondary timer thread: up to 8 functions called on it after every expiry of the chain.
void wininittimer();
void WINTIMER_add(TimerTickFunction function);
void WINTIMER_remove(TimerTickFunction function);
// Removes every function and stops the thread.
void WINTIMER_shutdown();
