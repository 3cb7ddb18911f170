// What the step, set-up and shut-down of the match engine ask of the match engine's other
// modules (rules, officials, crowd excitement). The rules' state word is always 0, so the
// alternative restart it would select never runs; the per-player driver has nothing to set up.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

// Rules and officials.
void REFEREE_init();
void REFEREE_free();
void REFEREE_reset();
void REFEREE_startPeriod(int periodKind);
void REFEREE_clearDecays();
void REFEREE_setState(int state);
// Per-step update of the referee; it runs the rules clock.
void REFEREE_tick();
void REFEREE_subscribeEvents();
// The referee's current decision: its kind (2 a sending-off; 0 none) and its subject player.
int REFEREE_getDecision(MatchPlayer** subject);
// The linesmen (match/officials/linesmen.h).
void LINESMEN_init();
void LINESMEN_free();
void LINESMEN_reset();
void LINESMEN_startPeriod();
void LINESMEN_tick();
void LINESMEN_subscribeEvents();
// The touchline manager (match/officials/touchline_manager.h).
void OFFICIAL_updateAnimation();
void MANAGER_initData();
void MANAGER_initFigures();
void MANAGER_reset();
void MANAGER_shutdown();
void MATCH_onBallContactDue(MatchPlayer* player);
// The contact-due rule of the step (ball in play): the player whose planned touch on the ball is
// less than 20 ticks away (and after the launch), while his side has a contact pending, is judged
// for offside.
void MATCH_judgeContactDue(MatchPlayer* contact, int contactTick, bool sidePending);
void RULES_resetForMatchEnd();
int RULES_stateWord();
void RULES_alternativeRestart();
// The practice restart a period starts with: kind 2 a corner, kind 5 a free kick (others: none).
void RULES_practiceRestart(int kind, float x);
void FIELD_buildBoundary(bool invisibleWalls);
extern int RULES_pendingRestartCounters[2];

// The driver. (The HUD feed, statistics, difficulty and situations have their own headers:
// match/hud_feed.h, match/match_stats.h, match/difficulty.h, match/situation.h; the crowd is
// reset and run by the match's run, matchrun/.)
void DRIVER_init();

} // namespace AI
