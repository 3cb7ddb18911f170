// The referee's mistaken calls over the ball's lines: a line touch called out when the ball comes
// back clear of the line, and a ball just over a line not seen for a few ticks. Both spend the
// match's budget of bad decisions, and neither draws a number while its chance is 0.
#include <cstring>
#include <vector>

#include "match/ball_path.h"
#include "match/rules/tests/rules_fixture.h"

namespace rules_test {
namespace {

std::vector<AI::MatchEventRecord> gOutCalls;
void recordOutCall(int, const void* payload) {
    AI::MatchEventRecord r;
    std::memcpy(&r, payload, sizeof r);
    gOutCalls.push_back(r);
}

class OutCallsTest : public RulesTest {
  protected:
    void SetUp() override {
        RulesTest::SetUp();
        MatchEventBus::Subscribe(118, 68, &recordOutCall);
        gOutCalls.clear();
        AI::MATCH_state().tick = 1000;
        AI::BALL_get().owner = man(0, 7);
    }
    void chances(int miss, int call, int cap = 3) {
        set("BAD_REF_DECISIONS/MISS_BALL_OUT", miss);
        set("BAD_REF_DECISIONS/BALL_OUT", call);
        set("BAD_REF_DECISIONS/MAX_CALLS", cap);
        AI::REF_initBadDecisions();
    }
    // One tick of the walk as the rules see it: the ball moves to the point with the flags.
    bool callTick(const Vector3& at, uint32_t flags) {
        AI::BallState& b = AI::BALL_get();
        b.previousPosition = b.position;
        b.position = at;
        ++AI::MATCH_state().tick;
        return AI::REF_badCallBallOut(flags);
    }
    bool missTick(const Vector3& at, uint32_t flags) {
        AI::BallState& b = AI::BALL_get();
        b.previousPosition = b.position;
        b.position = at;
        ++AI::MATCH_state().tick;
        return AI::REF_missBallOut(flags);
    }
};

TEST_F(OutCallsTest, ALineTouchComesBackCalledOut) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    struct Case {
        const char* what;
        Vector3 line;    // where the ball touches the line
        int ticksOnLine; // before it comes clear
        bool postHit;    // a frame hit while on the line
        int code;        // -1: no call
        int playerWord;
    } cases[] = {
        {"touch line", {f.halfWidth, 0, 500}, 3, false, 4, 2},
        {"goal line between the posts", {0, 0, f.halfLength}, 3, false, 2, 1},
        // Side 0 attacks +z: a line touch at +z beside the goal is his attacking end.
        {"goal line beside the goal", {f.goalHalfWidth + 200, 0, f.halfLength}, 3, false, 5, 2},
        {"goal line at his own end", {f.goalHalfWidth + 200, 0, -f.halfLength}, 3, false, 6, 2},
        {"clear too late", {f.halfWidth, 0, 500}, 27, false, -1, 0},
        {"off the post", {0, 0, f.halfLength}, 3, true, -1, 0},
    };
    for (const Case& c : cases) {
        chances(0, 100);
        gOutCalls.clear();
        AI::BALL_get().position = {c.line.x * 0.9f, 0, c.line.z * 0.9f};
        for (int i = 0; i < c.ticksOnLine; ++i) {
            const uint32_t frame = c.postHit && i == c.ticksOnLine - 1 ? AI::BPF_POST : 0u;
            EXPECT_FALSE(callTick(c.line, AI::BPF_ON_LINE | frame)) << c.what;
        }
        const Vector3 back{c.line.x * 0.99f, 0, c.line.z * 0.99f};
        EXPECT_EQ(callTick(back, 0), c.code >= 0) << c.what;
        ASSERT_EQ(gOutCalls.size(), c.code >= 0 ? 1u : 0u) << c.what;
        if (c.code < 0) continue;
        EXPECT_EQ(gOutCalls[0].words[0], c.code) << c.what;
        EXPECT_EQ(gOutCalls[0].words[c.playerWord], AI::REF_handleOf(man(0, 7))) << c.what;
    }
}

TEST_F(OutCallsTest, AMissedOutHoldsPlayBrieflyAndIsPostedWhenTheBallComesBack) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    chances(100, 0);
    const Vector3 over{f.halfWidth + 8.0f, 0, 500};
    AI::BALL_get().position = {f.halfWidth - 20.0f, 0, 500};
    EXPECT_TRUE(missTick(over, AI::BPF_OUT)) << "play goes on";
    EXPECT_TRUE(missTick(over, AI::BPF_OUT));
    EXPECT_FALSE(missTick({f.halfWidth + 2.0f, 0, 500}, AI::BPF_ON_LINE));
    EXPECT_FALSE(missTick({f.halfWidth - 20.0f, 0, 500}, 0));
    ASSERT_EQ(gOutCalls.size(), 1u);
    EXPECT_EQ(gOutCalls[0].words[0], 9) << "further past the touch line than the goal line";
    EXPECT_EQ(gOutCalls[0].words[1], AI::REF_handleOf(man(0, 7)));

