#include "teamai/squad_roles.h"

#include <cstdlib>

// Least form until the team AI's formation data and position tables are built: five common
// formations, and costs from the line of each position (goal, defence, midfield, attack).
namespace squad_roles_detail {

const AI::FormationRecord kFormations[] = {
    {10, {3, 5, 6, 8, 12, 15, 17, 20, 27, 29}},  // 4-4-2
    {10, {3, 5, 6, 8, 12, 15, 20, 26, 28, 30}},  // 4-3-3
    {10, {4, 5, 6, 10, 12, 15, 17, 19, 27, 29}}, // 3-5-2
    {10, {3, 5, 6, 8, 10, 12, 15, 17, 20, 28}},  // 4-5-1
    {10, {2, 4, 5, 6, 7, 12, 15, 17, 27, 29}},   // 5-3-2
};
constexpr int kCount = int(sizeof kFormations / sizeof kFormations[0]);

int lineValue(int position) {
    if (position <= 0) return 0;
    if (position <= 8) return 100;
    if (position <= 25) return 200;
    if (position <= 31) return 300;
    return 400;
}

} // namespace squad_roles_detail

namespace AI {

const FormationRecord* FORMATION_getByListIndex(int index) {
    using namespace squad_roles_detail;
    if (index < 0) index = 0;
    if (index >= kCount) index = kCount - 1;
    return &kFormations[index];
}

int FORMATION_getListSize() {
    return squad_roles_detail::kCount;
}

int POSITION_getLineCost(int a, int b) {
    if (a == b) return 0;
    return std::abs(squad_roles_detail::lineValue(a) - squad_roles_detail::lineValue(b));
}

int POSITION_getFitCost(int role, int preferred, int, int, int, int, int) {
    if (role == preferred) return 0;
    return POSITION_getLineCost(role, preferred) + std::abs(role - preferred);
}

} // namespace AI
