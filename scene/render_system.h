// What the game flow asks of scene rendering: configuration, fonts, the scene system record and
// the match frame.
#pragma once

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

void SGSM_createSystem();
void SGSM_setProductId(int productId);
void RM_globalInit();
void PRESFONT_init();
void SGSM_destroySystem();
void SGSM_releaseShapeTextureCache();

void MATCHSETUP_loadKitColours();
void MATCHSETUP_initWorldKits();
void MATCHSETUP_initWorld();
