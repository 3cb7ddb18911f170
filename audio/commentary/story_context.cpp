// The story context: bit words about the season story's current event, the tie's first leg and
// who is ahead in it, for the commentary's introduction and lines; and the moment class of a
// story objective. Without a story (or the linked tournament mode 7) they give their neutral
// values.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"

#include "gamedb/game_mode_hooks.h"
#include "gamedb/match_context.h"
#include "gamedb/story_record.h"
#include "gamedb/team_sheet.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/rules/tie_rules.h"

namespace story_context {

// Turns the running story's record, event kind and scores into the small integers and bit masks
// that speech events take as arguments. The helpers in story_context read the game mode hooks,
// match context and match state afresh on each call and keep nothing between calls. The STORY_
// functions map those readings to masks, with 0 usually meaning out of scope, and several build on
// one another: leg bits decide whether a tie is in scope, and group position feeds the
// deciding-match answer. AiAUDIO_sayStoryMoment sits on top, picks one of three speech events and
// passes the masks in a fixed argument order.
bool storyRunning() {
    return AiAUDIO_getSetting("SEASON_STORY_INITIALIZED", 0) != 0;
}

// The record of the story match set up; null without a story.
const StoryRecord* record() {
    // The setting is checked before the hook, so a record is not asked for once the story setting
    // is off. Callers must test for null, which also comes back when no hook is installed.
    if (!storyRunning()) return nullptr;
    const GameModeHooks& h = GAMEDB_modeHooks();
    return h.storyRecord ? h.storyRecord() : nullptr;
}

// Without a hook the kind is 0, which STORY_getModeBits treats like kinds 2 to 11 and the event,
// tournament and leg functions answer with 0.
int eventKind() {
    const GameModeHooks& h = GAMEDB_modeHooks();
    return h.storyCurrentEventType ? h.storyCurrentEventType() : 0;
}

// The story's two earlier scores as the sides stand in this match: team 0's first (the match
// context takes the story's second score as the home side's).
void earlierScores(int* team0, int* team1) {
    // -1 marks a score as unknown and stays in place when no hook is installed, so callers test
    // for a negative value before adding it up.
    int first = -1, second = -1;
    const GameModeHooks& h = GAMEDB_modeHooks();
    if (h.storyLegScores) h.storyLegScores(&first, &second);
    *team0 = second;
    *team1 = first;
}

// Despite the field's name, the callers compare this value with 2 to recognise the second leg;
// without a match context it is 0, which counts as no second leg.
int matchLeg() {
    const MatchContext* c = MATCHCONTEXT_get();
    return c ? c->legs : 0;
}

bool inKind(int kind, int low, int high) {
    return kind >= low && kind <= high;
}

// The earlier scores of the tie in scope: the story's, or in mode 7's second leg the first leg's
// goals the match context keeps. False outside that scope.
bool tieScores(int* team0, int* team1) {
    if (storyRunning()) {
        // Leg bits are nonzero for event kinds 18 to 26, so those are the story events treated as
        // a tie.
        if (STORY_getLegBits() == 0) return false;
        earlierScores(team0, team1);
        // True says the event is a tie, not that the scores are known: either may still be -1
        // here.
        return true;
    }
    // matchLeg gives 0 without a match context, so passing this test also proves that the pointer
    // fetched next is not null.
    if (!AiAUDIO_isGameMode7() || matchLeg() != 2) return false;
    const MatchContext* c = MATCHCONTEXT_get();
    *team0 = c->homeFirstLegGoals == MATCHCONTEXT_UNKNOWN ? -1 : c->homeFirstLegGoals;
    *team1 = c->awayFirstLegGoals == MATCHCONTEXT_UNKNOWN ? -1 : c->awayFirstLegGoals;
    return true;
}

// The side ahead in the match now: 0, 1, or 2 for level.
int leadingNow() {
    // These are the goals of the match alone; shoot-out goals are held elsewhere and do not change
    // this answer.
    const int* g = AI::MATCH_state().goals;
    return g[0] == g[1] ? 2 : g[1] > g[0] ? 1 : 0;
}

} // namespace story_context

int STORY_isActive() {
    return story_context::storyRunning() ? 1 : 0;
}

