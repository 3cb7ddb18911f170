// Period and result summaries: the kick-off and period lines, the half-time score with a word on
// how the match has gone, the full-time result and what it means for the user's side, the end
// of extra time and of a shoot-out, and the offer of highlights. Most lines are one speech event
// whose arguments are bit flags built from the match so far.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/stoppage_support.h"
#include "audio/crowd/crowd_excitement.h"

#include "gamedb/match_context.h"
#include "gamedb/team_sheet.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/rules/tie_rules.h"
#include "system/settings_database.h"

namespace periods {

using namespace stoppage;

// Higher score above 4 and the lower less than half of it.
bool rout(int h, int l) {
    // At 5-2 this is 4 < 5 and true; at 6-3 it is 6 < 6 and false, so exactly half does not count.
    // The arguments are not sorted here, so the caller must pass the higher score first.
    return h > 4 && 2 * l < h;
}

// Runs for restarts after goals as well as for the start of a period, so the run, pass and foul
// tracking is reset before the period clock is looked at.
void onKickOff() {
    // As a named local this lives until the function returns, so it spans each post below it.
    SituationScope family(SituationFamily::Period);
    AiAudioState& s = AiAUDIO_state();
    s.clearRunTick = s.throughOnKeeperTick = s.beatenPlayerTick = 0;
    s.attackPassCount = s.groundPassCount = 0;
    s.keeperFouledBy = s.defenderFouledBy = nullptr;
    s.zoneTime = 0;
    // Sides are numbered 0 and 1, so 2 stands for neither of them.
    s.goalPendingTeam = 2;
    s.lastClockLineTime = AiAUDIO_scaledClock();
    s.lastAnnounceTick = now();
    // The queues are emptied before the period line is posted; doing it afterwards could drop that
    // line too.
    AiAUDIO_clearQueues();
    // Only the kick-off that starts a period has a line; one after a goal restarts in silence.
    const AI::MatchState& ms = AI::MATCH_state();
    if (ms.periodSeconds < 2) {
        int h = 0, l = 0;
        AiAUDIO_getScores(&h, &l);
        // Periods 0 and 1 each have their own bit and later ones pass 0. The rout bit is added for
        // period 1 alone, when the score at the break was already one-sided.
        const int a = ms.period == 0 ? 0x40000 : ms.period == 1 ? 0x80000 : 0;
        const int b = ms.period == 1 && rout(h, l) ? 0x400000 : 0;
        postPeriodLine(a, b);
    }
    s.sentenceStartTick = now();
}

// Maps the period to one flag. The shoot-out test comes first because it must win over whatever
// period number is current. Period 0 matches no branch, leaves b at 0 and so posts nothing, yet
// the result is still true.
bool onPeriodStart() {
    SituationScope family(SituationFamily::Period);
    const int period = AI::MATCH_state().period;
    int h = 0, l = 0;
    AiAUDIO_getScores(&h, &l);
    int b = 0;
    if (shootOut())
        b = 0x800000;
    else if (period == 1)
        b = rout(h, l) ? 0x400000 : 0x200000;
    else if (period == 2)
        b = 0x80000;
    else if (period == 3)
        b = 0x100000;
    else if (period == 4)
        b = 0x800000;
    if (b) postPeriodLine(0, b);
    return true;
}

// ---- Results ---------------------------------------------------------------------------

void sayResult() {
    // Starts from the word for a draw and replaces it when the winning side is 0 or 1. With
    // shootoutLineKind 1 an extra bit joins the plain win or loss word: 0x410000 is 0x10000 plus
    // 0x400000, and 2080 is 32 plus 2048.
    const AiAudioState& s = AiAUDIO_state();
    const int winner = AiAUDIO_getWinningSide(), user = AiAUDIO_getUserSide();
    int32_t w = 0x8000;
    if (winner == user)
        w = s.shootoutLineKind == 1 ? 0x410000 : 0x10000;
    else if (winner != 2)
        w = s.shootoutLineKind == 1 ? 2080 : 32;
    int h = 0, l = 0;
    AiAUDIO_getScores(&h, &l);
    // An exact score line is asked for only while both scores are 6 or less; 7-1 sends 0 and
    // leaves the result word to stand alone.
    const int32_t score = h <= 6 && l <= 6 ? int32_t(AiAUDIO_ctxScoreLine(h, l)) : 0;
    AUDIO_postSpeechEvent(71, 2, w, score);
}

// Any winning side other than the user's, including 2 for a draw, takes the second branch.
void sayWinnerLine() {
    AiAUDIO_clearQueues();
    if (AiAUDIO_getWinningSide() == AiAUDIO_getUserSide())
        AUDIO_postSpeechEvent(77, 3, 0, 0, 32);
    else
        AUDIO_postSpeechEvent(77, 3, 64, 0, 0);
}

void offerHighlights() {
    if (AiAUDIO_countHighlights(0) == 0 && !isExtraTime()) {
        AUDIO_postSpeechEvent(74, 1, 1);
        AiAUDIO_state().secondHalfLineSaid = 1;
    }
}

// A side clearly ahead on a count: 4 x the other's below 3 x its own.
int clearlyAhead(int a0, int a1) {
    // Cross-multiplying avoids division, so zero counts need no special case and nothing is
    // rounded. 8 against 5 gives 20 < 24 and returns 0; 8 against 6 gives 24 < 24, which fails, so
    // the answer is 2 for neither. The result is an argument position, which equals a side number
    // only if the caller passes side 0 first.
    if (4 * a1 < 3 * a0) return 0;
    if (4 * a0 < 3 * a1) return 1;
    return 2;
}

// Adds the three zone counters of one side; the callers compare the two totals as possession.
int possessionTotal(int side) {
    const AI::MatchStats& st = AI::STATS_side(side);
    return st.zoneTicks[0] + st.zoneTicks[1] + st.zoneTicks[2];
}

// Adds up the saves of the players in the first 11 slots. Empty slots and players without a
// statistics row are skipped and count as no saves.
int savesOf(int side) {
    const AI::TeamRecord& team = AI::MATCH_team(side);
    int n = 0;
    for (int i = 0; i < team.count && i < 11; ++i)
        if (team.players[i])
            if (const AI::MatchStatsPlayerRow* row =
                    AI::STATS_rowOf(side, team.players[i]->playerId))
                n += row->saves;
    return n;
}

// Without a team sheet the side number itself is sent in place of the team id.
int32_t sheetValue(int side) {
    const TeamSheet* sheet = TEAMSHEET_get();
    return sheet ? sheet->teams[side].teamId : side;
}

// Builds one flag word from independent tests and posts it even when no test has set a bit. Here p
// and q hold real side numbers, because side 0 is passed first, so they can be compared directly
// with the leading side.
void sayMatchStatistics() {
    const AiAudioState& s = AiAUDIO_state();
    int h = 0, l = 0;
    AiAUDIO_getScores(&h, &l);
    const AI::MatchStats &t0 = AI::STATS_side(0), &t1 = AI::STATS_side(1);
    const int zones[3] = {t0.zoneTicks[0] + t1.zoneTicks[0], t0.zoneTicks[1] + t1.zoneTicks[1],
                          t0.zoneTicks[2] + t1.zoneTicks[2]};
    const int total = zones[0] + zones[1] + zones[2];
    // With no zone time recorded the fixed shares 33, 33 and 34 avoid a division by zero. They
    // pass the middle test below (under 45) and fail the one that wants both ends under 30.
    const int defensive = total ? zones[0] * 100 / total : 33;
    const int middle = total ? zones[1] * 100 / total : 33;
    const int attacking = total ? zones[2] * 100 / total : 34;
    const int p = clearlyAhead(possessionTotal(0), possessionTotal(1));
    // A lead in attempts is judged only once one side has at least 3; otherwise 1 against 0 would
    // already count as clearly ahead.
    const int q = t0.shotAttempts > 2 || t1.shotAttempts > 2
                      ? clearlyAhead(t0.shotAttempts, t1.shotAttempts)
                      : 2;
    int32_t f = 0;
    // For a level or one-goal score that is not 0-0, the low bits hold one of four values, by
    // whether attempts and possession have a clear leader. At 1-0 with attempts 6 to 2 and even
    // possession, q is 0 and p is 2, giving 9. Since f is still 0 here, += simply sets it.
    if (h - l <= 1 && h >= 1) {
        f += q == 2 ? (p == 2 ? 3 : 6) : (p == 2 ? 9 : 12);
        if (l > 0 && s.maxGoalDifference < 2) f |= 0x80000;
    }
    const int leader = AiAUDIO_getWinningSide();
    // Applies only when the user's side is in front. The second value of each pair covers both an
    // even count and one led by the opponent.
    if (leader != 2 && leader == AiAUDIO_getUserSide()) {
        f |= p == leader ? 0x2000000 : 0x800000;
        f |= q == leader ? 0x1000000 : 0x400000;
    }
    if (h <= 1 && l <= 1) {
        bool quiet = true;
        // Each side's count is raised by the penalties the other side conceded, and both sums must
        // be 3 or less. A count of 2 with one such penalty passes; with two it does not.
        for (int side = 0; side < 2; ++side)
            quiet = quiet && AiAUDIO_getTeamCount(side) + s.penaltiesConceded[1 - side] <= 3;
        if (quiet) f |= 0x10;
        if (savesOf(0) > 2 && savesOf(1) > 2) f |= 0x20;
    }
    // Integer division rounds the shares down. This block and the next can both apply: shares of
    // 28, 44 and 28 satisfy each condition.
    if (middle < 45) {
        if (h <= 1 && t0.shotAttempts + t1.shotAttempts > 4) f |= 0x2000;
        // 3-1 qualifies here, as 2 < 3, but not for the similar flag in the next block, which
        // needs at least 4 goals from the higher side.
        if (h > 2 && l > 0 && 2 * l < h) f |= 0x4000;
        if (h > 2 && l > 2) f |= 0x1000;
    }
    if (defensive < 30 && attacking < 30) {
        if (h <= 1) f |= 0x20000;
        if (h > 3 && l > 0 && 2 * l < h) f |= 0x8000;
        if (h > 2 && l > 2) f |= 0x10000;
    }
    const int injuries = AI::STATS_get().injuryCount;
    // One and more than one have separate bits, so at most one of the pair is set; the penalty and
    // sending-off counts below follow the same pattern.
    if (injuries == 1) f |= 0x400;
    if (injuries > 1) f |= 0x80;
    const int penaltyGoals = s.teamShootoutGoals[0] + s.teamShootoutGoals[1];
    if (penaltyGoals == 1) f |= 0x800;
    if (penaltyGoals > 1) f |= 0x100;
    const int sentOff = s.sentOffCount[0] + s.sentOffCount[1];
    if (sentOff == 1) f |= 0x200;
    if (sentOff > 1) f |= 0x40;
    bool awayLevel = false;
    if (AiAUDIO_isLevelOnAggregate(&awayLevel)) f |= awayLevel ? 0x200000 : 0x100000;
    const int user = AiAUDIO_getUserSide();
    AUDIO_postSpeechEvent(80, 3, f, int32_t(AiAUDIO_ctxScoreSituation(user)), sheetValue(user));
}

// Works from the user's point of view: y collects the reasons for a win, w those for a defeat and
// x those for a draw. One branch runs, so the other two words stay 0 until the post.
void sayMatchSummary() {
    const AiAudioState& s = AiAUDIO_state();
    const int u = AiAUDIO_getUserSide(), o = 1 - u;
    const int gu = goalsOf(u), go = goalsOf(o);
    const int nu = onPitch(u), no = onPitch(o);
    const int au = AiAUDIO_getTeamCount(u), ao = AiAUDIO_getTeamCount(o);
    // The user's count is passed first, so 0 means the user's side and 1 the opponent, whatever
    // their side numbers. Possession below is read the same way.
    const int attempts = au > 2 || ao > 2 ? clearlyAhead(au, ao) : 2; // 0: U, 1: O
    const int possession = clearlyAhead(possessionTotal(u), possessionTotal(o));
    const TeamSheet* sheet = TEAMSHEET_get();
    // Without a sheet both strengths are 0, so the flags for a gap of 5 or more stay clear and the
    // one for near-equal teams is set.
    const int vu = sheet ? sheet->teams[u].strength : 0, vo = sheet ? sheet->teams[o].strength : 0;
    const int winner = AiAUDIO_getWinningSide();
    int32_t w = 0, x = 0, y = 0;
    if (winner == u) {
        if (s.routTeam == u) y |= 2;
        if (s.ownGoalLeadTeam == u) y |= 0x4000;
        // A lead from a penalty is mentioned only when the final margin is a single goal, where
        // that goal made the difference.
        if (s.penaltyLeadTeam == u && gu - go == 1) y |= 0x8000;
        if (nu < no && s.fewerMenLeadTeam == u) y |= 0x80;
        // Here an early lead counts only up to a two-goal win; the defeat branch has no such
        // limit.
        if (s.earlyLeadTeam == u && gu - go <= 2) y |= 4;
        if (s.lateLeadTeam == u) y |= 0x40;
        if (attempts == 0) y |= 0x1000;
        if (attempts == 1) y |= 0x200;
        if (vu - vo > 4) y |= 1;
        if (vo - vu > 4) y |= 0x80000;
        if (nu > no && s.moreMenLeadTeam == u) y |= 0x400;
        if (go == 0) y |= 0x10000;
        // 6-2 qualifies, as 4 < 6, and 6-3 does not.
        if (gu > 5 && 2 * go < gu) y |= 0x2000;
        if (possession == 0) y |= 0x800;
        if (possession == 1) y |= 0x100;
        // Gaps of 2 to 4 in strength set none of the three strength flags.
        if (vu - vo <= 1 && vo - vu <= 1) y |= 8;
    } else if (winner == o) {
        if (s.routTeam == o) w |= 4;
        if (s.ownGoalLeadTeam == o) w |= 0x8000;
        if (no < nu && s.fewerMenLeadTeam == o) w |= 0x800;
        if (no > nu && s.moreMenLeadTeam == o) w |= 0x100;
        if (s.penaltyLeadTeam == o && go - gu == 1) w |= 0x10000;
        if (s.earlyLeadTeam == o) w |= 8;
        if (s.lateLeadTeam == o) w |= 0x80;
        if (attempts == 0) w |= 0x2000;
        if (attempts == 1) w |= 0x400;
        if (possession == 0) w |= 0x1000;
        if (possession == 1) w |= 0x200;
        if (vu - vo > 4) w |= 2;
        if (vo - vu > 4) w |= 0x100000;
        if (gu == 0) w |= 0x20000;
        if (go > 5 && 2 * gu < go) w |= 0x4000;
        if (vu - vo <= 1 && vo - vu <= 1) w |= 0x10;
    } else {
        if (s.routTeam == o) x |= 8;
        if (s.routTeam == u) x |= 4;
        if (vo - vu >= 5) x |= 0x2000;
        if (vu - vo >= 5) x |= 2;
        if (gu == 0 && go == 0) x |= 0x1000;
        // The user's side has more men on the pitch here, and either mark is enough: the opponent
        // having led with fewer, or the user's side having led with more. The next line is the
        // mirror case.
        if (no < nu && (s.fewerMenLeadTeam == o || s.moreMenLeadTeam == u)) x |= 0x200;
        if (nu < no && (s.moreMenLeadTeam == o || s.fewerMenLeadTeam == u)) x |= 0x20;
        if (attempts == 0) x |= 0x800;
        if (attempts == 1) x |= 0x80;
        if (possession == 0) x |= 0x400;
        if (possession == 1) x |= 0x40;
        if (s.maxGoalDifference < 2) x |= 1;
        if (gu > 6) x |= 0x100;
        if (vu - vo <= 1 && vo - vu <= 1) x |= 0x10;
    }
    // Bit 1 of the first word is set whatever the result, and no branch above uses it for a
    // reason. After a win the first word is therefore exactly 1.
    AUDIO_postSpeechEvent(77, 3, w | 1, x, y);
}

// ---- What the result means in a competition (type 69 (h, g, e, f)) ------------------------

struct Sides {
    // Filled by sides(): the user's side, the other side, the tie winner, the table position and
    // the competition kind. When the tie winner is neither side, tU() and tO() are both false,
    // which the callers treat as a tie still open.
    int u, o, t, v, k;
    bool tU() const { return t == u; }
    bool tO() const { return t == o; }
};

Sides sides() {
    const int u = AiAUDIO_getUserSide();
    return {u, 1 - u, AiAUDIO_getTieWinner(), AiAUDIO_getTablePosition(), competitionKind()};
}

// Returns true so that callers can pass it on as "a line was spoken"; a false from the functions
// built on it makes their callers fall back to a plain result.
bool title(int h, int g, int e, int f) {
    AUDIO_postSpeechEvent(69, 4, h, g, e, f);
    return true;
}

// Also records that the line settled the competition. The shoot-out and abandonment endings read
// titleLineSaid and then cut the closing summary short.
bool titleDecided(int h, int g, int e, int f) {
    AiAUDIO_state().titleLineSaid = 1;
    return title(h, g, e, f);
}

// Where the result leaves the user's side in a league table.
struct TableFlags {
    // One flag for each outcome of tableRule. The callers fill this by position, so reordering the
    // fields would silently swap the lines.
    int mid, base, top, low, bottom;
};

// Sorts the position into bands. Say the A and B positions are 3 and 6, the first place value is 1
// and the sixth is 7: place 1 gives top, 2 gives base, 7 gives low and 8 gives bottom. Places 3 to
// 5 give mid, or false while it is too early. An unknown position or no match context also returns
// false, and nothing is posted.
bool tableRule(const Sides& x, const TableFlags& t) {
    const MatchContext* c = MATCHCONTEXT_get();
    if (x.v == MATCHCONTEXT_UNKNOWN || !c) return false;
    const int c1 = AiAUDIO_getTablePlaceValue(x.u, 1), c6 = AiAUDIO_getTablePlaceValue(x.u, 6);
    int f = t.base;
    if (x.v >= AiAUDIO_getResultPositionB(x.u)) {
        f = x.v < c6 + 1 ? t.low : t.bottom;
    } else if (x.v >= AiAUDIO_getResultPositionA(x.u)) {
        // Between the best and the worst place it can reach: worth a word only at the end.
        const int played = x.u == 0 ? c->homeGamesPlayed : c->awayGamesPlayed;
        // With 6 games per team, 3 played is too few and 4 is enough.
        if (played < c->groupGamesPerTeam - 2) return false;
        f = t.mid;
    } else if (x.v < c1 + 1) {
        f = t.top;
    }
    return title(2, 0, 0, f);
}

int tieFlag(const Sides& x) {
    return x.tU() ? 1024 : x.tO() ? 64 : 32;
}

// Tries to state the result as its meaning in the competition. It returns false only through
// tableRule, in kind 2, and the caller then says the ordinary result.
bool speakTitleOutcome() {
    const Sides x = sides();
    const int winner = AiAUDIO_getWinningSide();
    if (winner == x.u) {
        switch (x.k) {
        case 1:
            return title(64, 0, tieFlag(x), 0);
        case 2:
            return tableRule(x, {0x800000, 0x400000, 0x10000000, 0x20000000, 0x200000});
        case 5:
            return title(x.tU() || x.tO() ? 32 : 16, 0, tieFlag(x), 0);
        case 6:
            if (x.tU()) return titleDecided(16, 512, 0, 0);
            // Winning the match and winning the tie are separate: here the user's side won on the
            // day but the opponent takes the tie.
            if (x.tO()) return titleDecided(8, 0, 64, 0);
            return title(8, 0x800000, 0, 0);
        default:
            return title(8, 0, tieFlag(x), 0);
        }
    }
    const bool lost = winner == x.o;
    MatchContext* c = MATCHCONTEXT_get();
    // The mark is cleared as it is used, so one mark yields one such line. Returning true keeps
    // the ordinary result from being said as well.
    if (lost && c && c->replayMark) {
        c->replayMark = 0;
        AUDIO_postSpeechEvent(114, 1, 8192);
        return true;
    }
    // Six separate bits: defeat or draw, each split by whether the user's side, the opponent or
    // nobody has won the tie. The cast is there because 0x80000000 is too large for a signed int.
    const int g = lost ? (x.tU()   ? 0x10000000
                          : x.tO() ? 0x1000000
                                   : 0x800000)
                       : (x.tU()   ? int(0x80000000u)
                          : x.tO() ? 0x40000000
                                   : 0x20000000);
    switch (x.k) {
    case 1:
        return title(64, g, 0, 0);
    case 2:
        return lost ? tableRule(x, {512, 256, 0x4000, 0x8000, 128})
                    : tableRule(x, {0x40000, 0x20000, 0x80000, 0x100000, 0x10000});
    case 5:
        // When the user's side has won the tie the second argument equals g; only the first
        // changes, from 8 to 32.
        return x.tU() ? title(32, lost ? 0x10000000 : int(0x80000000u), 0, 0) : title(8, g, 0, 0);
    case 6:
        if (x.tU()) return titleDecided(16, 512, 0, 0);
        if (x.tO()) return titleDecided(16, 1, 0, 0);
        return title(lost ? 16 : 8, lost ? 0x800000 : 0x20000000, 0, 0);
    default:
        return title(8, g, 0, 0);
    }
}

// Picks one of six bits from win or defeat and the kind of shoot-out line. Kind 2 competitions
// return false, so the plain result is said instead.
bool speakShootoutTitle() {
    const Sides x = sides();
    const int kind = AiAUDIO_state().shootoutLineKind;
    const bool won = AiAUDIO_getWinningSide() == x.u;
    const int f = won ? (kind == 1   ? 0x8000
                         : kind == 3 ? 0x10000
                                     : 0x20000)
                      : (kind == 1   ? 32
                         : kind == 3 ? 64
                                     : 128);
    switch (x.k) {
    case 1:
        return title(64, f, 0, 0);
    case 2:
        return false;
    case 5:
        // The && stops before title() on a defeat, so nothing is posted and the false result leads
        // to the plain line.
        return won && title(32, f, 0, 0);
    case 6:
        return titleDecided(16, f, 0, 0);
    default:
        return title(8, f, 0, 0);
    }
}

// Uses the same table bands as tableRule for kind 2, but the middle band returns false however
// many games are played. Anything but a win by the user's side, a draw included, is worded as not
// won.
bool speakAbandonedTitle() {
    const Sides x = sides();
    const bool won = AiAUDIO_getWinningSide() == x.u;
    if (x.k == 2) {
        if (x.v == MATCHCONTEXT_UNKNOWN) return false;
        const int c1 = AiAUDIO_getTablePlaceValue(x.u, 1), c6 = AiAUDIO_getTablePlaceValue(x.u, 6);
        int f;
        if (x.v < AiAUDIO_getResultPositionB(x.u)) {
            if (x.v >= AiAUDIO_getResultPositionA(x.u)) return false;
            f = x.v < c1 + 1 ? (won ? 0x4000000 : 4096) : (won ? 0x400000 : 2048);
        } else {
            f = x.v < c6 + 1 ? (won ? 0x8000000 : 8192) : (won ? 0x1000000 : 1024);
        }
        return title(2, 0, 0, f);
    }
    if (won) {
        const int e = x.tU() ? 16 : x.tO() ? 8 : 4;
        if (x.k == 1) return title(64, 0, e, 0);
        if (x.k == 6) {
            if (x.tU()) return titleDecided(8, 0x100000, 0, 0);
            if (x.tO()) return titleDecided(8, 0, 8, 0);
            return title(8, 0, 4, 0);
        }
        return title(x.k == 5 && x.tU() ? 32 : 8, 0, e, 0);
    }
    if (x.k == 6) {
        if (x.tU()) return titleDecided(16, 512, 0, 0);
        if (x.tO()) return titleDecided(16, 8, 0, 0);
        return title(16, 0x100000, 0, 0);
    }
    const int d = x.tU() ? 0x400000 : x.tO() ? 0x200000 : 0x100000;
    return title(x.k == 1 ? 64 : x.k == 5 && x.tU() ? 32 : 8, d, 0, 0);
}

// The competition after the match (type 78): the last round of a league, or the tie decided.
void sayAggregate() {
    const Sides x = sides();
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c) return;
    const int winner = AiAUDIO_getWinningSide();
    // Win, draw and defeat become rows 0, 1 and 2, which pick place values 1 to 3 and 4 to 6
    // below. A defeat has row 2 and so compares with values 3 and 6.
    const int row = winner == x.u ? 0 : winner == x.o ? 2 : 1;
    int32_t f = 0;
    if (x.k == 1 || x.k == 2) {
        const int played = x.u == 0 ? c->homeGamesPlayed : c->awayGamesPlayed;
        // Passes only when the games played are exactly one short of the total, such as 5 of 6.
        if (c->groupGamesPerTeam - played != 1) return;
        f = 1;
        if (x.v != MATCHCONTEXT_UNKNOWN && x.v >= AiAUDIO_getTablePlaceValue(x.u, 4 + row) + 1)
            f |= 4;
        if (x.v < AiAUDIO_getTablePlaceValue(x.u, 1 + row) + 1) f |= 2;
    } else {
        int m = goalsOf(x.u), l = goalsOf(x.o);
        int home = 0, away = 0;
        const bool twoLegs = AiAUDIO_getFirstLegGoals(&home, &away);
        // First-leg goals come by side number, not by user and opponent, so the user's side picks
        // home or away by its own number.
        if (twoLegs) m += x.u == 0 ? home : away, l += x.o == 0 ? home : away;
        // For a single match this is 2, so the checks against a first-leg winner below pass and
        // the margin alone decides.
        const int firstLegWinner = !twoLegs ? 2 : home > away ? 0 : away > home ? 1 : 2;
        const bool levelAggregate = twoLegs && m == l;
        const int lead = goalsOf(x.u) - goalsOf(x.o);
        int32_t close = 0;
        if (x.tO()) {
            f = x.k == 5 ? 64 : x.k == 4 ? 32 : 0;
            if (levelAggregate) f |= 1024;
            // A defeat by four or more, as at 0-4 where lead is -4, counts unless the user's side
            // had won the first leg. The branch for a tie won is the mirror image.
            if (firstLegWinner != x.u && -lead > 3) f |= 0x200;
            close = 0x80;
        } else if (x.tU()) {
            f = x.k == 5 ? 0x8000 : x.k == 4 ? 0x10000 : 0;
            if (levelAggregate) f |= 0x4000;
            if (firstLegWinner != x.o && lead > 3) f |= 0x2000;
            close = 0x800;
        }
        // Only a tie decided by a goal is a close one.
        if (m - l <= 1 && l - m <= 1) f |= close;
    }
    if (f) AUDIO_postSpeechEvent(78, 1, f);
}

