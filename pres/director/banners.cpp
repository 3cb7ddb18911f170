// The score banner's texts for a moment of the match: teams, score, scorer, booking,
// substitution, competition and time, in the layout the scoreboard shows them in.
#include "audio/crowd/crowd_excitement.h"
#include "gamedb/language_services.h"
#include "gamedb/match_context.h"
#include "gamedb/team_sheet.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "pres/control_listener.h"
#include "pres/director/director.h"
#include "pres/director/pause_flow.h"
#include "scene/hud/scoreboard_banner.h"
#include "scene/scoreboard.h"
#include "system/settings_database.h"

#include <cstdio>

namespace banners_detail {

// Turns a banner type number into texts and a display form, then puts them on the scoreboard.
// PRES_showBanner clears the shared banner record and lets fillTexts write title and lines into
// it. The returned form picks the scoreboard call, and event 196 goes out last. Match state,
// statistics, team sheet and match context are read at the moment of the call, so the caller must
// have updated them first. FORM_NONE ends the path with a return of 0 and no event.
enum BannerForm { FORM_NONE, FORM_BANNER, FORM_TITLE_PAGE, FORM_CARD };

SYSTEM::STRING bnText(int id) {
    return LANG_getManager()->getText(id);
}

// Points into the team sheet itself, not a copy. Null when there is no sheet or the side is
// neither 0 nor 1, so callers test the result.
TeamSheetTeam* bnTeam(int side) {
    TeamSheet* sheet = TEAMSHEET_get();
    return sheet && (side == 0 || side == 1) ? &sheet->teams[side] : nullptr;
}

SYSTEM::STRING bnTeamName(int side) {
    const TeamSheetTeam* t = bnTeam(side);
    if (!t) return SYSTEM::STRING();
    // A name held in the sheet wins over the language lookup by team id.
    if (t->name.c_str()[0]) return t->name;
    return LANG_getTeamName(t->teamId);
}

SYSTEM::STRING bnPlayerName(const TeamSheetPlayer* p) {
    if (!p) return SYSTEM::STRING();
    if (p->fullName.c_str()[0]) return p->fullName;
    return p->surname;
}

// Id 0 counts as no player; the null result then becomes an empty name in bnPlayerName.
const TeamSheetPlayer* bnPlayer(int side, int playerId) {
    TeamSheetTeam* t = bnTeam(side);
    return t && playerId != 0 ? t->findSlotByIdOrNull(playerId) : nullptr;
}

SYSTEM::STRING bnPrefixed(const char* prefix, const SYSTEM::STRING& name) {
    SYSTEM::STRING s;
    s.ConcatTextString(prefix, name);
    return s;
}

SYSTEM::STRING bnCompetition() {
    const TeamSheet* sheet = TEAMSHEET_get();
    return sheet ? sheet->competitionName : SYSTEM::STRING();
}

// The substitution a type-12 banner announces: the newest change, or while deferred banners
// are pending the one remembered for them.
const AI::StatsSubstitutionEntry* bannerSubstitution(int* side) {
    const AI::MatchStatsBlock& st = AI::STATS_get();
    const PRES::DirectorState& d = PRES::directorState();
    // With bannerChangeIndex 5 and two banners pending this gives entry 3, and with one pending
    // entry 4, so deferred changes appear oldest first as the count falls.
    const int index =
        d.pendingBanners > 0 ? d.bannerChangeIndex - d.pendingBanners : st.substitutionCount - 1;
    // Also covers an empty list: a count of 0 with nothing pending gives index -1.
    if (index < 0 || index >= st.substitutionCount) return nullptr;
    const AI::StatsSubstitutionEntry& e = st.substitutions[index];
    *side = (e.secondsAndSide & 0x80000000u) ? 1 : 0;
    return &e;
}

// Fills the four texts for a banner type; the form it is shown in, FORM_NONE for nothing.
BannerForm fillTexts(int type, SYSTEM::STRING texts[4], int* titleSide) {
    SYSTEM::STRING& title = texts[0];
    // line[0] to line[2] are texts[1] to texts[3], so a case has three lines at most. Lines it
    // leaves alone stay empty.
    SYSTEM::STRING* line = texts + 1;
    const AI::MatchState& m = AI::MATCH_state();
    switch (type) {
    case 0:
        title = bnText(2130);
        line[0] = bnText(2154);
        line[1] = bnText(2155);
        return FORM_BANNER;
    case 1: {
        const MatchContext* c = MATCHCONTEXT_get();
        // First-leg goals come from the match context here, while type 2 reads them from the two
        // team sheets. Either way a missing source shows as 0.
        const int a = c ? c->homeFirstLegGoals : 0, b = c ? c->awayFirstLegGoals : 0;
        title = bnText(1114);
        line[0] = LANG_formatTextWithTwoInts(2132, &a, &b);
        return FORM_BANNER;
    }
    case 2: {
        const TeamSheetTeam* h = bnTeam(0);
        const TeamSheetTeam* w = bnTeam(1);
        const int a = h ? h->firstLegGoals : 0, b = w ? w->firstLegGoals : 0;
        title = bnText(2157);
        line[0] = LANG_formatTextWithTwoInts(2132, &a, &b);
        return FORM_BANNER;
    }
    case 3: {
        const TeamSheet* sheet = TEAMSHEET_get();
        title = sheet && sheet->nonTournament ? bnText(2134) : bnCompetition();
        line[0] = bnTeamName(0);
        line[1] = bnTeamName(1);
        return FORM_BANNER;
    }
    case 5: {
        static const int kRoundTexts[][2] = {{4, 2137}, {5, 2138}, {6, 2139}};
        static const int kLegTexts[][2] = {{1, 1647}, {2, 1648}};
        const MatchContext* c = MATCHCONTEXT_get();
        title = bnCompetition();
        // n closes gaps: round 5 with legs 2 fills both lines, while a round outside the table
        // leaves the leg text on the first line.
        int n = 0;
        for (const auto& r : kRoundTexts)
            if (c && c->round == r[0]) line[n++] = bnText(r[1]);
        for (const auto& r : kLegTexts)
            if (c && c->legs == r[0]) line[n++] = bnText(r[1]);
        return FORM_BANNER;
    }
    case 6: {
        int side = 0, id = 0, goals = 0;
        // The goal count leaves out own goals, so an own goal by a player with no other goal gives
        // 0 and shows nothing.
        if (!PRES::newestScorer(&side, &id, &goals) || goals < 1 || goals > 31) return FORM_NONE;
        title = bnText(1655);
        line[0] = bnPlayerName(bnPlayer(side, id));
        *titleSide = 1 - side;
        return FORM_TITLE_PAGE;
    }
    case 7: {
        const AI::MatchStatsBlock& st = AI::STATS_get();
        if (st.bookingCount <= 0) return FORM_NONE;
        const AI::StatsBookingEntry& e = st.bookingList[st.bookingCount - 1];
        // Bit 0 is the side and bit 1 marks a red card: flags 3 is a red for side 1, flags 0 a
        // yellow for side 0.
        const int side = e.flags & 1;
        const bool red = (e.flags & 2) != 0;
        title = bnText(red ? 2143 : 2142);
        line[0] = bnPlayerName(bnPlayer(side, e.playerId));
        if (red) line[1] = bnText(2144);
        *titleSide = side;
        return FORM_TITLE_PAGE;
    }
    case 9: {
        // The statistics flag names the team whose value the line shows: the one in front.
        const int team = m.goals[1] > m.goals[0] ? 1 : 0;
        const TeamSheetTeam* t = bnTeam(team);
        // A level score selects team 0. Without a team sheet the value falls back to that team's
        // match score.
        const int value = t ? t->stats.goals : m.goals[team];
        const int a = m.goals[0], b = m.goals[1];
        title = bnText(2151);
        line[0] = LANG_formatTextWithInt(2152, &value);
        line[1] = LANG_formatTextWithTwoInts(2132, &a, &b);
        return FORM_BANNER;
    }
    case 10: {
        int team = 0, slot = 0;
        title = bnText(2153);
        // Without a star player the page still appears, with its title and an empty name line.
        const TeamSheetTeam* t = EXCITE_getStarPlayer(&team, &slot) ? bnTeam(team) : nullptr;
        if (t && slot >= 0 && slot < TEAMSHEET_SLOTS) line[0] = bnPlayerName(&t->players[slot]);
        *titleSide = team;
        return FORM_TITLE_PAGE;
    }
    case 12: {
        int side = 0;
        const AI::StatsSubstitutionEntry* e = bannerSubstitution(&side);
        if (!e) return FORM_NONE;
        title = bnTeamName(side);
        line[0] = bnPrefixed("> ", bnPlayerName(bnPlayer(side, e->entering)));
        line[1] = bnPrefixed("< ", bnPlayerName(bnPlayer(side, e->leaving)));
        *titleSide = side;
        return FORM_TITLE_PAGE;
    }
    case 13:
        title = bnText(11409);
        line[0] = SettingsDatabase::Instance().GetString("ONLINE_OPPONENT_TEXT");
        return FORM_BANNER;
    case 14: {
        char minutes[24];
        // Whole minutes, rounded down: 2700 + 125 seconds gives 47 min.
        std::snprintf(minutes, sizeof minutes, "%d min", (m.gameSeconds + m.periodSeconds) / 60);
        title = bnText(5311);
        line[0] = minutes;
        return FORM_BANNER;
    }
    case 4:
    case 15:
        return FORM_CARD;
    case 8:
    case 11:
        return FORM_NONE;
    default:
        return type > 15 ? FORM_BANNER : FORM_NONE;
    }
}

} // namespace banners_detail

