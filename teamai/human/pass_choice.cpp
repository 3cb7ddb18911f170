/*
 * Keeps the one table of function pointers through which human control reaches the shared pass
 * choice.
 */
#include "teamai/human/pass_choice.h"

namespace pass_choice_detail {
constexpr AI::HumanPassChoice kDefaults = {
    .findSmartReceiver = &AI::PASS_findSmartReceiver,
    .findThroughReceiver = &AI::PASS_findThroughReceiver,
    .leadSmartTarget = &AI::PASS_leadSmartTarget,
    .leadThroughTarget = &AI::PASS_leadThroughTarget,
    .findLobTarget = &AI::PASS_findLobTarget,
    .isPoorPass = &AI::PASS_isPoorPass,
    .scoreLaneOpenness = &AI::PASS_scoreLaneOpenness,
};
AI::HumanPassChoice g_choice = kDefaults;
} // namespace pass_choice_detail

namespace AI {
const HumanPassChoice& HUMAN_passChoice() {
    return pass_choice_detail::g_choice;
}
// Copies the table, so the caller's need not outlive the call. Fill every pointer in it: the pass
// actions call them without a null test.
void HUMAN_setPassChoice(const HumanPassChoice* choice) {
    pass_choice_detail::g_choice = choice ? *choice : pass_choice_detail::kDefaults;
}
} // namespace AI
