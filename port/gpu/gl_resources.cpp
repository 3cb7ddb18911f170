// What the OpenGL device makes: textures (uploaded, and read back for locks, as they change),
// vertex and index buffers, render-target and depth surfaces, and the palettes.
#include "port/gpu/gl_device.h"

#include <algorithm>

namespace port::gpu::gl_device_detail {

// Builds the level chain and one surface per level. Each surface keeps a pointer back to this
// texture and is owned by it, so the two live and die together. An ordinary texture gets zeroed
// texel memory here and its driver storage at the first bind, while a render target gets driver
// storage at once and no texel memory. A GL context must be current.
GlTexture::GlTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format, Pool pool,
                     bool renderTarget)
    : format_(format), pool_(pool), renderTarget_(renderTarget) {
    for (uint32_t i = 0; i < levels; ++i) {
        Level level;
        // Each side halves per level and stops at 1. A 64 by 16 texture has 2 by 1 at level 5,
        // because 16 >> 5 is 0, and 1 by 1 at level 6.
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
        // GL expects a mip chain down to 1 by 1 by default. Without this limit a shorter chain
        // counts as incomplete and does not sample.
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

// The count covers the texture and the level surfaces handed out, since they forward to it. The
// last release deletes the GL name, so it needs the context that owns it, and no member may be
// touched after the delete.
uint32_t GlTexture::Release() {
    const uint32_t left = --refs_;
    if (left == 0) {
        glDeleteTextures(1, &name_);
        delete this;
    }
    return left;
}

HRESULT GlTexture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
    if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
    const Level& l = levels_[level];
    const uint32_t usage = renderTarget_ ? USAGE_RENDERTARGET : 0;
    *desc =
        SurfaceDesc{format_, RTYPE_TEXTURE, usage, pool_, l.pitch * l.rows, 0, l.width, l.height};
    return D3D_OK;
}

// Hands out a surface the texture still owns. The reference is taken on the texture itself, so the
// caller owes one Release for each successful call.
HRESULT GlTexture::GetSurfaceLevel(uint32_t level, Surface** surface) {
    if (!surface || level >= levels_.size()) return D3DERR_INVALIDCALL;
    AddRef();
    *surface = surfaces_[level].get();
    return D3D_OK;
}

// Gives the caller a pointer into the level's own memory and records the area, which UnlockRect
// turns into the region to upload. A level has a single record, so a second lock before the unlock
// replaces the first. Render targets are refused because they have no texel memory.
HRESULT GlTexture::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
    if (!locked || level >= levels_.size() || renderTarget_) return D3DERR_INVALIDCALL;
    Level& l = levels_[level];
    Rect area{0, 0, int32_t(l.width), int32_t(l.height)};
    // For DXT and P8 textures the rectangle is not used: the whole level counts as locked and
    // pBits is its first byte.
    const bool partial = rect && !isDxt(format_) && format_ != FMT_P8;
    if (partial) {
        // The signed tests come first. Once left and top are at least 0 and below right and
        // bottom, the casts to unsigned cannot wrap.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
            rect->top >= rect->bottom || uint32_t(rect->right) > l.width ||
            uint32_t(rect->bottom) > l.height)
            return D3DERR_INVALIDCALL;
        area = *rect;
    }
    // A texture locked again after it went to the driver changes during play: its texels
    // come back from the driver once and are kept from then on.
    if (allocated_ && !kept_) keepTexels();
    // Must follow keepTexels, which may refill the level's memory, because the pointer below is
    // taken from that memory.
    l.lockReadOnly = (flags & LOCK_READONLY) != 0;
    l.locked = area;
    locked->Pitch = int32_t(l.pitch);
    // With a pitch of 256 and 4-byte texels, a lock at left 3, top 2 starts at byte 2 * 256 + 3 *
    // 4 = 524.
    locked->pBits = l.data.data() + size_t(area.top) * l.pitch +
                    size_t(area.left) * (partial ? texelBytes(format_) : 0);
    return D3D_OK;
}

