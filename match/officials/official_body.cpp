/*
 * Keeps the one table of body functions that the officials' code calls, and swaps it on request.
 * Installing copies the table, so later changes to the caller's own have no effect, and a null
 * pointer puts the neutral one back. The storage stays the same, so a reference from
 * OFFICIALS_body held across an installation sees the new functions.
 */
#include "match/officials/official_body.h"

#include "match/match_state.h"

namespace official_body_detail {

// No entry is null, so callers can use one without checking it. The entries that return false
// leave their output pointers unwritten.
constexpr AI::OfficialBodyHooks kNeutral = {
    .create = [](int) { return false; },
    .destroy = [](int) {},
    .exists = [](int) { return false; },
    .resetLocomotion = [](int) {},
    .playPhaseMoveGroup = [](int) {},
    .playClip = [](int, const char*, float, float, float) { return false; },
    .place = [](int, const Vector3&) {},
    .position =
        [](int) {
            return Vector3{0.0f, 0.0f, 0.0f};
        },
    .facing = [](int) { return 0.0f; },
    .maxSpeed = [](int) { return 0.0f; },
    .speed = [](int) { return 0.0f; },
    .travel = [](int) { return 0.0f; },
    .setSpeed = [](int, float) {},
    .setTarget = [](int, const Vector3&) {},
    .setFacingTarget = [](int, float) {},
    .target =
        [](int) {
            return Vector3{0.0f, 0.0f, 0.0f};
        },
    .updateLocomotion = [](int) {},
    .animate = [](int, float) {},
    .boneMatrix = [](int, int, Matrix44*) { return false; },
    .loadManagerBank = [](const char*, const char*) { return false; },
    .unloadManagerBank = [] {},
    .findReaction = [](int, float*, int32_t*) { return false; },
    .playReaction = [](int, float, float, void (*)()) { return false; },
};

AI::OfficialBodyHooks g_hooks = kNeutral;

} // namespace official_body_detail

namespace AI {

void OFFICIALS_setBodyHooks(const OfficialBodyHooks* hooks) {
    official_body_detail::g_hooks = hooks ? *hooks : official_body_detail::kNeutral;
}

const OfficialBodyHooks& OFFICIALS_body() {
    return official_body_detail::g_hooks;
}

int OFFICIALS_endOf(int side) {
    // A side other than 1 is read as side 0, which keeps the index within the two sides.
    return END_defendedBy(MATCH_state().sideDirection[side == 1 ? 1 : 0]);
}

} // namespace AI
