// Drives the stoppage analysers with scripted match events: a small match of 22 players on the
// real pitch, the listeners and the stoppage analysers installed, and a recording sink at the
// speech entry that notes, for every request, the speech id counted with it (-1 when the line
// was posted without one), its type, arguments and the family of the analyser that made it.
#pragma once
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/stoppage_support.h"
#include "audio/crowd/crowd_excitement.h"
#include "audio/match_audio_services.h"

#include "gamedb/match_context.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "match/rules/tie_rules.h"
#include "platform/maths.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace situation_script_b {

struct Spoken {
    int id; // the speech id counted with the line, -1 for none
    int type;
    std::vector<int32_t> args;
    SituationFamily family;
};

inline bool operator==(const Spoken& a, const Spoken& b) {
    return a.id == b.id && a.type == b.type && a.args == b.args;
}

inline std::ostream& operator<<(std::ostream& os, const Spoken& l) {
    os << "{" << l.id << ", type " << l.type << " (";
    for (size_t i = 0; i < l.args.size(); ++i)
        os << (i ? ", " : "") << "0x" << std::hex << l.args[i] << std::dec;
    return os << ")}";
}

inline std::vector<Spoken> gScriptBLines;
inline uint32_t gScriptBUsage = 0;

inline uint32_t scriptBTotalUsage() {
    uint32_t sum = 0;
    for (int id = 0; id < AIAUDIO_SPEECH_IDS; ++id)
        sum += AiAUDIO_speechUsage(id);
    return sum;
}

inline void recordScriptBLine(int type, int count, const int32_t* args) {
    const uint32_t usage = scriptBTotalUsage();
    const int id = usage != gScriptBUsage ? int(AiAUDIO_lastSpeechId()) : -1;
    gScriptBUsage = usage;
    gScriptBLines.push_back(
        {id, type, std::vector<int32_t>(args, args + count), SITUATION_currentFamily()});
}

inline int gScriptBHighlights = 0;
inline int countScriptBHighlights(int) {
    return gScriptBHighlights;
}
inline int gScriptBSubsLeft = 3;
inline int scriptBSubsLeft(int) {
    return gScriptBSubsLeft;
}

// A match-event payload built word by word.
struct Payload {
    uint8_t bytes[72] = {};
    Payload& word(int index, int32_t value) {
        std::memcpy(bytes + 4 * index, &value, 4);
        return *this;
    }
    Payload& half(int byteOffset, int16_t value) {
        std::memcpy(bytes + byteOffset, &value, 2);
        return *this;
    }
};

// One row of a script table: what to set up and fire, and every line expected, in order.
struct ScriptRow {
    const char* name;
    std::function<void()> script;
    std::vector<Spoken> expected;
};

class SituationScriptB : public ::testing::Test {
  protected:
    const AI::PitchGeometry& pitch = AI::FIELD_get();

    void SetUp() override { resetWorld(); }

    void TearDown() override {
        AUDIO_setSpeechRequestObserver(nullptr);
        AiAUDIO_setHighlightCounter(nullptr);
        AiAUDIO_setSubstitutionsLeftSource(nullptr);
        AiAUDIO_resetAnalysers();
        AiAUDIO_freePools();
        MatchEventBus::Clear();
        for (int side = 0; side < 2; ++side) {
            AI::MATCH_team(side).count = 0;
            AI::MATCH_team(side).goalkeeper = nullptr;
            for (AI::MatchPlayer*& p : AI::MATCH_team(side).players)
                p = nullptr;
        }
        forgetBallPlayers();
        MATCHCONTEXT_reset();
        SettingsDatabase::Instance().ResetForTests();
    }

    // The ball's references to players of an earlier case.
    static void forgetBallPlayers() {
        AI::BallState& ball = AI::BALL_get();
        ball.owner = ball.previousOwner = ball.ownerBeforeThat = nullptr;
        ball.lastToucher = ball.lastTouch = ball.lastKicker = ball.flightKicker = nullptr;
        ball.holder = ball.passer = ball.nearestOpponent = ball.trapRollPlayer = nullptr;
        ball.lastKickerOfTeam[0] = ball.lastKickerOfTeam[1] = nullptr;
    }

