// The goal's words about how it came about: the build-up (highlights, passes, saves, runs, fouls),
// where the shot went in, the phase of the attack, the ball's flight, the distance of the shot and
// what the goal means for the tie.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/crowd/crowd_excitement.h"

#include "gamedb/match_context.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/referee.h"

#include <algorithm>
#include <cmath>

namespace goal_words {

// Stands in until a lister is set, so the pointer below can be called without a null check.
int noHighlightList(int, AiAudioHighlight*, int) {
    return 0;
}
int (*gListHighlights)(int, AiAudioHighlight*, int) = &noHighlightList;

constexpr int kListed = 20;
constexpr float kGoalHeight = 136.96f;
constexpr float kGoalHalfWidth = 201.408f;

bool has(uint32_t kinds, int kind) {
    return (kinds >> kind) & 1u;
}

uint32_t now() {
    return uint32_t(AI::MATCH_state().tick);
}

// A tick that lies less than `ticks` back (0 is never).
bool within(uint32_t tick, uint32_t ticks) {
    // The subtraction is unsigned, so a tick ahead of the present wraps to a huge age and fails.
    // At tick 5000, a tick of 4100 is 900 old and lies within 1000.
    return tick != 0 && now() - tick < ticks;
}

// The minute of the match as the clock shows it: the later periods count on from 45, 90, 105.
int matchMinute() {
    static constexpr int kStart[] = {0, 45, 90, 105, 120, 120};
    const int period = AI::MATCH_state().period;
    // A period outside the table counts from 120. In period 1 a scaled clock of 600 gives 45 + 10
    // = 55.
    const int start = period >= 0 && period < 6 ? kStart[period] : 120;
    return start + AiAUDIO_scaledClock() / 60;
}

// Players of the side booked so far, those sent off or substituted included.
int bookingsOf(int side) {
    // Goes through the team sheet's slots rather than the players on the pitch; id 0 is an empty
    // slot and a missing sheet gives 0. The side indexes the sheet directly, so it must be 0 or 1.
    const TeamSheet* sheet = TEAMSHEET_get();
    int n = 0;
    for (int i = 0; sheet && i < TEAMSHEET_SLOTS; ++i) {
        const int id = sheet->teams[side].players[i].playerId;
        if (id != 0 && AI::STATS_isPlayerBooked(side, id)) ++n;
    }
    return n;
}

// The height and sideways offset where the ball crosses (or is predicted to cross) the goal line.
bool crossing(float* height, float* offset) {
    QV::Math::Vector3 at{};
    // On failure the outputs are left as they were, so callers set them to 0 first.
    if (!AiAUDIO_predictedGoalLineCrossing(&at)) return false;
    *height = at.y;
    *offset = std::fabs(at.x);
    return true;
}

// The highest point of the ball's flight so far known: its height now or its predicted apex.
float highestPoint() {
    const AI::BallState& ball = AI::BALL_get();
    float h = ball.position.y;
    // Only the first predicted apex is considered, and it counts only if its path event can be
    // read.
    if (ball.path.apexCount > 0) {
        QV::Math::Vector3 apex{};
        if (AI::BALL_getPathEvent(ball.path.apexes[0], &apex, nullptr, nullptr))
            h = std::max(h, apex.y);
    }
    return h;
}

} // namespace goal_words

// Null brings back the empty lister, so the pointer stays callable.
void AiAUDIO_setHighlightLister(int (*lister)(int side, AiAudioHighlight* out, int capacity)) {
    goal_words::gListHighlights = lister ? lister : &goal_words::noHighlightList;
}

int AiAUDIO_listHighlights(int side, AiAudioHighlight* out, int capacity) {
    if (!out || capacity <= 0 || side < 0 || side > 1) return 0;
    const int n = goal_words::gListHighlights(side, out, capacity);
    // Keeps the count between 0 and the capacity, whatever the lister returns, so callers can
    // index their arrays up to it.
    return n < 0 ? 0 : n > capacity ? capacity : n;
}

