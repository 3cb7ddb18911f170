/*
 * Checks the CSV log of allocations, the frame statistics and phase timers, and the report files
 * built from them. Tests that touch files use a fixture that enters a fresh folder and sets up the
 * allocator, because the log and the report write to the working folder. They start the log,
 * allocate and free blocks, end the log and then read the file back. The statistics tests feed
 * made-up frame times and a hand-stepped clock, so their results are exact. The report test joins
 * both halves, with entries in the settings store choosing which files are written.
 */
#include "system/memory_log.h"

#include "platform/mem/mem.h"
#include "platform/timer.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A file that cannot be opened gives an empty list, so callers assert the line count before they
// index.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Splits at each comma with no regard for quotes. A trailing empty field is dropped: "a,b," gives
// two fields.
std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string field; std::getline(s, field, ',');)
        fields.push_back(field);
    return fields;
}

// Runs in a temporary working folder with class 0 created and the log not yet started.
class MemoryLog : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/memory_log_XXXXXX";
        // mkdtemp writes the chosen name back into the array, which therefore has to be writable.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        MEM_reset();
        ASSERT_NE(MEM_initmalloc(1 << 20), 0);
        SettingsDatabase::Instance().ResetForTests();
    }
    // Leaves the folder before deleting it, and resets the log while the allocator it watches is
    // still set up.
    void TearDown() override {
        MEMLOG_reset();
        MEM_reset();
        SettingsDatabase::Instance().Shutdown();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }
    void touch(const char* name) { std::ofstream(folder + "/" + name) << ""; }
    std::string folder;
    std::filesystem::path previous;
};

TEST_F(MemoryLog, MarkerFileStartsTheLogWithItsRows) {
    touch("DO_MEM");
    // The last argument is 0 here, so the log starts because of the marker file; a 1 starts it
    // without one.
    MEMLOG_init(1 << 20, nullptr, 1 << 20, 0);
    ASSERT_TRUE(MEMLOG_ison());
    void* block = MEM_alloc("Test::hundred", 100, 0);
    ASSERT_NE(block, nullptr);
    MEM_free(block);
    // Another class makes no rows.
    void* region = MEM_alloc("Test::region", 8192, 0);
    // Class 5 lives inside a block of class 0. That block's own allocation and release are logged,
    // the one made inside class 5 is not. The class has to be destroyed before its region is
    // freed.
    ASSERT_EQ(MEMCLASS_create(5, "OTHER", region, 8192, 16, 16, 0, false, false, true) > 0, true);
    MEM_free(MEM_alloc("Other::block", 10, 5));
    MEMCLASS_destroy(5);
    MEM_free(region);
    MEMLOG_label("Checkpoint");
    MEMLOG_end();
    EXPECT_FALSE(MEMLOG_ison());

    const std::vector<std::string> lines = readLines(folder + "/MEMORY_LOG.csv");
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("SIZE,total,", 0), 0u);
    // Labels go straight to the file, ahead of rows still waiting in the buffer.
    EXPECT_EQ(lines[1].rfind("LABEL,", 0), 0u);
    EXPECT_NE(lines[1].find(",Checkpoint"), std::string::npos);
    EXPECT_NE(lines[2].find(",EndOfRun"), std::string::npos);
    std::vector<std::vector<std::string>> rows;
    // Rows begin after the SIZE line and the two labels.
    for (size_t i = 3; i < lines.size(); ++i)
        rows.push_back(splitCsv(lines[i]));
    ASSERT_EQ(rows.size(), 4u); // hundred and region, each allocated and freed
    EXPECT_EQ(rows[0][0], "ALLOC");
    EXPECT_EQ(rows[0][1], "Test::hundred");
    EXPECT_EQ(rows[1][0], "FREE");
    EXPECT_EQ(rows[1][1], "Test::hundred");
    EXPECT_EQ(rows[0][2], rows[1][2]); // header address
    EXPECT_EQ(rows[0][3], rows[1][3]); // span
    EXPECT_GE(std::stoi(rows[0][3]), 116);
    EXPECT_EQ(rows[0][4], "RAM");
    EXPECT_EQ(std::stoi(rows[1][6]), 0); // running total back where it started
    // With nothing logged before it, the first block's running total is its own span.
    EXPECT_EQ(std::stoi(rows[0][6]), std::stoi(rows[0][3]));
    EXPECT_EQ(rows[2][1], "Test::region");
    EXPECT_EQ(rows[3][0], "FREE");
}

