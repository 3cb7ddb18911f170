// What the game flow asks of scene rendering: configuration, fonts, the scene system record and
// the match frame.
#pragma once
#include "scene/core/match_render.h"
#include "scene/system/immediate_batch.h"
#include "scene/system/sgsm_system.h"

void RM_initConfig();
void RM_shutdown();
void RM_startMatchPlayers();
void RM_setFramePending(int pending);
void RM_buildMatchFrame();
void RM_matchInit();
// Asks the loader for the render methods models are drawn with, unless they are linked already;
// they are linked when the request completes. For a scene that loads outside the match (the
// front end's player viewer), whose models would otherwise fail to build before the first match.
void RM_requestRenderMethods();
void RM_matchAllLoaded();
void RM_matchShutdown();

void PRESFONT_clearSlots();
void PRESFONT_load(int slot, const char* path);
void PRESFONT_select(int slot);
void PRESFONT_releaseUnused();
void PRESFONT_releaseAll();
void PRESFONT_shutdown();

// Starts scene rendering; the display opens when the scene system has a window to draw in (a
// headless run gives none, so no device is made until something asks to draw).
void RM_globalInit();
// Opens the scene renderer's display on the scene system's window (false when there is none or
// no device can be had); RM_closeDisplay reports the frames presented and closes it.
bool RM_openDisplay();
void RM_closeDisplay();
void PRESFONT_init();

void MATCHSETUP_loadKitColours();
void MATCHSETUP_initWorldKits();
void MATCHSETUP_initWorld();
