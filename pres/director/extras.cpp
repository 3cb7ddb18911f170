#include "pres/director/extras.h"

#include "audio/crowd/crowd_excitement.h"
#include "gamedb/game_mode_hooks.h"
#include "gamedb/match_context.h"
#include "gamedb/team_sheet.h"
#include "match/rules/referee.h"
#include "match/rules/tie_rules.h"
#include "teamai/human/user_actions.h"
#include "system/game_random.h"
#include "match/event_bus.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/situation.h"
#include "platform/error.h"
#include "pres/control_listener.h"
#include "pres/director/director.h"
#include "pres/match_pres_services.h"
#include "system/asynch_loader.h"
#include "system/settings_database.h"

#include <cstdint>
#include <cstring>

namespace extras_detail {

constexpr int kRows = 7, kColumns = 9, kDigits = kRows * kColumns;
int gTable[kRows][kColumns] = {};

SettingsDatabase& exSettings() {
    return SettingsDatabase::Instance();
}

void onIntensityLoaded(void* buffer, int size, int, void*) {
    if (!buffer || size <= 0) {
        PRINT_printf("PRES - intensty.txt could not be read; the match intensity stays 0.\n");
    } else {
        const int digits =
            PRES::parseIntensityTable(static_cast<const char*>(buffer), size_t(size));
        if (digits < kDigits)
            PRINT_printf("PRES - intensty.txt holds %d of its %d digits; the rest stay 0.\n",
                         digits, kDigits);
    }
    if (buffer) System::AsynchLoader::Release(buffer);
}

// Bonus for an important match from the team sheet's header.
int importanceBonus() {
    const TeamSheet* sheet = TEAMSHEET_get();
    if (!sheet) return 0;
    int bonus = sheet->bigMatch ? 2 : (sheet->knockout ? 1 : 0);
    if (sheet->rivals) bonus += 1;
    return bonus;
}

// Whether a side goes through on this result: never where even a defeat would see it through
// (its value after a loss is clear); else when it won and a win is enough, or when the match is
// level, short of a shoot-out, and a draw is enough. A clear value (0) says the result secures
// the side's place.
bool qualifiesOnResult(const MatchContext& c, int side) {
    if (c.outcome[2][side] == 0) return false;
    if (AI::RULES_getWinningTeam() == side && c.outcome[0][side] == 0) return true;
    const AI::MatchState& m = AI::MATCH_state();
    return m.periodKind != AI::PERIOD_KIND_SHOOT_OUT && m.goals[0] == m.goals[1] &&
           c.outcome[1][side] == 0;
}

// A tournament's match-end sequence (types 1 and 2 have their own sets): the person's side
// going through or out, a final won or lost, or a plain win or defeat.
int tournamentEndSubKind(int type, int personSide, int ended) {
    const MatchContext& c = *MATCHCONTEXT_get();
    bool personsSide = false, decided = false, isFinal = false;
    if (c.competitionKind == 2) {
        personsSide = personSide == ended;
        isFinal = c.round == 6;
    } else if (qualifiesOnResult(c, 0)) {
        decided = true;
        personsSide = personSide == 0;
    } else if (qualifiesOnResult(c, 1)) {
        decided = true;
        personsSide = personSide == 1;
    } else {
        personsSide = personSide == AI::RULES_getWinningTeam();
    }
    // {final, through, plain} for the person's side, then against it.
    static const int kSubKinds[2][2][3] = {{{22, 18, 20}, {23, 19, 21}},
                                           {{16, 12, 14}, {17, 13, 15}}};
    const int* row = kSubKinds[type == 2 ? 1 : 0][personsSide ? 0 : 1];
    return isFinal ? row[0] : (decided ? row[1] : row[2]);
}

// The match-end sequence. In the story it follows the story's reading of the result; in a
// tournament its own set; elsewhere it shows the person's side (side 1 when side 0 has no
// person) winning or losing, a home-and-away tie by the whole tie once its second leg is due.
int matchEndSubKind() {
    const int chapter = PRES::storyChapter();
    if (PRES::storyUserSide() >= 0) {
        const bool onCourse = PRES::storyResultOnCourse(), won = PRES::storyUserWon();
        if (chapter == 26) return onCourse ? 10 : 11;
        if (onCourse) return won ? 6 : 8;
        return won ? 7 : 9;
    }
    const int personSide = AI::CONTROL_getTeamController(0, 0) ? 0 : 1;
    const int ended = AI::RULES_outcome().side;
    const int tournament = exSettings().GetInt("TOURNAMENT/TYPE");
    if (tournament == 1 || tournament == 2)
        return tournamentEndSubKind(tournament, personSide, ended);
    if (exSettings().GetInt("CURRENT_GAME_MODE") == 7) {
        const GameModeHooks& modes = GAMEDB_modeHooks();
        const bool secondLeg = modes.homeAwaySecondLegDue && modes.homeAwaySecondLegDue();
        const int winner = secondLeg ? AI::RULES_getWinningTeam() : ended;
        if (personSide != winner) return secondLeg ? 19 : 21;
        return secondLeg ? 18 : 20;
    }
    const int pick = int(GAMERAND_next() & 1u) * 2;
    return (ended == personSide ? 18 : 19) + pick;
}

// Players with a celebration of their own (database ids); the signature ones show it at every
// goal, the others at their first.
constexpr int32_t kCelebrators[] = {27,    51,    195,   240,   241,   246,   250,   330,   388,
                                    870,   1030,  1040,  1075,  1198,  1238,  1419,  1605,  1625,
                                    1803,  1845,  2231,  2346,  2904,  3957,  4205,  4231,  4609,
                                    5419,  5589,  5673,  5680,  5681,  5720,  5736,  5809,  6312,
                                    6537,  7518,  7521,  7743,  10264, 10959, 11141, 12445, 13743,
                                    19765, 25249, 28130, 37576, 41233, 45574, 45661, 46821, 112934};
constexpr int32_t kSignatureCelebrators[] = {51,   246,  250,  330,   1198,  1605,
                                             4609, 5419, 7743, 11141, 37576, 45661};

template <size_t N> bool listedCelebrator(const int32_t (&ids)[N], int32_t id) {
    for (int32_t listed : ids)
        if (listed == id) return true;
    return false;
}

// The goal celebration: a late goal that pulls the side back to one behind (once a match), a
// listed player's own celebration, or, at the away side's first such goal, an even chance of
// the away celebration; otherwise the plain one.
int goalSubKind() {
    PRES::DirectorState& d = PRES::directorState();
    int side = 0, playerId = 0, goals = 0;
    bool ownGoal = false;
    if (!PRES::newestScorer(&side, &playerId, &goals, &ownGoal) || ownGoal) return 0;
    const AI::MatchState& m = AI::MATCH_state();
    if (!d.goalBehindUsed && m.period >= 1 && m.goals[side] + 1 == m.goals[1 - side]) {
        d.goalBehindUsed = 1;
        return 3;
    }
    if (listedCelebrator(kCelebrators, playerId) &&
        (goals == 1 || listedCelebrator(kSignatureCelebrators, playerId)))
        return 1;
    if (side == 1 && !d.side1FirstGoalDrawn) {
        // The draw is spent whatever it gives, so the generator moves on the same either way.
        d.side1FirstGoalDrawn = 1;
        return GAMERAND_next() % 2u == 0 ? 4 : 0;
    }
    return 0;
}

int matchSeconds() {
    const AI::MatchState& m = AI::MATCH_state();
    return m.gameSeconds + m.periodSeconds;
}

} // namespace extras_detail

