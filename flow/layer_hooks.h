// The lower folders (system, game database, match) reach the folders above them only through
// hooks those folders install. The program installs every one of them once at start-up, before
// the first input sample or match; tests whose code reaches up install them in their set-up.
#pragma once

// Installs the outer flow's own hooks in the lower folders.
void FLOW_installHooks();
// The online service's lobby, its engine and the online natives' flow calls.
void FLOW_installOnlineHooks();
// Installs the hooks of every folder above the match engine, the flow's included.
void FLOW_installLayerHooks();
