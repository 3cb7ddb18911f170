#include "port/os/thread.h"

#include "port/os/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace port {

namespace thread_detail {
struct EventState {
    std::mutex lock;
    std::condition_variable changed;
    bool set = false;
    bool manualReset = false;
};
} // namespace thread_detail

struct Thread {
    std::atomic<int> references{1};
    std::atomic<uint32_t> id{0};
    std::atomic<int> level{kPriorityNormal};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finishedFlag{false};
    ThreadFunction function = nullptr;
    void* argument = nullptr;
    // Guards finished and waitingOn; `changed` wakes finish waits and sleeps.
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    thread_detail::EventState* waitingOn = nullptr;
};

struct EventAccess {
    static thread_detail::EventState& impl(Event& event) {
        return *reinterpret_cast<thread_detail::EventState*>(event.storage_);
    }
};

namespace thread_detail {

thread_local Thread* tCurrent = nullptr;

void markFinished(Thread* thread) {
    {
        std::lock_guard<std::mutex> guard(thread->lock);
        thread->finished = true;
        thread->finishedFlag.store(true, std::memory_order_release);
    }
    thread->changed.notify_all();
}

// Threads not started by threadCreate get a record on first use; it lives until they end.
struct AdoptedHolder {
    Thread* thread = nullptr;
    ~AdoptedHolder() {
        if (!thread) return;
        markFinished(thread);
        tCurrent = nullptr;
        threadClose(thread);
    }
};
thread_local AdoptedHolder tAdopted;

// Nice values standing in for the Windows priority levels; raising needs privilege, which the
// process may lack, so failures are ignored.
int niceForLevel(int level) {
    switch (level) {
    case kPriorityTimeCritical:
        return -10;
    case kPriorityHighest:
        return -5;
    case kPriorityAboveNormal:
        return -2;
    case kPriorityBelowNormal:
        return 2;
    case kPriorityLowest:
        return 5;
    case kPriorityIdle:
        return 19;
    default:
        return 0;
    }
}

int normaliseLevel(int level) {
    return level >= kPriorityIdle && level <= kPriorityTimeCritical ? level : kPriorityNormal;
}

void applyPriority(uint32_t id, int level) {
    if (id == 0) return;
    (void)setpriority(PRIO_PROCESS, id_t(id), niceForLevel(level));
}

struct StartRelease {
    Thread* thread;
    ~StartRelease() {
        markFinished(thread);
        tCurrent = nullptr;
        threadClose(thread);
    }
};

void* threadStart(void* argument) {
    Thread* thread = static_cast<Thread*>(argument);
    tCurrent = thread;
    thread->id.store(uint32_t(gettid()));
    applyPriority(thread->id.load(), thread->level.load());
    // Runs on return and on the unwinding of threadExit.
    StartRelease release{thread};
    thread->function(thread->argument);
    return nullptr;
}

} // namespace thread_detail