    // Too far beyond, or too long: he sees it, and nothing is posted.
    gOutCalls.clear();
    EXPECT_TRUE(missTick(over, AI::BPF_OUT));
    EXPECT_FALSE(missTick({f.halfWidth + 12.0f, 0, 500}, AI::BPF_OUT));
    EXPECT_FALSE(missTick({f.halfWidth - 20.0f, 0, 500}, 0));
    EXPECT_TRUE(missTick(over, AI::BPF_OUT));
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(missTick(over, AI::BPF_OUT)) << i;
    EXPECT_FALSE(missTick(over, AI::BPF_OUT)) << "16 ticks";
    EXPECT_TRUE(gOutCalls.empty());
}

TEST_F(OutCallsTest, NoChanceNoDrawAndTheBudgetStopsThem) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    const Vector3 line{f.halfWidth, 0, 500}, back{f.halfWidth - 20.0f, 0, 500};
    const Vector3 over{f.halfWidth + 8.0f, 0, 500};
    chances(0, 0);
    const GameRandomState before = *GAMERAND_state();
    AI::BALL_get().position = back;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(callTick(line, AI::BPF_ON_LINE));
        EXPECT_FALSE(callTick(back, 0));
        EXPECT_FALSE(missTick(over, AI::BPF_OUT));
        EXPECT_FALSE(missTick(back, 0));
    }
    EXPECT_EQ(std::memcmp(&before, GAMERAND_state(), sizeof before), 0);
    EXPECT_TRUE(gOutCalls.empty());

    chances(0, 100, 2);
    for (int i = 0; i < 3; ++i) {
        callTick(line, AI::BPF_ON_LINE);
        EXPECT_EQ(callTick(back, 0), i < 2) << i;
    }
    EXPECT_EQ(gOutCalls.size(), 2u);
    // Outside play nothing is called.
    chances(0, 100);
    AI::MATCH_state().phase = AI::PHASE_THROW_IN;
    callTick(line, AI::BPF_ON_LINE);
    EXPECT_FALSE(callTick(back, 0));
}

// In the walk a missed out keeps the ball in play: a ball rolling slowly over the touch line is
// only given out once it is more than 10 units beyond.
TEST_F(OutCallsTest, TheWalkGivesAMissedBallOutLater) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    int outTick[2] = {0, 0};
    for (int miss = 0; miss < 2; ++miss) {
        chances(miss ? 100 : 0, 0);
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::BallState& ball = AI::BALL_get();
        AI::BALL_placeAt({f.halfWidth - 30.0f, 0.0f, 500.0f}, false);
        ball.flags &= ~AI::BALLF_OUT;
        AI::BALL_kick(&ball.path, {1.0f, 0.0f, 0.0f}, 0.0f, 0.0f, -1, AI::BALL_NO_FACING);
        gEvents.clear();
        for (int i = 0; i < 200 && !(ball.flags & AI::BALLF_OUT); ++i) {
            ++AI::MATCH_state().tick;
            AI::BALL_update();
            outTick[miss] = i;
        }
        ASSERT_TRUE(ball.flags & AI::BALLF_OUT) << miss;
        EXPECT_GT(ball.position.x, f.halfWidth + (miss ? 10.0f : 0.0f)) << miss;
    }
    EXPECT_GT(outTick[1], outTick[0]);
}

} // namespace
} // namespace rules_test
