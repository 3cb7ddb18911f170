// Run-of-play commentary: between the big moments the commentator follows the player on the
// ball, names him, notices a long run or a cut inside from the touchline, and fills quiet spells
// in midfield with general talk.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/play_common.h"
#include "audio/crowd/crowd_excitement.h"

#include "audio/sound_dispatcher.h"
#include "gamedb/language_services.h"
#include "gamedb/team_sheet.h"
#include "match/ball_path.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "platform/maths.h"
#include "teamai/cpu/judge/pressure.h"
#include "teamai/substitutions.h"

#include <cmath>
#include <cstring>

namespace run_of_play {

AiAudioRunOfPlay gRun;

uint32_t now() {
    return uint32_t(AI::MATCH_state().tick);
}

int stepTicks() {
    const int t = AI::MATCH_state().stepTicks;
    return t > 0 ? t : 1;
}

void noteNaming(int32_t handle) {
    if (handle < 0 || handle >= 22) return;
    gRun.namingTick[handle] = now();
    gRun.namingAsked[handle] = 1;
}

// Within this distance of the ball an opponent presses the holder.
constexpr float kPressDistance = 96.0f;
// Beyond this |x| a player is wide (the penalty area's half width).
constexpr float kWideX = 1056.0f;

// The holder's nearest outfield opponent is close enough to press him.
bool isPressed(const AI::MatchPlayer* p) {
    const AI::TeamRecord& opp = AI::MATCH_team(1 - p->side);
    const Vector3& ball = AI::BALL_get().position;
    for (int i = 0; i < opp.count && i < 11; ++i) {
        const AI::MatchPlayer* o = opp.players[i];
        if (!o || o->role == 0 || o->offPitch) continue;
        if (AI::GEOM_approxLength2D(o->body.position.x - ball.x, o->body.position.z - ball.z) <=
            kPressDistance)
            return true;
    }
    return false;
}

float speedOf(const AI::MatchPlayer* p) {
    return p->body.speed;
}

bool inPenaltyArea(const AI::MatchPlayer* p) {
    return AiAUDIO_isInPenaltyArea(p->body.position.x, p->body.position.z);
}

// Players of his team standing in their attacking third, counted in roster order.
int countInAttackingThird(int side) {
    const AI::TeamRecord& t = AI::MATCH_team(side);
    int n = 0;
    for (int i = 0; i < t.count && i < 11; ++i)
        if (t.players[i] && !t.players[i]->offPitch &&
            AiAUDIO_playerZone(t.players[i]) == AIZONE_ATTACKING)
            ++n;
    return n;
}

void newHolder(AI::MatchPlayer* p) {
    AiAudioRunOfPlay& r = gRun;
    if (!r.holder || r.holder->side != p->side || p->role == 0) r.zoneTime = 0;
    AUDIO_crowdLearnsHolder(AI::REF_handleOf(p), p->side);
    r.previousHolder = r.holder;
    r.holder = p;
    r.runStartZ = int32_t(p->body.position.z);
    r.slowTime = r.wideZ = r.runTime = 0;
    r.touchline = 0;
    r.lastZ = 0.0f;
    r.firstDribbler = nullptr;
    r.previousLongRunner = r.longRunner;
    r.longRunner = r.winger = r.shooter = nullptr;
    r.deepRun = r.longRun = 0;
    r.shooterLine = r.keepBall = r.midfieldRun = r.crossHandled = r.beatenDefender = 0;
}

// What a run in the middle of the pitch has done to the defence (the m word of type 102): how a
// run at the defence ended in the attacking third (the winger, or the shooter with the keeper
// beaten) and a defender left behind with nobody else goal-side.
int32_t runOutcomeWord(AI::MatchPlayer* p, int zone) {
    AiAudioRunOfPlay& r = gRun;
    const AiAudioAnalysers& an = AiAUDIO_analysers();
    const bool central = std::fabs(p->body.position.x) < 0.5f * AI::FIELD_get().halfWidth;
    int32_t m = 0;
    if (zone == AIZONE_ATTACKING && r.runTime >= 101 && central && !r.shooterLine && !r.shooter &&
        an.getDribbleOutcome) {
        static constexpr int32_t kWingerWords[3] = {1, 0x2001, 0x101};
        const int kind = an.getDribbleOutcome(p);
        if (kind >= 1 && kind <= 3) {
            if (!r.winger) r.winger = p;
            m = kWingerWords[kind - 1];
        } else if (kind == 4 || kind == 5) {
            r.shooter = p;
            m = kind == 4 ? 0x200 : 0x300;
            if (kind == 5) r.shooterLine = 1;
        }
    }
    if (r.runTime > 50 && !r.beatenDefender && central && an.findGoalSidePlayer) {
        const int opponents = 1 - p->side;
        const AI::MatchPlayer* keeper = AI::MATCH_team(opponents).goalkeeper;
        const AI::MatchPlayer* d = an.findGoalSidePlayer(opponents, keeper, nullptr, 1, 50.0f);
        if (d && !an.findGoalSidePlayer(opponents, d, keeper, 8, 80.0f)) {
            r.beatenDefender = 1;
            m |= 0x800;
        }
    }
    return m;
}

// The score as the holder's side sees it, for the keep-ball line: 8 at 0-0, 1 level, 32 one
// goal up, 4 one down, 16 more up, 2 more down.
int32_t keepBallScoreWord(int side) {
    const int* goals = AI::MATCH_state().goals;
    const int mine = goals[side], theirs = goals[1 - side];
    if (mine == theirs) return mine == 0 ? 8 : 1;
    if (mine - theirs == 1) return 32;
    if (theirs - mine == 1) return 4;
    return mine > theirs ? 16 : 2;
}

// The minute of regular time: the second half counts on from 45.
int regularMinute() {
    const int period = AI::MATCH_state().period;
    return (period == 1 ? 45 : 0) + AiAUDIO_scaledClock() / 60;
}

// The cross line is not said again within this many ticks of the last one.
constexpr uint32_t kCrossLineGap = 100;

void postCrossLine(AiAudioRunOfPlay& r, int& c, int& d) {
    if (r.crossLineTick == 0 || now() - r.crossLineTick >= kCrossLineGap) {
        AUDIO_postSpeechEvent(115, 0);
        r.crossLineTick = now();
    }
    r.crossHandled = 1;
    r.lastD = r.lastC = 0;
    c = d = 0;
}

// A holder in a penalty area just after the ball came to him: a cross or a ball into the box.
void checkCross(AI::MatchPlayer* p, bool pressed, int& c, int& d) {
    AiAudioRunOfPlay& r = gRun;
    AiAudioState& s = AiAUDIO_state();
    const int previousState = EXCITE_get().previousAttackState;
    if (p->role == 0 || !inPenaltyArea(p) || previousState == 2 || previousState == 5 ||
        !r.previousHolder || r.looseBefore > 150 || r.crossHandled || r.firstDribbler)
        return;
    const int zone = AiAUDIO_playerZone(p);
    if (zone == AIZONE_ATTACKING) {
        if (r.runTime >= 25)
            postCrossLine(r, c, d);
        else if (AiAUDIO_isCross(p, r.previousHolder))
            r.crossHandled = 1;
        else if (r.previousHolder == s.lastKicker)
            postCrossLine(r, c, d);
    } else if (zone == AIZONE_OWN && r.runTime < 25 && r.previousHolder == s.lastKicker) {
        if (AiAUDIO_isCross(p, r.previousHolder)) {
            r.crossHandled = 1;
        } else if (pressed) {
            r.crossHandled = 1;
            if (r.previousHolder->side == p->side || RAND_next() % 100 >= 25) {
                c = 0;
                d = 2;
                r.lastD = r.lastC = 0;
            }
        } else {
            // Once for the run, as the other outcomes are: the holder stays in his own area for
            // many ticks, and the line would be asked for on every one of them.
            // The line a ball lost in his own box says too: not again a moment after it.
            r.crossHandled = 1;
            if (play_common::lineRepeatGapPassed(s.lastPassLineTick)) {
                AUDIO_postSpeechEvent(1, 2, 1, 0x20000);
                s.lastPassLineTick = play_common::now();
            }
        }
    }
}

// The quiet-spell talk: after a long spell in midfield in the middle of a period, general talk
// or one of the topics the match has raised.
void stepQuietTalk() {
    AiAudioRunOfPlay& r = gRun;
    const AI::MatchState& ms = AI::MATCH_state();
    const AI::PitchGeometry& f = AI::FIELD_get();
    r.clockMark = ms.periodSeconds * 60;
    if (std::fabs(AI::BALL_get().position.z) >= f.length / 4.0f) {
        r.lullTime = 0;
        return;
    }
    r.lullTime += stepTicks();
    if (r.lullTime <= 1500 || ms.period > 1) return;
    if (!(4 * r.clockMark > r.periodLengthMark && 4 * r.clockMark < 3 * r.periodLengthMark)) return;
    if (EXCITE_getLevel() >= 0.55f) return;
    int bits = 0;
    for (int i = 1; i <= 3; ++i) {
        if (r.topicFlags[i] != 1 || r.topicTried[i]) continue;
        r.topicTried[i] = 1;
        if (int(RAND_next() % 100) < r.chances[i]) {
            bits |= 1 << (i - 1);
            r.topicFlags[i] = 0;
        }
    }
    if (bits) {
        AUDIO_postSpeechEvent(108, 1, bits);
    } else if (!r.generalDone) {
        if (int(RAND_next() % 100) < r.chances[0]) AUDIO_postSpeechEvent(108, 1, 0);
        r.generalDone = 1;
    }
    r.lullTime = 0;
}

// A long kick (kind 4) that will land near a goal line: where it came from and how it flies.
void onLongKick(const AI::MatchPlayer* kicker, int32_t kind, const void* payload) {
    AiAudioRunOfPlay& r = gRun;
    r.kickFlags = 0;
    const int state = EXCITE_get().attackState;
    if (!kicker || kind != 4 || state == 2 || state == 3 || AiAUDIO_state().awardPending ||
        kicker->role == 0)
        return;
    AI::BallPathEntry bounce{};
    if (!AI::BALLPATH_getFirstBounce(&bounce) ||
        std::fabs(bounce.z) < AI::FIELD_get().halfLength - 400.0f)
        return;
    int32_t flags = 0;
    std::memcpy(&flags, static_cast<const uint8_t*>(payload) + 16, sizeof flags);
    r.kickFlags = flags;
    const Vector3& ball = AI::BALL_get().position;
    if (AiAUDIO_isInPenaltyArea(ball.x, ball.z)) return;
    int32_t w;
    if (AiAUDIO_distanceToAttackedGoal(kicker) >= 960.0f)
        w = 8;
    else
        w = ((flags & 0x80) ? 20 : 16) | ((flags & 0x100) ? 2 : 0);
    if (flags & 0x200) w |= 1;
    AUDIO_postSpeechEvent(103, 1, w);
}

// The team AI's answers about how near goal the man on the ball is; a test may stand in for
// them to drive the line without the match's geometry.
bool shootingRange(const AI::MatchPlayer* p) {
    return AI::PLAYER_isInShootingRange(p, nullptr);
}
bool (*gInGoalRadius)(const AI::MatchPlayer*) = &AI::PLAYER_isInGoalRadius;
bool (*gInShootingRange)(const AI::MatchPlayer*) = &shootingRange;

} // namespace run_of_play

