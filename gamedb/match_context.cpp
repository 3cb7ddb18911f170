/*
 * Turns the team sheet and the gathered match inputs into one shared match context that later
 * readers fetch by pointer. A network game gets a short fill that writes a handful of fields and
 * leaves the others as they were. Any other game first gets defaults for nearly the whole context,
 * then exactly one refinement: linked tournament, story, the two-leg tie of mode 3, or the
 * tournament modes 1 and 2. Within the tournament branch the order matters, because stage kind and
 * round are settled first and the openings, leg goals and outcomes are derived from them.
 */
#include "gamedb/match_context.h"

#include <cstring>

#include "gamedb/team_sheet.h"

namespace match_context_detail {

MatchContext gContext;

// Stands in for a missing flags callback, so frontEndFlags can be called without a null test after
// an online or offline fill.
int noFlags() {
    return 0;
}

} // namespace match_context_detail

namespace mcd = match_context_detail;

MatchContext* MATCHCONTEXT_get() {
    return &mcd::gContext;
}

// Zeroes everything, so fields that use 255 for unknown read 0 and frontEndFlags is null until a
// fill has run. The qualification fields and replayMark are not written by any fill here.
void MATCHCONTEXT_reset() {
    std::memset(&mcd::gContext, 0, sizeof mcd::gContext);
}

uint32_t RTSG_nextGroupCode(uint32_t code) {
    // The low byte is dropped and the second byte goes up by one, while the third byte is kept out
    // of the sum: 0x01020304 gives 0x01020400.
    return ((code & 0xFF00FF00u) + 256u) | (code & 0x00FF0000u);
}

void MATCHCONTEXT_fillOnline(const TeamSheet& sheet, MatchContext* c) {
    c->competitionKind = 0;
    c->stageKind = 0;
    c->round = 0;
    for (int s = 0; s < 2; ++s) {
        c->teamId[s] = sheet.teams[s].teamId;
        c->injured[s] = sheet.teams[s].injuredCount;
        c->suspended[s] = sheet.teams[s].suspendedCount;
    }
    c->frontEndFlags = &mcd::noFlags;
}

// Runs on top of the defaults of the offline fill: outcomes, reachable places and the flags
// callback stay as set there.
void MATCHCONTEXT_fillTandem(const TeamSheet& sheet, MatchContext* c) {
    c->competitionKind = 2;
    c->stageKind = 1;
    c->round = 0;
    for (int s = 0; s < 2; ++s) {
        // This mode identifies teams by asset id, where the other fills use teamId.
        c->teamId[s] = sheet.teams[s].assetId;
        c->injured[s] = sheet.teams[s].injuredCount;
        c->suspended[s] = sheet.teams[s].suspendedCount;
        c->strength[s] = sheet.teams[s].strength;
    }
    c->rivals = sheet.inputRivals;
    c->homeFirstLegGoals = sheet.inputHomeFirstLegGoals;
    c->awayFirstLegGoals = sheet.inputAwayFirstLegGoals;
    c->legs = sheet.inputLegs;
}

