// Passes and runs with the ball: a change of possession is judged as a pass completed or lost
// (long balls, through balls, switches of play, passing moves, interceptions), and a player who
// keeps the ball is followed on his run (a defender beaten, through on the keeper, a keeper
// out of his area, a long run forward).
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/play_analysers.h"
#include "audio/commentary/situations/play_common.h"
#include "audio/crowd/crowd_excitement.h"

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"

#include <cmath>

namespace passes {

using namespace play_common;

// From the kick to a player, on the ground.
struct Delta {
    // dx and dz keep their signs so that forwardFor can tell the direction; callers take absolute
    // values to ask whether the ball went more along or across the pitch. The length is an
    // approximation.
    float length, dx, dz;
};
// Measures to where the player stands now, so it has to be called as he gains the ball and before
// the next kick overwrites kickStart.
Delta fromKick(const AI::MatchPlayer* p) {
    const AiAudioState& s = AiAUDIO_state();
    const float dx = p->body.position.x - s.kickStart[0], dz = p->body.position.z - s.kickStart[2];
    return {AI::GEOM_approxLength2D(dx, dz), dx, dz};
}

// Along the pitch towards the goal the side attacks.
bool forwardFor(int side, float dz) {
    // The side with direction 1 attacks towards negative z. A ball played exactly across, with dz
    // at zero, is forward for neither side.
    return AI::MATCH_team(side).direction == 1 ? dz < 0.0f : dz > 0.0f;
}

int zoneOf(const AI::MatchPlayer* p) {
    return AiAUDIO_playerZone(p);
}

AI::MatchPlayer* previousOwner() {
    return AI::BALL_get().previousOwner;
}

bool isKeeper(const AI::MatchPlayer* p) {
    return p && p->role == 0;
}

bool flushSpoke() {
    // The queues are counted before the flush, and the result tells the caller whether there was
    // anything to say. AiAUDIO_onRun describes the holder instead when there was not.
    const bool any = AiAUDIO_getQueueCount(1) + AiAUDIO_getQueueCount(2) +
                         AiAUDIO_getQueueCount(3) + AiAUDIO_getQueueCount(4) +
                         AiAUDIO_getQueueCount(5) + AiAUDIO_getQueueCount(6) +
                         AiAUDIO_getQueueCount(7) + AiAUDIO_getQueueCount(8) !=
                     0;
    AiAUDIO_flushQueues();
    return any;
}

// Queue 1 decides whether there is a pass line at all. The tick is stamped only when one goes out,
// and later passes use it to keep their lines apart.
bool flushPassLine() {
    if (AiAUDIO_getQueueCount(1) == 0) return false;
    AiAUDIO_flushQueues();
    AiAUDIO_state().lastPassLineTick = now();
    return true;
}

void clearDribbleTicks(AiAudioState& s) {
    s.beatenPlayerTick = s.throughOnKeeperTick = s.clearRunTick = s.beatenKeeperTick = 0;
}

// Brings an angle in turns into the range from -0.5 up to but not including 0.5, so that
// differences across the wrap come out small: 0.9 becomes -0.1.
float wrapTurns(float a) {
    a -= std::floor(a + 0.5f);
    return a;
}

float headingToBall(const Vector3& from) {
    return AI::GEOM_headingTo(from, AI::BALL_get().position);
}

bool lastIdIs(std::initializer_list<int> ids) {
    for (int id : ids)
        if (AiAUDIO_lastSpeechId() == id) return true;
    return false;
}

} // namespace passes

