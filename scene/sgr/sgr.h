// The scene-graph renderer's frame and view side: the settings record, start-up on the graphics
// library's display, the begin and end of each displayed frame, projection, view matrix,
// viewports, the safe-frame outline and the frame rate.
#pragma once
#include "platform/math_types.h"

#include <cstdint>

namespace QVGL {
class PCDisplay;
class ViewPort;
} // namespace QVGL

struct SGRDisplayModeEntry {
    uint8_t available, disabledByDriver;
    int32_t width, height, colourBits;
};

// One process-wide record; the scene system writes its display and capability fields.
struct SGRSettings {
    float lodScale;
    float width, height;
    int32_t colourBits, displayBits, depthBits, stencilBits;
    int32_t windowedMode;
    float specularColour[4];
    float specularmapColour[4];
    float specularConstants[4];
    float detailConstants[4];
    float nearPlane, farPlane;
    float fov; // horizontal, degrees
    float focalPixels;
    int32_t projectionMode; // 1: 2-D screen mode, 2: perspective
    float aspect;
    uint8_t irradianceLighting;
    uint8_t stencilShadows;
    float fixedZ;
    int32_t videoMemoryMB;
    // Capabilities found by the scene system's probe.
    uint8_t hardwareDevice, shadersAvailable;
    uint8_t dxt1, dxt3, dxt5, a8r8g8b8;
    uint8_t noHardwareLights, hardwareLights;
    // Driver switches.
    uint8_t vsyncAllowed, lowEndCard, playerShadowsAllowed, halfSizeTextures, windowedRequested;
    SGRDisplayModeEntry displayModes[10];
};

// The record lies in the pointer cage: render methods import its constant blocks by address.
SGRSettings& SGR_settings();
// Start values of every field (start-up and tests).
void SGR_resetSettings();

// Start-up and end. SGR_init builds the display on the window given to the scene system
// (SGSM_setWindow); false, with nothing left open, when no device can be had.
bool SGR_init();
uint8_t SGR_isInitialised();
void SGR_shutdown();
void SGR_purgeObjects();
// The blocks render methods import as "EnvmapColour", "gShadowColour" and "gShadowColour2".
float* SGR_envmapColourBlock();
float* SGR_shadowColourBlock(int second);

// Frame.
void SGR_beginFrame(int clear);
void SGR_endFrame();
void SGR_clearDepth();
// Hands the device the drawing queued so far, without waiting for it: with a software
// rasteriser the frame's heavy passes are drawn while the lighter ones after them are queued.
void SGR_handOnQueuedDrawing();
void SGR_setClearColour(float r, float g, float b);
void SGR_setShowFps(int on);
float SGR_getFps();
// The frames presented since start-up (for the loop's rate report).
uint32_t SGR_getFramesPresented();
// Seconds from the first present to the last.
double SGR_getPresentSpanSeconds();
// The processor time the whole process used over that span (every thread).
double SGR_getPresentSpanProcessorSeconds();
// The game's own thread (the one that presents) over the same span, without the rasteriser's
// and the mixer's threads.
double SGR_getPresentSpanThreadSeconds();

// Projection and view.
void SGR_setProjection(float fov, float nearPlane, float farPlane);
void SGR_refreshProjection();
void SGR_set2DMode(int on);
void SGR_setWidescreen(int on);
uint8_t SGR_isWidescreen();
float SGR_getAspect();
void SGR_setViewMatrix(const Matrix44* matrix);
void SGR_getViewMatrix(Matrix44* out);
void SGR_getProjectionMatrix(Matrix44* out);
void SGR_getProjection(float* fov, float* nearPlane, float* farPlane);
void SGR_resetViewMatrices();
float SGR_getLodScale();
void SGR_setLodScale(float value);
float SGR_getScreenWidth();
float SGR_getScreenHeight();
int32_t SGR_getDepthBits();
int32_t SGR_getStencilBits();

// Viewports and display.
int SGR_createViewport();
void SGR_selectViewport(int index);
void SGR_setViewportRect(int index, float width, float height, float x, float y);
void SGR_getViewportRect(int index, float* x, float* y, float* width, float* height);
int SGR_getViewportIndex();
QVGL::ViewPort* SGR_getViewport(int index);
void SGR_resetViewports();
void SGR_setDisplayMode(int width, int height, int colourBits, int displayBits, int depthBits,
                        int windowedMode);
void SGR_resetDisplay();
void SGR_setVSync(int on);
void SGR_setIrradianceDisabled(int on);
uint8_t SGR_isIrradianceDisabled();
void SGR_addSymbol(const char* name, void* address);
QVGL::PCDisplay* SGR_getDisplay();
float SGR_getFadeLevel();
uint32_t SGR_getAllocFlags();
// The flags SGR_beginFrame clears with (the scene system sets them from the stencil bits).
void SGR_setClearFlags(uint32_t flags);
uint32_t SGR_getClearFlags();

// The graphics library's memory hooks: blocks up to 128 bytes from the scene system's small-
// object pool, larger ones (and small ones when their class is empty) from the library's own
// allocator.
void* SGR_qvglAlloc(uint32_t size, const char* name);
void SGR_qvglFree(void* block, uint32_t size);
