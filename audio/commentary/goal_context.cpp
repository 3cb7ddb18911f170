// The context words of a goal: small bit sets (score situation, score line, match time, how many
// chances the side had, ...) from which the speech bank picks the phrases that fit, and the
// posts of the goal, its replay and its follow-up.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/situation_tag.h"

#include "gamedb/team_sheet.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/rules/referee.h"

#include <cstring>
#include <initializer_list>

namespace goal_context {

// Event 128 rebuilds these words and event 162 posts from them later, so they must stay untouched
// between the two.
AiAudioGoalContext gGoal;
// Taken from byte 13 of event 128's payload and read again at event 162, where it selects a
// different set of posts.
uint8_t gPendingFlag = 0;
// Set when event 128 arrives with restart kind 4 and cleared by a later one with another kind;
// while set, events 162 and 182 post nothing.
uint8_t gSuppressed = 0;

int goalsOf(int side) {
    return side == 0 || side == 1 ? AI::MATCH_state().goals[side] : 0;
}

int onPitch(int side) {
    return side == 0 || side == 1 ? AI::MATCH_team(side).count : 0;
}

bool shootOut() {
    return AI::MATCH_state().periodKind == AI::PERIOD_KIND_SHOOT_OUT;
}

// The order of the indices becomes the order of the event's arguments. The array holds 16 values,
// so a list must not be longer; events 85 and 86 use all 16.
void post(int type, std::initializer_list<int> words) {
    int32_t a[16] = {};
    int n = 0;
    for (int w : words)
        a[n++] = gGoal.w[w];
    AUDIO_postSpeechEventArray(type, n, a);
}

} // namespace goal_context

const AiAudioGoalContext& AiAUDIO_goalContext() {
    return goal_context::gGoal;
}

// The lead picks the word, and neighbouring margins share bits: 0x10 is set for any margin up to
// one goal, 0x2 for a one-goal gap, 0x4 for two and 0x8 for three or more. At 3-1 the leading side
// gets 0x284 and the other 0x904.
uint32_t AiAUDIO_ctxScoreSituation(int side) {
    const int d = goal_context::goalsOf(side) - goal_context::goalsOf(1 - side);
    if (d == 0) return 0x2011;
    if (d == 1) return 0x2032;
    if (d == -1) return 0x52;
    if (d == 2) return 0x284;
    if (d == -2) return 0x904;
    return d > 0 ? 0x408 : 0x1008;
}

uint32_t AiAUDIO_ctxGoalCount(int side) {
    const int g = goal_context::goalsOf(side);
    // Bit g stands for g goals up to 15, and no goals leaves the word empty. Three goals give 0x8
    // with 0x20000, so 0x20008; a 1-0 lead gives 0x40002.
    uint32_t w = g >= 1 && g <= 15 ? 1u << g : 0;
    if (g >= 3) w |= 0x20000;
    if (g > 15) w |= 0x10000;
    if (g == 1 && goal_context::goalsOf(1 - side) == 0) w |= 0x40000;
    return w;
}

uint32_t AiAUDIO_ctxMatchTime() {
    const AI::MatchState& ms = AI::MATCH_state();
    // A length of at least 1 keeps the comparisons below meaningful when no period length is set.
    const int L = ms.periodLength > 0 ? ms.periodLength : 1;
    const int e = ms.periodSeconds;
    // Goes negative once the period has run past its nominal length, which is why each period
    // tests r < 0 before r <= 300.
    const int r = L - e;
    const bool pastHalf = 2 * e > L;
    switch (ms.period) {
    case 0:
        if (r < 0) return 0x200030;
        // The closing 300 seconds are tested before the opening 300, so a very short period counts
        // as closing. With a length of 2700, second 2500 leaves 200 and gives 0x200028, while
        // second 1500 is past half and gives 0x200004.
        if (r <= 300) return 0x200028;
        if (e <= 300) return 0x200001;
        return pastHalf ? 0x200004 : 0x200002;
    case 1: {
        // Bit 0x200 joins every second-half word once 600 seconds or fewer remain, added time
        // included: with 200 left the result is 0x400200 | 0x1400 = 0x401600.
        const uint32_t base = r > 600 ? 0x400000 : 0x400200;
        if (r < 0) return base | 0x1800;
        if (r <= 300) return base | 0x1400;
        if (e <= 300) return base | 0x40;
        return base | (pastHalf ? 0x100 : 0x80);
    }
    case 2:
        return r < 0 ? 0x414000 : r <= 300 ? 0x40C000 : e <= 300 ? 0x406000 : 0x404000;
    case 3:
        return r < 0 ? 0x540000 : r <= 300 ? 0x4C0000 : e <= 300 ? 0x460000 : 0x440000;
    case 4:
    case 5:
        return 0x400000;
    default:
        return 0;
    }
}

