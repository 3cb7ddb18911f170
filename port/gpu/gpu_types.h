// The values of the graphics device interface: result codes, formats, states and records, with
// the numbers of the Direct3D 8 interface the graphics library was written against.
#pragma once
#include <cstdint>

namespace port::gpu {

using HRESULT = int32_t;
// Failure codes have the top bit set and so are negative as int32_t; a test for hr < 0 catches
// them all, while zero is success.
constexpr HRESULT D3D_OK = 0;
// The D3DERR codes join the failure bit, facility 0x876 and a code in the low 16 bits. They are
// written unsigned and converted, because the literals do not fit a positive int32_t.
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = int32_t(0x88760818u);
// The device cannot be used or reset yet; the caller keeps polling TestCooperativeLevel.
constexpr HRESULT D3DERR_DEVICELOST = int32_t(0x88760868u);
// The device can be brought back now: this is the answer that tells the caller to call Reset.
constexpr HRESULT D3DERR_DEVICENOTRESET = int32_t(0x88760869u);
constexpr HRESULT D3DERR_NOTAVAILABLE = int32_t(0x8876086Au);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = int32_t(0x8876017Cu);
constexpr HRESULT D3DERR_INVALIDCALL = int32_t(0x8876086Cu);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = int32_t(0x8876081Du);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = int32_t(0x8876081Au);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = int32_t(0x8876081Bu);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = int32_t(0x8876081Cu);
constexpr HRESULT E_FAIL = int32_t(0x80004005u);
// A general system code, not of facility 0x876, so a test on the facility would miss it.
constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);

// Names list the channels from the highest bits to the lowest, so A8R8G8B8 lies in little-endian
// memory as blue, green, red, alpha. An X channel takes up space but has no meaning.
enum Format : uint32_t {
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_R5G6B5 = 23,
    FMT_X1R5G5B5 = 24,
    FMT_A1R5G5B5 = 25,
    FMT_A4R4G4B4 = 26,
    FMT_R3G3B2 = 27,
    FMT_A8 = 28,
    FMT_A8R3G3B2 = 29,
    FMT_X4R4G4B4 = 30,
    FMT_A8P8 = 40,
    // The byte is an index, without colour until a palette is applied, which is why texelToRgba
    // and directFormat have no case for it.
    FMT_P8 = 41,
    FMT_L8 = 50,
    FMT_A8L8 = 51,
    FMT_A4L4 = 52,
    FMT_V8U8 = 60,
    FMT_L6V5U5 = 61,
    FMT_X8L8V8U8 = 62,
    FMT_Q8W8V8U8 = 63,
    FMT_V16U16 = 64,
    FMT_W11V11U10 = 65,
    // Kept apart from FMT_D16, which promises the same depth bits but not that the surface can be
    // locked.
    FMT_D16_LOCKABLE = 70,
    FMT_D32 = 71,
    FMT_D15S1 = 73,
    FMT_D24S8 = 75,
    FMT_D24X8 = 77,
    FMT_D24X4S4 = 79,
    FMT_D16 = 80,
    // Index formats share this enum because CreateIndexBuffer and DrawIndexedPrimitiveUP take a
    // Format.
    FMT_INDEX16 = 101,
    FMT_INDEX32 = 102,
    // Four-character codes carry their first letter in the lowest byte: 'U' is 0x55 and ends the
    // number.
    FMT_UYVY = 0x59565955u, // 'UYVY'
    FMT_YUY2 = 0x32595559u, // 'YUY2'
    FMT_DXT1 = 0x31545844u, // 'DXT1'
    // Only the digit in the top byte differs among the DXT codes: 0x32 is '2'.
    FMT_DXT2 = 0x32545844u,
    FMT_DXT3 = 0x33545844u,
    FMT_DXT4 = 0x34545844u,
    FMT_DXT5 = 0x35545844u,
};

enum DevType : uint32_t { DEVTYPE_HAL = 1, DEVTYPE_REF = 2, DEVTYPE_SW = 3 };
// Resources in POOL_DEFAULT have to be released before a Reset; those in POOL_MANAGED survive it.
enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2, POOL_SCRATCH = 3 };
enum ResourceType : uint32_t { RTYPE_SURFACE = 1, RTYPE_TEXTURE = 3 };

// Usage flags.
constexpr uint32_t USAGE_RENDERTARGET = 0x1;
constexpr uint32_t USAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t USAGE_WRITEONLY = 0x8;
constexpr uint32_t USAGE_SOFTWAREPROCESSING = 0x10;
constexpr uint32_t USAGE_DYNAMIC = 0x200;

