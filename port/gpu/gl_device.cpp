// The OpenGL back end of the graphics device.
#include "port/gpu/adapter_base.h"
#include "port/gpu/device_common.h"
#include "port/gpu/gl_context.h"
#include "port/gpu/gl_shaders.h"
#include "port/window/window.h"

#include "port/gpu/gl_api.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace port::gpu {

Direct3D* CreateGlAdapter();
bool GlReadPixels(Device* device, uint32_t* out, uint32_t width, uint32_t height);
bool GlFinish(Device* device);
bool GlDrawCounters(Device* device, DrawCounters* out);
bool GlPlainDraws(Device* device, VertexBuffer* buffer, uint32_t stride, uint32_t trianglesPerDraw,
                  uint32_t draws, uint32_t vertexCount, PlainDrawState* state,
                  const PlainStateChange* changes, uint32_t changeCount);

namespace gl_device_detail {

const AdapterModel& neutral() {
    static const AdapterModel model = AdapterModel::Neutral();
    return model;
}

int gLiveDefault = 0;

GLenum glPrimitive(PrimitiveType type) {
    switch (type) {
    case PT_POINTLIST:
        return GL_POINTS;
    case PT_LINELIST:
        return GL_LINES;
    case PT_LINESTRIP:
        return GL_LINE_STRIP;
    case PT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case PT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

// Vertices used by a number of primitives (0 for a type with no row).
uint32_t verticesFor(PrimitiveType type, uint32_t primitives) {
    if (primitives == 0) return 0;
    switch (type) {
    case PT_POINTLIST:
        return primitives;
    case PT_LINELIST:
        return primitives * 2;
    case PT_LINESTRIP:
        return primitives + 1;
    case PT_TRIANGLELIST:
        return primitives * 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN:
        return primitives + 2;
    default:
        return 0;
    }
}

GLenum glCompare(uint32_t func) {
    return (func >= CMP_NEVER && func <= CMP_ALWAYS) ? GLenum(GL_NEVER + (func - 1)) : GL_ALWAYS;
}

GLenum glBlendFactor(uint32_t blend, bool source) {
    switch (blend) {
    case BLEND_ZERO:
        return GL_ZERO;
    case BLEND_ONE:
        return GL_ONE;
    case BLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    case BLEND_BOTHSRCALPHA:
        return source ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_BOTHINVSRCALPHA:
        return source ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    default:
        return source ? GL_ONE : GL_ZERO;
    }
}

GLenum toGlBlendOp(uint32_t op) {
    switch (op) {
    case BLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case BLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case BLENDOP_MIN:
        return GL_MIN;
    case BLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

GLenum toGlStencilOp(uint32_t op) {
    switch (op) {
    case 2:
        return GL_ZERO;
    case 3:
        return GL_REPLACE;
    case 4:
        return GL_INCR;
    case 5:
        return GL_DECR;
    case 6:
        return GL_INVERT;
    case 7:
        return GL_INCR_WRAP;
    case 8:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

void argbToFloats(uint32_t argb, float* out) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

bool isDxt(uint32_t format) {
    return format == FMT_DXT1 || format == FMT_DXT2 || format == FMT_DXT3 || format == FMT_DXT4 ||
           format == FMT_DXT5;
}

uint32_t texelBytes(uint32_t format) {
    switch (format) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
        return 4;
    case FMT_R8G8B8:
        return 3;
    case FMT_A8:
    case FMT_P8:
    case FMT_L8:
        return 1;
    default:
        return 2;
    }
}

// Row pitch and row count of a level as stored: texel rows, or rows of 4x4 blocks.
void levelLayout(uint32_t format, uint32_t w, uint32_t h, uint32_t* pitch, uint32_t* rows) {
    if (isDxt(format)) {
        *pitch = ((w + 3) / 4) * (format == FMT_DXT1 ? 8 : 16);
        *rows = (h + 3) / 4;
    } else {
        *pitch = w * texelBytes(format);
        *rows = h;
    }
}

uint32_t expand(uint32_t v, int bits) {
    const uint32_t max = (1u << bits) - 1;
    return (v * 255 + max / 2) / max;
}

// One texel of an uncompressed format as R, G, B, A bytes.
void texelToRgba(uint32_t format, const uint8_t* p, uint8_t* out) {
    uint32_t v = 0;
    std::memcpy(&v, p, texelBytes(format));
    uint32_t r = 255, g = 255, b = 255, a = 255;
    switch (format) {
    case FMT_A8R8G8B8:
        a = v >> 24;
        [[fallthrough]];
    case FMT_X8R8G8B8:
    case FMT_R8G8B8:
        r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        break;
    case FMT_R5G6B5:
        r = expand((v >> 11) & 31, 5), g = expand((v >> 5) & 63, 6), b = expand(v & 31, 5);
        break;
    case FMT_A1R5G5B5:
        a = (v & 0x8000) ? 255 : 0;
        [[fallthrough]];
    case FMT_X1R5G5B5:
        r = expand((v >> 10) & 31, 5), g = expand((v >> 5) & 31, 5), b = expand(v & 31, 5);
        break;
    case FMT_A4R4G4B4:
        a = expand(v >> 12, 4);
        [[fallthrough]];
    case FMT_X4R4G4B4:
        r = expand((v >> 8) & 15, 4), g = expand((v >> 4) & 15, 4), b = expand(v & 15, 4);
        break;
    case FMT_A8:
        r = g = b = 0, a = v & 0xFF;
        break;
    case FMT_L8:
        r = g = b = v & 0xFF;
        break;
    case FMT_A8L8:
        r = g = b = v & 0xFF, a = (v >> 8) & 0xFF;
        break;
    default:
        break;
    }
    out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b), out[3] = uint8_t(a);
}

void unpack565(uint16_t c, uint32_t* rgb) {
    rgb[0] = expand(c >> 11, 5), rgb[1] = expand((c >> 5) & 63, 6), rgb[2] = expand(c & 31, 5);
}

// Decompresses one level of DXT blocks into RGBA bytes.
void decodeDxt(uint32_t format, const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* out) {
    const bool dxt1 = format == FMT_DXT1;
    const bool explicitAlpha = format == FMT_DXT2 || format == FMT_DXT3;
    const uint32_t blockBytes = dxt1 ? 8 : 16;
    for (uint32_t by = 0; by < (h + 3) / 4; ++by)
        for (uint32_t bx = 0; bx < (w + 3) / 4; ++bx) {
            const uint8_t* b = blocks + (size_t(by) * ((w + 3) / 4) + bx) * blockBytes;
            const uint8_t* colour = dxt1 ? b : b + 8;
            uint8_t alpha[16];
            std::memset(alpha, 255, sizeof alpha);
            if (explicitAlpha) {
                for (int i = 0; i < 16; ++i)
                    alpha[i] = uint8_t(expand((b[i / 2] >> ((i & 1) * 4)) & 15, 4));
            } else if (!dxt1) {
                uint32_t ramp[8] = {b[0], b[1]};
                for (int i = 2; i < 8; ++i)
                    ramp[i] = b[0] > b[1] ? ((8 - i) * b[0] + (i - 1) * b[1]) / 7
                              : i < 6     ? ((6 - i) * b[0] + (i - 1) * b[1]) / 5
                              : i == 6    ? 0
                                          : 255;
                uint64_t codes = 0;
                for (int i = 0; i < 6; ++i)
                    codes |= uint64_t(b[2 + i]) << (8 * i);
                for (int i = 0; i < 16; ++i)
                    alpha[i] = uint8_t(ramp[(codes >> (3 * i)) & 7]);
            }
            const uint16_t c0 = uint16_t(colour[0] | colour[1] << 8);
            const uint16_t c1 = uint16_t(colour[2] | colour[3] << 8);
            uint32_t palette[4][4];
            unpack565(c0, palette[0]);
            unpack565(c1, palette[1]);
            const bool four = !dxt1 || c0 > c1;
            for (int k = 0; k < 3; ++k) {
                if (four) {
                    palette[2][k] = (2 * palette[0][k] + palette[1][k]) / 3;
                    palette[3][k] = (palette[0][k] + 2 * palette[1][k]) / 3;
                } else {
                    palette[2][k] = (palette[0][k] + palette[1][k]) / 2;
                    palette[3][k] = 0;
                }
            }
            for (int k = 0; k < 4; ++k)
                palette[k][3] = 255;
            if (!four) palette[3][3] = 0;
            const uint32_t bits = uint32_t(colour[4]) | uint32_t(colour[5]) << 8 |
                                  uint32_t(colour[6]) << 16 | uint32_t(colour[7]) << 24;
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                if (x >= w || y >= h) continue;
                const uint32_t* c = palette[(bits >> (2 * i)) & 3];
                uint8_t* o = out + (size_t(y) * w + x) * 4;
                o[0] = uint8_t(c[0]), o[1] = uint8_t(c[1]), o[2] = uint8_t(c[2]);
                o[3] = uint8_t(dxt1 ? c[3] : alpha[i]);
            }
        }
}

struct Palettes {
    std::unordered_map<uint32_t, std::vector<PaletteEntry>> entries;
    std::unordered_map<uint32_t, uint32_t> versions;
    uint32_t current = 0;
};

class GlTexture;

// A level of a texture seen as a surface; its references are the texture's.
class GlLevelSurface final : public Surface {
  public:
    GlLevelSurface(GlTexture* texture, uint32_t level) : texture_(texture), level_(level) {}
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetDesc(SurfaceDesc* desc) override;
    HRESULT LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
    HRESULT UnlockRect() override;
    GlTexture* texture() const { return texture_; }
    uint32_t level() const { return level_; }

  private:
    GlTexture* texture_;
    uint32_t level_;
};

// How the driver takes a format's texels as they are stored: its internal format, the layout of
// the data, and where sampling finds red, green, blue and alpha (formats without alpha read as
// opaque). False for the palettised and compressed formats.
struct DirectFormat {
    GLint internal;
    GLenum format, type;
    GLint swizzle[4];
};
bool directFormat(uint32_t format, DirectFormat* out) {
    constexpr GLint kR = GL_RED, kG = GL_GREEN, kB = GL_BLUE, kA = GL_ALPHA, k0 = GL_ZERO,
                    k1 = GL_ONE;
    switch (format) {
    case FMT_A8R8G8B8:
        *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {kR, kG, kB, kA}};
        return true;
    case FMT_X8R8G8B8:
        *out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, {kR, kG, kB, k1}};
        return true;
    case FMT_R8G8B8:
        *out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {kR, kG, kB, k1}};
        return true;
    case FMT_R5G6B5:
        *out = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {kR, kG, kB, k1}};
        return true;
    case FMT_A1R5G5B5:
        *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {kR, kG, kB, kA}};
        return true;
    case FMT_X1R5G5B5:
        *out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {kR, kG, kB, k1}};
        return true;
    case FMT_A4R4G4B4:
        *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {kR, kG, kB, kA}};
        return true;
    case FMT_X4R4G4B4:
        *out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {kR, kG, kB, k1}};
        return true;
    case FMT_A8:
        *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {k0, k0, k0, kR}};
        return true;
    case FMT_L8:
        *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {kR, kR, kR, k1}};
        return true;
    case FMT_A8L8:
        *out = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {kR, kR, kR, kG}};
        return true;
    default:
        return false;
    }
}