// Answers 1 when the followed team is the home team, 2 when it is the away team and 0 when it is
// neither or cannot be determined. The team comes from the story record first, then from the
// sheet's user marks, then, in mode 7, from the user's side.
int STORY_getHomeAwayBits() {
    using namespace story_context;
    const TeamSheet* sheet = TEAMSHEET_get();
    if (!sheet) return 0;
    int team;
    if (const StoryRecord* r = record()) {
        team = r->userTeam;
    } else if (storyRunning()) {
        // Without the story's record its user team is the one the sheet marks as the user's.
        if (sheet->teams[0].userTeam)
            team = sheet->teams[0].teamId;
        else if (sheet->teams[1].userTeam)
            team = sheet->teams[1].teamId;
        else
            return 0;
    } else if (AiAUDIO_isGameMode7()) {
        team = sheet->teams[AiAUDIO_getUserSide()].teamId;
    } else {
        return 0;
    }
    if (team == AiAUDIO_getSetting("HOME_TEAM", 0)) return 1;
    if (team == AiAUDIO_getSetting("AWAY_TEAM", 0)) return 2;
    return 0;
}

// The masks are seen from the user's side: 1 when it is the winner, 4 when the other side is, 2
// when the winning side is reported as 2.
int STORY_getSideBits() {
    const int winner = AiAUDIO_getWinningSide();
    if (winner == 2) return 2;
    return winner == AiAUDIO_getUserSide() ? 1 : 4;
}

int STORY_getModeBits() {
    using namespace story_context;
    if (!storyRunning()) return AiAUDIO_isGameMode7() ? 32 : 0;
    const int kind = eventKind();
    // Kinds not caught by this test or the next fall through to 16; kind 18, for example, gives
    // 16.
    if (kind == 0 || inKind(kind, 2, 11)) return 2;
    if (kind == 1 || kind == 28 || kind == 29) return 1;
    return 16;
}

int STORY_getEventBits() {
    using namespace story_context;
    if (!storyRunning()) return 0;
    int a = 0, b = 0;
    earlierScores(&a, &b);
    // One unknown score is enough to treat the tie as having no earlier result.
    const bool noEarlier = a < 0 || b < 0;
    const int kind = eventKind();
    if (inKind(kind, 12, 14)) return 0x20001;
    if (kind == 15) return 0x20002;
    if (kind == 16) return 0x20004;
    if (kind == 17) return 0x20008;
    // In the four two-way cases bit 0x10 is common, 0x20 goes with no earlier score and 0x40 with
    // a known one. Kind 20 without a score gives 0x1B0, that is 0x100, 0x80, 0x20 and 0x10; with
    // one it gives 0x2D0, that is 0x200, 0x80, 0x40 and 0x10.
    if (inKind(kind, 18, 19)) return noEarlier ? 0xC0030 : 0x140050;
    if (inKind(kind, 20, 21)) return noEarlier ? 0x1B0 : 0x2D0;
    if (inKind(kind, 22, 23)) return noEarlier ? 0xC30 : 0x1450;
    if (inKind(kind, 24, 25)) return noEarlier ? 0x6030 : 0xA050;
    if (kind == 26) return 0x10000;
    return 0;
}

// Nonzero for kinds 12 to 17, which do not overlap the kinds that have leg bits. Kinds 15 and 16
// share bit 2 and add 16 or 32 to it, hence 18 and 34.
int STORY_getTournamentBits() {
    using namespace story_context;
    if (!storyRunning()) return 0;
    const int kind = eventKind();
    if (inKind(kind, 12, 14)) return 1;
    return kind == 15 ? 18 : kind == 16 ? 34 : kind == 17 ? 4 : 0;
}

// Besides being a speech argument, this is the test for a tie in a story, so a new kind added here
// also enters tieScores, STORY_getLegState and AiAUDIO_sayStoryMoment. Kinds 18 to 21 carry two
// bits: 3 is 1 and 2, 5 is 1 and 4.
int STORY_getLegBits() {
    using namespace story_context;
    if (!storyRunning()) return AiAUDIO_isGameMode7() ? 64 : 0;
    const int kind = eventKind();
    if (inKind(kind, 18, 19)) return 3;
    if (inKind(kind, 20, 21)) return 5;
    if (inKind(kind, 22, 23)) return 8;
    if (inKind(kind, 24, 25)) return 16;
    return kind == 26 ? 32 : 0;
}

