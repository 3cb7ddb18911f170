#include "players/ball/kick_request.h"

#include <cstring>

#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/control/player_controller.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/controller_record.h"
#include "match/event_bus.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/shot.h"
#include "platform/maths.h"
#include "players/ball/ball_control.h"
#include "players/ball/ball_control_block.h"
#include "players/ball/contact_start.h"
#include "players/ball/next_contact.h"
#include "players/contact/contact_choice.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/team_ai.h"
#include "players/trap/trap_state.h"
#include "system/settings_database.h"

namespace kick_request_detail {

using AI::BallControlBlock;
using AI::MatchPlayer;

AI::LastKickRecord g_lastKick = {};

// A request made this close to the ball must be played within a short time.
constexpr float kCloseToBall = 96.0f;
constexpr int kCloseDeadline = 20;
// A request without a touch lapses after this many ticks.
constexpr int kRequestLife = 60;
// Retargeting runs at most this often.
constexpr int kRetargetEvery = 2;
// The slowest a plain pass is played, units per tick.
constexpr float kMinPassSpeed = 10.0f;
// Aimed kicks: backspin multiplier of a plain kick and of one with the request's kick flag.
constexpr float kAimedBackspin = 1.0f;
constexpr float kFlaggedBackspin = 0.3f;
// The deflection kick rises 20 degrees.
constexpr float kDeflectionRise = 20.0f / 360.0f;
constexpr float kLook = 4; // look-at mode: along the kick

enum : int { TOUCH_DEFLECT = 1, TOUCH_FOOT = 30, TOUCH_NONE = 1024 };
enum : int { EV_BALL_KICKED = 86, EV_AFTER_KICK = 139, EV_BEFORE_KICK = 140 };
// Deeper than this from the centre line is beyond the penalty-area line.
constexpr float kAreaDepth = 864.0f;

int now() {
    return AI::MATCH_state().tick;
}

bool inControlOrTrap(const MatchPlayer* p) {
    return p && (p->state == 27 || p->state == 28);
}

// Where the requesting player plays the ball from: the next contact point when someone else
// will touch it first, else the ball 8 ticks ahead.
Vector3 requestBallPosition(const MatchPlayer* player) {
    Vector3 p;
    if (AI::BALL_get().owner != player && AI::BALL_getNextContact(nullptr, nullptr, &p)) return p;
    AI::BALL_getPredictedPos(8, true, &p);
    return p;
}

int32_t handleOf(const MatchPlayer* p) {
    const AI::BallWorldHooks& h = AI::BALL_hooks();
    return p && h.playerHandle ? h.playerHandle(p) : -1;
}

void postBallKicked(MatchPlayer* kicker, int flags, float power, int resultFlags) {
    AI::MatchEventRecord e{};
    e.words[0] = handleOf(kicker);
    e.words[2] = flags;
    const float p = power * 100.0f;
    e.words[3] = p < 0.0f ? 0 : p > 100.0f ? 100 : int32_t(p);
    e.words[4] = resultFlags;
    e.words[5] = kicker ? kicker->side : -1;
    const Vector3& at = AI::BALL_get().position;
    std::memcpy(&e.words[6], &at.x, 4);
    std::memcpy(&e.words[7], &at.y, 4);
    std::memcpy(&e.words[8], &at.z, 4);
    MatchEventBus::Fire(EV_BALL_KICKED, &e);
}

// The end a player attacks (0: -z, 1: +z).
int attackEnd(const MatchPlayer* p) {
    return AI::END_attackedBy(AI::MATCH_team(p->side).direction);
}

// He stands in his attacking third, deeper than the penalty-area line of the end he attacks.
bool deepInAttack(const MatchPlayer* p) {
    const float sign = attackEnd(p) == 1 ? 1.0f : -1.0f;
    return p->body.position.z * sign > AI::FIELD_get().halfLength - kAreaDepth;
}

bool shotTest(const MatchPlayer* p, const Vector3& point) {
    return AI::PLAYERS_teamAi().shotTest(p, point);
}

void postPair(int id, const MatchPlayer* p, const MatchPlayer* second, bool withSecond, uint8_t a,
              uint8_t b) {
    uint8_t bytes[12] = {};
    const int32_t h = handleOf(p), h2 = handleOf(second);
    std::memcpy(bytes, &h, 4);
    int at = 4;
    if (withSecond) {
        std::memcpy(bytes + 4, &h2, 4);
        at = 8;
    }
    bytes[at] = a;
    bytes[at + 1] = b;
    MatchEventBus::Fire(id, bytes);
}

void writeLastKick(const BallControlBlock& b, int kind) {
    g_lastKick.serial = AI::BALL_get().flightSerial;
    g_lastKick.receiver = b.request.receiver;
    g_lastKick.target = b.request.target;
    g_lastKick.arrivalTick = now() + b.request.arrivalTicks;
    g_lastKick.kind = kind;
}

// The kick in the match statistics' list of kickers: 1 aimed, 2 pass, 4 deflection.
void recordForStatistics(MatchPlayer* kicker, int kind) {
    const Vector3& at = AI::BALL_get().position;
    const float position[3] = {at.x, at.y, at.z};
    AI::STATS_recordKicker(kicker, kind, position);
}

void registerKick(MatchPlayer* kicker, MatchPlayer* receiver, int kind) {
    AI::PLAYERS_teamAi().registerKick(kicker, receiver, kind);
}

// An aimed kick for nobody at the goal line the kicker attacks, between the posts or near them:
// a shot, counted with whether the launched ball is going in. It is read before the keeper's
// save is lined up, since a shot he stops was on target all the same. True for a shot.
constexpr float kShotLineDepth = 48.0f;
constexpr float kShotPostMargin = 240.0f;
bool countShot(MatchPlayer* kicker, const AI::PendingKickRequest& r, const Vector3& from) {
    if (r.receiver) return false;
    const AI::PitchGeometry& g = AI::FIELD_get();
    const float line = AI::FIELD_goalLineZ(attackEnd(kicker));
    const float dz = r.target.z - line;
    if ((dz < 0.0f ? -dz : dz) > kShotLineDepth) return false;
    const float x = r.target.x < 0.0f ? -r.target.x : r.target.x;
    if (x > g.goalHalfWidth + kShotPostMargin) return false;
    Vector3 ahead;
    AI::BALL_getPredictedPos(90, true, &ahead); // brings the path's goal prediction up to date
    const float origin[3] = {from.x, from.y, from.z};
    AI::STATS_recordShotTaken(kicker->side, AI::PEOPLE_idOf(kicker), AI::BALLPATH_isGoalPredicted(),
                              origin);
    return true;
}

// The goalkeeper's read of a shot joins the kick event's flags.
void addShotFlags(int* flags, const MatchPlayer* shooter) {
    int32_t f = *flags;
    AI::PLAYERS_teamAi().addShotFlags(&f, shooter);
    *flags = f;
}

// Kick flags of the contact sequence on top of the request kind.
int kickFlagsOf(const Animation::Sequence* s, int requestKind) {
    int flags = requestKind;
    if (!s) return flags;
    const uint32_t f = s->Flags();
    if (s->Column() == 4 && (f & 0x30u)) flags += 8;
    if (s->Column() == 4 && (f & 0xC0u)) flags += 32;
    if (s->Column() == 5 && (f & 0x10u)) flags += 8;
    return flags;
}

// The aimed launch under its own backspin multiplier. The setting is put back on every path,
// so an aimed kick never leaves the match's multiplier changed.
void aimedLaunch(MatchPlayer* player, BallControlBlock* b) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    const float remembered = db.GetFloat("AUTO_BACKSPIN_MULTIPLIER");
    db.SetFloat("AUTO_BACKSPIN_MULTIPLIER",
                b->request.kickFlag ? kFlaggedBackspin : kAimedBackspin);
    if (db.GetInt("UNLOCKABLES/INSANE_BALL") != 0 && player->state == 27) {
        b->request.arrivalTicks /= 2;
        b->request.spin = 0.1f;
    }
    AI::BALL_kickToTarget(AI::KickToTarget{player, b->request.target, b->request.arrivalTicks,
                                           b->request.spin, 1, false, false});
    db.SetFloat("AUTO_BACKSPIN_MULTIPLIER", remembered);
}

