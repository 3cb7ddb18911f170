/*
 * Scripts written with the Tools builders are turned into a binary image, loaded by
 * PRES::ScriptLibrary, expanded to a descriptor and evaluated against a match context; the tests
 * read back the resulting step list. Most go through the fixture's run, which does all of this for
 * a script with one root and returns the steps as a short string. The library has to be built
 * before an entry can be expanded, and a descriptor expanded before it is evaluated. Further tests
 * cover damaged images, the default data set and the mistakes the text parser reports.
 */
#include "pres/sequence/script_library.h"

#include "system/game_random.h"
#include "system/settings_database.h"
#include "tools/lib/script_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace script_library_test {

using Tools::scriptBranch;
using Tools::scriptClip;
using Tools::scriptEvent;
using Tools::scriptTransition;

// A failed build is recorded with EXPECT_TRUE because an ASSERT cannot be used in a function that
// returns a value; the caller still gets whatever image there is.
std::vector<uint8_t> imageOfScripts(const std::vector<Tools::ScriptDesc>& scripts) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(Tools::buildScriptBin(scripts, &image, &error)) << error;
    return image;
}

Tools::ScriptDesc scriptOf(int kind, int subKind, std::vector<Tools::ScriptNodeDesc> roots) {
    Tools::ScriptDesc s;
    s.kind = kind;
    s.subKind = subKind;
    s.roots = std::move(roots);
    return s;
}

// The clip names of an evaluated step list, with "T" for transitions and "E<kind>" for events.
std::string stepsOf(PRES::ScriptLibrary& lib, const PRES::ScriptDescriptor* d) {
    // Steps are separated by one space and an empty list gives "", so a test can compare a whole
    // evaluation with one string: a transition, clip A and an event of kind 3 read "T A E3".
    std::string out;
    for (int i = 0; i < d->stepCount; ++i) {
        const PRES::ScriptNode* n = d->steps[i];
        if (!out.empty()) out += ' ';
        if (n->clip)
            out += lib.String(PRES::SCRIPT_word(n->clip, 0));
        else if (n->transition)
            out += "T";
        else
            out += "E" + std::to_string(PRES::SCRIPT_word(n->event, 0));
    }
    return out;
}

// Weighted choices and shuffles draw from the game's random numbers, so the fixed seed gives a
// test the same draws in each run.
struct ScriptLibraryTest : ::testing::Test {
    void SetUp() override { GAMERAND_seed(1234); }
    std::vector<uint8_t> image;
    PRES::ScriptLibrary lib;
    char error[200];

    // Builds into the same library on each call, so entry 0 is the script just passed. Image and
    // library stay loaded afterwards, and a test may go on to inspect the descriptor through lib.
    std::string run(Tools::ScriptNodeDesc root, const PRES::ScriptContext& c) {
        image = imageOfScripts({scriptOf(5, 0, {std::move(root)})});
        EXPECT_TRUE(lib.Build(image.data(), image.size(), error, sizeof error)) << error;
        PRES::ScriptDescriptor* d = lib.Expand(lib.Entry(0));
        lib.Evaluate(d, c);
        return stepsOf(lib, d);
    }
};