// Decides whether a change of owner was a pass, then hands it on as completed or lost. The result
// says whether it was dealt with, which can mean a mark or a change of state without a spoken
// line.
bool AiAUDIO_onPossessionChange(AI::MatchPlayer* owner) {
    using namespace play_common;
    AiAudioState& s = AiAUDIO_state();
    const int prev = previousAttackState();
    if (prev == 1 || prev == 7 || prev == 8 || s.awardPending || phase() != AI::PHASE_IN_PLAY)
        return false;
    AI::MatchPlayer* k = s.lastKicker;
    if (!owner || owner == k) return false;
    AI::MatchPlayer* before = passes::previousOwner();
    // Soon after a save, a loose ball is not judged as a pass. An outfield player picking it up in
    // a penalty area leaves a mark chosen by his zone, and anyone else leaves nothing.
    if ((!k || !before || passes::isKeeper(before)) && within(s.lastSaveTick, 201)) {
        if (passes::isKeeper(owner) || !inPenaltyArea(owner)) return false;
        if (AiAUDIO_playerZone(owner) == AIZONE_OWN) return AiAUDIO_markSpeechUsed(1526);
        if (AiAUDIO_playerZone(owner) == AIZONE_ATTACKING) return AiAUDIO_markSpeechUsed(1527);
        return false;
    }
    // In these three attack states the previous owner stands in for the last kicker. In the others
    // the two must be the same man, or the ball touched someone on the way.
    if (prev == 2 || prev == 3 || prev == 5) k = before;
    if (!k || before != k) return false;
    return k->side == owner->side ? AiAUDIO_onPassCompleted(k, owner)
                                  : AiAUDIO_onPassLost(k, owner);
}

