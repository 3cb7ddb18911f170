// The host layer's drawing: the display lists' transform and colour state handed to the
// graphics device, shapes drawn as models, masks built in the depth buffer, and text fields
// rendered with the UI fonts into 4444 textures drawn as quads.
#pragma once
#include "ui/runtime/vex_draw.h"

#include <cstddef>
#include <cstdint>

struct VexFontTable;
struct VexTextLayoutRequest;
namespace QVGL {
class ViewPort;
}

// Made by the host layer's start (fonts may be null: text then gets no rendering).
bool VexHostDraw_start(QVGL::ViewPort* viewport, const VexFontTable* fonts, int textSlots);
void VexHostDraw_stop();
bool VexHostDraw_hasFonts();
// The family name of a registered font (UTF-8), or null.
const char* VexHostDraw_fontName(int font);

// The text renderings.
void* CreateTextRendering(VexTextLayoutRequest* request);
void ReleaseTextRendering(void* rendering, uint32_t changeFlags);
// Mode 0 draws; 1 adds the rendering to the mask, -1 takes it out.
void DrawTextRendering(void* rendering, int mode);
// Renderings in use; textures waiting to be freed.
int VexHostDraw_renderingsInUse();
int VexHostDraw_texturesWaiting();
// Whether the rendering still has the texture it had (a texture's identity).
const void* VexHostDraw_texture(const void* rendering);

// A text laid out in a box with the UI fonts, as a text field lays it out, and its glyph
// coverage (0-127) drawn into an 8-bit image of `pitch` bytes a row and `rows` rows.
struct VexRasterRequest {
    const char* text = nullptr; // UTF-8
    const char* font = nullptr; // family name; null or unknown: the first font
    float fontHeight = 12;
    int boxWidth = 0, boxHeight = 0;
    int alignment = 0; // 0 left, 1 right, 2 centred
    bool wordWrap = false;
    int scroll = 1; // the first line shown, 1-based
    uint8_t* coverage = nullptr;
    int pitch = 0, rows = 0;
};
struct VexRasterResult {
    int maxScroll = 1;  // lines not shown plus one
    int widest = 0;     // the widest line in pixels
    int textHeight = 0; // all the lines
};
// False (nothing drawn) without fonts, an image or a box.
bool RasteriseText(const VexRasterRequest& request, VexRasterResult* result);

// Once a frame from the host's render: frees the textures queued three frames before.
void FlushDeferredTextures();

// Where the stage lands on the screen: a stage point (x, y) is drawn at
// ((x + offsetX) x scaleX, (y + offsetY) x scaleY). Identity at start.
void VexHostDraw_setStageTransform(float scaleX, float scaleY, float offsetX, float offsetY);
// The screen's size in pixels, for drawing when the host layer was given no viewport (before the
// scene's renderer is up the host draws straight onto the screen).
void VexHostDraw_setScreenSize(float width, float height);

// With the flag set, removing the last mask leaves the depth buffer as it is.
void VEX_setSkipMaskClear(bool skip);

// The drawing host the display lists are drawn through.
VexDrawHost* VexHostDraw_host();
// A point through the current model matrix.
void TransformPoint(float x, float y, float* outX, float* outY);
