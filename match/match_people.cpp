/*
 * Answers questions about players and teams through an installed table of queries, checking the
 * arguments first and giving a neutral value when the query is null. The table starts with every
 * entry null and is replaced as a whole.
 */
#include "match/match_people.h"

namespace match_people_detail {
AI::MatchPeopleHooks g_hooks;
} // namespace match_people_detail

namespace AI {

void MATCH_setPeopleHooks(const MatchPeopleHooks* hooks) {
    match_people_detail::g_hooks = hooks ? *hooks : MatchPeopleHooks{};
}

// Hands out the raw table, so a caller must test an entry for null before calling it.
const MatchPeopleHooks& MATCH_peopleHooks() {
    return match_people_detail::g_hooks;
}

int PEOPLE_sideOf(const MatchPlayer* player) {
    const MatchPeopleHooks& h = match_people_detail::g_hooks;
    if (!player || !h.sideOf) return -1;
    const int side = h.sideOf(player);
    // Any other answer becomes -1, so a result of 0 or more can index a two-element array.
    return side == 0 || side == 1 ? side : -1;
}

int PEOPLE_indexOf(const MatchPlayer* player) {
    const MatchPeopleHooks& h = match_people_detail::g_hooks;
    return player && h.indexOf ? h.indexOf(player) : -1;
}

int PEOPLE_idOf(const MatchPlayer* player) {
    const MatchPeopleHooks& h = match_people_detail::g_hooks;
    return player && h.idOf ? h.idOf(player) : 0;
}

int PEOPLE_playersOnPitch(int side) {
    const MatchPeopleHooks& h = match_people_detail::g_hooks;
    return h.playersOnPitch && (side == 0 || side == 1) ? h.playersOnPitch(side) : 0;
}

MatchPlayer* PEOPLE_playerAt(int side, int index) {
    const MatchPeopleHooks& h = match_people_detail::g_hooks;
    // Only a negative index is stopped here; the upper end is left to the query.
    if (!h.playerAt || (side != 0 && side != 1) || index < 0) return nullptr;
    return h.playerAt(side, index);
}

int PEOPLE_humanControllers(int side) {
    const MatchPeopleHooks& h = match_people_detail::g_hooks;
    return h.humanControllers && (side == 0 || side == 1) ? h.humanControllers(side) : 0;
}

} // namespace AI