bool AiAUDIO_onPassCompleted(AI::MatchPlayer* k, AI::MatchPlayer* r) {
    using namespace play_common;
    AiAudioState& s = AiAUDIO_state();
    if (!k || !r) return false;
    // The rules run from the most specific to the most general, and most return at once. Those up
    // to the queue clearing speak directly; the later ones queue a line and leave it to
    // flushPassLine.
    const passes::Delta d = passes::fromKick(r);
    const float adx = std::fabs(d.dx), adz = std::fabs(d.dz);
    const bool forward = passes::forwardFor(k->side, d.dz);
    const int prev = previousAttackState();
    // Not a pass: it moved 80 units or less, came from someone other than the previous owner, or
    // was loose for more than 100 ticks.
    if (d.length <= 80.0f || passes::previousOwner() != k || EXCITE_get().looseTicks > 100)
        return false;
    // A pass back from an outfield team-mate picked up in the box.
    if (passes::isKeeper(r) && !passes::isKeeper(k) && inPenaltyArea(r) && !inPenaltyArea(k)) {
        say(1463, 15, {1, 1});
        return true;
    }
    if (passes::isKeeper(k)) {
        // A keeper's ball needs this kick bit. From 1600 units, and more along the pitch than
        // across, it gets 1294; a ball just as long but mostly across falls to 1292, as does one
        // from 560 up.
        if (!(s.kickKind & 0x200)) return false;
        if (d.length >= 1600.0f && adz >= adx) {
            say(1294, 7, {1, 0x8000});
            return true;
        }
        if (d.length >= 560.0f) {
            say(1292, 7, {1, 0x2000});
            return true;
        }
        return false;
    }
    if (passes::isKeeper(r)) return false;

    const int rZone = passes::zoneOf(r), kZone = passes::zoneOf(k);
    // One tick for each of three attack states. onShotWide reads the first of them when the shot
    // that follows misses.
    if (rZone == AIZONE_ATTACKING) {
        if (prev == 2) s.boxPassTicks[0] = now();
        if (prev == 3) s.boxPassTicks[1] = now();
        if (prev == 5) s.boxPassTicks[2] = now();
    }
    // Counts passes that follow closely on one another outside the side's own zone. Passes at
    // ticks 1000, 1200 and 1500 give 1, 2 and 0, as the last gap exceeds 250; the next one then
    // starts at 1.
    if (rZone == AIZONE_OWN)
        s.attackPassCount = 0;
    else if (s.attackPassCount == 0)
        s.attackPassCount = 1;
    else
        s.attackPassCount = within(s.attackPassTick, 250) ? uint16_t(s.attackPassCount + 1) : 0;
    // Stamped after the count, which needs the tick of the previous pass.
    s.attackPassTick = now();

    // A pass received in the box rates three points and returns true on every path. A cross is not
    // spoken about here: it moves the attack state to 10.
    if (rZone == AIZONE_ATTACKING && inPenaltyArea(r)) {
        EXCITE_addPlayerRating(3, 0, k);
        if (prev == 2) {
            say(1433, 14, {1, 0, 0x20000});
        } else if (prev == 5) {
            say(1454, 14, {16, 0x1000, 0});
        } else if (prev == 3) {
            AiAUDIO_markSpeechUsed(1527);
        } else if (AiAUDIO_isCrossFromWide(k, r) && (prev == 0 || prev == 6 || prev == 1)) {
            EXCITE_setAttackState(10);
        } else {
            AiAUDIO_markSpeechUsed(1527);
        }
        return true;
    }
    if (rZone == AIZONE_ATTACKING && d.length > 1440.0f) {
        EXCITE_addPlayerRating(1, 0, k);
        if (prev == 5) {
            say(1455, 14, {16, 0x2000, 0});
            return true;
        }
        if (kZone != AIZONE_ATTACKING) {
            // The opponent nearest the ball is measured against the receiver. More than 400 units
            // away, or no such opponent, means that the receiver is free.
            const AI::MatchPlayer* o = nearestToBall(1 - k->side, false);
            const bool free =
                !o || AI::GEOM_approxLength2D(o->body.position.x - r->body.position.x,
                                              o->body.position.z - r->body.position.z) > 400.0f;
            free ? say(1473, 15, {1, 1024}) : say(1474, 15, {1, 2048});
            return true;
        }
        // A long pass within the attacking zone does not return here. The holder may be described,
        // and the rules below still apply.
        if (AiAUDIO_distanceToAttackedGoal(r) < 1584.0f) AiAUDIO_describeHolder(r, 1);
    }
    if (kZone == AIZONE_OWN && inOpponentsHalf(r) && d.length > 1120.0f && prev != 5) {
        say(1466, 15, {1, 8});
        return true;
    }
    if (s.kickKind & 0x400) {
        say(1386, 12, {1, 4});
        s.lastPassLineTick = now();
        EXCITE_addPlayerRating(1, 0, k);
        return true;
    }
    // The call that praises the kicker stands last in the condition, so it is made only once the
    // pass is known to be long, forward and received outside the attacking zone.
    if (rZone != AIZONE_ATTACKING && adz > adx && forward && d.length > 1120.0f && prev != 5 &&
        AiAUDIO_praiseAttribute(k, 4)) {
        s.lastPassLineTick = now();
        return true;
    }

    AiAUDIO_clearQueues();
    // Keeps these lines more than 250 ticks away from the last foul line and the last pass line.
    // The passing move below uses its own gap of 300 for pass lines.
    const bool linesApart = !within(s.lastFoulLineTick, 250) && !within(s.lastPassLineTick, 250);
    // An exact comparison, not a bit test: a kick with any further bit set goes to the other
    // branch unless the attack state is 5.
    if (s.kickKind == 2 || prev == 5) {
        ++s.groundPassCount;
        // A passing move: the threshold is drawn anew each time (3 to 5 passes).
        if (s.attackPassCount >= 3 + int(RAND_next() % 3) && d.length >= 240.0f &&
            !inPenaltyArea(r) && !within(s.lastPassLineTick, 300)) {
            queue(1472, 1, 15, {1, 512});
            EXCITE_addPlayerRating(1, 0, k);
            return passes::flushPassLine();
        }
        if (rZone != AIZONE_OWN && prev != 5) {
            const float kx = s.kickStart[0], rx = r->body.position.x;
            if (adz <= adx) {
                // A switch of play: at least 960 across, less than 160 along, and from one side to
                // the other. Both ends must be more than 160 from the middle, so x = -700 to 500
                // counts and -1000 to 100 does not.
                if (adz < 160.0f && adx >= 960.0f &&
                    ((rx > 160.0f && kx < -160.0f) || (rx < -160.0f && kx > 160.0f)))
                    queue(1480, 1, 15, {1, 0x20000});
            } else if (forward) {
                // Returning here also leaves longForwardPassTick as it was, so a long ball too
                // soon after another line is not recorded.
                if (!linesApart) return false;
                if (d.length > 960.0f) {
                    if (d.length < 1440.0f) {
                        queue(1468, 1, 15, {1, 32});
                    } else {
                        queue(1470, 1, 15, {1, 128});
                        EXCITE_addPlayerRating(2, 0, k);
                    }
                }
                if (d.length >= 1120.0f) s.longForwardPassTick = now();
            }
        }
    } else {
        if (!linesApart) return false;
        if ((s.kickKind & 1) && inOpponentsHalf(k) && !inPenaltyArea(k) && adx < adz && forward &&
            d.length >= 1120.0f)
            queue(1475, 1, 15, {1, 4096});
        // A fallback: it needs queue 1 still empty, so it cannot compete with the line chosen just
        // above.
        if (AiAUDIO_getQueueCount(1) == 0 && s.event83Seen) queue(1387, 1, 12, {1, 8});
    }
    return passes::flushPassLine();
}