// The close-control test of the power-bar kick.
bool closeControl(const MatchPlayer* player, const BallControlBlock& b) {
    if (b.touchCount == 0) return true;
    if (b.touchCount > 1) return false;
    const Vector3& ball = AI::BALL_get().position;
    return ball.y < 9.6f && AI::GEOM_groundDistance(ball, player->body.position) <= 96.0f;
}

// The direction a person steers a smart pass with: the stick, or his way of travel when the
// stick is neutral.
float steeringDirection(const MatchPlayer* player) {
    const AI::ControllerRecord* pad = player->controller;
    return pad && pad->magnitude > 0.0f ? pad->direction : player->body.locomotionHeading;
}

// A person's smart pass follows his stick to a new receiver while it waits for its contact.
void refreshReceiver(MatchPlayer* player, BallControlBlock* b) {
    AI::PendingKickRequest& r = b->request;
    AI::PlayerTeamAi& h = AI::PLAYERS_teamAi();
    if (!player->controller || r.requestKind != AI::KICKREQ_PASS ||
        r.passKind != AI::PASSKIND_SMART)
        return;
    if (h.aimedPassActive()) return;
    if (b->deadlineTick != 0 && now() > b->deadlineTick) return;
    if (r.lastReceiverRefresh != 0 && now() - r.lastReceiverRefresh < kRetargetEvery) return;
    r.lastReceiverRefresh = now();
    MatchPlayer* receiver = h.findSmartReceiver(player, steeringDirection(player));
    if (receiver) r.receiver = receiver;
}

