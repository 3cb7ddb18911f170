// The receiver's choice of first touch: which trap animation meets the coming ball, tried in the
// order his speed, the ball's side and height and his wish for a direction call for. Like the
// contact choice, each try goes through a trier so that tests can watch the order.
#pragma once
#include <cstdint>

namespace AI {

struct TrapSituation {
    float speed;
    float ballDistance; // ground distance to the ball 8 ticks ahead
    float ballHeight;   // the ball 8 ticks ahead
    float ballSpeed;
    int32_t facingClass;
    int32_t side, lean; // the ball's incoming side and lean
    bool directionalTouch;
    float dribbleSpeed; // the wanted dribble speed
    bool starChance;
    uint16_t kickRandom;
    bool opponentCutsIn;   // a controlling opponent's way to the ball crosses the player's
    bool overheadFromLeft; // a ball from behind along the facing, positive bearing (-1 none)
    bool overheadWanted;
    bool ballInFront; // the ball's bearing lies within 110 degrees of the facing
    bool fakeShot;    // a fake shot was asked for during the trap
    bool slidingTrap; // one of the sliding trap's situations holds
    bool passPending; // a pass request waits, not started
};

struct TrapTrier {
    bool (*tryName)(void* context, const char* name);
    // The kick request (a moving player) or the aerial contact (a slow one).
    bool (*tryRequest)(void* context);
    bool (*tryAerial)(void* context);
    // The request with a named contact (the sliding pass).
    bool (*tryRequestWith)(void* context, const char* name);
    void* context;
};

// The star chance: a directional touch by a player above average ball control whose roll passes
// the class rate, or an excellent one who wins his contest.
bool TRAP_starChance(bool directionalTouch, int controlClass, float roll, float rate, bool winFlag,
                     bool contested);
// A directional first touch (the player gave a wanted direction) of a contact-variant trap whose
// variant turns the ball more than 100 degrees (contact direction in turns): the touch that can
// get away from him (he stumbles by a roll against his ball-control class's stumble rate).
bool TRAP_isSharpFirstTouch(bool directionalTouch, bool variantRecord, float contactDirection);
// Runs the trap ladder; true when a try succeeded.
bool TRAP_chooseLadder(const TrapSituation& s, const TrapTrier& t);

} // namespace AI