// Gathers independent bits from the highlights of both sides, the ticks of recent events and the
// roles the scorer played. The lister must deliver the newest highlight first: the first loop
// stops at the first one 1000 ticks old or more, and the search inside it looks for earlier ones
// at higher indices.
uint32_t AiAUDIO_ctxGoalBuildUp(int side, const AI::MatchPlayer* scorer) {
    using namespace goal_words;
    const AiAudioState& s = AiAUDIO_state();
    const AiAudioRunOfPlay& r = AiAUDIO_runOfPlay();
    uint32_t w = 0;
    if (matchMinute() < 20) w |= 0x400;
    AiAudioHighlight list[kListed];
    const int n = AiAUDIO_listHighlights(side, list, kListed);
    for (int i = 0; i < n && within(uint32_t(list[i].tick), 1000); ++i) {
        const uint32_t kinds = list[i].kinds;
        // Only one kind counts per highlight, in the order 18, 3, 17, 0: one with kinds 3 and 0
        // gives 0x10 alone. A highlight with none of them is skipped, and the first that matches
        // ends the search.
        const uint32_t bit = has(kinds, 18)   ? 0x2
                             : has(kinds, 3)  ? 0x10
                             : has(kinds, 17) ? 0x1
                             : has(kinds, 0)  ? 0x20
                                              : 0;
        if (!bit) continue;
        w |= bit;
        // A kind-0 highlight shortly before the one that led to the goal.
        for (int j = i + 1; j < n; ++j)
            if (has(list[j].kinds, 0) && uint32_t(list[i].tick - list[j].tick) <= 500) w |= 0x20;
        break;
    }
    // Side and index are checked first because they address the commentary's own player table.
    if (scorer && scorer->side >= 0 && scorer->side <= 1 && scorer->index >= 0 &&
        scorer->index < 18 && s.teams[scorer->side].players[scorer->index].flag)
        w |= 0x200;
    if (bookingsOf(side) > 1) w |= 0x800;
    if (within(s.lastBarHitTick, 200)) w |= 0x400000;
    if (within(s.lastPostHitTick, 200)) w |= 0x800000;
    if (within(s.attackPassTick, 350) && s.attackPassCount > 1) w |= 0x8000000;
    if (within(s.longForwardPassTick, 250)) w |= 0x80000;
    // The two windows are nested: a save 200 ticks ago sets both 0x100 and 0x4000000, one 900
    // ticks ago only 0x100.
    if (within(s.lastSaveTick, 1250) && s.lastSaveTeam == side) {
        w |= 0x100;
        if (within(s.lastSaveTick, 250)) w |= 0x4000000;
    }
    AiAudioHighlight other[kListed];
    const int m = AiAUDIO_listHighlights(1 - side, other, kListed);
    // Looks through the whole list of the other side without stopping early, so this loop does not
    // depend on its order.
    for (int i = 0; i < m; ++i)
        if (has(other[i].kinds, 0) && within(uint32_t(other[i].tick), 1250)) w |= 0x1000000;
    // The bits for roles, fouls and injury need a scorer; the ones after this block are set
    // without one too.
    if (scorer) {
        if (scorer == r.firstDribbler) w |= 0x40;
        if (scorer == r.winger) w |= 0x20000;
        if (scorer == r.shooter) w |= 0x10000000;
        // 0x10000 means that a different player made the previous long run; with none, or the same
        // player, it is 0x8000.
        if (scorer == r.longRunner)
            w |= r.previousLongRunner && r.previousLongRunner != scorer ? 0x10000 : 0x8000;
        if (scorer == s.keeperFouledBy)
            w |= 0x2000000;
        else if (scorer == s.defenderFouledBy)
            w |= 0x8;
        if (scorer->injured) w |= 0x80;
    }
    if (s.shotPending) w |= 0x4000;
    if (within(s.keeperLostBallTick, 250)) w |= 0x4;
    return w;
}

