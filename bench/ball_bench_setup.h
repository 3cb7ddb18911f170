// Shared start of the ball benchmarks: the ball tuning from the repository's data folder, a
// fresh match in play, the pitch and the ball (which builds the ball tables).
#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include "match/ball.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "system/settings_database.h"

namespace ball_bench_setup {

// The repository root: this file lives in its bench/ folder.
inline std::string sourceRoot() {
    std::string file = __FILE__;
    const size_t at = file.rfind("bench/");
    return at == std::string::npos ? std::string(".") : file.substr(0, at);
}

inline void startBall() {
    SettingsDatabase::Instance().ResetForTests();
    std::ifstream in(sourceRoot() + "data/ini/ball.ini");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    SettingsDatabase::Instance().LoadText(text.c_str(), text.size(), "");
    AI::MATCH_resetState();
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::FIELD_initFromSettings();
    AI::BALL_init();
}

} // namespace ball_bench_setup