// The two contexts differ in each property that a branch kind looks at, so a case can show both
// the match and the miss by changing only the context.
TEST_F(ScriptLibraryTest, BranchKindsChooseByTheMatch) {
    PRES::ScriptContext home;
    home.hasSubject = true;
    home.subjectTeam = 0;
    home.subjectId = 1397; // signature 55
    home.stadium = 12;
    home.managerOutfit = 20;
    home.subjectHeadY = 30.0f;
    // Rounds to 3, while the away context's 2.49 rounds to 2: with child values 2, 3, 1 the first
    // picks B and the second A.
    home.intensity[0] = 2.5f;
    PRES::ScriptContext away = home;
    away.subjectTeam = 1;
    away.subjectId = 99; // not in the signature table: 0
    away.stadium = 4;
    away.managerOutfit = 23;
    away.subjectHeadY = 60.0f;
    away.intensity[0] = 2.49f;
    // Has no subject. That is not the same as a subject with an unknown id: the unknown id counts
    // as signature 0 and finds a child of value 0, while no subject chooses nothing even when all
    // three children have value 0.
    PRES::ScriptContext none;

    auto pair = [](int kind, int v0, int v1, int v2) {
        // The three values are weights for kind 2 and values to compare with the match for the
        // other kinds. Each child is a kind 0 branch, which plays all it holds, so the letter in
        // the result tells which child was taken.
        return scriptBranch(kind, 0,
                            {scriptBranch(0, v0, {scriptClip("A", 0, 10)}),
                             scriptBranch(0, v1, {scriptClip("B", 0, 10)}),
                             scriptBranch(0, v2, {scriptClip("C", 0, 10)})});
    };
    struct Case {
        const char* what;
        Tools::ScriptNodeDesc root;
        const PRES::ScriptContext* context;
        const char* expected;
    };
    // Where two children could match, the expected letter fixes the rule: stadium 4 against the
    // values 0, 12, 0 falls back to C, the last 0 and not the first, while outfit 20 takes both
    // children of value 1 and gives "A C".
    const Case cases[] = {
        {"all-zero weights choose nothing", pair(2, 0, 0, 0), &home, ""},
        {"the only weighted child", pair(2, 0, 5, 0), &home, "B"},
        {"stadium match", pair(4, 0, 12, 0), &home, "B"},
        {"stadium falls back to the last value-0 child", pair(4, 0, 12, 0), &away, "C"},
        {"stadium with no fallback", pair(4, 3, 12, 5), &away, ""},
        {"signature number", pair(5, 0, 55, 9), &home, "B"},
        {"signature 0 for an unknown id", pair(5, 7, 0, 0), &away, "B"},
        {"signature without subject", pair(5, 0, 0, 0), &none, ""},
        {"home side: value 0", pair(7, 1, 0, 1), &home, "B"},
        {"away side: non-zero", pair(7, 0, 3, 0), &away, "B"},
        {"intensity rounds half up", pair(10, 2, 3, 1), &home, "B"},
        {"intensity below half", pair(10, 2, 3, 1), &away, "A"},
        {"low head: positive", pair(13, 0, 1, -1), &home, "B"},
        {"high head: zero or negative", pair(13, 1, 2, -1), &away, "C"},
        {"head without subject", pair(13, 0, 1, -1), &none, ""},
        {"outfit: every match in order", pair(14, 1, 0, 1), &home, "A C"},
        {"outfit: none matches", pair(14, 1, 0, 2), &away, ""},
        {"every child in order",
         scriptBranch(0, 0, {scriptTransition(1, 30), scriptClip("A", 0, 5), scriptEvent(3, 1)}),
         &home, "T A E3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.root, *c.context), c.expected) << c.what;
}

TEST_F(ScriptLibraryTest, WeightedChoiceFollowsTheWeightsAndNeverRepeatsAClip) {
    // With weights 1 and 3, about 100 of the 400 draws should be A and 300 B. The bounds below are
    // much looser, so that they test the proportion and not one particular run of random numbers.
    int counts[2] = {0, 0};
    for (int i = 0; i < 400; ++i) {
        const std::string s =
            run(scriptBranch(2, 0, {scriptClip("A", 0, 1, 1), scriptClip("B", 0, 1, 3)}), {});
        // Index 1 counts B; any other result lands in index 0.
        ++counts[s == "B"];
    }
    EXPECT_GT(counts[1], 2 * counts[0]);
    EXPECT_GT(counts[0], 50);
    // Without repeats: once A is in the list only B can follow, however heavy A is.
    for (int i = 0; i < 50; ++i) {
        // A kind 3 branch passes over clips already in the step list. The outer branch puts A
        // there first, so the weight of 1000 against 1 has no effect.
        const auto choose =
            scriptBranch(3, 0, {scriptClip("A", 0, 1, 1000), scriptClip("B", 0, 1, 1)});
        EXPECT_EQ(run(scriptBranch(0, 0, {scriptClip("A", 0, 9), choose}), {}), "A B");
    }
}

TEST_F(ScriptLibraryTest, ShuffleKeepsEveryChildOnce) {
    std::vector<Tools::ScriptNodeDesc> kids;
    for (int i = 0; i < 6; ++i)
        kids.push_back(scriptClip(std::string(1, char('a' + i)), 0, 1));
    // One shuffle may happen to keep the original order, so only one of the twenty has to differ.
    bool reordered = false;
    for (int i = 0; i < 20; ++i) {
        std::string s = run(scriptBranch(1, 0, kids), {});
        reordered |= s != "a b c d e f";
        // Sorting moves the five separating spaces to the front and the letters into order; a
        // child lost or played twice would change the string.
        std::sort(s.begin(), s.end());
        EXPECT_EQ(s, "     abcdef");
    }
    EXPECT_TRUE(reordered);
}

TEST_F(ScriptLibraryTest, ExpandingTwiceKeepsTheUseCountAndNumbersClips) {
    image = imageOfScripts(
        {scriptOf(5, 1, {scriptClip("X", 0, 9), scriptBranch(0, 0, {scriptClip("Y", 3, 4)})}),
         scriptOf(7, 2, {scriptEvent(0, 68)})});
    ASSERT_TRUE(lib.Build(image.data(), image.size(), error, sizeof error)) << error;
    EXPECT_EQ(lib.BytesUsed(), image.size());
    ASSERT_EQ(lib.Count(), 2);
    PRES::ScriptEntry* first = lib.Entry(0);
    EXPECT_EQ(first->kind, 5);
    EXPECT_EQ(first->subKind, 1);
    PRES::ScriptDescriptor* d = lib.Expand(first);
    // Expanding the script that is already expanded hands back the same descriptor and does not
    // count as another use. The count rises to 2 further down only because entry 1 was expanded in
    // between.
    EXPECT_EQ(lib.Expand(first), d);
    EXPECT_EQ(first->useCount, 1);
    ASSERT_EQ(lib.Evaluate(d, {}), 2);
    // Clips are numbered in the order of the evaluated list, whatever their depth: X is a root and
    // Y sits inside a branch.
    EXPECT_EQ(d->steps[0]->clipNumber, 0);
    EXPECT_EQ(d->steps[1]->clipNumber, 1);
    EXPECT_EQ(PRES::SCRIPT_word(d->steps[1]->clip, 1), 3);
    lib.Expand(lib.Entry(1));
    lib.Expand(first);
    EXPECT_EQ(first->useCount, 2);
    EXPECT_EQ(lib.Entry(2), nullptr);
    EXPECT_EQ(lib.String(2), nullptr);

    // The setting hides the scripts without unloading them: the count drops to 0 and comes back to
    // 2 with no new Build. The last reset also keeps the setting from reaching later tests, as the
    // database is shared.
    SettingsDatabase::Instance().ResetForTests();
    SettingsDatabase::Instance().SetInt("DISABLE_NIS", 1);
    EXPECT_EQ(lib.Count(), 0);
    EXPECT_EQ(lib.Entry(0), nullptr);
    SettingsDatabase::Instance().ResetForTests();
    EXPECT_EQ(lib.Count(), 2);
}

TEST_F(ScriptLibraryTest, AListLongerThanASequenceKeepsTheFirst32Steps) {
    std::vector<Tools::ScriptNodeDesc> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(scriptEvent(i));
    run(scriptBranch(0, 0, many), {});
    // The script is still expanded from run, so this returns the descriptor with its evaluated
    // steps: events 0 to 31 are kept and the last 8 of the 40 dropped.
    const PRES::ScriptDescriptor* d = lib.Expand(lib.Entry(0));
    EXPECT_EQ(d->stepCount, 32);
    EXPECT_EQ(d->droppedSteps, 8);
    EXPECT_EQ(PRES::SCRIPT_word(d->steps[31]->event, 0), 31);
}

TEST_F(ScriptLibraryTest, DamagedFilesAreRefusedWithAReason) {
    const std::vector<uint8_t> good =
        imageOfScripts({scriptOf(5, 0, {scriptBranch(2, 0, {scriptClip("GOAL", 0, 9)})})});
    // Offsets in the good image: records at 8, node stream at 20 (branch code, value, count,
    // then the clip's code at 28 and its name index at 32), strings after the record.
    auto withWord = [&](size_t at, uint32_t v, int bytes) {
        // Patches a copy, low byte first, and leaves the good image as it was: withWord(28, 99, 4)
        // replaces the clip's code with 99, 0, 0, 0.
        std::vector<uint8_t> b = good;
        for (int i = 0; i < bytes; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    // One child more than the 28 a shuffle accepts.
    std::vector<Tools::ScriptNodeDesc> wide(29, scriptClip("A", 0, 1));
    Tools::ScriptNodeDesc deep = scriptClip("A", 0, 1);
    for (int i = 0; i < 70; ++i)
        deep = scriptBranch(0, 0, {deep});
    std::vector<Tools::ScriptNodeDesc> huge;
    for (int i = 0; i < 1500; ++i)
        huge.push_back(scriptEvent(0));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Each case breaks one thing, so the message shows which check refused it. Cutting at 30 ends
    // the image inside the clip node that starts at 28; a child count of 3 makes the reader look
    // for nodes the stream does not have; a zeroed image declares no scripts, which leaves its
    // remaining bytes unaccounted for.
    const Case cases[] = {
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 6), "header"},
        {"record cut", std::vector<uint8_t>(good.begin(), good.begin() + 30), "past the end"},
        {"string unterminated", std::vector<uint8_t>(good.begin(), good.end() - 1),
         "not terminated"},
        {"negative script count", withWord(2, 0xFFFF, 2), "scripts"},
        {"unknown node type", withWord(28, 99, 4), "unknown node type 99"},
        {"clip name outside the strings", withWord(32, 5, 2), "outside the string table"},
        {"more children than the stream holds", withWord(26, 3, 2), "ends inside"},
        {"shuffle over 28", imageOfScripts({scriptOf(1, 0, {scriptBranch(1, 0, wide)})}),
         "shuffle"},
        {"nested too deep", imageOfScripts({scriptOf(1, 0, {deep})}), "nested"},
        {"too large to unpack", imageOfScripts({scriptOf(1, 0, huge)}), "too large"},
        {"zeroed", std::vector<uint8_t>(good.size(), 0), "bytes after the last string"},
    };
    for (const Case& c : cases) {
        PRES::ScriptLibrary damaged;
        EXPECT_FALSE(damaged.Build(c.bytes.data(), c.bytes.size(), error, sizeof error)) << c.what;
        EXPECT_NE(std::string(error).find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(damaged.Count(), 0) << c.what;
    }
    // No data at all is not damage: the build succeeds and the library has no scripts.
    PRES::ScriptLibrary empty;
    EXPECT_TRUE(empty.Build(nullptr, 0, error, sizeof error));
    EXPECT_EQ(empty.Count(), 0);
}

// Every celebration the goal's moment may call for (plain, a player's own, a late one-behind goal,
// the away side's first) has its sequence, beside the card and the trophy.
TEST_F(ScriptLibraryTest, TheDataSetHasEveryGoalCelebrationACardAndATrophySequence) {
    std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/sequences/script.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<Tools::ScriptDesc> scripts;
    std::string why;
    ASSERT_TRUE(Tools::parseScriptText(text.str(), &scripts, &why)) << why;
    ASSERT_TRUE(Tools::buildScriptBin(scripts, &image, &why)) << why;
    ASSERT_TRUE(lib.Build(image.data(), image.size(), error, sizeof error)) << error;
    // Kind and subkind of each script in file order. The comparison at the end is exact, so
    // adding, removing or moving a script in script.txt means changing the expected string too.
    std::string kinds;
    for (int i = 0; i < lib.Count(); ++i) {
        PRES::ScriptEntry* e = lib.Entry(i);
        kinds += std::to_string(e->kind) + "/" + std::to_string(e->subKind) + " ";
        PRES::ScriptDescriptor* d = lib.Expand(e);
        // Evaluated with a default context, so each sequence must yield steps, a clip among them,
        // even when nothing is known about the match.
        EXPECT_GT(lib.Evaluate(d, {}), 0) << "kind " << e->kind;
        bool hasClip = false;
        for (int s = 0; s < d->stepCount; ++s)
            hasClip |= d->steps[s]->clip != nullptr;
        EXPECT_TRUE(hasClip) << "kind " << e->kind;
    }
    EXPECT_EQ(kinds, "5/0 5/1 5/3 5/4 6/0 25/0 ");
}

TEST(ScriptTextParse, MistakesAreReportedByLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The first three messages include the line number: a missing brace is reported on the
    // branch's own line, an unclosed branch on the line of the end that comes too early.
    const Case cases[] = {{"clip A 0 1\n", "line 1: node outside a script"},
                          {"script 5 0\n  branch 2 0\nend\n", "line 2: branch KIND VALUE {"},
                          {"script 5 0\n  branch 2 0 {\nend\n", "line 3: end without"},
                          {"script 5 0\n  dance 1\nend\n", "unknown statement dance"},
                          {"script 5 0\n", "not closed"}};
    for (const Case& c : cases) {
        std::vector<Tools::ScriptDesc> scripts;
        std::string why;
        EXPECT_FALSE(Tools::parseScriptText(c.text, &scripts, &why)) << c.text;
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
    }
}

} // namespace script_library_test