// Answers 0 outside a tie, 1 without a complete earlier score and 2 with one. Mode 7 goes by the
// leg number instead, so anything but leg 2 counts as 1.
int STORY_getLegState() {
    using namespace story_context;
    if (storyRunning()) {
        if (STORY_getLegBits() == 0) return 0;
        int a = 0, b = 0;
        earlierScores(&a, &b);
        return a < 0 || b < 0 ? 1 : 2;
    }
    if (AiAUDIO_isGameMode7()) return matchLeg() == 2 ? 2 : 1;
    return 0;
}

int STORY_getAggregateLeader() {
    using namespace story_context;
    int a = 0, b = 0;
    // tieScores can succeed with unknown scores, so they are rejected here before -1 could be
    // added as if it were a goal count.
    if (!tieScores(&a, &b) || a < 0 || b < 0) return 0;
    const int* goals = AI::MATCH_state().goals;
    const AI::ShootOut& so = AI::SHOOTOUT_get();
    // A shoot-out lead is worth one extra goal, which separates two otherwise level totals and so
    // keeps the away goals step from running.
    int total0 = goals[0] + a + (so.goals[0] > so.goals[1] ? 1 : 0);
    int total1 = goals[1] + b + (so.goals[1] > so.goals[0] ? 1 : 0);
    // Example: team 0 lost the first leg 0-1 and leads 2-1 now, so both totals are 2. Adding away
    // goals gives team 0 another 0 and team 1 another 1, so team 1 is ahead 3 to 2.
    if (total0 == total1) {
        // Level on aggregate: the away goals count again (team 0 was away in the first leg).
        total0 += a;
        total1 += goals[1];
    }
    const int focus = AiAUDIO_getUserSide();
    const int mine = focus == 0 ? total0 : total1, theirs = focus == 0 ? total1 : total0;
    // 2 covers both trailing and being level even after away goals.
    return mine > theirs ? 1 : 2;
}

// Pairs the earlier result with the present score, both seen from the user's side. Same state in
// both gives 1 for ahead, 2 for behind and 32 for level; mixed states give 4 for ahead and level,
// 8 for behind and level, 16 for ahead and behind, in either order.
int STORY_getAggregateBits() {
    using namespace story_context;
    int a = 0, b = 0;
    if (!tieScores(&a, &b)) return 0;
    const int focus = AiAUDIO_getUserSide();
    const int e = focus == 0 ? a : b, o = focus == 0 ? b : a;
    const int lead = leadingNow();
    const bool ahead = e > o, focusLeads = lead == focus;
    const bool behind = e < o, otherLeads = lead == 1 - focus;
    const bool even = e == o, nobodyLeads = lead == 2;
    if (ahead && focusLeads) return 1;
    if (behind && otherLeads) return 2;
    if (even && nobodyLeads) return 32;
    // True when exactly one of the two results is level. With an earlier 1-0 for the user's side
    // and a level match now, ahead differs from focusLeads and this holds, so the answer is 4.
    const bool levelPair = even != nobodyLeads;
    if ((ahead != focusLeads) && levelPair) return 4;
    if ((behind != otherLeads) && levelPair) return 8;
    if ((ahead != focusLeads) && (behind != otherLeads)) return 16;
    return 0;
}

int STORY_getExtraTimeBits() {
    using namespace story_context;
    if (!storyRunning() && !(AiAUDIO_isGameMode7() && matchLeg() == 2)) return 0;
    const int period = AI::MATCH_state().period;
    if (period == 2 || period == 3) return 4;
    if (period == 4 || period == 6) return 8;
    // Outside the periods tested above the score decides, and a level match gives 2 just as
    // trailing does.
    return leadingNow() == AiAUDIO_getUserSide() ? 1 : 2;
}

// Sorts objective kinds into groups with a default class. The first group keeps an incoming class
// 4 and otherwise gives 1, the second keeps 3 and otherwise gives 2, and the penalty group ignores
// the incoming class. Unlisted kinds give 0.
int STORY_objectiveMomentClass(int objectiveKind, int momentClass) {
    const int k = objectiveKind;
    if ((k >= 9 && k <= 18) || k == 54 || k == 61 || (k >= 200 && k <= 205) || k == 222 || k == 223)
        return momentClass == 4 ? 4 : 1;
    if ((k >= 19 && k <= 21) || (k >= 55 && k <= 57) || k == 300) return momentClass == 3 ? 3 : 2;
    if (k == 22 || k == 23 || k == 38 || k == 39 || k == 65 || k == 215 || k == 216) {
        // The player fouled for the pending penalty plays for the focus team.
        const AiAudioState& s = AiAUDIO_state();
        return s.tackledPlayer && s.tackledPlayer->side == AiAUDIO_getUserSide() ? 5 : 0;
    }
    return 0;
}

