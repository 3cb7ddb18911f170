// Shared set-up of the kick, solver and table tests: the ball fixture with the kick and player
// tuning loaded and the ball tables of the weather built once per process.
#pragma once
#include "match/ball_tables.h"
#include "match/tests/ball_fixture.h"

namespace kick_test {

inline std::string readDataIni(const char* name) {
    std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/ini/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class KickTest : public ball_test::BallTest {
  protected:
    void ExtraSettings() override {
        for (const char* name : {"kick.ini", "players.ini"}) {
            const std::string text = readDataIni(name);
            ASSERT_FALSE(text.empty()) << name << " not found";
            SettingsDatabase::Instance().LoadText(text.c_str(), text.size(), "");
        }
        SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", Weather());
    }
    void SetUp() override {
        ball_test::BallTest::SetUp();
        // The tables of the weather, computed from the tuning once per process.
        if (AI::BALL_tablesWeather() != Weather()) {
            SettingsDatabase::Instance().SetInt("REBUILD_BALL_TABLES", 1);
            ASSERT_EQ(AI::BALL_loadTables(), AI::BALLTAB_BUILT);
            SettingsDatabase::Instance().SetInt("REBUILD_BALL_TABLES", 0);
        }
    }
    virtual int Weather() { return 0; }
};

} // namespace kick_test