namespace PRES {

using namespace extras_detail;

int parseIntensityTable(const char* text, size_t size) {
    std::memset(gTable, 0, sizeof gTable);
    int n = 0;
    for (size_t i = 0; i < size && n < kDigits; ++i) {
        const char ch = text[i];
        if (ch < '0' || ch > '9') continue;
        // Column by column: the seven periods of difference -4 first.
        gTable[n % kRows][n / kRows] = ch - '0';
        ++n;
    }
    return n;
}

int intensityTableValue(int row, int column) {
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return 0;
    return gTable[row][column];
}

void resetExtras() {
    std::memset(gTable, 0, sizeof gTable);
}

void updateCrowdAttendance() {
    const AI::MatchState& m = AI::MATCH_state();
    const int diff = m.goals[0] > m.goals[1] ? m.goals[0] - m.goals[1] : m.goals[1] - m.goals[0];
    if (diff < 2 || m.period == 0 || m.periodLength <= 0) return;
    if (float(m.periodSeconds) <= float(m.periodLength) * float(100 - 5 * diff) / 100.0f) return;
    SettingsDatabase& db = exSettings();
    db.SetFloat("CROWD_ATTENDANCE_PERCENT", db.GetFloat("CROWD_ATTENDANCE_PERCENT") * 0.999945f);
}

namespace Choreo {

void Load() {
    resetExtras();
    constexpr const char* kName = "intensty.txt";
    if (System::AsynchLoader::GetState() < System::AsynchLoader::STATE_TABLE) return;
    if (!System::AsynchLoader::FileExists(kName)) {
        PRINT_printf("PRES - intensty.txt is missing; the match intensity stays 0.\n");
        return;
    }
    if (System::AsynchLoader::GetState() >= System::AsynchLoader::STATE_READY) {
        System::AsynchLoader::RequestLoad("PRES::Choreo", kName, 10, 0, &onIntensityLoaded, nullptr,
                                          0);
    } else {
        void* block = System::AsynchLoader::LoadNow("PRES::Choreo", kName, 0);
        onIntensityLoaded(block, block ? System::AsynchLoader::FileSize(kName) : 0, 0, nullptr);
    }
}

float GetIntensity(int side) {
    if (side != 0 && side != 1) return 0.0f;
    const AI::MatchState& m = AI::MATCH_state();
    int d = m.goals[side] - m.goals[1 - side];
    d = d < -4 ? -4 : (d > 4 ? 4 : d);
    const int column = d + 4;
    int t = matchSeconds();
    t = t > 5400 ? 5400 : (t < 0 ? 0 : t);
    int f = 0, g = t;
    if (t > 900) {
        f = (t - 901) / 900 + 1;
        g = (t - 901) % 900 + 1;
    }
    const float w = float(g) / 900.0f;
    const float value = float(intensityTableValue(f, column)) * (1.0f - w) +
                        float(intensityTableValue(f + 1, column)) * w + float(importanceBonus());
    return value < 0.0f ? 0.0f : (value > 4.0f ? 4.0f : value);
}

int RoundIntensity(float intensity) {
    return int(intensity + 0.5f);
}
int GetRoundedIntensity(int side) {
    return RoundIntensity(GetIntensity(side));
}
float GetMeanIntensity() {
    return (GetIntensity(0) + GetIntensity(1)) * 0.5f;
}
int GetAverageIntensity() {
    return RoundIntensity(GetMeanIntensity());
}

} // namespace Choreo
} // namespace PRES

