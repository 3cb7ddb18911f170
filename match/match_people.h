// What the match's bookkeeping modules (statistics, HUD feed, difficulty, situations) need to
// know of the players and teams on the pitch. The player and team code installs these queries at
// match set-up; tests install their own. Each query may be null and then gives the neutral
// answer noted beside it.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

struct MatchPeopleHooks {
    // Side 0 or 1 of a player (-1 when unknown).
    int (*sideOf)(const MatchPlayer* player);
    // Index of the player in his team's roster (-1 when unknown).
    int (*indexOf)(const MatchPlayer* player);
    // Database id of a player (0 when unknown).
    int (*idOf)(const MatchPlayer* player);
    // Players on a side's pitch roster, and the one at a roster index (null beyond).
    int (*playersOnPitch)(int side);
    MatchPlayer* (*playerAt)(int side, int index);
    // Role code of a player (0 goalkeeper, 1-31 outfield; 33 when unknown).
    int (*roleOf)(const MatchPlayer* player);
    // The player's attribute value (the overall rating is attribute 0); 0 when unknown.
    int (*attribute)(const MatchPlayer* player, int attributeId);
    // Class 0-3 of an attribute (3 excellent); 0 when unknown.
    int (*attributeClass)(const MatchPlayer* player, int attributeId);
    bool (*isInjured)(const MatchPlayer* player);
    // Injures a player; force bypasses the limit of injured players per team.
    void (*injure)(MatchPlayer* player, int severity, int minute, bool force);
    void (*removeFromPitch)(MatchPlayer* player);
    // The per-match word team AI keeps after the role code (0 when unknown).
    int (*matchWord)(const MatchPlayer* player);
    // Human controllers bound to a side's players (0 when unknown).
    int (*humanControllers)(int side);
    // The ground position of a player.
    bool (*positionOf)(const MatchPlayer* player, Vector3* out);
};

// Installs the queries (null: none).
void MATCH_setPeopleHooks(const MatchPeopleHooks* hooks);
const MatchPeopleHooks& MATCH_peopleHooks();

// Neutral wrappers over the installed queries.
int PEOPLE_sideOf(const MatchPlayer* player);
int PEOPLE_indexOf(const MatchPlayer* player);
int PEOPLE_idOf(const MatchPlayer* player);
int PEOPLE_playersOnPitch(int side);
MatchPlayer* PEOPLE_playerAt(int side, int index);
int PEOPLE_humanControllers(int side);

} // namespace AI
