/*
 * Gathers what a graphics adapter can do into one shared record and picks display, depth-stencil
 * and presentation settings from it. ReadDeviceCaps fills the record from a live device and then
 * corrects it by chip. GetCurrentCaps hands the record out and, when no device has been read yet
 * for the wanted use, has RetrieveCaps make a short-lived hidden one. Two marks, set through
 * MarkRead, tell whether the record was read for windowed or for full-screen use. The format
 * searches and the two PCDisplay methods ask Direct3D directly, and the full-screen one also reads
 * refresh rates and presentation intervals from the record.
 */
#include "gfx/device/device_caps.h"

#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "port/gpu/gpu_device.h"
#include "port/window/window.h"

#include <cstdio>
#include <cstring>

namespace device_caps_detail {

using namespace port::gpu;

// One record serves both windowed and full-screen use, and callers receive its address. Another
// ReadDeviceCaps therefore clears and refills what earlier callers still point at.
QVGL::PCCaps gCaps;
QVGL::PCCaps* gCurrent = nullptr;
// MarkRead sets these and GetCurrentCaps tests them. RetrieveCaps itself sets neither.
bool gReadFullScreen = false, gReadWindowed = false;
bool gVideoMemoryRead = false;
uint32_t gVideoMemory = 0;
bool gHardwareVertexShaders = false, gHardwareTransform = false;
// Set while a throw-away device fills the record, so that its creation does not ask again.
bool gRetrieving = false;

// Separate bits, so a rule can combine them: kSingleTexture | kNoWFog is 3, and ReadDeviceCaps
// tests each bit on its own.
constexpr uint32_t kSingleTexture = 1, kNoWFog = 2, kNoTableFog = 4;

// A rule applies to chip keys from first to last, both included. A single chip has the same key in
// both fields.
struct ChipRule {
    uint32_t first, last;
    uint32_t corrections; // kSingleTexture, kNoWFog, kNoTableFog
    // Masks for PCCaps::quirks. The clear mask is applied before the set mask, so a bit present in
    // both would end up set.
    uint32_t setQuirks, clearQuirks;
    bool zeroGuardBand;
};

// Per-chip corrections of the capabilities, by chip key (vendor << 16 | device).
constexpr ChipRule kChipRules[] = {
    {0x003D00D1, 0x003D00D1, kSingleTexture, 0, 0, false},
    {0x110B0004, 0x110B0004, kSingleTexture, 0, 0, false},
    {0x53335631, 0x53335631, kSingleTexture, 0, 0, false},
    {0x5333883D, 0x5333883D, kSingleTexture, 0, 0, false},
    {0x53338A01, 0x53338A01, kSingleTexture, 0, 0, false},
    {0x80867800, 0x80867800, kSingleTexture, 0, 0, false},
    {0x10024742, 0x10024742, kSingleTexture | kNoWFog, 0, 0, false},
    {0x10024744, 0x10024744, kSingleTexture | kNoWFog, 0, 0, false},
    {0x10024749, 0x10024749, kSingleTexture | kNoWFog, 0, 0, false},
    {0x1002474D, 0x10024751, kSingleTexture | kNoWFog, 0, 0, false},
    {0x10024C42, 0x10024C42, kSingleTexture | kNoWFog, 0, 0, false},
    {0x10024C44, 0x10024C44, kSingleTexture | kNoWFog, 0, 0, false},
    {0x10024C47, 0x10024C47, kSingleTexture | kNoWFog, 0, 0, false},
    {0x10024C49, 0x10024C53, kSingleTexture | kNoWFog, 0, 0, false},
    {0x10025041, 0x100250FE, kNoWFog, 0, 0, false},
    {0x10025241, 0x100252FE, kNoWFog, 0, 0, false},
    {0x10025341, 0x100253FE, kNoWFog, 0, 0, false},
    {0x10025144, 0x10025144, kNoWFog | kNoTableFog, 0, 0, false},
    {0x10025157, 0x10025157, kNoWFog | kNoTableFog, 0, 0, false},
    {0x1033002A, 0x1033002A, kSingleTexture, 0x10, 0, false},
    {0x10330046, 0x10330046, kSingleTexture, 0x10, 0, false},
    {0x104C3D07, 0x104C3D07, kSingleTexture | kNoWFog, 0x20, 0, false},
    {0x3D3D0009, 0x3D3D0009, kSingleTexture | kNoWFog, 0x20, 0, false},
    {0x121A0001, 0x121A0001, kSingleTexture, 0x01, 0, false},
    {0x10DE0020, 0x10DE0020, 0, 0x01, 0, false},
    {0x10DE0028, 0x10DE002F, 0, 0x01, 0, false},
    {0x121A0002, 0x121A0002, 0, 0x01, 0, false},
    {0x3D3D000A, 0x3D3D000A, 0, 0x01, 0, false},
    {0x12D20018, 0x12D20019, kSingleTexture | kNoWFog, 0x30, 0, false},
    {0x53338A20, 0x53338A21, 0, 0x03, 0x04, false},
    {0x53338A22, 0x53338A22, 0, 0x03, 0, false},
    {0x53339102, 0x53339102, 0, 0x43, 0, true},
};

// Chip keys for which SetDeviceFlags leaves hardware vertex shaders off, whatever shader version
// the device reports.
constexpr uint32_t kNoHardwareShaderChips[] = {0x10DE0171, 0x10024C57, 0x10025157,
                                               0x104A0010, 0x53339102, 0x10390330};

// The format must take exactly one unsigned value. A null buffer or a zero size writes nothing,
// and snprintf cuts a long message to fit and still terminates it.
void writeMessage(char* buffer, uint32_t size, const char* format, uint32_t err) {
    if (buffer && size) std::snprintf(buffer, size, format, err);
}

// Asks whether the format can be used for a depth-stencil surface under this adapter format. That
// alone does not show that it works together with the colour buffer; matches answers that.
bool formatPasses(Direct3D* d3d, uint32_t adapter, uint32_t type, uint32_t adapterFormat,
                  uint32_t format) {
    return d3d->CheckDeviceFormat(adapter, DevType(type), Format(adapterFormat), USAGE_DEPTHSTENCIL,
                                  RTYPE_SURFACE, Format(format)) == D3D_OK;
}

// The adapter format is passed twice, as display format and as render-target format, so the answer
// holds for a back buffer of the same format as the display.
bool matches(Direct3D* d3d, uint32_t adapter, uint32_t type, uint32_t adapterFormat,
             uint32_t format) {
    return d3d->CheckDepthStencilMatch(adapter, DevType(type), Format(adapterFormat),
                                       Format(adapterFormat), Format(format)) == D3D_OK;
}

// Both questions must pass. The match is asked only for a format the adapter accepts at all.
bool tryDepth(Direct3D* d3d, uint32_t adapter, uint32_t type, uint32_t adapterFormat,
              uint32_t format) {
    return formatPasses(d3d, adapter, type, adapterFormat, format) &&
           matches(d3d, adapter, type, adapterFormat, format);
}

} // namespace device_caps_detail

