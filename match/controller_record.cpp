/*
 * Owns the fixed table of controller records and gives out pointers into it by slot. Each record
 * carries two halves of pad state: a writer fills the half that the selector does not name, then
 * flips the selector to make that half current. Unbinding keeps the record, its player and the
 * team's human count in step, and effects go out through one replaceable hook.
 */
#include "match/controller_record.h"

#include <cstring>

#include "match/match_player.h"
#include "match/match_state.h"
#include "platform/maths.h"

namespace controller_record_detail {
AI::ControllerRecord g_controllers[AI::CONTROL_SLOTS];
int noEffect(int, int, float) {
    return 0;
}
AI::ControllerEffectHook g_effectHook = noEffect;
} // namespace controller_record_detail

namespace AI {

ControllerRecord* CONTROL_get(int slot) {
    if (slot < 0 || slot >= CONTROL_SLOTS) return nullptr;
    return &controller_record_detail::g_controllers[slot];
}
int16_t* CONTROL_getPadState(int slot) {
    ControllerRecord* record = CONTROL_get(slot);
    // With current 0 this is half 1, with current 1 half 0.
    return record ? record->state[(record->current & 1) ^ 1] : nullptr;
}
void CONTROL_flipStateSelector(ControllerRecord* record) {
    record->current ^= 1;
}
void CONTROL_resetControlState(ControllerRecord* record) {
    record->controlState = 0;
}
void CONTROL_unbind(ControllerRecord* record) {
    if (MatchPlayer* p = record->player) {
        // A player already handed to another record keeps that newer link.
        if (p->controller == record) p->controller = nullptr;
        TeamRecord& team = MATCH_team(p->side);
        if (team.humanCount > 0) --team.humanCount;
    }
    record->player = nullptr;
}
// Clears the table only: players' controller pointers and the teams' human counts are not touched,
// unlike in CONTROL_unbind.
void CONTROL_resetAll() {
    std::memset(controller_record_detail::g_controllers, 0,
                sizeof(controller_record_detail::g_controllers));
    for (int slot = 0; slot < CONTROL_SLOTS; ++slot) {
        controller_record_detail::g_controllers[slot].slot = slot;
        // Zero would read as a flick at tick 0.
        controller_record_detail::g_controllers[slot].flickTick = -10000;
    }
}
int CONTROL_playEffect(const ControllerRecord* record, int effect, float angle) {
    using namespace controller_record_detail;
    // The slot is found by address, so a copy of a record plays nothing.
    for (int slot = 0; slot < CONTROL_SLOTS; ++slot)
        if (record == &g_controllers[slot])
            return g_effectHook(slot, effect, GEOM_wrapTurns(angle + 0.25f));
    return 0;
}
void CONTROL_setEffectHook(ControllerEffectHook hook) {
    if (hook) controller_record_detail::g_effectHook = hook;
}
void CONTROL_resetEffectHook() {
    controller_record_detail::g_effectHook = controller_record_detail::noEffect;
}
bool CONTROL_isLogicalButtonHeld(const ControllerRecord* record, int button) {
    // A shift by 32 or more would be undefined.
    if (!record || button < 0 || button > 31) return false;
    return (record->logicalButtons >> button) & 1u;
}
bool CONTROL_isStickDeflected(const ControllerRecord* record) {
    return record && record->magnitude > 0.0f;
}

} // namespace AI