class GlTexture final : public Texture {
  public:
    // A render-target texture keeps its levels in OpenGL only: it is drawn into, never locked.
    GlTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format, Pool pool,
              bool renderTarget)
        : format_(format), pool_(pool), renderTarget_(renderTarget) {
        for (uint32_t i = 0; i < levels; ++i) {
            Level level;
            level.width = width >> i ? width >> i : 1;
            level.height = height >> i ? height >> i : 1;
            levelLayout(format, level.width, level.height, &level.pitch, &level.rows);
            if (!renderTarget) level.data.assign(size_t(level.pitch) * level.rows, 0);
            levels_.push_back(std::move(level));
        }
        for (uint32_t i = 0; i < levels; ++i)
            surfaces_.push_back(std::make_unique<GlLevelSurface>(this, i));
        glGenTextures(1, &name_);
        if (renderTarget) {
            glBindTexture(GL_TEXTURE_2D, name_);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels_.size()) - 1);
            // Formats without alpha read as opaque, in sampling and in blending alike.
            const GLenum internal = format == FMT_A8R8G8B8 ? GL_RGBA8 : GL_RGB8;
            for (size_t i = 0; i < levels_.size(); ++i)
                glTexImage2D(GL_TEXTURE_2D, GLint(i), GLint(internal), GLsizei(levels_[i].width),
                             GLsizei(levels_[i].height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            dirty_ = false;
            allocated_ = true;
        }
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) {
            glDeleteTextures(1, &name_);
            delete this;
        }
        return left;
    }
    uint32_t GetLevelCount() override { return uint32_t(levels_.size()); }
    HRESULT GetLevelDesc(uint32_t level, SurfaceDesc* desc) override {
        if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
        const Level& l = levels_[level];
        const uint32_t usage = renderTarget_ ? USAGE_RENDERTARGET : 0;
        *desc = SurfaceDesc{format_, RTYPE_TEXTURE, usage,   pool_, l.pitch * l.rows,
                            0,       l.width,       l.height};
        return D3D_OK;
    }
    HRESULT GetSurfaceLevel(uint32_t level, Surface** surface) override {
        if (!surface || level >= levels_.size()) return D3DERR_INVALIDCALL;
        AddRef();
        *surface = surfaces_[level].get();
        return D3D_OK;
    }
    // A rectangle locks that part of the level only (the pointer is its top left texel; blocks
    // of a compressed format, and the palettised format, lock the whole level): the next upload
    // sends the rectangles locked since the last one, not the whole level. A read-only lock
    // changes nothing to upload.
    HRESULT LockRect(uint32_t level, LockedRect* locked, const Rect* rect,
                     uint32_t flags) override {
        if (!locked || level >= levels_.size() || renderTarget_) return D3DERR_INVALIDCALL;
        Level& l = levels_[level];
        Rect area{0, 0, int32_t(l.width), int32_t(l.height)};
        const bool partial = rect && !isDxt(format_) && format_ != FMT_P8;
        if (partial) {
            if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
                rect->top >= rect->bottom || uint32_t(rect->right) > l.width ||
                uint32_t(rect->bottom) > l.height)
                return D3DERR_INVALIDCALL;
            area = *rect;
        }
        // A texture locked again after it went to the driver changes during play: its texels
        // come back from the driver once and are kept from then on.
        if (allocated_ && !kept_) keepTexels();
        l.lockReadOnly = (flags & LOCK_READONLY) != 0;
        l.locked = area;
        locked->Pitch = int32_t(l.pitch);
        locked->pBits = l.data.data() + size_t(area.top) * l.pitch +
                        size_t(area.left) * (partial ? texelBytes(format_) : 0);
        return D3D_OK;
    }
    HRESULT UnlockRect(uint32_t level) override {
        if (level >= levels_.size() || renderTarget_) return D3DERR_INVALIDCALL;
        Level& l = levels_[level];
        if (l.lockReadOnly) return D3D_OK;
        if (l.dirty) {
            l.changed.left = std::min(l.changed.left, l.locked.left);
            l.changed.top = std::min(l.changed.top, l.locked.top);
            l.changed.right = std::max(l.changed.right, l.locked.right);
            l.changed.bottom = std::max(l.changed.bottom, l.locked.bottom);
        } else {
            l.changed = l.locked;
        }
        l.dirty = true;
        dirty_ = true;
        return D3D_OK;
    }

    // Whether the next bind uploads (after a lock, or a palette change of a palettised texture).
    bool stale(const Palettes& palettes) const {
        if (dirty_) return true;
        if (format_ != FMT_P8) return false;
        auto v = palettes.versions.find(palettes.current);
        const uint32_t version = v == palettes.versions.end() ? 0 : v->second;
        return palettes.current != palette_ || version != paletteVersion_;
    }
    // Binds the texture to the active unit, uploading what changed: the levels locked since the
    // last upload, and a palettised texture whole again when its palette changed. The formats the
    // driver reads as they are go to it unconverted. A texture that is not locked during play
    // keeps no texels of its own once the driver has them.
    void bind(const Palettes& palettes, bool s3tc) {
        glBindTexture(GL_TEXTURE_2D, name_);
        uint32_t paletteVersion = 0;
        if (format_ == FMT_P8) {
            auto v = palettes.versions.find(palettes.current);
            paletteVersion = v == palettes.versions.end() ? 0 : v->second;
            if (palettes.current != palette_ || paletteVersion != paletteVersion_) {
                dirty_ = true;
                for (Level& l : levels_)
                    l.dirty = true;
            }
        }
        if (!dirty_) return;
        dirty_ = false;
        palette_ = palettes.current;
        paletteVersion_ = paletteVersion;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        DirectFormat direct{};
        const bool isDirect = directFormat(format_, &direct);
        const bool compressed = isDxt(format_) && s3tc;
        if (!allocated_) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels_.size()) - 1);
            if (isDirect) {
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, direct.swizzle[0]);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, direct.swizzle[1]);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, direct.swizzle[2]);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, direct.swizzle[3]);
            }
        }
        const std::vector<PaletteEntry>* palette = nullptr;
        if (format_ == FMT_P8) {
            auto found = palettes.entries.find(palettes.current);
            if (found != palettes.entries.end()) palette = &found->second;
        }
        std::vector<uint8_t> rgba;
        for (size_t i = 0; i < levels_.size(); ++i) {
            Level& l = levels_[i];
            if (allocated_ && !l.dirty) continue;
            l.dirty = false;
            const GLsizei w = GLsizei(l.width), h = GLsizei(l.height);
            if (compressed) {
                const GLenum internal = format_ == FMT_DXT1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                                        : (format_ == FMT_DXT2 || format_ == FMT_DXT3)
                                            ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                            : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
                glCompressedTexImage2D(GL_TEXTURE_2D, GLint(i), internal, w, h, 0,
                                       GLsizei(l.data.size()), l.data.data());
                continue;
            }
            const void* pixels = l.data.data();
            GLenum format = direct.format, type = direct.type;
            GLint internal = direct.internal;
            if (!isDirect) {
                rgba.resize(size_t(l.width) * l.height * 4);
                if (isDxt(format_)) {
                    decodeDxt(format_, l.data.data(), l.width, l.height, rgba.data());
                } else {
                    // Palettised: each index through the current palette (grey without one).
                    PaletteEntry table[256];
                    for (int k = 0; k < 256; ++k)
                        table[k] = palette && size_t(k) < palette->size()
                                       ? (*palette)[size_t(k)]
                                       : PaletteEntry{uint8_t(k), uint8_t(k), uint8_t(k), 255};
                    for (uint32_t y = 0; y < l.height; ++y) {
                        const uint8_t* row = &l.data[size_t(y) * l.pitch];
                        uint8_t* o = &rgba[size_t(y) * l.width * 4];
                        for (uint32_t x = 0; x < l.width; ++x, o += 4) {
                            const PaletteEntry e = table[row[x]];
                            o[0] = e.peRed, o[1] = e.peGreen, o[2] = e.peBlue, o[3] = e.peFlags;
                        }
                    }
                }
                pixels = rgba.data();
                format = GL_RGBA, type = GL_UNSIGNED_BYTE, internal = GL_RGBA8;
            }
            if (allocated_ && isDirect) {
                // Only the rectangles locked since the last upload, read from the level's rows.
                const Rect& c = l.changed;
                const uint32_t texel = texelBytes(format_);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(l.pitch / texel));
                glTexSubImage2D(GL_TEXTURE_2D, GLint(i), c.left, c.top, c.right - c.left,
                                c.bottom - c.top, format, type,
                                l.data.data() + size_t(c.top) * l.pitch + size_t(c.left) * texel);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            } else if (allocated_)
                glTexSubImage2D(GL_TEXTURE_2D, GLint(i), 0, 0, w, h, format, type, pixels);
            else
                glTexImage2D(GL_TEXTURE_2D, GLint(i), internal, w, h, 0, format, type, pixels);
        }
        allocated_ = true;
        // The driver has the texels now. Those of a palettised texture are kept for the next
        // palette, and DXT blocks the driver decoded itself could not be read back as blocks.
        if (!kept_ && (isDirect || compressed))
            for (Level& l : levels_)
                std::vector<uint8_t>().swap(l.data);
    }

    struct Level {
        uint32_t width = 0, height = 0, pitch = 0, rows = 0;
        std::vector<uint8_t> data; // empty while only the driver holds the texels
        bool dirty = true;         // locked since the last upload
        Rect changed{};            // the part of the level locked since the last upload
        Rect locked{};             // the part the lock in progress holds
        bool lockReadOnly = false;
    };
    uint32_t format() const { return format_; }
    Pool pool() const { return pool_; }
    GLuint name() const { return name_; }
    bool renderTarget() const { return renderTarget_; }
    const Level& level(uint32_t i) const { return levels_[i]; }

  private:
    // From the first lock after the driver took the texels: reads them back into the levels
    // and keeps them there.
    void keepTexels() {
        kept_ = true;
        if (!levels_.front().data.empty()) return;
        DirectFormat direct{};
        const bool isDirect = directFormat(format_, &direct);
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, name_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (size_t i = 0; i < levels_.size(); ++i) {
            Level& l = levels_[i];
            l.data.assign(size_t(l.pitch) * l.rows, 0);
            if (isDirect)
                glGetTexImage(GL_TEXTURE_2D, GLint(i), direct.format, direct.type, l.data.data());
            else
                glGetCompressedTexImage(GL_TEXTURE_2D, GLint(i), l.data.data());
        }
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    }

    uint32_t format_;
    Pool pool_;
    bool renderTarget_;
    std::vector<Level> levels_;
    std::vector<std::unique_ptr<GlLevelSurface>> surfaces_;
    GLuint name_ = 0;
    uint32_t refs_ = 1;
    bool dirty_ = true;
    bool allocated_ = false; // the driver holds storage for every level
    bool kept_ = false;      // locked during play: its texels stay here beside the driver's
    uint32_t palette_ = 0xFFFFFFFFu, paletteVersion_ = 0;
};

uint32_t GlLevelSurface::AddRef() {
    return texture_->AddRef();
}
uint32_t GlLevelSurface::Release() {
    return texture_->Release();
}
HRESULT GlLevelSurface::GetDesc(SurfaceDesc* desc) {
    return texture_->GetLevelDesc(level_, desc);
}
HRESULT GlLevelSurface::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
    return texture_->LockRect(level_, locked, rect, flags);
}
HRESULT GlLevelSurface::UnlockRect() {
    return texture_->UnlockRect(level_);
}

// One element of a declaration: where an input register comes from.
struct DeclElement {
    uint32_t stream, reg, type, offset;
};

bool parseDeclaration(const uint32_t* tokens, std::vector<DeclElement>* out) {
    uint32_t stream = 0, offset = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t t = tokens[i];
        if (t == VSD_END) return true;
        const uint32_t kind = t >> 29;
        if (kind == 1) {
            stream = t & 0xF;
            offset = 0;
        } else if (kind == 2) {
            const uint32_t type = (t >> 16) & 0xF;
            const uint32_t reg = t & 0x1F;
            out->push_back(DeclElement{stream, reg, type, offset});
            offset += type == VSDT_D3DCOLOR || type == VSDT_UBYTE4 ? 4 : (type + 1) * 4;
        } else {
            return false;
        }
    }
    return false;
}

GLenum glAddress(uint32_t mode) {
    switch (mode) {
    case TADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case TADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

class GlDevice;

// A buffer whose bytes are written through a lock and copied to its OpenGL buffer when
// unlocked. Once the driver has its bytes, a buffer keeps no copy of its own: a lock reads them
// back for the time it is held. Buffers locked during play are small and few a frame, where
// copies kept for good added up, buffer after buffer, through a whole match.
template <class Base> class GlBuffer final : public Base {
  public:
    GlBuffer(uint32_t length, Pool pool, GLenum target)
        : pool_(pool), target_(target), length_(length), data_(length, 0) {
        glGenBuffers(1, &name_);
        upload();
        if (pool_ == POOL_DEFAULT) ++gLiveDefault;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) {
            if (pool_ == POOL_DEFAULT) --gLiveDefault;
            glDeleteBuffers(1, &name_);
            delete this;
        }
        return left;
    }
    HRESULT Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t) override {
        if (!data || offset > length_) return D3DERR_INVALIDCALL;
        if (size == 0) size = length_ - offset;
        if (size > length_ - offset) return D3DERR_INVALIDCALL;
        if (data_.empty()) readBack();
        *data = data_.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override {
        upload();
        std::vector<uint8_t>().swap(data_);
        return D3D_OK;
    }
    GLuint name() const { return name_; }
    // The index format of an index buffer.
    void setFormat(uint32_t format) { format_ = format; }
    uint32_t format() const { return format_; }
    // Whether the buffer holds a copy of its bytes beside the driver's.
    bool keepsBytes() const { return !data_.empty(); }

  private:
    void upload() {
        // Element buffers bind through the vertex array object; the copy goes through the
        // array target so that no array's index binding changes.
        glBindBuffer(GL_ARRAY_BUFFER, name_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data_.size()), data_.data(), GL_DYNAMIC_DRAW);
        (void)target_;
    }
    // Reads the bytes back from the driver for a lock.
    void readBack() {
        data_.assign(length_, 0);
        glBindBuffer(GL_ARRAY_BUFFER, name_);
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(length_), data_.data());
    }
    Pool pool_;
    GLenum target_;
    uint32_t format_ = 0;
    uint32_t length_;
    std::vector<uint8_t> data_; // empty while only the driver holds the bytes
    GLuint name_ = 0;
    uint32_t refs_ = 1;
};
using GlVertexBuffer = GlBuffer<VertexBuffer>;
using GlIndexBuffer = GlBuffer<IndexBuffer>;

