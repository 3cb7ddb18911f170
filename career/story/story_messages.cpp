/*
 * Builds the owner's two messages to the manager, the objectives before a match and the bonus
 * account after it, and keeps the story's bonus records. The bonus message is more than text:
 * working it out also stores objective results, the cumulative bonus and the event's high score,
 * and refreshes the unlocks. Rows already stored for the event tell a repeated call not to add the
 * bonus again. The objectives message is cached at file level, so it can be asked for later
 * without being rebuilt. At the end of a won season the best cumulative bonus goes into the
 * settings.
 */
#include "career/story/story_messages.h"

#include <string>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_unlocks.h"
#include "career/story_counters.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "system/settings_database.h"

namespace story_messages_detail {

// The last objectives message built. It is replaced when the message is asked for with kind 1 or
// 2, and read back for other kinds.
struct OwnerCache {
    SYSTEM::STRING subject, body;
};
OwnerCache gCache;

SYSTEM::STRING text(int id) {
    LanguageManager* lang = LANG_getManager();
    return lang ? lang->getText(id) : SYSTEM::STRING();
}

// The text with every "{0}" replaced by the value.
SYSTEM::STRING fill(const SYSTEM::STRING& templ, const SYSTEM::STRING& value) {
    return SYSTEM::STRINGFORMAT(templ).ArgString(value).Result();
}

// Fills the addressee and sender shared by both messages; a null pointer means the caller does not
// want that part.
void common(SYSTEM::STRING* to, SYSTEM::STRING* from) {
    const StoryState& s = STORY_state();
    if (to) {
        SYSTEM::STRING name = s.manager.firstName;
        name.AppendText(" ");
        name.Append(s.manager.surname);
        *to = name;
    }
    if (from) *from = s.ownerName;
}

// Rows that name a bonus objective are left out of both the objectives text and the bonus account.
bool isPrimary(const StoryObjectiveRow& row) {
    return row.bonusObjectiveId == 0;
}

// Player id 0 means the objective has no player; the name is then empty and no lookup is made.
SYSTEM::STRING playerName(int playerId) {
    return playerId != 0 ? GAMEDB_getPlayerName(playerId) : SYSTEM::STRING();
}

SYSTEM::STRING objectiveText(const StoryObjectiveRow& row) {
    const int id = STORYDB_readInt(STORYDB_STORY, "ownerobjectivesenums", "objectiveid",
                                   row.objectiveId, "descriptionstringid");
    return fill(text(id), playerName(row.playerId));
}

// A point value of the settings scaled by the difficulty, read anew each time.
int pointValue(const char* key, float difficulty) {
    // The fraction is cut per unit, before any multiplying by a count. A setting of 25 at
    // difficulty 1.5 gives 37, so three goals pay 111, not 112. A missing setting counts as 0.
    return int(float(SettingsDatabase::Instance().GetIntDefault(key, 0)) * difficulty);
}

// The amount comes without a sign; the marker text supplies it. Zero ignores the marker and shows
// the minus text after two spaces, with no number.
SYSTEM::STRING valueText(int amount, int marker) {
    SYSTEM::STRING out;
    if (amount == 0) {
        out = "  ";
        out.Append(text(STORY_TEXT_MINUS));
        return out;
    }
    out = text(marker);
    out.AppendText(std::to_string(amount).c_str());
    return out;
}

int atLeastZero(int v) {
    return v < 0 ? 0 : v;
}

int countObjectiveRows(int eventId) {
    const DB::FieldEquals event("eventid", eventId);
    return STORYDB_count(STORYDB_STORY, "storydataobjectives", &event);
}

// The cumulative bonus of the event's first stored result (0 without one).
int storedCumulativeBonus(int eventId) {
    return STORYDB_readInt(STORYDB_STORY, "storydata", "eventid", eventId, "cumulativebonus");
}

// Adds value and description together, so that the two vectors and lineCount stay in step. It only
// borrows the message, which must outlive it.
struct Lines {
    StoryBonusMessage* out;
    void add(const SYSTEM::STRING& value, const SYSTEM::STRING& description) {
        out->values.push_back(value);
        out->descriptions.push_back(description);
        ++out->lineCount;
    }
};

} // namespace story_messages_detail

