#include "pres/camera/camera_framing.h"

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "pres/camera_view.h"
#include "pres/replay.h"
#include "pres/replay_manager.h"

#include <cmath>

namespace camera_framing_detail {

CameraFramingCounts gCounts{};
int gLastPhase = -1;

// A player counts as in the picture when the middle of his body is.
constexpr float kBodyMiddle = 48.0f;

bool playerInPicture(const CameraView& view, const AI::MatchPlayer* p) {
    const Vector3& at = AI::PLAYER_getPosition(p);
    const float point[3] = {at.x, kBodyMiddle, at.z};
    return CAMERA_inSharedPicture(view, point);
}

void countPlayer(const CameraView& view, const AI::MatchPlayer* p, bool* allIn) {
    ++gCounts.cornerPlayers;
    if (playerInPicture(view, p))
        ++gCounts.cornerPlayersInView;
    else
        *allIn = false;
}

// The corner was struck on this step: its taker and the players in the penalty area it goes
// into.
void countCorner(const CameraView& view) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    const AI::MatchPlayer* taker = AI::BALL_get().lastKicker;
    const float end = AI::BALL_get().position.z >= 0.0f ? 1.0f : -1.0f;
    bool allIn = true;
    ++gCounts.corners;
    if (taker) countPlayer(view, taker, &allIn);
    for (int side = 0; side < 2; ++side) {
        const AI::TeamRecord& team = AI::MATCH_team(side);
        for (int i = 0; i < team.count && i < 11; ++i) {
            const AI::MatchPlayer* p = team.players[i];
            if (!p || p == taker) continue;
            const Vector3& at = AI::PLAYER_getPosition(p);
            if (std::fabs(at.x) <= f.penaltyAreaHalfWidth && at.z * end >= f.penaltyAreaLine &&
                at.z * end <= f.halfLength)
                countPlayer(view, p, &allIn);
        }
    }
    if (!allIn) ++gCounts.cornersMissingPlayers;
}

} // namespace camera_framing_detail

using namespace camera_framing_detail;

bool CAMERA_inSharedPicture(const CameraView& view, const float point[3]) {
    float x = 0.0f, y = 0.0f;
    return CAMERA_projectPoint(view, point, 16.0f / 9.0f, &x, &y) && std::fabs(x) <= 1.0f &&
           std::fabs(y) <= 1.0f;
}

void CAMERA_countFraming(const CameraView& view) {
    const AI::MatchState& state = AI::MATCH_state();
    if (REPLAY_isPlaying()) {
        const PRES::ReplayView* replay = REPLAY_getView();
        if (!replay) return;
        ++gCounts.replayFrames;
        if (CAMERA_inSharedPicture(view, replay->ball)) ++gCounts.replayBallInView;
        return;
    }
    if (state.phase == AI::PHASE_IN_PLAY && gLastPhase == AI::PHASE_CORNER) countCorner(view);
    gLastPhase = state.phase;
    if (state.phase != AI::PHASE_IN_PLAY) return;
    const Vector3& b = AI::BALL_get().position;
    const float ball[3] = {b.x, b.y, b.z};
    ++gCounts.openPlaySteps;
    if (CAMERA_inSharedPicture(view, ball)) ++gCounts.openPlayBallInView;
}

void CAMERA_resetFramingCounts() {
    gCounts = CameraFramingCounts{};
    gLastPhase = -1;
}

CameraFramingCounts CAMERA_getFramingCounts() {
    return gCounts;
}
