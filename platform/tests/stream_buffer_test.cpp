// Stream buffers fed from generated multi-channel streams in memory and in files.
#include "platform/stream_buffer.h"

#include "platform/file_device.h"
#include "platform/open_files.h"
#include "port/os/clock.h"
#include "port/os/file_lookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kAudio = 0x41554441; // low byte 0x41
constexpr int32_t kVideo = 0x45444956;
constexpr int32_t kEnd = 0x444E4521;

void put32(std::vector<uint8_t>& out, int32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// Appends a packet whose payload bytes count up from seed.
void addPacket(std::vector<uint8_t>& out, int32_t id, int payload, uint8_t seed) {
    put32(out, id);
    put32(out, payload + 8);
    for (int i = 0; i < payload; ++i)
        out.push_back(uint8_t(seed + i));
}

struct Taken {
    int reader;
    int32_t id;
    int size;
    uint8_t first;
};

class StreamBufferTest : public ::testing::Test {
  protected:
    StreamReader* create(int ringBytes, int routes = 2, int readers = 2) {
        const int size = STRM_memsize(4, routes, readers) + ringBytes;
        block_.assign(size_t(size), 0);
        return STRM_create(4, routes, readers, block_.data(), size);
    }
    // Takes and releases every available packet of both readers, reader 1 first.
    void drain(StreamReader* readers, std::vector<Taken>* taken) {
        for (int r = 1; r <= 2; ++r) {
            StreamReader* reader = STRM_getreader(readers, r);
            while (uint8_t* p = STRM_nextpacket(reader)) {
                taken->push_back({r, STRM_packetid(p), STRM_packetsize(p), p[8]});
                STRM_releasepacket(readers, p);
            }
        }
    }
    void TearDown() override {
        if (buffer_) STRM_destroy(buffer_);
    }
    std::vector<uint8_t> block_;
    StreamReader* buffer_ = nullptr;
};

TEST_F(StreamBufferTest, CreateChecksItsArgumentsAndSizesTheRing) {
    std::vector<uint8_t> block(80000);
    EXPECT_EQ(STRM_create(1, 2, 2, block.data(), 80000), nullptr);
    EXPECT_EQ(STRM_create(257, 2, 2, block.data(), 80000), nullptr);
    EXPECT_EQ(STRM_create(4, 17, 2, block.data(), 80000), nullptr);
    EXPECT_EQ(STRM_create(4, 2, 3, block.data(), 80000), nullptr);

    // The smallest block that works leaves exactly 6144 bytes of ring.
    const int fixed = STRM_memsize(4, 2, 2);
    int smallest = 0;
    for (int size = fixed; size < fixed + 7000 && !smallest; ++size)
        if (StreamReader* r = STRM_create(4, 2, 2, block.data(), size)) {
            smallest = size;
            EXPECT_EQ(STRM_ringsize(r), 6144);
            EXPECT_EQ(STRM_chunk(r), 2048);
            STRM_destroy(r);
        }
    EXPECT_GT(smallest, 0);

    buffer_ = create(40000);
    ASSERT_NE(buffer_, nullptr);
    EXPECT_GE(STRM_ringsize(buffer_), 40000 - 64);
    EXPECT_EQ(STRM_chunk(buffer_), 8192);
}

TEST_F(StreamBufferTest, PacketsAreRoutedByChannelUpToTheEndKey) {
    buffer_ = create(20000);
    ASSERT_NE(buffer_, nullptr);
    STRM_setroute(buffer_, 2, 0xFF, 0x41, 2); // refused: the last route must catch everything
    STRM_setroute(buffer_, 1, 0xFF, 0x41, 2);
    STRM_setroute(buffer_, 2, 0, 0, 1);
    std::vector<uint8_t> stream;
    addPacket(stream, kVideo, 100, 1);
    addPacket(stream, kAudio, 30, 2);
    addPacket(stream, kVideo, 57, 3);
    addPacket(stream, kAudio, 31, 4);
    addPacket(stream, kEnd, 0, 0);
    addPacket(stream, kVideo, 10, 9); // beyond the end: not part of the request
    const int handle = STRM_queuememory(buffer_, stream.data(), 0, kEnd);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(STRM_available(STRM_getreader(buffer_, 2)), 38 + 39);

    std::vector<Taken> taken;
    drain(buffer_, &taken);
    ASSERT_EQ(taken.size(), 5u);
    EXPECT_EQ(taken[0].id, kVideo);
    EXPECT_EQ(taken[0].first, 1);
    EXPECT_EQ(taken[1].id, kVideo);
    EXPECT_EQ(taken[1].first, 3);
    EXPECT_EQ(taken[2].id, kEnd) << "the end packet reaches its reader";
    EXPECT_EQ((taken[2].size + 108 + 38 + 65 + 39) % 64, 0)
        << "the end packet reaches a 64-byte boundary";
    EXPECT_EQ(taken[3].reader, 2);
    EXPECT_EQ(taken[3].first, 2);
    EXPECT_EQ(taken[4].first, 4);
    EXPECT_EQ(STRM_requeststate(buffer_, handle), STRM_REQUEST_DONE);
    EXPECT_EQ(STRM_buffered(buffer_), 0);
    EXPECT_EQ(STRM_isidle(STRM_getreader(buffer_, 1)), 1);
}

TEST_F(StreamBufferTest, AnOversizedSizeWordEndsTheRequest) {
    buffer_ = create(20000);
    ASSERT_NE(buffer_, nullptr);
    std::vector<uint8_t> stream;
    addPacket(stream, kVideo, 20, 1);
    put32(stream, kVideo);
    put32(stream, 0x01000000);
    addPacket(stream, kVideo, 20, 7);
    ASSERT_NE(STRM_queuememory(buffer_, stream.data(), int(stream.size()), kEnd), 0);
    std::vector<Taken> taken;
    drain(buffer_, &taken);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].first, 1);
    EXPECT_EQ(taken[1].id, kEnd);
}