// The back buffer or depth surface: a view of the device's framebuffer. Locking the colour
// buffer reads it back as rows of X8R8G8B8 from the top.
class GlSurface final : public Surface {
  public:
    GlSurface(GlDevice* device, bool depth) : device_(device), depth_(depth) {}
    uint32_t AddRef() override {
        ++gLiveDefault;
        return ++refs_;
    }
    uint32_t Release() override {
        if (refs_ == 0) return 0;
        --gLiveDefault;
        return --refs_;
    }
    HRESULT GetDesc(SurfaceDesc* desc) override;
    HRESULT LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
    HRESULT UnlockRect() override {
        if (!locked_) return D3DERR_INVALIDCALL;
        locked_ = false;
        // A whole frame read back for one grab: not kept until the next.
        std::vector<uint32_t>().swap(pixels_);
        return D3D_OK;
    }

  private:
    GlDevice* device_;
    bool depth_;
    uint32_t refs_ = 0;
    bool locked_ = false;
    std::vector<uint32_t> pixels_;
};

// A colour or depth surface made on its own (CreateRenderTarget, CreateDepthStencilSurface):
// an OpenGL renderbuffer that can be attached as a render target.
class GlTargetSurface final : public Surface {
  public:
    GlTargetSurface(uint32_t width, uint32_t height, uint32_t format, bool depth)
        : width_(width), height_(height), format_(format), depth_(depth) {
        glGenRenderbuffers(1, &name_);
        glBindRenderbuffer(GL_RENDERBUFFER, name_);
        // Depth surfaces always carry a stencil part; colour formats without alpha read as
        // opaque in blending.
        const GLenum internal = depth                    ? GL_DEPTH24_STENCIL8
                                : format == FMT_A8R8G8B8 ? GL_RGBA8
                                                         : GL_RGB8;
        glRenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(width), GLsizei(height));
        ++gLiveDefault;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) {
            --gLiveDefault;
            glDeleteRenderbuffers(1, &name_);
            delete this;
        }
        return left;
    }
    HRESULT GetDesc(SurfaceDesc* desc) override {
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = SurfaceDesc{format_,
                            RTYPE_SURFACE,
                            depth_ ? USAGE_DEPTHSTENCIL : USAGE_RENDERTARGET,
                            POOL_DEFAULT,
                            width_ * height_ * 4,
                            0,
                            width_,
                            height_};
        return D3D_OK;
    }
    // The surface lives in OpenGL only; it is not lockable.
    HRESULT LockRect(LockedRect*, const Rect*, uint32_t) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect() override { return D3DERR_INVALIDCALL; }
    GLuint name() const { return name_; }
    bool depth() const { return depth_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

  private:
    uint32_t width_, height_, format_;
    bool depth_;
    GLuint name_ = 0;
    uint32_t refs_ = 1;
};

// What a surface amounts to as a framebuffer attachment.
struct Attachment {
    GLuint renderbuffer = 0, texture = 0;
    GLint level = 0;
    uint32_t width = 0, height = 0;
};

class GlDevice final : public Device {
  public:
    GlDevice(Direct3D* d3d, GlContext* context, const CreationParameters& creation)
        : d3d_(d3d), context_(context), creation_(creation), back_(this, false),
          depth_(this, true) {
        d3d_->AddRef();
    }
    ~GlDevice() override {
        context_->MakeCurrent();
        for (GlTexture*& t : textures_)
            if (t) t->Release();
        releaseTargets();
        for (auto& entry : programs_)
            glDeleteProgram(entry.second.program);
        if (vao_) glDeleteVertexArrays(1, &vao_);
        if (stream_) glDeleteBuffers(1, &stream_);
        if (streamIndices_) glDeleteBuffers(1, &streamIndices_);
        if (samplers_[0]) glDeleteSamplers(8, samplers_);
        if (targetFbo_) glDeleteFramebuffers(1, &targetFbo_);
        for (GLsync& frame : inFlight_)
            if (frame) glDeleteSync(frame);
        destroyFramebuffer();
        delete context_;
        d3d_->Release();
    }

