/*
 * Supplies squad selection with formation role lists and with costs for playing a man out of
 * position. A shape comes from the loaded formation data when it has a record at the index,
 * otherwise from a fixed table of ten-role shapes. The costs sort position codes into lines and
 * measure how far apart two codes lie.
 */
#include "teamai/squad_roles.h"

#include <cstdlib>

#include "teamai/formation_index.h"
#include "teamai/role_assignment.h"

// Formations come from the formation data when it is loaded; without it, five common formations.
// Costs come from the line of each position (goal, defence, midfield, attack).
namespace squad_roles_detail {

const AI::SquadFormation kFormations[] = {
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

// One buffer shared by all shapes read from the data: the next such call of SQUAD_getFormation
// overwrites what an earlier returned pointer shows.
AI::SquadFormation g_fromData;

} // namespace squad_roles_detail

namespace AI {

const SquadFormation* SQUAD_getFormation(int index) {
    using namespace squad_roles_detail;
    if (const FormationRecord* record = FORMATION_getByListIndex(index)) {
        const int n = FORMATION_outfieldCount(record);
        g_fromData.outfieldRoles = n < 0 ? 0 : (n > FORMATION_MAX_ROLES ? FORMATION_MAX_ROLES : n);
        for (int j = 0; j < FORMATION_MAX_ROLES; ++j)
            g_fromData.rolePositions[j] = FORMATION_role(record, j);
        return &g_fromData;
    }
    // Without a record, -1 gives the first shape and 9 the last, so the result is never null.
    if (index < 0) index = 0;
    if (index >= kCount) index = kCount - 1;
    return &kFormations[index];
}

int SQUAD_getFormationCount() {
    const int listed = FORMATION_getListCount();
    return listed > 0 ? listed : squad_roles_detail::kCount;
}

int POSITION_getLineCost(int a, int b) {
    if (a == b) return 0;
    return std::abs(squad_roles_detail::lineValue(a) - squad_roles_detail::lineValue(b));
}

// Crossing a line costs more than a change within it: role 12 for preferred 5 costs 100 + 7 = 107,
// role 8 only 0 + 3.
int POSITION_getFitCost(int role, int preferred, int, int, int, int, int) {
    if (role == preferred) return 0;
    return POSITION_getLineCost(role, preferred) + std::abs(role - preferred);
}

} // namespace AI