// Lock flags.
constexpr uint32_t LOCK_READONLY = 0x10;
// Gives up the buffer's old contents, so the caller must rewrite whatever it will draw from.
constexpr uint32_t LOCK_DISCARD = 0x2000;
// A promise by the caller not to touch data that earlier draws may still be reading.
constexpr uint32_t LOCK_NOOVERWRITE = 0x1000;

// Device creation flags.
constexpr uint32_t CREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
// The three vertex processing flags exclude one another; a device is created with one of them.
constexpr uint32_t CREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t CREATE_MIXED_VERTEXPROCESSING = 0x80;

// Clear flags.
constexpr uint32_t CLEAR_TARGET = 1;
// Clear flags are bits to be joined: target, depth and stencil together are 7.
constexpr uint32_t CLEAR_ZBUFFER = 2;
constexpr uint32_t CLEAR_STENCIL = 4;

// Presentation intervals.
constexpr uint32_t PRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t PRESENT_INTERVAL_ONE = 1;
// The top bit is set, so the value needs an unsigned type.
constexpr uint32_t PRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Draw calls count primitives, not vertices. For n primitives a triangle list reads 3n vertices, a
// strip or fan n + 2, a line list 2n and a line strip n + 1; 4 triangles take 12 vertices as a
// list but 6 as a strip.
enum PrimitiveType : uint32_t {
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
};

// Render states (the subset of numbers this program sends).
enum RenderState : uint32_t {
    // Takes a ZBufferType, so it has three values and is not a plain switch.
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_LASTPIXEL = 16,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_DITHERENABLE = 26,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    // Fog start, end and density are floats whose bits are passed in the uint32_t value;
    // converting the number instead would give a wrong distance. 1.0f is sent as 0x3F800000.
    RS_FOGSTART = 36,
    RS_FOGEND = 37,
    RS_FOGDENSITY = 38,
    RS_RANGEFOGENABLE = 48,
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59,
    RS_TEXTUREFACTOR = 60,
    RS_LIGHTING = 137,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_COLORVERTEX = 141,
    RS_LOCALVIEWER = 142,
    RS_NORMALIZENORMALS = 143,
    // The four material source states take a MaterialColorSource.
    RS_DIFFUSEMATERIALSOURCE = 145,
    RS_SPECULARMATERIALSOURCE = 146,
    RS_AMBIENTMATERIALSOURCE = 147,
    RS_EMISSIVEMATERIALSOURCE = 148,
    RS_VERTEXBLEND = 151,
    RS_SOFTWAREVERTEXPROCESSING = 153,
    RS_PATCHEDGESTYLE = 163,
    RS_PATCHSEGMENTS = 164,
    RS_INDEXEDVERTEXBLENDENABLE = 167,
    // A mask of channels: red 1, green 2, blue 4, alpha 8, so 7 leaves the target's alpha
    // unchanged.
    RS_COLORWRITEENABLE = 168,
    RS_BLENDOP = 171,
    // A bound, not a state: it lies above each number listed, so an array of RS_MAX entries can be
    // indexed by them.
    RS_MAX = 256,
};

enum ShadeMode : uint32_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2 };
// Names the winding that is thrown away, not the one that is drawn.
enum Cull : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
// The incoming value stands on the left: CMP_LESS passes when the new depth is less than the
// stored one. The order is that of OpenGL's functions from GL_NEVER to GL_ALWAYS, but counted from
// 1.
enum CmpFunc : uint32_t {
    CMP_NEVER = 1,
    CMP_LESS = 2,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_GREATER = 5,
    CMP_NOTEQUAL = 6,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8,
};
// A factor n has the capability bit 1 << (n - 1): BLEND_SRCALPHA, 5, matches PBLENDCAPS_SRCALPHA,
// 0x10.
enum Blend : uint32_t {
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTALPHA = 7,
    BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10,
    BLEND_SRCALPHASAT = 11,
    // The two BOTH values are set as the source factor and decide the destination factor as well.
    BLEND_BOTHSRCALPHA = 12,
    BLEND_BOTHINVSRCALPHA = 13,
};
enum BlendOp : uint32_t {
    BLENDOP_ADD = 1,
    // Source minus destination; BLENDOP_REVSUBTRACT is destination minus source.
    BLENDOP_SUBTRACT = 2,
    BLENDOP_REVSUBTRACT = 3,
    BLENDOP_MIN = 4,
    BLENDOP_MAX = 5,
};
enum FillMode : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum FogMode : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };
enum ZBufferType : uint32_t { ZB_FALSE = 0, ZB_TRUE = 1, ZB_USEW = 2 };
enum StencilOp : uint32_t { STENCILOP_KEEP = 1, STENCILOP_ZERO = 2, STENCILOP_REPLACE = 3 };