bool AiAUDIO_onPassLost(AI::MatchPlayer* k, AI::MatchPlayer* n) {
    using namespace play_common;
    AiAudioState& s = AiAUDIO_state();
    // All of this is reset before any check, because losing the ball ends the move and the run
    // even when the pass itself is not judged, or when the players are missing.
    s.attackPassCount = s.groundPassCount = 0;
    passes::clearDribbleTicks(s);
    for (uint32_t& t : s.boxPassTicks)
        t = 0;
    s.keeperLostBallTick = 0;
    s.dribbler = nullptr;
    if (!k || !n) return false;
    const passes::Delta d = passes::fromKick(n);
    const float adx = std::fabs(d.dx), adz = std::fabs(d.dz);
    if (d.length <= 80.0f || EXCITE_get().looseTicks > 100 || passes::isKeeper(n)) return false;
    const int prev = previousAttackState();
    const AI::MatchPlayer* mate = nearestToBall(k->side, false);
    // A team-mate of the passer within 720 units of the ball shows that the pass had someone to
    // aim at.
    const bool mateClose = mate && groundDistanceToBall(mate) <= 720.0f;
    const int nZone = passes::zoneOf(n);

    // The zone is that of the player who won the ball. If he has it in the box he attacks, a mark
    // is left and the pass is not judged further.
    if (nZone == AIZONE_ATTACKING && inPenaltyArea(n)) return AiAUDIO_markSpeechUsed(1527);
    if (nZone == AIZONE_OWN && inPenaltyArea(n)) {
        // In the winner's own box a cross is recognised first. Next comes a pass with a team-mate
        // near, where a kick with bit 2 that was aimed at a man ahead gets a spoken line and the
        // others just a mark.
        if (prev != 2 && EXCITE_isCrossIntoBox(k, s.kickStart, n))
            return AiAUDIO_markSpeechUsed(840);
        if (mateClose) {
            if ((s.kickKind & 2) && d.length >= 320.0f &&
                AiAUDIO_isPassTargetAhead(n, k, d.dx, d.dz)) {
                say(844, 1, {1, 512});
                return true;
            }
            return AiAUDIO_markSpeechUsed(852);
        }
        if (prev == 2) {
            // Lost in his own box again a moment later (a scramble): not the same line again.
            if (lineRepeatGapPassed(s.lastPassLineTick)) {
                say(852, 1, {1, 0x20000});
                s.lastPassLineTick = now();
            }
            return true;
        }
    }
    if (passes::isKeeper(k) && passes::zoneOf(k) == AIZONE_OWN && nZone == AIZONE_ATTACKING) {
        // Set again after the reset at the top. The shot lines read it for 250 ticks, to tell that
        // a chance came from the keeper's lost ball.
        s.keeperLostBallTick = now();
        if (!inPenaltyArea(n)) {
            if (s.kickKind & 0x200)
                say(1293, 7, {1, 0x4000});
            else
                say(1283, 7, {1, 16});
        }
        return true;
    }
    const AI::MatchPlayer* before = passes::previousOwner();
    // The ball already belonged to the winner's side, or came from a keeper, so there is no pass
    // by k to blame.
    if (before && (passes::isKeeper(before) || before->side == n->side)) return false;
    if (prev == 5 && !inPenaltyArea(n)) {
        say(1450, 14, {16, 0, 2});
        return true;
    }
    if (passes::isKeeper(k)) return false;
    AiAUDIO_clearQueues();
    // judged stays true while the general lines below may still be used. Attack states 2, 3 and 5
    // switch it off, and so does a more specific line, so that two verdicts on one pass do not
    // pile up.
    bool judged = true;
    if (prev == 2) {
        if (!inPenaltyArea(n)) {
            queue(1417, 1, 14, {1, 0, 2});
            EXCITE_addPlayerRating(-1, 0, k);
        }
        judged = false;
    } else if (prev == 5 || prev == 3) {
        judged = false;
    } else {
        // An interception in ordinary play gains the winner two points and costs the passer one.
        EXCITE_addPlayerRating(2, 1, n);
        EXCITE_addPlayerRating(-1, 0, k);
    }
    if (judged && (s.kickKind & 2)) {
        if (d.length > 640.0f && AiAUDIO_isPassTargetAhead(n, k, d.dx, d.dz)) {
            nZone == AIZONE_OWN ? queue(843, 1, 1, {1, 256}) : queue(842, 1, 1, {1, 128});
            judged = false;
        } else if (AiAUDIO_isInOwnHalf(k) && d.length >= 1280.0f && adx < adz &&
                   !inPenaltyArea(n)) {
            queue(1477, 1, 15, {1, 0x4000});
            judged = false;
        }
    }
    if (judged) {
        // A second ball lost a moment after the last pass line (a scramble where it changes
        // feet again and again) is not the same line again.
        const bool lineAgo = lineRepeatGapPassed(s.lastPassLineTick);
        if (nZone == AIZONE_ATTACKING && lineAgo) queue(850, 1, 1, {1, 0x8000});
        if (nZone == AIZONE_OWN && mateClose && lineAgo) queue(851, 1, 1, {1, 0x10000});
        // The line for midfield asks for the most: both kinds of line over 300 ticks ago, a ball
        // of more than 480 and a scaled clock beyond 300. Two lines are then offered together in
        // queue 1.
        if (since(s.lastFoulLineTick) > 300 && since(s.lastPassLineTick) > 300 &&
            d.length > 480.0f && nZone == AIZONE_MIDDLE && AiAUDIO_scaledClock() > 300) {
            queue(853, 1, 1, {1, 0x40000});
            queue(849, 1, 1, {1, 0x4000});
        }
    }
    // Stands outside the judged block, so it can join a line already queued or be the only one.
    if (since(s.lastFoulLineTick) > 200 && since(s.lastPassLineTick) > 200 && s.event83Seen &&
        inOpponentsHalf(n) && !inPenaltyArea(n))
        queue(1387, 1, 12, {1, 8});
    return passes::flushPassLine();
}