// Tries the story line first, then the competition line, then the plain result, stopping at the
// first one spoken. The closing lines follow in a fixed order: aggregate, then match summary.
void sayFullTime() {
    const bool story = STORY_isActive() != 0;
    const bool storySpoke = (story || AiAUDIO_isGameMode7()) && AiAUDIO_sayStoryMoment();
    if (!storySpoke && !(competitionActive() && speakTitleOutcome())) sayResult();
    // A level story match, or a stage whose line is the story's last word, leaves the summary to
    // the story.
    if (story && ((STORY_getSideBits() & 2) || (STORY_getStageLineBit() & 0x10000))) return;
    if (competitionActive()) {
        const Sides x = sides();
        if (x.k != 6) sayAggregate();
        if (x.k == 6 && x.t != 2) {
            // Set here as well because a story line may have been spoken in place of the
            // competition line, in which case titleDecided never ran.
            AiAUDIO_state().titleLineSaid = 1;
            return;
        }
    }
    sayMatchSummary();
}

void sayHalfTime() {
    AiAudioState& s = AiAUDIO_state();
    int h = 0, l = 0;
    AiAUDIO_getScores(&h, &l);
    // Remembers a heavy half-time lead for the match summary at full time, which reads routTeam.
    // 7-3 qualifies, as 6 < 7. The scores cannot be level here, so the >= always finds the leader.
    if (h > 6 && 2 * l < h) s.routTeam = int16_t(goalsOf(0) >= goalsOf(1) ? 0 : 1);
    int32_t flag;
    // From 6 goals up a general flag replaces the exact score: 6-2 gives 0x800000 and 6-3 gives
    // 0x400000.
    if (h > 5 || l > 5)
        flag = 2 * l < h ? 0x800000 : 0x400000;
    else
        flag = int32_t(AiAUDIO_ctxScoreLine(h, l));
    AUDIO_postSpeechEvent(6, 1, flag);
    sayMatchStatistics();
}

