// The officials through a headless match on the default animation catalogue: the referee follows
// the ball at a distance and stays out of the depth of the areas; the linesman on the +x
// touchline runs level with the offside line of the -z half.
#include "match/officials/tests/officials_match_fixture.h"

#include <cmath>

namespace officials_test {
namespace {

constexpr float kPi = 3.14159265f;

// The ball swings from the centre spot into the -z half and back while crossing the pitch; the
// defending side's line keeps 150 behind it in that half.
int gStep;
bool moveBall() {
    const float t = float(gStep++);
    Vector3& ball = AI::BALL_get().position;
    ball = {600.0f * std::sin(2.0f * kPi * t / 750.0f), 0.0f,
            -1800.0f * std::sin(kPi * t / 1500.0f)};
    float line = ball.z - 150.0f;
    if (line > 0.0f) line = 0.0f;
    AI::MATCH_team(0).offsideLineZ = line;
    return true;
}

TEST_F(OfficialsMatch, RefereeKeepsHisDistanceAndTheLinesmanFollowsTheOffsideLine) {
    gStep = 0;
    AI::MATCH_setStepHooks(&moveBall, nullptr, nullptr);
    StartInPlay();
    AI::MatchPlayer rearmost{};
    AI::MATCH_team(0).lastDefender = &rearmost;
    Animation::PlayerController* ref = AI::FIGURES_controller(AI::FIGURE_REFEREE);
    Animation::PlayerController* lin = AI::FIGURES_controller(AI::FIGURE_LINESMAN_1);
    ASSERT_NE(ref, nullptr);
    ASSERT_NE(lin, nullptr);
    const float hl = AI::FIELD_get().halfLength;
    const float hw = AI::FIELD_get().halfWidth;
    float nearest = 1e9f, farthest = 0.0f, lineError = 0.0f;
    int counted = 0;
    for (int i = 0; i < 1500; ++i) {
        AI::MATCH_step(0x10000, 0x10000);
        const Vector3 r = ref->GetPosition();
        const Vector3& ball = AI::BALL_get().position;
        ASSERT_LE(std::fabs(AI::REFEREE_figureRecord().lastTarget.z), hl - 864.0f + 1e-3f);
        ASSERT_LE(std::fabs(r.z), hl - 864.0f + 50.0f) << i;
        if (i < 300) continue; // he walks on from the touchline first
        const float d = std::hypot(r.x - ball.x, r.z - ball.z);
        nearest = std::min(nearest, d);
        farthest = std::max(farthest, d);
        const Vector3 l = lin->GetPosition();
        EXPECT_NEAR(l.x, hw + 48.0f, 60.0f) << i;
        lineError += std::fabs(l.z - AI::MATCH_team(0).offsideLineZ);
        ++counted;
    }
    printf("referee to ball: nearest %.0f farthest %.0f; linesman off the line by %.0f\n", nearest,
           farthest, lineError / float(counted));
    EXPECT_GT(nearest, 150.0f) << "he keeps out of play";
    EXPECT_LT(farthest, 1600.0f) << "he follows play";
    EXPECT_LT(lineError / float(counted), 250.0f) << "level with the offside line";
    // The line holds still: he stops level with it.
    AI::MATCH_setStepHooks(nullptr, nullptr, nullptr);
    AI::MATCH_team(0).offsideLineZ = -1200.0f;
    for (int i = 0; i < 400; ++i)
        AI::MATCH_step(0x10000, 0x10000);
    EXPECT_NEAR(lin->GetPosition().z, -1200.0f, 40.0f);
}

} // namespace
} // namespace officials_test
