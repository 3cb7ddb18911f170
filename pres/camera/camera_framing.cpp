#include "pres/camera/camera_framing.h"

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "pres/camera_view.h"
#include "pres/replay.h"
#include "pres/replay_manager.h"

#include <algorithm>
#include <cmath>

namespace camera_framing_detail {

CameraFramingCounts gCounts{};
int gLastPhase = -1;
// The replay's player on the ball or the last to have had it (side * 11 + slot; -1: nobody yet
// in this replay), and whether the last counted frame was a replay's.
int gReplayMaker = -1;
bool gInReplay = false;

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

// The replayed player on the ball: the one of the owning side nearest to it (-1: a free ball).
int replayOwner(const PRES::ReplayView& r) {
    if (!r.ballOwned) return -1;
    const int side = r.ownerSide ? 1 : 0;
    const int count = std::min(AI::MATCH_team(side).count, 11);
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float dx = r.players[side][i][0] - r.ball[0], dz = r.players[side][i][2] - r.ball[2];
        const float d = dx * dx + dz * dz;
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best < 0 ? -1 : side * 11 + best;
}

void countReplay(const CameraView& view, const PRES::ReplayView& r) {
    ++gCounts.replayFrames;
    if (CAMERA_inSharedPicture(view, r.ball)) ++gCounts.replayBallInView;
    if (gReplayMaker < 0) return;
    const float* at = r.players[gReplayMaker / 11][gReplayMaker % 11];
    const float body[3] = {at[0], kBodyMiddle, at[2]};
    ++gCounts.replayMakerFrames;
    if (CAMERA_inSharedPicture(view, body)) ++gCounts.replayMakerInView;
}

// How much wider than its own the replay's lens is drawn (1: as the camera has it).
float gReplayWiden = 1.0f;
// A point counts as framed within this part of the picture's half-width and half-height.
constexpr float kFramedWithin = 0.85f;
// The widest the lens is taken, across the picture (radians; about 100 degrees).
constexpr float kWidestLens = 1.75f;

// How much the lens must widen for the point to lie inside the framed part of the picture (1
// when it already does, or when it lies behind the eye, where no lens can show it).
float widenFor(const CameraView& view, const float point[3]) {
    float x = 0.0f, y = 0.0f;
    if (!CAMERA_projectPoint(view, point, 16.0f / 9.0f, &x, &y)) return 1.0f;
    return std::max(1.0f, std::max(std::fabs(x), std::fabs(y)) / kFramedWithin);
}

} // namespace camera_framing_detail

using namespace camera_framing_detail;

void CAMERA_frameReplay(CameraView* view) {
    if (!REPLAY_isPlaying()) {
        gInReplay = false;
        gReplayWiden = 1.0f;
        return;
    }
    const PRES::ReplayView* r = REPLAY_getView();
    if (!r) return;
    if (!gInReplay) gReplayMaker = -1;
    gInReplay = true;
    const int owner = replayOwner(*r);
    if (owner >= 0) gReplayMaker = owner;
    // The widening the ball and the chance's maker ask for, reached over a few frames when it
    // grows and let go slowly, so that the picture eases out and back in rather than jumping.
    float need = widenFor(*view, r->ball);
    if (gReplayMaker >= 0) {
        const float* at = r->players[gReplayMaker / 11][gReplayMaker % 11];
        const float body[3] = {at[0], kBodyMiddle, at[2]};
        need = std::max(need, widenFor(*view, body));
    }
    gReplayWiden += (need - gReplayWiden) * (need > gReplayWiden ? 0.35f : 0.04f);
    const float half = std::tan(view->lens / 2.0f) * gReplayWiden;
    view->lens = std::min(2.0f * std::atan(half), std::max(view->lens, kWidestLens));
}

bool CAMERA_inSharedPicture(const CameraView& view, const float point[3]) {
    float x = 0.0f, y = 0.0f;
    return CAMERA_projectPoint(view, point, 16.0f / 9.0f, &x, &y) && std::fabs(x) <= 1.0f &&
           std::fabs(y) <= 1.0f;
}

void CAMERA_countFraming(const CameraView& view) {
    const AI::MatchState& state = AI::MATCH_state();
    if (REPLAY_isPlaying()) {
        if (const PRES::ReplayView* replay = REPLAY_getView()) countReplay(view, *replay);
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
    gReplayMaker = -1;
    gInReplay = false;
    gReplayWiden = 1.0f;
}

CameraFramingCounts CAMERA_getFramingCounts() {
    return gCounts;
}
