// Goalkeepers' saves: how the ball was saved, what the shot meant for the shooter and the
// match, and where the score stands, all spoken in one flush; penalties have a table of their
// own.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/play_analysers.h"
#include "audio/commentary/situations/play_common.h"
#include "audio/crowd/crowd_excitement.h"

#include "gamedb/language_services.h"
#include "gamedb/match_context.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/rules/tie_rules.h"

#include <cmath>
#include <cstring>

namespace keeper_saves {

using namespace play_common;

// What one event 87 is judged with.
struct Save {
    AI::MatchPlayer* keeper;
    AI::MatchPlayer* shooter;
    int kind, hold;
    // The first three bools are filled in from the ball and the last kick before the tables run.
    // spilled means nobody holds the ball and it is not predicted to go out, so owns and spilled
    // are never both true.
    bool owns, lofted, spilled, fromShot, cross;
    // Results handed from the line tables to the summary. caught and longShotLine cut it down to a
    // few lines. summaryWanted starts from fromShot once the kick has been judged, and after that
    // it is only ever cleared.
    bool caught = false, longShotLine = false, summaryWanted = true;
};

// Callers set one bit in either a or b and leave the other word zero, so the pair works as one
// wide set of flags with a bit for the line.
void saveLine(int speechId, int32_t a, int32_t b) {
    queue(speechId, 1, 21, {1, a, b});
}

void summaryLine(int speechId, int32_t a, int32_t b) {
    queue(speechId, 2, 45, {1, a, b});
}

// A null language counts as not English, so the extra lines that depend on this are skipped.
bool english() {
    const char* language = LanguageManager::getLanguage();
    return language && std::strcmp(language, "eng") == 0;
}

// Returns null for a missing player or for a side or index outside the two teams of 18 slots, so
// callers must test the result before reading it.
const AiAudioPlayerCounters* countersOf(const AI::MatchPlayer* p) {
    if (!p || p->side < 0 || p->side > 1 || p->index < 0 || p->index >= 18) return nullptr;
    return &AiAUDIO_state().teams[p->side].players[p->index];
}

float ballSpeed() {
    const Vector3& v = AI::BALL_get().velocity;
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// How far into the opponents' half a player's run began (negative: in his own half).
float runStartIntoOpponentsHalf(const AI::MatchPlayer* p) {
    // gainPosition is a pitch z and the sign follows the team's direction. A team with direction 1
    // attacks towards -z, so a run begun at z = -300 counts as 300 into the opponents' half.
    const float z = float(AiAUDIO_state().gainPosition);
    return AI::MATCH_team(p->side).direction == 1 ? -z : z;
}

// For a save that came from no shot, from a cross, or after attack state 2. Kinds 0, 1 and 3 speak
// only when nobody holds the ball, kinds 2 and 4 only when the keeper does; any other pairing
// queues nothing here.
void plainTable(const Save& v) {
    const int prev = previousAttackState();
    const bool loose = !AI::BALL_get().owner;
    if ((v.kind == 0 || v.kind == 1 || v.kind == 3) && loose) {
        prev == 2 ? saveLine(1643, 0, 0x1000000) : saveLine(1623, 0, 0x4000);
    } else if ((v.kind == 2 || v.kind == 4) && v.owns) {
        if (prev == 2)
            saveLine(1582, 8, 0);
        else if (!AiAUDIO_state().lastKicker || !v.cross)
            saveLine(1585, 64, 0);
        else
            saveLine(1609, 0, 1);
    }
}

// For saves from a shot. It takes the save by reference because a plain catch sets caught, which
// later shortens the summary.
void shotTable(Save& v) {
    const bool prev3 = previousAttackState() == 3;
    const bool loose = !AI::BALL_get().owner;
    switch (v.kind) {
    case 0:
        if (!loose) break;
        // For kinds 0 and 1 attack state 3 outranks a lofted ball, and a spill adds a line in
        // front of the usual one instead of replacing it.
        if (prev3) {
            saveLine(1608, 0x20000000, 0);
        } else if (v.lofted) {
            saveLine(1618, 0, 0x200);
        } else {
            if (v.spilled) saveLine(1651, 0, int32_t(0x80000000u));
            saveLine(1649, 0, 0x20000000);
        }
        break;
    // Unlike kind 0, this kind speaks whether or not somebody already has the ball.
    case 1:
        if (prev3) {
            saveLine(1607, 0x10000000, 0);
        } else if (v.lofted) {
            saveLine(1617, 0, 0x100);
        } else {
            if (v.spilled) saveLine(1642, 0, 0x800000);
            saveLine(1638, 0, 0x80000);
        }
        break;
    case 2:
    case 7:
        if (!v.owns) break;
        if (v.hold == 0 && v.kind == 2) {
            // Here the order is reversed: a lofted ball is tested before attack state 3, so a
            // lofted ball after state 3 gets the lofted line.
            v.lofted ? saveLine(1614, 0, 0x20)
            : prev3  ? saveLine(1601, 0x400000, 0)
                     : saveLine(1646, 0, 0x4000000);
            v.caught = true;
        } else if (v.hold == 2) {
            v.lofted ? saveLine(1616, 0, 0x80)
            : prev3  ? saveLine(1604, 0x2000000, 0)
                     : saveLine(1620, 0, 0x800);
        } else {
            v.lofted ? saveLine(1615, 0, 0x40)
            : prev3  ? saveLine(1604, 0x2000000, 0)
                     : saveLine(1619, 0, 0x400);
        }
        // Kind 7 takes one of the hold lines above and then this one as well.
        if (v.kind == 7) saveLine(1645, 0, 0x2000000);
        break;
    case 3:
        // These tests are independent, so a lofted ball that is spilled queues three lines: 1593,
        // 1617 and 1589.
        if (!loose) break;
        if (v.spilled) saveLine(1593, 0, 0x4000);
        if (v.lofted) saveLine(1617, 0, 0x100);
        saveLine(1589, 0x400, 0);
        break;
    case 4:
        if (v.owns) saveLine(1586, 0x80, 0);
        break;
    default:
        break;
    }
}

// The save-kind lines of queue 1.
void kindLines(Save& v) {
    // Kinds 5, 6, 8, 9 and 11 are finished inside the switch. The rest go on to the long-shot test
    // and then to one of the two tables.
    const AiAudioState& s = AiAUDIO_state();
    const int prev = previousAttackState();
    const bool loose = !AI::BALL_get().owner;
    switch (v.kind) {
    case 5:
        if (!loose || within(s.lastSaveTick, 25)) return;
        prev == 3  ? saveLine(1600, 0x200000, 0)
        : v.lofted ? saveLine(1613, 0, 16)
                   : saveLine(1622, 0, 0x2000);
        return;
    case 6:
        if (!loose) return;
        prev == 3 ? saveLine(1600, 0x200000, 0) : saveLine(1637, 0, 0x40000);
        if (english() && v.hold == 2) saveLine(1579, 1, 0);
        return;
    case 8:
        // Without the ball in the keeper's hands this leaves before summaryWanted is cleared, so a
        // summary can still follow. The same holds for kinds 9 and 11.
        if (!v.owns) return;
        // A dribbler whose run began in his own half, or no more than 239 units into the other,
        // gets an extra line. This relies on dribbler and gainPosition still being set, so they
        // are reset only after the flush.
        if (v.shooter == s.dribbler && runStartIntoOpponentsHalf(v.shooter) <= 239.0f)
            saveLine(1648, 0, 0x10000000);
        saveLine(1647, 0, 0x8000000);
        v.summaryWanted = false;
        return;
    case 9:
    case 11:
        if (!v.owns) return;
        if (v.cross)
            saveLine(1594, 0x8000, 0);
        else if (v.kind == 9)
            saveLine(1626, 0, 0x20000);
        else
            queue(1288, 1, 7, {1, 512});
        v.summaryWanted = false;
        return;
    default:
        break;
    }
    // Any one of these sends the save to the plain table. A cross goes there even when the kick
    // also counted as a shot.
    bool plain = prev == 2 || !v.fromShot || v.cross;
    const bool longShot =
        v.shooter == s.lastKicker && AiAUDIO_distanceToAttackedGoal(v.shooter) >= 2112.0f;
    // A long-range save takes one line and returns, so it skips both tables and the English and
    // ball-speed lines at the end.
    if (longShot && prev != 2 && !v.cross && prev != 3 && prev != 5) {
        // Kind 2 never counts as a high ball, so it always gets 1624. Kind 7 held with hold 2 gets
        // 1625 if the ball rose to 100, but 1624 if it peaked at 90.
        const bool highBall =
            (v.hold == 2 || !v.owns) && v.kind != 2 && AI::BALL_getMaxHeight() > 96.0f;
        const bool parried = v.kind == 0 || v.kind == 1 || v.kind == 3 || v.kind == 4;
        highBall || parried ? saveLine(1625, 0, 0x10000) : saveLine(1624, 0, 0x8000);
        v.longShotLine = true;
        return;
    }
    if (longShot && prev == 2) plain = true;
    if (plain)
        plainTable(v);
    else
        shotTable(v);
    if (english() && v.hold == 2) saveLine(1579, 1, 0);
    if (!v.lofted && ballSpeed() >= 35.0f && prev != 3 && v.hold > 0) saveLine(1621, 0, 0x1000);
}

// What the save means in the competition (queue 5, never spoken without the score line): early in
// a second leg the first leg's result; in a cup what the keeper's side still needs; in a league
// where the user's side stands against the places the keeper's side can reach (first match wins).
void competitionLines(int side) {
    const AI::MatchState& ms = AI::MATCH_state();
    auto line = [](int id, int32_t n, int32_t b) { queue(id, 5, 45, {n, 0, b}); };
    int home = 0, away = 0;
    // Goals arrive as home and away, and side 0 reads them as home. With 2-0 from the first leg,
    // side 1 has mine = 0 and theirs = 2, which gives 788.
    if (AiAUDIO_getFirstLegGoals(&home, &away) && ms.period == 0) {
        const int mine = side == 0 ? home : away, theirs = side == 0 ? away : home;
        if (mine < theirs) return line(788, 2, 0x800);
        if (mine > theirs) return line(790, 2, 0x2000);
        return line(789, 2, 0x1000);
    }
    const MatchContext* c = MATCHCONTEXT_get();
    // No match context counts as round 0, which leads to the league branch.
    const int kind = c ? c->round : 0;
    if (kind >= 3) {
        // The line for goals needed and the one for being level on away goals are tested
        // separately, so two can be queued together.
        const int needed = goalsStillNeeded(side);
        if (needed == 0) line(786, 2, 0x200);
        if (needed == 1) line(785, 2, 0x100);
        bool awayLevel = false;
        if (AiAUDIO_isLevelOnAggregate(&awayLevel) && awayLevel) line(787, 2, 0x400);
        return;
    }
    const int v = AiAUDIO_getTablePosition();
    if (v == MATCHCONTEXT_UNKNOWN) return;
    // Table values are raised by one before comparing, so v < cv(1) is still true when v equals
    // the raw value of place 1.
    auto cv = [side](int n) { return AiAUDIO_getTablePlaceValue(side, n) + 1; };
    // The lead is seen from the keeper's side. A shoot-out is not treated as level, which shuts
    // off the two lines for a drawn score.
    const int lead = goalsOf(side) - goalsOf(1 - side);
    const bool level = lead == 0 && !shootOut();
    if (v >= cv(6)) return line(783, 4, 0x40000);
    if (v < cv(1)) return line(784, 4, 0x40000);
    if (level && v >= cv(5)) return line(782, 4, 0x8000);
    // Being one goal up moves the band: level needs v at cv(5) or beyond for 782, while a one-goal
    // lead needs v from cv(4) to just under cv(5).
    if (lead == 1 && v >= cv(4) && v < cv(5)) return line(782, 4, 0x8000);
    if (lead == 1 && v < cv(2)) return line(781, 4, 0x4000);
    if (level && v >= cv(2) && v < cv(3)) return line(781, 4, 0x4000);
}

// The shot summary of queue 2 and, after the full one, the competition and score lines.
void summaryLines(const Save& v) {
    // Most of these tests are independent, so several lines can be queued for one save. The order
    // matters at the end, where the score line depends on what the competition lines have queued.
    const AiAudioState& s = AiAUDIO_state();
    const AI::MatchState& ms = AI::MATCH_state();
    const int k = v.kind, h = v.hold;
    const int gSide = v.keeper->side, sSide = v.shooter->side;
    const int saves = teamSaves(gSide), shooterTeamSaves = teamSaves(sSide);
    const int sGoals = goalsOf(sSide), gGoals = goalsOf(gSide);
    if (v.caught) {
        if (s.shotDetail & 4) summaryLine(767, 0x20000, 0);
        if (s.shotDetail & 8) summaryLine(780, 0x40000000, 0);
    }
    // A plain catch or a long-range save ends here, so it never reaches the competition or score
    // lines.
    if (v.caught || v.longShotLine) {
        if (k == 2 && h != 2) summaryLine(804, 0, 8);
        return;
    }
    if (s.shotDetail & 2) summaryLine(774, 0x1000000, 0);
    if (s.shotDetail & 0x10) summaryLine(765, 0x8000, 0);
    if (s.saveStreak == 2) summaryLine(806, 0, 0x20);
    if (s.saveStreak == 3) summaryLine(807, 0, 0x40);
    if (s.saveStreak > 3) summaryLine(808, 0, 0x80);
    if (const AiAudioPlayerCounters* c = countersOf(v.shooter)) {
        if (c->c > 3 && c->a == 0) summaryLine(775, 0x2000000, 0);
        if (c->a == 3) summaryLine(776, 0x4000000, 0);
        if (c->a == 4) summaryLine(777, 0x8000000, 0);
        if (c->a == 5) summaryLine(778, 0x10000000, 0);
        if (c->a > 5) summaryLine(779, 0x20000000, 0);
    }
    const bool early = AiAUDIO_isEarlyInMatch();
    if (AiAUDIO_getTeamCount(sSide) == 1)
        early            ? summaryLine(756, 0x40, 0)
        : ms.period == 0 ? summaryLine(755, 0x20, 0)
                         : summaryLine(757, 0x80, 0);
    // threatsFaced also counts keeper events that were dropped before any line was chosen, so one
    // such event earlier in the match rules these lines out.
    if (saves == 1 && s.threatsFaced[gSide] == 1) {
        if (sGoals == 0)
            early            ? summaryLine(760, 0x400, 0)
            : ms.period == 0 ? summaryLine(759, 0x200, 0)
                             : summaryLine(761, 0x800, 0);
        else
            summaryLine(758, 0x100, 0);
    }
    if (ms.period == 0 && ms.periodSeconds < 20)
        summaryLine(802, 0, 2);
    else if (ms.period == 1 && AiAUDIO_getPlayerCount(v.shooter) == 1 && !AiAUDIO_isLateInMatch() &&
             !EXCITE_isExtraTime())
        summaryLine(773, 0x800000, 0);
    if (within(s.throughOnKeeperTick, 200)) summaryLine(763, 0x2000, 0);
    if (within(s.keeperLostBallTick, 250)) summaryLine(766, 0x10000, 0);
    const int gMen = AI::MATCH_team(gSide).count, sMen = AI::MATCH_team(sSide).count;
    if (gMen < sMen) summaryLine(768, 0x40000, 0);
    if (gMen > sMen) summaryLine(769, 0x80000, 0);
    // With 2 goals conceded this needs at least 7 saves, because 3 * 2 = 6 must be less than the
    // save count. With one goal or none the line is left out.
    if (sGoals > 1 && 3 * sGoals < saves) summaryLine(770, 0x100000, 0);
    const AI::PitchGeometry& f = AI::FIELD_get();
    // The kick began within 288 of a goal line and at least 560 to the side of the middle, so
    // close to the corner of the pitch.
    if (v.shooter == s.lastKicker && std::fabs(s.kickStart[2]) >= f.halfLength - 288.0f &&
        std::fabs(s.kickStart[0]) >= 480.0f + 80.0f)
        summaryLine(803, 0, 4);
    const AiAudioPlayerCounters* kc = countersOf(v.keeper);
    // A keeper without counters is treated as a starter, so the lines below remain possible for
    // him.
    const bool starter = !kc || kc->flag == 0;
    if (starter && sGoals >= 4 && sGoals > saves) summaryLine(801, 0, 1);
    if (starter && saves > shooterTeamSaves && saves >= 5) {
        if (sGoals > gGoals) summaryLine(771, 0x200000, 0);
        if (sGoals < gGoals) summaryLine(772, 0x400000, 0);
    }
    if (h == 2 && k != 7 && v.owns) summaryLine(764, 0x4000, 0);
    // In the first period nothing is said while it is still early. From the second period on, the
    // early test no longer matters.
    if (saves > 2 && sGoals == 0) {
        const bool shutOut = gGoals == 0 && shooterTeamSaves != 0;
        if (ms.period >= 1)
            shutOut ? summaryLine(750, 1, 0) : summaryLine(752, 4, 0);
        else if (!early)
            shutOut ? summaryLine(751, 2, 0) : summaryLine(753, 8, 0);
    }

    const bool goalless = gGoals == 0 && sGoals == 0;
    // This must run before the score test below, which looks at queue 5: a queued competition line
    // makes the score line due without a roll of percent().
    if (!goalless && AiAUDIO_isKnockoutMatch()) competitionLines(gSide);

    if (goalless || !(percent() < 50 || AiAUDIO_getQueueCount(5) != 0)) return;
    // Seen from the keeper's side: at 1-2 against him d is -1, which picks 1627 late in the match
    // and 1633 before that.
    const int d = gGoals - sGoals;
    if (AiAUDIO_isLateInMatch() || EXCITE_isExtraTime()) {
        if (d == 0) queue(1631, 4, 22, {16});
        if (d == -1) queue(1627, 4, 22, {64});
        if (d < -1) queue(1628, 4, 22, {2});
        if (d == 1) queue(1629, 4, 22, {4});
        if (d >= 2 && saves >= 3) queue(1630, 4, 22, {8});
        return;
    }
    // With no competition line this is a second roll, so both must come out under 50. Leaving here
    // leaves queue 4 empty, and the caller then drops queue 5.
    if (early || (percent() > 49 && AiAUDIO_getQueueCount(5) == 0) || saves < 3) return;
    if (d == 0) queue(1636, 4, 22, {512});
    if (d == -1) queue(1633, 4, 22, {64});
    if (d < -1) queue(1632, 4, 22, {32});
    if (d == 1) queue(1634, 4, 22, {128});
    if (d >= 2) queue(1635, 4, 22, {256});
}

} // namespace keeper_saves

void AiAUDIO_onKeeperSave(AI::MatchPlayer* keeper, int kind, int hold, int /*flag*/) {
    using namespace play_common;
    AiAudioState& s = AiAUDIO_state();
    const AI::BallState& ball = AI::BALL_get();
    // These are cleared before any test, so even an event without a keeper or one that is later
    // ignored ends the pass and goal-bound tracking.
    s.groundPassCount = 0;
    s.longForwardPassTick = 0;
    s.goalBoundFlag = 0;
    if (!keeper) return;
    // Counted ahead of the filters below, so this is a count of keeper events and not of saves
    // spoken about.
    if (keeper->side >= 0 && keeper->side <= 1) ++s.threatsFaced[keeper->side];
    if (s.goalPendingTeam != 2 || !playPhase() || s.awardPending) return;
    AI::MatchPlayer* shooter = ball.previousOwner;
    // If the ball came from nobody or from the keeper himself, the last kicker of the other team
    // is taken as the shooter.
    if (!shooter || shooter == keeper) shooter = ball.lastKickerOfTeam[1 - keeper->side];
    if (!shooter || within(s.lastSaveTick, 150)) return;
    const int prev = previousAttackState();

    // A team-mate's pass back that the keeper picked up (the team's back-pass flag is set by
    // its outfield player's kick).
    const bool backPassKick = (s.kickKind & 2) && inPenaltyArea(keeper) && !inPenaltyArea(shooter);
    // A team-mate's pass needs an outfield player who is not the current tackler; kind 10 is
    // enough whichever side the ball came from. Either way it leaves without touching the save
    // tick or the streak.
    if (backPassKick &&
        ((shooter->side == keeper->side && shooter->role != 0 && shooter != s.tackler) ||
         kind == 10)) {
        say(1463, 15, {1, 1});
        return;
    }
    if (shooter->side == keeper->side) return;
    // The keeper had the ball before and still has it, so nothing was saved.
    if (ball.previousOwner == keeper && ball.owner == keeper) return;
    if ((ball.flags & 2) || (!ball.owner && AI::BALLPATH_isGoalPredicted()) || prev == 7) return;
    if (shooter->role == 0 && (prev == 8 || prev == 9)) return;

    // Penalties leave here after the rating and the shooter's count. The streak and the resets at
    // the end of this function are not touched for them.
    if (shootOut() || prev == 4 || AI::MATCH_state().restartKind == 4) {
        EXCITE_addPlayerRating(10, 1, keeper);
        AiAUDIO_countC(shooter);
        AiAUDIO_onPenaltySave(keeper, kind, hold);
        return;
    }
    if (AI::MATCH_team(keeper->side).goalkeeper != keeper) return;

    const int saves = teamSaves(keeper->side);
    // The streak moves only when the save count rose by exactly one. Going from 2 to 3 saves 200
    // ticks after the last one turns a streak of 1 into 2; after 400 ticks it restarts at 1.
    if (saves >= 2 && saves == s.lastSaveStatCount + 1)
        s.saveStreak = since(s.lastSaveTick) >= 350 ? 1 : uint16_t(s.saveStreak + 1);
    s.lastSaveStatCount = saves;

    keeper_saves::Save v{keeper, shooter, kind,  hold, ball.owner == keeper,
                         false,  false,   false, false};
    const AI::MatchPlayer* kicker = s.lastKicker;
    // A shot, a lofted ball or either long kick from the attacking zone is marked as a shot in
    // flight. This has to come before fromShot, which reads that mark; lofted stays false for
    // kicks from elsewhere.
    if (kicker && AiAUDIO_zoneOf(kicker->side, s.kickStart[2]) == AIZONE_ATTACKING &&
        (s.kickKind & 0x3c)) {
        EXCITE_setShotInFlight();
        v.lofted = (s.kickKind & 8) != 0;
    }
    v.fromShot = prev != 2 && ((s.kickKind & 4) || EXCITE_get().shotInFlight);
    if (v.fromShot) {
        EXCITE_rateKeeperSave(kind, keeper, shooter, hold);
        AiAUDIO_countC(shooter);
    }
    v.spilled = !ball.owner && !AI::BALLPATH_isOutPredicted();
    v.cross = kicker && EXCITE_isCrossIntoBox(shooter, s.kickStart, keeper);
    v.summaryWanted = v.fromShot;
    // Emptied before the first line is queued, so that the flush below speaks about this save
    // alone.
    AiAUDIO_clearQueues();

    keeper_saves::kindLines(v);

    // A run of saves.
    if (s.saveStreak > 1 && within(s.lastSaveTick, 250) && s.lastSaveSpilled && v.spilled)
        keeper_saves::saveLine(1580, 2, 0);
    else if (v.owns && s.saveStreak == 2 && kind != 8 && kind != 9 && kind != 11)
        keeper_saves::saveLine(1581, 4, 0);
    s.lastSaveSpilled = v.spilled ? 1 : 0;

    if (shooter == kicker && !v.lofted && kind != 8 && kind != 9 && kind != 11) {
        if (v.fromShot && AiAUDIO_distanceToAttackedGoal(shooter) <= 720.0f)
            v.owns ? keeper_saves::saveLine(1583, 0x10, 0) : keeper_saves::saveLine(1584, 0x20, 0);
        // A loose ball that is going to stay in play cancels the summary, even after a real shot.
        // A held ball from a long kick gets 1612 instead and keeps it.
        if (!v.longShotLine && !v.caught) {
            if (v.owns && (s.kickKind & 0x30))
                keeper_saves::saveLine(1612, 0, 8);
            else if (!v.owns && !AI::BALLPATH_isOutPredicted())
                v.summaryWanted = false;
        }
    }
    if (v.summaryWanted) keeper_saves::summaryLines(v);

    // Competition lines have no meaning here without the score line of queue 4, so they are
    // dropped before the flush if that is missing.
    if (AiAUDIO_getQueueCount(4) == 0) AiAUDIO_clearQueue(5);
    AiAUDIO_flushQueues();
    // The tick and the run state are reset only now, because the lines above compare against their
    // old values. Clearing them keeps one run or lost ball from being mentioned again at the next
    // save.
    s.lastSaveTick = now();
    s.beatenPlayerTick = s.throughOnKeeperTick = s.clearRunTick = s.beatenKeeperTick = 0;
    for (uint32_t& t : s.boxPassTicks)
        t = 0;
    s.keeperLostBallTick = 0;
    s.dribbler = nullptr;
    s.gainPosition = 0;
    s.lastSaveTeam = int16_t(keeper->side);
}

void AiAUDIO_onPenaltySave(AI::MatchPlayer* keeper, int kind, int hold) {
    using namespace play_common;
    AiAudioState& s = AiAUDIO_state();
    if (!keeper) return;
    // With either of these shoot-out flags set no save line is spoken. A pending line of kind 2 is
    // left instead, unless another is already waiting.
    if (shootOut() &&
        (AI::SHOOTOUT_get().flags & (AI::SHOOTOUT_MISS_LOSES | AI::SHOOTOUT_DECIDED))) {
        if (!s.pendingShootoutLine) s.pendingShootoutLine = 2;
        return;
    }
    if (within(s.lastSaveTick, 50)) return;
    s.lastSaveTick = now();
    s.lastSaveTeam = int16_t(keeper->side);
    AiAUDIO_clearQueues();
    struct Row {
        int kind, speechId;
        int32_t flag;
    };
    // Kinds missing from this table, such as 2, are judged by hold instead: hold 1 or 2 gives
    // 1501, and any other hold queues both 1499 and 1500.
    static constexpr Row kRows[] = {{0, 1508, 0x200000}, {1, 1504, 0x20000}, {3, 1498, 2048},
                                    {4, 1497, 1024},     {5, 1495, 256},     {6, 1502, 0x8000},
                                    {7, 1506, 0x80000}};
    bool known = false;
    for (const Row& r : kRows)
        if (r.kind == kind) {
            queue(r.speechId, 1, 16, {2, r.flag});
            known = true;
        }
    if (!known && (hold == 1 || hold == 2)) {
        queue(1501, 1, 16, {2, 0x4000});
    } else if (!known) {
        queue(1499, 1, 16, {2, 4096});
        queue(1500, 1, 16, {2, 8192});
    }
    AiAUDIO_flushQueues();
}
