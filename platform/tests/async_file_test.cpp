/*
 * Runs asynchronous loads, reads, cancels and shutdowns against real files in a temporary folder.
 * The fixture installs an allocator that tags and counts load buffers, then starts the file system
 * and the request layer, and tears them down in reverse. Tests steer the device thread through
 * atomics: a gate keeps it busy while a request is prepared, and the allocator can refuse a block
 * or cancel a request midway. Misuse is checked in child processes, whose output is matched.
 */
#include "platform/async_file.h"

#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_device.h"
#include "platform/open_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace async_file_test {

// The i / 251 term keeps the bytes from repeating every 256. Without it offset 8192 would hold the
// same byte as offset 0, and swapped read chunks would go unnoticed; with it they hold 32 and 0.
std::string pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = char(i * 7 + i / 251);
    return data;
}

// Allocation hook of the file system: can refuse the load buffers, or cancel the request whose
// block it hands out (the request is then running, with its block, on the device thread).
std::atomic<bool> gRefuseBuffers{false};
std::atomic<AsyncRequest> gCancelOnAllocate{0};
std::atomic<int> gBuffersLive{0};
// Puts a 16-byte prefix before the block, tagged "BUF" or "OTH" with its terminating zero, so that
// testFree can tell load buffers from other blocks without being given a name.
void* testAllocate(const char* name, size_t size, int) {
    bool buffer = name && std::strcmp(name, "ASYNCFILEBUF") == 0;
    if (buffer && gRefuseBuffers) return nullptr;
    void* block = std::malloc(size + 16);
    std::memcpy(block, buffer ? "BUF" : "OTH", 4);
    if (buffer) {
        ++gBuffersLive;
        // The exchange makes the cancel one-shot: later allocations find 0 and go ahead normally.
        AsyncRequest h = gCancelOnAllocate.exchange(0);
        if (h) {
            EXPECT_EQ(ASYNCFILE_cancel(h), 1);
        }
    }
    return static_cast<char*>(block) + 16;
}
// Also called by the tests themselves, because a block handed out by a released load belongs to
// the caller.
void testFree(void* block) {
    if (!block) return;
    char* start = static_cast<char*>(block) - 16;
    if (std::memcmp(start, "BUF", 4) == 0) --gBuffersLive;
    std::free(start);
}

// Holds device 0 busy inside an operation's callback until opened.
std::atomic<bool> gGateEntered{false};
std::atomic<bool> gGateOpen{false};
void gateCallback(int, int, intptr_t) {
    gGateEntered = true;
    while (!gGateOpen)
        std::this_thread::yield();
}
// Returns only once the callback is running, so operations queued on the device afterwards wait
// behind it. Both flags are reset before queueing, or a stale open gate would let the callback
// straight through. Pair each call with openGate, since the callback spins until then.
int holdDevice() {
    gGateEntered = false;
    gGateOpen = false;
    FileOp* op = FILE_allocateop(FILEOP_SYNC, 0, 0, 0);
    op->callback = &gateCallback;
    op->flags |= FILEOP_FLAG_CALLBACK;
    int handle = FILE_queueop(op);
    while (!gGateEntered)
        std::this_thread::yield();
    return handle;
}
void openGate(int handle) {
    // Must come before the wait, which would otherwise never end: the operation cannot finish
    // while its callback spins.
    gGateOpen = true;
    FILESYS_waitop(handle);
    FILESYS_completeop(handle);
}

std::atomic<int> gCalls{0};
std::atomic<AsyncRequest> gCalledWith{0};
void countCallback(AsyncRequest handle) {
    // Stored before the count goes up, so whoever sees the new count also sees the matching
    // handle.
    gCalledWith = handle;
    ++gCalls;
}

class AsyncFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // Death tests then re-execute the test binary instead of continuing from a bare fork,
        // which would copy only the calling thread and leave the child without the device thread.
        testing::FLAGS_gtest_death_test_style = "threadsafe";
        char folder[] = "/tmp/async_file_test_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        gRefuseBuffers = false;
        gCancelOnAllocate = 0;
        gBuffersLive = 0;
        gCalls = 0;
        gCalledWith = 0;
        FILESYS_setallocator(&testAllocate, &testFree);
        ASSERT_EQ(FILESYS_start(8, 0, 64), 1);
        ASYNCFILE_init(20, 0);
    }
    void TearDown() override {
        ASYNCFILE_shutdown();
        FILESYS_shutdown();
        // Restored only after the file system is down: blocks from testAllocate carry the prefix,
        // and only testFree steps back over it.
        FILESYS_setallocator(nullptr, nullptr);
        std::filesystem::remove_all(root);
    }
    std::string write(const char* name, const std::string& data) {
        std::string path = root + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        return path;
    }
    std::string root;
};