HRESULT GlTexture::UnlockRect(uint32_t level) {
    if (level >= levels_.size() || renderTarget_) return D3DERR_INVALIDCALL;
    Level& l = levels_[level];
    // A read-only lock changed nothing, so it must not cause an upload.
    if (l.lockReadOnly) return D3D_OK;
    // Locks since the last upload merge into one bounding box. Boxes (0,0)-(8,8) and
    // (32,16)-(40,24) become (0,0)-(40,24); the texels between are sent again unchanged, which
    // works because the level's memory holds all of them.
    if (l.dirty) {
        l.changed.left = std::min(l.changed.left, l.locked.left);
        l.changed.top = std::min(l.changed.top, l.locked.top);
        l.changed.right = std::max(l.changed.right, l.locked.right);
        l.changed.bottom = std::max(l.changed.bottom, l.locked.bottom);
    } else {
        // The old rectangle belongs to an upload already made, so it is replaced and not widened.
        l.changed = l.locked;
    }
    l.dirty = true;
    dirty_ = true;
    return D3D_OK;
}

// Tells whether bind would upload anything, without touching GL. The palette test has to stay the
// same as the one in bind.
bool GlTexture::stale(const Palettes& palettes) const {
    if (dirty_) return true;
    if (format_ != FMT_P8) return false;
    auto v = palettes.versions.find(palettes.current);
    const uint32_t version = v == palettes.versions.end() ? 0 : v->second;
    return palettes.current != palette_ || version != paletteVersion_;
}

// Binds the texture on the active unit and brings the driver up to date. It picks one of three
// routes: direct formats go up as stored, DXT goes up as blocks when s3tc is set, and the rest is
// expanded to RGBA bytes first.
void GlTexture::bind(const Palettes& palettes, bool s3tc) {
    glBindTexture(GL_TEXTURE_2D, name_);
    uint32_t paletteVersion = 0;
    if (format_ == FMT_P8) {
        auto v = palettes.versions.find(palettes.current);
        paletteVersion = v == palettes.versions.end() ? 0 : v->second;
        // Palette colours are baked into the uploaded texels, so another current palette, or new
        // entries in the same one, makes every level out of date although no index changed.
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
    // Rows are read with no padding between them. The default alignment of 4 would skew levels
    // whose row length is not a multiple of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    DirectFormat direct{};
    const bool isDirect = directFormat(format_, &direct);
    const bool compressed = isDxt(format_) && s3tc;
    // Swizzle and level limit are stored in the texture object, so setting them once before the
    // first upload is enough.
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
        // The first upload defines every level, changed or not, since the storage must exist.
        // Later ones send just the levels marked dirty.
        if (allocated_ && !l.dirty) continue;
        l.dirty = false;
        const GLsizei w = GLsizei(l.width), h = GLsizei(l.height);
        // Compressed levels are sent whole each time, so the changed rectangle plays no part here.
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
                // With 256 entries any index byte is in range, so the texel loop needs no check.
                // Entries past the end of a short palette become grey too.
                for (int k = 0; k < 256; ++k)
                    table[k] = palette && size_t(k) < palette->size()
                                   ? (*palette)[size_t(k)]
                                   : PaletteEntry{uint8_t(k), uint8_t(k), uint8_t(k), 255};
                for (uint32_t y = 0; y < l.height; ++y) {
                    // The source steps by the level's pitch, the output by exactly four bytes per
                    // texel.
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
            // The rectangle is narrower than the stored rows, so GL must be told the full row
            // length in texels: a pitch of 256 with 4-byte texels gives 64.
            const uint32_t texel = texelBytes(format_);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(l.pitch / texel));
            glTexSubImage2D(GL_TEXTURE_2D, GLint(i), c.left, c.top, c.right - c.left,
                            c.bottom - c.top, format, type,
                            l.data.data() + size_t(c.top) * l.pitch + size_t(c.left) * texel);
            // Row length is context state, and leaving it set would skew later uploads that expect
            // tight rows.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        } else if (allocated_)
            glTexSubImage2D(GL_TEXTURE_2D, GLint(i), 0, 0, w, h, format, type, pixels);
        else
            glTexImage2D(GL_TEXTURE_2D, GLint(i), internal, w, h, 0, format, type, pixels);
    }
    // Set after the loop, because the loop reads the old value to choose between defining and
    // updating a level. The swap below gives the memory back, where clear would keep the capacity.
    allocated_ = true;
    // The driver has the texels now. Those of a palettised texture are kept for the next
    // palette, and DXT blocks the driver decoded itself could not be read back as blocks.
    if (!kept_ && (isDirect || compressed))
        for (Level& l : levels_)
            std::vector<uint8_t>().swap(l.data);
}