// A lead of team AI for the request's receiver becomes its target, time, heading and kick flag.
using LeadFn = bool (AI::PlayerTeamAi::*)(const MatchPlayer*, const MatchPlayer*, Vector3*, int*,
                                          bool*);
void aimAt(AI::PendingKickRequest* r, const Vector3& from, const Vector3& target, int ticks) {
    r->target = target;
    r->arrivalTicks = ticks;
    r->kickDirection = AI::GEOM_headingTo(from, target);
}

void takeLead(LeadFn lead, MatchPlayer* player, AI::PendingKickRequest* r, const Vector3& from) {
    Vector3 target;
    int ticks = 0;
    bool poor = false;
    if (!(AI::PLAYERS_teamAi().*lead)(player, r->receiver, &target, &ticks, &poor)) return;
    aimAt(r, from, target, ticks);
    r->kickFlag = poor;
}

// A person's aimed kick follows its receiver when it is a cross, or the goal when it is a shot
// that asked to be re-aimed.
void reaim(MatchPlayer* player, AI::PendingKickRequest* r, const Vector3& from) {
    AI::PlayerTeamAi& h = AI::PLAYERS_teamAi();
    Vector3 target;
    int ticks = 0;
    bool flag = false;
    if (r->notify && r->receiver) {
        if (h.leadCross(player, r->receiver, r->kickDirection, &target, &ticks, &flag)) {
            aimAt(r, from, target, ticks);
            r->kickFlag = flag;
        }
    } else if (r->retarget && h.retargetShot(player, r->kickDirection, &target, &ticks)) {
        aimAt(r, from, target, ticks);
    }
}

// The receiver of a through ball runs to where it is played: a run already under way takes the
// new target.
void sendReceiver(MatchPlayer* receiver, const Vector3& target) {
    constexpr int kStateRunTo = 2;
    if (receiver->state == kStateRunTo) {
        receiver->positioning.runTarget = Vector3{target.x, 0.0f, target.z};
    } else {
        AI::PLAYERS_teamAi().startRunTo(receiver, target);
    }
}