void sayExtraTimeNext() {
    // A friendly outside game mode 7 has no extra time to announce: the result stands.
    const MatchContext* c = MATCHCONTEXT_get();
    if ((c ? c->stageKind : 0) == 0 && !AiAUDIO_isGameMode7()) {
        sayResult();
        return;
    }
    // Compares the goals of this match alone; in a two-legged tie extra time can follow an uneven
    // score, and that case sends the score situation along.
    if (goalsOf(0) == goalsOf(1))
        postPeriodLine(8, 0);
    else
        AUDIO_postSpeechEvent(3, 5, 8, 0, 0x1000000, STORY_getSpeechContextFlags(),
                              int32_t(AiAUDIO_ctxScoreSituation(AiAUDIO_getUserSide())));
}

void sayShootoutEnd() {
    AiAudioState& s = AiAUDIO_state();
    s.matchEndFlag = 1;
    // This must come before the titleLineSaid test, since speakShootoutTitle may set that flag
    // through titleDecided.
    if (!(competitionActive() && speakShootoutTitle())) sayResult();
    if (s.titleLineSaid) {
        AUDIO_postSpeechEvent(77, 3, 1, 0, 0);
        return;
    }
    sayWinnerLine();
    offerHighlights();
}

// Chooses the closing lines by period. matchEndFlag is cleared first and set again in the branches
// that end the match, before their lines are posted. A forfeit ends the match without a word.
void onHalfWhistle() {
    SituationScope family(SituationFamily::Period);
    AiAudioState& s = AiAUDIO_state();
    const AI::MatchState& ms = AI::MATCH_state();
    if (AI::STATS_isTeamForfeited(0) || AI::STATS_isTeamForfeited(1)) {
        s.matchEndFlag = 1;
        return;
    }
    s.matchEndFlag = 0;
    if (shootOut()) {
        // While the shoot-out is undecided the whistle passes in silence and matchEndFlag stays 0.
        if (AI::SHOOTOUT_get().flags & AI::SHOOTOUT_DECIDED) sayShootoutEnd();
        return;
    }
    // Phase 14 at the whistle: more play follows.
    const bool more = ms.phase == 14;
    switch (ms.period) {
    case 0:
        sayHalfTime();
        break;
    case 1:
        if (more) {
            sayExtraTimeNext();
        } else {
            s.matchEndFlag = 1;
            sayFullTime();
        }
        break;
    case 2:
    case 3:
        if (more) {
            postPeriodLine(ms.period == 2 ? 2 : 4, 0);
        } else {
            s.matchEndFlag = 1;
            sayFullTime();
        }
        break;
    case 4:
        // Period 4 ends the match whatever the phase, so more is not consulted.
        s.matchEndFlag = 1;
        sayFullTime();
        break;
    default:
        break;
    }
}

} // namespace periods