namespace story_context {

// Stage number -> the line that stage asks for.
constexpr struct {
    int16_t stage;
    // Stages may share a bit, as 170 and 171 do. The largest value is 0x40000000, so the
    // conversion to int in STORY_getStageLineBit stays positive.
    uint32_t bit;
} kStageLines[] = {
    {10, 0x1},         {40, 0x2},        {50, 0x4},        {70, 0x8},         {80, 0x10},
    {90, 0x20},        {91, 0x40},       {110, 0x80},      {120, 0x100},      {130, 0x200},
    {151, 0x40000000}, {160, 0x400},     {170, 0x800},     {171, 0x800},      {190, 0x800000},
    {191, 0x40000000}, {200, 0x2000},    {210, 0x4000},    {220, 0x10000000}, {221, 0x10000000},
    {230, 0x1000},     {240, 0x8000},    {241, 0x8000},    {250, 0x10000},    {251, 0x10000},
    {270, 0x4000000},  {271, 0x4000000}, {290, 0x20000},   {291, 0x20000},    {300, 0x80000},
    {301, 0x80000},    {310, 0x40000},   {370, 0x800000},  {371, 0x800000},   {400, 0x8000000},
    {401, 0x8000000},  {420, 0x1000},    {450, 0x8000000}, {460, 0x100000},   {461, 0x100000},
    {480, 0x200000},   {481, 0x200000},  {490, 0x400000},  {491, 0x400000},
};

// Must hold before userRow is used as an index, since the group tables are read as four rows.
bool validRow(const StoryGroupTable& t) {
    return t.userRow >= 0 && t.userRow < 4;
}

} // namespace story_context

int STORY_getStageBits() {
    const StoryRecord* r = story_context::record();
    if (!r) return 0;
    int bits = 0;
    // Integer division groups stages by tens, so 151 falls under case 15. A stage in an unlisted
    // ten returns 0 at once, without flag or venue bits.
    switch (r->eventId / 10) {
    case 12:
        bits = 1;
        break;
    case 13:
    case 15:
    case 17:
    case 19:
        bits = 2;
        break;
    case 21:
    case 23:
    case 25:
    case 27:
    case 29:
    case 30:
    case 31:
    case 32:
    case 34:
        bits = 4;
        break;
    case 42:
    case 43:
    case 44:
    case 46:
    case 48:
        bits = 8;
        break;
    case 49:
        bits = 16;
        break;
    default:
        return 0;
    }
    // Adding works like setting bits because the values do not overlap. Stage 151 with the flag
    // set and venue 1 gives 2 + 4096 + 2048 = 6146.
    if (r->stageFlag) bits += 4096;
    static constexpr int kVenue[] = {0x200, 0x800, 0x400};
    if (r->venue >= 0 && r->venue <= 2) bits += kVenue[r->venue];
    return bits;
}

int STORY_getStageLineBit() {
    const StoryRecord* r = story_context::record();
    if (!r) return 0;
    for (const auto& row : story_context::kStageLines)
        if (row.stage == r->eventId) return int(row.bit);
    return 0;
}

int STORY_getGroupBits() {
    const StoryRecord* r = story_context::record();
    if (!r || !story_context::inKind(r->gameType, 15, 17)) return 0;
    const StoryGroupTable& g = r->group;
    if (!story_context::validRow(g)) return 0;
    const int u = g.userRow;
    const int points = g.rows[u][0];
    // The highest total the user's team can still reach: column 0 holds points, column 1 the games
    // left.
    const int best = points + 3 * g.rows[u][1];
    bool clear = true;
    int withinThree = 0, withinTwo = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == u) continue;
        // How far that team can still climb: three points for each game it has left.
        const int reach = g.rows[i][0] + 3 * g.rows[i][1];
        // A rival that can still draw level on points is enough to clear the flag.
        if (points <= reach) clear = false;
        // Counts rivals whose best total beats the user's best less three points. With 4 points
        // and one game left, best is 7; rivals reaching 6, 5 and 1 give a count of 2, which sets
        // bit 4.
        withinThree += reach > best - 3;
        withinTwo += reach > best - 2;
    }
    int bits = clear ? 1 : 0;
    if (withinThree > 1 || withinTwo > 1) bits |= 4;
    // 2 is the answer when neither condition held, so a valid table does not yield 0.
    return bits ? bits : 2;
}

