// Threads with portable priority levels, sleeps and events for the core library.
//
// Threads cannot be terminated from outside on this system: SYS_killthread requests a stop and
// waits for the thread to end. While a stop is requested, the thread's event waits and sleeps
// return at once, so a thread loop that waits on an event and checks SYS_threadstoprequested
// (or a quit flag of its own) ends promptly.
#pragma once
#include <cstdint>

namespace port {
struct Thread;
class Event;
} // namespace port

// A thread record: a word for the owner, the thread handle and the thread id.
struct SysThread {
    uint32_t word;
    port::Thread* handle;
    uint32_t id;
};

// Where a thread is asked for, null stands for the main thread (as recorded by
// SYS_initmainthread) and SYS_THREAD_SELF for the calling thread.
inline SysThread* const SYS_THREAD_SELF = reinterpret_cast<SysThread*>(~uintptr_t(0));

enum : int {
    SYS_PRIORITY_IDLE = -3,
    SYS_PRIORITY_LOWEST = -2,
    SYS_PRIORITY_BELOW_NORMAL = -1,
    SYS_PRIORITY_NORMAL = 0,
    SYS_PRIORITY_ABOVE_NORMAL = 1,
    SYS_PRIORITY_HIGHEST = 2,
    SYS_PRIORITY_TIME_CRITICAL = 3,
};

using SysThreadFunction = void (*)(void* argument);

// Starts function on a new thread at a priority level and fills the record; true when the thread
// runs. SYS_createthread passes the function a null argument. The reserved argument is unused.
bool SYS_createthread(SysThread* thread, SysThreadFunction function, void* reserved,
                      uint32_t stackSize, int priority);
bool SYS_createthreadarg(SysThread* thread, SysThreadFunction function, void* argument,
                         void* reserved, uint32_t stackSize, int priority);

// False when the thread has no handle. Levels outside -3..3 count as 0.
bool SYS_setthreadpriority(SysThread* thread, int level);
int SYS_getthreadpriority(SysThread* thread);

// Records the calling thread as the main thread (once) and registers SYS_closemainthread as an
// exit function.
void SYS_initmainthread();
// Forgets the main thread (so it can be recorded again).
void SYS_closemainthread();
// Whether the calling thread is that thread (always for SYS_THREAD_SELF).
bool SYS_isthread(SysThread* thread);

// True when the thread has ended (or never ran).
bool SYS_threadfinished(SysThread* thread);
// True when the thread has ended; ticks 0 waits without limit, otherwise gives up after that many
// timer ticks.
bool SYS_waitthread(SysThread* thread, uint32_t ticks);
// Requests the thread to stop, waits for it to end and closes its handle. Called on the calling
// thread it ends that thread.
void SYS_killthread(SysThread* thread);
void SYS_closethread(SysThread* thread);
// Ends the calling thread, which must have been started by SYS_createthread(arg).
[[noreturn]] void SYS_endthread();
// Whether a stop was requested for the calling thread (SYS_killthread).
bool SYS_threadstoprequested();

// Sleeps (a zero sleep yields); returns early when the calling thread is asked to stop.
void SYS_sleep(uint32_t milliseconds);
// Sleeps n timer ticks: n * 1000 / rate milliseconds (rate 100 when the timer is stopped).
void SYS_sleepticks(uint32_t ticks);

// Called with 1 before and 0 after every thread creation; returns the previous hook.
using SysThreadHook = void (*)(int starting);
SysThreadHook SYS_setthreadhook(SysThreadHook hook);

// An auto-reset event, initially not signalled.
struct SysEvent {
    uint32_t word;
    port::Event* handle;
};

// False when the event could not be made.
bool SYS_createevent(SysEvent* event);
void SYS_setevent(SysEvent* event);
// 1 when signalled (consuming it), else 0.
int SYS_testevent(SysEvent* event);
// Waits for the event; 1 when signalled, 0 when the wait ended because of a stop request.
int SYS_waitevent(SysEvent* event);
// 1 when signalled within n * 1000 / rate milliseconds (rate 100 when the timer is stopped).
int SYS_waiteventticks(SysEvent* event, uint32_t ticks);
void SYS_closeevent(SysEvent* event);