void AiAUDIO_setGoalRangeQueries(bool (*inGoalRadius)(const AI::MatchPlayer*),
                                 bool (*inShootingRange)(const AI::MatchPlayer*)) {
    run_of_play::gInGoalRadius = inGoalRadius ? inGoalRadius : &AI::PLAYER_isInGoalRadius;
    run_of_play::gInShootingRange = inShootingRange ? inShootingRange : &run_of_play::shootingRange;
}

bool AiAUDIO_isCross(const AI::MatchPlayer* receiver, const AI::MatchPlayer* passer) {
    if (!receiver || !passer || receiver->role == 0 || passer->role == 0) return false;
    const int previousState = EXCITE_get().previousAttackState;
    if (previousState == 2 || previousState == 3 || previousState == 5) return false;
    const AI::PitchGeometry& f = AI::FIELD_get();
    const Vector3& from = passer->body.position;
    const Vector3& to = receiver->body.position;
    if (AiAUDIO_playerZone(passer) != AIZONE_ATTACKING || !AiAUDIO_isInPenaltyArea(to.x, to.z) ||
        std::fabs(from.x) <= run_of_play::kWideX ||
        std::fabs(to.x) >= f.goalAreaHalfWidth + 288.0f ||
        AI::GEOM_approxLength2D(to.x - from.x, to.z - from.z) < 320.0f)
        return false;
    if (receiver->side == passer->side && AiAUDIO_playerZone(receiver) == AIZONE_ATTACKING) {
        const int32_t kind = AiAUDIO_state().kickKind;
        AUDIO_postSpeechEvent(100, 1, (kind & 1) ? 1 : (kind & 2) ? 2 : 0);
    } else {
        AUDIO_postSpeechEvent(1, 2, 1, 32);
    }
    return true;
}

