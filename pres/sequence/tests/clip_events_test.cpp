/*
 * Checks how a clip's events and the text members of its archive turn into cues, match events,
 * render settings and card props. The fixture puts recorder functions into the effects table,
 * where they append short strings to gFx, while bus subscribers fill gCues and gEvent27, so a test
 * can compare both the content and the order of what happened. Set members go in through apply,
 * with a SetFileState that carries the conditions in and keeps results from one member to the
 * next. The logs are globals, so a test that makes several calls clears them in between.
 */
#include "pres/sequence/clip_events.h"

#include "match/event_bus.h"
#include "scene/core/match_render.h"
#include "scene/stadium/light_man.h"
#include "scene/world/world_view.h"
#include "tools/lib/clip_archive_writer.h"

#include <gtest/gtest.h>

#include <climits>

#include <cstring>
#include <string>
#include <vector>

namespace clip_events_test {

std::vector<std::string> gFx;
// The %g format rounds to six significant digits, so the float 0.7f is logged as "0.7" and can be
// compared as text.
void recFxParam(int slot, float v) {
    char t[64];
    std::snprintf(t, sizeof t, "fx%d=%g", slot, v);
    gFx.push_back(t);
}
// Logs only the number of values and the first one cut to an int: 40 values starting at 100 become
// "light40@100".
void recLight(const float* v, int n) {
    gFx.push_back("light" + std::to_string(n) + "@" + std::to_string(static_cast<int>(v[0])));
}
// The cast drops the fraction, so 0.5 is logged as 0.
void recFloat(int i, float v) {
    gFx.push_back("f" + std::to_string(i) + "=" + std::to_string(static_cast<int>(v)));
}
void recQuad(int on) {
    gFx.push_back("quad" + std::to_string(on));
}
void recQuadColour(int a, int r, int g, int b) {
    gFx.push_back("colour" + std::to_string(a) + "," + std::to_string(r) + "," + std::to_string(g) +
                  "," + std::to_string(b));
}

std::vector<int> gCues;
void recCue(int, const void* p) {
    int v;
    std::memcpy(&v, p, 4);
    gCues.push_back(v);
}
std::vector<std::vector<int>> gEvent27;
// The payload is four ints, matching the 16 bytes given when subscribing to event 27; memcpy reads
// them without relying on the pointer's alignment.
void rec27(int, const void* p) {
    int v[4];
    std::memcpy(v, p, 16);
    gEvent27.push_back({v[0], v[1], v[2], v[3]});
}

struct ClipEventsTest : ::testing::Test {
    void SetUp() override {
        MatchEventBus::Clear();
        MatchEventBus::Subscribe(186, 4, &recCue);
        MatchEventBus::Subscribe(27, 16, &rec27);
        // The reset comes before the recorders are installed, because it puts the built-in owners
        // back and would otherwise remove them.
        PRES::SEQ_resetEffects();
        PRES::SequenceEffects& e = PRES::SEQ_effects();
        e.screenFxParam = &recFxParam;
        e.sequenceLight = &recLight;
        e.renderFloat = &recFloat;
        e.colourQuadEnabled = &recQuad;
        e.colourQuadColour = &recQuadColour;
        gFx.clear();
        gCues.clear();
        gEvent27.clear();
    }
    // Bus subscriptions and effect owners outlive the fixture, so both are reset to keep the
    // recorders out of later tests.
    void TearDown() override {
        MatchEventBus::Clear();
        PRES::SEQ_resetEffects();
    }
    char error[160] = "";
    PRES::SetApplyResult apply(const char* name, const std::string& text, PRES::SetFileState* s) {
        return PRES::SEQ_applySetMember(name, text.data(), text.size(), s, error, sizeof error);
    }
};

// Builds consecutive integers with mixed separators: a newline follows every index divisible by 3
// and a semicolon the others, so numbers(4, 10) gives 10, newline, 11;12;13, newline. The parser
// has to accept both.
std::string numbers(int count, int first) {
    std::string t;
    for (int i = 0; i < count; ++i)
        t += std::to_string(first + i) + (i % 3 ? ";" : "\n");
    return t;
}

TEST_F(ClipEventsTest, CueNumbersMapToCodes) {
    struct Case {
        int a, foulTeam;
        std::vector<int> codes;
    };
    // The cases sit at the ends of runs with a constant difference: cues 2 and 17 give the cue
    // plus 35, 20 and 23 minus 20, 24 and 47 minus 14, 48 and 53 minus 44, and 54 to 67 plus 1.
    // Cue 0 gives 36 only for foul team 0, and cue 68 gives two codes. Cues such as 1, 18 and 69
    // give none.
    const Case cases[] = {{0, 0, {36}},      {0, 1, {35}},  {0, -1, {35}}, {2, 0, {37}},
                          {17, 0, {52}},     {20, 0, {0}},  {23, 0, {3}},  {24, 0, {10}},
                          {47, 0, {33}},     {48, 0, {4}},  {53, 0, {9}},  {54, 0, {55}},
                          {55, 0, {56}},     {63, 0, {64}}, {64, 0, {65}}, {67, 0, {68}},
                          {68, 0, {34, 55}}, {1, 0, {}},    {18, 0, {}},   {19, 0, {}},
                          {69, 0, {}},       {-3, 0, {}}};
    for (const Case& c : cases) {
        // Two places are enough because cue 68, the longest case here, writes two codes; the
        // returned count says how many are valid.
        int codes[2];
        const int n = PRES::SEQ_cueCodes(c.a, c.foulTeam, codes);
        EXPECT_EQ(std::vector<int>(codes, codes + n), c.codes) << "cue " << c.a;
    }
}

TEST_F(ClipEventsTest, DispatchFiresCuesAndKeepsTheCueFlags) {
    PRES::ClipEventDispatch d;
    d.Dispatch(0, 68, 0, 0);
    EXPECT_EQ(gCues, (std::vector<int>{34, 55}));
    // Cue 64 sets flag A, which stays set through 66 and 67, while flag B is clear again once 67
    // has followed 66.
    d.Dispatch(0, 64, 0, 0);
    d.Dispatch(0, 66, 0, 0);
    d.Dispatch(0, 67, 0, 0);
    EXPECT_TRUE(d.CueA());
    EXPECT_FALSE(d.CueB());
    gCues.clear();
    // Only a flag that is still set sends its off code, so the single 66 is for A and nothing is
    // sent for B.
    d.SwitchOffCues();
    EXPECT_EQ(gCues, (std::vector<int>{66}));
    EXPECT_FALSE(d.CueA());
    // Type 8 is passed on as event 27 with the four arguments in order, while type 9 publishes
    // nothing there, hence the single record.
    d.Dispatch(8, 1, 0, 90);
    d.Dispatch(9, 1, 0, 90);
    ASSERT_EQ(gEvent27.size(), 1u);
    EXPECT_EQ(gEvent27[0], (std::vector<int>{8, 1, 0, 90}));
}

TEST_F(ClipEventsTest, BannerConditions) {
    PRES::BannerFacts secondLeg;
    secondLeg.modeWord = 2;
    secondLeg.legWord = 2;
    PRES::BannerFacts plain;
    EXPECT_TRUE(PRES::SEQ_bannerShown(0, plain));
    // Mode word 2 together with leg word 2 hides banner 0 but leaves banner 5 alone, so the
    // condition belongs to the banner number.
    EXPECT_FALSE(PRES::SEQ_bannerShown(0, secondLeg));
    EXPECT_TRUE(PRES::SEQ_bannerShown(5, secondLeg));
    EXPECT_FALSE(PRES::SEQ_bannerShown(10, plain));
    EXPECT_FALSE(PRES::SEQ_bannerShown(11, plain));
    EXPECT_TRUE(PRES::SEQ_bannerShown(14, plain));
    EXPECT_FALSE(PRES::SEQ_bannerShown(15, plain));
}

TEST_F(ClipEventsTest, DofMembersSetTheFullScreenPass) {
    PRES::SetFileState s;
    // Space, tab and colon all separate values. The second value goes to parameter 2, not 1, and a
    // missing fifth value is filled in as 0.7.
    EXPECT_EQ(apply("goal.dof.set", "1 2\t3:4", &s), PRES::SET_APPLIED);
    EXPECT_EQ(gFx, (std::vector<std::string>{"fx0=1", "fx2=2", "fx3=3", "fx4=4", "fx5=0.7"}));
    gFx.clear();
    EXPECT_EQ(apply("goal.dof.set", "1 2 3 4 5", &s), PRES::SET_APPLIED);
    EXPECT_EQ(gFx.back(), "fx5=5");
    gFx.clear();
    // The number of values is checked before the first one is sent, so a short member leaves no
    // half-applied setting.
    EXPECT_EQ(apply("goal.dof.set", "1 2 3", &s), PRES::SET_TOO_FEW);
    EXPECT_TRUE(gFx.empty());
}

TEST_F(ClipEventsTest, PlineNeedsItsFourValues) {
    PRES::SetFileState s;
    EXPECT_EQ(apply("a.pline.set", "-9000 4000 50 0.5", &s), PRES::SET_APPLIED);
    EXPECT_EQ(gFx, (std::vector<std::string>{"f0=-9000", "f1=4000", "f2=50", "f3=0"}));
    gFx.clear();
    EXPECT_EQ(apply("a.pline.set", "1 2", &s), PRES::SET_TOO_FEW);
    EXPECT_TRUE(gFx.empty());
}

TEST_F(ClipEventsTest, StadiumLightingAppliesOnlyInItsStadiumAndHoldsTheClip) {
    PRES::SetFileState s;
    s.night = true;
    s.stadium = 7;
    // The number in nl12 must equal the stadium, so stadium 7 refuses it and the plain nl member
    // that follows can still apply.
    EXPECT_EQ(apply("goal.nl12.set", numbers(40, 1200), &s), PRES::SET_IGNORED);
    EXPECT_EQ(apply("goal.nl.set", numbers(40, 100), &s), PRES::SET_APPLIED);
    EXPECT_EQ(apply("goal.ol.set", numbers(40, 300), &s), PRES::SET_IGNORED);
    EXPECT_EQ(gFx, (std::vector<std::string>{"light40@100"}));

    PRES::SetFileState twelve;
    twelve.night = true;
    twelve.stadium = 12;
    gFx.clear();
    EXPECT_EQ(apply("goal.nl12.set", numbers(40, 1200), &twelve), PRES::SET_APPLIED);
    // The nl12 member set stadiumSetApplied in this state, so the general nl member after it may
    // not replace the stadium's own lighting.
    EXPECT_EQ(apply("goal.nl.set", numbers(40, 100), &twelve), PRES::SET_IGNORED);
    EXPECT_EQ(gFx, (std::vector<std::string>{"light40@1200"}));

    // A short stadium member still marks its stadium's lighting as set.
    PRES::SetFileState shortOne = twelve;
    // The flag was copied as true from the state above, so it is cleared to show that the short
    // member sets it.
    shortOne.stadiumSetApplied = false;
    EXPECT_EQ(apply("goal.nl12.set", "1 2 3", &shortOne), PRES::SET_TOO_FEW);
    EXPECT_TRUE(shortOne.stadiumSetApplied);

    PRES::SetFileState day;
    day.lightingType = 3;
    day.lightingAllowed = false;
    EXPECT_EQ(apply("goal.dl.set", numbers(40, 1), &day), PRES::SET_IGNORED);
}

TEST_F(ClipEventsTest, LuminosityPairsPickTheStadiumModel) {
    PRES::SetFileState s;
    s.stadiumModel = 3;
    s.smoke = true;
    s.red = 0.5f;
    // The text is pairs of model and luminosity. The model 3.9 is cut to 3 and matches, so L is 40
    // and alpha is 3 x (60 - 40) = 60; red 0.5 becomes 127 of 255.
    EXPECT_EQ(apply("a.lum.set", "1 10 3.9 40", &s), PRES::SET_APPLIED);
    EXPECT_EQ(gFx, (std::vector<std::string>{"colour60,127,255,255", "quad1"}));
    gFx.clear();
    // No pair names model 8, so the quad is switched off and no colour is sent.
    s.stadiumModel = 8;
    apply("a.lum.set", "1 10 3 40", &s);
    EXPECT_EQ(gFx, (std::vector<std::string>{"quad0"}));
}

// alpha = int(multiplier x (cutoff - L)) with the defaults cutoff 60 and multiplier 3: a scene
// brighter than the cutoff keeps its negative alpha (and no quad); only the colour byte handed
// to the quad is held to 0..255.
TEST_F(ClipEventsTest, LuminosityAlphaIsTheProductAsAnInt) {
    // The two huge luminosities show that the product is held to the int range before conversion,
    // since converting a float outside that range to int is undefined in C++.
    const struct {
        const char* luminosity;
        int alpha;
        const char* effects;
    } cases[] = {
        {"40", 60, "colour60,255,255,255 quad1"},
        {"80", -60, "colour0,255,255,255 quad0"},
        {"60", 0, "colour0,255,255,255 quad0"},
        {"59.9", 0, "colour0,255,255,255 quad0"}, // 0.3 truncates to 0
        {"-40", 300, "colour255,255,255,255 quad1"},
        {"-1e30", INT_MAX, "colour255,255,255,255 quad1"},
        {"1e30", INT_MIN, "colour0,255,255,255 quad0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.luminosity);
        PRES::SetFileState s;
        s.stadiumModel = 2;
        s.smoke = true;
        gFx.clear();
        EXPECT_EQ(apply("a.lum.set", std::string("2 ") + c.luminosity, &s), PRES::SET_APPLIED);
        EXPECT_EQ(s.alpha, c.alpha);
        std::string effects;
        for (const std::string& e : gFx)
            effects += (effects.empty() ? "" : " ") + e;
        EXPECT_EQ(effects, c.effects);
    }
}

TEST_F(ClipEventsTest, DamagedMembersAreRefusedWithAReason) {
    PRES::SetFileState s;
    // One character over the limit of 2047 named in the message; being only spaces, it is refused
    // for its length and not for its content.
    const std::string tooLong(2048, ' ');
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // The 257 numbers take fewer than 1000 characters, so it is the count limit that refuses them
    // and not the length limit. The last text is built with an explicit length because a plain
    // literal would end at the zero byte.
    const Case cases[] = {{"a.dof.set", tooLong, "2047"},
                          {"a.dof.set", numbers(257, 0), "more than 256"},
                          {"a.dof.set", "1 2 x 4", "not a number"},
                          {"a.kval.set", std::string("1\0 2", 4), "zero byte"}};
    for (const Case& c : cases) {
        EXPECT_EQ(apply(c.name, c.text, &s), PRES::SET_DAMAGED) << c.message;
        EXPECT_NE(std::string(error).find(c.message), std::string::npos) << error;
    }
    EXPECT_TRUE(gFx.empty());
    // An unknown kind of member, or a name without the .set ending, is ignored and not reported as
    // damaged.
    EXPECT_EQ(apply("a.fog.set", "1", &s), PRES::SET_IGNORED);
    EXPECT_EQ(apply(".dof", "1 2 3 4", &s), PRES::SET_IGNORED);
}

TEST_F(ClipEventsTest, CardPropsFollowTheScriptTheRefereeAndTheMirror) {
    // The props are written straight into the global world, so leftovers from elsewhere would show
    // up in the strings compared below.
    std::memset(gWVWorld.player, 0, sizeof gWVWorld.player);
    auto props = [](int figure) {
        const WVPlayer& p = gWVWorld.player[figure];
        return std::to_string(p.bRedCardLeft) + std::to_string(p.bRedCardRight) +
               std::to_string(p.bYellowCardLeft) + std::to_string(p.bYellowCardRight);
    };
    struct Case {
        const char* what;
        PRES::CardTag tag;
        bool mirrored;
        int subKind, decision;
        const char* props; // red left, red right, yellow left, yellow right
    };
    // The tag's third value picks the hand (0 left, 1 right) and its fourth the colour (0 red, 1
    // yellow). In the mirrored case left yellow therefore becomes right yellow, "0001".
    const Case cases[] = {
        {"sub-kind 1 takes the tag's colour", {0, 30, 0, 0}, false, 1, 0, "1000"},
        {"right hand", {0, 30, 1, 1}, false, 1, 0, "0001"},
        {"mirrored swaps the hand", {0, 30, 0, 1}, true, 1, 0, "0001"},
        {"other sub-kinds: yellow whatever the tag", {0, 30, 0, 0}, false, 0, 1, "0010"},
        {"other sub-kinds: red by the referee", {0, 30, 1, 1}, false, 0, 2, "0100"},
    };
    const int referee = PRES::SEQ_figureOfActor(3, 1, 4);
    EXPECT_EQ(referee, 22);
    // A player's figure is 11 x side + slot, here 11 + 4 = 15; the referee's 22 comes right after
    // the two sides of eleven.
    EXPECT_EQ(PRES::SEQ_figureOfActor(0, 1, 4), 15);
    PRES::CardProps card;
    for (const Case& c : cases) {
        // The same object is set again for each case, so the expected strings also show that the
        // previous prop is taken down first.
        card.Set(c.tag, referee, c.mirrored, c.subKind, c.decision);
        EXPECT_EQ(props(referee), c.props) << c.what;
    }
    // A card on a second figure first takes the props from the first.
    card.Set({10, 12, 0, 0}, 5, false, 1, 0);
    EXPECT_EQ(props(referee), "0000");
    EXPECT_EQ(props(5), "1000");
    // The tag running from 10 to 12 keeps the card up through two countdowns; the third removes
    // the prop and sets the figure to -1.
    card.CountDown();
    card.CountDown();
    EXPECT_EQ(card.Figure(), 5);
    card.CountDown();
    EXPECT_EQ(card.Figure(), -1);
    EXPECT_EQ(props(5), "0000");
}

// With the built-in owners a lighting member becomes the stadium's scripted lighting, and a card
// prop put up or taken down has the people's models reloaded.
TEST_F(ClipEventsTest, TheBuiltInEffectsReachTheLightsAndThePeople) {
    // Drops the recorders that SetUp installed, so the calls below reach the real light manager
    // and match state.
    PRES::SEQ_resetEffects();
    PRES::SetFileState s;
    s.night = true;
    EXPECT_EQ(apply("goal.nl.set", numbers(40, 100), &s), PRES::SET_APPLIED);
    const float* lights = RM::LIGHTMAN_instance().OutputBlock();
    EXPECT_EQ(lights[0], 100.0f);
    EXPECT_EQ(lights[39], 139.0f);
    // The scripted lighting is held in a global manager and would otherwise carry over into later
    // tests.
    RMLIGHT_reset();

    RM_resetMatchStateForTests();
    PRES::CardProps card;
    card.Set({0, 30, 0, 0}, 22, false, 1, 0);
    EXPECT_EQ(RM_getMatchState().reloadPlayers, 1);
    // Clears the reload request made by Set, so the 1 checked next can only come from Clear.
    RM_resetMatchStateForTests();
    card.Clear();
    EXPECT_EQ(RM_getMatchState().reloadPlayers, 1);
    RM_resetMatchStateForTests();
    EXPECT_EQ(PRES::SEQ_skippedEffects(), 0);
}

TEST_F(ClipEventsTest, AClipArchiveAppliesItsSettingMembersInOrder) {
    Tools::ClipArchiveDesc desc;
    desc.clip = "CELEB";
    desc.bank = {1, 2, 3, 4};
    // Three of the four members apply: dof, the first nl, and nl12, which may replace the general
    // lighting. The last nl comes after the stadium's own member and is ignored, so the count is
    // 3.
    desc.settings = {{"dof", "1 2 3 4"},
                     {"nl", numbers(40, 100)},
                     {"nl12", numbers(40, 1200)},
                     {"nl", numbers(40, 500)}};
    std::vector<uint8_t> image;
    std::string why;
    ASSERT_TRUE(Tools::buildClipArchive(desc, &image, &why)) << why;
    PRES::SetFileState s;
    s.night = true;
    s.stadium = 12;
    EXPECT_EQ(PRES::SEQ_applyArchiveSettings(image.data(), image.size(), &s, error, sizeof error),
              3);
    EXPECT_EQ(gFx, (std::vector<std::string>{"fx0=1", "fx2=2", "fx3=3", "fx4=4", "fx5=0.7",
                                             "light40@100", "light40@1200"}));

    // Twenty bytes cannot hold the whole archive, so the result is -1, which differs from a count
    // of 0 applied members.
    const std::vector<uint8_t> cut(image.begin(), image.begin() + 20);
    EXPECT_EQ(PRES::SEQ_applyArchiveSettings(cut.data(), cut.size(), &s, error, sizeof error), -1);
    EXPECT_NE(std::string(error).find("clip archive"), std::string::npos) << error;

    desc.settings = {{"kval", "12 x"}};
    ASSERT_TRUE(Tools::buildClipArchive(desc, &image, &why)) << why;
    EXPECT_EQ(PRES::SEQ_applyArchiveSettings(image.data(), image.size(), &s, error, sizeof error),
              -1);
    // The message names the member as clip, kind and .set, so a bad value can be traced to its
    // place in the archive.
    EXPECT_NE(std::string(error).find("CELEB.kval.set"), std::string::npos) << error;
}

} // namespace clip_events_test
