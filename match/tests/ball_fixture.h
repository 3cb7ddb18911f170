// Shared set-up of the ball tests: the default ball tuning from data/ini/ball.ini, a clean match
// state, the event bus recording what the ball posts, and a few stand-in players.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "match/ball.h"
#include "match/ball_flight.h"
#include "match/ball_goal.h"
#include "match/ball_possession.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace ball_test {

// One recorded event with its own copy of the payload. word() and real() take byte offsets, not
// indexes, and copy four bytes out, so 64 is the last offset that stays inside the 68.
struct Posted {
    int id;
    unsigned char payload[68];
    int32_t word(int byteOffset) const {
        int32_t v;
        std::memcpy(&v, payload + byteOffset, 4);
        return v;
    }
    float real(int byteOffset) const {
        float v;
        std::memcpy(&v, payload + byteOffset, 4);
        return v;
    }
};

// The list outlives each test, so SetUp and launch() empty it.
inline std::vector<Posted>& posted() {
    static std::vector<Posted> list;
    return list;
}

inline void record(int id, const void* payload) {
    Posted p{};
    p.id = id;
    // Copies 68 bytes whatever the event, the size SetUp subscribes with. Without a payload the
    // bytes stay zero from the initialiser above.
    if (payload) std::memcpy(p.payload, payload, 68);
    posted().push_back(p);
}

inline std::vector<int> postedIds() {
    std::vector<int> ids;
    for (const Posted& p : posted())
        ids.push_back(p.id);
    return ids;
}

inline std::string readTuningText() {
    std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/ini/ball.ini");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Stand-in players: opaque addresses with a team, a handle and a position.
struct FakePlayer {
    int team;
    int handle;
    Vector3 position;
};
inline FakePlayer gPlayers[4] = {
    {0, 1, {0, 0, 0}}, {0, 2, {0, 0, 0}}, {1, 12, {0, 0, 0}}, {1, 13, {0, 0, 0}}};
// The pointer really leads to a FakePlayer and is only good for turning back with fake(), as the
// hooks do; reading a MatchPlayer field through it would read the wrong memory. i runs from 0 to
// 3, with 0 and 1 on team 0.
inline AI::MatchPlayer* player(int i) {
    return reinterpret_cast<AI::MatchPlayer*>(&gPlayers[i]);
}
inline const FakePlayer* fake(const AI::MatchPlayer* p) {
    return reinterpret_cast<const FakePlayer*>(p);
}

// The entries match the fields of BallWorldHooks by position, so a change of order there must be
// followed here. The table is static because SetUp hands out its address.
inline const AI::BallWorldHooks& hooks() {
    static const AI::BallWorldHooks h = {
        [](const AI::MatchPlayer* p) { return fake(p)->team; },
        [](int team) { return team == 0 ? 1 : 0; }, // team 0 attacks +z
        nullptr,
        nullptr,
        nullptr,
        [](const AI::MatchPlayer* p) -> int32_t { return fake(p)->handle; },
        [](const AI::MatchPlayer* p, Vector3* out) {
            *out = fake(p)->position;
            return true;
        },
        nullptr,
    };
    return h;
}

class BallTest : public ::testing::Test {
  protected:
    // The tuning text is loaded first so that ExtraSettings can override its keys, and both come
    // before BALL_init, which takes the ball's tuning from the settings.
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        const std::string text = readTuningText();
        ASSERT_FALSE(text.empty()) << "data/ini/ball.ini not found";
        SettingsDatabase::Instance().LoadText(text.c_str(), text.size(), "");
        ExtraSettings();
        AI::MATCH_resetState();
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::MATCH_state().stepTicks = 1;
        GAMERAND_reset();
        ASSERT_EQ(AI::FIELD_initFromSettings(), AI::FIELD_OK);
        AI::BALL_init();
        AI::BALL_setWorldHooks(&hooks());
        MatchEventBus::Clear();
        // An id missing from the list below never reaches posted().
        posted().clear();
        for (int id : {31, 32, 56, 61, 65, 66, 67, 68, 69, 70, 71, 93, 110, 111})
            MatchEventBus::Subscribe(id, 68, record);
        for (FakePlayer& p : gPlayers)
            p.position = {0, 0, 0};
    }
    void TearDown() override {
        AI::BALL_shutdown();
        AI::FIELD_reset();
        MatchEventBus::Clear();
    }
    // Settings written before the ball starts (unlocks, weather).
    virtual void ExtraSettings() {}

    AI::BallState& ball() { return AI::BALL_get(); }
    // One simulation step of the ball.
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            AI::MATCH_state().tick++;
            AI::BALL_update();
        }
    }
    // Puts the ball at a point and launches it.
    void launch(const Vector3& from, const Vector3& velocity, float spin = 0.0f,
                float backspin = 0.0f) {
        AI::BALL_placeAt(from, false);
        AI::BALL_kick(&ball().path, velocity, spin, backspin, -1, AI::BALL_NO_FACING);
        // Drops whatever the placing and the kick posted, so a test sees only the events of the
        // flight.
        posted().clear();
    }
};

} // namespace ball_test