AiAudioRunOfPlay& AiAUDIO_runOfPlay() {
    return run_of_play::gRun;
}

bool AiAUDIO_isMarkedRunPlayer(const AI::MatchPlayer* p) {
    return p && (p == run_of_play::gRun.firstDribbler || p == run_of_play::gRun.longRunner ||
                 p == run_of_play::gRun.winger || p == run_of_play::gRun.shooter);
}

void AiAUDIO_drawTalkChances(int periodSeconds) {
    const int a = periodSeconds / 120;
    const int base = a >= 1 && a <= 4 ? 10 * a : a == 5 ? 50 : 25;
    for (int32_t& c : run_of_play::gRun.chances)
        c = base + int(RAND_next() % uint32_t(base));
}

void AiAUDIO_describeHolder(AI::MatchPlayer* player, int force) {
    AiAudioState& s = AiAUDIO_state();
    // No kicker since the ball was blocked or tackled loose is no reason for silence: the man
    // who comes away with it is named as any other.
    if (!player || s.awardPending) return;
    if (uint32_t(run_of_play::now() - s.foulTick) < 100 && s.foulTick != 0) return;
    if (s.announceTick != 0 || player == s.lastKicker || player->role == 0) return;
    if (AiAUDIO_scaledClock() < 5 || run_of_play::inPenaltyArea(player)) return;
    static constexpr int kNearIds[] = {850,  1354, 1356, 1383, 1473, 1474, 1525, 1527, 1528, 1530,
                                       1532, 1533, 1534, 1539, 1541, 1542, 1553, 1580, 1748, 1749};
    const int32_t handle = AI::REF_handleOf(player);
    bool near = false;
    if (AiAUDIO_playerZone(player) == AIZONE_ATTACKING) {
        near = AiAUDIO_isMarkedRunPlayer(player) || force != 0 || handle == s.currentSubject ||
               AiAUDIO_distanceToAttackedGoal(player) < 1440.0f;
        for (int id : kNearIds)
            near = near || AiAUDIO_lastSpeechId() == id;
    }
    const uint32_t t = run_of_play::now() - s.sentenceStartTick;
    const bool current = handle == s.currentSubject;
    if ((near == (s.currentSubjectFlag != 0) && current && t <= 999) || (!near && t <= 74) ||
        (current && t <= 99))
        return;
    // A naming line asked for but not yet spoken holds the same window as a spoken one: the
    // subject history only moves when a line plays, and a silent or slow speech queue must not
    // be asked for the same name again and again.
    const bool sheetHandle = handle >= 0 && handle < 22;
    if (sheetHandle && run_of_play::gRun.namingAsked[handle] &&
        run_of_play::now() - run_of_play::gRun.namingTick[handle] <= 99)
        return;
    const AI::BallState& ball = AI::BALL_get();
    const AI::MatchPlayer* cur = AI::REF_playerOfHandle(s.currentSubject);
    if (t < 250 && handle == s.previousSubject && cur && cur->side == player->side &&
        cur == s.lastKicker && ball.previousOwner == cur && ball.ownerBeforeThat == player) {
        AiAUDIO_markSpeechUsed(1479);
        AUDIO_postSpeechEvent(15, 2, 1, 0x10000);
        return;
    }
    const int sheetId = player->playerId;
    const char* language = LanguageManager::getLanguage();
    const bool japanese = language && std::strcmp(language, "jpn") == 0;
    if (!japanese && !near) {
        AUDIO_postSpeechEvent(83, 2, sheetId, 1);
        run_of_play::noteNaming(handle);
        s.pendingSubject = handle;
        s.pendingSubjectFlag = 0;
        return;
    }
    AUDIO_postSpeechEvent(83, 2, sheetId, 2);
    run_of_play::noteNaming(handle);
    s.pendingSubject = handle;
    s.pendingSubjectFlag = near ? 1 : 0;
}

