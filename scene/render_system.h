// What the game flow asks of scene rendering: configuration, fonts, the scene system record and
// the match frame.
#pragma once
#include "scene/system/immediate_batch.h"
#include "scene/system/sgsm_system.h"

void RM_initConfig();
void RM_shutdown();
void RM_startMatchPlayers();
void RM_setFramePending(int pending);
void RM_buildMatchFrame();
void RM_matchInit();
void RM_matchAllLoaded();
void RM_matchShutdown();
void RM_showOverlays();
void MatchRender(int fullRender);

void PRESFONT_clearSlots();
void PRESFONT_load(int slot, const char* path);
void PRESFONT_select(int slot);
void PRESFONT_releaseUnused();
void PRESFONT_releaseAll();
void PRESFONT_shutdown();

void RM_globalInit();
void PRESFONT_init();

void MATCHSETUP_loadKitColours();
void MATCHSETUP_initWorldKits();
void MATCHSETUP_initWorld();
