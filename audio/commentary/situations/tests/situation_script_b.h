// Drives the stoppage analysers with scripted match events: a small match of 22 players on the
// real pitch, the listeners and the stoppage analysers installed, and a recording sink at the
// speech entry that notes, for every request, the speech id counted with it (-1 when the line
// was posted without one), its type, arguments and the family of the analyser that made it.
#pragma once
#include "audio/commentary/situations/stoppage_support.h"
#include "audio/commentary/tests/match_audio_fixture.h"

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
        AiAUDIO_setSubstitutionsLeftSource(nullptr);
        commentary_world::end();
    }

    // A fresh match: side 0 attacks the goal at -z, side 1 the one at +z; everyone in his own
    // half; the user plays side 0; first half, 10 minutes played, ball in play at the centre spot.
    void resetWorld() {
        commentary_world::begin(players_, &commentary_world::spreadInOwnHalf);
        SettingsDatabase::Instance().SetInt("OPTIONS/INJURIES", 1);
        AI::MATCH_team(0).humanCount = 1;
        AI::MatchState& ms = AI::MATCH_state();
        ms.periodSeconds = 600;
        ms.tick = 100000;
        gScriptBLines.clear();
        gScriptBHighlights = 0;
        gScriptBSubsLeft = 3;
        commentary_world::startCommentary(&AiAUDIO_installStoppageAnalysers, &recordScriptBLine);
        AiAUDIO_state().teams[0].words[0] = AiAUDIO_state().teams[1].words[0] = 11;
        AiAUDIO_setHighlightCounter(&countScriptBHighlights);
        AiAUDIO_setSubstitutionsLeftSource(&scriptBSubsLeft);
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

    void step(int ticks = 1) { commentary_world::step(ticks); }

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