void AiAUDIO_stepRunOfPlay() {
    AiAudioRunOfPlay& r = run_of_play::gRun;
    const AI::MatchState& ms = AI::MATCH_state();
    if (ms.phase != AI::PHASE_IN_PLAY) {
        r.zoneTime = 0;
        return;
    }
    const AI::PitchGeometry& f = AI::FIELD_get();
    AI::MatchPlayer* p = AI::BALL_get().owner;
    if (p) {
        r.looseBefore = r.looseTime;
        r.looseTime = 0;
        const bool pressed = run_of_play::isPressed(p);
        int d = 0, c = 0;
        if (p != r.holder) {
            run_of_play::newHolder(p);
        } else if (p->role != 0) {
            const float x = p->body.position.x, z = p->body.position.z;
            const float speed = run_of_play::speedOf(p);
            r.runTime += run_of_play::stepTicks();
            const float runLength = std::fabs(z - float(r.runStartZ));
            const bool towards = r.lastZ != 0.0f && std::fabs(r.lastZ) < std::fabs(z) && speed > 4;
            r.lastZ = z;
            if (std::fabs(x) > run_of_play::kWideX)
                r.wideZ = int32_t(z);
            else
                r.wideZ = 0;
            r.slowTime = speed <= 3 ? r.slowTime + run_of_play::stepTicks() : 0;
            const int zone = AiAUDIO_playerZone(p);
            d = run_of_play::runOutcomeWord(p, zone);
            if (std::fabs(x) > f.halfWidth - 48) r.touchline = 1;
            if (r.touchline && std::fabs(x) < f.halfWidth - 96) {
                r.touchline = 0;
                d |= 0x10000;
            }
            if (!r.deepRun && zone == AIZONE_ATTACKING && r.runTime > 50 &&
                std::fabs(z) > 0.75f * f.halfLength && std::fabs(x) > run_of_play::kWideX) {
                r.deepRun = 1;
                if (play_common::lineRepeatGapPassed(r.deepRunLineTick)) {
                    AUDIO_postSpeechEvent(99, 0);
                    r.deepRunLineTick = play_common::now();
                }
            }
            // The long run.
            if (r.runTime > 149 && !run_of_play::inPenaltyArea(p) && zone == AIZONE_ATTACKING &&
                towards && !r.longRun && !r.firstDribbler && !pressed) {
                if (runLength < 1920.0f) {
                    if (r.wideZ != 0 && std::fabs(z - float(r.wideZ)) > 1119.0f &&
                        std::fabs(x) > f.halfWidth - 160) {
                        d |= 0x20000;
                        r.longRun = 1;
                    } else if (runLength > 1119.0f && r.runTime > 199) {
                        d |= 0x10;
                        r.longRun = 1;
                    }
                } else {
                    r.longRunner = p;
                    d |= 0x40;
                    r.longRun = 1;
                }
                if (run_of_play::countInAttackingThird(p->side) >= 7) {
                    d |= 0x80;
                    r.longRun = 1;
                }
            }
            // Keeping the ball: in his own half, or strolling, or running through midfield.
            const bool slow = r.slowTime < 250;
            if (!r.keepBall && !pressed) {
                if (r.runTime > 750 && AiAUDIO_isInOwnHalf(p) && slow) {
                    d |= 0x400;
                    r.keepBall = 1;
                } else if (r.slowTime >= 751 && r.slowTime <= 999) {
                    r.slowTime = 20;
                    d |= 0x1000;
                    r.keepBall = 1;
                }
            }
            if (r.runTime > 399 && zone == AIZONE_MIDDLE && slow && !pressed && !r.midfieldRun) {
                d |= 8;
                r.midfieldRun = 1;
            }
            if (p->injured && r.runTime > 49 && !run_of_play::inPenaltyArea(p) &&
                zone != AIZONE_OWN)
                d |= 0x20;
            if (r.runTime >= 151 && r.runTime <= 199 && r.zoneTime >= 450 && r.zoneTime <= 599 &&
                !pressed) {
                if (zone == AIZONE_ATTACKING && !run_of_play::inPenaltyArea(p)) {
                    c = 4;
                } else if (zone == AIZONE_OWN) {
                    c = 1;
                } else if (AiAUDIO_isInOwnHalf(p)) {
                    c = 2;
                    r.midfieldRun = 1;
                }
            }
            // The keep-ball line: a side holding on late in the second half.
            const AiAudioState& st = AiAUDIO_state();
            if (r.runTime > 49 && zone == AIZONE_MIDDLE && !pressed &&
                run_of_play::now() - st.keepBallLineTick > 3500 && ms.period <= 1 &&
                AiAUDIO_scaledClock() < 2640 && run_of_play::regularMinute() > 65) {
                const TeamSheet* sheet = TEAMSHEET_get();
                AUDIO_postSpeechEvent(29, 2, sheet ? sheet->teams[p->side].teamId : 0,
                                      run_of_play::keepBallScoreWord(p->side));
                AiAudioState& state = AiAUDIO_state();
                state.keepBallLineTick = run_of_play::now();
                // The clock reminders count from this line as from a score announcement.
                state.lastClockLineTime = AiAUDIO_scaledClock();
            }
            run_of_play::checkCross(p, pressed, c, d);
            // A tired man on the ball while the focus side can still change him.
            if (ms.period == 1 && !r.staminaLine && r.runTime > 150 && p->stamina < 0.4f &&
                AI::SUBS_getRemaining(AiAUDIO_getUserSide()) > 0) {
                r.staminaLine = 1;
                AUDIO_postSpeechEvent(113, 0);
            }
        }
        if (r.runTime > 200) r.previousLongRunner = nullptr;
        const int zone = AiAUDIO_playerZone(p);
        if (zone == r.zone) {
            r.zoneTime += run_of_play::stepTicks();
        } else {
            r.zone = zone;
            r.zoneTime = 0;
        }
        // Bearing down on goal, or in shooting range with room to shoot: the shooter line, once a
        // run.
        bool shooterSpoke = false;
        if (p == r.holder && p->role != 0 && r.runTime > 50 && !pressed && !r.shooterLine &&
            zone == AIZONE_ATTACKING) {
            if (run_of_play::gInGoalRadius(p)) {
                r.firstDribbler = p;
                r.shooterLine = 1;
                AUDIO_postSpeechEvent(102, 2, 256, 0);
                shooterSpoke = true;
            } else if (!r.firstDribbler && run_of_play::gInShootingRange(p)) {
                r.firstDribbler = p;
                r.shooterLine = 1;
                AUDIO_postSpeechEvent(101, 0);
                shooterSpoke = true;
            }
        }
        if (!shooterSpoke && (d || c) && (d != r.lastD || c != r.lastC)) {
            AUDIO_postSpeechEvent(102, 2, d, c);
            r.lastD = d;
            r.lastC = c;
        }
    } else {
        r.looseTime += run_of_play::stepTicks();
    }
    run_of_play::stepQuietTalk();
}

