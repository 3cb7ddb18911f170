#include "match/match_services.h"

#include "match/rules/body_contact.h"
#include "match/rules/referee.h"

int AI::RULES_pendingRestartCounters[2];

namespace AI {

void REFEREE_init() {}
void REFEREE_free() {}
void REFEREE_reset() {
    REF_initBadDecisions();
    BODY_resetForMatch();
}
void REFEREE_startPeriod(int periodKind) {
    REF_startPeriod(periodKind);
}
void REFEREE_setState(int state) {
    REF_setState(state);
}
void REFEREE_subscribeEvents() {
    REF_registerListeners();
}
int REFEREE_getDecision(MatchPlayer** subject) {
    const RefereeDecision& d = REF_decision();
    const bool sendingOff = d.card == 2 || REF_state().sendOffPending;
    if (subject) *subject = sendingOff ? d.offender : nullptr;
    return sendingOff ? 2 : 0;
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
void RULES_resetForMatchEnd() {}
int RULES_stateWord() {
    return 0;
}
void RULES_alternativeRestart() {}
void RULES_practiceRestart(int, float) {}
bool SETPLAY_isDirectFreeKick(float, float, int) {
    return false;
}
void SETPLAY_initZones() {}
bool SETPLAY_isInZone(const float*) {
    return false;
}
const void* SETPLAY_choose() {
    return nullptr;
}
void SETPLAY_place(const void*, const float*) {}
void SETPLAY_placeAgain(const float*) {}
bool SETPLAY_isLoaded() {
    return false;
}
void SETPLAY_assignPlayers(int) {}
void SETPLAY_start() {}
void SETPIECE_startTaker(MatchPlayer*) {}

void EXCITE_reset() {}
void EXCITE_subscribeEvents() {}
void EXCITE_recordStarPlayer() {}
void MATCH_trackPossession() {}
void DRIVER_init() {}

} // namespace AI
