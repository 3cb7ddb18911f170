/*
 * Exercises a set of small platform helpers, mostly by running tables of inputs against expected
 * results. The sort is checked on arrays built from a fixed random seed, so a failure repeats. The
 * lock key and pointer tests stand in for hardware: one passes plain functions that read and write
 * globals, the other derives from the pointer class and returns scripted readings. Those two are
 * sequences in which a step starts from the state the previous one left, so their order matters.
 */
#include "platform/small_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(ShellSort, DescendingWithValuesFollowing) {
    int32_t keys[] = {3, 1, 2};
    int32_t values[] = {30, 10, 20};
    SYS_shellsort(3, keys, values);
    EXPECT_EQ(std::vector<int32_t>(keys, keys + 3), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(std::vector<int32_t>(values, values + 3), (std::vector<int32_t>{30, 20, 10}));

    // Larger than several gaps, with duplicates and negative keys: every pair stays together.
    std::mt19937 rng(7);
    for (int count : {0, 1, 2, 14, 41, 500, 4000}) {
        std::vector<int32_t> k(count), v(count);
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (int i = 0; i < count; ++i) {
            // Keys run from -100 to 99, only 200 different numbers, so the counts 500 and 4000
            // must contain duplicates.
            k[i] = int32_t(rng() % 200) - 100;
            // The value is the key's starting index, so after the sort pairs[v[i]].first is the
            // key that value began with.
            v[i] = i;
            pairs.emplace_back(k[i], i);
        }
        SYS_shellsort(count, k.data(), v.data());
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                ASSERT_GE(k[i - 1], k[i]) << "count " << count;
            }
            ASSERT_EQ(pairs[v[i]].first, k[i]) << "a value left its key";
        }
        // The check above would accept one index copied over another with an equal key. Sorted
        // values must read 0, 1, 2 and so on, which shows that none was lost or doubled.
        std::sort(v.begin(), v.end());
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(v[i], i);
    }
}

TEST(Wildcard, Patterns) {
    struct Case {
        const char* text;
        const char* pattern;
        int match;
    };
    // The pattern must cover the whole text, and the first row shows that case is ignored. "#"
    // takes a digit but not a letter. With "^", data.big matches both halves and gives 0, while
    // info.big matches only the right half and gives 1.
    const Case cases[] = {
        {"fe_mock.BIG", "*_mock.big", 1},
        {"mock.big", "*_mock.big", 0},
        {"abc", "abc", 1},
        {"abc", "ab", 0},
        {"ab", "abc", 0},
        {"abc", "a?c", 1},
        {"ac", "a?c", 0},
        {"ab", "ab?", 0}, // "?" does not match the end
        {"a1c", "a#c", 1},
        {"abc", "a#c", 0},
        {"", "*", 1},
        {"", "", 1},
        {"x", "", 0},
        {"aaab", "*a*b", 1},
        {"abcabd", "*abd", 1},
        {"abcabc", "*abd", 0},
        {"data.big", "*.big|*.dat", 1},
        {"data.dat", "*.big|*.dat", 1},
        {"data.txt", "*.big|*.dat", 0},
        {"data.big", "d*&*.big", 1},
        {"info.big", "d*&*.big", 0},
        {"data.big", "d*^*.big", 0},
        {"info.big", "d*^*.big", 1},
        {"data", "a|b|data", 1}, // split at the rightmost operator, then the left half again
        {"data", "x~data", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SYS_wildcardmatch(c.text, c.pattern), c.match)
            << '"' << c.text << "\" ~ \"" << c.pattern << '"';
    // Null text fails even against "*", which does match empty text.
    EXPECT_EQ(SYS_wildcardmatch(nullptr, "*"), 0);
}

TEST(Wildcard, ManyStarsStayFast) {
    // With no 'b' in the text the match must fail. A matcher that tried every way of sharing 2000
    // letters among nine stars would practically never finish.
    std::string text(2000, 'a');
    EXPECT_EQ(SYS_wildcardmatch(text.c_str(), "*a*a*a*a*a*a*a*a*b"), 0);
}

TEST(FileName, AfterTheLastSeparator) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {{"data\\cmn\\ini.big", "ini.big"},
                          {"data/cmn/Story.db", "Story.db"},
                          {"C:file.txt", "file.txt"},
                          {"plain", "plain"},
                          {"dir/", ""}};
    for (const Case& c : cases)
        EXPECT_STREQ(SYS_filename(c.path), c.name) << c.path;
}

