/*
 * Draws bitmap font text as textured quads collected into one indexed draw call. Prepare turns a
 * font's image into a texture, Begin sets the device state and copies the font's position, scale
 * and colour into a shared batch, DrawGlyph adds four vertices and six indices for a glyph, and
 * End sends the batch. Per-font data lives in the font block at fixed byte offsets, with pointers
 * stored as 32-bit handles. There is one batch for all fonts, so the text of one font has to be
 * finished with End before another font begins.
 */
#include "gfx/text/font_driver.h"

#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/error_report.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/texture_stage_block.h"
#include "gfx/render/pcode_runner.h"
#include "gfx/texture/tar.h"
#include "image/bitfont.h"
#include "image/shape.h"
#include "image/shape_convert.h"
#include "port/gpu/gpu_types.h"

#include <cstring>

namespace font_driver_detail {

using namespace QVGL;
using namespace port::gpu;

// Offsets of the driver fields in a font block.
enum : uint32_t {
    // Byte offsets of 32-bit fields. kPreparedImage, kTexture and kConverted hold handles; the
    // others hold floats or plain integers. The inverse height comes before the inverse width.
    kColour = 32,
    kZ = 40,
    kRhw = 44,
    kUOffset = 48,
    kVOffset = 52,
    kScaleX = 56,
    kScaleY = 60,
    kFiltering = 72,
    kDepthMode = 76,
    kPreparedImage = 108,
    kTexture = 112,
    kConverted = 116,
    kInvHeight = 120,
    kInvWidth = 124,
};

// The bits are copied with memcpy because reading the bytes through a float pointer would break
// the aliasing rules.
float fontFloat(const uint8_t* font, uint32_t at) {
    const uint32_t bits = SHAPE_rd32(font + at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
void setFontFloat(uint8_t* font, uint32_t at, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    SHAPE_wr32(font + at, bits);
}
void* fontHandle(const uint8_t* font, uint32_t at) {
    return TARHandle::Get(SHAPE_rd32(font + at));
}
// Drops the handle that was stored before, but not the object behind it. A caller that owns the
// object has to free it first, while the handle can still be resolved.
void setFontHandle(uint8_t* font, uint32_t at, void* p) {
    TARHandle::Drop(SHAPE_rd32(font + at));
    SHAPE_wr32(font + at, TARHandle::Of(p));
}

// The shared text batch and the globals Begin copies from the font.
struct Batch {
    FontVertex* vertices = nullptr;
    uint16_t* indices = nullptr;
    // Counted in glyphs: a glyph takes 4 vertices and 6 indices.
    uint32_t capacity = 0;
    uint32_t vertexCount = 0, indexCount = 0;
    // Counts Prepare calls not yet matched by Release, so a font prepared twice counts twice.
    uint32_t prepared = 0;
    float z = 0, rhw = 1, sx = 1, sy = 1, uo = 0, vo = 0, invW = 1, invH = 1;
    uint32_t colour = 0xFFFFFFFFu;
};
Batch gTextBatch;
GeoPrimState gTextState;
TextureStageStateBlock gTextStages;
// Zero means not chosen yet; ShapeType then works it out.
int gTextShapeType = 0;

// Free is given the block sizes, which are computed from the capacity, so the capacity may be
// reset only afterwards.
void freeTextArrays() {
    Free(gTextBatch.vertices, gTextBatch.capacity * 4 * uint32_t(sizeof(FontVertex)));
    Free(gTextBatch.indices, gTextBatch.capacity * 6 * 2);
    gTextBatch.vertices = nullptr;
    gTextBatch.indices = nullptr;
    gTextBatch.capacity = gTextBatch.vertexCount = gTextBatch.indexCount = 0;
}

// Leaves either both arrays or none. The capacity is read when the arrays are made, so a later
// change in the context takes effect only after they have been freed. The 1024 glyphs used without
// a context need 1024 x 6 x 2 = 12288 bytes of indices.
bool allocTextArrays() {
    if (gTextBatch.vertices && gTextBatch.indices) return true;
    const Context* context = Context::Get();
    const uint32_t capacity = context ? context->GetFontGlyphCapacity() : 1024;
    gTextBatch.capacity = capacity;
    gTextBatch.vertices = static_cast<FontVertex*>(
        Alloc(capacity * 4 * uint32_t(sizeof(FontVertex)), "Font vertices"));
    gTextBatch.indices = static_cast<uint16_t*>(Alloc(capacity * 6 * 2, "Font indices"));
    if (gTextBatch.vertices && gTextBatch.indices) return true;
    freeTextArrays();
    return false;
}

void setUpTextState() {
    gTextState.SetDefaults();
    gTextState.SetPrimitiveType(PT_TRIANGLELIST);
    gTextState.SetAlphaBlendMode(1);
    gTextState.SetAlphaTestMethod(CMP_GREATER);
    gTextState.SetCullEnable(0);
    // Just a starting value: Begin sets the depth test and depth writing for each font.
    gTextState.SetDepthTestMethod(CMP_LESSEQUAL);
    gTextState.SetShading(1);
    gTextState.SetTextureEnable(1);
    gTextState.SetTransparencyMethod(1);
    gTextStages.Init();
    const PCCaps* caps = PC::GetCurrentCaps();
    // Missing capabilities count as support for modulation. Without it the stage passes on one
    // argument alone instead of texture times vertex colour.
    const bool modulate = !caps || (caps->deviceCaps.TextureOpCaps & TEXOPCAPS_MODULATE);
    gTextStages.values[0][0] = gTextStages.values[4][0] = modulate ? TOP_MODULATE : TOP_SELECTARG1;
    gTextStages.values[2][0] = gTextStages.values[6][0] = TA_TEXTURE;
    gTextStages.values[3][0] = gTextStages.values[7][0] = TA_DIFFUSE;
    gTextStages.lastStage = 0;
}

// Frees the texture first and then the converted image it was made from, and clears both handles.
// The record of the prepared image is left to the caller, which replaces or clears it.
void releaseFontTexture(uint8_t* font) {
    if (auto* tar = static_cast<TAR*>(fontHandle(font, kTexture))) {
        tar->Release();
        Free(tar, sizeof(TAR));
    }
    setFontHandle(font, kTexture, nullptr);
    FONT_freeshape(static_cast<ShapeRecord*>(fontHandle(font, kConverted)));
    setFontHandle(font, kConverted, nullptr);
}

// The test for n > 0 is needed because 0 would pass the bit test. 64 & 63 is 0, while 96 & 95
// leaves 64.
bool isPowerOfTwo(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

void drawGlyphSlot(uint8_t* font, const uint8_t* glyph, float x, float y) {
    Font::DrawGlyph(font, glyph, x, y);
}
void beginSlot(uint8_t* font) {
    Font::Begin(font);
}
int endSlot(uint8_t* font) {
    return Font::End(font);
}
int prepareSlot(uint8_t* font) {
    return Font::Prepare(font);
}
void releaseSlot(uint8_t* font) {
    Font::Release(font);
}

// The order is fixed by position. Begin and release share a signature, as do end and prepare, so
// swapping either pair would still compile.
const BitFontDriver kFontOperations = {&drawGlyphSlot, &beginSlot, &endSlot, &prepareSlot,
                                       &releaseSlot};
const Font::DriverTable kFontTable = {&kFontOperations, uint32_t(sizeof(FontVertex)),
                                      &Font::DrawGlyphs};

} // namespace font_driver_detail

using namespace font_driver_detail;

namespace QVGL::Font {

// Returns 2 on each path, even without a texture or memory for the batch; the missing memory is
// only reported. Calls have to be balanced by Release, which frees the arrays at the last one.
int Prepare(uint8_t* font) {
    if (!font) return 2;
    gTextBatch.prepared += 1;
    const uint32_t imageAt = SHAPE_rd32(font + 28);
    auto* image = imageAt ? reinterpret_cast<ShapeRecord*>(font + imageAt) : nullptr;
    // Images are compared by address, so pixels changed in place do not lead to a new texture.
    if (image && fontHandle(font, kPreparedImage) != image) {
        releaseFontTexture(font);
        const bool direct =
            TAR::DeviceTakes(TAR::FormatOfShape(image)) && isPowerOfTwo(SHAPE_height(image));
        TAR* tar = nullptr;
        if (direct) {
            tar = static_cast<TAR*>(Alloc(sizeof(TAR), "Font TAR"));
            if (tar) tar->InitFromShape(image);
        } else if (ShapeRecord* copy = FONT_convertshapetype(image)) {
            // The copy is kept with the font because its size is needed for the texture
            // coordinates below.
            setFontHandle(font, kConverted, copy);
            tar = TAR::CreateFromShape(copy);
        }
        setFontHandle(font, kTexture, tar);
        // Recorded even when no texture came out, so a failed image is not tried again until
        // Release clears the record or the font has another image.
        setFontHandle(font, kPreparedImage, image);
    }
    // The size must be that of the image behind the texture. If 100 rows were padded to 128,
    // dividing by 100 would put the glyphs in the wrong rows.
    const ShapeRecord* used = static_cast<const ShapeRecord*>(fontHandle(font, kConverted));
    if (!used) used = image;
    const int width = used ? SHAPE_width(used) : 0, height = used ? SHAPE_height(used) : 0;
    setFontFloat(font, kInvWidth, width ? 1.0f / float(width) : 0.0f);
    setFontFloat(font, kInvHeight, height ? 1.0f / float(height) : 0.0f);
    // Depth, offsets and scale go back to neutral on each call, so settings made earlier in the
    // font block are lost here.
    setFontFloat(font, kZ, 0.0f);
    setFontFloat(font, kRhw, 1.0f);
    setFontFloat(font, kUOffset, 0.0f);
    setFontFloat(font, kVOffset, 0.0f);
    setFontFloat(font, kScaleX, 1.0f);
    setFontFloat(font, kScaleY, 1.0f);
    setUpTextState();
    if (!allocTextArrays()) ReportError(0, "INTERNAL ERROR: no memory for the text batch\n");
    return 2;
}

void Release(uint8_t* font) {
    if (!font) return;
    releaseFontTexture(font);
    setFontHandle(font, kPreparedImage, nullptr);
    if (gTextBatch.prepared > 0 && --gTextBatch.prepared == 0) freeTextArrays();
}

// Starts an empty batch. The font's values are copied once, so changing the font block afterwards
// has no effect until the next Begin. A null font still sets the device state, but the batch keeps
// the values of the font before it.
void Begin(uint8_t* font) {
    gTextBatch.vertexCount = gTextBatch.indexCount = 0;
    Device::SetVertexShaderHandle(kFvf);
    auto* tar = font ? static_cast<TAR*>(fontHandle(font, kTexture)) : nullptr;
    // Has to be set before Bind below, so that the texture is bound with this font's filter.
    if (tar) tar->filter = font && SHAPE_rd32(font + kFiltering) == 1 ? TEXF_LINEAR : TEXF_POINT;
    const bool depthTested = font && SHAPE_rd32(font + kDepthMode) == 1;
    gTextState.SetZWriteEnable(depthTested ? 1 : 0);
    gTextState.SetDepthTestMethod(depthTested ? CMP_LESSEQUAL : CMP_ALWAYS);
    gTextState.Apply();
    Device::ClearPixelShader();
    gTextStages.Apply();
    if (tar) tar->Bind();
    Runner::SwitchOffLightingAndFog();
    if (!font) return;
    gTextBatch.z = fontFloat(font, kZ);
    gTextBatch.rhw = fontFloat(font, kRhw);
    gTextBatch.sx = fontFloat(font, kScaleX);
    gTextBatch.sy = fontFloat(font, kScaleY);
    gTextBatch.uo = fontFloat(font, kUOffset);
    gTextBatch.vo = fontFloat(font, kVOffset);
    gTextBatch.invW = fontFloat(font, kInvWidth);
    gTextBatch.invH = fontFloat(font, kInvHeight);
    gTextBatch.colour = SHAPE_rd32(font + kColour);
}

// Takes position, scale and colour from the batch, not from the font argument, so Begin must have
// run for the right font.
void DrawGlyph(uint8_t*, const uint8_t* glyph, float x, float y) {
    // A batch is as long as the glyph capacity: a glyph past it is not drawn (the font layer
    // splits longer texts into several passes).
    if (!glyph || !gTextBatch.vertices || gTextBatch.vertexCount / 4 >= gTextBatch.capacity) return;
    const uint32_t v = gTextBatch.vertexCount;
    uint16_t* i = gTextBatch.indices + gTextBatch.indexCount;
    // Corners run top left, top right, bottom right, bottom left. The two triangles share the edge
    // from 1 to 3; for the second glyph, with v = 4, the indices are 4, 5, 7, 7, 5, 6.
    const uint16_t quad[6] = {0, 1, 3, 3, 1, 2};
    for (int k = 0; k < 6; ++k)
        i[k] = uint16_t(v + quad[k]);
    const float w = glyph[2], h = glyph[3];
    const float gx = SHAPE_rd16(glyph + 4), gy = SHAPE_rd16(glyph + 6);
    // The offsets are signed bytes: 0xFE moves the glyph by -2.
    const float xo = int8_t(glyph[9]), yo = int8_t(glyph[10]);
    // Scale applies to offset and size but not to the given position. With x = 10, offset -1,
    // width 8 and scale 2, the quad runs from 8 to 24.
    const float left = x + xo * gTextBatch.sx, right = x + (xo + w) * gTextBatch.sx;
    const float top = y + yo * gTextBatch.sy, bottom = y + (yo + h) * gTextBatch.sy;
    // The offset is in texels, added before the division by the image size. With no offset, a
    // glyph 8 wide at 32 in an image 128 wide runs from 0.25 to 0.3125.
    const float u0 = (gx + gTextBatch.uo) * gTextBatch.invW,
                u1 = (gx + w + gTextBatch.uo) * gTextBatch.invW;
    const float v0 = (gy + gTextBatch.vo) * gTextBatch.invH,
                v1 = (gy + h + gTextBatch.vo) * gTextBatch.invH;
    FontVertex* out = gTextBatch.vertices + v;
    const float corners[4][4] = {
        {left, top, u0, v0}, {right, top, u1, v0}, {right, bottom, u1, v1}, {left, bottom, u0, v1}};
    for (int k = 0; k < 4; ++k)
        out[k] = FontVertex{corners[k][0],     corners[k][1], gTextBatch.z, gTextBatch.rhw,
                            gTextBatch.colour, corners[k][2], corners[k][3]};
    gTextBatch.vertexCount += 4;
    gTextBatch.indexCount += 6;
}

void DrawGlyphs(uint8_t* font, const GlyphEntry* entries, uint32_t count) {
    for (uint32_t k = 0; entries && k < count; ++k)
        DrawGlyph(font, entries[k].glyph, entries[k].x, entries[k].y);
}

// Returns 0 without drawing for an empty batch, otherwise the result of the draw call. The counts
// are left as they are until the next Begin, so the batch can still be read after the draw.
int End(uint8_t*) {
    Device::SetBaseVertexIndex(0);
    if (gTextBatch.vertexCount == 0) return 0;
    Device::SetPrimitiveType(gTextState.primitiveType);
    return Device::DrawIndexedPrimitiveUP(0, gTextBatch.vertexCount, gTextBatch.vertices,
                                          uint32_t(sizeof(FontVertex)), gTextBatch.indexCount,
                                          gTextBatch.indices);
}

const DriverTable& Driver() {
    return kFontTable;
}
void Install() {
    BITFONT_setDriver(kFontTable.operations);
}

void SetShapeType(int type) {
    gTextShapeType = type;
}
// The first answer is kept, including SHAPE_8888 when there is no display. SetShapeType(0) makes
// the next call work it out again.
int ShapeType() {
    if (gTextShapeType == 0) {
        const PCDisplay* display = Context::GetCurrentDisplay();
        const uint32_t type =
            display ? TAR::ShapeTypeOfFormat(display->GetBackBufferFormat()) : uint32_t(SHAPE_8888);
        gTextShapeType = type ? int(type) : SHAPE_8888;
    }
    return gTextShapeType;
}

// The texture still belongs to the font and is gone after Release or after Prepare with another
// image.
TAR* TextureOf(const uint8_t* font) {
    return font ? static_cast<TAR*>(fontHandle(font, kTexture)) : nullptr;
}
ShapeRecord* ConvertedOf(const uint8_t* font) {
    return font ? static_cast<ShapeRecord*>(fontHandle(font, kConverted)) : nullptr;
}
const FontVertex* Vertices() {
    return gTextBatch.vertices;
}
const uint16_t* Indices() {
    return gTextBatch.indices;
}
uint32_t VertexCount() {
    return gTextBatch.vertexCount;
}
uint32_t IndexCount() {
    return gTextBatch.indexCount;
}
uint32_t GlyphCapacity() {
    return gTextBatch.capacity;
}
uint32_t PreparedFonts() {
    return gTextBatch.prepared;
}

} // namespace QVGL::Font

// Returns a copy in the driver's shape type with its height padded to a power of two, or null on
// failure. The block holds 4 bytes of size, a 16-byte header, the pixels and 4 closing bytes. The
// result points past the size, so it has to go back through FONT_freeshape.
ShapeRecord* FONT_convertshapetype(const ShapeRecord* shape) {
    if (!shape) return nullptr;
    const int type = QVGL::Font::ShapeType();
    ShapeRecord* converted = SHAPE_converttype(shape, type, 0, 0, 0);
    if (!converted) {
        // An image the conversion has no route for is drawn without a texture, not fatal.
        QVGL::ReportError(0, "INTERNAL ERROR: font image of type %d cannot become type %d: %s\n",
                          SHAPE_type(shape), type, SHAPE_lastErrorText());
        return nullptr;
    }
    const int width = SHAPE_width(converted), rows = SHAPE_height(converted);
    int height = 1;
    // Pads the height alone: 100 rows become 128, and the width stays.
    while (height < rows)
        height <<= 1;
    // Rows are laid out by the converted type itself, so they always match its pixels.
    const uint32_t rowBytes = uint32_t(SHAPE_storageBits(SHAPE_bitsOfType(type)) * width / 8);
    // The 24 extra bytes are 4 for the size, 16 for the header and 4 for the closing mark. At 128
    // rows of 256 bytes that makes 32792.
    const uint32_t size = uint32_t(height) * rowBytes + 24;
    auto* block = static_cast<uint8_t*>(QVGL::Alloc(size, "FONT_convertshapetype - Shape"));
    if (!block) {
        SHAPE_free(converted);
        return nullptr;
    }
    // Leaves the padding rows below the image zero.
    std::memset(block, 0, size);
    SHAPE_wr32(block, size);
    auto* out = reinterpret_cast<ShapeRecord*>(block + 4);
    SHAPE_setType(out, type);
    SHAPE_setSize(out, width, height);
    // The source's position, without mip levels or a pixel layout the copy does not have.
    SHAPE_setFlags(out, SHAPE_flags(shape) &
                            ~(0xF0000000u | SHAPE_FLAG_ELSEWHERE | SHAPE_FLAG_SWIZZLED));
    uint8_t* pixels = block + 4 + 16;
    const uint8_t* source = SHAPE_pixels(converted);
    const int sourcePitch = SHAPE_getPitch(converted);
    // Copied row by row because the source's pitch may differ from the packed row length of the
    // copy.
    for (int y = 0; y < rows; ++y)
        std::memcpy(pixels + size_t(y) * rowBytes, source + size_t(y) * size_t(sourcePitch),
                    rowBytes);
    std::memcpy(pixels + size_t(height) * rowBytes, "CSHP", 4);
    SHAPE_free(converted);
    return out;
}

// Reads the block size from the 4 bytes in front of the shape, so it may be given only what
// FONT_convertshapetype returned, or null.
void FONT_freeshape(ShapeRecord* shape) {
    if (!shape) return;
    uint8_t* block = SHAPE_bytes(shape) - 4;
    QVGL::Free(block, SHAPE_rd32(block));
}
