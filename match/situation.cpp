/*
 * Starts a match partway through, from the values under "SITUATION/" in the settings. Loading
 * reads the scalars, the entry counts and the whole future injury lists into one shared record;
 * applying then reads the keys of each shot, card, goal and injury and turns them into statistics,
 * removals from the pitch and injuries. An entry that gives no player id is resolved through a
 * shared table of players ranked by role band, which must be rebuilt whenever the players on the
 * pitch change. When the record's period is reached, the restart is set up once, and future
 * injuries are linked to players and handed out as the clock passes their times. Random padding of
 * the statistics comes from the game generator, so the order of the draws is part of the result.
 */
#include "match/situation.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "gamedb/team_sheet.h"
#include "match/match_people.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "platform/error.h"
#include "system/game_random.h"
#include "system/settings_database.h"

// Counts are capped with the situation's constants while the entries end up in the statistics' own
// lists, so the two sizes have to change together.
static_assert(AI::SITUATION_SHOT_ENTRIES == AI::STATS_SHOT_LIST, "one entry per kept shot");
static_assert(AI::SITUATION_CARD_ENTRIES == AI::STATS_BOOKING_LIST, "one entry per kept booking");

namespace situation_detail {

AI::SituationMode g_record;
// Set by SITUATION_prepare and cleared by SITUATION_release. Switching the mode setting on without
// preparing therefore still gives no active record.
bool g_exists = false;
// Indexed by side, band and rank, best player first. Each list fills from the front, so its first
// null ends it. The pointers are borrowed and reflect the pitch at the last ranking.
AI::MatchPlayer* g_bands[2][AI::SITUATION_BANDS][AI::SITUATION_BAND_PLAYERS];

SettingsDatabase& db() {
    return SettingsDatabase::Instance();
}

// The format must hold exactly one integer conversion: "SITUATION/SHOT%i_TEAM" with index 3 reads
// "SITUATION/SHOT3_TEAM". A longer name is cut at 99 characters and would then look up a different
// key.
int key(const char* format, int index) {
    char name[100];
    std::snprintf(name, sizeof(name), format, index);
    return db().GetInt(name);
}

// Lets the caller choose the fallback. The injury player id passes 0, which
// SITUATION_applyInjuries takes as no id and resolves by band and rank.
int keyDefault(const char* format, int index, int fallback) {
    char name[100];
    std::snprintf(name, sizeof(name), format, index);
    return db().GetIntDefault(name, fallback);
}

// A count of entries read from the settings, bounded by what the match can replay.
int boundedCount(const char* name, int value, int most) {
    // Just the upper end is bounded. A zero or negative count passes through, and the loops that
    // use it then do nothing.
    if (value <= most) return value;
    PRINT_printf("Situation: %s %d: only %d replayed\n", name, value, most);
    return most;
}

// Any value but 1 becomes side 0, so the result can index a two-element array whatever the
// settings hold.
int sideOf(int value) {
    return value == 1 ? 1 : 0;
}

bool validBand(int band) {
    return band >= 0 && band < AI::SITUATION_BANDS;
}

// The side's player on the pitch with a database id.
AI::MatchPlayer* findById(int side, int playerId) {
    // Id 0 stands for no id in the settings, so it must not match a player.
    if (playerId == 0) return nullptr;
    const int count = AI::PEOPLE_playersOnPitch(side);
    for (int i = 0; i < count; ++i) {
        AI::MatchPlayer* p = AI::PEOPLE_playerAt(side, i);
        if (p && AI::PEOPLE_idOf(p) == playerId) return p;
    }
    return nullptr;
}

// A player named by id, or when the id is 0 selected by band and rank.
AI::MatchPlayer* findNamed(int side, int playerId, int band, int rank, bool acceptBooked) {
    // A given id is final: if that player is not on the pitch the result is null, with no fallback
    // to band and rank, and acceptBooked is not consulted.
    if (playerId != 0) return findById(side, playerId);
    AI::MatchPlayer* out = nullptr;
    const AI::SituationRequest request = {rank, band};
    AI::SITUATION_selectPlayers(&request, 1, side, &out, acceptBooked);
    return out;
}

// Without the hook the result is 33, which SITUATION_bandOfRole puts in no band, so the ranked
// lists stay empty.
int roleOf(const AI::MatchPlayer* p) {
    const AI::MatchPeopleHooks& h = AI::MATCH_peopleHooks();
    return h.roleOf ? h.roleOf(p) : 33;
}

// Without the hook all players rate 0, and the ranking then keeps them in pitch order.
int overall(const AI::MatchPlayer* p) {
    const AI::MatchPeopleHooks& h = AI::MATCH_peopleHooks();
    return h.attribute ? h.attribute(p, 0) : 0;
}

bool injured(const AI::MatchPlayer* p) {
    const AI::MatchPeopleHooks& h = AI::MATCH_peopleHooks();
    return h.isInjured && h.isInjured(p);
}

void injure(AI::MatchPlayer* p, int severity, int minute, bool force) {
    const AI::MatchPeopleHooks& h = AI::MATCH_peopleHooks();
    if (h.injure) h.injure(p, severity, minute, force);
}

// No card in the team sheet.
bool hasNoCards(int side, const AI::MatchPlayer* p) {
    const TeamSheetPlayer* slot =
        TEAMSHEET_get()->teams[side].findSlotByIdOrNull(AI::PEOPLE_idOf(p));
    // A player with no slot in the team sheet counts as having no cards.
    return !slot || (slot->stats.yellowCards == 0 && slot->stats.redCards == 0);
}

// The list of players already chosen keeps one player from filling two requests of the same
// selection.
bool acceptable(int side, const AI::MatchPlayer* p, bool acceptBooked,
                AI::MatchPlayer* const* chosen, int chosenCount) {
    if (!p) return false;
    if (!acceptBooked && !hasNoCards(side, p)) return false;
    for (int i = 0; i < chosenCount; ++i)
        if (chosen[i] == p) return false;
    return true;
}

void setPoint(float out[3], float x, float z) {
    out[0] = x;
    out[1] = 0.0f;
    out[2] = z;
}

// 16-bit draw of the game generator: the step's decisions must agree on every machine.
uint32_t draw() {
    // Each call advances the shared generator, so adding, dropping or reordering a call changes
    // every later decision drawn from it.
    return GAMERAND_next();
}

} // namespace situation_detail