// Texture-stage states.
enum TextureStageState : uint32_t {
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    // The four bump matrix entries, like the LOD bias and the luminance scale and offset, are
    // float bits carried in the uint32_t value.
    TSS_BUMPENVMAT00 = 7,
    TSS_BUMPENVMAT01 = 8,
    TSS_BUMPENVMAT10 = 9,
    TSS_BUMPENVMAT11 = 10,
    // Two fields in one value: the low half picks a coordinate set, the high half one of the
    // TSS_TCI sources. 0x20001 is camera-space position with set 1.
    TSS_TEXCOORDINDEX = 11,
    TSS_BORDERCOLOR = 12,
    TSS_ADDRESSU = 13,
    TSS_ADDRESSV = 14,
    TSS_MAGFILTER = 16,
    TSS_MINFILTER = 17,
    TSS_MIPFILTER = 18,
    TSS_MIPMAPLODBIAS = 19,
    TSS_MAXMIPLEVEL = 20,
    TSS_MAXANISOTROPY = 21,
    TSS_BUMPENVLSCALE = 22,
    TSS_BUMPENVLOFFSET = 23,
    TSS_TEXTURETRANSFORMFLAGS = 24,
    TSS_ADDRESSW = 25,
    // The third argument, read by the operations with three inputs such as TOP_MULTIPLYADD and
    // TOP_LERP.
    TSS_COLORARG0 = 26,
    TSS_ALPHAARG0 = 27,
    TSS_RESULTARG = 28,
    // One past the last state, so it can size an array indexed by state.
    TSS_MAX = 29,
};
enum TextureOp : uint32_t {
    // As a colour operation it ends the chain: this stage and those after it do nothing.
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TOP_MODULATE2X = 5,
    TOP_MODULATE4X = 6,
    TOP_ADD = 7,
    // Adds the arguments and takes away 0.5, so an argument of 0.5 leaves the other unchanged.
    TOP_ADDSIGNED = 8,
    TOP_ADDSIGNED2X = 9,
    TOP_SUBTRACT = 10,
    TOP_ADDSMOOTH = 11,
    TOP_BLENDDIFFUSEALPHA = 12,
    TOP_BLENDTEXTUREALPHA = 13,
    TOP_BLENDFACTORALPHA = 14,
    TOP_BLENDTEXTUREALPHAPM = 15,
    TOP_BLENDCURRENTALPHA = 16,
    TOP_PREMODULATE = 17,
    TOP_MODULATEALPHA_ADDCOLOR = 18,
    TOP_MODULATECOLOR_ADDALPHA = 19,
    TOP_MODULATEINVALPHA_ADDCOLOR = 20,
    TOP_MODULATEINVCOLOR_ADDALPHA = 21,
    TOP_BUMPENVMAP = 22,
    TOP_BUMPENVMAPLUMINANCE = 23,
    TOP_DOTPRODUCT3 = 24,
    // Computes arg0 + arg1 * arg2.
    TOP_MULTIPLYADD = 25,
    // Blends by the third argument: arg0 * arg1 + (1 - arg0) * arg2.
    TOP_LERP = 26,
};
// The capability bit of a texture operation.
constexpr uint32_t TextureOpCap(uint32_t op) {
    // Operation n has bit n - 1: TOP_MODULATE, 4, gives 0x8, the same as TEXOPCAPS_MODULATE. The
    // range test keeps 0 and numbers above 32 from an undefined shift and gives them no bit.
    return op >= 1 && op <= 32 ? 1u << (op - 1) : 0u;
}
// Texture coordinate generation (high half of TSS_TEXCOORDINDEX).
constexpr uint32_t TSS_TCI_PASSTHRU = 0x00000;
constexpr uint32_t TSS_TCI_CAMERASPACENORMAL = 0x10000;
constexpr uint32_t TSS_TCI_CAMERASPACEPOSITION = 0x20000;
constexpr uint32_t TSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;
// Texture transform flags.
constexpr uint32_t TTFF_DISABLE = 0;
constexpr uint32_t TTFF_COUNT1 = 1;
constexpr uint32_t TTFF_COUNT2 = 2;
constexpr uint32_t TTFF_COUNT3 = 3;
constexpr uint32_t TTFF_COUNT4 = 4;
// A flag joined to one of the counts: TTFF_COUNT3 | TTFF_PROJECTED is 259 and divides by the third
// coordinate. Mask it off before comparing the count.
constexpr uint32_t TTFF_PROJECTED = 256;
// Transform states besides world (256), view (2) and projection (3).
constexpr uint32_t TS_VIEW = 2;
constexpr uint32_t TS_PROJECTION = 3;
constexpr uint32_t TS_TEXTURE0 = 16;
constexpr uint32_t TS_WORLD = 256;
// World matrix n of indexed vertex blending (n 0 is the world matrix).
constexpr uint32_t TS_WORLDMATRIX(uint32_t n) {
    // Matrix 5 is state 261. With kPaletteMatrices at 64 the states run from 256 to 319; n is not
    // checked here.
    return TS_WORLD + n;
}
// The world matrices indexed vertex blending reaches (index 0 is the world matrix).
constexpr uint32_t kPaletteMatrices = 64;
// Vertex blending: one matrix a vertex, named by the first of its indices.
constexpr uint32_t VBF_DISABLE = 0;
constexpr uint32_t VBF_0WEIGHTS = 256;
// Material sources.
enum MaterialColorSource : uint32_t { MCS_MATERIAL = 0, MCS_COLOR1 = 1, MCS_COLOR2 = 2 };
// Texture arguments.
constexpr uint32_t TA_DIFFUSE = 0;
constexpr uint32_t TA_CURRENT = 1;
constexpr uint32_t TA_TEXTURE = 2;
constexpr uint32_t TA_TFACTOR = 3;
constexpr uint32_t TA_SPECULAR = 4;
constexpr uint32_t TA_TEMP = 5;
// Separates the source from the modifier bits above it: 0x12 is TA_TEXTURE with TA_COMPLEMENT,
// meaning one minus the texture.
constexpr uint32_t TA_SELECTMASK = 0xF;
constexpr uint32_t TA_COMPLEMENT = 0x10;
constexpr uint32_t TA_ALPHAREPLICATE = 0x20;