struct KeyEvent {
    int virtualKey, scanCode, extended, up;
    bool operator==(const KeyEvent&) const = default;
};
std::vector<KeyEvent> gSent;
int gToggled = 0;
int isToggled(int key) {
    return key == gToggled ? 1 : 0;
}
// Only records the event. gToggled stays as it is, so a key still reads as on after its release
// was sent.
void sendKey(int virtualKey, int scanCode, int extended, int up) {
    gSent.push_back({virtualKey, scanCode, extended, up});
}

TEST(LockKeys, PressAndReleaseOnlyWhenTheStateDiffers) {
    LockKeyDevice device{&isToggled, &sendKey};
    SYS_setlockkeydevice(&device);
    gToggled = 144; // Num Lock is on
    gSent.clear();
    SYS_setlockkey(LOCKKEY_NUM, 1);
    EXPECT_TRUE(gSent.empty());
    SYS_numlockoff();
    EXPECT_EQ(gSent, (std::vector<KeyEvent>{{144, 69, 1, 0}, {144, 69, 1, 1}}));
    gSent.clear();
    // Only key 144 reads as on. Caps Lock is therefore off and gets a press and a release, Scroll
    // Lock is already off as asked, and 7 names no lock key, so neither of those sends anything.
    SYS_setlockkey(LOCKKEY_CAPS, 1);
    SYS_setlockkey(LOCKKEY_SCROLL, 0);
    SYS_setlockkey(7, 1);
    EXPECT_EQ(gSent, (std::vector<KeyEvent>{{20, 58, 0, 0}, {20, 58, 0, 1}}));
    // Detaches the device, which lives on this test's stack, before it goes out of scope. It also
    // sets up the last case: without a device no key is sent.
    SYS_setlockkeydevice(nullptr);
    gSent.clear();
    SYS_setlockkey(LOCKKEY_CAPS, 1);
    EXPECT_TRUE(gSent.empty());
}

class ScriptedPointer : public PointerState {
  public:
    void Poll() override { ++polls; }
    uint32_t Buttons() override { return nextButtons; }
    int MotionX() override { return dx; }
    int MotionY() override { return dy; }
    int polls = 0;
    uint32_t nextButtons = 0;
    int dx = 0, dy = 0;
};

TEST(PointerStateTest, UpdateTracksButtonsAndClampsPosition) {
    ScriptedPointer p;
    struct Step {
        uint32_t buttons;
        int dx, dy;
        int32_t x, y;
        uint32_t pressed, released;
        int32_t moved;
    };
    // Positions accumulate from row to row and stay within 0..999 and 0..799. In the third row x
    // is 10 - 50 = -40, held at 0, and y is 20 + 900 = 920, held at 799. The fifth row has no
    // motion, yet moved is 1 because a button changed.
    const Step steps[] = {
        {0b01, 10, 20, 10, 20, 0b01, 0, 1},
        {0b01, 0, 0, 10, 20, 0, 0, 0}, // nothing changed: the edges clear
        {0b10, -50, 900, 0, 799, 0b10, 0b01, 1},
        {0b10, 2000, -3, 999, 796, 0, 0, 1},
        {0, 0, 0, 999, 796, 0, 0b10, 1},
        {0, -2147483647, 0, 0, 796, 0, 0, 1},
    };
    for (const Step& s : steps) {
        p.nextButtons = s.buttons;
        p.dx = s.dx;
        p.dy = s.dy;
        p.Update();
        EXPECT_EQ(p.buttons, s.buttons);
        EXPECT_EQ(p.x, s.x);
        EXPECT_EQ(p.y, s.y);
        EXPECT_EQ(p.pressed, s.pressed);
        EXPECT_EQ(p.released, s.released);
        EXPECT_EQ(p.moved, s.moved);
    }
    EXPECT_EQ(p.polls, 6);
}

TEST(PackColour, ChannelsTruncatedAndClamped) {
    struct Case {
        float r, g, b, a;
        uint32_t colour;
    };
    // Red is the top byte and alpha the lowest. Scaling by 255 drops the fraction: 0.5 gives
    // 127.5, stored as 0x7F, and 0.1 gives 25.5, stored as 0x19.
    const Case cases[] = {
        {1, 0, 0, 1, 0xFF0000FFu},
        {0, 1, 0, 0, 0x00FF0000u},
        {0.5f, 0.25f, 0.999f, 0.1f, 0x7F3FFE19u},
        {2.0f, -1.0f, 1.5f, -0.0f, 0xFF00FF00u}, // out of range clamps to its own channel
    };
    for (const Case& c : cases)
        EXPECT_EQ(SYS_packcolour(c.r, c.g, c.b, c.a), c.colour);
}

} // namespace