    bool Init(const PresentParameters& params) {
        if (!context_->MakeCurrent()) return false;
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(1, &stream_);
        glGenBuffers(1, &streamIndices_);
        glGenFramebuffers(1, &targetFbo_);
        glGenSamplers(8, samplers_);
        for (GLuint i = 0; i < 8; ++i)
            glBindSampler(i, samplers_[i]);
        // Flat shading takes the colour of a triangle's first vertex.
        glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        GLint extensions = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
        for (GLint i = 0; i < extensions; ++i) {
            const auto* name =
                reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
            if (name && std::strcmp(name, "GL_EXT_texture_compression_s3tc") == 0) s3tc_ = true;
        }
        if (std::getenv("PITCHSIDE_GL_NO_S3TC")) s3tc_ = false;
        defaultStates();
        return makeFramebuffer(params);
    }

    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    HRESULT Reset(PresentParameters* params) override {
        if (!params) return D3DERR_INVALIDCALL;
        context_->MakeCurrent();
        // The device's own hold on a render target does not keep it from resetting: the
        // targets go back to the back buffer.
        releaseTargets();
        if (gLiveDefault != 0) return D3DERR_INVALIDCALL;
        for (GlTexture*& t : textures_) {
            if (t) t->Release();
            t = nullptr;
        }
        destroyFramebuffer();
        defaultStates();
        return makeFramebuffer(*params) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT Present() override {
        if (!context_->Offscreen()) {
            int w = 0, h = 0;
            context_->DrawableSize(&w, &h);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glDisable(GL_SCISSOR_TEST);
            // The framebuffer's rows run downwards; the window's upwards. At the window's own
            // size the copy is pixel for pixel: no filtering to pay for on a software rasteriser.
            const bool sameSize = w == int(width_) && h == int(height_);
            glBlitFramebuffer(0, 0, GLint(width_), GLint(height_), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                              sameSize ? GL_NEAREST : GL_LINEAR);
            context_->Swap();
            glBindFramebuffer(GL_FRAMEBUFFER, boundFbo_);
        } else {
            throttleOffscreen();
        }
        return D3D_OK;
    }
    HRESULT GetDirect3D(Direct3D** d3d) override { return HandOut(d3d_, d3d); }
    HRESULT GetCreationParameters(CreationParameters* params) override {
        return CopyOut(creation_, params);
    }
    HRESULT GetDeviceCaps(Caps* caps) override { return CopyOut(neutral().caps, caps); }
    HRESULT GetDisplayMode(DisplayMode* mode) override {
        return DeviceDisplayMode(neutral(), windowed_, width_, height_, format_, mode);
    }
    HRESULT GetBackBuffer(uint32_t index, Surface** surface) override {
        if (index >= backBufferCount_) return D3DERR_INVALIDCALL;
        return HandOut<Surface>(&back_, surface);
    }
    HRESULT GetDepthStencilSurface(Surface** surface) override {
        if (!surface || !hasAutoDepth_) return D3DERR_NOTAVAILABLE;
        depth_.AddRef();
        *surface = &depth_;
        return D3D_OK;
    }
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t, int32_t,
                               Surface** surface) override {
        if (!surface) return D3DERR_INVALIDCALL;
        *surface = nullptr;
        if (width == 0 || height == 0 || !colourTargetFormat(format)) return D3DERR_INVALIDCALL;
        context_->MakeCurrent();
        *surface = new GlTargetSurface(width, height, format, false);
        return D3D_OK;
    }
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t,
                                      Surface** surface) override {
        if (!surface) return D3DERR_INVALIDCALL;
        *surface = nullptr;
        if (width == 0 || height == 0 || !neutral().offersDepth(format)) return D3DERR_INVALIDCALL;
        context_->MakeCurrent();
        *surface = new GlTargetSurface(width, height, format, true);
        return D3D_OK;
    }
    // A null colour keeps the current one; a null depth surface draws with no depth buffer.
    HRESULT SetRenderTarget(Surface* colour, Surface* depth) override {
        Surface* newColour = colour ? colour : colourTarget_;
        Attachment c, d;
        if (!describe(newColour, false, &c)) return D3DERR_INVALIDCALL;
        if (depth && !describe(depth, true, &d)) return D3DERR_INVALIDCALL;
        if (depth && (d.width < c.width || d.height < c.height)) return D3DERR_INVALIDCALL;
        if (!bindTarget(newColour, depth, c, d)) {
            Attachment oc, od;
            describe(colourTarget_, false, &oc);
            if (depthTarget_) describe(depthTarget_, true, &od);
            bindTarget(colourTarget_, depthTarget_, oc, od);
            return D3DERR_INVALIDCALL;
        }
        hold(newColour);
        hold(depth);
        letGo(colourTarget_);
        letGo(depthTarget_);
        colourTarget_ = newColour;
        depthTarget_ = depth;
        targetWidth_ = c.width;
        targetHeight_ = c.height;
        hasDepth_ = depth != nullptr;
        // A new target is drawn through a viewport covering it whole.
        viewport_ = Viewport{0, 0, c.width, c.height, 0.0f, 1.0f};
        applyViewport();
        statesDirty_ = true;
        changed(kMisc);
        return D3D_OK;
    }
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t, uint32_t, Pool pool,
                               VertexBuffer** buffer) override {
        if (!buffer || length == 0) return D3DERR_INVALIDCALL;
        *buffer = new GlVertexBuffer(length, pool, GL_ARRAY_BUFFER);
        return D3D_OK;
    }
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t, Format format, Pool pool,
                              IndexBuffer** buffer) override {
        if (!buffer || length == 0 || (format != FMT_INDEX16 && format != FMT_INDEX32))
            return D3DERR_INVALIDCALL;
        auto* ib = new GlIndexBuffer(length, pool, GL_ELEMENT_ARRAY_BUFFER);
        ib->setFormat(format);
        *buffer = ib;
        return D3D_OK;
    }
    HRESULT BeginScene() override {
        if (inScene_) return D3DERR_INVALIDCALL;
        inScene_ = true;
        return D3D_OK;
    }
    HRESULT EndScene() override {
        if (!inScene_) return D3DERR_INVALIDCALL;
        inScene_ = false;
        return D3D_OK;
    }
    HRESULT Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                  uint32_t stencil) override {
        // Depth and stencil cannot be cleared without a depth buffer.
        if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !hasDepth_) return D3DERR_INVALIDCALL;
        if (count > 0 && !rects) return D3DERR_INVALIDCALL;
        // An array of no rectangles names nothing to clear; only no array means the viewport.
        if (count == 0 && rects) return D3D_OK;
        GLbitfield mask = 0;
        if (flags & CLEAR_TARGET) {
            float c[4];
            argbToFloats(colour, c);
            glClearColor(c[0], c[1], c[2], c[3]);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & CLEAR_ZBUFFER) {
            glClearDepth(z);
            glDepthMask(GL_TRUE);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if (flags & CLEAR_STENCIL) {
            glClearStencil(GLint(stencil));
            glStencilMask(0xFFFFFFFFu);
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        if (mask == 0) return D3D_OK;
        // The clear covers the viewport, or the given rectangles cut to it.
        const int32_t vl = int32_t(viewport_.X), vt = int32_t(viewport_.Y);
        const int32_t vr = int32_t(viewport_.X + viewport_.Width);
        const int32_t vb = int32_t(viewport_.Y + viewport_.Height);
        glEnable(GL_SCISSOR_TEST);
        if (!rects) {
            scissor(vl, vt, vr, vb);
            glClear(mask);
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                const Rect& r = rects[i];
                const int32_t left = r.left > vl ? r.left : vl, top = r.top > vt ? r.top : vt;
                const int32_t right = r.right < vr ? r.right : vr;
                const int32_t bottom = r.bottom < vb ? r.bottom : vb;
                if (left >= right || top >= bottom) continue;
                scissor(left, top, right, bottom);
                glClear(mask);
            }
        }
        glDisable(GL_SCISSOR_TEST);
        statesDirty_ = true; // the masks were changed for the clear
        return D3D_OK;
    }
    // A viewport must lie inside the render target.
    HRESULT SetViewport(const Viewport* v) override {
        if (!v) return D3DERR_INVALIDCALL;
        if (uint64_t(v->X) + v->Width > targetWidth_ || uint64_t(v->Y) + v->Height > targetHeight_)
            return D3DERR_INVALIDCALL;
        viewport_ = *v;
        applyViewport();
        changed(kMisc);
        return D3D_OK;
    }
    HRESULT SetTransform(uint32_t state, const float* m) override {
        if (!m) return D3DERR_INVALIDCALL;
        // A matrix set again as it was sends nothing again (draws set all three each time).
        constexpr size_t kBytes = sizeof(float) * 16;
        float* slot = nullptr;
        if (state == TS_VIEW) {
            if (std::memcmp(view_, m, kBytes) == 0) return D3D_OK;
            slot = view_;
            changed(kLighting);
        } else if (state == TS_PROJECTION) {
            if (std::memcmp(projection_, m, kBytes) == 0) return D3D_OK;
            slot = projection_;
            keyDirty_ = true; // fog by w follows the kind of projection
        } else if (state == TS_WORLD) {
            slot = world_;
        } else if (state > TS_WORLD && state < TS_WORLDMATRIX(kPaletteMatrices)) {
            const uint32_t n = state - TS_WORLD;
            slot = palette_[n];
            if (n >= paletteUsed_) paletteUsed_ = n + 1;
        } else if (state >= TS_TEXTURE0 && state < TS_TEXTURE0 + 8) {
            std::memcpy(textureMatrices_[state - TS_TEXTURE0], m, sizeof(float) * 16);
            changed(kTextureMatrices);
            return D3D_OK;
        } else {
            return D3DERR_INVALIDCALL;
        }
        std::memcpy(slot, m, sizeof(float) * 16);
        changed(kTransforms);
        return D3D_OK;
    }
    HRESULT SetRenderState(RenderState state, uint32_t value) override {
        if (state >= RS_MAX) return D3DERR_INVALIDCALL;
        if (renderStates_[state] == value) return D3D_OK;
        renderStates_[state] = value;
        statesDirty_ = true;
        keyDirty_ = true;
        // Only the states the programs read as uniforms send them again.
        switch (state) {
        case RS_AMBIENT:
            changed(kLighting);
            break;
        case RS_TEXTUREFACTOR:
        case RS_ALPHAREF:
        case RS_FOGCOLOR:
        case RS_FOGSTART:
        case RS_FOGEND:
        case RS_FOGDENSITY:
            changed(kMisc);
            break;
        default:
            break;
        }
        return D3D_OK;
    }
    HRESULT SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override {
        if (stage >= 8 || state >= TSS_MAX) return D3DERR_INVALIDCALL;
        if (stageStates_[stage][state] == value) return D3D_OK;
        stageStates_[stage][state] = value;
        keyDirty_ = true;
        samplerDirty_ |= uint8_t(1u << stage);
        return D3D_OK;
    }
    HRESULT SetTexture(uint32_t stage, Texture* texture) override {
        if (stage >= 8) return D3DERR_INVALIDCALL;
        if (texture == textures_[stage]) return D3D_OK;
        if (texture) texture->AddRef();
        if (textures_[stage]) textures_[stage]->Release();
        textures_[stage] = static_cast<GlTexture*>(texture);
        boundTextures_[stage] = 0;
        keyDirty_ = true;
        return D3D_OK;
    }
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          Format format, Pool pool, Texture** texture) override {
        if (!texture || width == 0 || height == 0) return D3DERR_INVALIDCALL;
        *texture = nullptr;
        if (!acceptsTexture(format)) return D3DERR_INVALIDCALL;
        const bool target = (usage & USAGE_RENDERTARGET) != 0;
        if (target && (pool != POOL_DEFAULT || !colourTargetFormat(format)))
            return D3DERR_INVALIDCALL;
        context_->MakeCurrent();
        *texture = new GlTexture(width, height, levels ? levels : 1, format, pool, target);
        // A render target's storage was made through the active unit's binding.
        if (target)
            for (GLuint& b : boundTextures_)
                b = 0;
        return D3D_OK;
    }
    HRESULT CreateVertexShader(const uint32_t* declaration, const uint32_t* function,
                               uint32_t* handle, uint32_t) override {
        if (!handle || !declaration) return D3DERR_INVALIDCALL;
        *handle = 0;
        std::vector<DeclElement> elements;
        if (function || !parseDeclaration(declaration, &elements)) return D3DERR_INVALIDCALL;
        const uint32_t h = (nextShader_++ << 1) | 1;
        declarations_[h] = std::move(elements);
        *handle = h;
        return D3D_OK;
    }
    HRESULT DeleteVertexShader(uint32_t handle) override {
        if (handle == fvf_) attributesDirty_ = keyDirty_ = true;
        return declarations_.erase(handle) ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT CreatePixelShader(const uint32_t*, uint32_t* handle) override {
        if (handle) *handle = 0;
        return D3DERR_INVALIDCALL;
    }
    HRESULT DeletePixelShader(uint32_t) override { return D3DERR_INVALIDCALL; }
    HRESULT SetPaletteEntries(uint32_t palette, const PaletteEntry* entries) override {
        if (!entries) return D3DERR_INVALIDCALL;
        palettes_.entries[palette].assign(entries, entries + 256);
        palettes_.versions[palette] += 1;
        return D3D_OK;
    }
    HRESULT SetCurrentTexturePalette(uint32_t palette) override {
        palettes_.current = palette;
        return D3D_OK;
    }
    HRESULT SetLight(uint32_t index, const Light* light) override {
        if (!light || light->Type < LIGHT_POINT || light->Type > LIGHT_DIRECTIONAL)
            return D3DERR_INVALIDCALL;
        if (light->Type != LIGHT_DIRECTIONAL && !(light->Range >= 0.0f)) return D3DERR_INVALIDCALL;
        LightSlot& slot = lights_[index];
        slot.light = *light;
        changed(kLighting);
        if (slot.enabled) keyDirty_ = true;
        return D3D_OK;
    }
    // A light enabled before it was set is the default light: white, pointing along +z.
    HRESULT LightEnable(uint32_t index, int32_t enable) override {
        auto found = lights_.find(index);
        if (enable && (found == lights_.end() || !found->second.enabled)) {
            uint32_t active = 0;
            for (const auto& l : lights_)
                active += l.second.enabled ? 1 : 0;
            if (active >= kMaxLights) return D3DERR_INVALIDCALL;
        }
        if (found == lights_.end()) {
            LightSlot slot;
            slot.light = Light{};
            slot.light.Type = LIGHT_DIRECTIONAL;
            slot.light.Diffuse = ColorValue{1.0f, 1.0f, 1.0f, 0.0f};
            slot.light.Direction[2] = 1.0f;
            found = lights_.emplace(index, slot).first;
        }
        found->second.enabled = enable != 0;
        keyDirty_ = true;
        changed(kLighting);
        return D3D_OK;
    }
    HRESULT ValidateDevice(uint32_t* passes) override {
        if (passes) *passes = 1;
        refreshKey();
        return keyResult_;
    }
    HRESULT SetMaterial(const Material* material) override {
        if (!material) return D3DERR_INVALIDCALL;
        material_ = *material;
        changed(kLighting);
        return D3D_OK;
    }
    HRESULT SetVertexShader(uint32_t handle) override {
        if (handle == fvf_) return D3D_OK;
        fvf_ = handle;
        keyDirty_ = true;
        attributesDirty_ = true;
        return D3D_OK;
    }
    HRESULT SetVertexShaderConstant(uint32_t, const void*, uint32_t) override {
        return D3DERR_INVALIDCALL; // no programmable vertex shaders
    }
    HRESULT SetPixelShader(uint32_t handle) override {
        return handle == 0 ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT SetPixelShaderConstant(uint32_t, const void*, uint32_t) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override {
        if (stream >= 16) return D3DERR_INVALIDCALL;
        if (streams_[stream] != buffer || strides_[stream] != stride) attributesDirty_ = true;
        streams_[stream] = static_cast<GlVertexBuffer*>(buffer);
        strides_[stream] = stride;
        if (stream == 0) {
            streamBuffer_ = static_cast<GlVertexBuffer*>(buffer);
            streamStride_ = stride;
        }
        return D3D_OK;
    }
    HRESULT SetIndices(IndexBuffer* buffer, uint32_t base) override {
        indices_ = static_cast<GlIndexBuffer*>(buffer);
        baseVertex_ = base;
        return D3D_OK;
    }
    HRESULT DrawPrimitive(PrimitiveType type, uint32_t start, uint32_t count) override {
        const uint32_t vertices = verticesFor(type, count);
        if ((!streamBuffer_ && !declaration()) || vertices == 0) return D3DERR_INVALIDCALL;
        const HRESULT ready = prepare(declaration() ? 0 : streamBuffer_->name(), streamStride_);
        if (ready != D3D_OK) return ready;
        glDrawArrays(glPrimitive(type), GLint(start), GLsizei(vertices));
        return D3D_OK;
    }
    HRESULT DrawIndexedPrimitive(PrimitiveType type, uint32_t, uint32_t, uint32_t startIndex,
                                 uint32_t count) override {
        const uint32_t indices = verticesFor(type, count);
        if ((!streamBuffer_ && !declaration()) || !indices_ || indices == 0)
            return D3DERR_INVALIDCALL;
        const HRESULT ready = prepare(declaration() ? 0 : streamBuffer_->name(), streamStride_);
        if (ready != D3D_OK) return ready;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->name());
        const bool wide = indices_->format() == FMT_INDEX32;
        glDrawElementsBaseVertex(
            glPrimitive(type), GLsizei(indices), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
            reinterpret_cast<const void*>(uintptr_t(startIndex) * (wide ? 4 : 2)),
            GLint(baseVertex_));
        return D3D_OK;
    }
    HRESULT DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void* vertices,
                            uint32_t stride) override {
        const uint32_t n = verticesFor(type, count);
        if (!vertices || n == 0 || stride == 0) return D3DERR_INVALIDCALL;
        glBindBuffer(GL_ARRAY_BUFFER, stream_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n) * stride, vertices, GL_STREAM_DRAW);
        const HRESULT ready = prepare(stream_, stride);
        if (ready == D3D_OK) glDrawArrays(glPrimitive(type), 0, GLsizei(n));
        // As the original interface does, a user-memory draw leaves stream 0 and the indices
        // unbound.
        streamBuffer_ = nullptr;
        indices_ = nullptr;
        return ready;
    }
    HRESULT DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertex, uint32_t vertexCount,
                                   uint32_t count, const void* indexData, Format indexFormat,
                                   const void* vertices, uint32_t stride) override {
        const uint32_t n = verticesFor(type, count);
        if (!indexData || !vertices || n == 0 || stride == 0) return D3DERR_INVALIDCALL;
        const uint32_t indexSize = indexFormat == FMT_INDEX32 ? 4 : 2;
        glBindBuffer(GL_ARRAY_BUFFER, stream_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(minVertex + vertexCount) * stride, vertices,
                     GL_STREAM_DRAW);
        const HRESULT ready = prepare(stream_, stride);
        if (ready == D3D_OK) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndices_);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(n) * indexSize, indexData,
                         GL_STREAM_DRAW);
            glDrawElements(glPrimitive(type), GLsizei(n),
                           indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
        }
        streamBuffer_ = nullptr;
        indices_ = nullptr;
        return ready;
    }

    bool ReadColour(uint32_t* out, uint32_t width, uint32_t height) {
        if (width != width_ || height != height_) return false;
        context_->MakeCurrent();
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, boundFbo_);
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* row = &rgba[size_t(y) * width * 4];
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = row + x * 4;
                out[size_t(y) * width + x] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) |
                                             (uint32_t(p[1]) << 8) | uint32_t(p[2]);
            }
        }
        return glGetError() == GL_NO_ERROR;
    }
    void Finish() {
        context_->MakeCurrent();
        glFinish();
    }
    // The yardstick of the draw benchmark (PlainGlDraws): the same draws and state changes in
    // plain OpenGL.
    bool PlainDraws(GlVertexBuffer* buffer, uint32_t stride, uint32_t trianglesPerDraw,
                    uint32_t draws, uint32_t vertexCount, PlainDrawState* state,
                    const PlainStateChange* changes, uint32_t changeCount);
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t format() const { return format_; }
    uint32_t depthFormat() const { return depthFormat_; }
    // How often a program was bound and the transforms uploaded (a draw with unchanged states
    // does neither).
    uint64_t programBinds() const { return programBinds_; }
    uint64_t transformUploads() const { return transformUploads_; }
    size_t programCount() const { return programs_.size(); }

  private:
    static constexpr uint32_t kMaxLights = 8;
    // Groups of uniforms, each uploaded to a program only when it changed since that program
    // last had it.
    enum Group { kTransforms, kLighting, kMisc, kTextureMatrices, kGroups };
    struct Program {
        GLuint program = 0;
        GLint worldView = -1, projection = -1, normalMatrix = -1, texMatrix = -1;
        GLint viewport = -1, textureFactor = -1, alphaRef = -1, fog = -1, fogColour = -1;
        GLint material = -1, power = -1, ambient = -1;
        GLint lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightPosition = -1;
        GLint lightDirection = -1, lightAttenuation = -1, lightSpot = -1;
        GLint palette = -1;
        uint64_t serial[kGroups] = {};
    };
    struct LightSlot {
        Light light{};
        bool enabled = false;
    };

    void changed(Group group) { serial_[group] = ++nextSerial_; }

    static bool colourTargetFormat(uint32_t format) {
        return format == FMT_A8R8G8B8 || format == FMT_X8R8G8B8 || format == FMT_R5G6B5;
    }

    // The framebuffer attachment a surface stands for (false when it cannot be one).
    bool describe(Surface* s, bool depth, Attachment* out) const {
        if (!s) return false;
        if (s == &back_) {
            if (depth) return false;
            out->renderbuffer = colour_;
            out->width = width_, out->height = height_;
            return true;
        }
        if (s == &depth_) {
            if (!depth || !hasAutoDepth_) return false;
            out->renderbuffer = depthStencil_;
            out->width = width_, out->height = height_;
            return true;
        }
        if (auto* t = dynamic_cast<GlTargetSurface*>(s)) {
            if (t->depth() != depth) return false;
            out->renderbuffer = t->name();
            out->width = t->width(), out->height = t->height();
            return true;
        }
        if (auto* l = dynamic_cast<GlLevelSurface*>(s)) {
            if (depth || !l->texture()->renderTarget()) return false;
            out->texture = l->texture()->name();
            out->level = GLint(l->level());
            out->width = l->texture()->level(l->level()).width;
            out->height = l->texture()->level(l->level()).height;
            return true;
        }
        return false;
    }
    bool bindTarget(Surface* colour, Surface* depth, const Attachment& c, const Attachment& d) {
        if (colour == &back_ && (depth == &depth_ || (!depth && !hasAutoDepth_))) {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
            boundFbo_ = fbo_;
            return true;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
        boundFbo_ = targetFbo_;
        if (c.texture)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.texture,
                                   c.level);
        else
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      c.renderbuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  depth ? d.renderbuffer : 0);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // The device's own references on the surfaces it draws into (not on its back buffer and
    // depth buffer, which it owns).
    void hold(Surface* s) {
        if (s && s != &back_ && s != &depth_) s->AddRef();
    }
    void letGo(Surface* s) {
        if (s && s != &back_ && s != &depth_) s->Release();
    }
    void releaseTargets() {
        letGo(colourTarget_);
        letGo(depthTarget_);
        colourTarget_ = &back_;
        depthTarget_ = hasAutoDepth_ ? &depth_ : nullptr;
        hasDepth_ = hasAutoDepth_;
        targetWidth_ = width_, targetHeight_ = height_;
        if (fbo_) glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        boundFbo_ = fbo_;
    }

    const std::vector<DeclElement>* declaration() const {
        if (!(fvf_ & 1)) return nullptr;
        auto found = declarations_.find(fvf_);
        return found == declarations_.end() ? nullptr : &found->second;
    }
    // The vertex format a declaration amounts to, for the generated program.
    uint32_t declaredFvf() const {
        uint32_t fvf = FVF_XYZ, texSets = 0;
        for (const DeclElement& e : *declaration()) {
            if (e.reg == VSDE_NORMAL) fvf |= FVF_NORMAL;
            if (e.reg == VSDE_DIFFUSE) fvf |= FVF_DIFFUSE;
            if (e.reg == VSDE_SPECULAR) fvf |= FVF_SPECULAR;
            if (e.reg >= VSDE_TEXCOORD0 && e.reg < VSDE_TEXCOORD0 + 8) {
                const uint32_t set = e.reg - VSDE_TEXCOORD0;
                if (set + 1 > texSets) texSets = set + 1;
                // The format's size codes: 0 two components, 1 three, 2 four, 3 one.
                static const uint32_t kCodes[4] = {3, 0, 1, 2};
                if (e.type <= VSDT_FLOAT4) fvf |= kCodes[e.type] << (16 + 2 * set);
            }
        }
        return fvf | texSets << FVF_TEXCOUNT_SHIFT;
    }
    bool acceptsTexture(uint32_t format) const {
        return format == FMT_P8 || isDxt(format) || format == FMT_L8 || format == FMT_A8L8 ||
               texelBytes(format) > 1 || format == FMT_A8;
    }
    void bindTextures() {
        for (uint32_t st = 0; st < key_.stageCount; ++st) {
            if (!(key_.textured & (1u << st))) continue;
            GlTexture* t = textures_[st];
            if (boundTextures_[st] != t->name() || t->stale(palettes_)) {
                glActiveTexture(GLenum(GL_TEXTURE0 + st));
                t->bind(palettes_, s3tc_);
                boundTextures_[st] = t->name();
            }
            if (!(samplerDirty_ & (1u << st))) continue;
            samplerDirty_ = uint8_t(samplerDirty_ & ~(1u << st));
            const uint32_t* ss = stageStates_[st];
            const GLuint sampler = samplers_[st];
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(glAddress(ss[TSS_ADDRESSU])));
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(glAddress(ss[TSS_ADDRESSV])));
            float border[4];
            argbToFloats(ss[TSS_BORDERCOLOR], border);
            glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
            const bool linearMag = ss[TSS_MAGFILTER] >= TEXF_LINEAR;
            const bool linearMin = ss[TSS_MINFILTER] >= TEXF_LINEAR;
            GLint min = linearMin ? GL_LINEAR : GL_NEAREST;
            if (ss[TSS_MIPFILTER] == TEXF_POINT)
                min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (ss[TSS_MIPFILTER] >= TEXF_LINEAR)
                min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min);
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
        }
    }
    void defaultAttributes() {
        for (GLuint i = 0; i < 13; ++i)
            glDisableVertexAttribArray(i);
        glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
        glVertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 0.0f);
        glVertexAttrib4f(11, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    // Attributes from the declared streams.
    bool bindDeclared() {
        defaultAttributes();
        for (const DeclElement& e : *declaration()) {
            GLuint location;
            if (e.reg == VSDE_POSITION)
                location = 0;
            else if (e.reg == VSDE_NORMAL)
                location = 11;
            else if (e.reg == VSDE_DIFFUSE)
                location = 1;
            else if (e.reg == VSDE_SPECULAR)
                location = 2;
            else if (e.reg >= VSDE_TEXCOORD0 && e.reg < VSDE_TEXCOORD0 + 8)
                location = 3 + (e.reg - VSDE_TEXCOORD0);
            else
                continue;
            GlVertexBuffer* buffer = streams_[e.stream];
            if (!buffer) return false;
            glBindBuffer(GL_ARRAY_BUFFER, buffer->name());
            glEnableVertexAttribArray(location);
            const auto* offset = reinterpret_cast<const void*>(uintptr_t(e.offset));
            const GLsizei stride = GLsizei(strides_[e.stream]);
            if (e.type == VSDT_D3DCOLOR)
                glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, offset);
            else
                glVertexAttribPointer(location, GLint(e.type + 1), GL_FLOAT, GL_FALSE, stride,
                                      offset);
        }
        return true;
    }
    // Attributes of the vertex format over one buffer.
    void bindFormat(GLuint buffer, uint32_t stride) {
        defaultAttributes();
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        uintptr_t offset = 0;
        const uint32_t position = fvf_ & FVF_POSITION_MASK;
        const GLint positionSize = position == FVF_XYZRHW ? 4 : 3;
        const auto at = [](uintptr_t o) { return reinterpret_cast<const void*>(o); };
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, positionSize, GL_FLOAT, GL_FALSE, GLsizei(stride), at(offset));
        offset += uintptr_t(positionSize) * 4;
        if (position > FVF_XYZRHW) {
            const uintptr_t betas = (position - FVF_XYZRHW) / 2;
            // The last beta as four byte indices, read as whole numbers.
            if (fvf_ & FVF_LASTBETA_UBYTE4) {
                glEnableVertexAttribArray(12);
                glVertexAttribIPointer(12, 4, GL_UNSIGNED_BYTE, GLsizei(stride),
                                       at(offset + (betas - 1) * 4));
            }
            offset += betas * 4;
        }
        if (fvf_ & FVF_NORMAL) {
            glEnableVertexAttribArray(11);
            glVertexAttribPointer(11, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at(offset));
            offset += 12;
        }
        if (fvf_ & FVF_PSIZE) offset += 4;
        if (fvf_ & FVF_DIFFUSE) {
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                                  at(offset));
            offset += 4;
        }
        if (fvf_ & FVF_SPECULAR) {
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                                  at(offset));
            offset += 4;
        }
        const uint32_t tex = (fvf_ & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
        for (uint32_t i = 0; i < tex && i < 8; ++i) {
            static const GLint kSizes[4] = {2, 3, 4, 1};
            const GLint size = kSizes[(fvf_ >> (16 + 2 * i)) & 3];
            glEnableVertexAttribArray(3 + i);
            glVertexAttribPointer(3 + i, size, GL_FLOAT, GL_FALSE, GLsizei(stride), at(offset));
            offset += uintptr_t(size) * 4;
        }
    }

    void defaultStates() {
        std::memset(renderStates_, 0, sizeof renderStates_);
        const float one = 1.0f;
        uint32_t oneBits;
        std::memcpy(&oneBits, &one, 4);
        renderStates_[RS_ZENABLE] = 1;
        renderStates_[RS_FILLMODE] = FILL_SOLID;
        renderStates_[RS_SHADEMODE] = SHADE_GOURAUD;
        renderStates_[RS_ZWRITEENABLE] = 1;
        renderStates_[RS_SRCBLEND] = BLEND_ONE;
        renderStates_[RS_DESTBLEND] = BLEND_ZERO;
        renderStates_[RS_CULLMODE] = CULL_CCW;
        renderStates_[RS_ZFUNC] = CMP_LESSEQUAL;
        renderStates_[RS_ALPHAFUNC] = CMP_ALWAYS;
        renderStates_[RS_FOGEND] = oneBits;
        renderStates_[RS_FOGDENSITY] = oneBits;
        renderStates_[RS_STENCILFAIL] = STENCILOP_KEEP;
        renderStates_[RS_STENCILZFAIL] = STENCILOP_KEEP;
        renderStates_[RS_STENCILPASS] = STENCILOP_KEEP;
        renderStates_[RS_STENCILFUNC] = CMP_ALWAYS;
        renderStates_[RS_STENCILMASK] = 0xFFFFFFFFu;
        renderStates_[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
        renderStates_[RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
        renderStates_[RS_LIGHTING] = 1;
        renderStates_[RS_COLORVERTEX] = 1;
        renderStates_[RS_LOCALVIEWER] = 1;
        renderStates_[RS_DIFFUSEMATERIALSOURCE] = MCS_COLOR1;
        renderStates_[RS_SPECULARMATERIALSOURCE] = MCS_COLOR2;
        renderStates_[RS_COLORWRITEENABLE] = 0xF;
        renderStates_[RS_BLENDOP] = BLENDOP_ADD;
        for (uint32_t s = 0; s < 8; ++s) {
            std::memset(stageStates_[s], 0, sizeof stageStates_[s]);
            stageStates_[s][TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
            stageStates_[s][TSS_COLORARG1] = TA_TEXTURE;
            stageStates_[s][TSS_COLORARG2] = TA_CURRENT;
            stageStates_[s][TSS_ALPHAOP] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
            stageStates_[s][TSS_ALPHAARG1] = TA_TEXTURE;
            stageStates_[s][TSS_ALPHAARG2] = TA_CURRENT;
            stageStates_[s][TSS_COLORARG0] = TA_CURRENT;
            stageStates_[s][TSS_ALPHAARG0] = TA_CURRENT;
            stageStates_[s][TSS_RESULTARG] = TA_CURRENT;
            stageStates_[s][TSS_TEXCOORDINDEX] = s;
            stageStates_[s][TSS_ADDRESSU] = TADDRESS_WRAP;
            stageStates_[s][TSS_ADDRESSV] = TADDRESS_WRAP;
            stageStates_[s][TSS_ADDRESSW] = TADDRESS_WRAP;
            stageStates_[s][TSS_MAGFILTER] = TEXF_POINT;
            stageStates_[s][TSS_MINFILTER] = TEXF_POINT;
            stageStates_[s][TSS_MIPFILTER] = TEXF_NONE;
        }
        for (float* m : {world_, view_, projection_})
            identity(m);
        for (float* m : textureMatrices_)
            identity(m);
        for (float* m : palette_)
            identity(m);
        paletteUsed_ = 1;
        material_ = Material{};
        lights_.clear();
        statesDirty_ = keyDirty_ = attributesDirty_ = true;
        samplerDirty_ = 0xFF;
        for (GLuint& b : boundTextures_)
            b = 0;
        for (int g = 0; g < kGroups; ++g)
            changed(Group(g));
    }
    static void identity(float* m) {
        std::memset(m, 0, sizeof(float) * 16);
        m[0] = m[5] = m[10] = m[15] = 1.0f;
    }

    bool makeFramebuffer(const PresentParameters& p) {
        windowed_ = p.Windowed != 0;
        width_ = p.BackBufferWidth ? p.BackBufferWidth : 640;
        height_ = p.BackBufferHeight ? p.BackBufferHeight : 480;
        format_ = p.BackBufferFormat ? p.BackBufferFormat : uint32_t(FMT_X8R8G8B8);
        backBufferCount_ = p.BackBufferCount ? p.BackBufferCount : 1;
        hasAutoDepth_ = p.EnableAutoDepthStencil != 0;
        depthFormat_ = hasAutoDepth_ ? p.AutoDepthStencilFormat : 0;
        context_->SetSwapInterval(
            p.FullScreen_PresentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glGenRenderbuffers(1, &colour_);
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        // A back buffer without alpha keeps none: it reads as opaque, in blending too.
        glRenderbufferStorage(GL_RENDERBUFFER, format_ == FMT_A8R8G8B8 ? GL_RGBA8 : GL_RGB8,
                              GLsizei(width_), GLsizei(height_));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        // The depth buffer always carries a stencil part; the formats differ only in what the
        // interface reports.
        if (hasAutoDepth_) {
            glGenRenderbuffers(1, &depthStencil_);
            glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(width_),
                                  GLsizei(height_));
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      depthStencil_);
        }
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
        releaseTargets();
        viewport_ = Viewport{0, 0, width_, height_, 0.0f, 1.0f};
        applyViewport();
        return true;
    }

    void destroyFramebuffer() {
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        if (colour_) glDeleteRenderbuffers(1, &colour_);
        if (depthStencil_) glDeleteRenderbuffers(1, &depthStencil_);
        fbo_ = colour_ = depthStencil_ = 0;
    }

    // A rectangle of the interface as an OpenGL scissor. The framebuffer holds the interface's
    // rows from the top down (OpenGL's row 0 is the interface's top row), so that OpenGL's rule
    // for pixel centres on an edge is the interface's top-left rule.
    void scissor(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        glScissor(left, top, right - left > 0 ? right - left : 0,
                  bottom - top > 0 ? bottom - top : 0);
    }

    // Pre-transformed vertices carry their depth values themselves: they draw with the full
    // depth range and are clamped to it instead of clipped.
    void applyViewport() {
        glViewport(GLint(viewport_.X), GLint(viewport_.Y), GLsizei(viewport_.Width),
                   GLsizei(viewport_.Height));
        if (rhwMode_)
            glDepthRange(0.0, 1.0);
        else
            glDepthRange(viewport_.MinZ, viewport_.MaxZ);
    }
    void setRhwMode(bool rhw) {
        if (rhw == rhwMode_) return;
        rhwMode_ = rhw;
        if (rhw)
            glEnable(GL_DEPTH_CLAMP);
        else
            glDisable(GL_DEPTH_CLAMP);
        applyViewport();
    }

    void applyStates() {
        if (!statesDirty_) return;
        statesDirty_ = false;
        const uint32_t* rs = renderStates_;
        if (rs[RS_ZENABLE] && hasDepth_) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(glCompare(rs[RS_ZFUNC]));
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glDepthMask(rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        if (rs[RS_ALPHABLENDENABLE]) {
            glEnable(GL_BLEND);
            // The two "both" source factors set the destination factor too, whatever it says.
            const uint32_t source = rs[RS_SRCBLEND];
            const bool both = source == BLEND_BOTHSRCALPHA || source == BLEND_BOTHINVSRCALPHA;
            glBlendFunc(glBlendFactor(source, true), both ? glBlendFactor(source, false)
                                                          : glBlendFactor(rs[RS_DESTBLEND], false));
            glBlendEquation(toGlBlendOp(rs[RS_BLENDOP]));
        } else {
            glDisable(GL_BLEND);
        }
        // The interface's rows run downwards, so its clockwise is OpenGL's counter-clockwise.
        glFrontFace(GL_CCW);
        if (rs[RS_CULLMODE] == CULL_CCW) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        } else if (rs[RS_CULLMODE] == CULL_CW) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
        glPolygonMode(GL_FRONT_AND_BACK, rs[RS_FILLMODE] == FILL_POINT       ? GL_POINT
                                         : rs[RS_FILLMODE] == FILL_WIREFRAME ? GL_LINE
                                                                             : GL_FILL);
        const uint32_t mask = rs[RS_COLORWRITEENABLE];
        glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE,
                    mask & 4 ? GL_TRUE : GL_FALSE, mask & 8 ? GL_TRUE : GL_FALSE);
        if (rs[RS_STENCILENABLE] && hasDepth_) {
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(glCompare(rs[RS_STENCILFUNC]), GLint(rs[RS_STENCILREF]),
                          rs[RS_STENCILMASK]);
            glStencilOp(toGlStencilOp(rs[RS_STENCILFAIL]), toGlStencilOp(rs[RS_STENCILZFAIL]),
                        toGlStencilOp(rs[RS_STENCILPASS]));
            glStencilMask(rs[RS_STENCILWRITEMASK]);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
    }

    static bool validArgument(uint32_t arg) {
        return (arg & TA_SELECTMASK) <= TA_TEMP && (arg & ~0x3Fu) == 0;
    }
    static bool readsTexture(uint32_t op, uint32_t a0, uint32_t a1, uint32_t a2) {
        const auto texture = [](uint32_t a) { return (a & TA_SELECTMASK) == TA_TEXTURE; };
        if (op == TOP_DISABLE) return false;
        if (op == TOP_BLENDTEXTUREALPHA || op == TOP_BLENDTEXTUREALPHAPM) return true;
        if (texture(a1) && op != TOP_SELECTARG2) return true;
        if (texture(a2) && op != TOP_SELECTARG1) return true;
        return texture(a0) && (op == TOP_MULTIPLYADD || op == TOP_LERP);
    }

    // The key of the current states, the answer validation gives them and, when they are
    // valid, the program that draws them. Done again only after a state changed.
    void refreshKey() {
        if (!keyDirty_) return;
        keyDirty_ = false;
        FixedFunctionKey k;
        const uint32_t* rs = renderStates_;
        k.fvf = declaration() ? declaredFvf() : fvf_;
        const bool rhw = (k.fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
        HRESULT result = D3D_OK;
        const auto fail = [&result](HRESULT r) {
            if (result == D3D_OK) result = r;
        };
        for (uint32_t s = 0; s < 8; ++s) {
            const uint32_t* st = stageStates_[s];
            uint32_t cop = st[TSS_COLOROP], aop = st[TSS_ALPHAOP];
            if (cop == TOP_DISABLE) break;
            if (cop < TOP_SELECTARG1 || cop > TOP_LERP || cop == TOP_BUMPENVMAP ||
                cop == TOP_BUMPENVMAPLUMINANCE)
                fail(D3DERR_UNSUPPORTEDCOLOROPERATION);
            // The four that modulate with one argument's alpha and add are colour operations.
            if (aop < TOP_DISABLE || aop > TOP_LERP || aop == TOP_BUMPENVMAP ||
                aop == TOP_BUMPENVMAPLUMINANCE ||
                (aop >= TOP_MODULATEALPHA_ADDCOLOR && aop <= TOP_MODULATEINVCOLOR_ADDALPHA))
                fail(D3DERR_UNSUPPORTEDALPHAOPERATION);
            uint32_t c0 = st[TSS_COLORARG0], c1 = st[TSS_COLORARG1], c2 = st[TSS_COLORARG2];
            uint32_t x0 = st[TSS_ALPHAARG0], x1 = st[TSS_ALPHAARG1], x2 = st[TSS_ALPHAARG2];
            if (!validArgument(c0) || !validArgument(c1) || !validArgument(c2))
                fail(D3DERR_UNSUPPORTEDCOLORARG);
            if (!validArgument(x0) || !validArgument(x1) || !validArgument(x2))
                fail(D3DERR_UNSUPPORTEDALPHAARG);
            const uint32_t resultArg = st[TSS_RESULTARG];
            if (resultArg != TA_CURRENT && resultArg != TA_TEMP) fail(D3DERR_UNSUPPORTEDCOLORARG);
            const uint32_t tci = st[TSS_TEXCOORDINDEX];
            const uint32_t gen = tci >> 16, set = tci & 0xFFFF;
            if (gen > 3 || set > 7 || (gen && rhw)) fail(D3DERR_INVALIDCALL);
            const uint32_t ttff = st[TSS_TEXTURETRANSFORMFLAGS];
            if ((ttff & ~(TTFF_PROJECTED | 7u)) != 0 || (ttff & 7) > TTFF_COUNT4)
                fail(D3DERR_INVALIDCALL);
            const bool textured = textures_[s] != nullptr;
            // Mirroring once is not among the addressing modes reported.
            for (const TextureStageState a : {TSS_ADDRESSU, TSS_ADDRESSV})
                if (textured && (st[a] < TADDRESS_WRAP || st[a] > TADDRESS_BORDER))
                    fail(D3DERR_INVALIDCALL);
            // An operation that reads the texture of a stage with none passes the current
            // value on.
            if (!textured && readsTexture(cop, c0, c1, c2)) cop = TOP_SELECTARG1, c1 = TA_CURRENT;
            if (!textured && readsTexture(aop, x0, x1, x2)) aop = TOP_SELECTARG1, x1 = TA_CURRENT;
            const uint8_t values[6] = {uint8_t(cop), uint8_t(c1), uint8_t(c2),
                                       uint8_t(aop), uint8_t(x1), uint8_t(x2)};
            std::memcpy(k.stages[s], values, 6);
            k.colourArg0[s] = uint8_t(c0);
            k.alphaArg0[s] = uint8_t(x0);
            if (resultArg == TA_TEMP) k.toTemp = uint8_t(k.toTemp | (1u << s));
            if (textured) k.textured = uint8_t(k.textured | (1u << s));
            k.coordIndex[s] = uint8_t(set & 7);
            k.texGen[s] = uint8_t(gen & 3);
            k.transform[s] = uint8_t((ttff & 7) | ((ttff & TTFF_PROJECTED) ? 0x80 : 0));
            k.stageCount = uint8_t(s + 1);
        }
        for (uint32_t i = 0; i < 8; ++i) {
            static const uint8_t kSizes[4] = {2, 3, 4, 1};
            k.coordSize[i] = kSizes[(k.fvf >> (16 + 2 * i)) & 3];
        }
        if (rs[RS_ALPHATESTENABLE]) k.alphaFunc = uint8_t(rs[RS_ALPHAFUNC]);
        k.lighting = rs[RS_LIGHTING] && !rhw ? 1 : 0;
        if (k.lighting) {
            uint32_t n = 0;
            for (const auto& l : lights_)
                if (l.second.enabled && n < kMaxLights)
                    k.lightTypes[n++] = uint8_t(l.second.light.Type);
            k.localViewer = rs[RS_LOCALVIEWER] ? 1 : 0;
            const RenderState sources[4] = {RS_DIFFUSEMATERIALSOURCE, RS_SPECULARMATERIALSOURCE,
                                            RS_AMBIENTMATERIALSOURCE, RS_EMISSIVEMATERIALSOURCE};
            for (int i = 0; i < 4; ++i) {
                uint32_t src = rs[RS_COLORVERTEX] ? rs[sources[i]] : uint32_t(MCS_MATERIAL);
                if ((src == MCS_COLOR1 && !(k.fvf & FVF_DIFFUSE)) ||
                    (src == MCS_COLOR2 && !(k.fvf & FVF_SPECULAR)) || src > MCS_COLOR2)
                    src = MCS_MATERIAL;
                k.materialSource[i] = uint8_t(src);
            }
        }
        // Indexed blending with one matrix a vertex is emulated; with weights it is not. Blending
        // left off (VBF_DISABLE) draws with the world matrix alone.
        if (rs[RS_INDEXEDVERTEXBLENDENABLE] && rs[RS_VERTEXBLEND] != VBF_DISABLE && !rhw) {
            const uint32_t position = k.fvf & FVF_POSITION_MASK;
            if (rs[RS_VERTEXBLEND] != VBF_0WEIGHTS || !(k.fvf & FVF_LASTBETA_UBYTE4) ||
                position < FVF_XYZB1)
                fail(D3DERR_INVALIDCALL);
            else
                k.palette = 1;
        }
        k.normalize = rs[RS_NORMALIZENORMALS] ? 1 : 0;
        k.specular = rs[RS_SPECULARENABLE] && ((k.fvf & FVF_SPECULAR) || k.lighting) ? 1 : 0;
        k.flat = rs[RS_SHADEMODE] == SHADE_FLAT ? 1 : 0;
        if (rs[RS_FOGENABLE]) {
            const uint32_t table = rs[RS_FOGTABLEMODE], vertex = rs[RS_FOGVERTEXMODE];
            if (table > FOG_LINEAR || vertex > FOG_LINEAR) fail(D3DERR_INVALIDCALL);
            if (table != FOG_NONE) {
                k.fogMode = uint8_t(table);
                k.fogTable = 1;
                // With a perspective projection the distance is w, the depth in camera space.
                const float* p = projection_;
                k.fogByW =
                    !(p[3] == 0.0f && p[7] == 0.0f && p[11] == 0.0f && p[15] == 1.0f) ? 1 : 0;
            } else if (vertex != FOG_NONE && !rhw) {
                k.fogMode = uint8_t(vertex);
                k.fogRange = rs[RS_RANGEFOGENABLE] ? 1 : 0;
            } else {
                k.fogFromSpecular = 1;
            }
        }
        keyResult_ = result;
        if (result != D3D_OK) {
            program_ = nullptr;
            return;
        }
        if (program_ && k == key_) return;
        key_ = k;
        program_ = program(k);
        if (!program_) keyResult_ = D3DERR_INVALIDCALL;
    }

    static GLuint compile(GLenum type, const std::string& source) {
        const GLuint shader = glCreateShader(type);
        const char* text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    }

    // The program of a key, built the first time the key is seen.
    Program* program(const FixedFunctionKey& key) {
        auto found = programs_.find(key);
        if (found != programs_.end()) return found->second.program ? &found->second : nullptr;
        Program p;
        const GLuint vs = compile(GL_VERTEX_SHADER, VertexShaderSource(key));
        const GLuint fs = compile(GL_FRAGMENT_SHADER, FragmentShaderSource(key));
        if (vs && fs) {
            p.program = glCreateProgram();
            glAttachShader(p.program, vs);
            glAttachShader(p.program, fs);
            glBindFragDataLocation(p.program, 0, "fragColour");
            glLinkProgram(p.program);
            // A shader still attached outlives its deletion with all of its compiled form; the
            // linked program needs neither.
            glDetachShader(p.program, vs);
            glDetachShader(p.program, fs);
            GLint ok = 0;
            glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
            if (!ok) {
                glDeleteProgram(p.program);
                p.program = 0;
            }
        }
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        if (p.program) {
            const auto at = [&p](const char* name) {
                return glGetUniformLocation(p.program, name);
            };
            p.worldView = at("uWorldView");
            p.projection = at("uProjection");
            p.normalMatrix = at("uNormalMatrix");
            p.texMatrix = at("uTexMatrix");
            p.viewport = at("uViewport");
            p.textureFactor = at("uTextureFactor");
            p.alphaRef = at("uAlphaRef");
            p.fog = at("uFog");
            p.fogColour = at("uFogColour");
            p.material = at("uMaterial");
            p.power = at("uPower");
            p.ambient = at("uAmbient");
            p.lightDiffuse = at("uLightDiffuse");
            p.lightSpecular = at("uLightSpecular");
            p.lightAmbient = at("uLightAmbient");
            p.lightPosition = at("uLightPosition");
            p.lightDirection = at("uLightDirection");
            p.lightAttenuation = at("uLightAttenuation");
            p.lightSpot = at("uLightSpot");
            p.palette = at("uPalette");
            // Stage i samples texture unit i, for good.
            glUseProgram(p.program);
            for (GLint i = 0; i < 8; ++i) {
                const std::string name = "uTex" + std::to_string(i);
                const GLint sampler = glGetUniformLocation(p.program, name.c_str());
                if (sampler >= 0) glUniform1i(sampler, i);
            }
            glUseProgram(bound_ ? bound_->program : 0);
        }
        auto& slot = programs_[key];
        slot = p;
        return slot.program ? &slot : nullptr;
    }

    static void multiply(const float* a, const float* b, float* out) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                    sum += a[r * 4 + k] * b[k * 4 + c];
                out[r * 4 + c] = sum;
            }
    }
    // Normals go through the inverse transpose of the world-view matrix's 3x3 part.
    static void normalMatrix(const float* m, float* out) {
        const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9],
                    i = m[10];
        const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
        const float s = det != 0.0f ? 1.0f / det : 0.0f;
        // The inverse's transpose, row by row.
        const float t[9] = {(e * i - f * h) * s, (f * g - d * i) * s, (d * h - e * g) * s,
                            (c * h - b * i) * s, (a * i - c * g) * s, (b * g - a * h) * s,
                            (b * f - c * e) * s, (c * d - a * f) * s, (a * e - b * d) * s};
        std::memcpy(out, t, sizeof t);
    }

    void uploadTransforms(Program* p) {
        if (derivedSerial_ != serial_[kTransforms]) {
            derivedSerial_ = serial_[kTransforms];
            multiply(world_, view_, worldView_);
            normalMatrix(worldView_, normal_);
        }
        // A row-major matrix read column-major is its transpose, so the shader's M * v is the
        // row-vector product v * M.
        glUniformMatrix4fv(p->worldView, 1, GL_FALSE, worldView_);
        glUniformMatrix4fv(p->projection, 1, GL_FALSE, projection_);
        glUniformMatrix3fv(p->normalMatrix, 1, GL_FALSE, normal_);
        if (p->palette >= 0) {
            // Each world matrix with the view in it; the world matrix itself is entry 0.
            static_assert(sizeof palette_ == sizeof(float) * 16 * kPaletteMatrices);
            const uint32_t used = paletteUsed_ > 1 ? paletteUsed_ : 1;
            std::memcpy(paletteView_[0], worldView_, sizeof(float) * 16);
            for (uint32_t i = 1; i < used; ++i)
                multiply(palette_[i], view_, paletteView_[i]);
            glUniformMatrix4fv(p->palette, GLsizei(used), GL_FALSE, paletteView_[0]);
        }
        ++transformUploads_;
    }
    void uploadLighting(Program* p) {
        const Material& m = material_;
        const ColorValue colours[4] = {m.Diffuse, m.Ambient, m.Specular, m.Emissive};
        glUniform4fv(p->material, 4, &colours[0].r);
        glUniform1f(p->power, m.Power);
        float ambient[4];
        argbToFloats(renderStates_[RS_AMBIENT], ambient);
        glUniform4fv(p->ambient, 1, ambient);
        float diffuse[8][4] = {}, specular[8][4] = {}, amb[8][4] = {}, position[8][3] = {},
              direction[8][3] = {}, attenuation[8][4] = {}, spot[8][3] = {};
        uint32_t n = 0;
        const float* v = view_;
        for (const auto& entry : lights_) {
            if (!entry.second.enabled || n >= kMaxLights) continue;
            const Light& l = entry.second.light;
            std::memcpy(diffuse[n], &l.Diffuse, 16);
            std::memcpy(specular[n], &l.Specular, 16);
            std::memcpy(amb[n], &l.Ambient, 16);
            // Position and direction into camera space (row vectors).
            for (int c = 0; c < 3; ++c) {
                position[n][c] = l.Position[0] * v[c] + l.Position[1] * v[4 + c] +
                                 l.Position[2] * v[8 + c] + v[12 + c];
                direction[n][c] =
                    l.Direction[0] * v[c] + l.Direction[1] * v[4 + c] + l.Direction[2] * v[8 + c];
            }
            const float length =
                std::sqrt(direction[n][0] * direction[n][0] + direction[n][1] * direction[n][1] +
                          direction[n][2] * direction[n][2]);
            for (float& x : direction[n])
                x = length > 0.0f ? x / length : 0.0f;
            attenuation[n][0] = l.Range;
            attenuation[n][1] = l.Attenuation0;
            attenuation[n][2] = l.Attenuation1;
            attenuation[n][3] = l.Attenuation2;
            spot[n][0] = std::cos(l.Theta / 2.0f);
            spot[n][1] = std::cos(l.Phi / 2.0f);
            spot[n][2] = l.Falloff;
            ++n;
        }
        glUniform4fv(p->lightDiffuse, 8, diffuse[0]);
        glUniform4fv(p->lightSpecular, 8, specular[0]);
        glUniform4fv(p->lightAmbient, 8, amb[0]);
        glUniform3fv(p->lightPosition, 8, position[0]);
        glUniform3fv(p->lightDirection, 8, direction[0]);
        glUniform4fv(p->lightAttenuation, 8, attenuation[0]);
        glUniform3fv(p->lightSpot, 8, spot[0]);
    }
    void uploadMisc(Program* p) {
        glUniform4f(p->viewport, float(viewport_.X), float(viewport_.Y),
                    float(viewport_.Width ? viewport_.Width : 1),
                    float(viewport_.Height ? viewport_.Height : 1));
        float factor[4];
        argbToFloats(renderStates_[RS_TEXTUREFACTOR], factor);
        glUniform4fv(p->textureFactor, 1, factor);
        glUniform1f(p->alphaRef, float(renderStates_[RS_ALPHAREF] & 0xFF));
        float fog[4] = {};
        std::memcpy(&fog[0], &renderStates_[RS_FOGSTART], 4);
        std::memcpy(&fog[1], &renderStates_[RS_FOGEND], 4);
        std::memcpy(&fog[2], &renderStates_[RS_FOGDENSITY], 4);
        glUniform4fv(p->fog, 1, fog);
        float colour[4];
        argbToFloats(renderStates_[RS_FOGCOLOR], colour);
        glUniform4fv(p->fogColour, 1, colour);
    }

    // Makes the states current for a draw: validation, the program, what changed of its
    // uniforms, the textures and the vertex layout over the given buffer.
    HRESULT prepare(GLuint buffer, uint32_t stride) {
        refreshKey();
        if (keyResult_ != D3D_OK) return keyResult_;
        applyStates();
        setRhwMode((key_.fvf & FVF_POSITION_MASK) == FVF_XYZRHW);
        Program* p = program_;
        if (p != bound_) {
            glUseProgram(p->program);
            bound_ = p;
            ++programBinds_;
        }
        if (p->serial[kTransforms] != serial_[kTransforms]) {
            p->serial[kTransforms] = serial_[kTransforms];
            uploadTransforms(p);
        }
        if (p->serial[kLighting] != serial_[kLighting]) {
            p->serial[kLighting] = serial_[kLighting];
            uploadLighting(p);
        }
        if (p->serial[kMisc] != serial_[kMisc]) {
            p->serial[kMisc] = serial_[kMisc];
            uploadMisc(p);
        }
        if (p->serial[kTextureMatrices] != serial_[kTextureMatrices]) {
            p->serial[kTextureMatrices] = serial_[kTextureMatrices];
            glUniformMatrix4fv(p->texMatrix, 8, GL_FALSE, textureMatrices_[0]);
        }
        bindTextures();
        if (attributesDirty_ || buffer != attributeBuffer_ || stride != attributeStride_) {
            if (declaration() && buffer == 0) {
                if (!bindDeclared()) {
                    attributesDirty_ = true;
                    return D3DERR_INVALIDCALL;
                }
            } else {
                bindFormat(buffer, stride);
            }
            attributesDirty_ = false;
            attributeBuffer_ = buffer;
            attributeStride_ = stride;
        }
        return D3D_OK;
    }

    Direct3D* d3d_;
    GlContext* context_;
    CreationParameters creation_;
    uint32_t refs_ = 1;
    GlSurface back_, depth_;
    GLuint vao_ = 0, stream_ = 0, streamIndices_ = 0;
    GLuint fbo_ = 0, colour_ = 0, depthStencil_ = 0, targetFbo_ = 0, boundFbo_ = 0;
    GLuint samplers_[8] = {};
    bool windowed_ = true, hasAutoDepth_ = false, hasDepth_ = false, inScene_ = false;
    bool statesDirty_ = true, keyDirty_ = true, attributesDirty_ = true, rhwMode_ = false;
    uint32_t width_ = 0, height_ = 0, format_ = 0, depthFormat_ = 0, backBufferCount_ = 1;
    Surface* colourTarget_ = nullptr;
    Surface* depthTarget_ = nullptr;
    uint32_t targetWidth_ = 0, targetHeight_ = 0;
    Viewport viewport_{};
    uint32_t renderStates_[RS_MAX] = {};
    uint32_t stageStates_[8][TSS_MAX] = {};
    float world_[16] = {}, view_[16] = {}, projection_[16] = {};
    float textureMatrices_[8][16] = {};
    float worldView_[16] = {}, normal_[9] = {};
    // The world matrices of indexed blending (entry 0 unused: it is world_), how many are set,
    // and each times the view as uploaded.
    float palette_[kPaletteMatrices][16] = {};
    float paletteView_[kPaletteMatrices][16] = {};
    uint32_t paletteUsed_ = 1;
    uint64_t derivedSerial_ = 0;
    Material material_{};
    std::map<uint32_t, LightSlot> lights_;
    uint32_t fvf_ = 0;
    GlVertexBuffer* streamBuffer_ = nullptr;
    uint32_t streamStride_ = 0;
    GlIndexBuffer* indices_ = nullptr;
    uint32_t baseVertex_ = 0;
    GlVertexBuffer* streams_[16] = {};
    uint32_t strides_[16] = {};
    GLuint attributeBuffer_ = 0;
    uint32_t attributeStride_ = 0;
    GlTexture* textures_[8] = {};
    GLuint boundTextures_[8] = {};
    uint8_t samplerDirty_ = 0xFF;
    Palettes palettes_;
    std::unordered_map<uint32_t, std::vector<DeclElement>> declarations_;
    uint32_t nextShader_ = 1;
    bool s3tc_ = false;
    FixedFunctionKey key_;
    HRESULT keyResult_ = D3D_OK;
    Program* program_ = nullptr;
    Program* bound_ = nullptr;
    uint64_t serial_[kGroups] = {};
    uint64_t nextSerial_ = 0;
    uint64_t programBinds_ = 0, transformUploads_ = 0;
    std::unordered_map<FixedFunctionKey, Program, FixedFunctionKeyHash> programs_;
    // The plain loop's programs: [fog][colour operation is add].
    struct PlainProgram {
        GLuint program = 0;
        GLint matrix = -1, factor = -1, halfPixel = -1, fog = -1, fogColour = -1;
    };
    PlainProgram plainPrograms_[2][2];
    GLuint plainVao_ = 0;
    // Offscreen frames still being drawn, oldest at inFlightNext_. One frame drawn while the
    // next is built keeps the renderer's threads and the game's busy together; each further
    // frame waiting holds a whole frame of the renderer's binned triangles (about 30 MB for the
    // match at 1280x720) for no more frames a second.
    static constexpr uint32_t kFramesInFlight = 1;
    GLsync inFlight_[kFramesInFlight] = {};
    uint32_t inFlightNext_ = 0;

    // Offscreen nothing swaps, so nothing holds the game back from the renderer: a threaded
    // software renderer queues frame after frame (each with every vertex it was given) while its
    // threads fall behind, and a drawn headless match grows by hundreds of megabytes. As a swap
    // chain does, a frame waits for the one kFramesInFlight before it to be drawn.
    void throttleOffscreen() {
        GLsync& oldest = inFlight_[inFlightNext_];
        if (oldest) {
            GLenum waited = GL_TIMEOUT_EXPIRED;
            while (waited == GL_TIMEOUT_EXPIRED)
                waited = glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000u);
            glDeleteSync(oldest);
        }
        oldest = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        inFlightNext_ = (inFlightNext_ + 1) % kFramesInFlight;
    }
};