// Vertex formats (FVF codes).
constexpr uint32_t FVF_XYZ = 0x002;
constexpr uint32_t FVF_XYZRHW = 0x004;
constexpr uint32_t FVF_XYZB1 = 0x006;
constexpr uint32_t FVF_XYZB5 = 0x00E;
// The position is a field to be masked and compared, not a set of flags: XYZ | XYZRHW equals
// XYZB1, so testing one bit would mistake a blended position for another kind.
constexpr uint32_t FVF_POSITION_MASK = 0x00E;
constexpr uint32_t FVF_NORMAL = 0x010;
constexpr uint32_t FVF_PSIZE = 0x020;
constexpr uint32_t FVF_DIFFUSE = 0x040;
constexpr uint32_t FVF_SPECULAR = 0x080;
constexpr uint32_t FVF_TEXCOUNT_MASK = 0xF00;
// A number of coordinate sets, not a bit for each. Code 0x252 is XYZ, NORMAL and DIFFUSE with
// (0x252 & 0xF00) >> 8 = 2 sets.
constexpr uint32_t FVF_TEXCOUNT_SHIFT = 8;
// The last beta of the position is four matrix indices of a byte each.
constexpr uint32_t FVF_LASTBETA_UBYTE4 = 0x1000;

// Capability bits the library reads.
constexpr uint32_t DEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000;
constexpr uint32_t DEVCAPS_HWRASTERIZATION = 0x00080000;
constexpr uint32_t DEVCAPS_PUREDEVICE = 0x00100000;
constexpr uint32_t PMISCCAPS_MASKZ = 0x00000002;
// The three cull bits follow the Cull values as 1 << (n + 3).
constexpr uint32_t PMISCCAPS_CULLNONE = 0x00000010;
constexpr uint32_t PMISCCAPS_CULLCW = 0x00000020;
constexpr uint32_t PMISCCAPS_CULLCCW = 0x00000040;
constexpr uint32_t PMISCCAPS_COLORWRITEENABLE = 0x00000080;
constexpr uint32_t PMISCCAPS_TSSARGTEMP = 0x00000400;
constexpr uint32_t PMISCCAPS_BLENDOP = 0x00000800;
constexpr uint32_t PRASTERCAPS_FOGVERTEX = 0x00000080;
constexpr uint32_t PRASTERCAPS_FOGTABLE = 0x00000100;
constexpr uint32_t PRASTERCAPS_ZTEST = 0x00000010;
constexpr uint32_t PRASTERCAPS_WFOG = 0x00100000;
constexpr uint32_t PRASTERCAPS_FOGRANGE = 0x00010000;
constexpr uint32_t SHADECAPS_COLORGOURAUDRGB = 0x00000008;
constexpr uint32_t SHADECAPS_SPECULARGOURAUDRGB = 0x00000200;
constexpr uint32_t SHADECAPS_ALPHAGOURAUDBLEND = 0x00004000;
constexpr uint32_t SHADECAPS_FOGGOURAUD = 0x00080000;
constexpr uint32_t VTXPCAPS_TEXGEN = 0x00000001;
constexpr uint32_t VTXPCAPS_MATERIALSOURCE7 = 0x00000002;
constexpr uint32_t VTXPCAPS_DIRECTIONALLIGHTS = 0x00000008;
constexpr uint32_t VTXPCAPS_POSITIONALLIGHTS = 0x00000010;
constexpr uint32_t VTXPCAPS_LOCALVIEWER = 0x00000020;
constexpr uint32_t TEXTURECAPS_ALPHAPALETTE = 0x00000080;
constexpr uint32_t TEXTURECAPS_PROJECTED = 0x00000400;
constexpr uint32_t PTADDRESSCAPS_WRAP = 0x01;
constexpr uint32_t PTADDRESSCAPS_MIRROR = 0x02;
constexpr uint32_t PTADDRESSCAPS_CLAMP = 0x04;
constexpr uint32_t PTADDRESSCAPS_BORDER = 0x08;
// Not an addressing mode but the ability to set U and V differently. The first four bits are 1 <<
// (mode - 1); carrying that on to TADDRESS_MIRRORONCE, 5, would wrongly give this bit.
constexpr uint32_t PTADDRESSCAPS_INDEPENDENTUV = 0x10;
constexpr uint32_t PBLENDCAPS_ZERO = 0x1;
constexpr uint32_t PBLENDCAPS_ONE = 0x2;
constexpr uint32_t PBLENDCAPS_SRCALPHA = 0x10;
constexpr uint32_t PBLENDCAPS_INVSRCALPHA = 0x20;
constexpr uint32_t PBLENDCAPS_DESTCOLOR = 0x100;
constexpr uint32_t TEXOPCAPS_DISABLE = 0x1;
constexpr uint32_t TEXOPCAPS_SELECTARG1 = 0x2;
constexpr uint32_t TEXOPCAPS_SELECTARG2 = 0x4;
constexpr uint32_t TEXOPCAPS_MODULATE = 0x8;