void AiAUDIO_onRunEvents(int id, const void* payload) {
    AiAudioRunOfPlay& r = run_of_play::gRun;
    AiAudioState& s = AiAUDIO_state();
    const AI::MatchState& ms = AI::MATCH_state();
    switch (id) {
    case 30:
        r.staminaLine = 0;
        r.event138Clock = 0;
        r.lullTime = r.clockMark = 0;
        if (ms.period == 0) {
            std::memset(r.topicFlags, 0, sizeof r.topicFlags);
            std::memset(r.topicTried, 0, sizeof r.topicTried);
            r.generalDone = 0;
            AiAUDIO_drawTalkChances(ms.periodLength);
            r.periodLengthMark = ms.periodLength * 60;
        }
        break;
    case 31:
        AiAUDIO_stepRunOfPlay();
        break;
    case 86: {
        // The kick analyser keeps the kick record when it is installed (it rewrites the kind).
        if (AiAUDIO_analysers().onBallKicked) break;
        int32_t w[3] = {};
        if (payload) std::memcpy(w, payload, sizeof w);
        AI::MatchPlayer* kicker = AI::REF_playerOfHandle(w[0]);
        s.lastKicker = kicker;
        s.kickKind = w[2];
        s.kickTick = run_of_play::now();
        if (kicker) {
            s.kickStart[0] = kicker->body.position.x;
            s.kickStart[1] = kicker->body.position.y;
            s.kickStart[2] = kicker->body.position.z;
        }
        run_of_play::onLongKick(kicker, w[2], payload);
        break;
    }
    case 138: {
        int32_t w[2] = {};
        if (payload) std::memcpy(w, payload, sizeof w);
        const AI::MatchPlayer* p = AI::REF_playerOfHandle(w[0]);
        const int clock = AiAUDIO_scaledClock();
        if (clock > r.event138Clock + 20 && p && AiAUDIO_playerZone(p) == AIZONE_ATTACKING) {
            if (w[1]) r.topicFlags[1] = 1;
            r.event138Clock = clock;
        }
        break;
    }
    default:
        break;
    }
}

void AiAUDIO_registerSecondListeners() {
    AiAUDIO_subscribe(128, 24, &AiAUDIO_onGoalEvents);
    AiAUDIO_subscribe(162, 0, &AiAUDIO_onGoalEvents);
    AiAUDIO_subscribe(182, 0, &AiAUDIO_onGoalEvents);
    AiAUDIO_subscribe(186, 4, &AiAUDIO_onScriptedCue);
    AiAUDIO_subscribe(86, 68, &AiAUDIO_onRunEvents);
    AiAUDIO_subscribe(31, 68, &AiAUDIO_onRunEvents);
    AiAUDIO_subscribe(138, 8, &AiAUDIO_onRunEvents);
    AiAUDIO_subscribe(30, 8, &AiAUDIO_onRunEvents);
}
