#include "port/gpu/adapter_model.h"

#include <algorithm>
#include <cstring>

namespace port::gpu {

namespace adapter_model_detail {
bool contains(const std::vector<uint32_t>& list, uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}
} // namespace adapter_model_detail
using namespace adapter_model_detail;

AdapterModel AdapterModel::Neutral() {
    AdapterModel m;
    std::strcpy(m.identifier.Driver, "pitchside-gl");
    std::strcpy(m.identifier.Description, "Pitchside OpenGL adapter");
    m.desktop = {1024, 768, 60, FMT_X8R8G8B8};
    static const uint32_t kSizes[][2] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720},
                                         {1280, 1024}, {1600, 900}, {1920, 1080}};
    for (uint32_t format : {uint32_t(FMT_R5G6B5), uint32_t(FMT_X8R8G8B8)})
        for (const auto& s : kSizes)
            m.modes.push_back({s[0], s[1], 60, format});
    m.displayFormats = {FMT_X8R8G8B8, FMT_A8R8G8B8, FMT_R5G6B5};
    m.depthFormats = {FMT_D16, FMT_D24X8, FMT_D24S8};
    m.depthMatches = m.depthFormats;
    m.textureFormats = {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R5G6B5, FMT_X1R5G5B5, FMT_A1R5G5B5,
                        FMT_A4R4G4B4, FMT_A8,       FMT_P8,     FMT_L8,       FMT_A8L8,
                        FMT_DXT1,     FMT_DXT3,     FMT_DXT5};

    Caps& c = m.caps;
    c.DeviceType = DEVTYPE_HAL;
    c.PresentationIntervals = PRESENT_INTERVAL_ONE | PRESENT_INTERVAL_IMMEDIATE;
    c.DevCaps = DEVCAPS_HWRASTERIZATION | DEVCAPS_HWTRANSFORMANDLIGHT;
    // Stages may write to the temporary register (the generated shaders carry it).
    c.PrimitiveMiscCaps = PMISCCAPS_MASKZ | PMISCCAPS_CULLNONE | PMISCCAPS_CULLCW |
                          PMISCCAPS_CULLCCW | PMISCCAPS_COLORWRITEENABLE | PMISCCAPS_BLENDOP |
                          PMISCCAPS_TSSARGTEMP;
    // Fog by w (camera-space depth) goes with table fog, so that the library hands over fog
    // distances in camera space.
    c.RasterCaps = PRASTERCAPS_ZTEST | PRASTERCAPS_FOGVERTEX | PRASTERCAPS_FOGTABLE |
                   PRASTERCAPS_WFOG | PRASTERCAPS_FOGRANGE;
    c.ZCmpCaps = 0xFF;
    c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = 0x1FFF;
    c.DestBlendCaps = 0x1FFF;
    c.ShadeCaps = SHADECAPS_COLORGOURAUDRGB | SHADECAPS_SPECULARGOURAUDRGB |
                  SHADECAPS_ALPHAGOURAUDBLEND | SHADECAPS_FOGGOURAUD;
    // Palettised textures keep their entries' alpha when they are expanded on upload.
    c.TextureCaps = TEXTURECAPS_PROJECTED | TEXTURECAPS_ALPHAPALETTE;
    // Point and linear filtering for minification, magnification and between levels.
    c.TextureFilterCaps =
        0x00000100 | 0x00000200 | 0x00010000 | 0x00020000 | 0x01000000 | 0x02000000;
    // Every stencil operation: keep, zero, replace, saturating and wrapping steps, invert.
    c.StencilCaps = 0xFF;
    // Eight texture coordinate sets.
    c.FVFCaps = 8;
    c.TextureAddressCaps = PTADDRESSCAPS_WRAP | PTADDRESSCAPS_MIRROR | PTADDRESSCAPS_CLAMP |
                           PTADDRESSCAPS_BORDER | PTADDRESSCAPS_INDEPENDENTUV;
    c.VertexProcessingCaps = VTXPCAPS_TEXGEN | VTXPCAPS_MATERIALSOURCE7 |
                             VTXPCAPS_DIRECTIONALLIGHTS | VTXPCAPS_POSITIONALLIGHTS |
                             VTXPCAPS_LOCALVIEWER;
    c.MaxTextureWidth = 2048;
    c.MaxTextureHeight = 2048;
    c.MaxTextureAspectRatio = 2048;
    c.MaxAnisotropy = 1;
    c.MaxVertexW = 1.0e10f;
    c.GuardBandLeft = -8192.0f;
    c.GuardBandTop = -8192.0f;
    c.GuardBandRight = 8192.0f;
    c.GuardBandBottom = 8192.0f;
    // Only the texture operations the generated shaders carry out: all but bump mapping.
    for (uint32_t op = TOP_DISABLE; op <= TOP_LERP; ++op)
        if (op != TOP_BUMPENVMAP && op != TOP_BUMPENVMAPLUMINANCE)
            c.TextureOpCaps |= TextureOpCap(op);
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.MaxActiveLights = 8;
    // Indexed vertex blending with one matrix a vertex (no weights).
    c.MaxVertexBlendMatrices = 1;
    c.MaxVertexBlendMatrixIndex = kPaletteMatrices - 1;
    c.MaxPointSize = 1.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFF;
    c.MaxStreams = 16;
    c.MaxStreamStride = 256;
    c.VertexShaderVersion = 0;
    c.PixelShaderVersion = 0;
    return m;
}

bool AdapterModel::offersDisplay(uint32_t format) const {
    return contains(displayFormats, format);
}
bool AdapterModel::offersDepth(uint32_t format) const {
    return contains(depthFormats, format);
}
bool AdapterModel::matchesDepth(uint32_t format) const {
    return contains(depthMatches, format);
}
bool AdapterModel::offersTexture(uint32_t format) const {
    return contains(textureFormats, format);
}

} // namespace port::gpu
