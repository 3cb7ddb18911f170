// The camera path files: paths written by the project's writer are found by name and evaluated
// as fixed, framed and grid views; the limits of 200 paths and 63-character names hold; damaged
// files are refused whole with a message.
#include "pres/camera/camera_path_data.h"
#include "tools/lib/camera_path_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Tools::CameraPathEntry;

CameraPathEntry pathFixed(const std::string& name, bool absolute, float lens = 0.5f) {
    CameraPathEntry e;
    e.name = name;
    e.kind = 0;
    e.eyeAbsolute = e.targetAbsolute = absolute ? 1 : 0;
    e.eye[0] = 100.0f;
    e.eye[1] = 200.0f;
    e.eye[2] = 300.0f;
    e.target[0] = 1.0f;
    e.target[1] = 2.0f;
    e.target[2] = 3.0f;
    e.lens = lens;
    e.renderInt = -77;
    return e;
}

// A 3 x 2 grid: columns at x -100, 0, 100 and rows at z -50, 50; each cell's eye x is its column
// number times 10 plus its row times 1000, so a blend shows which cells took part.
CameraPathEntry pathGrid(const std::string& name) {
    CameraPathEntry e;
    e.name = name;
    e.kind = 2;
    e.gridAbsolute = 1;
    e.xs = {-100.0f, 0.0f, 100.0f};
    e.zs = {-50.0f, 50.0f};
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            e.cells.push_back({int16_t(col * 10 + row * 1000), 500, 0, 0, 0, 0, 0, 8192, 20, 9000});
    return e;
}

bool addImage(CameraPathData& data, const std::vector<uint8_t>& image) {
    return data.AddFile("camera.dat", image.data(), image.size());
}

TEST(CameraPathData, FixedAndFramedViewsFollowThePointOrStayWhereTheyAre) {
    CameraPathData data;
    CameraPathEntry framed;
    framed.name = "Framed";
    framed.kind = 1;
    framed.eye[1] = 400.0f;
    framed.eye[2] = 300.0f;
    framed.lens = 0.6f;
    ASSERT_TRUE(addImage(data, Tools::buildCameraPathFile({pathFixed("Relative", false),
                                                           pathFixed("Absolute", true), framed})))
        << data.LastError();
    ASSERT_EQ(data.Count(), 3);
    const float p[3] = {10.0f, 0.0f, 20.0f};

    const CameraView* v = data.Evaluate(data.Find("Relative"), p);
    EXPECT_FLOAT_EQ(v->eye[0], 110.0f);
    EXPECT_FLOAT_EQ(v->eye[2], 320.0f);
    EXPECT_FLOAT_EQ(v->target[0], 10.0f);
    EXPECT_NEAR(v->heading, std::atan2(100.0f, 300.0f), 1e-6f);

    v = data.Evaluate(data.Find("Absolute"), p);
    EXPECT_FLOAT_EQ(v->eye[0], 100.0f);
    EXPECT_FLOAT_EQ(v->target[2], 3.0f);
    EXPECT_FLOAT_EQ(v->lens, 0.5f);

    // Both thirds at their middle value: the point stays in the middle of the picture.
    v = data.Evaluate(data.Find("Framed"), p);
    EXPECT_NEAR(v->target[0], 10.0f, 1e-3f);
    EXPECT_NEAR(v->target[1], 0.0f, 1e-3f);
    EXPECT_NEAR(v->target[2], 20.0f, 1e-3f);

    // Unknown names and indexes leave the last view as it was.
    const CameraView before = data.Output();
    EXPECT_EQ(data.Find("Nowhere"), -1);
    EXPECT_EQ(data.Find(nullptr), -1);
    v = data.Evaluate(-1, p);
    EXPECT_EQ(std::memcmp(v, &before, sizeof before), 0);
    EXPECT_EQ(data.RenderInt(-1), -130);
    EXPECT_EQ(data.RenderInt(0), -77);
}