void retarget(MatchPlayer* player, BallControlBlock* b) {
    AI::PendingKickRequest& r = b->request;
    const bool human = player->controller != nullptr;
    const bool pass = r.requestKind == AI::KICKREQ_PASS;
    const bool smart = pass && r.passKind == AI::PASSKIND_SMART;
    if (!human && !smart) return;
    if (now() - r.lastRetarget < kRetargetEvery && r.lastRetarget != 0) return;
    r.lastRetarget = now();
    const Vector3 from = requestBallPosition(player);
    if (smart) {
        if (r.receiver) takeLead(&AI::PlayerTeamAi::leadSmartTarget, player, &r, from);
    } else if (pass && r.passKind == AI::PASSKIND_THROUGH) {
        if (r.receiver) {
            takeLead(&AI::PlayerTeamAi::leadThroughTarget, player, &r, from);
            sendReceiver(r.receiver, r.target);
        } else {
            r.target = Vector3{from.x + 160.0f * MATH_sin(r.kickDirection), 0.0f,
                               from.z + 160.0f * MATH_cos(r.kickDirection)};
            r.arrivalTicks = 9;
        }
    } else if (pass && r.passKind == AI::PASSKIND_PLAIN && r.arrivalTicks > 0) {
        // A pass too slow to be worth playing is stretched along its heading.
        const float reach = kMinPassSpeed * float(r.arrivalTicks);
        if (AI::GEOM_groundDistance(from, r.target) / float(r.arrivalTicks) < kMinPassSpeed)
            r.target = Vector3{from.x + reach * MATH_sin(r.kickDirection), r.target.y,
                               from.z + reach * MATH_cos(r.kickDirection)};
    } else if (r.requestKind == AI::KICKREQ_AIMED) {
        reaim(player, &r, from);
    }
}

} // namespace kick_request_detail

