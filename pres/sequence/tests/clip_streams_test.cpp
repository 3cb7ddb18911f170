/*
 * Checks how clip archives are streamed into one buffer of 339968 bytes, which a single clip has
 * to itself and several clips share as two halves. Rebuild sets the list of clips, and repeated
 * Service calls then move reads along and count down releases. The fake source records each read
 * with its buffer and size, so the tests can see where an archive would land without touching a
 * disk.
 */
#include "pres/sequence/clip_streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clip_streams_test {

struct FakeArchives final : PRES::ClipArchiveSource {
    struct Read {
        std::string path;
        void* buffer;
        int count;
    };
    std::vector<Read> reads;
    std::string residentName;
    uint8_t residentBytes[8] = {};
    bool done = false;
    bool refuseStart = false;
    int sizeRead = 1000;

    bool Resident(const char* name, const uint8_t** bytes, int* size) override {
        if (residentName != name) return false;
        *bytes = residentBytes;
        *size = 8;
        return true;
    }
    int32_t Start(const char* path, void* buffer, int count) override {
        if (refuseStart) return 0;
        reads.push_back({path, buffer, count});
        // Handles start at 257, so they never collide with 0, which Start returns for a refusal.
        return static_cast<int32_t>(256 + reads.size());
    }
    int Poll(int32_t) override { return done ? 1 : 0; }
    int Release(int32_t) override { return sizeRead; }
};

TEST(SequenceClipStreams, ReadSizesFollowTheNumberOfClips) {
    FakeArchives files;
    PRES::ClipStreams streams(&files);
    const char* one[] = {"GOAL"};
    streams.Rebuild(one, 1);
    streams.Service(false);
    ASSERT_EQ(files.reads.size(), 1u);
    EXPECT_EQ(files.reads[0].path, "GOAL.viv");
    EXPECT_EQ(files.reads[0].count, 339968 + 4);
    // The fake's Poll still reports 0 here, so it is the true argument that makes Service complete
    // the pending read.
    streams.Service(true);
    EXPECT_TRUE(streams.Slot(0).loaded);

    files.reads.clear();
    // Three clips despite the name: the third has to wait until one of the two halves is free.
    const char* two[] = {"A", "B", "C"};
    streams.Rebuild(two, 3);
    streams.Service(true);
    streams.Service(true);
    streams.Service(true);
    ASSERT_EQ(files.reads.size(), 2u); // two archives in memory at most
    // The read asks for four bytes more than the half holds, so an archive that is too large shows
    // itself by the size returned.
    EXPECT_EQ(files.reads[0].count, 169984 + 4);
    EXPECT_EQ(static_cast<uint8_t*>(files.reads[1].buffer) -
                  static_cast<uint8_t*>(files.reads[0].buffer),
              169984);
    EXPECT_TRUE(streams.GuardIntact());

    // The first clip stops being current: 20 services later its half is free for the third.
    streams.ScheduleRelease(0);
    for (int i = 0; i < 19; ++i)
        streams.Service(true);
    EXPECT_TRUE(streams.AnyCountingDown());
    EXPECT_EQ(files.reads.size(), 2u);
    // The twentieth service both frees the first half and starts the waiting read, which therefore
    // gets the buffer the first clip had.
    streams.Service(true);
    EXPECT_FALSE(streams.Slot(0).loaded);
    ASSERT_EQ(files.reads.size(), 3u);
    EXPECT_EQ(files.reads[2].path, "C.viv");
    EXPECT_EQ(files.reads[2].buffer, files.reads[0].buffer);
}

TEST(SequenceClipStreams, AFirstClipInTheResidentArchiveIsReadyAtOnce) {
    FakeArchives files;
    files.residentName = "CELEB.viv";
    PRES::ClipStreams streams(&files);
    const char* names[] = {"CELEB", "WALK"};
    streams.Rebuild(names, 2);
    streams.Service(false);
    EXPECT_TRUE(streams.Slot(0).loaded);
    EXPECT_TRUE(streams.Slot(0).fromResident);
    // The slot points at the resident bytes themselves, so they must stay in place while the clip
    // is in use.
    EXPECT_EQ(streams.Slot(0).image, files.residentBytes);
    EXPECT_TRUE(files.reads.empty());
    // The resident clip took up the first service, so the read for the second clip starts only on
    // the next one.
    streams.Service(false);
    ASSERT_EQ(files.reads.size(), 1u);
    EXPECT_EQ(files.reads[0].path, "WALK.viv");
}

TEST(SequenceClipStreams, UnreadableOrOversizedArchivesFailWithAMessage) {
    struct Case {
        bool refuseStart;
        int sizeRead;
        const char* message;
    };
    // The cases fail at different points: Start returning 0, Release returning -1, and a size of
    // 339969, one byte more than a single clip may have.
    const Case cases[] = {
        {true, 0, "cannot be read"}, {false, -1, "read failed"}, {false, 339969, "larger than"}};
    for (const Case& c : cases) {
        FakeArchives files;
        files.refuseStart = c.refuseStart;
        files.sizeRead = c.sizeRead;
        files.done = true;
        PRES::ClipStreams streams(&files);
        const char* names[] = {"BAD"};
        streams.Rebuild(names, 1);
        // One call is enough to start the read, see it done and reject it, because the fake
        // reports completion at once.
        streams.Service(false);
        EXPECT_TRUE(streams.Slot(0).failed) << c.message;
        EXPECT_FALSE(streams.Slot(0).loaded) << c.message;
        EXPECT_NE(std::string(streams.LastError()).find(c.message), std::string::npos)
            << streams.LastError();
        EXPECT_TRUE(streams.GuardIntact());
    }
}

} // namespace clip_streams_test