// Ends the commentary for a match that was broken off. The competition line is tried first and the
// plain event covers the cases where it does not apply or returns false. A level score is worded
// like a defeat, since only a win by the user's side is told apart.
void AiAUDIO_sayAbandonment() {
    AiAudioState& s = AiAUDIO_state();
    s.matchEndFlag = 1;
    const int user = AiAUDIO_getUserSide();
    const bool userWon = AiAUDIO_getWinningSide() == user;
    if (!stoppage::competitionActive() || !periods::speakAbandonedTitle())
        AUDIO_postSpeechEvent(71, 2, userWon ? 0x100000 : 1024, 0);
    // Once the competition has been settled by a line, the bare summary event is enough and no
    // highlights are offered.
    if (s.titleLineSaid) {
        AUDIO_postSpeechEvent(77, 3, 1, 0, 0);
        return;
    }
    AUDIO_postSpeechEvent(77, 3, userWon ? 0 : 32, 0, userWon ? 16 : 0);
    periods::offerHighlights();
}

// Connects the handlers above to the analyser table; until this has run, the table does not point
// to them.
void AiAUDIO_installPeriodAnalysers() {
    AiAudioAnalysers& an = AiAUDIO_analysers();
    an.onKickOff = &periods::onKickOff;
    an.onPeriodStart = &periods::onPeriodStart;
    an.onHalfWhistle = &periods::onHalfWhistle;
}
