// The frame-shot library's own files: pictures and shot records read back as written, damaged
// files refused with a message, and the moments the tool accepts.
#include "tools/lib/frame_shot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace shot = Tools::FrameShot;

// The process id keeps runs going on at the same time off each other's files; within one process
// only `name` tells files apart, so each test needs its own. Nothing is created here, and the
// caller removes what it writes.
std::string frameShotTempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("frameshot_test_") + std::to_string(::getpid()) + "_" + name))
        .string();
}

TEST(FrameShotFiles, APictureReadsBackAsWrittenAndADamagedOneIsRefused) {
    shot::Image image;
    // Width and height differ so that a reader that swaps them is caught.
    image.width = 5;
    image.height = 3;
    // One pixel for each of the 5 x 3 places, all different, so a moved row or swapped channel
    // shows. The largest, 14 * 0x110B07 = 0xEE9A62, still fits in 24 bits and leaves the alpha at
    // 0xFF.
    for (int i = 0; i < 15; ++i)
        image.argb.push_back(0xFF000000u | uint32_t(i * 0x110B07));
    const std::string path = frameShotTempPath("a.png");
    std::string error;
    ASSERT_TRUE(shot::writePng(path, image, &error)) << error;
    shot::Image back;
    ASSERT_TRUE(shot::readPng(path, &back, &error)) << error;
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.argb, image.argb);

    // Cut short after its header: an error that names the file, nothing read.
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size / 2);
    // Emptied so that the path looked for below can only come from this refusal.
    error.clear();
    EXPECT_FALSE(shot::readPng(path, &back, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    // Opening without the append flag replaces the cut picture, and the temporary stream closes at
    // the end of the statement, so the text is on disk before the next read.
    std::ofstream(path) << "not a picture";
    EXPECT_FALSE(shot::readPng(path, &back, &error));
    std::remove(path.c_str());
    EXPECT_FALSE(shot::writePng(path, shot::Image{}, &error)) << "an empty image is no picture";
}

TEST(FrameShotFiles, AShotRecordReadsBackAndAWrongLineIsNamed) {
    shot::ShotInfo info;
    info.width = 640;
    info.height = 480;
    info.step = 75;
    info.phase = 2;
    // Only the second slot is set, so a record that mixes up the two sides fails.
    info.goals[1] = 1;
    // The fractions used in this record are exact in binary and short in decimal, so writing them
    // as text need not round them.
    info.ball[0] = 320.5f;
    info.ballInFront = true;
    info.shirtColour[0] = 0xC02020;
    info.shirtColour[2] = 0x2040E0;
    shot::Person p;
    p.index = 12;
    p.team = 1;
    p.kit = 2;
    p.screen[0] = 100.25f;
    p.screen[1] = 200.5f;
    p.inFront = p.drawn = true;
    info.people.push_back(p);
    info.clockSeconds = 2701;
    info.hudTexts = {"45", "Ann Lee"}; // a text keeps its inner spaces
    info.ballRadius = 2.5f;
    info.landmarks.push_back({"post-1", {410.0f, 96.5f}, true, 7.25f});
    const std::string path = frameShotTempPath("a.txt");
    std::string error;
    ASSERT_TRUE(shot::writeShotInfo(path, info, &error)) << error;
    shot::ShotInfo back;
    ASSERT_TRUE(shot::readShotInfo(path, &back, &error)) << error;
    EXPECT_EQ(back.step, 75);
    EXPECT_EQ(back.phase, 2);
    EXPECT_EQ(back.goals[1], 1);
    EXPECT_EQ(back.shirtColour[2], 0x2040E0u);
    // An assertion that stops the test, because the lines after it index the first person.
    ASSERT_EQ(back.people.size(), 1u);
    EXPECT_EQ(back.people[0].kit, 2);
    EXPECT_FLOAT_EQ(back.people[0].screen[1], 200.5f);
    EXPECT_TRUE(back.people[0].drawn);
    EXPECT_EQ(back.clockSeconds, 2701);
    EXPECT_EQ(back.hudTexts, info.hudTexts);
    EXPECT_FLOAT_EQ(back.ballRadius, 2.5f);
    ASSERT_EQ(back.landmarks.size(), 1u);
    EXPECT_EQ(back.landmarks[0].name, "post-1");
    EXPECT_FLOAT_EQ(back.landmarks[0].screen[1], 96.5f);
    EXPECT_TRUE(back.landmarks[0].inFront);
    EXPECT_FLOAT_EQ(back.landmarks[0].pixelsPerMetre, 7.25f);

    std::ofstream(path, std::ios::app) << "person 3 x\n";
    EXPECT_FALSE(shot::readShotInfo(path, &back, &error));
    // The record written above takes 15 lines, so the appended one is the 16th. A change to `info`
    // or to the format that adds or drops a line moves this number.
    EXPECT_NE(error.find(":16:"), std::string::npos) << error;
    std::remove(path.c_str());
}

TEST(FrameShotFiles, MomentsAreReadWithTheirDelaysAndNames) {
    // Without "=name" a moment is named after its kind, and a step also takes its number:
    // "step:300" gives "step300", while "corner:25" stays "corner".
    const struct {
        const char* text;
        bool ok;
        const char* kind;
        int delay;
        const char* name;
    } cases[] = {
        {"kickoff", true, "kickoff", 0, "kickoff"},
        {"corner:25", true, "corner", 25, "corner"},
        {"goal:10=net", true, "goal", 10, "net"},
        {"step:300", true, "step", 300, "step300"},
        {"panel:8=played", true, "panel", 8, "played"},
        {"step", false, "", 0, ""},      // a step needs its number
        {"corner:-4", false, "", 0, ""}, // no negative delay
        {"corner:4x", false, "", 0, ""}, // nor a number with more after it
        {"penalty", false, "", 0, ""},   // not a moment the tool knows
        {"goal=../x", false, "", 0, ""}, // a name stays inside the output folder
    };
    for (const auto& c : cases) {
        // Made anew for each row, so nothing parsed from an earlier text can pass for this one's
        // result.
        shot::Moment m;
        EXPECT_EQ(shot::parseMoment(c.text, &m), c.ok) << c.text;
        // For a refused text only the refusal counts; the row's other columns are fillers.
        if (!c.ok) continue;
        EXPECT_EQ(m.kind, c.kind) << c.text;
        EXPECT_EQ(m.delay, c.delay) << c.text;
        EXPECT_EQ(m.name, c.name) << c.text;
    }
}

} // namespace
