// The second half of a player's animation upkeep: the move groups his locomotion switches
// between (injured, walking, running, the goalkeeper's sets), looked up once when the match
// starts, and the update that drives his body from his animation controller.
#pragma once
#include "platform/math_types.h"

namespace Animation {
class MoveGroupSequence;
}

namespace AI {

struct MatchPlayer;

// The move groups of the main bank by what they are used for; a group the bank lacks is null
// and is never switched to.
struct PlayerMoveGroups {
    const Animation::MoveGroupSequence* injuryLower;
    const Animation::MoveGroupSequence* injuryUpper;
    const Animation::MoveGroupSequence* walk;
    const Animation::MoveGroupSequence* phase;
    const Animation::MoveGroupSequence* keeperWithBall;
    const Animation::MoveGroupSequence* keeperNoBall;
    const Animation::MoveGroupSequence* keeperAnticipating;
    const Animation::MoveGroupSequence* armUp;
    const Animation::MoveGroupSequence* marking;
    const Animation::MoveGroupSequence* cornerMarking;
    const Animation::MoveGroupSequence* jostleStand;
    const Animation::MoveGroupSequence* freeKick;
    const Animation::MoveGroupSequence* dribble;
};

// Looks the groups up in the main bank (all null without one).
void PLAYER_initMoveGroups();
// What the match's players need of the bank once it is loaded: the move groups, the ball-contact
// animations and the dribbling touches.
void PLAYER_initMatchAnimation();
const PlayerMoveGroups& PLAYER_moveGroups();

// The move group his controller plays now; null when it plays something else.
const Animation::MoveGroupSequence* PLAYER_currentMoveGroup(const MatchPlayer* player);
// Whether his controller plays a plain clip now.
bool PLAYER_isPlayingClip(const MatchPlayer* player);
// Plays the group on his controller keeping his travel direction (relative to his facing), speed
// and gait phase, from his facing with a short blend (or the blend given); nothing for a null
// group.
void PLAYER_switchMoveGroup(MatchPlayer* player, const Animation::MoveGroupSequence* group,
                            float blend = 0.0f);
// Sends him toward a point at a speed: his move target and desired speed, and his controller's.
void PLAYER_steerTo(MatchPlayer* player, const Vector3& point, float speed);

// The goalkeeper's sets: in the ready stance (0 upright, 1 anticipating, -1 neither), in the set
// for carrying the ball, in the set that fits whether he holds the ball.
bool GOALIE_isInNoBallMoveGroup(const MatchPlayer* keeper);
int GOALIE_getNoBallVariant(const MatchPlayer* keeper);
bool GOALIE_isInWithBallMoveGroup(const MatchPlayer* keeper);
bool GOALIE_isInKeeperMoveGroup(const MatchPlayer* keeper);
// Into (wanted) or out of the keeper set that fits whether he holds the ball.
void GOALIE_switchMoveGroup(MatchPlayer* keeper, bool wanted);
void GOALIE_switchNoBallMoveGroup(MatchPlayer* keeper, bool wanted);
void GOALIE_switchWithBallMoveGroup(MatchPlayer* keeper, bool wanted);

} // namespace AI
