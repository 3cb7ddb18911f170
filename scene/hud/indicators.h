// The markers that float over the 3-D match: the controlled player's marker, story objective
// markers, the numbered sniper-pass receivers, the aiming box on the goal and the kick-direction
// arrow; markers of players off screen sit at the edge of the visible rectangle with a blinking
// arrow pointing at them. RMINDICATORONFIELD draws the pitch line of a live action replay.
// RMINDICATOR_init also loads the sprite sheets the HUD draws with.
#pragma once
#include "platform/math_types.h"

#include <cstdint>

struct SGRObject;
struct RM2DSpriteSheet;
struct RM2DFrame;
struct WVPlayer;

struct IndicatorSheets {
    RM2DSpriteSheet* main;        // page "indc"
    RM2DSpriteSheet* competition; // page "chmp"
    RM2DSpriteSheet* homeCrest;
    RM2DSpriteSheet* homeLogo;
    RM2DSpriteSheet* awayCrest;
    RM2DSpriteSheet* awayLogo;
};

struct IndicatorView {
    float vpX, vpY, vpWidth, vpHeight;
    float left, top, right, bottom; // visible rectangle, relative to the viewport
    Matrix44 view, projection;
    float pulse; // 0..1 saw-tooth, twice a second
    bool wide;
};

struct IndicatorMarkerPlace {
    float x, y;
    float angle; // turns
    bool onScreen;
};

// Sheets built from the node's texture set 0; the sheets take ownership of nothing else.
void RMINDICATOR_init(SGRObject* node, void* user);
void RMINDICATOR_render(SGRObject* node, void* user);
void RMINDICATOR_purge(SGRObject* node, void* user);
void RMINDICATORONFIELD_init(SGRObject* node, void* user);
void RMINDICATORONFIELD_render(SGRObject* node, void* user);
void RMINDICATORONFIELD_purge(SGRObject* node, void* user);
// Installs ready-made sheets (freed by the purge) in place of the node's pages.
void RMINDICATOR_initWithSheets(const IndicatorSheets& sheets);

RM2DSpriteSheet* RMINDICATOR_getMainSheet();
RM2DSpriteSheet* RMINDICATOR_getCompetitionSheet();
RM2DSpriteSheet* RMINDICATOR_getHomeCrestSheet();
RM2DSpriteSheet* RMINDICATOR_getHomeLogoSheet();
RM2DSpriteSheet* RMINDICATOR_getAwayCrestSheet();
RM2DSpriteSheet* RMINDICATOR_getAwayLogoSheet();
// A sprite sheet over a team's logo (side 0 home, 1 away), or null without one.
RM2DSpriteSheet* IND_createTeamLogoSheet(int side, bool small, const char* tag);

// Whether the controlled players' markers (keys 2 and 3) show this frame: the world update says
// so each frame (they do not while the presentation holds the screen).
void IND_setMarkersAllowed(bool allowed);
// The view of this frame (rebuilt by RMINDICATOR_render; tests set it directly).
void IND_buildView();
IndicatorView& IND_view();
void IND_project(const float p[3], bool applyWide, float* sx, float* sy, bool* inFront);
IndicatorMarkerPlace IND_markerPosition(const WVPlayer& person, float margin);
// The blinking arrow's alpha: min(192, pulse x 255).
uint32_t IND_arrowAlpha();
