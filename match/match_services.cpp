#include "match/match_services.h"

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "match/match_hooks.h"
#include "match/match_stats.h"

#include "match/officials/official_body.h"
#include "match/officials/referee_figure.h"
#include "match/rules/body_contact.h"
#include "match/rules/referee.h"

int AI::RULES_pendingRestartCounters[2];

namespace AI {

// The figure's share of the referee and the decisions' share, in that order.
void REFEREE_init() {
    (void)REFEREE_create();
}
void REFEREE_free() {
    REFEREE_destroy();
}
void REFEREE_reset() {
    REFEREE_resetFigure();
    OFFICIALS_body().place(FIGURE_REFEREE, Vector3{0.0f, 0.0f, 0.0f});
    REF_initBadDecisions();
    BODY_resetForMatch();
}
void REFEREE_startPeriod(int periodKind) {
    REFEREE_startPeriodFigure(periodKind);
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
void RULES_resetForMatchEnd() {
    // Whoever listens for the end of a half (event 193) hears that the match is over: at its
    // shut-down, and before a new one is set up.
    MatchEventBus::Fire(193);
}
int RULES_stateWord() {
    return 0;
}
void RULES_alternativeRestart() {}
void RULES_practiceRestart(int kind, float) {
    // The corner practice works out its own spot on the goal line (the x given is not needed);
    // the set-piece practice draws its free kick's spot in its zone.
    if (kind == RESTART_CORNER)
        RULES_startPracticeRestart(true);
    else if (kind == RESTART_FREE_KICK)
        RULES_startSetPieceRestart(true);
}

void MATCH_judgeContactDue(MatchPlayer* contact, int contactTick, bool sidePending) {
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    // A touch planned for the launch tick or before it is the kick that launched the ball (the
    // passer's own), not a contact still to come: judging it would end the offside snapshot
    // that very kick has just taken.
    if (!contact || contactTick <= ball.path.launchTick) return;
    if (contactTick < ms.tick + 20 && ball.path.launchTick > 30 && sidePending)
        MATCH_onBallContactDue(contact);
}
void DRIVER_init() {}

} // namespace AI
