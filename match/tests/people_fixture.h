// Shared set-up of the statistics, HUD, difficulty and situation tests: two small squads of
// stand-in players on the pitch and in the team sheet, the match state cleared, and a clock
// that tests move by setting the period's seconds.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_people.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace people_test {

struct FakeMan {
    int side;
    int index;
    int id;
    int role;
    int overall;
    bool injured;
    int injuredSeverity;
    int injuredMinute;
    bool forced;
    bool removed;
    int matchWord;
    Vector3 position;
};

constexpr int kSquad = 11;
inline FakeMan gMen[2][kSquad];
inline int gOnPitch[2];
inline int gHumans[2];

inline AI::MatchPlayer* man(int side, int index) {
    return reinterpret_cast<AI::MatchPlayer*>(&gMen[side][index]);
}
inline FakeMan* fake(const AI::MatchPlayer* p) {
    return reinterpret_cast<FakeMan*>(const_cast<AI::MatchPlayer*>(p));
}
// Database ids: side 0 players 101..111, side 1 players 201..211.
inline int idOf(int side, int index) {
    return (side + 1) * 100 + index + 1;
}

inline const AI::MatchPeopleHooks& peopleHooks() {
    static const AI::MatchPeopleHooks h = {
        [](const AI::MatchPlayer* p) { return fake(p)->side; },
        [](const AI::MatchPlayer* p) { return fake(p)->index; },
        [](const AI::MatchPlayer* p) { return fake(p)->id; },
        [](int side) { return gOnPitch[side]; },
        [](int side, int index) -> AI::MatchPlayer* {
            // The pitch roster: players not removed, in index order.
            int n = 0;
            for (int i = 0; i < kSquad; ++i) {
                if (gMen[side][i].removed) continue;
                if (n++ == index) return man(side, i);
            }
            return nullptr;
        },
        [](const AI::MatchPlayer* p) { return fake(p)->role; },
        [](const AI::MatchPlayer* p, int id) { return id == 0 ? fake(p)->overall : 0; },
        [](const AI::MatchPlayer*, int) { return 0; },
        [](const AI::MatchPlayer* p) { return fake(p)->injured; },
        [](AI::MatchPlayer* p, int severity, int minute, bool force) {
            fake(p)->injured = true;
            fake(p)->injuredSeverity = severity;
            fake(p)->injuredMinute = minute;
            fake(p)->forced = force;
        },
        [](AI::MatchPlayer* p) {
            fake(p)->removed = true;
            --gOnPitch[fake(p)->side];
        },
        [](const AI::MatchPlayer* p) { return fake(p)->matchWord; },
        [](int side) { return gHumans[side]; },
        [](const AI::MatchPlayer* p, Vector3* out) {
            *out = fake(p)->position;
            return true;
        },
    };
    return h;
}

// Roles: index 0 goalkeeper, 1-4 defence (codes 1-4), 5-8 midfield (codes 9-12), 9-10 attack
// (codes 26-27). Overall ratings fall with the index, so rank follows the index inside a band.
inline void buildSquads() {
    static const int kRoles[kSquad] = {0, 1, 2, 3, 4, 9, 10, 11, 12, 26, 27};
    TeamSheet* sheet = TEAMSHEET_get();
    for (int side = 0; side < 2; ++side) {
        TeamSheetTeam& team = sheet->teams[side];
        team.reset();
        team.name = side == 0 ? "Home" : "Away";
        team.teamId = side + 1;
        for (int i = 0; i < kSquad; ++i) {
            gMen[side][i] = FakeMan{side, i, idOf(side, i), kRoles[i], 90 - i, false,
                                    0,    0, false,         false,     0,      {0, 0, 0}};
            TeamSheetPlayer& slot = team.players[i];
            slot.playerId = idOf(side, i);
            slot.shortName = ("P" + std::to_string(idOf(side, i))).c_str();
            slot.position = kRoles[i];
            slot.inMatchPosition = kRoles[i];
            slot.jerseyNumber = i + 1;
        }
        // Two substitutes on the bench.
        for (int i = kSquad; i < kSquad + 2; ++i) {
            TeamSheetPlayer& slot = team.players[i];
            slot.playerId = idOf(side, i);
            slot.shortName = ("S" + std::to_string(idOf(side, i))).c_str();
            slot.position = TEAMSHEET_POSITION_BENCH;
            slot.inMatchPosition = TEAMSHEET_POSITION_BENCH;
        }
        gOnPitch[side] = kSquad;
        gHumans[side] = 0;
    }
}

class PeopleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        TEAMSHEET_resetForTests();
        MatchEventBus::Clear();
        AI::MATCH_resetState();
        AI::FIELD_reset();
        GAMERAND_reset();
        GAMERAND_seed(1234);
        buildSquads();
        AI::MATCH_setPeopleHooks(&peopleHooks());
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::MATCH_state().sideDirection[0] = AI::END_NEG_Z;
        AI::MATCH_state().sideDirection[1] = AI::END_POS_Z;
        setHalf(0, 0);
        AI::STATS_reset();
    }
    void TearDown() override {
        AI::MATCH_setPeopleHooks(nullptr);
        TEAMSHEET_resetForTests();
        SettingsDatabase::Instance().ResetForTests();
    }
    static void set(const char* key, int value) { SettingsDatabase::Instance().SetInt(key, value); }
    // Period index and played seconds of periods of `minutes` minutes played in as many
    // seconds, so the clock's seconds equal the played seconds (plus the earlier periods).
    static void setHalf(int period, int seconds, int minutes = 45) {
        AI::PeriodTable& t = AI::MATCH_periodTable();
        for (int i = 0; i < 2; ++i)
            t.rows[i] = {minutes, i == 0 ? 0 : 2, minutes * 60, i == 0 ? 1 : 0, 0};
        AI::MatchState& ms = AI::MATCH_state();
        ms.period = period;
        ms.periodLength = minutes * 60;
        ms.periodSeconds = seconds;
        ms.periodSubTicks = 0;
    }
};

// A fresh temporary folder for one test.
inline std::string makeTempDir() {
    char pattern[] = "/tmp/pitchside_match_XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "";
}

} // namespace people_test