TEST_F(StreamBufferTest, AReservedPacketIdentifierEndsTheRequestWithAnError) {
    // -1 and -2 are the ring's own wrap and released markers: data that carries them must not
    // be taken for them (reading and stopping would walk the ring for ever).
    for (int32_t reserved : {-1, -2}) {
        SCOPED_TRACE(reserved);
        buffer_ = create(20000);
        ASSERT_NE(buffer_, nullptr);
        std::vector<uint8_t> stream;
        addPacket(stream, kVideo, 20, 1);
        addPacket(stream, reserved, 40, 5);
        addPacket(stream, kVideo, 20, 7);
        addPacket(stream, kEnd, 0, 0);
        const int handle = STRM_queuememory(buffer_, stream.data(), int(stream.size()), kEnd);
        ASSERT_NE(handle, 0);
        std::vector<Taken> taken;
        drain(buffer_, &taken);
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_EQ(taken[0].first, 1);
        EXPECT_EQ(taken[1].id, kEnd) << "the reader still sees its stream end";
        EXPECT_EQ(STRM_requeststate(buffer_, handle), STRM_REQUEST_FAILED);
        EXPECT_EQ(STRM_buffered(buffer_), 0);
        STRM_stop(buffer_);
        EXPECT_EQ(STRM_getstate(buffer_), STRM_IDLE);
        // Nor can a request end on one of them.
        EXPECT_EQ(STRM_queuememory(buffer_, stream.data(), int(stream.size()), reserved), 0);
        EXPECT_EQ(STRM_queuefile(buffer_, "stream.bin", 0, reserved), 0);
        STRM_destroy(buffer_);
        buffer_ = nullptr;
    }
}

