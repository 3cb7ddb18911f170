// Who has the ball: the owner (the player in possession), the holder of this step (hands or
// feet), the last toucher and kicker and the chain of previous owners. Every change of owner
// posts its events on the match event bus; a held ball does not fly but is carried with its
// holder every step.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

// Match events posted here.
enum BallPossessionEvent : int {
    EV_BALL_OWNER_SET = 31,
    EV_BALL_RELEASED = 32,
    EV_BALL_LOST = 56,
    EV_POSSESSION_CHANGE = 93,
    EV_OWNER_IN_RANGE = 110,
    EV_OWNER_IN_RANGE_DONE = 111,
};

// Flags of event 93 (byte 16).
enum : int32_t {
    POSSF_NEW_OWNER_ATTACKING_THIRD = 0x400,
    POSSF_OLD_OWNER_ATTACKING_THIRD = 0x800,
    POSSF_IN_PLAY = 0x1000,
};

// The contact phase of the step (later than the ball update): clears the held flag and carries
// the ball with its holder, or runs the players' contact checks when nobody carries it.
void BALL_resolvePlayerContacts();
// Gives a player possession (null is refused: false).
bool BALL_setOwner(MatchPlayer* player, bool held);
// Ends the player's possession; nothing unless he is the owner.
void BALL_releaseOwner(MatchPlayer* player, bool clearMarks, bool lost);
// A body's touch of the ball: the ball is his for an instant and at once released, not lost, so
// its owner chain, its possession side and the pass it ends settle as for any ball taken. The
// touch alone takes no shot off target: whether it kept a shot out is for the body contact to say.
void BALL_touchByBody(MatchPlayer* player);
void BALL_loseOwner(MatchPlayer* player);
// When he owns the ball, makes him the holder of this step and sets the held flag.
void BALL_holdByOwner(MatchPlayer* player);
void BALL_setHeld(bool held);
void BALL_setLastToucher(MatchPlayer* player);
int BALL_getTouchKind();
void BALL_setTouchKind(int kind);
// Owner's team; with no owner 2 when the ball is higher than 16, else the last toucher's team,
// else 2.
int BALL_getControllingTeam();
MatchPlayer* BALL_getOwnerOrPrevious();
// True while the player owns the dead ball of a restart that is not yet taken (a kick-off,
// throw-in, corner, goal kick, penalty or free kick): nobody may challenge him for it.
bool BALL_isHeldForRestart(const MatchPlayer* player);
// The launch just made by the player is a pass to a team-mate: the next owner decides whether it
// counts as completed.
void BALL_markPass(MatchPlayer* passer);
// Bookkeeping of every launch by a player.
void BALL_recordKicker(MatchPlayer* player, int touchKind);
// Places a carried ball with its carrier.
void BALL_updateCarried();

// The held flag of this step and the carrier of the previous step (outside the ball record).
bool BALL_isHeldThisStep();
MatchPlayer* BALL_carrier();
void BALL_clearCarry();
void BALL_setCarrier(MatchPlayer* player);

} // namespace AI