struct DisplayMode {
    uint32_t Width, Height, RefreshRate;
    // A plain number holding a Format value; inside the struct this member hides the enum's name.
    uint32_t Format;
};

struct PresentParameters {
    uint32_t BackBufferWidth, BackBufferHeight;
    uint32_t BackBufferFormat;
    uint32_t BackBufferCount;
    uint32_t MultiSampleType;
    uint32_t SwapEffect;
    void* hDeviceWindow; // a port::window::Window, or null for none
    // Four-byte integers used as booleans, non-zero for true; a C++ bool would move the members
    // behind them.
    int32_t Windowed;
    int32_t EnableAutoDepthStencil;
    uint32_t AutoDepthStencilFormat;
    uint32_t Flags;
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t FullScreen_PresentationInterval;
};

struct Viewport {
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};

// Right and bottom lie just outside the area: {0, 0, 4, 4} covers 16 pixels.
struct Rect {
    int32_t left, top, right, bottom;
};

// Floats in the order red to alpha, unlike packed colours, which have alpha in the highest byte.
struct ColorValue {
    float r, g, b, a;
};
struct Material {
    ColorValue Diffuse, Ambient, Specular, Emissive;
    float Power;
};

enum LightType : uint32_t { LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3 };
struct Light {
    uint32_t Type;
    ColorValue Diffuse, Specular, Ambient;
    float Position[3];
    float Direction[3];
    // Theta and Phi are the full inner and outer cone angles of a spot light, in radians.
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

// One palette entry in the byte order of the interface: red, green, blue, flags (alpha).
struct PaletteEntry {
    uint8_t peRed, peGreen, peBlue, peFlags;
};

// Texture addressing and filtering values.
enum TextureAddress : uint32_t {
    TADDRESS_WRAP = 1,
    TADDRESS_MIRROR = 2,
    TADDRESS_CLAMP = 3,
    TADDRESS_BORDER = 4,
    TADDRESS_MIRRORONCE = 5,
};
enum TextureFilter : uint32_t {
    TEXF_NONE = 0,
    TEXF_POINT = 1,
    TEXF_LINEAR = 2,
    TEXF_ANISOTROPIC = 3,
};

// Vertex declaration tokens of a programmable or declared fixed-function vertex shader.
constexpr uint32_t VSD_END = 0xFFFFFFFFu;
constexpr uint32_t VSD_STREAM(uint32_t stream) {
    // Later register tokens read from this stream until another stream token; stream 0 is
    // 0x20000000.
    return 0x20000000u | stream;
}
constexpr uint32_t VSD_REG(uint32_t reg, uint32_t type) {
    // Position as three floats, VSD_REG(0, 2), is 0x40020000. Nothing is masked, so a reg above
    // 0xFFFF would run into the type.
    return 0x40000000u | (type << 16) | reg;
}
enum VsdType : uint32_t {
    VSDT_FLOAT1 = 0,
    VSDT_FLOAT2 = 1,
    VSDT_FLOAT3 = 2,
    VSDT_FLOAT4 = 3,
    VSDT_D3DCOLOR = 4,
    VSDT_UBYTE4 = 5,
};
// Input registers of the fixed-function pipeline in a declaration.
enum VsdeRegister : uint32_t {
    VSDE_POSITION = 0,
    VSDE_BLENDINDICES = 2,
    VSDE_NORMAL = 3,
    VSDE_DIFFUSE = 5,
    VSDE_SPECULAR = 6,
    VSDE_TEXCOORD0 = 7,
};

struct AdapterIdentifier {
    // Each array holds at most 511 characters and the ending zero.
    char Driver[512];
    char Description[512];
    uint32_t VendorId, DeviceId, SubSysId, Revision;
};

struct CreationParameters {
    uint32_t AdapterOrdinal;
    uint32_t DeviceType;
    void* hFocusWindow;
    uint32_t BehaviorFlags;
};

struct SurfaceDesc {
    uint32_t Format, Type, Usage, Pool, Size, MultiSampleType, Width, Height;
};

struct LockedRect {
    // Bytes from one row to the next, to be used for stepping instead of width times texel size;
    // for DXT formats a row is a row of blocks.
    int32_t Pitch;
    void* pBits;
};

// The device capabilities in the order and widths of the record the library keeps.
struct Caps {
    uint32_t DeviceType, AdapterOrdinal;
    // The first member has the struct's own name, which C++ allows only while the struct declares
    // no constructor.
    uint32_t Caps, Caps2, Caps3, PresentationIntervals, CursorCaps, DevCaps;
    uint32_t PrimitiveMiscCaps, RasterCaps, ZCmpCaps, SrcBlendCaps, DestBlendCaps, AlphaCmpCaps;
    uint32_t ShadeCaps, TextureCaps, TextureFilterCaps, CubeTextureFilterCaps;
    uint32_t VolumeTextureFilterCaps, TextureAddressCaps, VolumeTextureAddressCaps, LineCaps;
    uint32_t MaxTextureWidth, MaxTextureHeight, MaxVolumeExtent, MaxTextureRepeat;
    uint32_t MaxTextureAspectRatio, MaxAnisotropy;
    float MaxVertexW, GuardBandLeft, GuardBandTop, GuardBandRight, GuardBandBottom;
    float ExtentsAdjust;
    uint32_t StencilCaps, FVFCaps, TextureOpCaps, MaxTextureBlendStages, MaxSimultaneousTextures;
    uint32_t VertexProcessingCaps, MaxActiveLights, MaxUserClipPlanes, MaxVertexBlendMatrices;
    uint32_t MaxVertexBlendMatrixIndex;
    float MaxPointSize;
    uint32_t MaxPrimitiveCount, MaxVertexIndex, MaxStreams, MaxStreamStride;
    uint32_t VertexShaderVersion, MaxVertexShaderConst, PixelShaderVersion;
    float MaxPixelShaderValue;
};

} // namespace port::gpu