bool GlDevice::PlainDraws(GlVertexBuffer* buffer, uint32_t stride, uint32_t trianglesPerDraw,
                          uint32_t draws, uint32_t vertexCount, PlainDrawState* state,
                          const PlainStateChange* changes, uint32_t changeCount) {
    const uint32_t perDraw = trianglesPerDraw * 3;
    if (!state || uint64_t(draws) * perDraw > vertexCount) return false;
    context_->MakeCurrent();
    if (!plainVao_) {
        static const char* const kVertex =
            "#version 330 core\n"
            "layout(location = 0) in vec3 aPosition;\n"
            "layout(location = 1) in vec4 aDiffuse;\n"
            "uniform mat4 uMatrix;\n"
            "uniform vec4 uHalfPixel;\n"
            "out vec4 vDiffuse;\n"
            "void main() {\n"
            "    vec4 c = uMatrix * vec4(aPosition, 1.0);\n"
            "    gl_Position = vec4(c.x + c.w * uHalfPixel.x, -c.y + c.w * uHalfPixel.y,\n"
            "                       c.z * 2.0 - c.w, c.w);\n"
            "    vDiffuse = aDiffuse;\n"
            "}\n";
        for (int fog = 0; fog < 2; ++fog)
            for (int add = 0; add < 2; ++add) {
                std::string fragment = "#version 330 core\n"
                                       "in vec4 vDiffuse;\n"
                                       "uniform vec4 uFactor;\n"
                                       "uniform vec4 uFog;\n"
                                       "uniform vec3 uFogColour;\n"
                                       "out vec4 fragColour;\n"
                                       "void main() {\n";
                fragment += add ? "    vec3 c = clamp(uFactor.rgb + vDiffuse.rgb, 0.0, 1.0);\n"
                                : "    vec3 c = uFactor.rgb * vDiffuse.rgb;\n";
                if (fog)
                    fragment +=
                        "    float f = clamp((uFog.y - gl_FragCoord.z) / (uFog.y - uFog.x), "
                        "0.0, 1.0);\n"
                        "    c = mix(uFogColour, c, f);\n";
                fragment += "    fragColour = vec4(c, 1.0);\n}\n";
                const GLuint vs = compile(GL_VERTEX_SHADER, kVertex);
                const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
                if (!vs || !fs) return false;
                PlainProgram& p = plainPrograms_[fog][add];
                p.program = glCreateProgram();
                glAttachShader(p.program, vs);
                glAttachShader(p.program, fs);
                glBindFragDataLocation(p.program, 0, "fragColour");
                glLinkProgram(p.program);
                glDeleteShader(vs);
                glDeleteShader(fs);
                p.matrix = glGetUniformLocation(p.program, "uMatrix");
                p.factor = glGetUniformLocation(p.program, "uFactor");
                p.halfPixel = glGetUniformLocation(p.program, "uHalfPixel");
                p.fog = glGetUniformLocation(p.program, "uFog");
                p.fogColour = glGetUniformLocation(p.program, "uFogColour");
            }
        glGenVertexArrays(1, &plainVao_);
    }
    PlainDrawState& st = *state;
    float viewProjection[16], matrix[16];
    multiply(view_, projection_, viewProjection);
    multiply(st.world, viewProjection, matrix);
    float fogRange[2];
    std::memcpy(&fogRange[0], &renderStates_[RS_FOGSTART], 4);
    std::memcpy(&fogRange[1], &renderStates_[RS_FOGEND], 4);
    float fogColour[4];
    argbToFloats(renderStates_[RS_FOGCOLOR], fogColour);
    // Every uniform of a program newly bound, as a loop without uniform buffers sets them.
    const PlainProgram* bound = nullptr;
    const auto bind = [&] {
        const PlainProgram& p = plainPrograms_[st.fog ? 1 : 0][st.colourOp == TOP_ADD ? 1 : 0];
        if (&p == bound) return;
        bound = &p;
        glUseProgram(p.program);
        glUniformMatrix4fv(p.matrix, 1, GL_FALSE, matrix);
        float factor[4];
        argbToFloats(st.textureFactor, factor);
        glUniform4fv(p.factor, 1, factor);
        glUniform4f(p.halfPixel, 1.0f / float(viewport_.Width ? viewport_.Width : 1),
                    1.0f / float(viewport_.Height ? viewport_.Height : 1), 0.0f, 0.0f);
        glUniform4f(p.fog, fogRange[0], fogRange[1], 0.0f, 0.0f);
        glUniform3fv(p.fogColour, 1, fogColour);
    };
    const auto setBlend = [&] {
        if (st.blend) {
            glEnable(GL_BLEND);
            glBlendFunc(glBlendFactor(renderStates_[RS_SRCBLEND], true),
                        glBlendFactor(renderStates_[RS_DESTBLEND], false));
        } else {
            glDisable(GL_BLEND);
        }
    };
    bind();
    setBlend();
    glBindVertexArray(plainVao_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer->name());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                          reinterpret_cast<const void*>(uintptr_t(12)));
    uint32_t next = 0;
    for (uint32_t d = 0; d < draws; ++d) {
        for (; next < changeCount && changes[next].beforeDraw <= d; ++next) {
            const PlainStateChange& c = changes[next];
            switch (c.kind) {
            case PlainStateChange::kTextureFactor: {
                st.textureFactor = c.value;
                float factor[4];
                argbToFloats(st.textureFactor, factor);
                glUniform4fv(bound->factor, 1, factor);
                break;
            }
            case PlainStateChange::kColourOp:
                st.colourOp = c.value;
                bind();
                break;
            case PlainStateChange::kWorld:
                std::memcpy(st.world, c.world, sizeof st.world);
                multiply(st.world, viewProjection, matrix);
                glUniformMatrix4fv(bound->matrix, 1, GL_FALSE, matrix);
                break;
            case PlainStateChange::kBlend:
                st.blend = c.value != 0;
                setBlend();
                break;
            case PlainStateChange::kFog:
                st.fog = c.value != 0;
                bind();
                break;
            }
        }
        glDrawArrays(GL_TRIANGLES, GLint(d * perDraw), GLsizei(perDraw));
    }
    // Back to the device's own objects; its states are applied again at its next draw.
    glBindVertexArray(vao_);
    glUseProgram(bound_ ? bound_->program : 0);
    statesDirty_ = true;
    return true;
}

