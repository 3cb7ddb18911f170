// The match-audio fixture: an 11-a-side match of plain players in their own halves, the
// match-audio logic subscribed to a clean event bus, lines caught by a recording sink at the
// speech entry and random draws from a seeded core generator.
#pragma once
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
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
#include <vector>

// The small match every commentary fixture plays in: the match state, statistics, referee, ball
// and crowd cleared, the core generator seeded, and two teams of eleven on the match's own pitch.
namespace commentary_world {

// Where a slot stands: across the pitch, and how deep into its own half.
struct SlotPlace {
    float x, depth;
};

// Forgets the ball's references to players of an earlier case and its predicted flight (the
// ball is shared by every test of the process).
inline void forgetBall() {
    AI::BallState& ball = AI::BALL_get();
    ball.owner = ball.previousOwner = ball.ownerBeforeThat = nullptr;
    ball.lastToucher = ball.lastTouch = ball.lastKicker = ball.flightKicker = nullptr;
    ball.holder = ball.passer = ball.trapRollPlayer = nullptr;
    ball.lastKickerOfTeam[0] = ball.lastKickerOfTeam[1] = nullptr;
    AI::BALLPATH_clear(&ball.path);
    ball.path.bounceCount = 0;
    ball.path.apexCount = 0;
    ball.ticksSinceLaunch = 0;
    ball.position = {0, 0, 0};
    ball.velocity = {0, 0, 0};
    ball.flags = 0;
    ball.apexHeight = 0;
}

// A fresh match of 22 players: side 0 attacks the goal at -z, side 1 the one at +z; slot 0 is
// the keeper; player ids 100.. and 200..; the ball in play at the centre spot, first half, one
// tick a step; the match-audio logic not yet started.
inline void begin(AI::MatchPlayer (&players)[22], SlotPlace (*place)(int slot)) {
    SettingsDatabase::Instance().ResetForTests();
    STORY_resetMomentsForTests();
    MatchEventBus::Clear();
    AI::MATCH_resetState();
    AI::STATS_reset();
    AI::SHOOTOUT_get() = AI::ShootOut{};
    AI::REF_state() = AI::RefereeState{};
    AI::REF_decision() = AI::RefereeDecision{};
    MATCHCONTEXT_reset();
    if (TeamSheet* sheet = TEAMSHEET_get()) sheet->teams[0].reset(), sheet->teams[1].reset();
    forgetBall();
    std::memset(&EXCITE_get(), 0, sizeof(CrowdExcitement));
    RAND_seed(4711);
    for (int side = 0; side < 2; ++side) {
        AI::TeamRecord& team = AI::MATCH_team(side);
        team.count = 11;
        team.direction = side == 0 ? 1 : 0;
        for (int i = 0; i < 11; ++i) {
            AI::MatchPlayer& p = players[side * 11 + i];
            p = AI::MatchPlayer{};
            p.side = side;
            p.rosterIndex = i;
            p.index = i;
            p.role = i == 0 ? 0 : 1;
            p.playerId = 100 * (side + 1) + i;
            const SlotPlace at = place(i);
            const float own = team.direction == 1 ? 1.0f : -1.0f;
            p.body.position = {at.x, 0, own * at.depth};
            team.players[i] = &p;
        }
        team.goalkeeper = &players[side * 11];
    }
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_IN_PLAY;
    ms.stepTicks = 1;
    ms.periodLength = 2700;
}

// The match-audio logic subscribed to the clean event bus, lines to `observer`.
inline void startCommentary(void (*install)(), void (*observer)(int, int, const int32_t*)) {
    AiAUDIO_createPools();
    AiAUDIO_resetAnalysers();
    AiAUDIO_init();
    if (install) install();
    AiAUDIO_registerListeners();
    AUDIO_setSpeechRequestObserver(observer);
}

inline void end() {
    AUDIO_setSpeechRequestObserver(nullptr);
    AiAUDIO_setHighlightCounter(nullptr);
    AiAUDIO_resetAnalysers();
    AiAUDIO_freePools();
    MatchEventBus::Clear();
    for (int side = 0; side < 2; ++side) {
        AI::MATCH_team(side).count = 0;
        AI::MATCH_team(side).goalkeeper = nullptr;
        for (AI::MatchPlayer*& p : AI::MATCH_team(side).players)
            p = nullptr;
    }
    forgetBall();
    MATCHCONTEXT_reset();
    SettingsDatabase::Instance().ResetForTests();
}

// Everybody in his own half, well away from the middle.
inline SlotPlace spreadInOwnHalf(int slot) {
    return {float(slot * 100 - 500), 2000.0f};
}

inline void step(int ticks) {
    for (int i = 0; i < ticks; ++i) {
        ++AI::MATCH_state().tick;
        AiAUDIO_update();
    }
}

} // namespace commentary_world

namespace match_audio_test {

struct Line {
    int type;
    std::vector<int32_t> args;
};
inline std::vector<Line> gMatchAudioLines;

inline void recordMatchAudioLine(int type, int count, const int32_t* args) {
    gMatchAudioLines.push_back({type, std::vector<int32_t>(args, args + count)});
}

inline int gMatchAudioHighlights = 0;
inline int countMatchAudioHighlights(int) {
    return gMatchAudioHighlights;
}

class MatchAudioTest : public ::testing::Test {
  protected:
    // The pitch every case measures against: the match's own geometry.
    const AI::PitchGeometry& pitch = AI::FIELD_get();

    void SetUp() override {
        commentary_world::begin(players_, &commentary_world::spreadInOwnHalf);
        gMatchAudioLines.clear();
        gMatchAudioHighlights = 0;
        commentary_world::startCommentary(nullptr, &recordMatchAudioLine);
        AiAUDIO_setHighlightCounter(&countMatchAudioHighlights);
    }

    void TearDown() override { commentary_world::end(); }

    AI::MatchPlayer& player(int side, int slot) { return players_[side * 11 + slot]; }

    void step(int ticks = 1) { commentary_world::step(ticks); }

    void startPeriod(int period) {
        AI::MATCH_state().period = period;
        AI::MATCH_state().periodSeconds = 0;
        const int32_t payload[2] = {0, period};
        MatchEventBus::Fire(30, payload, int(sizeof payload));
    }

    std::vector<Line> linesOfType(int type) const {
        std::vector<Line> out;
        for (const Line& l : gMatchAudioLines)
            if (l.type == type) out.push_back(l);
        return out;
    }

    // The ball's flight predicted to leave over a goal line at (x, y) (z just beyond the line).
    void flightOut(float x, float y) {
        AI::BallState& ball = AI::BALL_get();
        for (int16_t& e : ball.path.events)
            e = -1;
        ball.ticksSinceLaunch = 0;
        ball.path.readIndex = 0;
        ball.path.ahead = 1;
        ball.path.ring[0] = {x, y, -pitch.halfLength - 10.0f, 0};
        ball.path.events[AI::BPE_OUT] = 0;
    }
    // Forgets the flight (the ball path is shared by every test of the process).
    static void forgetFlight() {
        AI::BallPath& path = AI::BALL_get().path;
        for (int16_t& e : path.events)
            e = -1;
        path.ahead = 0;
        path.apexCount = 0;
    }

    AI::MatchPlayer players_[22];
};

} // namespace match_audio_test
