// Display modes, colour and depth-stencil formats, and the capability record every part of the
// graphics library reads to adapt to the device.
#pragma once
#include "port/gpu/gpu_types.h"

#include <cstdint>

namespace port::gpu {
class Device;
class Direct3D;
} // namespace port::gpu

namespace QVGL {

struct PCModeEntry {
    uint32_t inUse, width, height, highestRefresh, lowestRefresh, format;
};

struct PCCaps {
    uint32_t valid;
    char adapterDescription[512];
    uint32_t chipKey;
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t adapterOrdinal;
    port::gpu::DisplayMode currentMode;
    port::gpu::Caps deviceCaps;
    uint32_t quirks;
    uint32_t modeCount;
    PCModeEntry modes[256];
    uint32_t textureFormats[36];
};

namespace PC {

constexpr int kTextureProbeCount = 36;
// The formats probed for textures, in the order of the record's texture-format list.
extern const uint32_t kTextureProbe[kTextureProbeCount];
extern const uint32_t kFormats16[5];
extern const uint32_t kFormats32[2];

// Bits per pixel of a colour format (0 for one it does not know).
uint32_t FormatBits(uint32_t format);

// The record in use, or null when none can be had.
PCCaps* GetCurrentCaps();
// Fills the record from a device; on failure writes the failing call's message into the
// buffer (when given) and returns null.
PCCaps* ReadDeviceCaps(port::gpu::Device* device, char* message, uint32_t messageSize);
bool IsModeSupported(uint32_t adapter, uint32_t colourBits, uint32_t depthBits,
                     uint32_t stencilBits, bool windowed);
bool FindDepthStencilFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                            uint32_t* depthBits, uint32_t* stencilBits, uint32_t* format);
// Makes a throw-away device to fill the record for windowed or full-screen use.
bool RetrieveCaps(bool windowed);
// Set after a device is made.
void SetDeviceFlags(const port::gpu::Caps& caps, uint32_t chipKey);
bool UsesVertexShaders();
bool HasHardwareTransform();
uint32_t GetTotalVideoMemory();
// Marks the record as read for full-screen (display modes 0, 2) or windowed (1, 3) use.
void MarkRead(uint32_t displayMode);
void ResetForTests();

} // namespace PC
} // namespace QVGL