Thread* threadCreate(ThreadFunction function, void* argument, size_t stackSize, int priority) {
    if (!function) return nullptr;
    Thread* thread = new (std::nothrow) Thread;
    if (!thread) return nullptr;
    thread->references.store(2); // the returned handle and the running thread
    thread->function = function;
    thread->argument = argument;
    thread->level.store(thread_detail::normaliseLevel(priority));

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete thread;
        return nullptr;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Windows stack sizes are commit sizes of a growing stack; Linux stacks do not grow, so small
    // requests keep the default.
    constexpr size_t kMinimumStack = size_t(1) << 20;
    if (stackSize >= kMinimumStack) pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t handle;
    int result = pthread_create(&handle, &attributes, &thread_detail::threadStart, thread);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

Thread* threadSelf() {
    if (!thread_detail::tCurrent) {
        Thread* thread = new Thread;
        thread->id.store(currentThreadId());
        thread_detail::tAdopted.thread = thread;
        thread_detail::tCurrent = thread;
    }
    return threadRetain(thread_detail::tCurrent);
}

Thread* threadRetain(Thread* thread) {
    if (thread) thread->references.fetch_add(1, std::memory_order_relaxed);
    return thread;
}

void threadClose(Thread* thread) {
    if (thread && thread->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete thread;
}

void threadSetPriority(Thread* thread, int level) {
    if (!thread) return;
    level = thread_detail::normaliseLevel(level);
    thread->level.store(level);
    // A thread not yet running applies its level itself when it starts.
    thread_detail::applyPriority(thread->id.load(), level);
}

int threadGetPriority(const Thread* thread) {
    return thread ? thread->level.load() : 0;
}

uint32_t threadId(const Thread* thread) {
    if (!thread) return 0;
    // A new thread publishes its id as it starts; callers may ask before that.
    uint32_t id;
    while ((id = thread->id.load()) == 0 && !thread->finishedFlag.load())
        sched_yield();
    return id;
}

bool threadIsCurrent(const Thread* thread) {
    return thread && (thread == thread_detail::tCurrent || thread->id.load() == currentThreadId());
}

bool threadFinished(const Thread* thread) {
    return !thread || thread->finishedFlag.load(std::memory_order_acquire);
}

bool threadWait(const Thread* thread, uint32_t timeoutMs) {
    if (!thread) return true;
    Thread* t = const_cast<Thread*>(thread);
    std::unique_lock<std::mutex> guard(t->lock);
    auto done = [t] { return t->finished; };
    if (timeoutMs == kWaitInfinite) {
        t->changed.wait(guard, done);
        return true;
    }
    return t->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
}

void threadRequestStop(Thread* thread) {
    if (!thread) return;
    thread->stopRequested.store(true);
    std::lock_guard<std::mutex> guard(thread->lock);
    if (thread_detail::EventState* event = thread->waitingOn) {
        // Taking the event's lock orders this wake after the waiter has begun to wait.
        std::lock_guard<std::mutex> eventGuard(event->lock);
        event->changed.notify_all();
    }
    thread->changed.notify_all();
}

bool threadStopRequested() {
    Thread* self = thread_detail::tCurrent;
    return self && self->stopRequested.load();
}

void threadExit() {
    pthread_exit(nullptr);
}

namespace thread_detail {
// The calling thread's id, asked of the system once: the recursive mutexes ask for it at every
// lock and unlock. A forked child's only thread has an id of its own, so the child forgets the
// one its parent's thread kept.
thread_local uint32_t tId = 0;
void forgetIdInChild() {
    tId = 0;
}
[[maybe_unused]] const int gForgetIdAtFork = pthread_atfork(nullptr, nullptr, &forgetIdInChild);
} // namespace thread_detail

uint32_t currentThreadId() {
    uint32_t& id = thread_detail::tId;
    if (id == 0) id = uint32_t(gettid());
    return id;
}

void threadYield() {
    sched_yield();
}

void threadSleepMs(uint32_t ms) {
    Thread* self = thread_detail::tCurrent;
    if (ms == 0) {
        sched_yield();
        return;
    }
    if (!self) {
        sleepMs(ms);
        return;
    }
    std::unique_lock<std::mutex> guard(self->lock);
    auto stop = [self] { return self->stopRequested.load(); };
    if (ms == kWaitInfinite)
        self->changed.wait(guard, stop);
    else
        self->changed.wait_for(guard, std::chrono::milliseconds(ms), stop);
}

// --- CriticalSection

static_assert(sizeof(std::recursive_mutex) <= 64 && alignof(std::recursive_mutex) <= 16);

CriticalSection::CriticalSection() {
    new (storage_) std::recursive_mutex;
}
CriticalSection::~CriticalSection() {
    reinterpret_cast<std::recursive_mutex*>(storage_)->~recursive_mutex();
}
void CriticalSection::enter() {
    reinterpret_cast<std::recursive_mutex*>(storage_)->lock();
}
bool CriticalSection::tryEnter() {
    return reinterpret_cast<std::recursive_mutex*>(storage_)->try_lock();
}
void CriticalSection::leave() {
    reinterpret_cast<std::recursive_mutex*>(storage_)->unlock();
}

// --- Event

static_assert(sizeof(thread_detail::EventState) <= 128 && alignof(thread_detail::EventState) <= 16);

Event::Event(bool manualReset, bool initiallySet) {
    thread_detail::EventState* impl = new (storage_) thread_detail::EventState;
    impl->manualReset = manualReset;
    impl->set = initiallySet;
}

Event::~Event() {
    EventAccess::impl(*this).~EventState();
}

void Event::set() {
    thread_detail::EventState& impl = EventAccess::impl(*this);
    // Woken under the lock: a waiter that returns may destroy the event at once.
    std::lock_guard<std::mutex> guard(impl.lock);
    impl.set = true;
    if (impl.manualReset)
        impl.changed.notify_all();
    else
        impl.changed.notify_one();
}

void Event::reset() {
    thread_detail::EventState& impl = EventAccess::impl(*this);
    std::lock_guard<std::mutex> guard(impl.lock);
    impl.set = false;
}

bool Event::test() {
    thread_detail::EventState& impl = EventAccess::impl(*this);
    std::lock_guard<std::mutex> guard(impl.lock);
    bool wasSet = impl.set;
    if (!impl.manualReset) impl.set = false;
    return wasSet;
}

bool Event::wait(uint32_t timeoutMs) {
    thread_detail::EventState& impl = EventAccess::impl(*this);
    Thread* self = thread_detail::tCurrent;
    if (self) {
        std::lock_guard<std::mutex> guard(self->lock);
        self->waitingOn = &impl;
    }
    bool wasSet;
    {
        std::unique_lock<std::mutex> guard(impl.lock);
        auto ready = [&] { return impl.set || (self && self->stopRequested.load()); };
        if (timeoutMs == kWaitInfinite)
            impl.changed.wait(guard, ready);
        else
            impl.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
        wasSet = impl.set;
        if (wasSet && !impl.manualReset) impl.set = false;
    }
    if (self) {
        std::lock_guard<std::mutex> guard(self->lock);
        self->waitingOn = nullptr;
    }
    return wasSet;
}

// --- Mutex

namespace thread_detail {
// Built on a plain mutex and condition variable rather than a timed mutex, whose timed lock the
// thread sanitizer does not follow.
struct MutexState {
    std::mutex lock;
    std::condition_variable released;
    uint32_t owner = 0;
    uint32_t depth = 0;
};
MutexState& mutexState(unsigned char* storage) {
    return *reinterpret_cast<MutexState*>(storage);
}
} // namespace thread_detail

static_assert(sizeof(thread_detail::MutexState) <= 128 && alignof(thread_detail::MutexState) <= 16);

Mutex::Mutex() {
    new (storage_) thread_detail::MutexState;
}
Mutex::~Mutex() {
    thread_detail::mutexState(storage_).~MutexState();
}

bool Mutex::lock(uint32_t timeoutMs) {
    thread_detail::MutexState& m = thread_detail::mutexState(storage_);
    uint32_t self = currentThreadId();
    std::unique_lock<std::mutex> guard(m.lock);
    if (m.owner == self) {
        ++m.depth;
        return true;
    }
    auto free = [&m] { return m.owner == 0; };
    if (timeoutMs == kWaitInfinite)
        m.released.wait(guard, free);
    else if (!m.released.wait_for(guard, std::chrono::milliseconds(timeoutMs), free))
        return false;
    m.owner = self;
    m.depth = 1;
    return true;
}

void Mutex::unlock() {
    thread_detail::MutexState& m = thread_detail::mutexState(storage_);
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.owner != currentThreadId()) return;
    if (--m.depth == 0) {
        m.owner = 0;
        m.released.notify_one();
    }
}

} // namespace port
