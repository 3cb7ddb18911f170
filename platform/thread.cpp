/*
 * Wraps the port layer's threads and events in plain records that callers own. Calls that accept
 * null or SYS_THREAD_SELF resolve them through handleOf, and thread creation goes through create,
 * which brackets it with the hook. Tick counts become milliseconds at the current timer rate.
 * SYS_initmainthread has to run before null can stand for the main thread.
 */
#include "platform/thread.h"

#include "platform/exit_list.h"
#include "platform/timer.h"
#include "port/os/thread.h"

#include <atomic>
#include <new>

namespace thread_detail_platform {

// Stands in when no hook is set, so create can call the hook without a null test.
void noHook(int) {}

std::atomic<SysThreadHook> gHook{&noHook};

// The main thread as recorded by SYS_initmainthread.
SysThread gMain{};
std::atomic<bool> gMainRecorded{false};

// Resolves the special values: null is the main thread, SYS_THREAD_SELF the calling thread.
// A handle for the calling thread is made for the call and must be closed by the caller (owned).
port::Thread* handleOf(SysThread* thread, bool& owned) {
    owned = false;
    if (thread == SYS_THREAD_SELF) {
        owned = true;
        return port::threadSelf();
    }
    // Before the main thread is recorded this gives null, which callers treat as no thread.
    if (!thread) return gMainRecorded.load() ? gMain.handle : nullptr;
    return thread->handle;
}

// Rounds down: 50 ticks at rate 60 give 50000 / 60 = 833 ms. The product is taken in 64 bits
// because ticks * 1000 can overflow 32.
uint32_t ticksToMs(uint32_t ticks) {
    uint32_t rate = TIMER_getrate();
    if (rate == 0) rate = 100;
    uint64_t ms = uint64_t(ticks) * 1000 / rate;
    // Capped one below kWaitInfinite, so a very long finite wait cannot turn into an endless one.
    return ms >= port::kWaitInfinite ? port::kWaitInfinite - 1 : uint32_t(ms);
}

bool create(SysThread* thread, SysThreadFunction function, void* argument, uint32_t stackSize,
            int priority) {
    // Loaded once, so the same hook gets both calls even if another is installed meanwhile. The
    // closing call comes after a failed creation too.
    SysThreadHook hook = gHook.load();
    hook(1);
    port::Thread* handle = port::threadCreate(function, argument, stackSize, priority);
    if (thread) {
        // Filled in only after the thread was created, so the new thread may already be running
        // before its record is complete.
        thread->handle = handle;
        thread->id = handle ? port::threadId(handle) : 0;
    }
    hook(0);
    // Without a record nobody else holds the handle, so it is closed here.
    if (handle && !thread) port::threadClose(handle);
    return handle != nullptr;
}

} // namespace thread_detail_platform

bool SYS_createthread(SysThread* thread, SysThreadFunction function, void*, uint32_t stackSize,
                      int priority) {
    return thread_detail_platform::create(thread, function, nullptr, stackSize, priority);
}

bool SYS_createthreadarg(SysThread* thread, SysThreadFunction function, void* argument, void*,
                         uint32_t stackSize, int priority) {
    return thread_detail_platform::create(thread, function, argument, stackSize, priority);
}

bool SYS_setthreadpriority(SysThread* thread, int level) {
    bool owned;
    port::Thread* handle = thread_detail_platform::handleOf(thread, owned);
    if (!handle) return false;
    port::threadSetPriority(handle, level);
    if (owned) port::threadClose(handle);
    return true;
}

int SYS_getthreadpriority(SysThread* thread) {
    bool owned;
    port::Thread* handle = thread_detail_platform::handleOf(thread, owned);
    int level = handle ? port::threadGetPriority(handle) : 0;
    if (owned) port::threadClose(handle);
    return level;
}