TEST_F(StreamBufferTest, ReleasingBelowTheLowWaterMarkTurnsUrgent) {
    buffer_ = create(20000, 1, 1);
    ASSERT_NE(buffer_, nullptr);
    STRM_setlowwater(buffer_, 1000);
    EXPECT_EQ(STRM_isurgent(buffer_), 1);
    std::vector<uint8_t> stream;
    for (int i = 0; i < 6; ++i)
        addPacket(stream, kVideo, 292, uint8_t(i)); // 300 bytes each
    ASSERT_NE(STRM_queuememory(buffer_, stream.data(), int(stream.size()), kEnd), 0);
    EXPECT_EQ(STRM_buffered(buffer_), 1800);
    EXPECT_EQ(STRM_isurgent(buffer_), 0);
    StreamReader* reader = STRM_getreader(buffer_, 1);
    std::vector<int> urgentAfter;
    while (uint8_t* p = STRM_nextpacket(reader)) {
        STRM_releasepacket(buffer_, p);
        urgentAfter.push_back(STRM_isurgent(buffer_));
    }
    EXPECT_EQ(urgentAfter, (std::vector<int>{0, 0, 1, 1, 1, 1}));
}

// File streams run on the file device thread: wait (bounded) for a condition.
template <typename F> bool waitFor(F done) {
    for (int i = 0; i < 20000; ++i) {
        if (done()) return true;
        port::sleepMs(1);
    }
    return false;
}

class StreamFileTest : public StreamBufferTest {
  protected:
    void SetUp() override {
        if (!FILESYS_initialised()) FILESYS_start(0, 0, 0);
        char pattern[] = "/tmp/stream_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        StreamBufferTest::TearDown();
        buffer_ = nullptr;
        std::filesystem::remove_all(folder_);
    }
    std::string folder_;
};

TEST_F(StreamFileTest, AFileLongerThanTheRingStreamsThroughIt) {
    // Packets of varied sizes on two channels, about eight rings' worth.
    std::vector<uint8_t> stream;
    std::vector<Taken> expected;
    for (int i = 0; i < 600; ++i) {
        const bool audio = i % 3 == 0;
        const int payload = audio ? 40 + i % 50 : 200 + (i * 37) % 300;
        addPacket(stream, audio ? kAudio : kVideo, payload, uint8_t(i));
        expected.push_back({audio ? 2 : 1, audio ? kAudio : kVideo, payload + 8, uint8_t(i)});
    }
    addPacket(stream, kEnd, 0, 0);
    const std::string path = folder_ + "/movie.str";
    ASSERT_TRUE(port::writeWholeFile(path, stream.data(), stream.size()));

    buffer_ = create(16384);
    ASSERT_NE(buffer_, nullptr);
    STRM_setroute(buffer_, 1, 0xFF, 0x41, 2);
    STRM_setroute(buffer_, 2, 0, 0, 1);
    const int handle = STRM_queuefile(buffer_, path.c_str(), 0, kEnd);
    ASSERT_NE(handle, 0);

    std::vector<Taken> byReader[3];
    bool ended = false;
    ASSERT_TRUE(waitFor([&] {
        for (int r = 1; r <= 2; ++r) {
            StreamReader* reader = STRM_getreader(buffer_, r);
            while (uint8_t* p = STRM_nextpacket(reader)) {
                if (STRM_packetid(p) == kEnd)
                    ended = true;
                else
                    byReader[r].push_back({r, STRM_packetid(p), STRM_packetsize(p), p[8]});
                STRM_releasepacket(buffer_, p);
            }
        }
        return ended && STRM_getstate(buffer_) == STRM_IDLE;
    }));
    std::vector<Taken> want[3];
    for (const Taken& t : expected)
        want[t.reader].push_back(t);
    for (int r = 1; r <= 2; ++r) {
        ASSERT_EQ(byReader[r].size(), want[r].size()) << "reader " << r;
        for (size_t i = 0; i < want[r].size(); ++i) {
            EXPECT_EQ(byReader[r][i].size, want[r][i].size) << r << " " << i;
            EXPECT_EQ(byReader[r][i].first, want[r][i].first) << r << " " << i;
        }
    }
}

