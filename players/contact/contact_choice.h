// Choosing the animation with which a player meets a ball he has been asked to kick: the reach
// test (can the foot or head of this animation be where the ball is at its contact frame?), and
// the ladders that try volleys, overhead kicks, headers, touch passes and clearances in order.
//
// The ladders only decide the order of the tries; each try goes through a ContactTrier so that
// the match tries real animations against the ball while tests can watch the order.
#pragma once
#include <cstdint>

#include "anim/bank/contact_record.h"
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// Request kinds of a kick request.
enum ContactRequestKind : int32_t {
    CONTACT_REQUEST_AIMED = 1,
    CONTACT_REQUEST_PASS = 2,
    CONTACT_REQUEST_POWER = 4,
};

// What the contact choice reads of a pending kick request.
struct ContactRequest {
    int32_t requestKind;
    float kickDirection; // turns
    Vector3 target;
    int32_t arrivalTicks;
    int32_t touchCount;
};

// 0 below 2, 1 up to 5, 2 up to 8, 3 above.
int CONTACT_speedClass(float speed);
// From wrap(facing - travel): 1 backwards (beyond 130 degrees), 2 sideways to the left, 3 to the
// right (beyond 55 degrees), 0 straight.
int CONTACT_facingClass(float facing, float travel);
// The side (0 none, 1 left, 2 right) and lean (0, 1, 2 none) of a ball coming in along the run.
void CONTACT_incomingSide(float ballHeading, float ballSpeed, float travel, float speed, int* side,
                          int* lean);

// The body and ball the reach test compares.
struct ReachInput {
    Vector3 position;
    float facing;
    float travel;
    float speed;
    Vector3 ball;   // the ball at the contact frame (plus the extra ticks)
    int extraTicks; // the player runs on along his travel this long first
};
struct ReachResult {
    float ballHeight;
    float turn;
    float speedChange;
};

// The heading the animation is measured from: the bearing of the ball for a standing animation,
// else the travel direction less the animation's own heading.
float CONTACT_referenceHeading(const Animation::ContactRecord& record, const Vector3& position,
                               float travel, const Vector3& ball);
// The reach test on explicit inputs.
bool CONTACT_reachTestAt(const Animation::ContactAttempt& attempt, const ReachInput& in,
                         bool ignoreHeight, ReachResult* out);
// The reach test for a player against the ball's predicted path.
bool CONTACT_reachTest(const MatchPlayer* player, const Animation::ContactAttempt& attempt,
                       bool ignoreHeight, ReachResult* out, int extraTicks);
// The reach test of a skill move, on explicit inputs and for a player against the ball's
// predicted path: the moving animation's needed velocity with a skill move's wider limits (the
// attempt's ignoreHeight skips the height window).
bool CONTACT_skillReachTestAt(const Animation::ContactAttempt& attempt, const ReachInput& in,
                              ReachResult* out);
bool SKILL_reachTest(const MatchPlayer* player, const Animation::ContactAttempt& attempt);
// The reach test with the attempt's ignoreHeight; a variant group must also offer a variant for
// the ball height and the relative direction.
bool CONTACT_reachWithVariant(const MatchPlayer* player, Animation::ContactAttempt* attempt);
// Tries a record (or, outside its window, the alternative) for a kick in that direction.
bool CONTACT_tryRecord(const MatchPlayer* player, float direction,
                       const Animation::ContactRecord* record, Animation::ContactAttempt* attempt,
                       const Animation::ContactRecord* alternative, bool widen);

// The situation the ladders decide on.
struct ContactSituation {
    int32_t requestKind;
    int32_t touchCount;
    float speed;
    int32_t facingClass;
    float relativeDirection;
    float launchSpeed;  // L
    float goalDistance; // G
    float pressure;     // p
    float ballHeight;   // the larger of the current and the recorded kick height
    uint16_t kickRandom;
    int32_t passingClass;
    int32_t side, lean;
    bool leftFooted;
    bool inOwnPenaltyArea;
    bool overheadChance;
    bool turnTest;
    bool diveHeaderAllowed; // human side, or pressed and the kicker no team-mate
    bool dribbleFresh;      // no dribble, or its last touch began more than 10 ticks ago
    bool flairBallHigh;     // the ball is above 40 at the flair shot's contact frame
};