TEST_F(MemoryLog, NoMarkerNoFileButReleasedBlocksAreCleared) {
    // A released block's bytes past the free-list links survive into the next block taken at
    // the same place, unless the release cleared them.
    auto reusedTail = []() {
        char* block = static_cast<char*>(MEM_alloc("Secret::data", 16, 0));
        std::memcpy(block, "password12345678", 16);
        MEM_free(block);
        char* again = static_cast<char*>(MEM_alloc("Secret::again", 16, 0));
        // The check on the tail means something only if the second block lies exactly where the
        // first one was.
        EXPECT_EQ(again, block);
        // Skips the 8 bytes that the free list may overwrite. The explicit length keeps zero bytes
        // in the string.
        std::string tail(again + 8, 8);
        MEM_free(again);
        return tail;
    };
    EXPECT_EQ(reusedTail(), "12345678"); // without the log's hooks
    // Without a marker the log stays off, yet this call still makes later releases clear their
    // blocks.
    MEMLOG_init(1 << 20, nullptr, 1 << 20, 0);
    EXPECT_FALSE(MEMLOG_ison());
    EXPECT_EQ(reusedTail(), std::string(8, '\0'));
    EXPECT_FALSE(std::filesystem::exists(folder + "/MEMORY_LOG.csv"));
}

TEST_F(MemoryLog, LongNamesAreCutTo127Characters) {
    MEMLOG_init(1 << 20, nullptr, 0, 1);
    const std::string name = "Long::" + std::string(200, 'q');
    MEM_free(MEM_alloc(name.c_str(), 8, 0));
    MEMLOG_end();
    const std::vector<std::string> lines = readLines(folder + "/MEMORY_LOG.csv");
    ASSERT_EQ(lines.size(), 3u); // no SIZE row for a total of 0; two rows; EndOfRun
    // The name has 206 characters, so "Long::" and 121 of the q's remain.
    EXPECT_EQ(splitCsv(lines[1])[1], name.substr(0, 127));
}

TEST(NightRun, FrameStatistics) {
    NIGHTRUN_init(6000); // 100 ticks per frame
    NIGHTRUN_setmode(NIGHTRUN_BE);
    NIGHTRUN_record(5000); // a mode's first frame only counts
    NIGHTRUN_record(100);
    NIGHTRUN_record(250);
    NIGHTRUN_record(50);
    NIGHTRUN_setmode(4); // no mode of the statistics: nothing recorded anywhere
    NIGHTRUN_record(77);
    const NightRunStats* s = NIGHTRUN_getstats(NIGHTRUN_BE);
    ASSERT_NE(s, nullptr);
    // All four frames count, but the sum leaves out the first: 100 + 250 + 50 = 400. Its 5000
    // ticks do not become the worst time either.
    EXPECT_EQ(s->frames, 4);
    EXPECT_EQ(s->sum, 400u);
    EXPECT_EQ(s->badFrames, 1);
    EXPECT_EQ(s->worst, 250u);
    // Frames are numbered from 0 with the unsummed first one included, so 250 is frame 2.
    EXPECT_EQ(s->worstFrame, 2);
    // Times are scaled to 263 per frame and sorted into buckets 20 wide: 100 ticks give 263, and
    // 263 / 20 is bucket 13. Bucket 14 takes everything from 280 up.
    EXPECT_EQ(s->histogram[13], 1); // 263 -> 260-279
    EXPECT_EQ(s->histogram[14], 1); // 657 -> 280+
    EXPECT_EQ(s->histogram[6], 1);  // 131 -> 120-139
    for (int m : {NIGHTRUN_FE, NIGHTRUN_NIS, NIGHTRUN_LOADING})
        EXPECT_EQ(NIGHTRUN_getstats(m)->frames, 0);
}