TEST(CameraPathData, FramedThirdsPutThePointOffCentre) {
    CameraPathData data;
    CameraPathEntry e;
    e.name = "Third";
    e.kind = 1;
    e.eye[2] = 1000.0f;
    e.lens = 0.8f;
    e.horizontalThird = 1;
    e.verticalThird = 3;
    ASSERT_TRUE(addImage(data, Tools::buildCameraPathFile({e})));
    const float p[3] = {0.0f, 0.0f, 0.0f};
    const CameraView v = *data.Evaluate(0, p);
    // The target moves off the point at the same distance, so the point sits off centre.
    const float d = std::sqrt(v.target[0] * v.target[0] + v.target[1] * v.target[1] +
                              (v.target[2] - 1000.0f) * (v.target[2] - 1000.0f));
    EXPECT_NEAR(d, 1000.0f, 0.5f);
    EXPECT_GT(std::fabs(v.target[0]), 50.0f);
    EXPECT_GT(std::fabs(v.target[1]), 30.0f);
    float x = 0, y = 0;
    ASSERT_TRUE(CAMERA_projectPoint(v, p, 4.0f / 3.0f, &x, &y));
    EXPECT_NEAR(std::fabs(x), 1.0f / 3.0f, 0.02f);
    EXPECT_NEAR(std::fabs(y), 1.0f / 3.0f, 0.02f);
}

TEST(CameraPathData, GridBlendsTheCellsAroundThePoint) {
    CameraPathData data;
    ASSERT_TRUE(addImage(data, Tools::buildCameraPathFile({pathGrid("Grid")})));
    const struct {
        float x, z, eyeX;
    } cases[] = {
        {-500.0f, -50.0f, 0.0f},  // left of the range: the border column alone
        {500.0f, 50.0f, 1020.0f}, // beyond the right and the top: the corner cell
        {0.0f, -50.0f, 10.0f},    // exactly on an inner column: that column alone
        {50.0f, -50.0f, 15.0f},   // halfway between columns 1 and 2
        {-100.0f, 0.0f, 500.0f},  // halfway between the rows
        {NAN, NAN, 0.0f},         // not a number: the first cell, never a read outside
    };
    for (const auto& c : cases) {
        const float p[3] = {c.x, 0.0f, c.z};
        const CameraView* v = data.Evaluate(0, p);
        EXPECT_NEAR(v->eye[0], c.eyeX, 1e-3f) << c.x << ", " << c.z;
        EXPECT_NEAR(v->lens, 8192 * 9.58738e-5f, 1e-5f);
        EXPECT_FLOAT_EQ(v->farPlane, 9000.0f);
    }
}

// Views placed across the pitch, given out of order: a point takes the view of its side whole
// beyond the outer ones and a blend between them, eye, target and lens alike.
TEST(CameraPathData, ViewsAcrossThePitchAreChosenByThePointsX) {
    const float degrees = 3.14159265f / 180.0f;
    const Tools::CameraPathEntry views = Tools::makeViewsAcross(
        "Views",
        {{200.0f, {2000.0f, 900.0f, -500.0f}, {300.0f, 0.0f, -2500.0f}, 40.0f * degrees},
         {-200.0f, {1000.0f, 500.0f, 100.0f}, {-300.0f, 0.0f, -2300.0f}, 60.0f * degrees}});
    CameraPathData data;
    ASSERT_TRUE(addImage(data, Tools::buildCameraPathFile({views})));
    const struct {
        float x, eyeX, targetZ, lensDegrees;
    } cases[] = {
        {-1700.0f, 1000.0f, -2300.0f, 60.0f}, // beyond the left view: it alone
        {-200.0f, 1000.0f, -2300.0f, 60.0f},
        {0.0f, 1500.0f, -2400.0f, 50.0f}, // halfway: half of each
        {1700.0f, 2000.0f, -2500.0f, 40.0f},
    };
    for (const auto& c : cases) {
        for (float z : {-2000.0f, 2000.0f}) { // one row: the point's z plays no part
            const float p[3] = {c.x, 0.0f, z};
            const CameraView* v = data.Evaluate(0, p);
            EXPECT_NEAR(v->eye[0], c.eyeX, 1.0f) << c.x;
            EXPECT_NEAR(v->target[2], c.targetZ, 1.0f) << c.x;
            EXPECT_NEAR(v->lens / degrees, c.lensDegrees, 0.05f) << c.x;
        }
    }
}

