#include "match/match_services.h"

#include "match/rules_clock.h"

int AI::RULES_pendingRestartCounters[2];

namespace AI {

void REFEREE_init() {}
void REFEREE_free() {}
void REFEREE_reset() {}
void REFEREE_startPeriod(int) {}
void REFEREE_clearDecays() {}
void REFEREE_setState(int) {}
void REFEREE_tick() {
    RULES_tickClock();
}
void REFEREE_subscribeEvents() {}
int REFEREE_getDecision(MatchPlayer** subject) {
    if (subject) *subject = nullptr;
    return 0;
}
void LINESMEN_init() {}
void LINESMEN_free() {}
void LINESMEN_reset() {}
void LINESMEN_startPeriod() {}
void LINESMEN_tick() {}
void LINESMEN_subscribeEvents() {}
void OFFICIAL_updateAnimation() {}
void MANAGER_initData() {}
void MANAGER_initFigures() {}
void MANAGER_reset() {}
void MANAGER_shutdown() {}
void MATCH_onBallContactDue(MatchPlayer*) {}
void RULES_resetForMatchEnd() {}
int RULES_stateWord() {
    return 0;
}
void RULES_alternativeRestart() {}
void RULES_practiceRestart(int, float) {}
void FIELD_buildBoundary(bool) {}

void EXCITE_reset() {}
void EXCITE_subscribeEvents() {}
void EXCITE_recordStarPlayer() {}
void MATCH_trackPossession() {}
void DRIVER_init() {}

} // namespace AI