using namespace banners_detail;

int PRES_showBanner(int type, int totalTicks, int fadeIn, int fadeOut) {
    // Leaves before the shared record is touched, so the previous banner's texts stay in it.
    if (SettingsDatabase::Instance().GetInt("PRACTICE_MODE") > 0 || PRES::storyOpeningMatch())
        return 0;
    PRES::BannerTexts& b = PRES::bannerTexts();
    // Without this reset, lines the new type doesn't fill would keep the previous banner's words.
    b = PRES::BannerTexts{};
    int titleSide = 0;
    const BannerForm form = fillTexts(type, b.texts, &titleSide);
    if (form == FORM_NONE) return 0;
    // Cards last the ticks given, other forms twice that: 120 becomes 240. The scoreboard calls
    // below must use the same rule.
    b.values[0] = form == FORM_CARD ? totalTicks : 2 * totalTicks;
    b.values[1] = fadeIn;
    b.values[2] = fadeOut;
    // These pointers look into the shared record, so its texts must not change before the
    // scoreboard call.
    const char* title = b.texts[0].c_str();
    const char* l1 = b.texts[1].c_str();
    const char* l2 = b.texts[2].c_str();
    const char* l3 = b.texts[3].c_str();
    switch (form) {
    case FORM_CARD:
        RMSCOREBOARD_showCard(totalTicks, fadeIn, fadeOut, type == 15);
        break;
    case FORM_TITLE_PAGE:
        RMSCOREBOARD_showBannerWithTitlePage(2 * totalTicks, fadeIn, fadeOut, l1, l2, l3, title,
                                             titleSide, type == 6);
        break;
    default:
        RMSCOREBOARD_showBanner(2 * totalTicks, fadeIn, fadeOut, l1, l2, l3, title, type == 13);
        break;
    }
    MatchEventBus::Fire(196, &b, int(sizeof(int32_t) * 5));
    return 1;
}

namespace PRES {

// Returns false with the outputs untouched when no goal is listed. The last list entry is taken as
// the newest goal, and ownGoal may be null.
bool newestScorer(int* side, int* playerId, int* goals, bool* ownGoal) {
    const AI::MatchStatsBlock& st = AI::STATS_get();
    if (st.goalCount <= 0) return false;
    const AI::StatsGoalEntry& last = st.goalList[st.goalCount - 1];
    *side = (last.flags & AI::STATSGOAL_SIDE1) ? 1 : 0;
    *playerId = last.playerId;
    if (ownGoal) *ownGoal = (last.flags & AI::STATSGOAL_OWN_GOAL) != 0;
    int n = 0;
    for (int i = 0; i < st.goalCount; ++i) {
        const AI::StatsGoalEntry& e = st.goalList[i];
        // Side and id must both match, and *side must already be set above. A player listed with a
        // goal, an own goal and another goal for one side counts 2.
        if (e.playerId == last.playerId && ((e.flags & AI::STATSGOAL_SIDE1) != 0) == (*side == 1) &&
            !(e.flags & AI::STATSGOAL_OWN_GOAL))
            ++n;
    }
    *goals = n;
    return true;
}

} // namespace PRES