// Keeps a file device to its most urgent operations (priority 0) for a while, from a thread of
// its own: the buffer's reads wait behind it as behind a slow disc.
class DeviceHold {
  public:
    DeviceHold(int device, int ms)
        : ms_(ms), thread_([this, device] { FILESYS_atomic(&hold, device, 0, this); }) {
        while (!started_.load())
            std::this_thread::yield();
    }
    ~DeviceHold() { thread_.join(); }

  private:
    static void* hold(int, void* self) {
        auto* h = static_cast<DeviceHold*>(self);
        h->started_.store(true);
        port::sleepMs(uint32_t(h->ms_));
        return nullptr;
    }
    int ms_;
    std::atomic<bool> started_{false};
    std::thread thread_;
};

// In step, every call that starts reading returns with the reading gone as far as it can (the
// ring full or the file ended), whether the device was free (the reads done on the calling thread)
// or held up (waited for): the consumer finds the same packets at every turn, never a read still
// under way.
TEST_F(StreamFileTest, InStepEveryCallReturnsWithItsReadingDone) {
    std::vector<uint8_t> stream;
    for (int i = 0; i < 300; ++i)
        addPacket(stream, kVideo, 100 + (i * 53) % 400, uint8_t(i));
    addPacket(stream, kEnd, 0, 0);
    const std::string path = folder_ + "/step.str";
    ASSERT_TRUE(port::writeWholeFile(path, stream.data(), stream.size()));

    std::vector<std::vector<int>> turns[2]; // per run: the packets found at each turn
    for (int held = 0; held < 2; ++held) {
        SCOPED_TRACE(held ? "device held up" : "device free");
        buffer_ = create(16384, 1, 1);
        ASSERT_NE(buffer_, nullptr);
        STRM_setinstep(buffer_, 1);
        StreamReader* reader = STRM_getreader(buffer_, 1);
        {
            std::unique_ptr<DeviceHold> hold;
            if (held) hold = std::make_unique<DeviceHold>(FILE_pathdevice(path.c_str()), 50);
            ASSERT_NE(STRM_queuefile(buffer_, path.c_str(), 0, kEnd), 0);
            EXPECT_NE(STRM_getstate(buffer_), STRM_READING);
        }
        bool ended = false;
        for (int turn = 0; turn < 1000 && !ended; ++turn) {
            // Taking every packet before releasing any: each release may read again.
            std::vector<uint8_t*> taken;
            while (uint8_t* p = STRM_nextpacket(reader))
                taken.push_back(p);
            ASSERT_FALSE(taken.empty()) << "turn " << turn << ": nothing arrived";
            std::vector<int> found;
            for (uint8_t* p : taken) {
                const bool end = STRM_packetid(p) == kEnd;
                ended = ended || end;
                found.push_back(end ? -1 : p[8]);
                STRM_releasepacket(buffer_, p);
                EXPECT_NE(STRM_getstate(buffer_), STRM_READING);
            }
            turns[held].push_back(found);
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(STRM_getstate(buffer_), STRM_IDLE);
        STRM_destroy(buffer_);
        buffer_ = nullptr;
    }
    EXPECT_GT(turns[0].size(), 5u) << "the file is several rings long";
    EXPECT_EQ(turns[0], turns[1]);
}

// A damaged stream file (cut short, zeroed, filled with noise) ends its request where its damage
// begins, and is named once; a missing one is named as it cannot be opened.
TEST_F(StreamFileTest, ADamagedFileIsNamed) {
    std::vector<uint8_t> whole;
    for (int i = 0; i < 40; ++i)
        addPacket(whole, kVideo, 200 + i, uint8_t(i));
    addPacket(whole, kEnd, 0, 0);
    std::vector<uint8_t> noise(whole.size());
    uint32_t x = 0x9E3779B9u;
    for (uint8_t& b : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* said; // null: the file is removed
    } cases[] = {
        {"cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + (whole.size() / 2 | 1)),
         "is damaged: it stops inside a packet"},
        {"zeroed", std::vector<uint8_t>(whole.size(), 0), "is damaged: it holds bytes that are no"},
        {"random", noise, "is damaged: it holds bytes that are no"},
        {"missing", {}, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A name of its own each time: a file is named again only after another one was.
        const std::string path = folder_ + "/track" + std::to_string(n++) + ".asf";
        if (c.said) {
            ASSERT_TRUE(port::writeWholeFile(path, c.bytes.data(), c.bytes.size()));
        }
        buffer_ = create(16384);
        ASSERT_NE(buffer_, nullptr);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int handle = STRM_queuefile(buffer_, path.c_str(), 0, kEnd);
        ASSERT_NE(handle, 0);
        std::vector<Taken> taken;
        const bool idle = waitFor([&] {
            drain(buffer_, &taken);
            return STRM_getstate(buffer_) == STRM_IDLE;
        });
        const std::string said =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_TRUE(idle);
        EXPECT_NE(said.find(path), std::string::npos) << said;
        EXPECT_NE(said.find(c.said ? c.said : "could not open"), std::string::npos) << said;
        STRM_destroy(buffer_);
        buffer_ = nullptr;
    }
}

TEST_F(StreamFileTest, AFileThatCannotBeOpenedEndsItsRequestWithAnError) {
    buffer_ = create(16384);
    ASSERT_NE(buffer_, nullptr);
    const int missing = STRM_queuefile(buffer_, (folder_ + "/missing.str").c_str(), 0, kEnd);
    ASSERT_NE(missing, 0);
    ASSERT_TRUE(waitFor([&] { return STRM_getstate(buffer_) == STRM_IDLE; }));
    EXPECT_EQ(STRM_requeststate(buffer_, missing), STRM_REQUEST_FAILED);

    std::vector<uint8_t> stream;
    addPacket(stream, kVideo, 16, 5);
    addPacket(stream, kEnd, 0, 0);
    ASSERT_NE(STRM_queuememory(buffer_, stream.data(), 0, kEnd), 0);
    uint8_t* p = STRM_nextpacket(STRM_getreader(buffer_, 1));
    ASSERT_NE(p, nullptr) << "the next request still plays";
    EXPECT_EQ(p[8], 5);
}

} // namespace

namespace {

// A source that ends inside a packet is marked as cut short; one that ends between packets is not.
TEST_F(StreamBufferTest, ASourceEndingInsideAPacketIsCutShort) {
    std::vector<uint8_t> stream;
    addPacket(stream, kVideo, 100, 1);
    addPacket(stream, kVideo, 60, 2);
    struct Case {
        int bytes;
        bool cutShort;
    };
    const int whole = int(stream.size());
    for (const Case& c : {Case{whole, false}, Case{whole - 5, true}, Case{108 + 3, true}}) {
        SCOPED_TRACE(c.bytes);
        buffer_ = create(20000);
        ASSERT_NE(buffer_, nullptr);
        STRM_setroute(buffer_, 1, 0, 0, 1);
        const int handle = STRM_queuememory(buffer_, stream.data(), c.bytes, 0);
        ASSERT_NE(handle, 0);
        std::vector<Taken> taken;
        drain(buffer_, &taken);
        EXPECT_EQ(STRM_requeststate(buffer_, handle), STRM_REQUEST_DONE);
        EXPECT_EQ(STRM_requestcutshort(buffer_, handle), c.cutShort);
        EXPECT_EQ(taken.size(), c.cutShort ? 1u : 2u);
        STRM_destroy(buffer_);
        buffer_ = nullptr;
    }
}

} // namespace