// Chains of 8192-byte reads: a short last chunk, an exact multiple (ends with a read of 0
// bytes), an empty file and a caller's count below the file's size.
TEST_F(AsyncFile, LoadsWholeFilesAndCallerCounts) {
    // With 8192-byte chunks, 20000 bytes take reads of 8192, 8192 and 3616, and a count of 9000
    // takes 8192 and 808. A count of 30000 stops at the file's end with 20000.
    struct Case {
        size_t fileSize;
        int count; // -1: ASYNCFILE_load into a new block
        int expected;
    } cases[] = {{20000, -1, 20000},    {16384, -1, 16384},  {0, -1, 0},
                 {20000, 30000, 20000}, {20000, 8192, 8192}, {20000, 9000, 9000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileSize << " " << c.count);
        std::string data = pattern(c.fileSize);
        std::string path = write("f.bin", data);
        std::vector<char> mine(30000, 'z');
        AsyncRequest h = c.count < 0 ? ASYNCFILE_load(path.c_str(), 0)
                                     : ASYNCFILE_loadat(path.c_str(), mine.data(), c.count);
        // The low 8 bits of a handle are the slot and the serial sits above them, so a serial of
        // at least 1 gives 256 or more and 0 can mean no request.
        ASSERT_GE(uint32_t(h), 256u);
        void* buffer = nullptr;
        int size = -1;
        // Called without polling first: release itself waits for the load to complete.
        ASSERT_EQ(ASYNCFILE_release(h, &buffer, &size), 1);
        ASSERT_EQ(size, c.expected);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(std::string(static_cast<char*>(buffer), size), data.substr(0, c.expected));
        if (c.count < 0) {
            testFree(buffer);
        } else {
            EXPECT_EQ(buffer, mine.data());
            EXPECT_EQ(mine[c.expected], 'z'); // nothing past the count
        }
        EXPECT_EQ(ASYNCFILE_isdone(h), -1); // released: the handle is gone
    }
    EXPECT_EQ(gBuffersLive, 0);
}

TEST_F(AsyncFile, ReadsFromAnOpenFileWithoutClosingIt) {
    std::string data = pattern(30000);
    std::string path = write("r.bin", data);
    int file = 0;
    ASSERT_EQ(FILE_open(path.c_str(), FILEMODE_READONLY, 100, &file), 1);
    std::vector<char> out(20000);
    // The range ends at 20100, inside the 30000-byte file, so the count ends the chain and not the
    // end of the file.
    AsyncRequest h = ASYNCFILE_read(file, 100, out.data(), 20000);
    void* buffer = nullptr;
    int size = 0;
    ASSERT_EQ(ASYNCFILE_release(h, &buffer, &size), 1);
    EXPECT_EQ(size, 20000);
    EXPECT_EQ(buffer, out.data());
    EXPECT_EQ(std::string(out.data(), 20000), data.substr(100, 20000));
    EXPECT_EQ(FILE_read(file, 0, out.data(), 10, 100), 10); // still open
    FILE_close(file, 100);
}

TEST_F(AsyncFile, MissingFileAndRefusedBlockCompleteWithNoData) {
    std::string present = write("p.bin", pattern(5000));
    gRefuseBuffers = true;
    // One path fails at opening, the other at getting its block. Release still returns 1 for both,
    // so callers must look at the buffer and size to notice a failure.
    for (const std::string& path : {root + "/absent.bin", present}) {
        AsyncRequest h = ASYNCFILE_load(path.c_str(), 0);
        // Starts non-null, so the null check below proves that release wrote to it.
        void* buffer = &buffer;
        int size = -1;
        EXPECT_EQ(ASYNCFILE_release(h, &buffer, &size), 1);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(size, 0);
    }
}

