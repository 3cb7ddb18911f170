#include "teamai/cpu/cpu_services.h"

#include "teamai/reach/reach.h"

namespace cpu_services_detail {
AI::CpuEvaluators g_evaluators{};
} // namespace cpu_services_detail

namespace AI {

const CpuEvaluators& CPU_evaluators() {
    return cpu_services_detail::g_evaluators;
}
void CPU_setEvaluators(const CpuEvaluators& table) {
    cpu_services_detail::g_evaluators = table;
}
void CPU_resetEvaluators() {
    cpu_services_detail::g_evaluators = CpuEvaluators{};
}

bool CPU_tryChipOverKeeper(MatchPlayer*, const CpuOption*) {
    return false;
}
void CPU_aimAndShoot(MatchPlayer*, const CpuOption*) {}
bool CPU_aimShot(MatchPlayer*, const CpuOption*, Vector3*) {
    return false;
}
void CPU_firstTimeShot(MatchPlayer*, const Vector3&) {}
void CPU_playLongBall(MatchPlayer*, const CpuOption*, int) {}
void CPU_playLoftedThroughBall(MatchPlayer*, const CpuOption*) {}
void CPU_playCross(MatchPlayer*, const CpuOption*) {}
void CPU_playClearance(MatchPlayer*, const CpuOption*) {}
bool CPU_recheckReceiver(MatchPlayer*, MatchPlayer*, float) {
    return true;
}
int CPU_chooseSkillMove(MatchPlayer*, float) {
    return -1;
}
void CPU_startSkillMove(MatchPlayer*, int, float) {}
bool CPU_knockOnTest(MatchPlayer*, float) {
    return false;
}
void PASS_leadSmartTarget(MatchPlayer*, MatchPlayer*, Vector3*, int*) {}
float PLAYER_estimateArrivalTicks(const MatchPlayer* player, const Vector3& point) {
    return PLAYER_estimateRunTicks(player, point);
}
bool CPU_isConeClear(const MatchPlayer*, const MatchPlayer*, const Vector3&, float, float, bool) {
    return true;
}

} // namespace AI
