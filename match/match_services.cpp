#include "match/match_services.h"

#include "match/officials/official_body.h"
#include "match/officials/referee_figure.h"
#include "match/rules_clock.h"

int AI::RULES_pendingRestartCounters[2];

namespace AI {

// The figure's share of the referee; the decisions add theirs.
void REFEREE_init() {
    (void)REFEREE_create();
}
void REFEREE_free() {
    REFEREE_destroy();
}
void REFEREE_reset() {
    REFEREE_resetFigure();
    OFFICIALS_body().place(FIGURE_REFEREE, Vector3{0.0f, 0.0f, 0.0f});
}
void REFEREE_startPeriod(int periodKind) {
    REFEREE_startPeriodFigure(periodKind);
}
void REFEREE_clearDecays() {}
void REFEREE_setState(int) {}
void REFEREE_tick() {
    RULES_tickClock();
    REFEREE_update();
}
void REFEREE_subscribeEvents() {}
int REFEREE_getDecision(MatchPlayer** subject) {
    if (subject) *subject = nullptr;
    return 0;
}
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