// Tells whether a lost pass was meant for a team-mate further forward. The line from the kick to
// n, who cut it out, gives the direction, and the team-mate in the attacking zone closest to that
// direction is sought.
bool AiAUDIO_isPassTargetAhead(const AI::MatchPlayer* n, const AI::MatchPlayer* k, float dx,
                               float dz) {
    if (!n || !k) return false;
    const AiAudioState& s = AiAUDIO_state();
    const float direction = MATH_atan2(dx, dz);
    const AI::TeamRecord& team = AI::MATCH_team(k->side);
    float best = 99999.0f;
    for (int i = 0; i < team.count && i < 11; ++i) {
        const AI::MatchPlayer* m = team.players[i];
        if (!m || m == k || m->role == 0 || m->offPitch) continue;
        if (AiAUDIO_playerZone(m) != AIZONE_ATTACKING) continue;
        // He must be at least 96 units nearer a goal line than the man who won the ball, otherwise
        // the pass was not cut out on its way to him.
        if (std::fabs(m->body.position.z) - std::fabs(n->body.position.z) < 96.0f) continue;
        const float mx = m->body.position.x - s.kickStart[0],
                    mz = m->body.position.z - s.kickStart[2];
        const float length = AI::GEOM_approxLength2D(mx, mz);
        if (length <= 96.0f || length >= 2400.0f) continue;
        // Wrapped so that directions on either side of the zero heading compare properly: 0.95 and
        // 0.02 turns differ by 0.07, not 0.93.
        const float diff = std::fabs(passes::wrapTurns(MATH_atan2(mx, mz) - direction));
        if (diff < best) best = diff;
    }
    // An eighth of a turn, or 45 degrees to either side. With no suitable team-mate, best keeps
    // its large starting value and the answer is false.
    return best < 0.125f;
}

