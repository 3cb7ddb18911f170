// The OpenGL back end of the graphics device.
#include "port/gpu/adapter_base.h"
#include "port/gpu/device_common.h"
#include "port/gpu/gl_context.h"
#include "port/gpu/gl_shaders.h"
#include "port/window/window.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace port::gpu {

Direct3D* CreateGlAdapter();
bool GlReadPixels(Device* device, uint32_t* out, uint32_t width, uint32_t height);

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

  private:
    GlTexture* texture_;
    uint32_t level_;
};

class GlTexture final : public Texture {
  public:
    GlTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format, Pool pool)
        : format_(format), pool_(pool) {
        for (uint32_t i = 0; i < levels; ++i) {
            Level level;
            level.width = width >> i ? width >> i : 1;
            level.height = height >> i ? height >> i : 1;
            levelLayout(format, level.width, level.height, &level.pitch, &level.rows);
            level.data.assign(size_t(level.pitch) * level.rows, 0);
            levels_.push_back(std::move(level));
        }
        for (uint32_t i = 0; i < levels; ++i)
            surfaces_.push_back(std::make_unique<GlLevelSurface>(this, i));
        glGenTextures(1, &name_);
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
        *desc = SurfaceDesc{format_, RTYPE_TEXTURE, 0,       pool_, uint32_t(l.data.size()),
                            0,       l.width,       l.height};
        return D3D_OK;
    }
    HRESULT GetSurfaceLevel(uint32_t level, Surface** surface) override {
        if (!surface || level >= levels_.size()) return D3DERR_INVALIDCALL;
        AddRef();
        *surface = surfaces_[level].get();
        return D3D_OK;
    }
    HRESULT LockRect(uint32_t level, LockedRect* locked, const Rect*, uint32_t) override {
        if (!locked || level >= levels_.size()) return D3DERR_INVALIDCALL;
        locked->Pitch = int32_t(levels_[level].pitch);
        locked->pBits = levels_[level].data.data();
        return D3D_OK;
    }
    HRESULT UnlockRect(uint32_t level) override {
        if (level >= levels_.size()) return D3DERR_INVALIDCALL;
        dirty_ = true;
        return D3D_OK;
    }

    // Binds the texture to the active unit, uploading what changed: the levels after a lock,
    // and a palettised texture again when its palette did.
    void bind(const Palettes& palettes, bool s3tc) {
        glBindTexture(GL_TEXTURE_2D, name_);
        uint32_t paletteVersion = 0;
        if (format_ == FMT_P8) {
            auto v = palettes.versions.find(palettes.current);
            paletteVersion = v == palettes.versions.end() ? 0 : v->second;
            if (palettes.current != palette_ || paletteVersion != paletteVersion_) dirty_ = true;
        }
        if (!dirty_) return;
        dirty_ = false;
        palette_ = palettes.current;
        paletteVersion_ = paletteVersion;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels_.size()) - 1);
        const std::vector<PaletteEntry>* palette = nullptr;
        if (format_ == FMT_P8) {
            auto found = palettes.entries.find(palettes.current);
            if (found != palettes.entries.end()) palette = &found->second;
        }
        for (size_t i = 0; i < levels_.size(); ++i) {
            const Level& l = levels_[i];
            if (isDxt(format_) && s3tc) {
                const GLenum internal = format_ == FMT_DXT1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                                        : (format_ == FMT_DXT2 || format_ == FMT_DXT3)
                                            ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                            : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
                glCompressedTexImage2D(GL_TEXTURE_2D, GLint(i), internal, GLsizei(l.width),
                                       GLsizei(l.height), 0, GLsizei(l.data.size()), l.data.data());
                continue;
            }
            std::vector<uint8_t> rgba(size_t(l.width) * l.height * 4);
            if (isDxt(format_)) {
                decodeDxt(format_, l.data.data(), l.width, l.height, rgba.data());
            } else {
                for (uint32_t y = 0; y < l.height; ++y)
                    for (uint32_t x = 0; x < l.width; ++x) {
                        uint8_t* o = &rgba[(size_t(y) * l.width + x) * 4];
                        if (format_ == FMT_P8) {
                            const uint8_t index = l.data[size_t(y) * l.pitch + x];
                            const PaletteEntry e = palette ? (*palette)[index]
                                                           : PaletteEntry{index, index, index, 255};
                            o[0] = e.peRed, o[1] = e.peGreen, o[2] = e.peBlue, o[3] = e.peFlags;
                        } else {
                            texelToRgba(format_,
                                        &l.data[size_t(y) * l.pitch + x * texelBytes(format_)], o);
                        }
                    }
            }
            glTexImage2D(GL_TEXTURE_2D, GLint(i), GL_RGBA8, GLsizei(l.width), GLsizei(l.height), 0,
                         GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        }
    }

    struct Level {
        uint32_t width = 0, height = 0, pitch = 0, rows = 0;
        std::vector<uint8_t> data;
    };
    uint32_t format() const { return format_; }
    Pool pool() const { return pool_; }

  private:
    uint32_t format_;
    Pool pool_;
    std::vector<Level> levels_;
    std::vector<std::unique_ptr<GlLevelSurface>> surfaces_;
    GLuint name_ = 0;
    uint32_t refs_ = 1;
    bool dirty_ = true;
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
            offset += type == VSDT_D3DCOLOR ? 4 : (type + 1) * 4;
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
    case TADDRESS_BORDER:
    case TADDRESS_MIRRORONCE:
        return GL_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

