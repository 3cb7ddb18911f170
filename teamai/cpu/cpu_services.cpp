/*
 * Keeps the one live table of option evaluators and a fixed standard table that installing copies
 * over it. The live table starts with null entries, so one has to be set or installed before it
 * yields options.
 */
#include "teamai/cpu/cpu_services.h"

#include "teamai/cpu/dribble/cpu_dribble.h"
#include "teamai/cpu/pass/cpu_passes.h"
#include "teamai/cpu/pass/cpu_through_cross.h"
#include "teamai/cpu/shot/cpu_shot.h"

namespace cpu_services_detail {
AI::CpuEvaluators g_evaluators{};
} // namespace cpu_services_detail

namespace AI {

// Returns the live table itself, not a copy, so a held reference shows later changes.
const CpuEvaluators& CPU_evaluators() {
    return cpu_services_detail::g_evaluators;
}
void CPU_setEvaluators(const CpuEvaluators& table) {
    cpu_services_detail::g_evaluators = table;
}
void CPU_resetEvaluators() {
    cpu_services_detail::g_evaluators = CpuEvaluators{};
}

const CpuEvaluators& CPU_standardEvaluators() {
    // Designated initialisers must follow the order in which CpuEvaluators declares its members.
    static constexpr CpuEvaluators table = {
        .groundPass = &CPU_evaluateGroundPass,
        .plainDribble = &CPU_evaluateDribble,
        .sprintDribble = &CPU_evaluateSprintDribble,
        .longBall = &CPU_evaluateLongBall,
        .throughBalls = &CPU_evaluateThroughBalls,
        .clearance = &CPU_evaluateClearance,
        .firstTouchClearance = &CPU_evaluateFirstTouchClearance,
        .shot = &CPU_evaluateShot,
        .cutBack = &CPU_evaluateCutBack,
        .cross = &CPU_evaluateCrosses,
    };
    return table;
}

void CPU_installStandardEvaluators() {
    CPU_setEvaluators(CPU_standardEvaluators());
}

} // namespace AI
