// What the match context is filled from at each match's start: the front end's game mode and
// match flags, the network session, the season story, the home-and-away tie and the active
// tournament, gathered by the flow, which sits above every folder that keeps them.
#pragma once
#include "gamedb/match_context.h"

MatchContextInputs FLOW_gatherMatchContextInputs();