namespace smd = story_messages_detail;

// After this, kinds other than 1 and 2 return an empty subject and body until the message is built
// again.
void STORY_resetOwnerMessage() {
    smd::gCache = smd::OwnerCache();
}

// Kinds 1 and 2 build the message from the current event and refresh the cache; any other kind
// returns the cached texts. The addressee and sender are filled fresh in either case, and each
// output pointer may be null.
void STORY_getOwnerMessage(SYSTEM::STRING* to, SYSTEM::STRING* from, SYSTEM::STRING* subject,
                           SYSTEM::STRING* body, int kind) {
    smd::common(to, from);
    if (kind != 1 && kind != 2) {
        if (subject) *subject = smd::gCache.subject;
        if (body) *body = smd::gCache.body;
        return;
    }
    const StoryState& s = STORY_state();
    const StoryGame& g = STORY_game();
    smd::gCache.subject = STORY_isTransferMarketEvent(s.currentEvent)
                              ? smd::text(STORY_TEXT_TRANSFER_SUBJECT)
                              : LANG_getTeamName(STORY_getOpponentTeamId());
    SYSTEM::STRING text = smd::text(STORY_TEXT_OBJECTIVES_INTRO);
    text.AppendText("\n");
    text.Append(smd::text(STORY_TEXT_RULE));
    text.AppendText("\n");
    // Names by objective row, so that a row without a player leaves its slot empty.
    std::vector<SYSTEM::STRING> names(STORY_OBJECTIVE_ROWS);
    int named = 0;
    // The count is capped at the table size, because i indexes both the objective table and names.
    const int rows =
        g.objectiveCount < STORY_OBJECTIVE_ROWS ? g.objectiveCount : int(STORY_OBJECTIVE_ROWS);
    for (int i = 0; i < rows; ++i) {
        const StoryObjectiveRow& row = g.objectives[i];
        if (!smd::isPrimary(row)) continue;
        if (row.playerId != 0) {
            names[size_t(i)] = smd::playerName(row.playerId);
            ++named;
        }
        text.Append(smd::objectiveText(row));
        text.AppendText("\n");
    }
    // The cache takes the body before the pregame text is added. A later call with another kind
    // therefore returns the introduction and objectives alone.
    smd::gCache.body = text;
    const int message =
        STORYDB_readInt(STORYDB_STORY, "storyevents", "id", s.currentEvent, "fepregamemessage");
    // Message 0 means the event has no pregame text, and the body ends after the objectives.
    if (message != 0) {
        const int id =
            STORYDB_readInt(STORYDB_STORY, "femessage", "messageid", message, "bodystringid");
        SYSTEM::STRINGFORMAT pregame(smd::text(id));
        if (named >= 1) pregame.ArgString(names[0]);
        if (named >= 2) pregame.ArgString(names[1]);
        text.AppendText("\n");
        text.Append(pregame.Result());
    }
    if (subject) *subject = smd::gCache.subject;
    if (body) *body = text;
}