TEST(NightRun, PhaseTimers) {
    TIMER_setmanualForTests(true);
    TIMER_init(100);
    NIGHTRUN_init(TIMER_getrate());
    NIGHTRUN_startphase(2);
    TIMER_stepForTests(30);
    NIGHTRUN_startphase(2); // already started: keeps its start
    TIMER_stepForTests(20);
    NIGHTRUN_endphase(2);
    TIMER_stepForTests(20);
    NIGHTRUN_endphase(2); // already stopped
    // 30 + 20 ticks. A restart at the second start would give 20, and a second stop that counted
    // would give 70.
    EXPECT_EQ(NIGHTRUN_phaseticks(2), 50u);
    NIGHTRUN_startphase(9); // out of range: ignored
    NIGHTRUN_resetphases();
    EXPECT_EQ(NIGHTRUN_phaseticks(2), 0u);
    NIGHTRUN_startphase(2);
    TIMER_stepForTests(5);
    NIGHTRUN_endphase(2);
    EXPECT_EQ(NIGHTRUN_phaseticks(2), 5u);
    // The clock is global, so it goes back to normal running for the tests that follow.
    TIMER_shutdown();
    TIMER_setmanualForTests(false);
}

TEST_F(MemoryLog, ReportWritesTheFilesTheSettingsAsk) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    NIGHTRUN_init(6000);
    NIGHTRUN_setmode(NIGHTRUN_FE);
    NIGHTRUN_record(100);
    NIGHTRUN_record(100);
    NIGHTRUN_record(300);
    void* named = MEM_alloc("Report::block", 24, 0);
    std::memset(named, 7, 24);

    NIGHTRUN_report(); // no settings: nothing
    EXPECT_FALSE(std::filesystem::exists("mem_out.csv"));

    // The entry's mere presence asks for the memory dump, even at 0; the profile also needs a
    // nonzero value.
    db.SetInt("DUMP_FRAMERATE_INFO", 0);
    NIGHTRUN_report();
    EXPECT_TRUE(std::filesystem::exists("mem_out.csv"));
    EXPECT_FALSE(std::filesystem::exists("prof_out.csv"));

    db.SetInt("DUMP_FRAMERATE_INFO", 1);
    db.SetInt("DUMP_TIMER_INFO", 1);
    NIGHTRUN_report();
    const std::vector<std::string> dump = readLines("mem_out.csv");
    ASSERT_GE(dump.size(), 3u);
    EXPECT_EQ(dump[0], "name,address,size,next,type,crc,sentinel");
    bool found = false;
    long long freeSum = 0;
    for (const std::string& line : dump) {
        std::vector<std::string> f = splitCsv(line);
        if (f[0] == "SPACE") freeSum += std::stoll(f[2]);
        if (f[0] != "Report::block") continue;
        found = true;
        EXPECT_EQ(f[2], "24");
        EXPECT_NE(f[5], "0"); // CRC of the block's bytes
    }
    EXPECT_TRUE(found);
    // The closing line has to equal the sum of the sizes in the SPACE rows above it.
    EXPECT_EQ(dump.back().rfind("TOTAL FREE MEMORY:," + std::to_string(freeSum) + ",", 0), 0u);

    const std::vector<std::string> profile = readLines("prof_out.csv");
    ASSERT_GE(profile.size(), 12u);
    EXPECT_EQ(profile[0], "Buildtype: Release");
    EXPECT_EQ(profile[2], "Target hsyncs per frame, 263");
    EXPECT_EQ(profile[4], "Nightrun internally using hsyncs per frame, 100");
    EXPECT_EQ(profile[6], "Total Frames FE,3");
    // Integer steps, rounded down each time: 400 / 3 = 133, then 133 x 263 / 100 = 349.
    EXPECT_EQ(profile[7], "Ave,349"); // (400 / 3) x 263 / 100, the first frame not summed
    EXPECT_EQ(profile[8], "Worst,789");
    EXPECT_EQ(profile[9], "Worst Frame,2");
    EXPECT_EQ(profile[10], "Bad Frames,1");
    EXPECT_EQ(profile[13], "0-19,0");
    EXPECT_EQ(profile[27], "280+,1");

    const std::vector<std::string> timers = readLines("TimerMetrics.csv");
    ASSERT_EQ(timers.size(), 8u);
    EXPECT_EQ(timers[2], "Boot to FE loading time, 0.000000");
    MEM_free(named);
}

} // namespace