namespace AI {

namespace kqd = kick_request_detail;

const LastKickRecord& KICKRECORD_get() {
    return kqd::g_lastKick;
}

void KICKRECORD_reset() {
    kqd::g_lastKick = LastKickRecord{};
}

int KICK_touchKindOf(const Animation::Sequence* s) {
    if (!s) return kqd::TOUCH_NONE;
    const uint32_t f = s->Flags();
    if (s->Column() == 4) return (f & 0x30u) ? kqd::TOUCH_DEFLECT : kqd::TOUCH_FOOT;
    if (s->Column() == 5) return (f & 0x10u) ? kqd::TOUCH_DEFLECT : kqd::TOUCH_FOOT;
    return kqd::TOUCH_FOOT;
}

void PLAYER_requestPassEx(MatchPlayer* player, const Vector3& target, MatchPlayer* receiver,
                          int arrival, int kind, bool notify) {
    if (!player) return;
    if (kqd::inControlOrTrap(player)) {
        BallControlBlock* b = BALLCONTROL_block(player);
        if (!(b->kickRequested && b->contactStarted)) {
            PendingKickRequest& r = b->request;
            b->kickRequested = 1;
            r.requestTick = kqd::now();
            r.target = r.firstTarget = target;
            r.arrivalTicks = r.firstArrivalTicks = arrival;
            r.requestKind = KICKREQ_PASS;
            r.passKind = kind;
            r.receiver = receiver;
            r.notify = notify;
            r.retarget = 0;
            r.kickDirection = AI::GEOM_headingTo(kqd::requestBallPosition(player), target);
            const bool close = AI::GEOM_groundDistance(player->body.position,
                                                       BALL_get().position) <= kqd::kCloseToBall;
            b->deadlineTick = close ? kqd::now() + kqd::kCloseDeadline : 0;
        }
    }
    if (notify && receiver) PLAYERS_teamAi().startRunTo(receiver, target);
}

void PLAYER_requestPass(MatchPlayer* player, const Vector3& target, MatchPlayer* receiver,
                        int arrival) {
    PLAYER_requestPassEx(player, target, receiver, arrival, PASSKIND_PLAIN, true);
}

void PLAYER_requestKick(const KickRequestRecord& q) {
    MatchPlayer* player = q.player;
    if (!kqd::inControlOrTrap(player)) return;
    BallControlBlock* b = BALLCONTROL_block(player);
    PendingKickRequest& r = b->request;
    const float heading = AI::GEOM_headingTo(player->body.position, q.target);
    if (b->kickRequested && b->contactStarted) {
        // A started contact keeps its request, unless an aimed kick is re-aimed a little.
        const float old = AI::GEOM_headingTo(player->body.position, r.target);
        const float turn = GEOM_wrapTurns(heading - old);
        if (r.requestKind != KICKREQ_AIMED || (turn < 0.0f ? -turn : turn) >= 1.0f / 24.0f) return;
    }
    b->kickRequested = 1;
    r.target = r.firstTarget = q.target;
    r.requestTick = kqd::now();
    r.kickDirection = heading;
    r.arrivalTicks = r.firstArrivalTicks = q.arrivalTicks;
    r.spin = q.spin;
    r.requestKind = KICKREQ_AIMED;
    r.passKind = PASSKIND_PLAIN;
    r.receiver = q.receiver == player ? nullptr : q.receiver;
    r.notify = q.notify;
    r.retarget = q.retarget;
}

void PLAYER_setKickRequestFlag(MatchPlayer* player, bool flag) {
    if (kqd::inControlOrTrap(player)) BALLCONTROL_block(player)->request.kickFlag = flag;
}

void PLAYER_setKickRequest(MatchPlayer* player) {
    PLAYER_setKickRequestFlag(player, true);
}

bool PLAYER_hasKickRequest(const MatchPlayer* player) {
    return kqd::inControlOrTrap(player) && BALLCONTROL_block(player)->kickRequested != 0;
}

void PLAYER_setRequestPower(MatchPlayer* player, float power) {
    if (!kqd::inControlOrTrap(player)) return;
    BallControlBlock* b = BALLCONTROL_block(player);
    if (b->kickRequested == 1) b->request.power = power;
}

bool PLAYER_isAimingKick(const MatchPlayer* player) {
    if (!kqd::inControlOrTrap(player)) return false;
    const BallControlBlock* b = BALLCONTROL_block(player);
    return b->kickRequested && b->request.requestKind == KICKREQ_AIMED;
}

bool PLAYER_getPendingPass(const MatchPlayer* player, MatchPlayer** receiver, float* kickDirection,
                           int* passKind) {
    if (!player || player->state != 27 || player->subState != BCS_WAIT_CONTACT) return false;
    const BallControlBlock* b = BALLCONTROL_block(player);
    if (!b->kickRequested || !b->contactStarted) return false;
    if (receiver) *receiver = b->request.receiver;
    if (kickDirection) *kickDirection = b->request.kickDirection;
    if (passKind) *passKind = b->request.passKind;
    return true;
}

bool PLAYER_tryKickRequest(MatchPlayer* player, const Animation::ContactRecord* record) {
    if (!kqd::inControlOrTrap(player)) return false;
    BallControlBlock* b = BALLCONTROL_block(player);
    if (!b->kickRequested || b->contactStarted) {
        if (player->lookKind == int(kqd::kLook)) {
            player->lookKind = 1;
            player->lookTimer = 0;
        }
        return false;
    }
    if (b->touchCount == 0 && kqd::now() - b->request.requestTick > kqd::kRequestLife) {
        b->kickRequested = 0;
        return false;
    }
    player->lookKind = int(kqd::kLook);
    player->lookTimer = 0;
    kqd::refreshReceiver(player, b);
    Vector3 ahead;
    BALL_getPredictedPos(8, true, &ahead);
    if (player->state != 28 || AI::GEOM_groundDistance(ahead, player->body.position) <= 96.0f)
        kqd::retarget(player, b);

    Animation::ContactAttempt attempt{};
    if (record) {
        attempt.record = *record;
        attempt.relativeDirection =
            GEOM_wrapTurns(b->request.kickDirection - CONTACT_referenceHeading(player, attempt));
        if (attempt.relativeDirection < record->minDirection ||
            attempt.relativeDirection > record->maxDirection)
            return false;
        if (!CONTACT_reachWithVariant(player, &attempt)) return false;
    } else if (!CONTACT_choose(player, &attempt)) {
        return false;
    }
    if (player->state != 27) PLAYER_enterBallControl(player);
    return CONTACT_start(player, &attempt);
}

void PLAYER_prepareDeflectionKick(MatchPlayer* player, BallControlBlock* b) {
    const PendingKickRequest& r = b->request;
    const float came = GEOM_wrapTurns(BALL_get().heading + 0.5f);
    const float h = GEOM_wrapTurns(r.kickDirection + GEOM_wrapTurns(came - r.kickDirection) * 0.5f);
    const float cr = MATH_cos(kqd::kDeflectionRise), sr = MATH_sin(kqd::kDeflectionRise);
    b->deflection.firstDirection = Vector3{cr * MATH_sin(h), sr, cr * MATH_cos(h)};
    // A pass stays on the ground; anything else is lifted clear.
    const bool raised = r.requestKind != KICKREQ_PASS;
    const float k = r.kickDirection;
    b->deflection.secondDirection = raised ? Vector3{cr * MATH_sin(k), sr, cr * MATH_cos(k)}
                                           : Vector3{MATH_sin(k), 0.0f, MATH_cos(k)};
    b->deflection.speed = raised ? 20.0f : 15.0f;
    if (SettingsDatabase::Instance().GetInt("AI_UNLOCK/BEACH_BALL") != 0)
        b->deflection.speed *= 0.25f;
    b->deflection.scale = 0.1f;
    b->deflection.extra = 0.0f;
    b->specialKick = 1;
    (void)player;
}

void PLAYER_kickAtContact(MatchPlayer* player, BallControlBlock* b) {
    if (!player || !b) return;
    PendingKickRequest& r = b->request;
    const Animation::Sequence* s = b->attempt.record.sequence;
    const int touchKind = KICK_touchKindOf(s);
    int kickFlags = kqd::kickFlagsOf(s, r.requestKind);
    int resultFlags = 0;
    PLAYER_postPreKickEvents(player);
    BALL_setOwner(player, false);

    if (b->specialKick) {
        BallSurface surface{};
        surface.normal = b->deflection.firstDirection;
        surface.direction = b->deflection.secondDirection;
        surface.speed = b->deflection.speed;
        surface.restitution = b->deflection.scale;
        surface.friction = b->deflection.extra;
        if (!BALL_kickAtTarget(player, surface, 0.0f, 1.0f, false, true, r.kickDirection)) {
            surface.normal.y = -surface.normal.y;
            BALL_kickAtTarget(player, surface, 0.0f, 1.0f, false, true, r.kickDirection);
        }
        BALL_setTouchKind(touchKind);
        kqd::recordForStatistics(player, 4);
    } else if (r.requestKind == KICKREQ_PASS) {
        BALL_launchToPoint(player, r.target, r.arrivalTicks, 0.0f, 2);
        BALL_markPass(player);
        BALL_setTouchKind(touchKind);
        kqd::recordForStatistics(player, 2);
        const int kind = r.notify ? 2 : 1;
        kqd::registerKick(player, r.receiver, kind);
        kqd::writeLastKick(*b, kind);
    } else if (r.requestKind == KICKREQ_AIMED) {
        kqd::addShotFlags(&kickFlags, player);
        const Vector3 from = BALL_get().position;
        kqd::aimedLaunch(player, b);
        // The goalkeeper facing a shot decides at once whether he stops it and plans his dive.
        if (kqd::countShot(player, r, from))
            BALL_alignShotWithKeeper(player, r.spin, touchKind, 0, 0);
        // Played to a team-mate (a lob, a cross, a long ball): a pass; without one, a shot.
        if (r.receiver) BALL_markPass(player);
        BALL_setTouchKind(touchKind);
        kqd::recordForStatistics(player, 1);
        const int kind = r.notify ? 4 : 3;
        kqd::registerKick(player, r.receiver, kind);
        kqd::writeLastKick(*b, kind);
    } else if (r.requestKind == KICKREQ_POWER) {
        kqd::addShotFlags(&kickFlags, player);
        if (kqd::closeControl(player, *b)) kickFlags |= 0x100;
        int result = KICK_LAUNCHED;
        KICK_execute(&SHOT_get(), r.kickDirection, uint32_t(kickFlags), r.power, r.kickDirection,
                     &result);
        BALL_setTouchKind(touchKind);
    }

    BALL_releaseOwner(player, false, true);
    b->ballSerial = BALL_get().flightSerial;
    if (MatchPlayer* o = b->contestOpponent; o && kqd::inControlOrTrap(o)) {
        BallControlBlock* ob = BALLCONTROL_block(o);
        if (ob->contestOpponent || ob->inContest) ob->ballSerial = b->ballSerial;
    }
    ++b->touchCount;
    b->kickerMarked = 1;

    MatchPlayer* receiver = r.receiver;
    if (!receiver && r.requestKind != KICKREQ_POWER)
        receiver = PLAYERS_teamAi().nameReceiver(player, r.target, r.arrivalTicks);
    if (receiver && receiver->role == 0 && (kickFlags & 8)) {
        BALL_setLastToucher(nullptr);
    } else {
        BALL_setLastToucher(receiver);
        // He gets ready to take the ball; an aimed kick's arrival is no promise to him.
        if (receiver && receiver != player)
            TRAP_startStand(receiver, r.requestKind == KICKREQ_AIMED ? 0 : r.arrivalTicks);
    }

    const Animation::SequenceTag* fall = nullptr;
    if (s && s->GetFallTag(&fall) && PLAYER_isInContest(player) && kqd::inControlOrTrap(player)) {
        // A contested header ends in a fall once the ball has gone.
        const Animation::PlayerController* c = PLAYER_animController(player);
        const float t = c && c->Current() ? c->Current()->Time() : 0.0f;
        const int left = int(float(fall->Frame()) - t);
        if (player->state != 27) PLAYER_enterBallControl(player);
        // The ball has been played: the deadline that asked for it no longer cuts the fall short.
        b->deadlineTick = 0;
        b->nextEventTick = kqd::now() + left;
        player->stateTimer = left;
        player->subState = BCS_HEADER_FALL;
    } else {
        BALLCONTROL_leave(player, false);
    }
    PLAYER_postPostKickEvents(player);
    kqd::postBallKicked(player, kickFlags, r.power, resultFlags);
}

void PLAYER_postPreKickEvents(MatchPlayer* player) {
    if (!player) return;
    const LastKickRecord& k = kqd::g_lastKick;
    const BallState& ball = BALL_get();
    const bool current = k.serial == ball.flightSerial;
    if (current && k.kind == 2 && kqd::deepInAttack(player)) {
        kqd::postPair(kqd::EV_BEFORE_KICK, player, nullptr, false, 1, 0);
    } else if (current && k.kind == 3 &&
               FIELD_isInPenaltyAreaOf(kqd::attackEnd(player), ball.position) &&
               kqd::shotTest(player, ball.firstBouncePoint)) {
        kqd::postPair(kqd::EV_BEFORE_KICK, player, nullptr, false, 0, 1);
    }
}

void PLAYER_postPostKickEvents(MatchPlayer* player) {
    if (!player) return;
    const LastKickRecord& k = kqd::g_lastKick;
    const BallState& ball = BALL_get();
    if (k.serial != ball.flightSerial) return;
    if (k.kind == 2 && k.receiver && kqd::deepInAttack(k.receiver)) {
        kqd::postPair(kqd::EV_AFTER_KICK, player, k.receiver, true, 1, 0);
    } else if ((k.kind == 3 || k.kind == 4) && kqd::shotTest(player, player->body.position) &&
               FIELD_isInPenaltyAreaOf(kqd::attackEnd(player), ball.firstBouncePoint)) {
        kqd::postPair(kqd::EV_AFTER_KICK, player, k.receiver, true, 0, 1);
    }
}

void PLAYER_kickNow(MatchPlayer* player, const Vector3& target, int arrivalTicks, int kind,
                    MatchPlayer* receiver) {
    if (!player) return;
    BallControlBlock temp{};
    temp.request.target = temp.request.firstTarget = target;
    temp.request.kickDirection = AI::GEOM_headingTo(BALL_get().position, target);
    temp.request.arrivalTicks = temp.request.firstArrivalTicks = arrivalTicks;
    temp.request.requestKind = kind;
    temp.request.receiver = receiver;
    temp.startTick = kqd::now();
    PLAYER_kickAtContact(player, &temp);
}

} // namespace AI