// Works out the account and stores it in one go, which is why a null out is replaced by a scratch
// message instead of returning early. The event's rows must be counted before new ones are
// written, since those counts decide between a first and a repeated call.
void STORY_getBonusMessage(StoryBonusMessage* out) {
    StoryBonusMessage scratch;
    if (!out) out = &scratch;
    out->values.clear();
    out->descriptions.clear();
    out->lineCount = 0;
    smd::common(&out->to, &out->from);
    const StoryState& s = STORY_state();
    const StoryGame& g = STORY_game();
    const int event = s.currentEvent;
    const float m = s.difficulty;
    const int win = smd::pointValue("SEASON/WIN_VALUE", m);
    const int goal = smd::pointValue("SEASON/GOAL_VALUE", m);
    const int shot = smd::pointValue("SEASON/SHOT_VALUE", m);
    const int cleanSheet = smd::pointValue("SEASON/CLEANSHEET_VALUE", m);
    const int corner = smd::pointValue("SEASON/CORNER_VALUE", m);
    const int yellow = smd::pointValue("SEASON/YELLOW_VALUE", m);
    const int red = smd::pointValue("SEASON/RED_VALUE", m);
    const int foul = smd::pointValue("SEASON/FOUL_VALUE", m);
    out->subject = smd::text(STORY_TEXT_BONUS_SUBJECT);
    int total = 0;
    smd::Lines lines{out};

    // Counted once before the loop. Counting inside it would see the first inserted row and leave
    // the remaining objectives unstored.
    const int c0 = smd::countObjectiveRows(event);
    const int rows =
        g.objectiveCount < STORY_OBJECTIVE_ROWS ? g.objectiveCount : int(STORY_OBJECTIVE_ROWS);
    for (int i = 0; i < rows; ++i) {
        const StoryObjectiveRow& row = g.objectives[i];
        if (!smd::isPrimary(row)) continue;
        const int reward = int(float(STORYDB_readInt(STORYDB_STORY, "ownerobjectivesenums",
                                                     "objectiveid", row.objectiveId, "reward")) *
                               m);
        const bool met = STORY_isObjectiveMet(row.objectiveId, row.playerId);
        if (c0 == 0) {
            STORYDB_insert(STORYDB_STORY, "storydataobjectives", "id",
                           STORYDB_nextId(STORYDB_STORY, "storydataobjectives"),
                           {{"eventid", event},
                            {"objectiveid", row.objectiveId},
                            {"successfail", met ? 1 : 0},
                            {"playerid", row.playerId}});
        }
        if (met) total += reward;
        // An unmet objective still gets its line, with the amount 0, so the reader sees that it
        // was missed.
        lines.add(smd::valueText(met ? reward : 0, STORY_TEXT_PLUS), smd::objectiveText(row));
    }

    int presetUser = 0, presetOpponent = 0, presetYellow = 0, presetRed = 0;
    // Goals and cards the starting situation already gave are neither paid nor charged. With 1
    // preset user goal and 3 at the end, 2 are paid; a difference below zero counts as 0.
    STORY_readSituationPreset(&presetUser, &presetOpponent, &presetYellow, &presetRed);
    const bool userHome = STORY_userSide() == 0;
    const int userGoals = userHome ? g.finalHomeGoals : g.finalAwayGoals;
    const int opponentGoals = userHome ? g.finalAwayGoals : g.finalHomeGoals;
    const bool won = STORY_didUserWinFinalResult();
    // Both helpers take a positive amount and change the total together with the line, so the
    // listed lines always add up to the total shown.
    auto plus = [&](int amount, int description) {
        total += amount;
        lines.add(smd::valueText(amount, STORY_TEXT_PLUS), smd::text(description));
    };
    auto minus = [&](int amount, int description) {
        total -= amount;
        lines.add(smd::valueText(amount, STORY_TEXT_MINUS), smd::text(description));
    };
    if (won) plus(win, 11022);
    plus(goal * smd::atLeastZero(userGoals - presetUser), 11024);
    plus(shot * g.userShotAttempts, 11025);
    if (won && (g.finalHomeGoals == 0 || g.finalAwayGoals == 0)) plus(cleanSheet, 11023);
    plus(corner * g.userCorners, 11026);
    minus(yellow * smd::atLeastZero(g.userYellowCards - presetYellow), 11027);
    minus(red * smd::atLeastZero(g.userRedCards - presetRed), 11028);
    // A goal conceded costs what a goal scored earns: at a value of 40, a 3-1 win without presets
    // gives 120 and takes 40.
    minus(goal * smd::atLeastZero(opponentGoals - presetOpponent), 11029);
    minus(foul * g.userFouls, 11030);

    SYSTEM::STRING body = SYSTEM::STRINGFORMAT(smd::text(STORY_TEXT_BONUS_TOTAL))
                              .ArgText(std::to_string(total).c_str())
                              .Result();
    // The body holds only the total and the breakdown heading between two rules; the lines
    // themselves travel in values and descriptions.
    for (int id : {STORY_TEXT_RULE, STORY_TEXT_BONUS_BREAKDOWN, STORY_TEXT_RULE}) {
        body.AppendText("\n");
        body.Append(smd::text(id));
    }
    body.AppendText("\n");
    out->body = body;

    const DB::FieldEquals ofEvent("eventid", event);
    // Taken before the high score is written below. A row found here means the event's bonus was
    // already counted by an earlier call.
    const int highScoreRows = STORYDB_count(STORYDB_STORY, "highscores", &ofEvent);
    // Once the story has moved on, the cumulative bonus and the unlocks are left as they are; the
    // high score below is still updated.
    if (!s.movedOn) {
        const int current = smd::countObjectiveRows(event);
        const int all = STORYDB_count(STORYDB_STORY, "storydataobjectives", nullptr);
        int v = total;
        if (current < all) {
            // The last objective row written before this event's rows.
            int previous = 0;
            int index = 0;
            // Relies on this event's rows being the last in the table. With 7 rows, 2 of them for
            // this event, the wanted index is 4, the fifth row, whose event carries the previous
            // cumulative bonus.
            const int wanted = all - current - 1;
            STORYDB_forEach(STORYDB_STORY, "storydataobjectives", nullptr, [&](const DB::Row& row) {
                if (index++ == wanted) previous = row.getInt("eventid");
            });
            // The first call adds to the previous event's sum: 300 and a total of -50 give 250. A
            // repeated call takes the stored sum instead, so nothing is added twice.
            v = highScoreRows > 0 ? smd::storedCumulativeBonus(event)
                                  : smd::storedCumulativeBonus(previous) + total;
        }
        // The stored bonuses hold no negative number: a story in the red is kept at 0.
        v = smd::atLeastZero(v);
        STORYDB_update(STORYDB_STORY, "storydata", ofEvent, {{"cumulativebonus", v}});
        out->cumulativeBonus = v;
        UnlockList& list = UNLOCK_list();
        // The list is emptied and rebuilt first, so the evaluation works on fresh entries and with
        // the sum already held at 0 or above.
        list.clear();
        list.build();
        list.evaluate(v);
    }
    if (highScoreRows == 1) {
        const int best =
            STORYDB_readInt(STORYDB_STORY, "highscores", "eventid", event, "highscore");
        if (total > best)
            STORYDB_update(STORYDB_STORY, "highscores", ofEvent, {{"highscore", total}});
    } else {
        // A first score is stored as at least 0, so a total of -40 becomes 0. Later calls replace
        // it only with a higher total.
        STORYDB_insert(STORYDB_STORY, "highscores", "eventid", event,
                       {{"highscore", smd::atLeastZero(total)}});
    }
}

// Called for what the bonus message stores; the text itself is thrown away.
void STORY_bankFiredBonus() {
    StoryBonusMessage scratch;
    STORY_getBonusMessage(&scratch);
}

// Adds the highest cumulative bonus of the story to the points kept in the settings: 500 points
// and bonuses of 100, 340 and 290 give 840. With fewer than two stored results nothing is added.
// No mark is left that the season was counted, so each call adds again.
void STORY_addWonSeasonPoints() {
    SettingsDatabase& settings = SettingsDatabase::Instance();
    const int a = settings.GetIntDefault("UNLOCK/WON_SEASON_POINTS", 0);
    int b = 0;
    if (STORYDB_count(STORYDB_STORY, "storydata", nullptr) >= 2) {
        bool first = true;
        STORYDB_forEach(STORYDB_STORY, "storydata", nullptr, [&](const DB::Row& row) {
            const int v = row.getInt("cumulativebonus");
            if (first || v > b) b = v;
            first = false;
        });
    }
    settings.SetInt("UNLOCK/WON_SEASON_POINTS", a + b);
}
