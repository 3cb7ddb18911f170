// A small match for the situation analysers of open play: two teams of eleven in their own
// halves, the ball, a predicted flight that a case sets, and every commentary request caught at
// the speech entry with the speech id marked for it. Events go through the match event bus and
// the match-audio listeners, as in a match.
#pragma once
#include "audio/commentary/situations/play_analysers.h"
#include "audio/commentary/situations/situation_tag.h"
#include "audio/commentary/tests/match_audio_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace situation_script_a {

// One request at the speech entry: the speech id last marked when it was posted, its type and
// its arguments.
struct Line {
    int speechId;
    int type;
    std::vector<int32_t> args;
    // The family of the analyser that asked (not compared).
    SituationFamily family = SituationFamily::None;
    bool operator==(const Line& o) const {
        return speechId == o.speechId && type == o.type && args == o.args;
    }
};
inline std::ostream& operator<<(std::ostream& out, const Line& l) {
    out << "id " << l.speechId << " type " << l.type << " (";
    for (size_t i = 0; i < l.args.size(); ++i)
        out << (i ? ", " : "") << "0x" << std::hex << l.args[i] << std::dec;
    return out << ")";
}

inline std::vector<Line>& caughtLines() {
    static std::vector<Line> lines;
    return lines;
}

inline void catchLine(int type, int count, const int32_t* args) {
    caughtLines().push_back({int(AiAUDIO_lastSpeechId()), type,
                             std::vector<int32_t>(args, args + count), SITUATION_currentFamily()});
}

class SituationScriptA : public ::testing::Test {
  public:
    const AI::PitchGeometry& pitch = AI::FIELD_get();
    float H() const { return pitch.halfLength; }
    float W() const { return pitch.halfWidth; }

    void SetUp() override { begin(); }
    void TearDown() override { end(); }

    // A fresh match for the next row of a table.
    void restart() {
        end();
        begin();
    }

    AI::MatchPlayer& player(int side, int slot) { return players_[side * 11 + slot]; }
    AI::MatchPlayer& keeper(int side) { return player(side, 0); }

    // Side 0 attacks the goal at -z, side 1 the goal at +z.
    void place(AI::MatchPlayer& p, float x, float z) { p.body.position = {x, 0, z}; }

    void ballAt(float x, float y, float z, AI::MatchPlayer* owner = nullptr) {
        AI::BallState& b = AI::BALL_get();
        b.position = {x, y, z};
        b.owner = owner;
    }

    // The flight ahead: its first bounce, whether it goes out or into the goal, its apex.
    void predict(float x, float z, float apex, bool out = false, bool goal = false) {
        AI::BallState& b = AI::BALL_get();
        AI::BALLPATH_clear(&b.path);
        b.ticksSinceLaunch = 0;
        b.apexHeight = apex;
        b.path.ahead = b.path.step = 40;
        b.path.bounceCount = 1;
        b.path.bounces[0] = 20;
        b.path.ring[20] = {x, 0, z, 0};
        if (out) b.path.events[AI::BPE_OUT] = 20;
        if (goal) b.path.events[AI::BPE_GOAL] = 20;
    }

    void fire(int id, std::initializer_list<int32_t> words) {
        int32_t payload[17] = {};
        int n = 0;
        for (int32_t w : words)
            payload[n++] = w;
        MatchEventBus::Fire(id, payload, int(sizeof payload));
    }

    int32_t handle(const AI::MatchPlayer& p) { return AI::REF_handleOf(&p); }

    // Event 86 from where the kicker stands.
    void kick(AI::MatchPlayer& kicker, int kind, int detail = 0) {
        fire(86, {handle(kicker), 0, kind, 0, detail});
    }

    void step(int ticks = 1) { commentary_world::step(ticks); }

    void setClock(int period, int seconds) {
        AI::MATCH_state().period = period;
        AI::MATCH_state().periodSeconds = seconds;
    }

    void setAttackState(int previous, int current) {
        EXCITE_get().previousAttackState = previous;
        EXCITE_get().attackState = current;
    }

    const std::vector<Line>& lines() const { return caughtLines(); }
    // The lines of one type.
    std::vector<Line> linesOfType(int type) const {
        std::vector<Line> out;
        for (const Line& l : caughtLines())
            if (l.type == type) out.push_back(l);
        return out;
    }
    std::vector<Line> linesOfTypes(std::initializer_list<int> types) const {
        std::vector<Line> out;
        for (const Line& l : caughtLines())
            for (int type : types)
                if (l.type == type) out.push_back(l);
        return out;
    }
    // The one line among `got` is the expected one; type 0 expects none, speech id -1 any id.
    static void expectOnly(const std::vector<Line>& got, const Line& expected) {
        if (expected.type == 0) {
            EXPECT_TRUE(got.empty()) << got.front();
            return;
        }
        ASSERT_EQ(got.size(), 1u);
        if (expected.speechId < 0) {
            EXPECT_EQ(got[0].type, expected.type);
            if (!expected.args.empty()) {
                EXPECT_EQ(got[0].args, expected.args);
            }
        } else {
            EXPECT_EQ(got[0], expected);
        }
    }
    bool said(const Line& line) const {
        for (const Line& l : caughtLines())
            if (l == line) return true;
        return false;
    }

  private:
    // Spread across the own half, the keeper on his line.
    static commentary_world::SlotPlace spreadWithKeeperOnLine(int slot) {
        return {float(slot * 150 - 750), slot == 0 ? AI::FIELD_get().halfLength - 40.0f : 1000.0f};
    }

    void begin() {
        commentary_world::begin(players_, &spreadWithKeeperOnLine);
        AI::MatchState& ms = AI::MATCH_state();
        ms.periodSeconds = 1200;
        ms.tick = 100000;
        caughtLines().clear();
        commentary_world::startCommentary(&AiAUDIO_installPlayAnalysers, &catchLine);
    }

    void end() { commentary_world::end(); }

    AI::MatchPlayer players_[22];
};

} // namespace situation_script_a
