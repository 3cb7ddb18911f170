#include <gtest/gtest.h>

#include <cmath>

#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setplay/set_play.h"
#include "match/setplay/set_play_library.h"
#include "match/setplay/tests/set_play_pitch_fixture.h"
#include "tools/lib/setplay_writer.h"

namespace {

constexpr float kHW = set_play_test::kPitchHalfWidth, kHL = set_play_test::kPitchHalfLength;

class SetPlayZonesTest : public set_play_test::SetPlayPitchTest {};

TEST_F(SetPlayZonesTest, ZonesAndTheirSignedTypes) {
    struct Case {
        float x, z;
        int zone; // -1 outside
        int signedType;
    };
    const Case cases[] = {
        {kHW, kHL, 0, 1},                      // the corner itself
        {kHW - 1095.84f, kHL - 432.0f, 0, 1},  // a corner of zone 0's rectangle: inside
        {kHW - 576.0f, kHL - 432.0f, 0, 1},    // zones 0, 1 and 4 overlap here: the first wins
        {-kHW + 10.0f, kHL - 10.0f, 0, 6},     // opposite signs turn type 1 into 6
        {kHW - 10.0f, -(kHL - 1000.0f), 2, 5}, // and type 2 into 5
        {kHW - 1300.0f, kHL - 1000.0f, 7, 8},  // central shooting range keeps its type
        {-(kHW - 1300.0f), kHL - 1000.0f, 7, 8},
        {0.0f, kHL - 1000.0f, 8, 8},  // zone 8 straddles the centre line
        {0.0f, kHL - 1400.0f, 10, 3}, // x = 0 keeps the unsigned type
        {-100.0f, kHL - 1400.0f, 10, 4},
        {0.0f, 0.0f, -1, 0},
        {kHW - 1700.0f, -(kHL - 1900.0f), 12, 4},
        {kHW - 10.0f, 0.0f, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        const float p[3] = {c.x, 0.0f, c.z};
        const AI::SetPlayZone* z = AI::SETPLAY_findZone(p);
        EXPECT_EQ(z ? z->number : -1, c.zone);
        EXPECT_EQ(AI::SETPLAY_getZoneType(p), c.signedType);
    }
    float centre[3];
    const float p[3] = {-(kHW - 100.0f), 0.0f, -(kHL - 100.0f)};
    ASSERT_TRUE(AI::SETPLAY_getZoneCentre(p, centre));
    EXPECT_FLOAT_EQ(centre[0], -(kHW - 1095.84f / 2.0f));
    EXPECT_FLOAT_EQ(centre[2], -(kHL - 216.0f));
}

TEST_F(SetPlayZonesTest, ChoiceTable) {
    EXPECT_EQ(AI::SETPLAY_getPlayId(0, -1, -1), 0);                // CRNR 0
    EXPECT_EQ(AI::SETPLAY_getPlayId(7, 3, 1), 35);                 // CRNR 35
    EXPECT_EQ(AI::SETPLAY_getPlayId(2, -1, 0, 12), 2 * 65536 + 4); // kind 12 reads entry 1
    EXPECT_EQ(AI::SETPLAY_getPlayId(4, 2, 1), 2 * 65536 + 41);
    EXPECT_EQ(AI::SETPLAY_getPlayId(6, 0, 1), 1 * 65536 + 0);
    EXPECT_EQ(AI::SETPLAY_getPlayTextId(1, 2), 11263);
    EXPECT_EQ(AI::SETPLAY_getPlayNameCount(), 34);
    EXPECT_EQ(AI::SETPLAY_getPlayNameTextId(33), 11268);
    // Free-kick spots: side 0 attacks +z, so the opponents' half is z > 0.
    AI::MATCH_team(0).direction = AI::END_NEG_Z;
    AI::MATCH_team(1).direction = AI::END_POS_Z;
    const float range[3] = {kHW - 1300.0f, 0.0f, kHL - 1000.0f};
    const float wide[3] = {kHW - 10.0f, 0.0f, kHL - 10.0f};
    EXPECT_EQ(AI::SETPLAY_classifyFreeKickSpot(0, range), 0);
    EXPECT_EQ(AI::SETPLAY_classifyFreeKickSpot(0, wide), 1);
    EXPECT_EQ(AI::SETPLAY_classifyFreeKickSpot(1, wide), 2); // side 1 attacks the other goal
    EXPECT_TRUE(AI::SETPLAY_isDirectFreeKick(range[0], range[2], 0));
}

// With no attack choice a corner reads entry 0 of its row in a match and entry 1 in match kinds
// 11-16: only the play that the kind names is in the library.
TEST_F(SetPlayZonesTest, TheMatchKindDecidesThePlayOfNoChoice) {
    Tools::FksPlay play;
    Tools::FksGroup kick;
    kick.kind = 2;
    kick.participants.push_back({0, 0, 0, -1, {{1.0f, 0.0f, 0, 0, 0}}});
    play.groups.push_back(kick);
    std::vector<uint8_t> index, archive;
    std::string error;
    ASSERT_TRUE(Tools::buildSetPlayLibrary({{{0, 1, 0}, play}}, &index, &archive, &error)) << error;
    ASSERT_TRUE(
        AI::SetPlayLibrary::setLibrary(index.data(), index.size(), archive.data(), archive.size()));
    AI::SETPLAY_setMenuChoice(0, -1, -1);
    AI::SETPLAY_setMenuChoice(1, -1, -1);
    const struct {
        int kind;
        bool found;
    } cases[] = {{0, false}, {12, true}, {11, true}, {16, true}, {17, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        AI::MatchState& ms = AI::MATCH_state();
        ms.practiceMode = c.kind;
        ms.phase = AI::PHASE_CORNER;
        ms.restartSide = 0;
        ms.restartPoint[0] = kHW;
        ms.restartPoint[1] = 0.0f;
        ms.restartPoint[2] = kHL;
        EXPECT_EQ(AI::SETPLAY_choosePlay() != nullptr, c.found);
    }
}

// One group, one participant, one waypoint at (1, 0): where placing puts it.
float placed(bool mirrored, float angle, float restartX, float restartZ, float* outZ) {
    Tools::FksPlay p;
    Tools::FksGroup g;
    g.kind = 3;
    g.mirrored = mirrored;
    g.angle = angle;
    g.participants.push_back({0, 0, 0, -1, {{1.0f, 0.0f, 0, 0, 0}}});
    p.groups.push_back(g);
    const std::vector<uint8_t> s = Tools::encodeFks(p);
    AI::SetPlay* play = AI::SetPlayLibrary::parse(s.data(), s.size());
    const float restart[3] = {restartX, 0.0f, restartZ};
    AI::SETPLAY_place(play, restart);
    const AI::SetPlayRow& row = AI::SETPLAY_state().rows[0][0];
    *outZ = row.z;
    return row.x;
}

TEST_F(SetPlayZonesTest, PlacingMirrorsAndTurns) {
    float z = 0.0f;
    // Both the mirror and the angle's sign change, so (1, 0) turns into (0, -1) either way.
    float x = placed(true, 0.25f, 1.0f, 1.0f, &z);
    EXPECT_NEAR(x, 0.0f, 1e-5f);
    EXPECT_NEAR(z, -1.0f, 1e-5f);
    x = placed(false, 0.25f, 1.0f, 1.0f, &z);
    EXPECT_NEAR(x, 0.0f, 1e-5f);
    EXPECT_NEAR(z, -1.0f, 1e-5f);
    // A restart at negative x and positive z negates x only.
    x = placed(false, 0.0f, -5.0f, 5.0f, &z);
    EXPECT_NEAR(x, -1.0f, 1e-5f);
    EXPECT_NEAR(z, 0.0f, 1e-5f);
}

// A play with more participants of a side than the ten rows keeps ten and never writes past them.
TEST_F(SetPlayZonesTest, RowsBeyondTenOfASideAreLeftOut) {
    Tools::FksPlay p;
    Tools::FksGroup g;
    g.kind = 3;
    for (int i = 0; i < 12; ++i)
        g.participants.push_back({0, 0, 11 - i, -1, {{float(i), 0.0f, 0, 0, 0}}});
    p.groups.push_back(g);
    const std::vector<uint8_t> s = Tools::encodeFks(p);
    AI::SetPlay* play = AI::SetPlayLibrary::parse(s.data(), s.size());
    ASSERT_NE(play, nullptr);
    const float restart[3] = {1.0f, 0.0f, 1.0f};
    AI::SETPLAY_place(play, restart);
    const AI::SetPlayState& st = AI::SETPLAY_state();
    EXPECT_EQ(st.rowCount[0], AI::SETPLAY_ROWS);
    EXPECT_EQ(st.rowCount[1], 0);
    // Sorted by order: the tenth participant (order 2) comes first.
    EXPECT_EQ(st.rows[0][0].participant->order, 2);
    EXPECT_FLOAT_EQ(st.rows[0][0].x, 9.0f);
}

} // namespace