HRESULT GlSurface::GetDesc(SurfaceDesc* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    const uint32_t w = device_->width(), h = device_->height();
    *desc = SurfaceDesc{depth_ ? device_->depthFormat() : device_->format(),
                        RTYPE_SURFACE,
                        depth_ ? USAGE_DEPTHSTENCIL : USAGE_RENDERTARGET,
                        POOL_DEFAULT,
                        w * h * 4,
                        0,
                        w,
                        h};
    return D3D_OK;
}

HRESULT GlSurface::LockRect(LockedRect* locked, const Rect*, uint32_t) {
    if (!locked || locked_ || depth_) return D3DERR_INVALIDCALL;
    const uint32_t w = device_->width(), h = device_->height();
    pixels_.resize(size_t(w) * h);
    if (!device_->ReadColour(pixels_.data(), w, h)) return D3DERR_INVALIDCALL;
    locked_ = true;
    locked->Pitch = int32_t(w * 4);
    locked->pBits = pixels_.data();
    return D3D_OK;
}

class GlAdapter final : public AdapterBase {
  public:
    GlAdapter() : AdapterBase(neutral()) {}
    HRESULT CreateDevice(uint32_t adapter, DevType type, void* window, uint32_t flags,
                         PresentParameters* params, Device** device) override {
        if (!params || !device || adapter != 0) return D3DERR_INVALIDCALL;
        *device = nullptr;
        void* sdlWindow = port::window::nativeWindow(static_cast<port::window::Window*>(window));
        std::string error;
        GlContext* context = GlContext::Create(sdlWindow, &error);
        if (!context) return D3DERR_NOTAVAILABLE;
        auto* dev = new GlDevice(this, context, CreationParameters{adapter, type, window, flags});
        if (!dev->Init(*params)) {
            dev->Release();
            return D3DERR_NOTAVAILABLE;
        }
        *device = dev;
        return D3D_OK;
    }
};

} // namespace gl_device_detail
using namespace gl_device_detail;