uint32_t AiAUDIO_ctxScorerGoals(const AI::MatchPlayer* player) {
    if (!player) return 0;
    const AI::MatchStatsPlayerRow* row = AI::STATS_rowOf(player->side, player->playerId);
    const int n = row ? row->goals : 0;
    // A player without a statistics row counts as having no goals and gets bit 0, unlike a null
    // player, who gets an empty word. Three goals give 0x8 | 0x400 = 0x408.
    uint32_t w = n <= 8 ? 1u << n : 0x200;
    if (n >= 2) w |= 0x400;
    if (n >= 4) w |= 0x800;
    return w;
}

uint32_t AiAUDIO_ctxScorerInvolvement(const AI::MatchPlayer* player) {
    if (!player) return 0;
    const int c = AiAUDIO_getPlayerCount(player);
    const AI::MatchStatsPlayerRow* row = AI::STATS_rowOf(player->side, player->playerId);
    const int n = row ? row->goals : 0;
    // Counts from 2 to 8 set their own bit plus 0x1000, and larger ones share 0x1200. The player's
    // goals are then compared with the count: equal adds 0x400, at least three fewer adds 0x800. A
    // count of 5 with one goal gives 0x1820.
    uint32_t w = c == 0 ? 1 : c == 1 ? 2 : c <= 8 ? 0x1000 | (1u << c) : 0x1200;
    if (c == n) w |= 0x400;
    if (n + 2 < c) w |= 0x800;
    return w;
}

uint32_t AiAUDIO_ctxTeamChances(int side) {
    const int a = AiAUDIO_getTeamCount(side), b = AiAUDIO_getTeamCount(1 - side);
    uint32_t w = a <= 15 ? 1u << a : 0;
    // This assigns rather than adds, so it must come before the lines that add further bits.
    if (a == 1 && b == 0) w = 0x40002;
    if (a >= 16) w |= 0x10000;
    if (a >= 3) w |= 0x20000;
    // True when the side has at least one and a half times the other's count, also when the other
    // has none. With 6 against 4, 12 >= 12 holds and the word is 0xA0040.
    if (2 * a >= 3 * b) w |= 0x80000;
    return w;
}

uint32_t AiAUDIO_ctxPlayersOnPitch(int side) {
    const int n = goal_context::onPitch(side), o = goal_context::onPitch(1 - side);
    // Against a full eleven these words are the ordinary ones below plus one extra bit: 82 is 0x2
    // | 0x10 | 0x40 for ten players. Nine against ten takes the ordinary path and gives 0x14.
    if (o == 11 && n >= 8 && n <= 10) return n == 10 ? 82 : n == 9 ? 148 : 280;
    uint32_t w = n == 11 ? 1 : n == 10 ? 2 : n == 9 ? 4 : n == 8 ? 8 : 0;
    if (o < n) w |= 0x20;
    if (n < o) w |= 0x10;
    return w;
}

uint32_t AiAUDIO_ctxScoreLine(int higher, int lower) {
    if (higher < lower) {
        const int t = higher;
        higher = lower;
        lower = t;
    }
    if (lower < 0) return 0;
    // Numbers the score lines in a triangle, one bit each: 2-1 is 3 + 1 = bit 4, and 6-6 is 21 + 6
    // = bit 27. Bits 28 and 29 are left for higher scores, so 7-3 gives 0x10000000 and 7-4 gives
    // 0x20000000.
    if (higher <= 6) return 1u << (higher * (higher + 1) / 2 + lower);
    return 2 * lower < higher ? 0x10000000u : 0x20000000u;
}

