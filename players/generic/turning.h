// Turning and strafing with the stick: how fast a human-controlled player's facing and travel
// direction turn, how his speed changes, and when a turn clip is played instead of a gradual turn
// (a standing turn, a turn while jogging or sprinting, or a strafe step while facing a point).
#pragma once

namespace Animation {
class ClipSequence;
class MoveGroupInstance;
class Sequence;
} // namespace Animation

namespace AI {

struct MatchPlayer;

enum TurnSetIndex : int {
    TURNSET_STAND = 0,
    TURNSET_JOG = 1,
    TURNSET_SPRINT = 2,
    TURNSET_STRAFE_STAND = 3,
    TURNSET_STRAFE_FORWARD = 4,
    TURNSET_STRAFE_BACKPEDAL = 5,
    TURNSET_STRAFE_LEFT = 6,
    TURNSET_STRAFE_RIGHT = 7,
    TURNSET_COUNT = 8,
};

// One set of turn clips: the sequence whose variant chain holds them, the first variant's speed
// and travel angle (0 when it does not move).
struct TurnSet {
    const Animation::Sequence* sequence;
    float speed;
    float travel;
};

// Looks the eight sets up in the main bank (a set the bank lacks plays no clip).
void LoadTurnAnimations();
bool TURN_loadSet(const char* name, TurnSet* set);
const TurnSet& TURN_set(int index);

// The variant whose end facing comes nearest the wanted turn plus the set's travel angle; null for
// an empty set.
const Animation::ClipSequence* TURN_pickVariant(const TurnSet& set, float wantedTurn);
// Steering of a move group; true with the clip and facing when a turn clip should be played.
bool TURN_steerRun(MatchPlayer* player, Animation::MoveGroupInstance* instance, float heading,
                   float speed, bool snap, const Animation::ClipSequence** clip, float* facing);
bool TURN_steerStrafe(MatchPlayer* player, Animation::MoveGroupInstance* instance, float travel,
                      float speed, bool snap, const Animation::ClipSequence** clip, float* facing);
bool TURN_steer(MatchPlayer* player, Animation::MoveGroupInstance* instance, float heading,
                float speed, bool strafe, bool snap, const Animation::ClipSequence** clip,
                float* facing);
// 0 forward, 1 backpedal, 2 sidestep left, 3 sidestep right by facing against travel.
int TURN_strafeSetIndex(const Animation::MoveGroupInstance* instance);
float TURN_approach(float value, float target, float down, float up);

// The stick as a heading and a pace (7 or 6, 9 with the sprint button), held off the restart area
// and stopped at the pitch edge.
void PLAYER_readStickRun(MatchPlayer* player, bool strafe, float* heading, float* speed);
void PLAYER_steerWithStick(MatchPlayer* player, bool strafe);
void PLAYER_steerMoveGroup(MatchPlayer* player, float heading, float speed, bool strafe, bool snap);
void PLAYER_avoidRestartArea(const MatchPlayer* player, float* heading, float* speed);
void PLAYER_stopAtPitchEdge(MatchPlayer* player, float heading, float* speed, float margin);

} // namespace AI