Direct3D* CreateGlAdapter() {
    return new GlAdapter();
}

bool GlReadPixels(Device* device, uint32_t* out, uint32_t width, uint32_t height) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    return gl && out && gl->ReadColour(out, width, height);
}

bool GlFinish(Device* device) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    if (!gl) return false;
    gl->Finish();
    return true;
}

bool GlFlush(Device* device) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    if (!gl) return false;
    glFlush();
    return true;
}

bool BufferKeepsBytes(VertexBuffer* buffer) {
    auto* gl = dynamic_cast<gl_device_detail::GlVertexBuffer*>(buffer);
    return gl && gl->keepsBytes();
}
bool BufferKeepsBytes(IndexBuffer* buffer) {
    auto* gl = dynamic_cast<gl_device_detail::GlIndexBuffer*>(buffer);
    return gl && gl->keepsBytes();
}

bool GlDrawCounters(Device* device, DrawCounters* out) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    if (!gl || !out) return false;
    out->programBinds = gl->programBinds();
    out->transformUploads = gl->transformUploads();
    out->programs = gl->programCount();
    return true;
}

bool GlPlainDraws(Device* device, VertexBuffer* buffer, uint32_t stride, uint32_t trianglesPerDraw,
                  uint32_t draws, uint32_t vertexCount, PlainDrawState* state,
                  const PlainStateChange* changes, uint32_t changeCount) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    auto* vb = dynamic_cast<GlVertexBuffer*>(buffer);
    if (!gl || !vb || trianglesPerDraw == 0) return false;
    return gl->PlainDraws(vb, stride, trianglesPerDraw, draws, vertexCount, state, changes,
                          changeCount);
}

} // namespace port::gpu