void AiAUDIO_buildGoalContext(const AI::MatchPlayer* scorer, int sideFlag, int pendingFlag) {
    const int side = sideFlag ? 0 : 1;
    int32_t* w = goal_context::gGoal.w;
    // Clears what the previous goal left, so a word not assigned below reads as 0.
    std::memset(w, 0, sizeof goal_context::gGoal.w);
    w[0] = sideFlag && pendingFlag ? 13 : sideFlag ? 33 : pendingFlag ? 22 : 34;
    w[1] = int32_t(AiAUDIO_ctxScoreSituation(side));
    w[2] = int32_t(AiAUDIO_ctxGoalCount(side));
    w[3] = int32_t(AiAUDIO_ctxMatchTime());
    w[4] = int32_t(AiAUDIO_ctxScorerGoals(scorer));
    w[5] = int32_t(AiAUDIO_ctxScorerInvolvement(scorer));
    w[6] = int32_t(AiAUDIO_ctxTeamChances(side));
    w[8] = int32_t(AiAUDIO_ctxGoalBuildUp(side, scorer));
    w[9] = int32_t(AiAUDIO_ctxShotPlacement());
    w[10] = int32_t(AiAUDIO_ctxAttackPhase(side, scorer));
    w[11] = int32_t(AiAUDIO_ctxBallFlight());
    w[12] = int32_t(AiAUDIO_ctxShotDistance(scorer));
    const int32_t kickFlags = AiAUDIO_runOfPlay().kickFlags;
    // When both flags are set, 0x10 wins over 4 here, and 8 wins over 2 on the next line.
    w[13] = (kickFlags & 0x10) ? 1 : (kickFlags & 4) ? 2 : 0;
    w[14] = (kickFlags & 8) ? 1 : (kickFlags & 2);
    const int pos = AiAUDIO_getPositionCode(scorer);
    w[15] = pos == 0 ? 8 : pos >= 1 && pos <= 8 ? 20 : pos >= 9 && pos <= 25 ? 18 : 17;
    w[16] = int32_t(AiAUDIO_ctxPlayersOnPitch(side));
    w[17] = int32_t(AiAUDIO_ctxScoreLine(goal_context::goalsOf(0), goal_context::goalsOf(1)));
    w[18] = int32_t(AiAUDIO_ctxStanding(side));
}

void AiAUDIO_onGoalEvents(int id, const void* payload) {
    // The goal's own lines (the shout, the replay's and the follow-up's) are the goal's, as the
    // goal analyser's announcement is.
    SituationScope family(SituationFamily::Goal);
    if (goal_context::shootOut()) return;
    const bool advantage = AI::REF_state().advantageOpen != 0;
    if (id == 128) {
        if (AI::MATCH_state().restartKind == 4) {
            goal_context::gSuppressed = 1;
            return;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(payload);
        int32_t scorerHandle = 0;
        if (bytes) std::memcpy(&scorerHandle, bytes + 4, sizeof scorerHandle);
        goal_context::gPendingFlag = bytes ? bytes[13] : 0;
        goal_context::gSuppressed = 0;
        // Built before the advantage check, because a later event 162 posts from these words even
        // if the shout was held back here. A missing payload is read as handle 0 with both flags
        // 0, which means side 1.
        AiAUDIO_buildGoalContext(AI::REF_playerOfHandle(scorerHandle), bytes ? bytes[12] : 0,
                                 goal_context::gPendingFlag);
        if (advantage) return;
        if (goal_context::gPendingFlag)
            AUDIO_postSpeechEvent(88, 0);
        else
            goal_context::post(84, {2, 0, 1, 3, 6, 8, 17, 10, 9, 4, 11, 13, 15, 5});
        return;
    }
    if (goal_context::gSuppressed || advantage) return;
    if (id == 162) {
        if (goal_context::gPendingFlag) {
            goal_context::post(91, {1, 3, 15, 0});
            goal_context::post(93, {0, 15});
            return;
        }
        // A knockout match replaces event 86 by 90; event 85 follows in both cases.
        if (AiAUDIO_isKnockoutMatch())
            goal_context::post(90, {18, 3, 2, 1, 8});
        else
            goal_context::post(86, {8, 1, 3, 10, 9, 15, 4, 12, 13, 11, 6, 2, 5, 14, 16, 17});
        goal_context::post(85, {8, 1, 15, 4, 6, 2, 3, 0, 5, 16, 9, 13, 17, 10, 11, 12});
    } else if (id == 182) {
        AUDIO_postSpeechEvent(92, 0);
    }
}