int STORY_getGroupPosition() {
    const StoryRecord* r = story_context::record();
    if (!r || !story_context::inKind(r->gameType, 13, 17)) return 0;
    const int winner = AiAUDIO_getWinningSide();
    // Selects the table prepared for the present result: 0 for a win by the user's side, 1 for no
    // winner, 2 for a defeat.
    const int outcome = winner == 2 ? 1 : winner == AiAUDIO_getUserSide() ? 0 : 2;
    const StoryGroupTable& g = r->groupAfter[outcome];
    if (!story_context::validRow(g)) return 0;
    int p = -1;
    for (int i = 0; i < 4; ++i)
        if (g.rows[i][0] == g.rows[g.userRow][0]) p = i;
    // The loop leaves p at the last row with the user's points, at least the user's own row. Alone
    // in row 1 the answer is 1 << 1 = 2; in row 0 with row 1 equal it is 16 << 1 = 32.
    return p == g.userRow ? 1 << p : 16 << p;
}

int STORY_isDecidingGroupMatch() {
    const StoryRecord* r = story_context::record();
    if (!r || r->gameType != 17) return 0;
    const int position = STORY_getGroupPosition();
    // 1 needs a position value for the first two rows; everything else in game type 17, including
    // a position of 0, gives 2.
    return position == 1 || position == 2 || position == 16 || position == 32 ? 1 : 2;
}

int STORY_getSpeechContextFlags() {
    const StoryRecord* r = story_context::record();
    if (!r || r->eventFired) return 16;
    int flags = r->radioEvent | 0xE00008;
    // Stages 30 to 39, or a record without matches, have no last result to describe, so the base
    // flags go out alone.
    if (r->eventId / 10 == 3 || r->matchRecords <= 0) return flags;
    const StoryLastMatch& m = r->last;
    // The margin sets exactly one of five bits. A 3-1 win has d = 2 and sets 0x8000, then 0x80 as
    // well for more than two goals; a 4-4 draw takes 0x80000 instead of 0x100000.
    const int a = m.userGoals, b = m.opponentGoals, d = a - b;
    if (d == 1)
        flags |= 0x10000;
    else if (d > 1)
        flags |= 0x8000;
    else if (d == -1)
        flags |= 0x20000;
    else if (d < -1)
        flags |= 0x40000;
    else
        flags |= a < 4 ? 0x100000 : 0x80000;
    if (a > 2) flags |= 0x80;
    if (m.injuries > 1) flags |= 0x400;
    if (m.redCards > 1) flags |= 0x800;
    if (a == 0 && b == 0 && m.shots < 10) flags |= 0x200;
    if (d >= 0 && m.saves >= 16) flags |= 0x100;
    return flags;
}

// Returns true once it has posted an event and false when there is no story moment to announce.
// The number after the event type is the count of arguments that follow, so both must change
// together.
bool AiAUDIO_sayStoryMoment() {
    const bool story = STORY_isActive() != 0;
    if (story) {
        const int line = STORY_getStageLineBit();
        if (line == 1 || line == 0x400000) {
            AUDIO_postSpeechEvent(124, 2, STORY_getSideBits(), line);
            return true;
        }
        if (const int t = STORY_getTournamentBits()) {
            AUDIO_postSpeechEvent(120, 7, t, STORY_getSideBits(), STORY_getGroupPosition(),
                                  STORY_isDecidingGroupMatch(), 0, STORY_getGroupBits(),
                                  STORY_getHomeAwayBits());
            return true;
        }
        // A story event that is neither a tournament nor a tie event stays unannounced here; the
        // tie event below is shared with mode 7.
        if (STORY_getLegBits() == 0) return false;
    } else if (!AiAUDIO_isGameMode7()) {
        return false;
    }
    AUDIO_postSpeechEvent(119, 7, STORY_getLegBits(), STORY_getAggregateLeader(),
                          STORY_getAggregateBits(), STORY_getHomeAwayBits(), STORY_getSideBits(),
                          STORY_getLegState(), STORY_getExtraTimeBits());
    return true;
}