namespace AI {

// Null means that the mode setting is 0 or that nothing has been prepared since the last release.
// Otherwise the caller gets the shared record itself, so changes such as the started flag persist.
SituationMode* SITUATION_getActive() {
    // Asked many times a step.
    static CachedIntSetting mode("SITUATION/SITUATION_MODE");
    if (mode.Get() == 0) return nullptr;
    return situation_detail::g_exists ? &situation_detail::g_record : nullptr;
}

// The result of the load is not consulted: a record with refused entries still becomes active with
// those that were kept.
void SITUATION_prepare() {
    if (situation_detail::db().GetInt("SITUATION/SITUATION_MODE") == 0) return;
    situation_detail::g_exists = true;
    SITUATION_load(&situation_detail::g_record);
}

// False means a null record, or future injuries or goals beyond what can be kept. Shots, cards and
// injuries cut by boundedCount print a message but leave the result true.
bool SITUATION_load(SituationMode* s) {
    if (!s) return false;
    bool complete = true;
    std::memset(s, 0, sizeof(*s));
    // Must follow the clearing of the record: link 0 names the first entry of a list, so "no link"
    // has to be -1.
    std::memset(s->futureInjuryLink, -1, sizeof(s->futureInjuryLink));
    s->homeScore = situation_detail::db().GetInt("SITUATION/HOME_SCORE");
    s->awayScore = situation_detail::db().GetInt("SITUATION/AWAY_SCORE");
    s->shotCount = situation_detail::boundedCount(
        "SITUATION/NUM_SHOTS", situation_detail::db().GetInt("SITUATION/NUM_SHOTS"),
        SITUATION_SHOT_ENTRIES);
    s->period = situation_detail::db().GetInt("SITUATION/STARTING_HALF");
    // Minutes of the half's nominal 45.
    s->minutesRemaining = MATCH_clampSetting("SITUATION/TIME_REMAINING_IN_HALF", 0, 45);
    s->possession = situation_detail::db().GetInt("SITUATION/POSSESSION");
    s->restartKind = situation_detail::db().GetInt("SITUATION/BALL_POSITION");
    s->side = situation_detail::db().GetInt("SITUATION/SIDE");
    s->extraTimeFormat = situation_detail::db().GetInt("SITUATION/EXTRA_TIME_FORMAT");
    const int future = situation_detail::db().GetInt("SITUATION/NUM_FUTURE_INJURIES");
    for (int i = 0; i < future; ++i) {
        // Tested before the keys are read, so the whole remainder is refused with one message
        // instead of one for each entry.
        if (s->futureInjuries[0].count >= SITUATION_FUTURE_INJURIES &&
            s->futureInjuries[1].count >= SITUATION_FUTURE_INJURIES) {
            // Both lists are full: no later entry can be kept.
            PRINT_printf("Situation: future injuries %d to %d refused: both sides have %d\n", i,
                         future - 1, SITUATION_FUTURE_INJURIES);
            complete = false;
            break;
        }
        // Bounds the keys read, apart from the room in the lists. The loop ends here at the
        // latest, however large the count in the settings.
        if (i == SITUATION_FUTURE_INJURY_ENTRIES) {
            PRINT_printf("Situation: SITUATION/NUM_FUTURE_INJURIES %d: only %d read\n", future,
                         SITUATION_FUTURE_INJURY_ENTRIES);
            complete = false;
            break;
        }
        // Any non-zero team is side 1 here, unlike sideOf, where only 1 is.
        const int side = situation_detail::key("SITUATION/FUTURE_INJURY%i_TEAM", i) != 0 ? 1 : 0;
        SituationFutureInjuryList& list = s->futureInjuries[side];
        if (list.count >= SITUATION_FUTURE_INJURIES) {
            PRINT_printf("Situation: future injury %d refused: side %d already has %d\n", i, side,
                         SITUATION_FUTURE_INJURIES);
            complete = false;
            // Goes on rather than stopping, because later entries may belong to the other side,
            // which can still have room.
            continue;
        }
        SituationFutureInjury& e = list.entries[list.count++];
        e.time = situation_detail::key("SITUATION/FUTURE_INJURY%i_TIME", i);
        e.severity = situation_detail::key("SITUATION/FUTURE_INJURY%i_SEVERITY", i);
        e.band = situation_detail::key("SITUATION/FUTURE_INJURY%i_POSITION", i);
        e.rank = situation_detail::key("SITUATION/FUTURE_INJURY%i_SKILL", i);
        e.used = 0;
        // The position in the list differs from the number in the settings once both sides have
        // entries: entry 3 may be the first of side 1. SITUATION_updateFutureInjuries needs the
        // settings' number to write the player id back under the right key.
        e.keyIndex = i;
    }
    s->cardCount = situation_detail::boundedCount(
        "SITUATION/NUM_CARDS", situation_detail::db().GetInt("SITUATION/NUM_CARDS"),
        SITUATION_CARD_ENTRIES);
    s->injuryCount = situation_detail::boundedCount(
        "SITUATION/NUM_INJURIES", situation_detail::db().GetInt("SITUATION/NUM_INJURIES"),
        SITUATION_INJURY_ENTRIES);
    // Summed wide: two large scores must not wrap round to a small or negative goal count.
    const int64_t goals = int64_t(s->homeScore) + s->awayScore;
    // The scores in the record stay as read; SITUATION_apply applies the same limit and replays
    // the first SITUATION_GOALS entries.
    if (goals > SITUATION_GOALS) {
        PRINT_printf("Situation: %lld goals refused: at most %d are replayed\n",
                     static_cast<long long>(goals - SITUATION_GOALS), SITUATION_GOALS);
        complete = false;
    }
    s->startPointReady = 0;
    return complete;
}

// Clears the ranked lists along with the record, since they hold pointers to players of the match
// that is ending.
void SITUATION_release() {
    situation_detail::g_exists = false;
    std::memset(&situation_detail::g_record, 0, sizeof(situation_detail::g_record));
    std::memset(situation_detail::g_bands, 0, sizeof(situation_detail::g_bands));
}

// Fills two halves, two further periods that depend on the extra-time format, and shoot-out rows
// for the rest. A format outside 0 to 4 leaves rows 2 and 3 as the caller passed them.
void SITUATION_fillPeriodTable(SituationMode* s, PeriodTable* table) {
    if (!s || !table) return;
    PeriodRow* rows = table->rows;
    const int half = MATCH_halfLengthMinutes();
    rows[0].minutes = rows[1].minutes = 45;
    // The minutes are the nominal 45 while the seconds follow the configured length: a half length
    // of 6 gives 360 seconds.
    rows[0].seconds = rows[1].seconds = half * 60;
    rows[0].kind = 0;
    rows[1].kind = 2;
    const int format = s->extraTimeFormat;
    if (format >= 0 && format <= 2) {
        // Gives row 2 its kind by format. Row 3 has kind 2 except for format 2, so the pairs for
        // formats 0, 1 and 2 are 0 and 2, 2 and 2, 3 and 3.
        static const int kKinds[3] = {0, 2, 3};
        rows[2].kind = kKinds[format];
        rows[3].kind = 2;
        if (format == 2) rows[3].kind = 3;
        rows[2].minutes = rows[3].minutes = 15;
        // Fifteen nominal minutes are a third of 45, so the seconds are a third of a half's: with
        // a half length of 6, 120 against 360.
        rows[2].seconds = rows[3].seconds = half * 20;
    } else if (format == 3) {
        rows[2].kind = rows[3].kind = PERIOD_KIND_SHOOT_OUT;
        rows[2].minutes = rows[3].minutes = 0;
        rows[2].seconds = rows[3].seconds = 0;
    } else if (format == 4) {
        // Replaces the kind 2 given to the second half above, so this has to come after the common
        // rows.
        rows[1].kind = 1;
        rows[2].kind = rows[3].kind = 1;
        rows[2].minutes = rows[3].minutes = 0;
        rows[2].seconds = rows[3].seconds = 0;
    }
    for (int i = 4; i < PERIOD_COUNT; ++i) {
        rows[i].kind = PERIOD_KIND_SHOOT_OUT;
        rows[i].minutes = 0;
        rows[i].seconds = 0;
    }
    MATCH_assignPeriodSides(*table);
}

// Inserts each player into his band's list by overall rating. The comparison is strict, so equals
// keep pitch order: ratings 70, 80, 80 become first 80, second 80, 70. In a full list the lowest
// is pushed out, or the newcomer is left out if he beats nobody.
void SITUATION_rankPlayersByBand(int side) {
    if (side != 0 && side != 1) return;
    MatchPlayer*(&bands)[SITUATION_BANDS][SITUATION_BAND_PLAYERS] = situation_detail::g_bands[side];
    std::memset(bands, 0, sizeof(bands));
    const int count = PEOPLE_playersOnPitch(side);
    for (int i = 0; i < count; ++i) {
        MatchPlayer* p = PEOPLE_playerAt(side, i);
        if (!p) continue;
        const int band = SITUATION_bandOfRole(situation_detail::roleOf(p));
        if (band < 0) continue;
        const int v = situation_detail::overall(p);
        MatchPlayer** list = bands[band];
        for (int place = 0; place < SITUATION_BAND_PLAYERS; ++place) {
            if (!list[place]) {
                list[place] = p;
                break;
            }
            if (situation_detail::overall(list[place]) < v) {
                // Shifts from the end backwards, so that no entry is overwritten before it has
                // been copied.
                for (int j = SITUATION_BAND_PLAYERS - 1; j > place; --j)
                    list[j] = list[j - 1];
                list[place] = p;
                break;
            }
        }
    }
}

void SITUATION_rebuildBands() {
    SITUATION_rankPlayersByBand(0);
    SITUATION_rankPlayersByBand(1);
}

// Null covers both a bad argument and an empty place, so a caller walking the ranks of a valid
// band can stop at the first null.
MatchPlayer* SITUATION_bandPlayer(int side, int band, int rank) {
    if ((side != 0 && side != 1) || !situation_detail::validBand(band) || rank < 0 ||
        rank >= SITUATION_BAND_PLAYERS)
        return nullptr;
    return situation_detail::g_bands[side][band][rank];
}

// Works in two passes, so that a fallback cannot take a player whom another request names exactly.
// If request 0 asks for an empty place in band 1 and request 1 for rank 0 of band 1, request 1
// gets rank 0 first and request 0 then gets rank 1, if acceptable. An entry of out stays null when
// nobody is left.
void SITUATION_selectPlayers(const SituationRequest* requests, int count, int side,
                             MatchPlayer** out, bool acceptBooked) {
    if (!requests || !out || count <= 0) return;
    std::vector<MatchPlayer*> chosen;
    std::vector<int> kept;
    for (int i = 0; i < count; ++i) {
        out[i] = nullptr;
        MatchPlayer* p = SITUATION_bandPlayer(side, requests[i].band, requests[i].rank);
        if (situation_detail::acceptable(side, p, acceptBooked, chosen.data(),
                                         static_cast<int>(chosen.size()))) {
            out[i] = p;
            chosen.push_back(p);
        } else {
            kept.push_back(i);
        }
    }
    for (int i : kept) {
        const int start = situation_detail::validBand(requests[i].band) ? requests[i].band : 0;
        for (int b = 0; b < SITUATION_BANDS && !out[i]; ++b) {
            // Wraps round, so a search from band 1 goes on to the higher bands and then to band 0,
            // trying each band once.
            const int band = (start + b) % SITUATION_BANDS;
            for (int rank = 0; rank < SITUATION_BAND_PLAYERS; ++rank) {
                MatchPlayer* p = SITUATION_bandPlayer(side, band, rank);
                if (!p) break;
                if (situation_detail::acceptable(side, p, acceptBooked, chosen.data(),
                                                 static_cast<int>(chosen.size()))) {
                    out[i] = p;
                    chosen.push_back(p);
                    break;
                }
            }
        }
    }
}

// The order matters: cards come before goals so that the removals are done when scorers are
// picked, and the bands are ranked again in between. Injuries come after both and use the second
// ranking.
void SITUATION_apply(SituationMode* s) {
    if (!s) return;
    SITUATION_rebuildBands();

    // Shots on goal already taken.
    for (int i = 0; i < s->shotCount; ++i) {
        const int side =
            situation_detail::sideOf(situation_detail::key("SITUATION/SHOT%i_TEAM", i));
        MatchPlayer* p = situation_detail::findById(
            side, situation_detail::key("SITUATION/SHOT%i_PLAYERDBID", i));
        // Shots are given by player id alone, so an entry whose player is not on the pitch is
        // dropped.
        if (!p) continue;
        char name[40];
        std::snprintf(name, sizeof(name), "SITUATION/SHOT%d_SHOTS", i);
        const int shots = situation_detail::boundedCount(
            name, situation_detail::key("SITUATION/SHOT%i_SHOTS", i), STATS_SHOT_LIST);
        for (int n = 0; n < shots; ++n)
            STATS_recordShotTaken(side, PEOPLE_idOf(p), true);
    }

    // Cards, with the fouls and tackles that led to them.
    struct Card {
        int colour, band, time, side, rank, id;
    };
    std::vector<Card> cards;
    for (int i = 0; i < s->cardCount; ++i) {
        cards.push_back(
            {situation_detail::key("SITUATION/CARD%i_COLOR", i),
             situation_detail::key("SITUATION/CARD%i_POSITION", i),
             situation_detail::key("SITUATION/CARD%i_TIME", i),
             situation_detail::sideOf(situation_detail::key("SITUATION/CARD%i_TEAM", i)),
             situation_detail::key("SITUATION/CARD%i_SKILL", i),
             situation_detail::key("SITUATION/CARD%i_PLAYERDBID", i)});
    }
    // One or two fouls for each card. They are counted even if the card's player is not found
    // below.
    for (const Card& c : cards)
        STATS_side(c.side).fouls += 1 + static_cast<int>(situation_detail::draw() & 1);
    for (int side = 0; side < 2; ++side) {
        MatchStats& st = STATS_side(side);
        // Adds one to six more than the fouls, so the tackles exceed them: with 3 fouls and a draw
        // of 10, 10 % 6 is 4 and 4 + 3 + 1 adds 8.
        const int add = static_cast<int>(situation_detail::draw() % 6) + st.fouls + 1;
        const int tackles = st.tackles + add;
        // The field has 16 bits; without the limit a large sum would wrap round to a small number.
        st.tackles = static_cast<uint16_t>(tackles > 65535 ? 65535 : tackles);
    }
    for (const Card& c : cards) {
        // A card given by band and rank goes to a player with no card in the team sheet; one given
        // by id goes to that player even if he has one.
        MatchPlayer* p = situation_detail::findNamed(c.side, c.id, c.band, c.rank, false);
        if (!p) continue;
        const int id = PEOPLE_idOf(p);
        STATS_recordCard(c.side, id, c.colour);
        STATS_recordBooking(c.side, id, c.colour != 1, c.time, c.colour != 1);
        // Colour 2 alone takes the player off the pitch, although every colour except 1 sets both
        // flags of the booking above.
        if (c.colour == 2) {
            const MatchPeopleHooks& h = MATCH_peopleHooks();
            if (h.removeFromPitch) h.removeFromPitch(p);
        }
    }

    // The lists were ranked before the removals and could still name a player who has gone, who
    // would then be picked as a scorer.
    SITUATION_rebuildBands();

    // Goals.
    struct Goal {
        int band, time, side, rank, id;
    };
    std::vector<Goal> goals;
    const int64_t goalSum = int64_t(s->homeScore) + s->awayScore;
    const int goalCount = goalSum > SITUATION_GOALS ? SITUATION_GOALS : static_cast<int>(goalSum);
    for (int i = 0; i < goalCount; ++i) {
        goals.push_back(
            {situation_detail::key("SITUATION/GOAL%i_POSITION", i),
             situation_detail::key("SITUATION/GOAL%i_TIME", i),
             situation_detail::sideOf(situation_detail::key("SITUATION/GOAL%i_TEAM", i)),
             situation_detail::key("SITUATION/GOAL%i_SKILL", i),
             situation_detail::key("SITUATION/GOAL%i_PLAYERDBID", i)});
    }
    // At least one shot on goal for each goal, so the statistics cannot show fewer shots than
    // goals.
    for (const Goal& g : goals)
        STATS_side(g.side).shotsOnGoal += 1 + static_cast<int>(situation_detail::draw() & 1);
    for (int side = 0; side < 2; ++side) {
        MatchStats& st = STATS_side(side);
        // Keeps attempts above shots on goal: with 4 on goal and a draw of 9, 9 % 6 is 3 and 3 + 4
        // + 1 adds 8.
        st.shotAttempts += static_cast<int>(situation_detail::draw() % 6) + st.shotsOnGoal + 1;
    }
    for (const Goal& g : goals) {
        // Booked players are accepted here, since a card does not stop a player from scoring.
        MatchPlayer* p = situation_detail::findNamed(g.side, g.id, g.band, g.rank, true);
        if (!p) continue;
        STATS_recordGoal(g.side, PEOPLE_idOf(p), false, false, g.time);
    }

    SITUATION_applyInjuries(s);

    for (int side = 0; side < 2; ++side) {
        MatchStats& st = STATS_side(side);
        for (int& zone : st.zoneTicks)
            zone = s->minutesRemaining;
        st.passAttempts = 30;
        // Gives 20 to 29 completed passes, always below the 30 attempts.
        st.passesCompleted = static_cast<uint16_t>(20 + situation_detail::draw() % 10);
    }
}

// Uses two passes like SITUATION_selectPlayers: first the players named exactly, then a search
// through the bands for entries whose player is missing or already taken. Two entries for the same
// player thus injure two different players while the bands hold someone unmarked.
void SITUATION_applyInjuries(SituationMode* s) {
    if (!s || s->injuryCount <= 0) return;
    struct Injury {
        int severity, band, rank, side, time, id;
    };
    std::vector<Injury> table;
    for (int i = 0; i < s->injuryCount; ++i) {
        table.push_back(
            {situation_detail::key("SITUATION/INJURY%i_SEVERITY", i),
             situation_detail::key("SITUATION/INJURY%i_POSITION", i),
             situation_detail::key("SITUATION/INJURY%i_SKILL", i),
             situation_detail::sideOf(situation_detail::key("SITUATION/INJURY%i_TEAM", i)),
             situation_detail::key("SITUATION/INJURY%i_TIME", i),
             situation_detail::keyDefault("SITUATION/INJURY%i_PLAYERDBID", i, 0)});
    }
    // One bit for each player index and side: index 3 sets bit 3, value 8. The range test in the
    // two helpers keeps the shift within the 32 bits.
    uint32_t marked[2] = {0, 0};
    auto isMarked = [&](int side, const MatchPlayer* p) {
        const int index = PEOPLE_indexOf(p);
        return index >= 0 && index < 32 && (marked[side] >> index) & 1u;
    };
    auto mark = [&](int side, const MatchPlayer* p) {
        const int index = PEOPLE_indexOf(p);
        if (index >= 0 && index < 32) marked[side] |= 1u << index;
    };
    // Holds pointers into the table, which therefore must not grow from here on.
    std::vector<const Injury*> kept;
    for (const Injury& e : table) {
        MatchPlayer* p = e.id != 0 ? situation_detail::findById(e.side, e.id)
                                   : SITUATION_bandPlayer(e.side, e.band, e.rank);
        if (!p || isMarked(e.side, p)) {
            kept.push_back(&e);
            continue;
        }
        situation_detail::injure(p, e.severity, e.time, true);
        mark(e.side, p);
    }
    for (const Injury* e : kept) {
        const int start = situation_detail::validBand(e->band) ? e->band : 0;
        bool done = false;
        for (int b = 0; b < SITUATION_BANDS && !done; ++b) {
            const int band = (start + b) % SITUATION_BANDS;
            for (int rank = 0; rank < SITUATION_BAND_PLAYERS; ++rank) {
                MatchPlayer* p = SITUATION_bandPlayer(e->side, band, rank);
                if (!p) break;
                if (isMarked(e->side, p)) continue;
                // Replacement players are injured with minute 1 and without force, whereas the
                // first pass gives the entry's own time and forces the injury.
                situation_detail::injure(p, e->severity, 1, false);
                mark(e->side, p);
                done = true;
                break;
            }
        }
    }
}

// Acts once. Until the match reaches the record's period nothing is marked, so the call can be
// repeated; after that the started flag makes it a no-op. The corner is the one case that returns
// false.
bool SITUATION_startRestart(SituationMode* s) {
    if (!s || s->started) return true;
    const MatchState& ms = MATCH_state();
    if (ms.period != s->period) return true;
    const int side = s->possession == 1 ? 1 : 0;
    // Set before the kind is looked at, so a kind with no setup also counts as started.
    s->started = 1;
    switch (s->restartKind) {
    case 1:
        MATCH_setupThrowIn(side, SITUATION_getStartPoint(s));
        return true;
    case 2: {
        const bool dir = END_attackedBy(ms.sideDirection[side]) == END_POS_Z;
        // The corner is 1 when exactly one of two things holds: the side attacks the positive z
        // end, or the record's side is 3. Changing ends or the side setting alone therefore
        // switches the corner.
        const int corner = (dir && s->side != 3) || (!dir && s->side == 3) ? 1 : 0;
        MATCH_setupCorner(side, corner);
        return false;
    }
    case 3:
        MATCH_setupGoalKick(side);
        return true;
    case 4:
        MATCH_setupPenalty(side);
        return true;
    case 5:
        MATCH_setupFreeKick(side, SITUATION_getStartPoint(s));
        return true;
    default:
        return true;
    }
}

// Odd indexes take the negative x touchline, and each pair moves a quarter of the half length on:
// index 3 is odd and 3 / 2 is 1, giving x = -halfWidth and z = 0.5 * halfLength. The points lie in
// the positive z half; SITUATION_getStartPoint mirrors them when needed.
void SITUATION_getThrowInPoint(int index, float out[3]) {
    const PitchGeometry& f = FIELD_get();
    const float hw = f.halfWidth, hl = f.halfLength;
    // Must come before the table is indexed; anything else gets the centre of the pitch.
    if (index < 0 || index > 5) {
        situation_detail::setPoint(out, 0.0f, 0.0f);
        return;
    }
    static const float kAlong[3] = {0.25f, 0.5f, 0.75f};
    situation_detail::setPoint(out, (index & 1) ? -hw : hw, kAlong[index / 2] * hl);
}

// Points are measured back from the goal line at z = halfLength, with x scaled by the pitch width.
// Indexes 0 and 2 mirror each other across the middle, as do 3 and 4.
void SITUATION_getFreeKickPoint(int index, float out[3]) {
    const PitchGeometry& f = FIELD_get();
    const float hw = f.halfWidth, hl = f.halfLength;
    switch (index) {
    case 0:
        return situation_detail::setPoint(out, 0.5f * hw, hl - 1200.0f);
    case 1:
        return situation_detail::setPoint(out, 0.0f, hl - 1200.0f);
    case 2:
        return situation_detail::setPoint(out, -0.5f * hw, hl - 1200.0f);
    case 3:
        return situation_detail::setPoint(out, 0.25f * hw, hl - 1584.0f);
    case 4:
        return situation_detail::setPoint(out, -0.25f * hw, hl - 1584.0f);
    default:
        return situation_detail::setPoint(out, 0.0f, 0.0f);
    }
}

// Unlike the first set, these offsets are fixed distances that do not scale with the pitch.
// Indexes 0 to 5 form two rows of three around the middle, the second row 384 further from the
// goal line; 6 to 9 lie 480 inside the touchlines.
void SITUATION_getAltFreeKickPoint(int index, float out[3]) {
    const PitchGeometry& f = FIELD_get();
    const float hw = f.halfWidth, hl = f.halfLength;
    switch (index) {
    case 0:
        return situation_detail::setPoint(out, 720.0f, hl - 960.0f);
    case 1:
        return situation_detail::setPoint(out, 0.0f, hl - 960.0f);
    case 2:
        return situation_detail::setPoint(out, -720.0f, hl - 960.0f);
    case 3:
        return situation_detail::setPoint(out, 720.0f, hl - 1344.0f);
    case 4:
        return situation_detail::setPoint(out, 0.0f, hl - 1344.0f);
    case 5:
        return situation_detail::setPoint(out, -720.0f, hl - 1344.0f);
    case 6:
        return situation_detail::setPoint(out, hw - 480.0f, hl - 960.0f);
    case 7:
        return situation_detail::setPoint(out, 480.0f - hw, hl - 960.0f);
    case 8:
        return situation_detail::setPoint(out, hw - 480.0f, hl - 1728.0f);
    case 9:
        return situation_detail::setPoint(out, 480.0f - hw, hl - 1728.0f);
    default:
        return situation_detail::setPoint(out, 0.0f, 0.0f);
    }
}

// Worked out on the first call and kept, so a later change of ends or settings does not move the
// point. Restarts other than 1 and 5 leave the zeros from the load, which is the centre of the
// pitch.
const float* SITUATION_getStartPoint(SituationMode* s) {
    if (!s) return nullptr;
    if (s->startPointReady) return s->startPoint;
    const int index = situation_detail::db().GetInt("SITUATION/START_POINT");
    const int side = s->possession == 1 ? 1 : 0;
    if (s->restartKind == 5) {
        const int c = s->side == 1 ? 1 : 0;
        if (c)
            SITUATION_getAltFreeKickPoint(index, s->startPoint);
        else
            SITUATION_getFreeKickPoint(index, s->startPoint);
        // Mirrors the point to the other end when the two flags agree. With period 0 and
        // possession 0 the half matches, so side 1 is mirrored and any other side is not.
        if ((SITUATION_possessionMatchesHalf(s) ? 1 : 0) == c) s->startPoint[2] = -s->startPoint[2];
    } else if (s->restartKind == 1) {
        SITUATION_getThrowInPoint(index, s->startPoint);
        const bool dir = END_attackedBy(MATCH_state().sideDirection[side]) == END_POS_Z;
        // The point stays in the positive z half when the side attacks that end, and side 1
        // reverses the choice.
        const bool keep = (s->side != 1 && dir) || (s->side == 1 && !dir);
        if (!keep) s->startPoint[2] = -s->startPoint[2];
    }
    s->startPointReady = 1;
    return s->startPoint;
}

// Compares the parity of the period with the possession: periods 0 and 2 match possession 0,
// periods 1 and 3 match 1. A possession outside 0 and 1 never matches.
bool SITUATION_possessionMatchesHalf(const SituationMode* s) {
    return s && (s->period & 1) == s->possession;
}

// Returns the severity of the player's linked injury once it is due, and 0 otherwise. The entry is
// consumed by that answer, so the caller must act on it at once.
int SITUATION_takeFutureInjury(SituationMode* s, MatchPlayer* player, bool lateOnly) {
    const int side = PEOPLE_sideOf(player);
    const int index = PEOPLE_indexOf(player);
    if (!s || side < 0 || index < 0 || index >= 11) return 0;
    int regular = 0, added = 0;
    MATCH_getClock(&regular, &added);
    int8_t* links = s->futureInjuryLink[side];

    // Links beyond the players now on the pitch go to the last of them.
    const int count = PEOPLE_playersOnPitch(side);
    // With 10 players on the pitch, a link at index 10 moves to index 9; left alone, it would sit
    // at an index that no player holds.
    if (count > 0 && count <= 11)
        for (int i = count; i < 11; ++i)
            if (links[i] >= 0) {
                links[count - 1] = links[i];
                links[i] = -1;
            }

    const MatchPeopleHooks& h = MATCH_peopleHooks();
    const int role = situation_detail::roleOf(player);
    // A player outside roles 26 to 31 whose matchWord is non-zero passes his link to the team-mate
    // with the highest role number. He then has no link, and the call returns 0 for him. If he has
    // the highest role himself, he keeps it.
    if (links[index] >= 0 && !(role >= 26 && role <= 31) && h.matchWord && h.matchWord(player)) {
        int best = -1, bestRole = -1;
        for (int i = 0; i < count; ++i) {
            const MatchPlayer* p = PEOPLE_playerAt(side, i);
            const int r = p ? situation_detail::roleOf(p) : -1;
            if (p && r > bestRole && PEOPLE_indexOf(p) >= 0 && PEOPLE_indexOf(p) < 11) {
                bestRole = r;
                best = PEOPLE_indexOf(p);
            }
        }
        if (best >= 0 && best != index) {
            links[best] = links[index];
            links[index] = -1;
        }
    }

    const int e = links[index];
    if (e < 0 || e >= s->futureInjuries[side].count) return 0;
    SituationFutureInjury& entry = s->futureInjuries[side].entries[e];
    // An injured player keeps his link and the entry stays unused. With lateOnly the regular clock
    // must also have reached 5100.
    if (regular >= entry.time && !situation_detail::injured(player) &&
        (!lateOnly || regular >= 5100)) {
        // The used mark keeps SITUATION_updateFutureInjuries from linking the same entry again.
        entry.used = 1;
        links[index] = -1;
        return entry.severity;
    }
    return 0;
}

// Links the unused entries afresh to the players now on the pitch. Old links are dropped first, so
// an entry does not stay with someone who has left. An entry whose chosen player is already
// injured stays unlinked until the next call.
void SITUATION_updateFutureInjuries(SituationMode* s, int side) {
    if (!s || (side != 0 && side != 1)) return;
    SITUATION_rankPlayersByBand(side);
    std::memset(s->futureInjuryLink[side], -1, sizeof(s->futureInjuryLink[side]));
    const SituationFutureInjuryList& list = s->futureInjuries[side];
    SituationRequest requests[SITUATION_FUTURE_INJURIES];
    int entryOf[SITUATION_FUTURE_INJURIES];
    int n = 0;
    for (int i = 0; i < list.count && i < SITUATION_FUTURE_INJURIES; ++i) {
        if (list.entries[i].used) continue;
        requests[n] = {list.entries[i].rank, list.entries[i].band};
        // Used entries are skipped, so request numbers and entry numbers drift apart: if entry 0
        // is used, requests 0 and 1 stand for entries 1 and 2.
        entryOf[n++] = i;
    }
    MatchPlayer* chosen[SITUATION_FUTURE_INJURIES] = {};
    SITUATION_selectPlayers(requests, n, side, chosen, true);
    for (int r = 0; r < n; ++r) {
        MatchPlayer* p = chosen[r];
        if (!p || situation_detail::injured(p)) continue;
        const int index = PEOPLE_indexOf(p);
        if (index < 0 || index >= 11) continue;
        s->futureInjuryLink[side][index] = static_cast<int8_t>(entryOf[r]);
        char name[100];
        std::snprintf(name, sizeof(name), "SITUATION/FUTURE_INJURY%d_PLAYER_ID",
                      list.entries[entryOf[r]].keyIndex);
        // Publishes the chosen player in the settings under the number the entry was read from.
        situation_detail::db().SetInt(name, PEOPLE_idOf(p));
    }
}

bool SITUATION_isOnPitch(int teamIndex, int playerId) {
    if (teamIndex != 0 && teamIndex != 1) return false;
    const TeamSheetPlayer* slot = TEAMSHEET_get()->teams[teamIndex].findSlotByIdOrNull(playerId);
    // Positions below 32 count as on the pitch; an id missing from the team sheet gives false.
    return slot && slot->effectivePosition() < 32;
}

// Role 0 and roles from 32 up belong to no band, which leaves such players out of the ranking.
int SITUATION_bandOfRole(int role) {
    if (role >= 26 && role <= 31) return 0;
    if (role >= 9 && role <= 25) return 1;
    if (role >= 1 && role <= 8) return 2;
    return -1;
}

int SITUATION_period(const SituationMode* s) {
    return s ? s->period : -1;
}

int SITUATION_restartWord(const SituationMode* s) {
    return s ? s->restartKind : 0;
}

// Without a record the result is 0, the same as for side 0, so a caller that must tell them apart
// has to test the record.
int SITUATION_possessionSide(const SituationMode* s) {
    return s ? s->possession : 0;
}

int SITUATION_remainingMinutes(const SituationMode* s) {
    return s ? s->minutesRemaining : 0;
}

} // namespace AI
