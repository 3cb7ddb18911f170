// Small helpers the camera stages share: the pitch, the ball and players as the camera reads
// them, view blends and the near-plane rule.
#pragma once
#include "pres/camera/camera_record.h"

namespace camera_stage {

float halfWidth();
float halfLength();
// The ball, or the replay view's ball while slot 0 asks for the replay.
void ballPoint(const CameraRecord& record, float out[3]);
const AI::MatchPlayer* taker();
void playerPoint(const AI::MatchPlayer* player, float out[3]);
// The camera's attack flag of a side: 1 when it attacks towards +z, else 0.
int sideDirection(int side);
// A player named by a slot: side * 11 + team-sheet slot + 1; null for 0 or a player not on the
// pitch.
const AI::MatchPlayer* playerFromHandle(int32_t handle);
// out = a x wa + b x wb on eye, target, lens, roll, near and far (heading and pitch untouched).
void blendViews(CameraView* out, const CameraView& a, float wa, const CameraView& b, float wb);
// A low eye outside the pitch keeps its near plane short enough not to cut the stands away.
void nearPlaneRule(CameraView* view);
// Marks a cut for the replay and makes the next motion step announce it.
void markCut(CameraRecord* record);
// Shot 4's view of a named path at the record's filtered point (the two-stage waypoint).
CameraView shotFourView(CameraRecord* record, const char* name);

} // namespace camera_stage