TEST_F(AsyncFile, CallbackRunsOnCompletionOrAtOnce) {
    std::string path = write("c.bin", pattern(100));
    AsyncRequest h = ASYNCFILE_load(path.c_str(), 0);
    while (ASYNCFILE_isdone(h) == 0) {
    }
    ASSERT_EQ(ASYNCFILE_isdone(h), 1);
    // Runs on this thread, so the counter can be checked without waiting.
    ASYNCFILE_setcallback(h, &countCallback); // complete: called before returning
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(gCalledWith, h);
    void* buffer = nullptr;
    int size = 0;
    ASSERT_EQ(ASYNCFILE_release(h, &buffer, &size), 1);
    testFree(buffer);
    EXPECT_EQ(ASYNCFILE_release(h, &buffer, &size), -1); // second release: unknown
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(AsyncFile, CancelFreesTheBlockAndTheRequest) {
    std::string path = write("x.bin", pattern(50000));
    // Cancelled from the allocation hook: the read chain is under way with its block.
    int gate = holdDevice();
    AsyncRequest h = ASYNCFILE_load(path.c_str(), 0);
    // Set while the gate holds the device, so the load cannot reach its allocation before its
    // handle is stored here.
    gCancelOnAllocate = h;
    openGate(gate);
    // Bounded, so a request that never goes away fails the check below instead of hanging the
    // test.
    for (int i = 0; i < 100000 && ASYNCFILE_isdone(h) != -1; ++i)
        std::this_thread::yield();
    EXPECT_EQ(ASYNCFILE_isdone(h), -1);
    EXPECT_EQ(gBuffersLive, 0);
    void* buffer = &buffer;
    int size = 7;
    EXPECT_EQ(ASYNCFILE_release(h, &buffer, &size), -1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ASYNCFILE_cancel(h), -1);

    // Complete but not released: cancelling frees it at once.
    h = ASYNCFILE_load(path.c_str(), 0);
    while (ASYNCFILE_isdone(h) == 0) {
    }
    EXPECT_EQ(gBuffersLive, 1);
    EXPECT_EQ(ASYNCFILE_cancel(h), 1);
    EXPECT_EQ(gBuffersLive, 0);
    EXPECT_EQ(ASYNCFILE_isdone(h), -1);
}

TEST_F(AsyncFile, HandlesCarrySlotAndSerial) {
    std::string path = write("h.bin", pattern(10));
    AsyncRequest a = ASYNCFILE_loadat(path.c_str(), nullptr, 0);
    AsyncRequest b = ASYNCFILE_loadat(path.c_str(), nullptr, 0);
    EXPECT_EQ(uint32_t(a) & 0xFF, 0u);
    EXPECT_EQ(uint32_t(b) & 0xFF, 1u);
    // One slot further adds 1 and one serial further adds 256, hence 257.
    EXPECT_EQ(uint32_t(b) - uint32_t(a), 257u);
    EXPECT_EQ(ASYNCFILE_release(a, nullptr, nullptr), 1);
    EXPECT_EQ(ASYNCFILE_release(b, nullptr, nullptr), 1);
    EXPECT_EQ(ASYNCFILE_isdone(a), -1);
    EXPECT_EQ(ASYNCFILE_cancel(0), -1);
}

TEST_F(AsyncFile, ShutdownCancelsOutstandingRequests) {
    std::string path = write("s.bin", pattern(40000));
    // The handles are dropped on purpose: shutdown must deal with requests whether they are still
    // queued, running or complete.
    for (int i = 0; i < 5; ++i)
        ASYNCFILE_load(path.c_str(), 0);
    ASYNCFILE_shutdown();
    EXPECT_EQ(ASYNCFILE_initialised(), 0);
    // Checked straight after shutdown, which therefore may not return before the load buffers are
    // freed.
    EXPECT_EQ(gBuffersLive, 0);
    ASYNCFILE_init(2, 0); // for TearDown
}

// Meant for the child process of a death test: EXPECT_EXIT matches its pattern against standard
// error, and the changed environment dies with the child. The variable is set before the reset so
// that the reset can pick it up.
void reportToStandardError() {
    setenv("PRINT_DEVICE", "debugger,-console", 1);
    PRINT_reset();
}

TEST_F(AsyncFile, MisuseIsReported) {
    std::string path = write("m.bin", pattern(10));
    EXPECT_EXIT((reportToStandardError(), ASYNCFILE_init(4, 0)), testing::ExitedWithCode(1),
                "ASYNCFILE_init - already initialized");
    // Needed so that the next init gets past the already-initialized check and reaches the one on
    // the count.
    ASYNCFILE_shutdown();
    EXPECT_EXIT((reportToStandardError(), ASYNCFILE_init(257, 0)), testing::ExitedWithCode(1),
                "too many async requests specified \\(max 256\\)");
    // With a single request block, the second load in the child finds none left. The parent's
    // block stays unused, because the child's loads do not touch the parent's memory.
    ASYNCFILE_init(1, 0);
    EXPECT_EXIT(
        {
            reportToStandardError();
            ASYNCFILE_loadat(path.c_str(), nullptr, 0);
            ASYNCFILE_loadat(path.c_str(), nullptr, 0);
        },
        testing::ExitedWithCode(1), "ASYNCFILE_loadat - out of async request blocks");
    AsyncRequest h = ASYNCFILE_loadat(path.c_str(), nullptr, 0);
    EXPECT_EXIT(
        {
            reportToStandardError();
            ASYNCFILE_setcallback(h, &countCallback);
            ASYNCFILE_setcallback(h, &countCallback);
        },
        testing::ExitedWithCode(1), "callback already installed");
    // Adding 256 keeps the slot and changes only the serial, so the handle must be rejected
    // although its slot is in use.
    EXPECT_EXIT((reportToStandardError(), ASYNCFILE_setcallback(h + 256, &countCallback)),
                testing::ExitedWithCode(1), "unknown request handle");
    ASYNCFILE_release(h, nullptr, nullptr);
}

} // namespace async_file_test