// The last ball event gives a base bit that stands even when no goal line crossing is known. The
// crossing then adds bits for the height and the distance from the middle of the goal.
uint32_t AiAUDIO_ctxShotPlacement() {
    using namespace goal_words;
    uint32_t w = 0;
    switch (EXCITE_get().ballEvent) {
    case 3:
        w = 0x1000;
        break;
    case 4:
        w = 0x800;
        break;
    case 2:
        w = 0x80;
        break;
    case 1:
        w = 0x100;
        break;
    default:
        break;
    }
    float height = 0.0f, offset = 0.0f;
    if (!crossing(&height, &offset)) return w;
    // Only faster shots into the outer half of either side get the high or low bit: from about
    // 91.3 up, or 34.2 down. A shot at height 110 and offset 180 with speed 20 gets 0x2, then 0x40
    // and 0x8000 from the lines below.
    if (offset >= kGoalHalfWidth / 2 && AI::BALL_get().planarSpeed > 12.0f) {
        if (height >= kGoalHeight * 2.0f / 3.0f)
            w |= 0x2;
        else if (height <= kGoalHeight / 4.0f)
            w |= 0x1;
    }
    if (height > kGoalHeight - 32.0f) w |= 0x40;
    if (offset > kGoalHalfWidth - 32.0f) w |= 0x8000;
    return w;
}

uint32_t AiAUDIO_ctxAttackPhase(int side, const AI::MatchPlayer* player) {
    using namespace goal_words;
    if (!player) return 0;
    const AiAudioState& s = AiAUDIO_state();
    const AiAudioRunOfPlay& r = AiAUDIO_runOfPlay();
    uint32_t w = 0;
    // Asks for one highlight only, so an older one of this player does not count once a newer one
    // belongs to someone else.
    AiAudioHighlight newest{};
    if (AiAUDIO_listHighlights(side, &newest, 1) == 1 && newest.playerId == player->playerId)
        w = has(newest.kinds, 9) ? 1 : has(newest.kinds, 18) ? 8 : 0;
    const bool kicker = player == s.lastKicker;
    if (kicker && (s.kickKind & 8)) w |= 1;
    if (EXCITE_get().attackState == 3) w |= 8;
    const AI::PitchGeometry& f = AI::FIELD_get();
    // The kick must have started close to the end line and well wide of the goal area. Since fabs
    // treats both ends of the pitch alike, the zone check is what ties it to the attacking end.
    if (kicker && AiAUDIO_playerZone(player) == AIZONE_ATTACKING &&
        std::fabs(s.kickStart[2]) >= f.halfLength - f.goalAreaDepth &&
        std::fabs(s.kickStart[0]) >= f.goalAreaHalfWidth + 80.0f)
        w |= 2;
    // The ball's owner and the run of play must both name the player, otherwise the run time could
    // belong to another holder.
    const bool holding = AI::BALL_get().owner == player && r.holder == player;
    if (holding && r.runTime > 49) w |= 4;
    // Overlaps with the line above: in attack state 11 a run time from 50 to 150 sets both 0x4 and
    // 0x10.
    if (EXCITE_get().attackState == 11 && holding && r.runTime <= 150) w |= 0x10;
    return w;
}

uint32_t AiAUDIO_ctxBallFlight() {
    using namespace goal_words;
    const float speed = AI::BALL_get().planarSpeed;
    const float h = highestPoint();
    float height = 0.0f, offset = 0.0f;
    // The result is not needed: without a crossing the height stays 0 and counts as low, so the
    // highest point of the flight decides.
    crossing(&height, &offset);
    // A slow ball along the ground returns 2 alone. Otherwise speed and height add up: speed 40,
    // highest point 20 and crossing height 10 give 1 | 8 = 9.
    if (speed <= 4.0f && h < 32.0f && height < 16.0f) return 2;
    uint32_t w = speed > 35.0f ? 1 : 0;
    if (h <= 48.0f && height <= 32.0f && speed >= 20.0f)
        w |= 8;
    else if (height >= kGoalHeight - 16.0f && speed >= 20.0f)
        w |= 4;
    return w;
}