void MATCHCONTEXT_fillOffline(const MatchContextInputs& in, const TeamSheet& sheet,
                              MatchContext* c) {
    const TeamSheetTeam& home = sheet.teams[0];
    const TeamSheetTeam& away = sheet.teams[1];
    // The numbers swap over: game mode 2 becomes kind 1 and game mode 1 becomes kind 2.
    c->competitionKind = in.gameMode == 2 ? 1 : (in.gameMode == 1 ? 2 : 0);
    c->stageKind = 0;
    c->homeOpening = 0;
    c->awayOpening = 0;
    c->round = 0;
    c->legs = 0;
    c->homeEarlierGoals = c->awayEarlierGoals = MATCHCONTEXT_UNKNOWN;
    c->homeFirstLegGoals = c->awayFirstLegGoals = MATCHCONTEXT_UNKNOWN;
    c->qualifyingAbove = MATCHCONTEXT_UNKNOWN;
    // No stage of this game feeds a group value yet.
    c->groupValue = MATCHCONTEXT_UNKNOWN;
    c->teamsInGroup = home.teamsInGroup;
    c->gamesPerTeam = sheet.legs;
    // Each team meets all the others once per leg: 4 teams over 2 legs make 2 x 3 = 6 games.
    c->groupGamesPerTeam = sheet.legs * (home.teamsInGroup - 1);
    c->homeGamesPlayed = c->awayGamesPlayed = 0;
    c->homePlace = home.place;
    c->awayPlace = away.place;
    for (int s = 0; s < 2; ++s) {
        const TeamSheetTeam& t = sheet.teams[s];
        for (int r = 0; r < 3; ++r) {
            c->reachable[0][r][s] = t.bestPlace[r];
            c->reachable[1][r][s] = t.worstPlace[r];
            // -1 means nothing is settled by that result; later steps set 0 where it is.
            c->outcome[r][s] = -1;
        }
        c->teamId[s] = t.teamId;
        c->strength[s] = t.strength;
        c->injured[s] = t.injuredCount;
        c->suspended[s] = t.suspendedCount;
    }
    c->rivals = sheet.rivals;
    c->frontEndFlags = &mcd::noFlags;

    if (in.tandem) {
        MATCHCONTEXT_fillTandem(sheet, c);
        return; // places stay zero-based
    }
    if (in.storyInitialized) {
        int type = in.storyEventType;
        if (type >= 18 && type <= 25) {
            if (in.storyFirstScore >= 0 && in.storySecondScore >= 0) {
                c->legs = 2;
                // The story's second score goes to the home side and the first to the away side:
                // scores 2 and 1 give home 1, away 2.
                c->homeFirstLegGoals = in.storySecondScore;
                c->awayFirstLegGoals = in.storyFirstScore;
            } else {
                c->legs = 1;
            }
        }
        // Type 26 is a knockout game too, but lies outside the range above, so its legs stay 0.
        if (type >= 18 && type <= 26) {
            c->competitionKind = 2;
            c->stageKind = 2;
        }
    } else if (in.gameMode == 3) {
        c->stageKind = 2;
        c->round = 6;
        if (in.secondLegDue) {
            c->legs = 2;
            c->homeFirstLegGoals = home.firstLegGoals;
            c->awayFirstLegGoals = away.firstLegGoals;
        } else {
            c->legs = 1;
        }
    } else if (in.gameMode == 1 || in.gameMode == 2) {
        c->frontEndFlags = in.matchFlags ? in.matchFlags : &mcd::noFlags;
        if (in.knockoutGame)
            c->stageKind = 2;
        else if (in.groupGame)
            c->stageKind = 1;
        if (in.finalGame) {
            c->round = 6;
        } else if (in.knockoutRoundValue >= 2 && in.knockoutRoundValue <= 4) {
            // Maps the values 2, 3 and 4 to rounds 5, 4 and 3, so a higher round is nearer the
            // final.
            c->round = 7 - in.knockoutRoundValue;
        } else if (in.largeKnockoutStage) {
            c->round = 2;
            c->qualifyingAbove = 2;
        } else if ((in.rtsgAssetId == 223 || in.rtsgAssetId == 224) && in.rtsgStageIndex == 6) {
            c->round = 1;
        }
        if (c->stageKind == 2) {
            if (in.rtsgAssetId == 225 || in.rtsgAssetId == 228 || in.rtsgAssetId == 233) {
                c->round = 0;
                c->stageKind = 0;
            } else {
                if (home.firstGameOfStage) c->homeOpening = 2;
                if (away.firstGameOfStage) c->awayOpening = 2;
            }
        }
        if (in.groupGame || c->round == 2) {
            c->homeGamesPlayed = home.gamesPlayed;
            c->awayGamesPlayed = away.gamesPlayed;
            // Comes after the knockout test, so in round 2 a side without games ends with opening
            // 1 even if 2 was set above.
            if (home.gamesPlayed == 0) c->homeOpening = 1;
            if (away.gamesPlayed == 0) c->awayOpening = 1;
        }
        if (sheet.legs == 2) {
            if (sheet.meetingNumber == 2) {
                if (sheet.knockout) {
                    c->homeFirstLegGoals = home.firstLegGoals;
                    c->awayFirstLegGoals = away.firstLegGoals;
                    // In a second leg, row 0 is the win row: a win for either side counts as
                    // settling something.
                    c->outcome[0][0] = c->outcome[0][1] = 0;
                } else {
                    c->homeEarlierGoals = home.firstLegGoals;
                    c->awayEarlierGoals = away.firstLegGoals;
                }
                c->legs = 2;
            } else {
                c->legs = 1;
            }
            if (in.gameMode == 2 && c->stageKind == 1) {
                c->qualifyingAbove = in.qualifyingAbove;
                c->qualifyingBelow = in.qualifyingBelow;
            }
        }
        // A worst place of 0 is first place, so that result secures the top for the side whatever
        // else happens.
        if (in.gameMode == 2 && in.groupGame)
            for (int r = 0; r < 3; ++r)
                for (int s = 0; s < 2; ++s)
                    if (c->reachable[1][r][s] == 0) c->outcome[r][s] = 0;
        if (c->round >= 3 || (c->stageKind == 2 && c->gamesPerTeam == 1 && c->round == 0))
            c->outcome[0][0] = c->outcome[0][1] = 0;
    }
    // The sheet counts places from 0, so the leader's 0 becomes 1. The linked tournament returned
    // earlier and skips this step.
    ++c->homePlace;
    ++c->awayPlace;
}

void MATCHCONTEXT_fillNow(const MatchContextInputs& in) {
    const TeamSheet& sheet = *TEAMSHEET_get();
    if (in.networkGame)
        MATCHCONTEXT_fillOnline(sheet, MATCHCONTEXT_get());
    else
        MATCHCONTEXT_fillOffline(in, sheet, MATCHCONTEXT_get());
}