void PRES_updateIntensityState() {
    PRES::DirectorState& d = PRES::directorState();
    const AI::MatchState& m = AI::MATCH_state();
    const int phase = m.phase;
    int32_t value = d.intensityState == 0 ? 0 : 1;
    const bool forced = NIS_isOnScreen() || phase == 6 || phase == 7 || phase == 13 ||
                        m.previousPhase == 7 || (phase >= 14 && phase <= 18);
    if (forced) {
        value = 0;
    } else {
        const float mean = PRES::Choreo::GetMeanIntensity();
        if (mean >= 3.0f && value == 1) value = 0;
        if (mean < 2.9f && value == 0) value = 1;
    }
    if (value != d.intensityState) {
        MatchEventBus::Fire(147, &value, sizeof value);
        d.intensityState = value;
    }
}

bool PRES_chooseSequence(int kind, int* entry) {
    using namespace extras_detail;
    const PRES::DirectorSequenceServices& nis = PRES::sequences();
    const AI::MatchState& m = AI::MATCH_state();
    int sub = 0;
    switch (kind) {
    case 1:
        if (PRES::storyUserSide() >= 0 && m.period < 2) {
            // The story's intro by its chapter.
            const int chapter = PRES::storyChapter();
            sub = AI::SITUATION_getActive()                                          ? 7
                  : chapter == 26                                                    ? 4
                  : chapter == 28                                                    ? 10
                  : chapter == 0 || (chapter >= 2 && chapter <= 11) || chapter == 29 ? 6
                                                                                     : 5;
        } else if (AI::SITUATION_getActive())
            sub = PRES::storyUserSide() >= 0 ? 7 : 13;
        else
            sub = m.period >= 2 ? 14
                                : (m.practiceMode != 0
                                       ? 15
                                       : (exSettings().GetInt("TOURNAMENT/TYPE") == 2 ? 8 : 10));
        break;
    case 2:
        sub = PRES::storyUserSide() >= 0 ? 1 : 0;
        break;
    case 4:
        sub = matchEndSubKind();
        break;
    case 5:
        sub = goalSubKind();
        break;
    case 6: {
        const int severity = EXCITE_getFoulSeverity();
        sub = severity == 1 ? 2 : 0;
        if (severity == 2) {
            const AI::RefereeDecision& dec = AI::REF_decision();
            sub = (dec.penalty && dec.card == 0) ? 0 : (dec.card == 2 && dec.secondYellow ? 1 : 2);
        }
        break;
    }
    case 7:
        sub = 6;
        PRES::directorState().subsChoiceRun = 1;
        break;
    case 9:
        sub = (m.restartPoint[0] >= 0.0f ? 4 : 6) + (m.restartPoint[2] < 0.0f ? 1 : 0);
        break;
    case 15:
        sub = AI::REF_decision().penalty ? 1 : 0;
        break;
    case 22:
        sub = PRES::directorState().restartCamera ? 3 : 2;
        break;
    default:
        sub = 0;
        break;
    }
    PRES::directorState().chosenKind = kind;
    PRES::directorState().chosenSubKind = sub;
    // Among the entries of the kind and sub-kind, those played least, one at random.
    int candidates[40];
    int count = 0, lowest = 0;
    const int entries = nis.entryCount();
    const bool streaker = exSettings().GetInt("NO_STREAKER") == 0;
    for (int i = 0; i < entries; ++i) {
        PRES::SequenceEntry e{};
        if (!nis.entry(i, &e) || e.kind != kind || e.subKind != sub) continue;
        if (e.kind == 8 && e.subKind == 1 && !streaker) continue;
        if (count == 0 || e.plays < lowest) {
            lowest = e.plays;
            count = 0;
        }
        if (e.plays == lowest && count < 40) candidates[count++] = i;
    }
    if (entry) *entry = -1;
    if (count == 0) return false;
    const int pick = candidates[GAMERAND_next() % uint32_t(count)];
    if (entry) *entry = pick;
    return true;
}

void PRES_drawTicker() {}