// One try of a ladder: a named record (with an alternative and widen), request flags with a
// foot mode, or the power-bar kick table.
struct ContactTrier {
    bool (*tryName)(void* context, const char* name, const char* alternative, bool widen);
    bool (*tryFlags)(void* context, uint32_t flags, int footMode);
    bool (*tryPower)(void* context);
    // The dive header passed and the choice succeeds (the kick may be pulled toward the ball).
    bool (*diveHeader)(void* context);
    void* context;
};

// The overhead-kick chance.
bool CONTACT_overheadChance(bool inOpponentsPenaltyArea, uint16_t kickRandom, bool inMatch,
                            int balanceClass, bool contested, int opponentRelativeClass);
// The turn test of the dive header.
bool CONTACT_turnTest(int facingClass, float speed, float kickDirection, float ballHeading,
                      float travel);
// The dive header's pull: the kick direction brought to within 20 degrees of the ball's heading,
// and the target moved onto that heading at its old ground distance from the ball, on the ground.
void CONTACT_pullToBallHeading(float ballHeading, const Vector3& ball, float* kickDirection,
                               Vector3* target);
// A dive header that cannot turn the ball far (the turn test fails) takes it on roughly where it
// was going: ball control's pending request of that kind is pulled toward the ball's heading.
void CONTACT_diveHeaderPull(MatchPlayer* player, const ContactRequest& request, bool turnTest);
// The request mask of a request kind (0x104 near goal for an aimed kick).
uint32_t CONTACT_requestMask(int requestKind, float goalDistance, float pressure,
                             bool inOwnPenaltyArea);

// The clip a plain contact group plays for a touch in the relative direction: the child whose
// contact direction lies closest, then its variant whose gait phase continues the running cycle.
// Children of column 4 flagged 0x100 are kept for special touches: passed over, unless
// firstSpecial asks for the first of them at once. Null when no child fits.
const Animation::ClipSequence* CONTACT_pickGroupChild(const Animation::Sequence* group,
                                                      float relative, float gaitPhase,
                                                      bool firstSpecial);

// The header ladder.
bool CONTACT_tryHeaders(const ContactSituation& s, const ContactTrier& t);
// The ladders after the first checks of the choice (steps 4 on).
bool CONTACT_chooseLadder(const ContactSituation& s, const ContactTrier& t);

// The power-bar kick table: the key of a shot class and its row of request masks.
struct PowerKickRow {
    uint32_t key;
    bool extraTry;
    uint32_t masks[4];
    int count;
};
// Null for a key outside the table.
const PowerKickRow* CONTACT_powerKickRow(uint32_t shotClass, float* sideSign);

// The aerial contact's run: can a player cover distance D to the contact point in n ticks when
// the animation's contact frame is `frame`? Uncontested the run may use (n - frame) x 5 + frame x 2
// and at most 5 per tick; a contested header only frame x 4.
bool CONTACT_canRunToContact(float distance, int n, int frame, bool contested);
// A contested aerial attempt needs the ball at least 88 high at the contact tick and, against an
// opponent in front (relative class 0), the contested-header flag (16).
bool CONTACT_contestedAttemptOk(float ballHeight, int opponentClass, uint32_t flags);

// The choice for a pending request: true when the attempt holds an animation that passed the
// reach test.
// The live inputs of the choice. A dribble is fresh when the player runs none, or when its last
// touch began more than 10 ticks ago.
bool CONTACT_isDribbleFresh(const MatchPlayer* player);
// The ball is above 40 at the flair shot's contact frame (false without the flair shot).
bool CONTACT_isFlairBallHigh();
bool CONTACT_choose(MatchPlayer* player, const ContactRequest& request,
                    Animation::ContactAttempt* attempt);

} // namespace AI
