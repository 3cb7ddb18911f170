// The team shape: every step each slot of both sides gets a target position from its formation
// grids at a reference point standing for where the play is, with the special layouts of
// kick-offs, throw-ins, penalties and shoot-outs and the high-press squeeze; the cover points of
// the box defence and the throw-in taker, receivers and markers.
#pragma once
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

void TEAMSHAPE_update(int phase, bool force);
void SHAPE_reset();
void SHAPE_updateReference(int phase);
void SHAPE_updateAttackingSide(int phase);
bool SHAPE_isContestedLoose();
bool SHAPE_shouldSqueeze(int side);
int SHAPE_getAttackingSide();
int SHAPE_getAttackingSideChangeTick();
Vector3 SHAPE_getReference(int side);
MatchPlayer* SHAPE_getThrowInTaker();
MatchPlayer* SHAPE_getThrowInReceiver(int i);
MatchPlayer* SHAPE_getThrowInMarker(int i);
const Vector3* SHAPE_getCoverPoints(); // 8 points
// The word the set-piece code reads about the current restart; cleared at every restart set-up.
int& SHAPE_restartNote();

} // namespace AI
