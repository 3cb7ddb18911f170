// The stream of procedural source animations: a good stream loads, and a damaged one (a number
// that is not finite, or too large to multiply by a time) is refused whole, leaving no sources.
#include "anim/motion/motion_source.h"
#include "tools/lib/anim_bank_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using Animation::MotionCurve;
using Animation::ProceduralMotionLibrary;

namespace {

std::vector<MotionCurve> twoCurves() {
    MotionCurve run{"RUN", 30.0f, 4.0f, 0.0f, 0.0f};
    MotionCurve turn{"TURN", 20.0f, 1.0f, 0.01f, 0.25f};
    return {run, turn};
}

TEST(MotionStream, NumbersThatAreNotFiniteOrTooLargeAreRefusedAtLoad) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        size_t field; // 0 length, 1 speed, 2 turn, 3 direction of the second curve
        float value;
    };
    const Case cases[] = {{"length NaN", 0, nan},
                          {"speed infinite", 1, inf},
                          {"turn NaN", 2, nan},
                          {"direction minus infinity", 3, -inf},
                          {"turn whose product with a time overflows", 2, 1e30f}};
    ProceduralMotionLibrary library;
    std::vector<uint8_t> good;
    Tools::buildMotionSources(twoCurves(), &good);
    ASSERT_TRUE(library.Load(good.data(), good.size()));
    EXPECT_EQ(library.Count(), 2);
    for (const Case& c : cases) {
        std::vector<MotionCurve> curves = twoCurves();
        float* fields[] = {&curves[1].length, &curves[1].speed, &curves[1].turn,
                           &curves[1].direction};
        *fields[c.field] = c.value;
        std::vector<uint8_t> bytes;
        Tools::buildMotionSources(curves, &bytes);
        ASSERT_TRUE(library.Load(good.data(), good.size()));
        EXPECT_FALSE(library.Load(bytes.data(), bytes.size())) << c.what;
        EXPECT_EQ(library.Count(), 0) << c.what;
        EXPECT_EQ(library.Find("RUN"), 0u) << c.what;
        ASSERT_TRUE(library.Set(twoCurves().data(), 2));
        EXPECT_FALSE(library.Set(curves.data(), 2)) << c.what;
        EXPECT_EQ(library.Count(), 0) << c.what;
    }
}

TEST(MotionStream, FindGivesEachNameItsFirstSourceWhateverTheOrder) {
    // Names out of order, one given twice, and names that are prefixes of others: each finds
    // the first source of that name, and a name that is absent finds none.
    const char* names[] = {"WALK", "RUN.root", "AAAAAA", "RUN", "WALK", "RUNNING", "A", "ZZ"};
    std::vector<MotionCurve> curves;
    for (const char* name : names) {
        MotionCurve c{};
        std::strncpy(c.name, name, sizeof c.name - 1);
        c.length = 10.0f;
        curves.push_back(c);
    }
    std::vector<uint8_t> bytes;
    Tools::buildMotionSources(curves, &bytes);
    ProceduralMotionLibrary loaded, set;
    ASSERT_TRUE(loaded.Load(bytes.data(), bytes.size()));
    ASSERT_TRUE(set.Set(curves.data(), int(curves.size())));
    struct Case {
        const char* name;
        uint32_t handle;
    };
    const Case cases[] = {{"WALK", 1}, {"RUN.root", 2}, {"AAAAAA", 3}, {"RUN", 4},
                          {"RUNNING", 6}, {"A", 7},    {"ZZ", 8},     {"RU", 0},
                          {"RUNNINGS", 0}, {"", 0},    {"ZZZ", 0},    {"0", 0}};
    for (const ProceduralMotionLibrary* library : {&loaded, &set})
        for (const Case& c : cases) {
            EXPECT_EQ(library->Find(c.name), c.handle) << c.name;
            if (c.handle) {
                EXPECT_STREQ(library->Name(c.handle), c.name);
            }
        }
    EXPECT_EQ(loaded.Find(nullptr), 0u);
    ProceduralMotionLibrary empty;
    EXPECT_EQ(empty.Find("WALK"), 0u);
}

} // namespace
