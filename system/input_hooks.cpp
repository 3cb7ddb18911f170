/*
 * Holds the process-wide table of input hooks and starts it with neutral answers, so the input
 * code can call an entry before its provider has filled it in. Providers write through the
 * reference INPUTSYS_hooks returns.
 */
#include "system/input_hooks.h"

namespace input_hooks_detail {

// Lambdas without captures convert to plain function pointers, which lets the table be a constant
// and be copied back whole.
constexpr InputSystemHooks kNeutral = {
    .frontEndActive = [] { return false; },
    .mouseEnabled = [] { return false; },
    .viewHeading = [] { return 0.0f; },
    .networkGame = [] { return false; },
    .lanTransport = [] { return false; },
    .localMachineId = [] { return 0; },
    .machineCount = [] { return 1; },
    .sendInputRecord = [](const uint8_t*, int) {},
    .receiveInputRecords = [](uint8_t*) { return false; },
    .command = [](int, int) { return 0; },
    .writeCommand = [](int, const void*, int) { return 0; },
    .commandsActive = [] { return false; },
    .controllingTeam = [] { return 2; },
    .padState = [](int) -> int16_t* { return nullptr; },
    .controlState = [](int) -> const int16_t* { return nullptr; },
    .teamControllerSlot = [](int, int) { return -1; },
};

InputSystemHooks g_hooks = kNeutral;

} // namespace input_hooks_detail

InputSystemHooks& INPUTSYS_hooks() {
    return input_hooks_detail::g_hooks;
}

void INPUTSYS_resetHooks() {
    input_hooks_detail::g_hooks = input_hooks_detail::kNeutral;
}