bool AiAUDIO_isCrossFromWide(const AI::MatchPlayer* k, const AI::MatchPlayer* r) {
    // Struck from wider than 1056 by a player in the attacking zone, and received in the box less
    // than 768 from the middle. Both players' zones are read as they stand now, but the width
    // comes from the kick.
    const AiAudioState& s = AiAUDIO_state();
    return k && r && k == passes::previousOwner() && passes::zoneOf(k) == AIZONE_ATTACKING &&
           std::fabs(s.kickStart[0]) > 1056.0f && passes::zoneOf(r) == AIZONE_ATTACKING &&
           play_common::inPenaltyArea(r) && std::fabs(r->body.position.x) < 480.0f + 288.0f;
}

// Finds the player nearest the ball who can still get in the way of it, or null. He qualifies by
// being within 16 times radius of the ball, on whichever side, or by standing roughly between the
// ball and the goal his team defends. The two excluded players let callers ask who is left once
// those are out of it.
AI::MatchPlayer* AiAUDIO_findGoalSidePlayer(int team, const AI::MatchPlayer* excludedA,
                                            const AI::MatchPlayer* excludedB, int radius,
                                            float angleDegrees) {
    if (team < 0 || team > 1) return nullptr;
    const Vector3 goal = {0.0f, 0.0f, play_common::defendedGoalZ(team)};
    // The direction of the ball as seen from the goal. A man on the line between them sees the
    // ball in the same direction, while one the ball has passed sees it the opposite way, half a
    // turn off.
    const float g = passes::headingToBall(goal);
    const AI::TeamRecord& t = AI::MATCH_team(team);
    AI::MatchPlayer* best = nullptr;
    float bestDistance = 16000.0f;
    for (int i = 0; i < t.count && i < 11; ++i) {
        AI::MatchPlayer* p = t.players[i];
        if (!p || p->offPitch || p == excludedA || p == excludedB) continue;
        const float d = play_common::groundDistanceToBall(p);
        if (!(d < bestDistance)) continue;
        // The heading (an arc tangent) only for a player who is neither near nor beaten already.
        const bool near = d <= 16.0f * float(radius);
        if (near || std::fabs(passes::wrapTurns(passes::headingToBall(p->body.position) - g)) <=
                        angleDegrees / 360.0f)
            best = p, bestDistance = d;
    }
    return best;
}

// Follows one duel over repeated calls through trackedDefender. It returns 0 while nothing is
// settled, 1 when an outfield defender is beaten and another is left, 2 when the keeper is next, 3
// when nobody is, 4 when the keeper is beaten but someone covers, and 5 when he is beaten and
// nobody does.
int AiAUDIO_getDribbleOutcome(AI::MatchPlayer* p) {
    AiAudioState& s = AiAUDIO_state();
    if (!p) return 0;
    const int opponents = 1 - p->side;
    if (!s.trackedDefender) {
        // A defender picked up already behind the runner is no duel.
        AI::MatchPlayer* d = AiAUDIO_findGoalSidePlayer(opponents, nullptr, nullptr, 2, 90.0f);
        if (!d || std::fabs(d->body.position.z) < std::fabs(p->body.position.z)) return 0;
        s.trackedDefender = d;
    }
    AI::MatchPlayer* def = s.trackedDefender;
    const float pz = std::fabs(p->body.position.z), dz = std::fabs(def->body.position.z);
    // With a zero angle the defender in practice has to be within 160 units of the ball and still
    // be the nearest. One picked up further off is dropped in the same call, and a new search
    // starts with the next.
    if (AiAUDIO_findGoalSidePlayer(opponents, nullptr, nullptr, 10, 0.0f) != def) {
        s.trackedDefender = nullptr;
        return 0;
    }
    // Beaten means more than 80 units behind, measured towards the goal line: a runner at 1900 has
    // passed a defender at 1810, but not one at 1830.
    if (pz <= dz + 80.0f) return 0;
    const AI::MatchPlayer* e = AiAUDIO_findGoalSidePlayer(opponents, def, nullptr, 5, 60.0f);
    s.trackedDefender = nullptr;
    if (def->role == 0) return e ? 4 : 5;
    if (!e) return 3;
    return e->role == 0 ? 2 : 1;
}

