/*
 * Exercises the queue of asynchronous file operations: order by priority, one thread per device,
 * atomic sections, cancelling, callbacks, inline mode, the fixed pool of records, and archives
 * mounted as files. An operation is queued and gives a handle, is waited for, and is then
 * collected with FILESYS_completeop, which returns its result and ends the handle. Many tests
 * first block a device thread inside a callback through a Gate, queue work behind it, and then
 * open the gate, so the outcome does not depend on timing. Callbacks report through globals, and
 * the fixture builds a new file system and temporary folder for each test.
 */
#include "platform/file_device.h"

#include "platform/error.h"
#include "platform/file.h"
#include "platform/open_files.h"
#include "port/os/file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include <unistd.h>

namespace file_device_test {

// Sends reports to standard error, where a death test reads them.
void reportToStandardError() {
    setenv("PRINT_DEVICE", "debugger,-console", 1);
    // The print system takes up the variable set above only when it is reset.
    PRINT_reset();
}

// Holds a device thread busy: its operation's callback blocks until the gate opens, so
// operations queued meanwhile wait in the device's queue in a known state.
struct Gate {
    // Guards both flags. One condition variable serves both sides, so changes notify all waiters
    // and each side waits on its own flag.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
    // Called on the device thread. If the gate is already open, it returns without blocking.
    void enter() {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    void waitEntered() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    // May be called more than once. The gate stays open afterwards, so it can hold a device only
    // once; each test has a new one.
    void release() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

// The user word of the operation carries the address of the gate, which must outlive the
// operation.
void gateCallback(int, int, intptr_t user) {
    reinterpret_cast<Gate*>(user)->enter();
}

// Completion order of operations whose user word is their id.
std::mutex gOrderLock;
std::condition_variable gOrderGrew;
std::vector<int> gOrder;
// Can run on a device thread while the test reads the list, hence the lock.
void recordCallback(int, int, intptr_t user) {
    std::lock_guard<std::mutex> lock(gOrderLock);
    gOrder.push_back(int(user));
    gOrderGrew.notify_all();
}
// The completion order once `count` callbacks have run: an operation reads as done to its waiter
// before the device thread has run its callback. The bound only keeps a lost callback from
// hanging the test.
std::vector<int> orderOf(size_t count) {
    std::unique_lock<std::mutex> lock(gOrderLock);
    gOrderGrew.wait_for(lock, std::chrono::seconds(30), [count] { return gOrder.size() >= count; });
    return gOrder;
}

// Owns the folder, the memory block the file system works in, and the gate. A test that calls hold
// collects the held operation itself if it needs the record back; TearDown opens the gate in any
// case.
class FileDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        // The file system has threads running, which a plain fork would not carry into the child.
        // In this style the child runs the test again from its start up to the death test, so the
        // code before it is executed there too.
        testing::FLAGS_gtest_death_test_style = "threadsafe";
        char pattern[] = "/tmp/file_device_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The list is global and would otherwise still hold the ids of an earlier test.
        gOrder.clear();
        start(64);
        write("ten.bin", std::string(10000, 'x'));
    }
    void TearDown() override {
        // Comes first because a test that stopped early may have left the device thread waiting in
        // the gate, where it could not finish for the shutdown.
        gate.release();
        FILESYS_shutdown();
        // The file system uses this memory until it is shut down, so it is freed only now.
        std::free(block);
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
    void start(int ops) {
        // The size must be computed from the same arguments that are passed to FILESYS_init. The
        // last one sets how many operations can exist at once.
        block = std::malloc(FILESYS_memsize(8, 0, ops));
        ASSERT_EQ(FILESYS_init(8, 0, ops, block), 1);
    }
    // The pool size is fixed at start, so another size needs a shutdown and a new block. Files and
    // handles from before must not be used afterwards.
    void restart(int ops) {
        FILESYS_shutdown();
        std::free(block);
        start(ops);
    }
    void write(const char* name, const std::string& data) {
        FILE* f = std::fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    std::string path(const char* name) const { return root + "/" + name; }
    // Queues the gated operation on the device and waits until its thread is inside it.
    void hold(int device) {
        // The operation is built by hand so that its callback is in place before it is queued.
        // Attached later, the callback could find the operation finished and run on the test
        // thread, which would then wait for a gate that only it can open.
        FileOp* op = FILE_allocateop(FILEOP_SYNC, 0, reinterpret_cast<intptr_t>(&gate), device);
        ASSERT_NE(op, nullptr);
        op->callback = &gateCallback;
        op->flags |= FILEOP_FLAG_CALLBACK;
        held = FILE_queueop(op);
        // After this the operation has left the queue and the thread is blocked, so whatever is
        // queued next on this device stays there.
        gate.waitEntered();
    }
    // Returns the result of the open operation, which is the file handle. Opening runs on a device
    // thread, so call it before hold when that device is the held one.
    int openFile(const char* name, int mode = FILEMODE_READONLY) {
        int handle = FILE_openop(path(name).c_str(), mode, 100, 0);
        EXPECT_EQ(FILESYS_waitop(handle), FILEOP_STATE_DONE);
        return int(FILESYS_completeop(handle));
    }
    // Accepts any final state, so it also collects operations that are expected to fail; their
    // result is 0.
    int finish(int handle) {
        FILESYS_waitop(handle);
        return int(FILESYS_completeop(handle));
    }
    std::string root;
    void* block = nullptr;
    Gate gate;
    int held = 0;
};

// A lower number runs first and equal numbers keep their order of allocation. After operation 6 is
// moved to 10 the order is 6 (10), 3 (50), then 1, 2 and 4 (100), and last 5 (200).
TEST_F(FileDevice, RunsByPriorityThenInOrderOfAllocation) {
    hold(0);
    struct Queued {
        int priority;
        int id;
    } queued[] = {{100, 1}, {100, 2}, {50, 3}, {100, 4}, {200, 5}, {100, 6}};
    std::vector<int> handles;
    for (const Queued& q : queued) {
        // The device is held, so the callback is attached while the operation is still pending and
        // will run on the device thread.
        handles.push_back(FILE_syncop(0, q.priority, q.id));
        FILESYS_callbackop(handles.back(), &recordCallback);
    }
    // Returns the handle when the operation was still pending, and 0 once it is done, as checked
    // further down.
    EXPECT_EQ(FILE_setoppriority(handles[5], 10), handles[5]); // 6 jumps the queue
    gate.release();
    for (int h : handles)
        EXPECT_EQ(FILESYS_waitop(h), FILEOP_STATE_DONE);
    EXPECT_EQ(orderOf(6), (std::vector<int>{6, 3, 1, 2, 4, 5}));
    EXPECT_EQ(FILE_setoppriority(handles[0], 0), 0); // done: no longer pending
    for (int h : handles)
        FILESYS_completeop(h);
    FILESYS_completeop(held);
}

// The gate stays closed for the whole test, so device 5 finishing its operation proves that it
// does not share a thread with device 0.
TEST_F(FileDevice, EachDeviceHasItsOwnThread) {
    hold(0);
    int other = FILE_syncop(5, 100, 0);
    EXPECT_EQ(FILESYS_waitop(other), FILEOP_STATE_DONE); // while device 0 is still held
    EXPECT_EQ(FILESYS_opdevice(other), 5);
    FILESYS_completeop(other);
    // Devices are numbered 0 to 31. A number just outside at either end gives handle 0 and queues
    // nothing.
    EXPECT_EQ(FILE_syncop(32, 100, 0), 0);
    EXPECT_EQ(FILE_syncop(-1, 100, 0), 0);
}

namespace atomic_section {
// Carries the handles and the states seen inside the section out to the test, which collects both
// operations after the section has ended.
struct Probe {
    int held;
    int urgent;
    int urgentState;
    int heldState;
};
// Called with priority 100, it queues one operation at 120 and then one at 99. The less urgent one
// goes first, so it has every chance to run; if it is still active when the other is done, the
// section has held it back.
void* body(int priority, void* argument) {
    Probe* p = static_cast<Probe*>(argument);
    p->held = FILE_syncop(0, priority + 20, 0);
    p->urgent = FILE_syncop(0, priority - 1, 0);
    p->urgentState = FILESYS_waitop(p->urgent);
    p->heldState = FILESYS_opstatus(p->held);
    // Returning the argument lets the test check that FILESYS_atomic passes on the function's
    // result.
    return p;
}
// Opens a second section on the same device at the same priority, which is allowed and must behave
// like a single one.
void* nested(int priority, void* argument) {
    return FILESYS_atomic(&body, 0, priority, argument);
}
} // namespace atomic_section

TEST_F(FileDevice, AtomicSectionHoldsBackLessUrgentWork) {
    for (FileSysAtomicFunction function : {&atomic_section::body, &atomic_section::nested}) {
        atomic_section::Probe probe{};
        EXPECT_EQ(FILESYS_atomic(function, 0, 100, &probe), &probe);
        EXPECT_EQ(probe.urgentState, FILEOP_STATE_DONE);
        EXPECT_EQ(probe.heldState, FILEOP_STATE_ACTIVE);
        EXPECT_EQ(FILESYS_waitop(probe.held), FILEOP_STATE_DONE); // runs once the section ends
        FILESYS_completeop(probe.held);
        FILESYS_completeop(probe.urgent);
    }
}

// Inside a section at 100, a section at 120 would be less urgent than what is already held, so it
// is refused. The function pointers are null, so the check has to end the process before anything
// is called.
TEST_F(FileDevice, AtomicSectionMisuseIsReported) {
    EXPECT_EXIT(
        reportToStandardError();
        FILESYS_atomic([](int, void*) -> void* { return FILESYS_atomic(nullptr, 0, 120, nullptr); },
                       0, 100, nullptr),
        testing::ExitedWithCode(SYS_EXITCODE_FATAL),
        "CALLED AT PRIORITY \\(120\\) LOWER THAN CURRENT DEVICE PRIORITY \\(100\\)");
    EXPECT_EXIT(reportToStandardError(); FILESYS_atomic(nullptr, 32, 100, nullptr),
                                         testing::ExitedWithCode(SYS_EXITCODE_FATAL),
                                         "ILLEGAL FILE DEVICE \\(32\\)");
}

namespace cancel {
// Plain variables without a lock: the tests that use them expect the callback on their own thread,
// and check that through gThread.
std::thread::id gThread;
int gStatus = 0;
int gCalls = 0;
void callback(int, int status, intptr_t) {
    gThread = std::this_thread::get_id();
    gStatus = status;
    ++gCalls;
}
} // namespace cancel

TEST_F(FileDevice, CancellingAPendingReadCallsBackAtOnceOnTheCancellingThread) {
    // Opened before the device is held, because opening needs the device thread.
    int file = openFile("ten.bin");
    hold(0);
    char buffer[100];
    int read = FILE_readop(file, 0, buffer, 100, 100, 0);
    cancel::gCalls = 0;
    FILESYS_callbackop(read, &cancel::callback);
    // The read is still queued behind the gate, so it never starts and the buffer is not touched.
    FILESYS_cancelop(read);
    EXPECT_EQ(cancel::gCalls, 1); // before the device has run anything
    EXPECT_EQ(cancel::gThread, std::this_thread::get_id());
    // The status is -1 for a cancelled operation; one that finished well reports 1.
    EXPECT_EQ(cancel::gStatus, -1);
    EXPECT_EQ(FILESYS_opstatus(read), FILEOP_STATE_CANCELLED);
    EXPECT_EQ(FILESYS_waitop(read), FILEOP_STATE_CANCELLED);
    EXPECT_EQ(FILESYS_completeop(read), 0); // nothing was read
    gate.release();
    EXPECT_EQ(cancel::gCalls, 1);
    // The cancelled read leaves the file open and usable, so it can still be closed normally.
    EXPECT_EQ(finish(FILE_closeop(file, 100, 0)), 1);
    FILESYS_completeop(held);
}

// All three are still pending when they are cancelled, as in the test above, yet they run to the
// end. Leaving one out would keep a handle open or a file undeleted.
TEST_F(FileDevice, CloseSeekAndDeleteCannotBeCancelled) {
    int file = openFile("ten.bin", 0); // read and write: a seek ends the file
    write("gone.bin", "x");
    hold(0);
    int seek = FILE_seekop(file, 0, 100, 0);
    int close = FILE_closeop(file, 100, 0);
    int del = FILE_deleteop(path("gone.bin").c_str(), 100, 0);
    for (int h : {seek, close, del})
        FILESYS_cancelop(h);
    gate.release();
    for (int h : {seek, close, del})
        EXPECT_EQ(FILESYS_waitop(h), FILEOP_STATE_DONE);
    EXPECT_EQ(FILESYS_completeop(close), 1);
    EXPECT_EQ(FILESYS_completeop(del), 1);
    FILESYS_completeop(seek);
    // Looks at the disk itself, so a delete that only reports success would fail here.
    EXPECT_FALSE(port::fileExists(path("gone.bin").c_str()));
    FILESYS_completeop(held);
}

// The operation has ended, so no device thread will come back to it; the callback is run by
// FILESYS_callbackop before that returns.
TEST_F(FileDevice, ACallbackOnAFinishedOperationRunsAtOnceOnTheCaller) {
    int h = FILE_syncop(0, 100, 0);
    EXPECT_EQ(FILESYS_waitop(h), FILEOP_STATE_DONE);
    cancel::gCalls = 0;
    FILESYS_callbackop(h, &cancel::callback);
    EXPECT_EQ(cancel::gCalls, 1);
    EXPECT_EQ(cancel::gThread, std::this_thread::get_id());
    EXPECT_EQ(cancel::gStatus, 1);
    FILESYS_completeop(h);
}

// Inline mode: with the device idle an operation is done on the queueing thread before the
// queueing call returns; with work waiting on the device, or an atomic section holding back its
// priority, it is queued and runs in its turn on the device.
TEST_F(FileDevice, InlineModePerformsOnTheCallerOnlyWhenTheDeviceIsIdle) {
    // Returns the previous setting, 0 here; the last line of the test gets 1 back and leaves the
    // mode off.
    EXPECT_EQ(FILESYS_setinline(1), 0);
    int open = FILE_openop(path("ten.bin").c_str(), FILEMODE_READONLY, 100, 0);
    EXPECT_EQ(FILESYS_opstatus(open), FILEOP_STATE_DONE); // no wait needed
    int file = int(FILESYS_completeop(open));
    ASSERT_NE(file, 0);
    char buffer[100] = {};
    // The file has 10000 bytes, so 100 bytes from 9950 on are cut to 50.
    int read = FILE_readop(file, 9950, buffer, 100, 100, 0);
    cancel::gCalls = 0;
    FILESYS_callbackop(read, &cancel::callback);
    EXPECT_EQ(cancel::gCalls, 1);
    EXPECT_EQ(cancel::gThread, std::this_thread::get_id());
    EXPECT_EQ(FILESYS_completeop(read), 50);
    EXPECT_EQ(std::string(buffer, 50), std::string(50, 'x'));

    // The device thread sits in a callback (queued without inline mode, which would run the
    // gate here): it has nothing queued, so it is idle.
    FILESYS_setinline(0);
    hold(0);
    FILESYS_setinline(1);
    // Done on the test thread while the device thread is still in the gate, so it cannot have
    // waited for that thread.
    int during = FILE_syncop(0, 100, 7);
    EXPECT_EQ(FILESYS_opstatus(during), FILEOP_STATE_DONE);
    FILESYS_setinline(0);
    // Queued with inline mode off, so it stays in the queue and the device no longer counts as
    // idle.
    int queued = FILE_syncop(0, 100, 1);
    FILESYS_setinline(1);
    int behind = FILE_syncop(0, 50, 2); // more urgent, but work is waiting: queued too
    for (int h : {queued, behind}) {
        EXPECT_EQ(FILESYS_opstatus(h), FILEOP_STATE_ACTIVE);
        FILESYS_callbackop(h, &recordCallback);
    }
    gate.release();
    for (int h : {queued, behind})
        EXPECT_EQ(FILESYS_waitop(h), FILEOP_STATE_DONE);
    // Both waited in the queue, where 50 comes before 100, so the later one ran first.
    EXPECT_EQ(orderOf(2), (std::vector<int>{2, 1}));
    for (int h : {during, queued, behind, held})
        FILESYS_completeop(h);

    // The same section as before, now in inline mode: the operation at 99 is done, while the one
    // at 120 must not slip past the section by running on the caller.
    atomic_section::Probe probe{};
    FILESYS_atomic(&atomic_section::body, 0, 100, &probe);
    EXPECT_EQ(probe.urgentState, FILEOP_STATE_DONE);
    EXPECT_EQ(probe.heldState, FILEOP_STATE_ACTIVE);
    EXPECT_EQ(FILESYS_waitop(probe.held), FILEOP_STATE_DONE);
    FILESYS_completeop(probe.held);
    FILESYS_completeop(probe.urgent);
    EXPECT_EQ(finish(FILE_closeop(file, 100, 0)), 1);
    EXPECT_EQ(FILESYS_setinline(0), 1);
}

// Collecting ends the handle. From then on queries answer with UNKNOWN or 0, while collecting
// again or attaching a callback is a fatal error.
TEST_F(FileDevice, EveryOperationIsCollectedOnce) {
    // Handle 0 is what a refused queueing call returns, so waiting for it must come back at once.
    EXPECT_EQ(FILESYS_waitop(0), FILEOP_STATE_UNKNOWN);
    int h = FILE_syncop(0, 100, 42);
    EXPECT_EQ(FILESYS_waitop(h), FILEOP_STATE_DONE);
    EXPECT_EQ(FILESYS_opuser(h), 42);
    FILESYS_completeop(h);
    EXPECT_EQ(FILESYS_opstatus(h), FILEOP_STATE_UNKNOWN);
    EXPECT_EQ(FILESYS_waitop(h), FILEOP_STATE_UNKNOWN);
    EXPECT_EQ(FILESYS_opuser(h), 0);
    EXPECT_EQ(FILESYS_opdevice(h), 0);
    EXPECT_EXIT(reportToStandardError();
                FILESYS_completeop(h), testing::ExitedWithCode(SYS_EXITCODE_FATAL),
                "FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST");
    EXPECT_EXIT(reportToStandardError(); FILESYS_callbackop(h, &cancel::callback),
                                         testing::ExitedWithCode(SYS_EXITCODE_FATAL),
                                         "FILESYS_callbackop - UNKNOWN FILEOP");
}

TEST_F(FileDevice, AnExhaustedPoolRefusesOperationsUntilOneIsCollected) {
    // Four records: one goes to the held operation and three to the loop below, so the next
    // request finds none left.
    restart(4);
    hold(0);
    int queued[3];
    for (int& h : queued) {
        h = FILE_syncop(0, 100, 0);
        ASSERT_NE(h, 0);
    }
    EXPECT_EQ(FILE_syncop(0, 100, 0), 0);
    // Opening and testing for a file draw from the same pool, so they are refused with 0 as well.
    EXPECT_EQ(FILE_openop(path("ten.bin").c_str(), FILEMODE_READONLY, 100, 0), 0);
    EXPECT_EQ(FILE_existsop(path("ten.bin").c_str(), 100, 0), 0);
    gate.release();
    // Waiting alone does not give a record back; finish also collects the operation.
    for (int h : queued)
        finish(h);
    finish(held);
    int file = openFile("ten.bin"); // the records are back in the pool
    EXPECT_NE(file, 0);
    EXPECT_EQ(finish(FILE_closeop(file, 100, 0)), 1);
}

// A bad file handle does not stop the operation from being queued. The failure appears in its
// state and error code, and its result is 0.
TEST_F(FileDevice, OperationsOnBadHandlesFailWithTheInvalidHandleCode) {
    int closed = openFile("ten.bin");
    EXPECT_EQ(finish(FILE_closeop(closed, 100, 0)), 1);
    char buffer[16];
    for (int file : {-5, 0, closed}) {
        SCOPED_TRACE(file);
        int read = FILE_readop(file, 0, buffer, 16, 100, 0);
        EXPECT_EQ(FILESYS_waitop(read), FILEOP_STATE_FAILED);
        // The error has to be read before the operation is collected, since its handle is unknown
        // afterwards.
        EXPECT_EQ(FILESYS_operror(read), port::kFileErrorBadHandle);
        EXPECT_EQ(FILESYS_completeop(read), 0);
        EXPECT_EQ(finish(FILE_sizeop(file, 100, 0)), 0);
        EXPECT_EQ(finish(FILE_closeop(file, 100, 0)), 0);
    }
}

TEST_F(FileDevice, ReadsPastTheEndMoveOnlyWhatIsThere) {
    int file = openFile("ten.bin");
    // As large as the largest count asked for, so a read that is not cut still stays within the
    // buffer.
    std::vector<char> buffer(20000);
    struct Case {
        int offset;
        int count;
        int expected;
    } cases[] = {{0, 20000, 10000}, {9000, 20000, 1000}, {12000, 20000, 0}};
    for (const Case& c : cases) {
        int read = FILE_readop(file, c.offset, buffer.data(), c.count, 100, 0);
        // Starting past the end is not a failure: the read at 12000 is DONE with 0 bytes.
        EXPECT_EQ(FILESYS_waitop(read), FILEOP_STATE_DONE);
        EXPECT_EQ(FILESYS_completeop(read), c.expected) << c.offset;
    }
    EXPECT_EQ(finish(FILE_sizeop(file, 100, 0)), 10000);
    finish(FILE_closeop(file, 100, 0));
}

TEST_F(FileDevice, ConfigurationKeepsItsOwnCopiesOfTheRoots) {
    // Writable arrays rather than literals, so that a change made in place would be seen below.
    char cache[] = "c:\\cache";
    char source[] = "d:\\source\\";
    FileSysConfig config{};
    config.size = FILESYS_CONFIG_SIZE;
    config.cacheRoot = cache;
    config.sourceRoot = source;
    config.cacheLimit = 1234;
    EXPECT_EQ(FILESYS_setconfig(&config), 1);
    EXPECT_STREQ(cache, "c:\\cache"); // the caller's text is not changed
    FileSysConfig out{};
    out.size = FILESYS_CONFIG_SIZE;
    EXPECT_EQ(FILESYS_getconfig(&out), 1);
    // The stored root gets a capital drive letter and a closing backslash: "c:\cache" becomes
    // "C:\cache\", while the source root already ends in one and gets no second.
    EXPECT_STREQ(out.cacheRoot, "C:\\cache\\");
    EXPECT_STREQ(out.sourceRoot, "D:\\source\\");
    EXPECT_EQ(out.cacheLimit, 1234);
    // A shorter record gets only the bytes it announces.
    FileSysConfig part{};
    // Announces a record that ends just before cacheRoot, so the pointer must keep the null it was
    // initialised with.
    part.size = int32_t(offsetof(FileSysConfig, cacheRoot));
    FILESYS_getconfig(&part);
    EXPECT_EQ(part.cacheRoot, nullptr);
    FileSysConfig reset{};
    reset.size = 0;
    FILESYS_setconfig(&reset);
}

// A made-up archive layout for the mount tests: 4 header bytes, then the members "x.bin"
// (5 bytes) and "broken.bin", whose directory entry points past the end of the archive.
namespace archive {
// Returns 1 and fills in offset and size for a known member, or 0 without touching them. For
// "broken.bin" the offset 4 plus the whole image size ends 4 bytes past the archive, so the
// caller's range check has to refuse it.
int lookup(const void*, uint32_t imageSize, const char* name, uint32_t* offset, uint32_t* size) {
    if (strcasecmp(name, "x.bin") == 0) {
        *offset = 4;
        *size = 5;
        return 1;
    }
    if (strcasecmp(name, "broken.bin") == 0) {
        *offset = 4;
        *size = imageSize;
        return 1;
    }
    return 0;
}
} // namespace archive

TEST_F(FileDevice, MountedArchivesServeMemberPaths) {
    // Nine bytes in all: the header takes 4, and "x.bin" is the 5 bytes from offset 4 on.
    write("A.BIG", "HDR:hello");
    std::string big = path("A.BIG");
    int id = 0;
    // A refused mount returns 0 and leaves no archive id behind.
    EXPECT_EQ(FILE_mountarchive(big.c_str(), 0, 100, &id), 0); // no archive reader yet
    EXPECT_EQ(id, 0);
    FILESYS_setarchivelookup(&archive::lookup);
    ASSERT_EQ(FILE_mountarchive(big.c_str(), 0, 100, &id), 1);
    // Ids of mounted archives are negative, so 0 can stand for none.
    EXPECT_LT(id, 0);
    EXPECT_NE(FILE_archivedata(id), nullptr);

    struct Case {
        std::string path;
        int mode;
        bool opens;
    } cases[] = {
        {big + "|X.BIN", FILEMODE_READONLY, true},            // member names ignore case
        {path("a.big") + "|x.bin", FILEMODE_READONLY, false}, // the archive path is exact
        {"x.bin", FILEMODE_READONLY, true},                   // a loose path found in the archives
        {"x.bin", FILEMODE_READONLY | FILEMODE_NOARCHIVE, false},
        {big + "|broken.bin", FILEMODE_READONLY, false}, // entry outside the archive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int file = 0;
        EXPECT_EQ(FILE_open(c.path.c_str(), c.mode, 100, &file), c.opens ? 1 : 0);
        if (!c.opens) continue;
        char buffer[16] = {};
        // The plain name "x.bin" must also lead into the archive, not to a file on disk.
        EXPECT_EQ(FILE_isarchivemember(file), 1);
        EXPECT_EQ(FILE_read(file, 0, buffer, 16, 100), 5); // cut at the member's size
        // The buffer is zeroed and larger than the member, so the 5 bytes read are followed by a
        // terminator.
        EXPECT_STREQ(buffer, "hello");
        EXPECT_EQ(FILE_close(file, 100), 1);
    }
    EXPECT_EQ(FILE_unmountarchive(id, 100), 1);
    // The id is no longer valid after the first call, so a second unmount returns 0 and does no
    // harm.
    EXPECT_EQ(FILE_unmountarchive(id, 100), 0);
    EXPECT_EQ(FILE_archivedata(id), nullptr);
    int file = 0;
    // With the archive unmounted, the full member path no longer opens either.
    EXPECT_EQ(FILE_open((big + "|x.bin").c_str(), FILEMODE_READONLY, 100, &file), 0);
    // Takes the lookup out again, since this test itself expects to start without one.
    FILESYS_setarchivelookup(nullptr);
}

} // namespace file_device_test
