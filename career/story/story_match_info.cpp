/*
 * Gathers what is shown before the current story event's match into one caller-owned record. Ids
 * read from the story database become localized texts, and the teams come from the story game. The
 * event's situation row supplies the starting score, clock and restart. Its cards and then its
 * goals are handed to the player-choosing helper, which works on the two side lists. Those lists
 * are sorted and closed last, once both passes have run.
 */
#include "career/story/story_match_info.h"

#include <cstdio>
#include <string>

#include "career/career_state.h"
#include "career/story/story_calendar.h"
#include "career/story/story_db.h"
#include "career/story/story_situation.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"

namespace story_match_info_detail {

// Gives an empty string when there is no language manager, so callers need no check of their own.
SYSTEM::STRING text(int id) {
    LanguageManager* lang = LANG_getManager();
    return lang ? lang->getText(id) : SYSTEM::STRING();
}

SYSTEM::STRING decimal(int value) {
    return SYSTEM::STRING(std::to_string(value).c_str());
}

// Sorts before appending the terminator, so the closing record stays last and takes no part in the
// ordering. An empty list skips the sort but still gets its terminator, which lets a reader stop
// on kind 0 without knowing the length.
void closeList(std::vector<SituationEvent>* list) {
    if (!list->empty()) SortSituationEvents(list->data(), list->data() + list->size());
    list->push_back(SituationEvent()); // kind 0 ends the list
}

} // namespace story_match_info_detail

namespace smi = story_match_info_detail;

void STORY_getMatchInfo(StoryMatchInfo* info) {
    if (!info) return;
    const int event = STORY_state().currentEvent;
    const StoryGame& g = STORY_game();
    const int name = STORYDB_readInt(STORYDB_STORY, "storyevents", "id", event, "eventname");
    info->eventName = smi::text(name);
    const int type = STORYDB_readInt(STORYDB_STORY, "storyevents", "id", event, "gametype");
    info->gameTypeName =
        smi::text(STORYDB_readInt(STORYDB_STORY, "gametype", "gametype", type, "string"));
    info->leagueFlag = type >= 12 && type <= 26 ? 1 : 0;
    info->date = STORY_formatEventDate(event);
    info->homeTeamId = g.homeTeam;
    info->awayTeamId = g.awayTeam;
    info->homeName = LANG_getTeamName(g.homeTeam);
    info->awayName = LANG_getTeamName(g.awayTeam);

    const int situation = STORYDB_readInt(STORYDB_STORY, "storyevents", "id", event, "situation");
    // These defaults stand if the row callback does not run: a 0-0 start, no cards, and -1 for
    // half and possession, which match neither of the values tested below.
    int homeScore = 0, awayScore = 0, remaining = 0, half = -1, ballPosition = 0, possession = -1,
        cards = 0;
    std::vector<int> colours;
    STORYDB_readRow(STORYDB_STORY, "situation", "id", situation, [&](const DB::Row& row) {
        homeScore = row.getInt("home_score");
        awayScore = row.getInt("away_score");
        remaining = row.getInt("time_remaining_in_half");
        half = row.getInt("starting_half");
        ballPosition = row.getInt("ball_position");
        possession = row.getInt("possession");
        cards = row.getInt("num_cards");
        // Reads no further than the existing card columns, while cards keeps the full number for
        // the message below. With num_cards 7, five colours are read.
        for (int i = 0; i < cards && i < STORY_SITUATION_CARD_FIELDS; ++i)
            colours.push_back(row.getInt(("card" + std::to_string(i) + "_color").c_str()));
    });
    info->homeScore = smi::decimal(homeScore);
    info->awayScore = smi::decimal(awayScore);
    // The row stores the minutes left in the half, the screen shows minutes played: 10 left gives
    // 35 in the first half (0) and 80 in the second (1).
    if (half == 0) info->clock = smi::decimal(45 - remaining);
    if (half == 1) info->clock = smi::decimal(90 - remaining);
    info->clock.Append(smi::text(STORY_TEXT_CLOCK_SUFFIX));
    if (possession == 0 || possession == 1) {
        // The text is built in two steps: the ball position picks a sentence that takes the team
        // in possession, and that result is then put into the general restart text.
        const int d =
            STORYDB_readInt(STORYDB_STORY, "situationdescription", "id", ballPosition, "stringid");
        const SYSTEM::STRING restart =
            SYSTEM::STRINGFORMAT(smi::text(d))
                .ArgString(possession == 0 ? info->homeName : info->awayName)
                .Result();
        info->description =
            SYSTEM::STRINGFORMAT(smi::text(STORY_TEXT_RESTART)).ArgString(restart).Result();
    }

    std::vector<int> objectivePlayers;
    STORY_getPlayerIdsOfObjective300(&objectivePlayers);
    // Both passes start from the players of objective 300 as already taken. The copy keeps that
    // starting list intact for the goal pass.
    std::vector<int> taken = objectivePlayers;
    info->homeEvents.clear();
    info->awayEvents.clear();
    if (cards > STORY_SITUATION_CARD_FIELDS)
        std::fprintf(stderr,
                     "story: situation %d lists %d cards; only the %d card columns are shown\n",
                     situation, cards, int(STORY_SITUATION_CARD_FIELDS));
    for (int i = 0; i < int(colours.size()); ++i) {
        // A colour other than 1 or 2 is passed on as the end kind instead of being skipped, so i
        // still matches the number of its card column.
        const int kind = colours[size_t(i)] == 1 || colours[size_t(i)] == 2 ? colours[size_t(i)]
                                                                            : SITUATION_EVENT_END;
        STORY_assignSituationPlayers(situation, kind, "card", i, &taken, &info->homeEvents,
                                     &info->awayEvents);
    }
    // Players named for cards may be named again for goals.
    taken = objectivePlayers;
    // The goal columns are shared by both sides, so the limit applies to the sum: 3-3 needs six
    // and is cut to five.
    int goals = homeScore + awayScore;
    if (goals > STORY_SITUATION_GOAL_FIELDS) {
        std::fprintf(stderr,
                     "story: situation %d starts at %d-%d but has %d goal columns; the goals "
                     "beyond them are not listed\n",
                     situation, homeScore, awayScore, int(STORY_SITUATION_GOAL_FIELDS));
        goals = STORY_SITUATION_GOAL_FIELDS;
    }
    for (int i = 0; i < goals; ++i)
        STORY_assignSituationPlayers(situation, SITUATION_EVENT_GOAL, "goal", i, &taken,
                                     &info->homeEvents, &info->awayEvents);
    smi::closeList(&info->homeEvents);
    smi::closeList(&info->awayEvents);
}