namespace QVGL {
namespace PC {

using namespace device_caps_detail;

// ReadDeviceCaps writes one slot of PCCaps::textureFormats for each entry here, so the two lengths
// must stay equal and reordering this list moves the slots.
const uint32_t kTextureProbe[kTextureProbeCount] = {
    20,       21,       22,       23,       24,       25, 26, 27, 28, 29, 30,       40,
    41,       50,       51,       52,       60,       61, 62, 63, 64, 65, FMT_UYVY, FMT_YUY2,
    FMT_DXT1, FMT_DXT2, FMT_DXT3, FMT_DXT4, FMT_DXT5, 70, 71, 73, 75, 80, 77,       79};
// Order matters: IsModeSupported takes the first format the device accepts, and the first two
// entries are also the fallback when a request for more than 16 bits finds no 32-bit format.
const uint32_t kFormats16[5] = {FMT_R5G6B5, FMT_A1R5G5B5, FMT_X1R5G5B5, FMT_A8R3G3B2, FMT_X4R4G4B4};
const uint32_t kFormats32[2] = {FMT_A8R8G8B8, FMT_X8R8G8B8};

uint32_t FormatBits(uint32_t format) {
    switch (format) {
    case FMT_R8G8B8:
        return 24;
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
        return 32;
    case FMT_R3G3B2:
    case FMT_A8:
        return 8;
    default:
        // What the cases above did not take ends here: numbers 20 to 30 count as 16 bits, and the
        // rest give 0.
        return format >= 20 && format <= 30 ? 16 : 0;
    }
}

// Clears the record first and sets valid last, so a failure on the way leaves valid at 0 even if
// some fields are already filled. The device stays the caller's; the Direct3D interface obtained
// from it is released on each path that got one.
PCCaps* ReadDeviceCaps(port::gpu::Device* device, char* message, uint32_t size) {
    std::memset(&gCaps, 0, sizeof gCaps);
    if (!device) {
        if (message && size) std::snprintf(message, size, "pDevice is NULL\n");
        return nullptr;
    }
    Direct3D* d3d = nullptr;
    HRESULT hr = device->GetDirect3D(&d3d);
    if (hr != D3D_OK) {
        writeMessage(message, size, "IDirect3DDevice8_GetDirect3D failed: err = 0x%x\n",
                     uint32_t(hr));
        return nullptr;
    }
    CreationParameters params{};
    hr = device->GetCreationParameters(&params);
    if (hr != D3D_OK) {
        // GetDirect3D added a reference, so each early return from here to the later Release has
        // to give it back.
        d3d->Release();
        writeMessage(message, size, "IDirect3DDevice8_GetCreationParameters failed: err = 0x%x\n",
                     uint32_t(hr));
        return nullptr;
    }
    gCaps.adapterOrdinal = params.AdapterOrdinal;
    AdapterIdentifier id{};
    hr = d3d->GetAdapterIdentifier(params.AdapterOrdinal, 2, &id);
    if (hr != D3D_OK) {
        d3d->Release();
        writeMessage(message, size, "IDirect3D8_GetAdapterIdentifier failed: err = 0x%x\n",
                     uint32_t(hr));
        return nullptr;
    }
    std::memcpy(gCaps.adapterDescription, id.Description, sizeof gCaps.adapterDescription);
    // Forces a terminator, so the description can be read as a C string even if the copied bytes
    // fill the whole array.
    gCaps.adapterDescription[sizeof gCaps.adapterDescription - 1] = 0;
    gCaps.vendorId = id.VendorId;
    gCaps.deviceId = id.DeviceId;
    // Vendor in the high half, device in the low half: vendor 0x10DE with device 0x0020 gives
    // 0x10DE0020. The mask keeps a wider device number from spilling into the vendor half.
    gCaps.chipKey = (id.VendorId << 16) | (id.DeviceId & 0xFFFF);

    const uint32_t modeCount = d3d->GetAdapterModeCount(params.AdapterOrdinal);
    // Modes that differ only in refresh rate share one entry. 640x480 at 60 Hz and then at 75 Hz
    // in the same format gives a single entry with lowest 60 and highest 75. The loop ends once
    // 256 entries are in use, which is the size of the array.
    for (uint32_t i = 0; i < modeCount && gCaps.modeCount < 256; ++i) {
        DisplayMode mode{};
        if (d3d->EnumAdapterModes(params.AdapterOrdinal, i, &mode) != D3D_OK) continue;
        PCModeEntry* same = nullptr;
        for (uint32_t k = 0; k < gCaps.modeCount; ++k) {
            PCModeEntry& e = gCaps.modes[k];
            if (e.width == mode.Width && e.height == mode.Height && e.format == mode.Format)
                same = &e;
        }
        if (same) {
            if (mode.RefreshRate > same->highestRefresh) same->highestRefresh = mode.RefreshRate;
            if (mode.RefreshRate < same->lowestRefresh) same->lowestRefresh = mode.RefreshRate;
        } else {
            // A new entry starts with the same rate as highest and lowest; later duplicates widen
            // that range.
            gCaps.modes[gCaps.modeCount++] = PCModeEntry{
                1, mode.Width, mode.Height, mode.RefreshRate, mode.RefreshRate, mode.Format};
        }
    }
    // Has to come before the texture probe, which asks about formats relative to the current
    // display format.
    device->GetDisplayMode(&gCaps.currentMode);
    // Slot i holds either kTextureProbe[i] or 0. Refused formats leave a gap instead of moving
    // later ones up, so a format is found at a fixed index.
    for (int i = 0; i < kTextureProbeCount; ++i)
        gCaps.textureFormats[i] =
            d3d->CheckDeviceFormat(params.AdapterOrdinal, DEVTYPE_HAL,
                                   Format(gCaps.currentMode.Format), 0, RTYPE_TEXTURE,
                                   Format(kTextureProbe[i])) == D3D_OK
                ? kTextureProbe[i]
                : 0;
    // The interface is not needed past this point; the remaining queries go to the device.
    d3d->Release();
    hr = device->GetDeviceCaps(&gCaps.deviceCaps);
    if (hr != D3D_OK) {
        writeMessage(message, size, "IDirect3DDevice8_GetDeviceCaps failed: err = 0x%x\n",
                     uint32_t(hr));
        return nullptr;
    }

    Caps& c = gCaps.deviceCaps;
    // Missing source-alpha source blending or missing one-valued destination blending is enough to
    // set this quirk. It is set before the chip rules run, so a rule could still clear it.
    if (!(c.SrcBlendCaps & PBLENDCAPS_SRCALPHA) || !(c.DestBlendCaps & PBLENDCAPS_ONE))
        gCaps.quirks |= 0x10;
    if (gCaps.vendorId == 0x10DE && gCaps.deviceId > 0xFF) gCaps.quirks |= 0x80;
    // The loop does not stop at a match, so overlapping ranges would add up; the ranges in the
    // table are disjoint. For example, key 0x10025144 loses the W-fog and table-fog bits, while
    // key 0x53339102 gains quirks 0x43 and has its guard band set to zero.
    for (const ChipRule& rule : kChipRules) {
        if (gCaps.chipKey < rule.first || gCaps.chipKey > rule.last) continue;
        // The reported capabilities themselves are changed, so whoever reads deviceCaps sees the
        // corrected values and needs no chip test for them.
        if (rule.corrections & kSingleTexture) c.MaxSimultaneousTextures = 1;
        if (rule.corrections & kNoWFog) c.RasterCaps &= ~PRASTERCAPS_WFOG;
        if (rule.corrections & kNoTableFog) c.RasterCaps &= ~PRASTERCAPS_FOGTABLE;
        gCaps.quirks &= ~rule.clearQuirks;
        gCaps.quirks |= rule.setQuirks;
        if (rule.zeroGuardBand)
            c.GuardBandLeft = c.GuardBandTop = c.GuardBandRight = c.GuardBandBottom = 0.0f;
    }
    gCaps.valid = 1;
    return &gCaps;
}

// Hardware transform needs both the rasterization and the transform-and-light bits. Vertex shaders
// further need a pure device, a chip outside the exclusion list and a nonzero major shader
// version.
void SetDeviceFlags(const port::gpu::Caps& caps, uint32_t chipKey) {
    const bool hw =
        (caps.DevCaps & DEVCAPS_HWRASTERIZATION) && (caps.DevCaps & DEVCAPS_HWTRANSFORMANDLIGHT);
    gHardwareTransform = hw;
    if (hw && (caps.DevCaps & DEVCAPS_PUREDEVICE)) {
        bool excluded = false;
        for (uint32_t key : kNoHardwareShaderChips)
            excluded = excluded || key == chipKey;
        // The major version is in bits 8 to 15: 0xFFFE0101 yields 1, while a reported version of 0
        // yields 0 and leaves shaders off.
        gHardwareVertexShaders = !excluded && ((caps.VertexShaderVersion >> 8) & 0xFF) != 0;
    }
}

bool UsesVertexShaders() {
    return gHardwareVertexShaders;
}
bool HasHardwareTransform() {
    return gHardwareTransform;
}
uint32_t GetTotalVideoMemory() {
    return gVideoMemory;
}

// Values other than 1 and 3 count as full-screen. A call only adds a mark and never removes the
// other one.
void MarkRead(uint32_t displayMode) {
    if (displayMode == 1 || displayMode == 3)
        gReadWindowed = true;
    else
        gReadFullScreen = true;
}

// depthBits and stencilBits carry the request in and the chosen sizes out. On success the result
// can differ from the request, even with less stencil, so callers must read the values back. On
// false, none of the three outputs has been written.
bool FindDepthStencilFormat(uint32_t adapter, uint32_t type, uint32_t adapterFormat,
                            uint32_t* depthBits, uint32_t* stencilBits, uint32_t* format) {
    Direct3D* d3d = Context::GetDirect3D();
    if (!d3d || !depthBits || !stencilBits || !format) return false;
    const uint32_t d = *depthBits, s = *stencilBits;
    // Returns true so that it can end a return statement or follow a match test in one expression.
    const auto pick = [&](uint32_t f, uint32_t db, uint32_t sb) {
        *format = f;
        *depthBits = db;
        *stencilBits = sb;
        return true;
    };
    // The first steps look for a format with room for the request. A request of 16 depth and 1
    // stencil bits skips D16, D15S1 and D24X8, and gets D24S8 with 24 and 8 if the device takes
    // it.
    if (d <= 16 && s == 0 && tryDepth(d3d, adapter, type, adapterFormat, FMT_D16))
        return pick(FMT_D16, 16, 0);
    if (d <= 15 && s <= 1 && tryDepth(d3d, adapter, type, adapterFormat, FMT_D15S1))
        return pick(FMT_D15S1, 15, 1);
    if (d <= 24 && s == 0 && tryDepth(d3d, adapter, type, adapterFormat, FMT_D24X8))
        return pick(FMT_D24X8, 24, 0);
    if (d <= 24 && s <= 8 && tryDepth(d3d, adapter, type, adapterFormat, FMT_D24S8))
        return pick(FMT_D24S8, 24, 8);
    // When the adapter accepts this format but it does not match the colour format, plain D16 is
    // tried, which gives up the stencil: a request of 24 and 4 can come back as 16 and 0.
    if (d <= 24 && s <= 4 && formatPasses(d3d, adapter, type, adapterFormat, FMT_D24X4S4)) {
        if (matches(d3d, adapter, type, adapterFormat, FMT_D24X4S4))
            return pick(FMT_D24X4S4, 24, 4);
        if (tryDepth(d3d, adapter, type, adapterFormat, FMT_D16)) return pick(FMT_D16, 16, 0);
    }
    if (d > 32) return false;
    // From here the requested stencil is no longer compared. The first format the adapter accepts
    // decides: if it then fails the match, the search ends with false and the formats below are
    // not tried.
    if (formatPasses(d3d, adapter, type, adapterFormat, FMT_D32))
        return matches(d3d, adapter, type, adapterFormat, FMT_D32) && pick(FMT_D32, 32, 0);
    if (formatPasses(d3d, adapter, type, adapterFormat, FMT_D24S8))
        return matches(d3d, adapter, type, adapterFormat, FMT_D24S8) && pick(FMT_D24S8, 24, 8);
    if (formatPasses(d3d, adapter, type, adapterFormat, FMT_D24X4S4))
        return matches(d3d, adapter, type, adapterFormat, FMT_D24X4S4) && pick(FMT_D24X4S4, 24, 4);
    if (tryDepth(d3d, adapter, type, adapterFormat, FMT_D24X8)) return pick(FMT_D24X8, 24, 0);
    return false;
}

// Tests the exact combination asked for and does not move to a neighbouring depth format as
// FindDepthStencilFormat does. For windowed use colourBits plays no part, because the desktop's
// format is used.
bool IsModeSupported(uint32_t adapter, uint32_t colourBits, uint32_t depthBits,
                     uint32_t stencilBits, bool windowed) {
    Direct3D* d3d = Context::GetDirect3D();
    if (!d3d) return false;
    uint32_t format = 0;
    if (windowed) {
        DisplayMode desktop{};
        if (d3d->GetAdapterDisplayMode(adapter, &desktop) != D3D_OK) return false;
        format = desktop.Format;
    } else {
        const uint32_t* list = colourBits > 16 ? kFormats32 : kFormats16;
        const uint32_t n = colourBits > 16 ? 2 : 5;
        for (uint32_t i = 0; i < n && !format; ++i)
            if (d3d->CheckDeviceType(adapter, DEVTYPE_HAL, Format(list[i]), Format(list[i]), 0) ==
                D3D_OK)
                format = list[i];
        // A request for more than 16 bits may still pass with one of the first two 16-bit formats,
        // the same fallback ChooseFullScreenParameters takes.
        for (uint32_t i = 0; i < 2 && !format && colourBits > 16; ++i)
            if (d3d->CheckDeviceType(adapter, DEVTYPE_HAL, Format(kFormats16[i]),
                                     Format(kFormats16[i]), 0) == D3D_OK)
                format = kFormats16[i];
    }
    if (!format) return false;
    uint32_t depth = 0;
    // A pair not listed here, such as 16 and 8, leaves depth at 0 and the answer is false. For 32
    // depth bits the stencil count is not looked at.
    if (depthBits == 16 && stencilBits == 0)
        depth = FMT_D16;
    else if (depthBits == 15 && stencilBits == 1)
        depth = FMT_D15S1;
    else if (depthBits == 24 && stencilBits == 0)
        depth = FMT_D24X8;
    else if (depthBits == 24 && stencilBits == 8)
        depth = FMT_D24S8;
    else if (depthBits == 24 && stencilBits == 4)
        depth = FMT_D24X4S4;
    else if (depthBits == 32)
        depth = FMT_D32;
    return depth && tryDepth(d3d, adapter, DEVTYPE_HAL, format, depth);
}

// Creates a 640x480, 16-bit display on a hidden window, then takes it down again. The result tells
// whether creation succeeded; the display, the window and the changed current target and device
// are cleaned up either way.
bool RetrieveCaps(bool windowed) {
    Context* context = Context::Get();
    if (!context || !Context::GetDirect3D()) return false;
    // Remembered because making a display can replace the current target and device; both are put
    // back below.
    RenderTarget* previous = Context::GetCurrentTarget();
    port::gpu::Device* previousDevice = QVGL::Device::Get();
    PCDisplay* display = context->CreateDisplay();
    if (!display) return false;
    display->SetColourBits(16);
    display->SetDepthBits(16);
    display->SetDisplaySize(640.0f, 480.0f);
    port::window::Window* window =
        port::window::create("QVGL PC Caps Retrieval", 100, 100, port::window::CREATE_HIDDEN,
                             &port::window::defaultProc);
    display->SetHostWindow(window);
    display->SetDisplayMode(windowed ? 3 : 2);
    // Must surround Create: while it is set, GetCurrentCaps answers from the record at once
    // instead of calling back into this function.
    gRetrieving = true;
    // Without a window, Create is not attempted and the result is false.
    const bool ok = window && display->Create() == 0;
    gRetrieving = false;
    context->DestroyDisplay(display);
    // Restored after the temporary display is destroyed, so the caller's target and device are the
    // last ones set.
    Context::SetCurrentTarget(previous);
    QVGL::Device::Set(previousDevice);
    if (window) port::window::destroy(window);
    return ok;
}

// Returns the shared record, or null when no reading fits the present use. It may create and
// destroy a whole device on the way, so a first call can be costly.
PCCaps* GetCurrentCaps() {
    if (!gVideoMemoryRead) {
        // No driver interface reports the video memory here.
        gVideoMemoryRead = true;
        gVideoMemory = 0;
    }
    Context* context = Context::Get();
    const bool w = context && context->GetWindowedCaps();
    // Reached while the throw-away device is being made: gives the record if it is already
    // complete, and never starts a second retrieval.
    if (gRetrieving) return gCaps.valid ? &gCaps : nullptr;
    // Only the mark for the wanted use counts: with full-screen already read, a context asking for
    // windowed caps still triggers RetrieveCaps(true).
    if ((w && !gReadWindowed) || (!w && !gReadFullScreen)) {
        if (!RetrieveCaps(w)) {
            gCurrent = nullptr;
            return nullptr;
        }
    }
    if (w && gReadWindowed) return gCurrent = &gCaps;
    PCDisplay* display = Context::GetCurrentDisplay();
    // With a live display and device, the display's own mode decides which mark is required: 1 and
    // 3 need the windowed one, 0 and 2 the full-screen one, and another mode gives null.
    if (display && QVGL::Device::Get()) {
        const int32_t mode = display->GetDisplayMode();
        if (mode == 1 || mode == 3)
            gCurrent = gReadWindowed ? &gCaps : nullptr;
        else if (mode == 0 || mode == 2)
            gCurrent = gReadFullScreen ? &gCaps : nullptr;
        else
            gCurrent = nullptr;
    } else {
        gCurrent = gReadFullScreen ? &gCaps : nullptr;
    }
    return gCurrent;
}

// With both marks cleared, the next GetCurrentCaps has to retrieve the record again.
void ResetForTests() {
    std::memset(&gCaps, 0, sizeof gCaps);
    gCurrent = nullptr;
    gReadFullScreen = gReadWindowed = false;
    gVideoMemoryRead = false;
    gVideoMemory = 0;
    gHardwareVertexShaders = gHardwareTransform = false;
}

} // namespace PC

// Picks formats, refresh rate and presentation interval for full-screen use and stores them in the
// display. False means that no accepted pair of formats or no usable interval was found.
bool PCDisplay::ChooseFullScreenParameters(bool leaveRefreshDefault) {
    using namespace port::gpu;
    Direct3D* d3d = Context::GetDirect3D();
    if (!d3d) return false;
    const bool want32 = requestedColourBits_ > 16;
    const uint32_t* list = want32 ? PC::kFormats32 : PC::kFormats16;
    const uint32_t n = want32 ? 2 : 5;
    uint32_t adapterFormat = 0, backFormat = 0;
    // Tries pairs of adapter format and back-buffer format in list order and stops at the first
    // accepted one. With two formats the order is (0,0), (0,1), (1,0), (1,1).
    const auto search = [&](const uint32_t* formats, uint32_t count) {
        for (uint32_t i = 0; i < count && !adapterFormat; ++i)
            for (uint32_t j = 0; j < count && !adapterFormat; ++j)
                if (d3d->CheckDeviceType(adapter_, DEVTYPE_HAL, Format(formats[i]),
                                         Format(formats[j]), 0) == D3D_OK) {
                    adapterFormat = formats[i];
                    backFormat = formats[j];
                }
    };
    search(list, n);
    if (!adapterFormat && want32) {
        search(PC::kFormats16, 2);
        if (!adapterFormat) return false;
        // The request itself is lowered too, so a later call starts from the 16-bit list.
        requestedColourBits_ = actualColourBits_ = 16;
    }
    if (!adapterFormat) return false;
    windowed_ = false;
    adapterFormat_ = adapterFormat;
    backBufferFormat_ = backFormat;
    uint32_t refresh = 0;
    // Choice 1 takes the lowest recorded rate of the matching mode, other nonzero choices the
    // highest. With no record or no matching mode the rate stays 0, the device's default.
    if (!leaveRefreshDefault && refreshChoice_ != 0) {
        const PCCaps* caps = PC::GetCurrentCaps();
        for (uint32_t i = 0; caps && i < caps->modeCount; ++i) {
            const PCModeEntry& e = caps->modes[i];
            if (e.width == width_ && e.height == height_ && e.format == backFormat)
                refresh = refreshChoice_ == 1 ? e.lowestRefresh : e.highestRefresh;
        }
    }
    fullScreenRefresh_ = refresh;
    const PCCaps* caps = PC::GetCurrentCaps();
    // Immediate presentation needs vertical sync off and the device's support; otherwise one
    // interval is used. If there is no record to check, one interval is assumed to work.
    if (caps && !verticalSync_ &&
        (caps->deviceCaps.PresentationIntervals & PRESENT_INTERVAL_IMMEDIATE)) {
        presentInterval_ = PRESENT_INTERVAL_IMMEDIATE;
    } else if (caps && !(caps->deviceCaps.PresentationIntervals & PRESENT_INTERVAL_ONE)) {
        return false;
    } else {
        presentInterval_ = PRESENT_INTERVAL_ONE;
    }
    return true;
}

// A window shares the desktop's format, so the colour depth follows the desktop and overwrites
// what was requested.
bool PCDisplay::ChooseWindowedParameters() {
    using namespace port::gpu;
    Direct3D* d3d = Context::GetDirect3D();
    if (!d3d) return false;
    DisplayMode desktop{};
    if (d3d->GetAdapterDisplayMode(adapter_, &desktop) != D3D_OK) return false;
    windowed_ = true;
    adapterFormat_ = backBufferFormat_ = desktop.Format;
    const uint32_t bits = PC::FormatBits(desktop.Format);
    uint32_t d = depthBits_, s = stencilBits_, f = 0;
    if (bits != stencilBits_ + depthBits_ ||
        !PC::FindDepthStencilFormat(adapter_, deviceType_, adapterFormat_, &d, &s, &f))
        depthBits_ = bits;
    requestedColourBits_ = actualColourBits_ = bits;
    // Direct3D 8 requires a zero refresh rate and the default interval, 0, for a windowed device.
    fullScreenRefresh_ = 0;
    presentInterval_ = 0;
    return true;
}

} // namespace QVGL