// Marks the texels as kept, so bind stops freeing them, and fetches them again if they were
// already freed. It issues GL calls, so the context must be current.
void GlTexture::keepTexels() {
    kept_ = true;
    // bind frees the levels together, so the first one speaks for all. Formats expanded on upload
    // are never freed and return here.
    if (!levels_.front().data.empty()) return;
    DirectFormat direct{};
    const bool isDirect = directFormat(format_, &direct);
    GLint previous = 0;
    // The caller's binding on the active unit is put back at the end, so that any record of what
    // is bound stays true.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, name_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Every level is fetched, not just the one being locked: with kept_ set this function is not
    // called again, and a later lock of another level needs its texels.
    for (size_t i = 0; i < levels_.size(); ++i) {
        Level& l = levels_[i];
        l.data.assign(size_t(l.pitch) * l.rows, 0);
        // glGetTexImage returns the stored components without the swizzle, so the direct formats
        // come back in the layout they were uploaded in.
        if (isDirect)
            glGetTexImage(GL_TEXTURE_2D, GLint(i), direct.format, direct.type, l.data.data());
        else
            glGetCompressedTexImage(GL_TEXTURE_2D, GLint(i), l.data.data());
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

uint32_t GlLevelSurface::AddRef() {
    return texture_->AddRef();
}

// May destroy the texture and, with it, this surface.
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

// The result is cleared before the checks, so a refused call leaves null. The last constructor
// argument tells a colour surface (false) from a depth one (true).
HRESULT GlDevice::CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t,
                                     int32_t, Surface** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || !colourTargetFormat(format)) return D3DERR_INVALIDCALL;
    context_->MakeCurrent();
    *surface = new GlTargetSurface(width, height, format, false);
    return D3D_OK;
}

HRESULT GlDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                            uint32_t, Surface** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || !neutral().offersDepth(format)) return D3DERR_INVALIDCALL;
    context_->MakeCurrent();
    *surface = new GlTargetSurface(width, height, format, true);
    return D3D_OK;
}

// A refused call leaves the caller's pointer as it was, unlike the texture and surface calls,
// which set it to null.
HRESULT GlDevice::CreateVertexBuffer(uint32_t length, uint32_t, uint32_t, Pool pool,
                                     VertexBuffer** buffer) {
    if (!buffer || length == 0) return D3DERR_INVALIDCALL;
    *buffer = new GlVertexBuffer(length, pool, GL_ARRAY_BUFFER);
    return D3D_OK;
}

HRESULT GlDevice::CreateIndexBuffer(uint32_t length, uint32_t, Format format, Pool pool,
                                    IndexBuffer** buffer) {
    if (!buffer || length == 0 || (format != FMT_INDEX16 && format != FMT_INDEX32))
        return D3DERR_INVALIDCALL;
    auto* ib = new GlIndexBuffer(length, pool, GL_ELEMENT_ARRAY_BUFFER);
    ib->setFormat(format);
    *buffer = ib;
    return D3D_OK;
}

// Render targets are taken just in the default pool and in a format that can be a colour target.
// The context is made current before the constructor, which calls GL straight away.
HRESULT GlDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                Format format, Pool pool, Texture** texture) {
    if (!texture || width == 0 || height == 0) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!acceptsTexture(format)) return D3DERR_INVALIDCALL;
    const bool target = (usage & USAGE_RENDERTARGET) != 0;
    if (target && (pool != POOL_DEFAULT || !colourTargetFormat(format))) return D3DERR_INVALIDCALL;
    context_->MakeCurrent();
    *texture = new GlTexture(width, height, levels ? levels : 1, format, pool, target);
    // A render target's storage was made through the active unit's binding.
    if (target)
        for (GLuint& b : boundTextures_)
            b = 0;
    return D3D_OK;
}

// Reads exactly 256 entries, so the caller must supply that many. The version starts at 0 and is 1
// after the first call; its change is what makes palettised textures expand again at their next
// bind.
HRESULT GlDevice::SetPaletteEntries(uint32_t palette, const PaletteEntry* entries) {
    if (!entries) return D3DERR_INVALIDCALL;
    palettes_.entries[palette].assign(entries, entries + 256);
    palettes_.versions[palette] += 1;
    return D3D_OK;
}

// Nothing is uploaded here: stale and bind compare the number later. A palette without entries is
// accepted and reads as grey.
HRESULT GlDevice::SetCurrentTexturePalette(uint32_t palette) {
    palettes_.current = palette;
    return D3D_OK;
}

} // namespace port::gpu::gl_device_detail
