#include "match/tests/ball_fixture.h"

namespace {

using namespace ball_test;

using BallPossessionTest = BallTest;

// Possession events, in their order, through a sequence of touches.
TEST_F(BallPossessionTest, OwnerChangesPostTheirEventsInOrder) {
    gPlayers[2].position = {0, 0, -2000}; // team 1 attacks -z: in its attacking third
    struct Step {
        const char* what;
        int action; // 0 set owner, 1 release, 2 release as lost
        int player;
        std::vector<int> events;
    } steps[] = {
        {"first owner", 0, 0, {93, 31}},
        {"same owner again", 0, 0, {31}},
        {"pass within the team", 0, 1, {31}},
        {"lost to the other team", 0, 2, {93, 31}},
        {"release by a non-owner", 1, 0, {}},
        {"lost", 2, 2, {56, 32}},
        {"picked up by the same team", 0, 3, {31}},
        {"released", 1, 3, {32}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        posted().clear();
        if (s.action == 0)
            ASSERT_TRUE(AI::BALL_setOwner(player(s.player), false));
        else
            AI::BALL_releaseOwner(player(s.player), false, s.action == 2);
        EXPECT_EQ(postedIds(), s.events);
        for (const Posted& p : posted()) {
            EXPECT_EQ(p.word(0), gPlayers[s.player].handle);
            if (p.id == 93) {
                EXPECT_EQ(p.word(20), gPlayers[s.player].team);
                EXPECT_EQ(p.word(16) & AI::POSSF_IN_PLAY, AI::POSSF_IN_PLAY);
                EXPECT_EQ((p.word(16) & AI::POSSF_NEW_OWNER_ATTACKING_THIRD) != 0, s.player == 2);
            }
        }
    }
    // The owner chain: 3 released, before him 2, before him 1.
    EXPECT_EQ(ball().owner, nullptr);
    EXPECT_EQ(ball().previousOwner, player(3));
    EXPECT_EQ(ball().ownerBeforeThat, player(2));
    EXPECT_EQ(AI::BALL_getOwnerOrPrevious(), player(3));
    EXPECT_FALSE(AI::BALL_setOwner(nullptr, false));
}

// The held flag and the touch kinds.
TEST_F(BallPossessionTest, HeldFlagTouchKindsAndControllingTeam) {
    AI::BALL_setOwner(player(0), true);
    EXPECT_TRUE(ball().flags & AI::BALLF_HELD);
    EXPECT_EQ(ball().lastTouch, player(0));
    EXPECT_EQ(AI::BALL_getControllingTeam(), 0);
    AI::BALL_setOwner(player(0), false);
    EXPECT_FALSE(ball().flags & AI::BALLF_HELD);
    AI::BALL_releaseOwner(player(0), false, false);
    EXPECT_EQ(AI::BALL_getControllingTeam(), 2); // last toucher cleared with the owner
    AI::BALL_setLastToucher(player(2));
    EXPECT_EQ(AI::BALL_getControllingTeam(), 1);
    ball().position.y = 20.0f;
    EXPECT_EQ(AI::BALL_getControllingTeam(), 2); // in the air nobody controls it

    AI::BALL_recordKicker(player(2), 2);
    EXPECT_EQ(ball().lastKicker, player(2));
    EXPECT_EQ(ball().lastTouch, player(2)); // his kick is the last touch
    EXPECT_EQ(ball().lastKickerOfTeam[1], player(2));
    ball().touchKind = 2;
    AI::BALL_setTouchKind(8);
    EXPECT_EQ(AI::BALL_getTouchKind(), 8);
    EXPECT_EQ(ball().previousTouchKind, 2);
}

// A held ball does not fly: the update leaves it with its carrier, and the contact phase places
// it at the carry point every step.
TEST_F(BallPossessionTest, CarriedBallFollowsItsCarrier) {
    static Vector3 hands{100, 40, 300};
    AI::BallWorldHooks h = hooks();
    h.carryPoint = [](const AI::MatchPlayer*, Vector3* out) {
        *out = hands;
        return true;
    };
    AI::BALL_setWorldHooks(&h);
    launch({0, 0, 0}, {0, 5, 10});
    AI::BALL_setOwner(player(0), true);
    AI::BALL_holdByOwner(player(0)); // by his player state, later in the step
    AI::BALL_resolvePlayerContacts();
    for (int i = 0; i < 3; ++i) {
        hands.z += 5.0f;
        AI::MATCH_state().tick++;
        AI::BALL_update();
        AI::BALL_resolvePlayerContacts();
        EXPECT_EQ(ball().holder, player(0));
        EXPECT_EQ(ball().position.z, hands.z);
        EXPECT_EQ(ball().position.y, hands.y);
        EXPECT_TRUE(AI::BALL_isHeldThisStep());
    }
}

// A ball going into the net is released by its owner as lost.
TEST_F(BallPossessionTest, NetContactReleasesTheOwnerAsLost) {
    launch({0, 0, AI::FIELD_get().halfLength - 300}, {0, 0, 18.0f});
    AI::BALL_setOwner(player(0), false);
    posted().clear();
    for (int i = 0; i < 100 && !(ball().stepFlags & AI::BPF_NET_ANY); ++i)
        step();
    ASSERT_TRUE(ball().stepFlags & AI::BPF_NET_ANY);
    std::vector<int> ids;
    for (int id : postedIds())
        if (id == 56 || id == 32) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int>{56, 32}));
    EXPECT_EQ(ball().owner, nullptr);
}

} // namespace