uint32_t AiAUDIO_ctxShotDistance(const AI::MatchPlayer* player) {
    if (!player) return 0;
    const AiAudioState& s = AiAUDIO_state();
    const float d = AiAUDIO_distanceToAttackedGoal(player);
    uint32_t w = d >= 2160.0f ? 2 : d <= 720.0f ? 1 : 0;
    float at[3] = {player->body.position.x, player->body.position.y, player->body.position.z};
    // The last kicker is placed where the kick began, as he may have moved since.
    if (player == s.lastKicker) std::copy(s.kickStart, s.kickStart + 3, at);
    // The goal area is tested first, so a position there gets 4 and not 8 as well.
    if (AiAUDIO_isInGoalArea(at))
        w |= 4;
    else if (AiAUDIO_isInPenaltyArea(at[0], at[2]))
        w |= 8;
    return w;
}

uint32_t AiAUDIO_ctxStanding(int side) {
    if (side < 0 || side > 1 || !AiAUDIO_isKnockoutMatch()) return 0;
    const MatchContext* c = MATCHCONTEXT_get();
    const AI::MatchState& ms = AI::MATCH_state();
    const int b = ms.goals[side], other = ms.goals[1 - side];
    if (c->round == 1 || c->round == 2) {
        // A league-like stage: where the group value stands against the places the side can
        // still reach after a win, a draw or a defeat.
        const int g = c->groupValue;
        if (g == MATCHCONTEXT_UNKNOWN) return 0;
        int v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = AiAUDIO_getTablePlaceValue(side, i + 1);
        // A shoot-out does not count as level, even with equal goals.
        const bool level = b == other && ms.periodKind != AI::PERIOD_KIND_SHOOT_OUT;
        if (g >= v[5]) return 256;
        if (g < v[0]) return 512;
        if (level && v[1] <= g && g < v[2]) return 128;
        // From here g lies from v[0] up to but not including v[5]. If the places were worth 1 to
        // 6, a value of 4 with a one-goal lead would give 0x40000, and a value of 2 at level
        // scores would already have returned 128.
        if (b == other + 1) {
            if (g < v[1]) return 128;
            if (v[3] <= g && g < v[4]) return 0x40000;
        }
        if (level && g >= v[4]) return 0x40000;
        return 0;
    }
    if (ms.period != 0 || c->legs != 2) {
        // The target is compared with the side's goals in this match. With a target of 3, two
        // goals give 4 and three give 2; one goal gives 8, provided it is not late and the side is
        // not behind.
        const int n = AiAUDIO_getAggregateTarget(side);
        if (n == -1) return 0;
        if (n > 0 && n == b + 1) return 4;
        if (n == b) return 2;
        if (AiAUDIO_isLateInMatch() || n < 2 || n - 2 < b || b < other) return 0;
        return 8;
    }
    // The first half of a second leg: the first leg's goals of each side.
    const int mine = side == 0 ? c->homeFirstLegGoals : c->awayFirstLegGoals;
    const int theirs = side == 0 ? c->awayFirstLegGoals : c->homeFirstLegGoals;
    // The order matters: a first-leg deficit is taken here and a first-leg lead on the next line,
    // so 64 is left for a drawn first leg. At 1-0 now, a first leg of 1-2 gives 16, 2-1 gives 32
    // and 1-1 gives 64.
    if (b == 1 && other == 0 && mine < theirs) return 16;
    if (b >= other && theirs < mine) return 32;
    if (b == 1 && other == 0) return 64;
    return 0;
}