class GlDevice;

// A buffer kept in memory and copied to its OpenGL buffer when unlocked.
template <class Base> class GlBuffer final : public Base {
  public:
    GlBuffer(uint32_t length, Pool pool, GLenum target)
        : pool_(pool), target_(target), data_(length, 0) {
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
        if (!data || offset > data_.size()) return D3DERR_INVALIDCALL;
        if (size == 0) size = uint32_t(data_.size()) - offset;
        if (size > data_.size() - offset) return D3DERR_INVALIDCALL;
        *data = data_.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override {
        upload();
        return D3D_OK;
    }
    GLuint name() const { return name_; }

  private:
    void upload() {
        // Element buffers bind through the vertex array object; the copy goes through the
        // array target so that no array's index binding changes.
        glBindBuffer(GL_ARRAY_BUFFER, name_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data_.size()), data_.data(), GL_DYNAMIC_DRAW);
        (void)target_;
    }
    Pool pool_;
    GLenum target_;
    std::vector<uint8_t> data_;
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
        return D3D_OK;
    }

  private:
    GlDevice* device_;
    bool depth_;
    uint32_t refs_ = 0;
    bool locked_ = false;
    std::vector<uint32_t> pixels_;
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
        for (auto& entry : programs_)
            glDeleteProgram(entry.second.program);
        if (vao_) glDeleteVertexArrays(1, &vao_);
        if (stream_) glDeleteBuffers(1, &stream_);
        if (streamIndices_) glDeleteBuffers(1, &streamIndices_);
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
        if (gLiveDefault != 0) return D3DERR_INVALIDCALL;
        context_->MakeCurrent();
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
            // The framebuffer's rows run downwards; the window's upwards.
            glBlitFramebuffer(0, 0, GLint(width_), GLint(height_), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                              GL_LINEAR);
            context_->Swap();
            glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        }
        // Offscreen the frame stays in the framebuffer until it is read back; a flush would make
        // the software renderer carry out every clear of a frame-stepped headless run.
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
        if (!surface || !hasDepth_) return D3DERR_NOTAVAILABLE;
        depth_.AddRef();
        *surface = &depth_;
        return D3D_OK;
    }
    HRESULT SetRenderTarget(Surface*, Surface*) override { return D3D_OK; }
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
        *buffer = new GlIndexBuffer(length, pool, GL_ELEMENT_ARRAY_BUFFER);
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
        GLbitfield mask = 0;
        if (flags & CLEAR_TARGET) {
            float c[4];
            argbToFloats(colour, c);
            glClearColor(c[0], c[1], c[2], c[3]);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if ((flags & CLEAR_ZBUFFER) && hasDepth_) {
            glClearDepth(z);
            glDepthMask(GL_TRUE);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if ((flags & CLEAR_STENCIL) && hasDepth_) {
            glClearStencil(GLint(stencil));
            glStencilMask(0xFFFFFFFFu);
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        if (mask == 0) return D3D_OK;
        // The clear covers the viewport, or the given rectangles inside it.
        glEnable(GL_SCISSOR_TEST);
        if (count == 0 || !rects) {
            scissor(int32_t(viewport_.X), int32_t(viewport_.Y),
                    int32_t(viewport_.X + viewport_.Width),
                    int32_t(viewport_.Y + viewport_.Height));
            glClear(mask);
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                scissor(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
                glClear(mask);
            }
        }
        glDisable(GL_SCISSOR_TEST);
        statesDirty_ = true; // the masks were changed for the clear
        return D3D_OK;
    }
    HRESULT SetViewport(const Viewport* v) override {
        if (!v) return D3DERR_INVALIDCALL;
        viewport_ = *v;
        applyViewport();
        return D3D_OK;
    }
    HRESULT SetTransform(uint32_t state, const float* m) override {
        if (!m) return D3DERR_INVALIDCALL;
        float* slot = state == 2     ? view_
                      : state == 3   ? projection_
                      : state == 256 ? world_
                                     : nullptr;
        if (!slot) return D3D_OK;
        std::memcpy(slot, m, sizeof(float) * 16);
        return D3D_OK;
    }
    HRESULT SetRenderState(RenderState state, uint32_t value) override {
        if (state >= RS_MAX) return D3DERR_INVALIDCALL;
        renderStates_[state] = value;
        statesDirty_ = true;
        return D3D_OK;
    }
    HRESULT SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override {
        if (stage >= 8 || state >= TSS_MAX) return D3DERR_INVALIDCALL;
        stageStates_[stage][state] = value;
        return D3D_OK;
    }
    HRESULT SetTexture(uint32_t stage, Texture* texture) override {
        if (stage >= 8) return D3DERR_INVALIDCALL;
        if (texture) texture->AddRef();
        if (textures_[stage]) textures_[stage]->Release();
        textures_[stage] = static_cast<GlTexture*>(texture);
        return D3D_OK;
    }
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t, Format format,
                          Pool pool, Texture** texture) override {
        if (!texture || width == 0 || height == 0) return D3DERR_INVALIDCALL;
        *texture = nullptr;
        if (!acceptsTexture(format)) return D3DERR_INVALIDCALL;
        context_->MakeCurrent();
        *texture = new GlTexture(width, height, levels ? levels : 1, format, pool);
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
        return light && index < 8 ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT ValidateDevice(uint32_t* passes) override {
        if (passes) *passes = 1;
        for (uint32_t st = 0; st < 8; ++st) {
            const uint32_t colour = stageStates_[st][TSS_COLOROP];
            if (colour == TOP_DISABLE) break;
            for (uint32_t op : {colour, stageStates_[st][TSS_ALPHAOP]})
                if (op > TOP_MODULATE) return D3DERR_UNSUPPORTEDCOLOROPERATION;
        }
        return D3D_OK;
    }
    HRESULT SetMaterial(const Material* material) override {
        return material ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT LightEnable(uint32_t, int32_t) override { return D3D_OK; }
    HRESULT SetVertexShader(uint32_t handle) override {
        fvf_ = handle;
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
        if (!prepare(declaration() ? 0 : streamBuffer_->name(), streamStride_))
            return D3DERR_INVALIDCALL;
        glDrawArrays(glPrimitive(type), GLint(start), GLsizei(vertices));
        return D3D_OK;
    }
    HRESULT DrawIndexedPrimitive(PrimitiveType type, uint32_t, uint32_t, uint32_t startIndex,
                                 uint32_t count) override {
        const uint32_t indices = verticesFor(type, count);
        if ((!streamBuffer_ && !declaration()) || !indices_ || indices == 0)
            return D3DERR_INVALIDCALL;
        if (!prepare(declaration() ? 0 : streamBuffer_->name(), streamStride_))
            return D3DERR_INVALIDCALL;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->name());
        glDrawElementsBaseVertex(glPrimitive(type), GLsizei(indices), GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t(startIndex) * 2),
                                 GLint(baseVertex_));
        return D3D_OK;
    }
    HRESULT DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void* vertices,
                            uint32_t stride) override {
        const uint32_t n = verticesFor(type, count);
        if (!vertices || n == 0 || stride == 0) return D3DERR_INVALIDCALL;
        glBindBuffer(GL_ARRAY_BUFFER, stream_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n) * stride, vertices, GL_STREAM_DRAW);
        if (!prepare(stream_, stride)) return D3DERR_INVALIDCALL;
        glDrawArrays(glPrimitive(type), 0, GLsizei(n));
        // As the original interface does, a user-memory draw leaves stream 0 and the indices
        // unbound.
        streamBuffer_ = nullptr;
        indices_ = nullptr;
        return D3D_OK;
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
        if (!prepare(stream_, stride)) return D3DERR_INVALIDCALL;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndices_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(n) * indexSize, indexData, GL_STREAM_DRAW);
        glDrawElements(glPrimitive(type), GLsizei(n),
                       indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
        streamBuffer_ = nullptr;
        indices_ = nullptr;
        return D3D_OK;
    }

    bool ReadColour(uint32_t* out, uint32_t width, uint32_t height) {
        if (width != width_ || height != height_) return false;
        context_->MakeCurrent();
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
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
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t format() const { return format_; }
    uint32_t depthFormat() const { return depthFormat_; }

  private:
    struct Program {
        GLuint program = 0;
        GLint worldViewProjection = -1, viewport = -1, depthRange = -1;
        GLint textureFactor = -1, alphaRef = -1;
        GLint samplers[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    };

    const std::vector<DeclElement>* declaration() const {
        if (!(fvf_ & 1)) return nullptr;
        auto found = declarations_.find(fvf_);
        return found == declarations_.end() ? nullptr : &found->second;
    }
    // The vertex format a declaration amounts to, for the generated program.
    uint32_t declaredFvf() const {
        uint32_t fvf = FVF_XYZ, texSets = 0;
        for (const DeclElement& e : *declaration()) {
            if (e.reg == VSDE_DIFFUSE) fvf |= FVF_DIFFUSE;
            if (e.reg == VSDE_SPECULAR) fvf |= FVF_SPECULAR;
            if (e.reg >= VSDE_TEXCOORD0 && e.reg < VSDE_TEXCOORD0 + 8) {
                const uint32_t set = e.reg - VSDE_TEXCOORD0;
                if (set + 1 > texSets) texSets = set + 1;
            }
        }
        return fvf | texSets << FVF_TEXCOUNT_SHIFT;
    }
    bool acceptsTexture(uint32_t format) const {
        return format == FMT_P8 || isDxt(format) || format == FMT_L8 || format == FMT_A8L8 ||
               texelBytes(format) > 1 || format == FMT_A8;
    }
    void bindTextures(const Program* p) {
        for (GLint st = 0; st < 8; ++st) {
            if (!textures_[st] || p->samplers[st] < 0) continue;
            glActiveTexture(GLenum(GL_TEXTURE0 + st));
            textures_[st]->bind(palettes_, s3tc_);
            const uint32_t* ss = stageStates_[st];
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(glAddress(ss[TSS_ADDRESSU])));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(glAddress(ss[TSS_ADDRESSV])));
            const bool linearMag = ss[TSS_MAGFILTER] >= TEXF_LINEAR;
            const bool linearMin = ss[TSS_MINFILTER] >= TEXF_LINEAR;
            GLint min = linearMin ? GL_LINEAR : GL_NEAREST;
            if (ss[TSS_MIPFILTER] == TEXF_POINT)
                min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (ss[TSS_MIPFILTER] >= TEXF_LINEAR)
                min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                            linearMag ? GL_LINEAR : GL_NEAREST);
            glUniform1i(p->samplers[st], st);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    // Attributes from the declared streams.
    bool bindDeclared() {
        for (GLuint i = 0; i < 11; ++i)
            glDisableVertexAttribArray(i);
        glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
        glVertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 0.0f);
        for (const DeclElement& e : *declaration()) {
            GLuint location;
            if (e.reg == VSDE_POSITION)
                location = 0;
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

    void defaultStates() {
        std::memset(renderStates_, 0, sizeof renderStates_);
        renderStates_[RS_ZENABLE] = 1;
        renderStates_[RS_FILLMODE] = FILL_SOLID;
        renderStates_[RS_SHADEMODE] = SHADE_GOURAUD;
        renderStates_[RS_ZWRITEENABLE] = 1;
        renderStates_[RS_SRCBLEND] = BLEND_ONE;
        renderStates_[RS_DESTBLEND] = BLEND_ZERO;
        renderStates_[RS_CULLMODE] = CULL_CCW;
        renderStates_[RS_ZFUNC] = CMP_LESSEQUAL;
        renderStates_[RS_ALPHAFUNC] = CMP_ALWAYS;
        renderStates_[RS_STENCILFAIL] = STENCILOP_KEEP;
        renderStates_[RS_STENCILZFAIL] = STENCILOP_KEEP;
        renderStates_[RS_STENCILPASS] = STENCILOP_KEEP;
        renderStates_[RS_STENCILFUNC] = CMP_ALWAYS;
        renderStates_[RS_STENCILMASK] = 0xFFFFFFFFu;
        renderStates_[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
        renderStates_[RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
        renderStates_[RS_LIGHTING] = 1;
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
            stageStates_[s][TSS_TEXCOORDINDEX] = s;
            stageStates_[s][TSS_ADDRESSU] = TADDRESS_WRAP;
            stageStates_[s][TSS_ADDRESSV] = TADDRESS_WRAP;
            stageStates_[s][TSS_ADDRESSW] = TADDRESS_WRAP;
            stageStates_[s][TSS_MAGFILTER] = TEXF_POINT;
            stageStates_[s][TSS_MINFILTER] = TEXF_POINT;
            stageStates_[s][TSS_MIPFILTER] = TEXF_NONE;
        }
        for (float* m : {world_, view_, projection_}) {
            std::memset(m, 0, sizeof(float) * 16);
            m[0] = m[5] = m[10] = m[15] = 1.0f;
        }
        statesDirty_ = true;
    }

    bool makeFramebuffer(const PresentParameters& p) {
        windowed_ = p.Windowed != 0;
        width_ = p.BackBufferWidth ? p.BackBufferWidth : 640;
        height_ = p.BackBufferHeight ? p.BackBufferHeight : 480;
        format_ = p.BackBufferFormat ? p.BackBufferFormat : uint32_t(FMT_X8R8G8B8);
        backBufferCount_ = p.BackBufferCount ? p.BackBufferCount : 1;
        hasDepth_ = p.EnableAutoDepthStencil != 0;
        depthFormat_ = hasDepth_ ? p.AutoDepthStencilFormat : 0;
        context_->SetSwapInterval(
            p.FullScreen_PresentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glGenRenderbuffers(1, &colour_);
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width_), GLsizei(height_));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        // The depth buffer always carries a stencil part; the formats differ only in what the
        // interface reports.
        glGenRenderbuffers(1, &depthStencil_);
        glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(width_),
                              GLsizei(height_));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  depthStencil_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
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

    void applyViewport() {
        glViewport(GLint(viewport_.X), GLint(viewport_.Y), GLsizei(viewport_.Width),
                   GLsizei(viewport_.Height));
        glDepthRange(viewport_.MinZ, viewport_.MaxZ);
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
            glBlendFunc(glBlendFactor(rs[RS_SRCBLEND], true),
                        glBlendFactor(rs[RS_DESTBLEND], false));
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

    FixedFunctionKey currentKey() const {
        FixedFunctionKey key;
        key.fvf = declaration() ? declaredFvf() : fvf_;
        for (uint32_t s = 0; s < 8; ++s) {
            const uint32_t* st = stageStates_[s];
            if (st[TSS_COLOROP] == TOP_DISABLE) break;
            key.stages[s][0] = uint8_t(st[TSS_COLOROP]);
            key.stages[s][1] = uint8_t(st[TSS_COLORARG1]);
            key.stages[s][2] = uint8_t(st[TSS_COLORARG2]);
            key.stages[s][3] = uint8_t(st[TSS_ALPHAOP]);
            key.stages[s][4] = uint8_t(st[TSS_ALPHAARG1]);
            key.stages[s][5] = uint8_t(st[TSS_ALPHAARG2]);
            key.stageCount = uint8_t(s + 1);
        }
        if (renderStates_[RS_ALPHATESTENABLE]) key.alphaFunc = uint8_t(renderStates_[RS_ALPHAFUNC]);
        key.specular = renderStates_[RS_SPECULARENABLE] && (key.fvf & FVF_SPECULAR) ? 1 : 0;
        for (uint32_t st = 0; st < key.stageCount && st < 8; ++st) {
            if (textures_[st]) key.textured |= uint8_t(1u << st);
            key.coordIndex[st] = uint8_t(stageStates_[st][TSS_TEXCOORDINDEX] & 7);
        }
        return key;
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

    const Program* program(const FixedFunctionKey& key) {
        const std::string text = key.Text();
        auto found = programs_.find(text);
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
            p.worldViewProjection = glGetUniformLocation(p.program, "uWorldViewProjection");
            p.viewport = glGetUniformLocation(p.program, "uViewport");
            p.depthRange = glGetUniformLocation(p.program, "uDepthRange");
            p.textureFactor = glGetUniformLocation(p.program, "uTextureFactor");
            p.alphaRef = glGetUniformLocation(p.program, "uAlphaRef");
            for (GLint i = 0; i < 8; ++i) {
                const std::string name = "uTex" + std::to_string(i);
                p.samplers[i] = glGetUniformLocation(p.program, name.c_str());
            }
        }
        auto& slot = programs_[text];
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

    // Binds the program of the current states and the vertex layout of the vertex format over
    // the given buffer.
    bool prepare(GLuint buffer, uint32_t stride) {
        applyStates();
        const FixedFunctionKey key = currentKey();
        const Program* p = program(key);
        if (!p) return false;
        glUseProgram(p->program);
        float worldView[16], wvp[16];
        multiply(world_, view_, worldView);
        multiply(worldView, projection_, wvp);
        // A row-major matrix read column-major is its transpose, so the shader's M * v is the
        // row-vector product v * M.
        glUniformMatrix4fv(p->worldViewProjection, 1, GL_FALSE, wvp);
        glUniform4f(p->viewport, float(viewport_.X), float(viewport_.Y),
                    float(viewport_.Width ? viewport_.Width : 1),
                    float(viewport_.Height ? viewport_.Height : 1));
        glUniform2f(p->depthRange, viewport_.MinZ, viewport_.MaxZ);
        float factor[4];
        argbToFloats(renderStates_[RS_TEXTUREFACTOR], factor);
        glUniform4fv(p->textureFactor, 1, factor);
        glUniform1f(p->alphaRef, float(renderStates_[RS_ALPHAREF] & 0xFF));

        bindTextures(p);
        glBindVertexArray(vao_);
        if (declaration() && buffer == 0) return bindDeclared();
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        for (GLuint i = 0; i < 11; ++i)
            glDisableVertexAttribArray(i);
        uintptr_t offset = 0;
        const uint32_t position = fvf_ & FVF_POSITION_MASK;
        const GLint positionSize = position == FVF_XYZRHW ? 4 : 3;
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, positionSize, GL_FLOAT, GL_FALSE, GLsizei(stride),
                              reinterpret_cast<const void*>(offset));
        offset += uintptr_t(positionSize) * 4;
        if (position > FVF_XYZRHW) offset += uintptr_t((position - FVF_XYZRHW) / 2) * 4;
        if (fvf_ & FVF_NORMAL) offset += 12;
        if (fvf_ & 0x20) offset += 4; // point size
        if (fvf_ & FVF_DIFFUSE) {
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                                  reinterpret_cast<const void*>(offset));
            offset += 4;
        } else {
            glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
        }
        if (fvf_ & FVF_SPECULAR) {
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                                  reinterpret_cast<const void*>(offset));
            offset += 4;
        } else {
            glVertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 0.0f);
        }
        const uint32_t tex = (fvf_ & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
        for (uint32_t i = 0; i < tex && i < 8; ++i) {
            static const GLint kSizes[4] = {2, 3, 4, 1};
            const GLint size = kSizes[(fvf_ >> (16 + 2 * i)) & 3];
            glEnableVertexAttribArray(3 + i);
            glVertexAttribPointer(3 + i, size, GL_FLOAT, GL_FALSE, GLsizei(stride),
                                  reinterpret_cast<const void*>(offset));
            offset += uintptr_t(size) * 4;
        }
        return true;
    }

    Direct3D* d3d_;
    GlContext* context_;
    CreationParameters creation_;
    uint32_t refs_ = 1;
    GlSurface back_, depth_;
    GLuint vao_ = 0, stream_ = 0, streamIndices_ = 0;
    GLuint fbo_ = 0, colour_ = 0, depthStencil_ = 0;
    bool windowed_ = true, hasDepth_ = false, inScene_ = false, statesDirty_ = true;
    uint32_t width_ = 0, height_ = 0, format_ = 0, depthFormat_ = 0, backBufferCount_ = 1;
    Viewport viewport_{};
    uint32_t renderStates_[RS_MAX] = {};
    uint32_t stageStates_[8][TSS_MAX] = {};
    float world_[16] = {}, view_[16] = {}, projection_[16] = {};
    uint32_t fvf_ = 0;
    GlVertexBuffer* streamBuffer_ = nullptr;
    uint32_t streamStride_ = 0;
    GlIndexBuffer* indices_ = nullptr;
    uint32_t baseVertex_ = 0;
    GlVertexBuffer* streams_[16] = {};
    uint32_t strides_[16] = {};
    GlTexture* textures_[8] = {};
    Palettes palettes_;
    std::unordered_map<uint32_t, std::vector<DeclElement>> declarations_;
    uint32_t nextShader_ = 1;
    bool s3tc_ = false;
    std::unordered_map<std::string, Program> programs_;
};

HRESULT GlSurface::GetDesc(SurfaceDesc* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    const uint32_t w = device_->width(), h = device_->height();
    *desc = SurfaceDesc{depth_ ? device_->depthFormat() : uint32_t(FMT_X8R8G8B8),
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

} // namespace port::gpu