// Meant to be called again and again while a player has the ball. The state carries the run from
// call to call, and the ticks stamped here are what the shot lines read later. The checks go from
// the best chance to the mildest, and most of them return.
void AiAUDIO_onRun(AI::MatchPlayer* p) {
    using namespace play_common;
    AiAudioState& s = AiAUDIO_state();
    if (!p || s.awardPending) return;
    AiAUDIO_clearQueues();
    const bool keeper = passes::isKeeper(p);
    // Once an outfield player has the ball, the keeper's run may be spoken about afresh.
    if (!keeper) s.keeperRunSpoken = 0;
    const int stepTicks = AI::MATCH_state().stepTicks > 0 ? AI::MATCH_state().stepTicks : 1;
    s.standTicks = p->body.speed == 0.0f ? s.standTicks + stepTicks : 0;
    const int holding = EXCITE_get().holdingTicks;
    const int zone = AiAUDIO_playerZone(p);
    const int opponents = 1 - p->side;
    const float x = p->body.position.x, z = p->body.position.z;
    const float halfWidth = AI::FIELD_get().halfWidth;

    // Time on the ball with nobody near: a mark of the moment, no line.
    if (holding > 50 && holding < 250 && s.zoneTime > 399 && !keeper) {
        const AI::MatchPlayer* o = nearestToBall(opponents, true);
        const bool unpressed =
            !o || AI::GEOM_approxLength2D(o->body.position.x - x, o->body.position.z - z) >= 112.0f;
        if (unpressed) {
            if (zone == AIZONE_ATTACKING) {
                AiAUDIO_markSpeechUsed(1550);
                return;
            }
            if (zone == AIZONE_OWN) {
                AiAUDIO_markSpeechUsed(1551);
                return;
            }
            if (AiAUDIO_isInOwnHalf(p)) {
                AiAUDIO_markSpeechUsed(1552);
                return;
            }
        }
    }

    // Called before the speed and direction checks, so that the duel is followed even on steps
    // where the player slows down or cuts across.
    const int outcome = AiAUDIO_getDribbleOutcome(p);
    const Vector3& v = p->body.velocity;
    if (std::fabs(v.z) < std::fabs(v.x) || p->body.speed < 4.0f) return;
    // Moving back towards the halfway line ends the chance. Clearing the ticks also allows the
    // lines below to come again if he breaks through once more.
    if (std::fabs(z) < std::fabs(s.runLastZ)) s.throughOnKeeperTick = s.clearRunTick = 0;
    s.runLastZ = z;

    // The ticks record what was achieved. Outcome 5 stamps two of them, a clear run and a beaten
    // keeper, while 4 stamps the keeper alone.
    if (outcome >= 1 && outcome <= 5 && holding >= 100 && zone == AIZONE_ATTACKING) {
        s.dribbler = p;
        EXCITE_addPlayerRating(3, 0, p);
        if (outcome == 1) s.beatenPlayerTick = now();
        if (outcome == 2) s.throughOnKeeperTick = now();
        if (outcome == 3 || outcome == 5) s.clearRunTick = now();
        if (outcome == 4 || outcome == 5) s.beatenKeeperTick = now();
        if (!passes::flushSpoke()) AiAUDIO_describeHolder(p, 1);
        return;
    }
    const bool central = std::fabs(x) < halfWidth / 2.0f;
    AI::MatchPlayer* theirKeeper = AI::MATCH_team(opponents).goalkeeper;
    // No opponent is near or goal side, the keeper included. The tick doubles as a marker that
    // this was dealt with, so the holder is described once for the run; away from the middle it is
    // stamped without a description.
    if (!AiAUDIO_findGoalSidePlayer(opponents, nullptr, nullptr, 2, 60.0f)) {
        if (!s.clearRunTick) {
            if (central && !passes::flushSpoke()) AiAUDIO_describeHolder(p, 1);
            s.dribbler = p;
            s.clearRunTick = now();
        }
        return;
    }
    // Someone is goal side, as the check above failed, but with the keeper left out nobody is: the
    // runner has just the keeper to beat.
    if (holding > 99 && !AiAUDIO_findGoalSidePlayer(opponents, theirKeeper, nullptr, 8, 70.0f)) {
        if (!s.throughOnKeeperTick) {
            if (central && !passes::lastIdIs({1541, 1542}) && !passes::flushSpoke())
                AiAUDIO_describeHolder(p, 1);
            s.dribbler = p;
            s.throughOnKeeperTick = now();
        }
        return;
    }
    if (p != s.lastNamedRunner && holding > 49) {
        AI::MatchPlayer* marker =
            AiAUDIO_findGoalSidePlayer(opponents, theirKeeper, nullptr, 1, 50.0f);
        // One outfield marker is left, and without him and the keeper nobody would be in the way.
        // lastNamedRunner prevents a second description of the same man until another runner has
        // been named.
        if (marker && !AiAUDIO_findGoalSidePlayer(opponents, marker, theirKeeper, 8, 80.0f)) {
            if (central && !passes::lastIdIs({1525, 1528, 1541, 1542})) {
                s.lastNamedRunner = p;
                if (!passes::flushSpoke()) AiAUDIO_describeHolder(p, 1);
            }
            s.dribbler = p;
            return;
        }
    }
    // For a keeper whose run began outside his penalty line as measured by gainPosition. The line
    // waits until he is 320 units beyond it and is spoken once; until then the return holds back
    // the rules below.
    if (keeper && !s.keeperRunSpoken && !(AI::BALL_get().flags & 0x20) && !inPenaltyArea(p) &&
        holding > 100 && std::fabs(float(s.gainPosition)) > penaltyLine()) {
        if (std::fabs(z) < penaltyLine() - 320.0f) {
            AUDIO_postSpeechEvent(7, 2, 1, 0x1000);
            AiAUDIO_flushQueues();
            s.dribbler = nullptr;
            s.gainPosition = 0;
            s.keeperRunSpoken = 1;
        }
        return;
    }
    if (keeper && inOpponentsHalf(p) && holding > 200) {
        EXCITE_setAttackState(6);
        // The attack state is renewed on every call, but the event goes out once, because the
        // keeper then becomes the dribbler.
        if (s.dribbler != p) {
            s.gainPosition = 0;
            s.dribbler = p;
            AUDIO_postSpeechEvent(7, 2, 1, 8);
            AiAUDIO_flushQueues();
        }
        return;
    }
    if (!keeper && !inPenaltyArea(p) && zone == AIZONE_ATTACKING && p->injured && holding > 75) {
        if (s.dribbler != p) {
            s.dribbler = p;
            s.gainPosition = 0;
            AiAUDIO_flushQueues();
        }
        return;
    }
    const bool attacksNegative = AI::MATCH_team(p->side).direction == 1;
    // Ground made towards the attacked goal, positive for both sides. With direction 1, a start at
    // 500 and a position of -400 give 900, which passes the minimum of 800.
    const float gained = attacksNegative ? float(s.gainPosition) - z : z - float(s.gainPosition);
    const bool goingForward = attacksNegative ? v.z < 0.0f : v.z > 0.0f;
    if (gained < 800.0f || !goingForward) return;
    // The ground was gained, but a keeper or a player still in his own half is not yet worth
    // following, so the runner is forgotten.
    if (keeper || AiAUDIO_isInOwnHalf(p)) {
        s.dribbler = nullptr;
        return;
    }
    if (holding >= 151 && zone == AIZONE_ATTACKING &&
        AiAUDIO_distanceToAttackedGoal(p) >= 1680.0f) {
        // The rating and the change of state come once for a run, when the player is not yet the
        // dribbler. Between 151 and 200 ticks of holding, this branch does nothing.
        if (holding > 200 && s.dribbler != p) {
            EXCITE_setAttackState(6);
            EXCITE_addPlayerRating(2, 0, p);
            s.dribbler = p;
        }
    } else if (p->body.speed >= 7.0f && holding >= 151 && zone != AIZONE_ATTACKING) {
        AiAUDIO_praiseAttribute(s.lastKicker, 9);
    }
}
