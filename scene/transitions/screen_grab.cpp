#include "scene/transitions/screen_grab.h"

#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/texture/tar.h"
#include "image/draw.h"
#include "image/draw_blit.h"
#include "image/shape.h"
#include "platform/error.h"
#include "port/gpu/gpu_types.h"
#include "scene/sgr/sgr.h"
#include "scene/system/immediate_batch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace screen_grab_detail {

struct ScreenGrabState {
    bool pending = false;
    int width = 0, height = 0, bits = 0;
    int configured = 256;
    ShapeRecord* shape = nullptr; // kept between grabs of one size and depth
    QVGL::TAR* texture = nullptr;
};
ScreenGrabState gGrab;

bool grabPowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

void grabReleaseTexture() {
    if (!gGrab.texture) return;
    SGSM_setScreenGrabTexture(nullptr);
    gGrab.texture->Release();
    QVGL::Free(gGrab.texture, sizeof(QVGL::TAR));
    gGrab.texture = nullptr;
}

// The shape type that holds a back buffer of this format byte for byte; 0 for a format the grab
// does not read.
int grabShapeTypeFor(uint32_t format) {
    using namespace port::gpu;
    switch (format) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
        return SHAPE_8888;
    case FMT_R5G6B5:
        return SHAPE_565;
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
        return SHAPE_1555;
    case FMT_A4R4G4B4:
    case FMT_X4R4G4B4:
        return SHAPE_4444;
    default:
        return 0;
    }
}

// The alpha bits of a back buffer with no alpha of its own read as transparent: the frozen
// picture is always opaque. The pattern covers one 32-bit word (one or two pixels).
void grabForceOpaque(ShapeRecord* shape, uint32_t format) {
    using namespace port::gpu;
    uint32_t mask = 0;
    switch (format) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
        mask = 0xFF000000u;
        break;
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
        mask = 0x80008000u;
        break;
    case FMT_X4R4G4B4:
        mask = 0xF000F000u;
        break;
    default:
        return;
    }
    uint8_t* pixels = SHAPE_pixels(shape);
    const size_t bytes = size_t(SHAPE_getPitch(shape)) * size_t(SHAPE_height(shape));
    for (size_t at = 0; at + 4 <= bytes; at += 4) {
        uint32_t word;
        std::memcpy(&word, pixels + at, 4);
        word |= mask;
        std::memcpy(pixels + at, &word, 4);
    }
}

// The back buffer as a shape of its own size and depth; null when it cannot be read.
ShapeRecord* grabCaptureBackBuffer(uint32_t* format) {
    QVGL::PCDisplay* display = SGR_getDisplay();
    if (!display) return nullptr;
    *format = display->GetBackBufferFormat();
    const int type = grabShapeTypeFor(*format);
    if (!type) return nullptr;
    uint32_t size = 0, bpp = 0;
    uint8_t* image = display->CaptureBackBuffer(&size, &bpp);
    if (!image) return nullptr;
    const int width = int(display->Width()), height = int(display->Height());
    ShapeRecord* shape = nullptr;
    if (width > 0 && height > 0 && size == uint32_t(width) * uint32_t(height) * bpp) {
        // The whole frame is briefly held twice over: from the heap, not the memory classes.
        const int bits = SHAPE_bitsOfType(type);
        const size_t bytes = SHAPE_calcSize(width, height, bits, 0, 0, 0, 0);
        void* block = bytes ? std::calloc(1, bytes) : nullptr;
        if (block) SHAPE_init(block, width, height, bits, 0, 0, 0, 0);
        shape = static_cast<ShapeRecord*>(block);
        if (!shape) {
            std::printf("Can't allocate space for back buffer shape in screen grab\n");
        } else {
            SHAPE_setType(shape, type);
            const size_t row = size_t(width) * bpp;
            for (int y = 0; y < height; ++y)
                std::memcpy(SHAPE_pixels(shape) + size_t(y) * size_t(SHAPE_getPitch(shape)),
                            image + size_t(y) * row, row);
        }
    }
    QVGL::Free(image, size);
    return shape;
}

void grabTakeGrab(int width, int height) {
    grabReleaseTexture();
    // Only square powers of two make a texture every device takes; anything else is no grab.
    if (!grabPowerOfTwo(width) || !grabPowerOfTwo(height)) return;
    uint32_t format = 0;
    ShapeRecord* frame = grabCaptureBackBuffer(&format);
    if (!frame) return;
    const int type = SHAPE_type(frame);
    if (gGrab.shape && (SHAPE_width(gGrab.shape) != width || SHAPE_height(gGrab.shape) != height ||
                        SHAPE_type(gGrab.shape) != type)) {
        SHAPE_free(gGrab.shape);
        gGrab.shape = nullptr;
    }
    if (!gGrab.shape) {
        gGrab.shape = SHAPE_create(width, height, SHAPE_bitsOfType(type), 0, 0, 0, 0, 0);
        if (gGrab.shape) SHAPE_setType(gGrab.shape, type);
    }
    if (!gGrab.shape) {
        std::free(frame);
        return;
    }
    DRAW_setTarget(gGrab.shape);
    DRAW_blitScaled(frame, 0, 0, width, height);
    DRAW_flush();
    DRAW_resetTarget();
    std::free(frame);
    grabForceOpaque(gGrab.shape, format);
    gGrab.texture = QVGL::TAR::CreateFromShape(gGrab.shape);
    SGSM_setScreenGrabTexture(gGrab.texture);
}

} // namespace screen_grab_detail

using namespace screen_grab_detail;

void SGSM_requestScreenGrab() {
    gGrab.pending = true;
    gGrab.width = gGrab.height = gGrab.configured;
    gGrab.bits = 16;
}

void SGSM_setScreenGrabSize(int size) {
    gGrab.configured = size;
}

int SGSM_getScreenGrabSize() {
    return gGrab.configured;
}

void SGSM_takePendingScreenGrab() {
    if (!gGrab.pending) return;
    gGrab.pending = false;
    grabTakeGrab(gGrab.width, gGrab.height);
}

bool SGSM_hasScreenGrab() {
    return gGrab.texture != nullptr;
}

QVGL::TAR* SGSM_getScreenGrab() {
    return gGrab.texture;
}

void SGSM_releaseScreenGrab() {
    grabReleaseTexture();
    if (gGrab.shape) SHAPE_free(gGrab.shape);
    gGrab.shape = nullptr;
    gGrab.pending = false;
}