    // A fresh match: side 0 attacks the goal at -z, side 1 the one at +z; everyone in his own
    // half; first half, 10 minutes played, ball in play at the centre spot.
    void resetWorld() {
        SettingsDatabase::Instance().ResetForTests();
        SettingsDatabase::Instance().SetInt("OPTIONS/INJURIES", 1);
        MatchEventBus::Clear();
        AI::MATCH_resetState();
        AI::STATS_reset();
        AI::SHOOTOUT_get() = AI::ShootOut{};
        AI::REF_state() = AI::RefereeState{};
        MATCHCONTEXT_reset();
        AI::REF_decision() = AI::RefereeDecision{};
        if (TeamSheet* sheet = TEAMSHEET_get()) sheet->teams[0].reset(), sheet->teams[1].reset();
        forgetBallPlayers();
        AI::BallState& ball = AI::BALL_get();
        AI::BALLPATH_clear(&ball.path);
        ball.ticksSinceLaunch = 0;
        ball.position = {0, 0, 0};
        ball.velocity = {0, 0, 0};
        std::memset(&EXCITE_get(), 0, sizeof(CrowdExcitement));
        RAND_seed(4711);
        for (int side = 0; side < 2; ++side) {
            AI::TeamRecord& team = AI::MATCH_team(side);
            team.count = 11;
            team.direction = side == 0 ? 1 : 0;
            team.humanCount = side == 0 ? 1 : 0; // the user plays side 0
            for (int i = 0; i < 11; ++i) {
                AI::MatchPlayer& p = players_[side * 11 + i];
                p = AI::MatchPlayer{};
                p.side = side;
                p.rosterIndex = i;
                p.index = i;
                p.role = i == 0 ? 0 : 1;
                p.playerId = 100 * (side + 1) + i;
                const float own = team.direction == 1 ? 1.0f : -1.0f;
                p.body.position = {float(i * 100 - 500), 0, own * 2000.0f};
                team.players[i] = &p;
            }
            team.goalkeeper = &players_[side * 11];
        }
        AI::MatchState& ms = AI::MATCH_state();
        ms.phase = AI::PHASE_IN_PLAY;
        ms.stepTicks = 1;
        ms.periodLength = 2700;
        ms.periodSeconds = 600;
        ms.tick = 100000;
        gScriptBLines.clear();
        gScriptBHighlights = 0;
        gScriptBSubsLeft = 3;
        AiAUDIO_createPools();
        AiAUDIO_resetAnalysers();
        AiAUDIO_init();
        AiAUDIO_installStoppageAnalysers();
        AiAUDIO_state().teams[0].words[0] = AiAUDIO_state().teams[1].words[0] = 11;
        AiAUDIO_registerListeners();
        AiAUDIO_setHighlightCounter(&countScriptBHighlights);
        AiAUDIO_setSubstitutionsLeftSource(&scriptBSubsLeft);
        AUDIO_setSpeechRequestObserver(&recordScriptBLine);
        gScriptBUsage = scriptBTotalUsage();
    }

    AI::MatchPlayer& player(int side, int slot) { return players_[side * 11 + slot]; }
    static int32_t handle(const AI::MatchPlayer& p) { return p.side * 11 + p.index; }

    // Stands a player at (x, z) as his side sees it: z_along > 0 is towards the goal he attacks.
    void stand(AI::MatchPlayer& p, float x, float zAlong) {
        const float sign = AI::MATCH_team(p.side).direction == 1 ? -1.0f : 1.0f;
        p.body.position = {x, 0, sign * zAlong};
    }

    void fire(int id, const Payload& payload = Payload{}) {
        MatchEventBus::Fire(id, payload.bytes, int(sizeof payload.bytes));
    }

    void step(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            ++AI::MATCH_state().tick;
            AiAUDIO_update();
        }
    }

    // Scaled seconds of the running period (45-minute halves, 15-minute extra periods).
    void clock(int period, int scaledSeconds) {
        AI::MatchState& ms = AI::MATCH_state();
        ms.period = period;
        ms.periodLength = period >= 2 ? 900 : 2700;
        ms.periodSeconds = scaledSeconds;
    }

    void score(int g0, int g1) {
        AI::MATCH_state().goals[0] = g0;
        AI::MATCH_state().goals[1] = g1;
    }

    const std::vector<Spoken>& lines() const { return gScriptBLines; }

    // The ball's flight is predicted to leave the pitch (BPE_OUT) or end in the goal a few
    // steps from now.
    static void predict(int event) {
        AI::BallState& ball = AI::BALL_get();
        ball.ticksSinceLaunch = 0;
        ball.path.step = 10;
        ball.path.events[event] = 5;
    }

    // The lines the situation analysers spoke (the run of play's own talk left out).
    static std::vector<Spoken> situationLines() {
        std::vector<Spoken> out;
        for (const Spoken& l : gScriptBLines)
            if (l.family != SituationFamily::None) out.push_back(l);
        return out;
    }

    // Each row on a fresh match: the lines it speaks are exactly the expected ones.
    void runRows(const std::vector<ScriptRow>& rows) {
        for (const ScriptRow& row : rows) {
            resetWorld();
            row.script();
            EXPECT_EQ(situationLines(), row.expected) << row.name;
        }
    }
    void forget() { gScriptBLines.clear(); }

    AI::MatchPlayer players_[22];
};

inline Spoken line(int id, int type, std::initializer_list<int32_t> args) {
    return {id, type, std::vector<int32_t>(args), SituationFamily::None};
}

} // namespace situation_script_b