TEST(CameraPathData, LongNamesAndTheNameCache) {
    CameraPathData data;
    const std::string longest(63, 'n');
    ASSERT_TRUE(addImage(
        data, Tools::buildCameraPathFile({pathFixed("One", false), pathFixed(longest, true)})));
    EXPECT_EQ(data.Find(longest.c_str()), 1);
    EXPECT_EQ(data.Find("One"), 0);
    const int hits = data.CacheHits();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(data.Find(longest.c_str()), 1);
        EXPECT_EQ(data.Find("One"), 0);
    }
    EXPECT_EQ(data.CacheHits(), hits + 8) << "two alternating names come from the cache";
    // A name longer than any the file can hold is unknown, and copying it harms nothing.
    const std::string tooLong(300, 'n');
    EXPECT_EQ(data.Find(tooLong.c_str()), -1);
    EXPECT_EQ(data.Find("One"), 0);
}

TEST(CameraPathData, NamesLookedUpBeforeTheirFileArriveAreFoundAfterwards) {
    CameraPathData data;
    EXPECT_EQ(data.Find("Late"), -1);
    ASSERT_TRUE(addImage(data, Tools::buildCameraPathFile({pathFixed("Late", true)})));
    EXPECT_EQ(data.Find("Late"), 0);
}

TEST(CameraPathData, AtMostTwoHundredPathsOverBothFiles) {
    std::vector<CameraPathEntry> many;
    for (int i = 0; i < 250; ++i)
        many.push_back(pathFixed("Path " + std::to_string(i), true));
    CameraPathData data;
    ASSERT_TRUE(addImage(data, Tools::buildCameraPathFile(many)));
    EXPECT_EQ(data.Count(), 200);
    EXPECT_EQ(data.Find("Path 199"), 199);
    EXPECT_EQ(data.Find("Path 200"), -1);
    ASSERT_TRUE(data.AddFile("replay.dat", nullptr, 0) == false);
    const std::vector<uint8_t> more = Tools::buildCameraPathFile({pathFixed("Replay", true)});
    EXPECT_TRUE(data.AddFile("replay.dat", more.data(), more.size()));
    EXPECT_EQ(data.Count(), 200) << "the second file finds no room";
}

TEST(CameraPathData, DamagedFilesAreRefusedWholeWithAMessage) {
    const std::vector<uint8_t> good =
        Tools::buildCameraPathFile({pathFixed("Good", true), pathGrid("Grid")});
    const auto put = [](std::vector<uint8_t>* f, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            (*f)[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    };
    // Offsets: header length at 0, count at 8, first entry at 12 (name 12, kind 76, length 80,
    // data 108); the fixed view's data is 48 bytes, so the grid's entry starts at 156 and its
    // data at 252 (columns at +16, rows at +20, first x value at +36).
    const size_t grid = 252;
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> damage;
        const char* says;
    } cases[] = {
        {"a header longer than 24", [&](auto* f) { put(f, 0, 28); }, "header length"},
        {"a header too short for the count", [&](auto* f) { put(f, 0, 4); }, "header length"},
        {"a negative count", [&](auto* f) { put(f, 8, -1); }, "negative"},
        {"more entries than the file holds", [&](auto* f) { put(f, 8, 3); }, "past the end"},
        {"an unterminated name", [&](auto* f) { std::memset(f->data() + 12, 'x', 64); },
         "not terminated"},
        {"data running past the end", [&](auto* f) { put(f, 80, 1 << 30); }, "past the end"},
        {"a fixed view too short", [&](auto* f) { put(f, 80, 8); }, "bytes"},
        {"a grid without columns", [&](auto* f) { put(f, grid + 16, 0); }, "columns"},
        {"a grid larger than its data", [&](auto* f) { put(f, grid + 20, 100000); }, "needs"},
        {"x values that do not ascend", [&](auto* f) { put(f, grid + 40, 0xC61C4000); }, "ascend"},
        {"a truncated file", [&](auto* f) { f->resize(f->size() - 3); }, "past the end"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file = good;
        c.damage(&file);
        CameraPathData data;
        ASSERT_TRUE(addImage(data, Tools::buildCameraPathFile({pathFixed("Kept", true)})));
        EXPECT_FALSE(addImage(data, file)) << c.what;
        EXPECT_EQ(data.Count(), 1) << c.what << ": nothing of the damaged file is added";
        EXPECT_NE(std::string(data.LastError()).find("camera.dat is damaged"), std::string::npos)
            << c.what << ": " << data.LastError();
        EXPECT_NE(std::string(data.LastError()).find(c.says), std::string::npos)
            << c.what << ": " << data.LastError();
    }
}

} // namespace
