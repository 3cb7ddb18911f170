// What the challenge states keep on a player: the values that outlive a state (the opponent he
// goes in on, the touch and push-apart hold-offs, his confidence) and the working area of the
// challenge state he is in, cleared whenever one of them is entered.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace Animation {
class Sequence;
struct SequenceTag;
} // namespace Animation

namespace AI {

struct MatchPlayer;

// The result of a meeting of two bodies in a challenge (filled by TACKLE_fillContact).
struct TackleContact {
    int32_t contactBone; // 10 for a contact forced by a match situation
    uint8_t isFoul;
    uint8_t fromBehind;       // the challenger came from behind the target's shoulders
    uint8_t targetUnbalanced; // the target's balance result is 2, 3 or 4
    uint8_t foulBone;         // the bone is one through which a contact may be a foul
    MatchPlayer* challenger;
    MatchPlayer* target;
    // Balance results: 0 standing still, 1 keeps his feet, 2 stumbles, 3 falls, 4 falls injured.
    int32_t challengerBalance;
    int32_t targetBalance;
};

// State 36: a sliding or standing tackle.
struct TackleWork {
    const Animation::Sequence* sequence;
    int32_t endTick;
    uint8_t ballWon;
    uint8_t bodyContactMade;
    float mirror; // +1, -1, or 0 straight on
    uint8_t foulCommitted;
    int32_t windowStart;
    int32_t windowEnd;
    uint8_t isStrip;
    const Animation::SequenceTag* ballMarker;
    Vector3 contactPoint;
    int32_t ballMarkerTick;
    int32_t gatherTick;
    int32_t kickSerialAtStart;
    uint8_t canGather;
    int32_t phaseEndTick;
    int32_t injuryKind; // 0 none, 1 winded, 2 injured
    int32_t injurySeverity;
    int32_t injuryFlag;
    uint8_t foulOnBodyContact;
};

// State 34: reacting to a challenge.
struct ReactionWork {
    int32_t mode; // 0 avoid, 1 react to a contact
    MatchPlayer* opponent;
    TackleContact contact;
    int32_t delay;
    float avoidDeceleration;
    int32_t forcedInjurySeverity;
    // The tick the sub-state began, and the end of a reaction clip (0 when none plays): its end
    // moves the sub-state on.
    int32_t subStart;
    int32_t clipEndTick;
};

// State 37: jostling.
struct JostleWork {
    MatchPlayer* opponent;
    uint8_t engaged;
    int32_t side; // +1 or -1 (0 straight): which side of the opponent's ball line he is on
    float meter;  // the balance meter, from 0.375
    int32_t autoEndTick;
    uint8_t tackleRequested;
    uint8_t aggressive;
    int32_t minTicks;
    uint8_t mayTackleAggressively;
    // He may take the cynical foul on a dribbler through on goal, and the red card with it.
    uint8_t mayDenyChance;
};

// State 31: closing down the carrier.
struct ClosingWork {
    uint8_t allOut;
    uint8_t sprint;
    uint8_t carrierPlansContact;
    uint8_t carrierShooting;
    uint8_t diveRequested;
    float diveDirection;
    int32_t diveFlags;
    int32_t diveRequestTick;
    MatchPlayer* target;
};

// State 29: following through a ball action.
struct FollowWork {
    // A skill touch or special dribble touch: he does not stumble out of it.
    uint8_t special;
    const Animation::SequenceTag* contactTag;
    // A low dribble touch: when the ball is kicked again before its contact frame he runs on.
    const Animation::Sequence* sequence;
    int32_t kickSerial;
};

// State 32: the winner of a paired challenge.
struct BallWinWork {
    int32_t contactTick;
    int32_t endTick;
    MatchPlayer* opponent;
    float facing;
    const Animation::Sequence* sequence;
    const Animation::Sequence* partner;
    const Animation::SequenceTag* contactTag;
    Vector3 ballPoint;
    Vector3 ballExpected;
    const Animation::SequenceTag* ballMarker;
};

// State 33: a poke tackle.
struct PokeWork {
    int32_t contactAt;
    int32_t endTick;
    int32_t windowStart;
    int32_t windowEnd;
    MatchPlayer* victim; // the ball's owner when the poke began
    uint8_t decided;     // the ball has been poked
    uint8_t missed;      // spoiled, missed or decided: he takes part in body push-apart
    int32_t kickSerial;
    Vector3 ballAt;
    Vector3 from;
    Vector3 to;
    uint8_t report; // the outcome has still to be reported
    uint8_t spoiled;
    uint8_t bodyContactMade; // the meeting with the victim has been judged
};

// The last poke planning. It lives outside the working area so that the plan survives entering
// state 33.
struct PokePlan {
    int32_t planTick;
    uint8_t found;
    const Animation::Sequence* sequence; // the poke group
    const Animation::Sequence* clip;     // its member serving the contact frame
    int32_t startTick;
    int32_t contactTick;
    float facing;
    Vector3 origin;
    Vector3 startPoint;
    Vector3 endPoint;
    Vector3 ballPoint;
    float travelDirection;
    float speed;
};

struct TacklePlayerRecord {
    MatchPlayer* tackleTarget;
    int32_t lastTouchKickSerial;
    int32_t noTouchUntilTick;
    int32_t pushApartFromTick;
    int32_t confidence; // percent, 100 at the start of a match
    // The clip the challenge states last started on him (what he plays when he has no
    // animation controller).
    const Animation::Sequence* lastClip;
    PokePlan poke;
    // The working areas of the challenge states, one each: a state's fields never lie over
    // another's, so a value left by one state (a pointer among them) is never read as another's.
    // `workState` is the state he entered when they were last cleared.
    int32_t workState;
    struct {
        TackleWork tackle;
        ReactionWork reaction;
        JostleWork jostle;
        ClosingWork closing;
        FollowWork follow;
        BallWinWork win;
        PokeWork poke;
    } work;
};

// The record of a player on the pitch; null for anyone else.
TacklePlayerRecord* TACKLE_recordOf(const MatchPlayer* player);
// The states that keep a working area here: follow-through (29), closing down (31), winning a
// paired challenge (32), poke (33), reaction (34), tackle (36) and jostle (37).
bool TACKLE_isChallengeState(int state);
// Clears a player's working areas. Entering a challenge state does it (PLAYER_setState), whoever
// sends him there; the areas then belong to the state he is in.
void TACKLE_clearWork(MatchPlayer* player);
// The record of a player whose working areas belong to the challenge state `state`: null unless
// he is in that state and entered it since they were cleared. A handler that has moved him on,
// or a clip's callback that arrives after he left, finds nothing to work on.
TacklePlayerRecord* TACKLE_workRecord(const MatchPlayer* player, int state);
// Match start: every record cleared, confidence 100.
void TACKLE_resetRecords();

} // namespace AI