void SYS_initmainthread() {
    if (thread_detail_platform::gMainRecorded.load()) return;
    thread_detail_platform::gMain.handle = port::threadSelf();
    thread_detail_platform::gMain.id = port::currentThreadId();
    // Set after handle and id, so a thread that sees true also sees both filled in.
    thread_detail_platform::gMainRecorded.store(true);
    SYS_addexit(&SYS_closemainthread);
}

void SYS_closemainthread() {
    // The exchange lets one caller through per recording, so the handle is closed once even when
    // this runs again at exit.
    if (!thread_detail_platform::gMainRecorded.exchange(false)) return;
    port::threadClose(thread_detail_platform::gMain.handle);
    thread_detail_platform::gMain = SysThread{};
}

bool SYS_isthread(SysThread* thread) {
    if (thread == SYS_THREAD_SELF) return true;
    // The main thread is matched by id, and nothing matches until it has been recorded.
    if (!thread)
        return thread_detail_platform::gMainRecorded.load() &&
               thread_detail_platform::gMain.id == port::currentThreadId();
    return thread->handle && port::threadIsCurrent(thread->handle);
}

bool SYS_threadfinished(SysThread* thread) {
    return !thread || port::threadFinished(thread->handle);
}

bool SYS_waitthread(SysThread* thread, uint32_t ticks) {
    if (!thread || !thread->handle) return true;
    return port::threadWait(thread->handle, ticks == 0 ? port::kWaitInfinite
                                                       : thread_detail_platform::ticksToMs(ticks));
}

void SYS_killthread(SysThread* thread) {
    // A thread waiting for its own end would wait forever, so it exits here instead.
    // SYS_THREAD_SELF always takes this path, hence owned stays false below.
    if (SYS_isthread(thread)) SYS_endthread();
    bool owned;
    port::Thread* handle = thread_detail_platform::handleOf(thread, owned);
    if (!handle) return;
    // No thread is terminated from outside: ask it to stop and wait for it to get there.
    port::threadRequestStop(handle);
    port::threadWait(handle, port::kWaitInfinite);
    if (!thread) {
        SYS_closemainthread();
        return;
    }
    SYS_closethread(thread);
}

// Closes the handle without stopping the thread. The main thread's handle belongs to
// SYS_closemainthread, so null is ignored here.
void SYS_closethread(SysThread* thread) {
    if (!thread || thread == SYS_THREAD_SELF) return;
    port::threadClose(thread->handle);
    thread->handle = nullptr;
}

void SYS_endthread() {
    port::threadExit();
}

bool SYS_threadstoprequested() {
    return port::threadStopRequested();
}

void SYS_sleep(uint32_t milliseconds) {
    port::threadSleepMs(milliseconds);
}

void SYS_sleepticks(uint32_t ticks) {
    port::threadSleepMs(thread_detail_platform::ticksToMs(ticks));
}

SysThreadHook SYS_setthreadhook(SysThreadHook hook) {
    SysThreadHook previous =
        thread_detail_platform::gHook.exchange(hook ? hook : &thread_detail_platform::noHook);
    return previous == &thread_detail_platform::noHook ? nullptr : previous;
}

bool SYS_createevent(SysEvent* event) {
    event->handle = new (std::nothrow) port::Event(false, false);
    return event->handle != nullptr;
}

void SYS_setevent(SysEvent* event) {
    if (event && event->handle) event->handle->set();
}

int SYS_testevent(SysEvent* event) {
    return event && event->handle && event->handle->test();
}

int SYS_waitevent(SysEvent* event) {
    return event && event->handle && event->handle->wait(port::kWaitInfinite);
}

// Unlike in SYS_waitthread, 0 ticks here means a wait of 0 ms, not one without limit.
int SYS_waiteventticks(SysEvent* event, uint32_t ticks) {
    return event && event->handle && event->handle->wait(thread_detail_platform::ticksToMs(ticks));
}

void SYS_closeevent(SysEvent* event) {
    if (!event) return;
    delete event->handle;
    // Cleared so that later set, test and wait calls find no event and a second close deletes
    // null.
    event->handle = nullptr;
}
