// Threads, critical sections, events and mutexes on POSIX threads.
//
// Threads are never terminated from outside: a stop is requested and the thread is expected to
// notice it. While a stop is requested for a thread, its event waits and sleeps return at once
// (as "not signalled"), so a loop that waits on an event and checks `threadStopRequested` ends.
#pragma once
#include <cstddef>
#include <cstdint>

namespace port {

// Wait forever.
constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

// Portable priority levels: 3 time critical, 2 highest, 1 above normal, 0 normal,
// -1 below normal, -2 lowest, -3 idle. Other values count as normal.
enum : int {
    kPriorityIdle = -3,
    kPriorityLowest = -2,
    kPriorityBelowNormal = -1,
    kPriorityNormal = 0,
    kPriorityAboveNormal = 1,
    kPriorityHighest = 2,
    kPriorityTimeCritical = 3,
};

// A handle to a thread. Each handle from threadCreate, threadSelf or threadRetain is released
// with threadClose; the thread itself keeps running when its handles are closed.
struct Thread;
using ThreadFunction = void (*)(void* argument);

// Starts a thread running function(argument) at the given priority level. stackSize 0 takes the
// default. Returns null when the thread could not be started.
Thread* threadCreate(ThreadFunction function, void* argument, size_t stackSize, int priority);
// A new handle to the calling thread (threads not started by threadCreate are adopted).
Thread* threadSelf();
// Another handle to the same thread.
Thread* threadRetain(Thread* thread);
void threadClose(Thread* thread);

// Priority: best effort (the operating system may refuse a raise); the level set is remembered.
void threadSetPriority(Thread* thread, int level);
int threadGetPriority(const Thread* thread);

uint32_t threadId(const Thread* thread);
bool threadIsCurrent(const Thread* thread);
// True once the thread function has returned (or the thread called threadExit).
bool threadFinished(const Thread* thread);
// Waits up to timeoutMs (kWaitInfinite: no limit) for the thread to finish; true when it did.
bool threadWait(const Thread* thread, uint32_t timeoutMs);

// Asks the thread to stop and wakes its event waits and sleeps.
void threadRequestStop(Thread* thread);
// Whether a stop was requested for the calling thread.
bool threadStopRequested();
// Ends the calling thread (unwinding its stack). The calling thread must have been started by
// threadCreate.
[[noreturn]] void threadExit();

uint32_t currentThreadId();
void threadYield();
// Sleeps; returns early when a stop is requested for the calling thread.
void threadSleepMs(uint32_t ms);

// A recursive lock (a Windows critical section).
class CriticalSection {
  public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void enter();
    bool tryEnter();
    void leave();

  private:
    alignas(16) unsigned char storage_[64];
};

// An event: auto-reset (a set wakes one wait and is consumed by it) or manual-reset (stays set
// until reset, waking every wait).
class Event {
  public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void set();
    void reset();
    // True when set; an auto-reset event is consumed.
    bool test();
    // True when set within the time (kWaitInfinite: no limit); false on time-out or when a stop
    // is requested for the waiting thread.
    bool wait(uint32_t timeoutMs = kWaitInfinite);

  private:
    friend struct EventAccess;
    alignas(16) unsigned char storage_[128];
};

// A recursive mutex with timed acquisition (a Windows mutex without a name).
class Mutex {
  public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    // True when acquired within the time (kWaitInfinite: no limit).
    bool lock(uint32_t timeoutMs = kWaitInfinite);
    // Ignored from a thread that does not own the mutex.
    void unlock();

  private:
    alignas(16) unsigned char storage_[128];
};

} // namespace port
