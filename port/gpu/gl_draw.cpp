// Drawing on the OpenGL device: clears, vertex layouts over the bound streams, the draw calls,
// reading the frame back and the plain draw loop the benchmark measures against.
#include "port/gpu/gl_device.h"

#include <cstring>

namespace port::gpu::gl_device_detail {

// The triangle list falls to the default with whatever else is unknown. The draw calls do not get
// here with an unknown type, because verticesFor gives 0 for it and they return first.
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

// Gives the vertices, or for indexed draws the indices, that the primitives take. Four triangles
// need 12 as a list but 4 + 2 = 6 as a strip. Callers refuse a result of 0, so no primitives must
// give 0 here and not the 2 that a strip's sum would leave.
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

// glClear knows nothing of rectangles or the viewport, so the area is set through the scissor
// test. The flags are gathered into one mask first, then glClear runs once for the viewport or
// once for each rectangle that overlaps it.
HRESULT GlDevice::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                        uint32_t stencil) {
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
        // glClear obeys the write masks, so a channel closed by an earlier draw would keep its old
        // contents. Depth and stencil are opened below for the same reason.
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
            // With a viewport from 100 to 300, a rectangle from 50 to 200 is cut to 100 to 200.
            // One from 350 to 400 gives left 350 and right 300, which is empty and is skipped.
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

// Records the stream and leaves the GL calls to the next prepare. Setting the same buffer and
// stride again does not mark the attributes dirty, so a layout already built is kept.
HRESULT GlDevice::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) {
    if (stream >= 16) return D3DERR_INVALIDCALL;
    if (streams_[stream] != buffer || strides_[stream] != stride) attributesDirty_ = true;
    streams_[stream] = static_cast<GlVertexBuffer*>(buffer);
    strides_[stream] = stride;
    // Stream 0 is also kept apart for draws without a declaration; bindDeclared looks streams up
    // in streams_ instead.
    if (stream == 0) {
        streamBuffer_ = static_cast<GlVertexBuffer*>(buffer);
        streamStride_ = stride;
    }
    return D3D_OK;
}

HRESULT GlDevice::SetIndices(IndexBuffer* buffer, uint32_t base) {
    indices_ = static_cast<GlIndexBuffer*>(buffer);
    baseVertex_ = base;
    return D3D_OK;
}

HRESULT GlDevice::DrawPrimitive(PrimitiveType type, uint32_t start, uint32_t count) {
    const uint32_t vertices = verticesFor(type, count);
    if ((!streamBuffer_ && !declaration()) || vertices == 0) return D3DERR_INVALIDCALL;
    // Buffer 0 tells prepare to take the layout from the declaration and its streams. Otherwise
    // the stream 0 buffer is passed and the FVF describes its vertices.
    const HRESULT ready = prepare(declaration() ? 0 : streamBuffer_->name(), streamStride_);
    if (ready != D3D_OK) return ready;
    glDrawArrays(glPrimitive(type), GLint(start), GLsizei(vertices));
    return D3D_OK;
}

HRESULT GlDevice::DrawIndexedPrimitive(PrimitiveType type, uint32_t, uint32_t, uint32_t startIndex,
                                       uint32_t count) {
    const uint32_t indices = verticesFor(type, count);
    if ((!streamBuffer_ && !declaration()) || !indices_ || indices == 0) return D3DERR_INVALIDCALL;
    const HRESULT ready = prepare(declaration() ? 0 : streamBuffer_->name(), streamStride_);
    if (ready != D3D_OK) return ready;
    // Bound again for each draw, since DrawIndexedPrimitiveUP puts its own index buffer on the
    // same binding.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->name());
    const bool wide = indices_->format() == FMT_INDEX32;
    // GL wants the start as a byte offset into the index buffer: a startIndex of 6 becomes 12 with
    // 16-bit indices and 24 with 32-bit ones. GL adds baseVertex_ to each index it reads.
    glDrawElementsBaseVertex(
        glPrimitive(type), GLsizei(indices), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(uintptr_t(startIndex) * (wide ? 4 : 2)), GLint(baseVertex_));
    return D3D_OK;
}

HRESULT GlDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void* vertices,
                                  uint32_t stride) {
    const uint32_t n = verticesFor(type, count);
    if (!vertices || n == 0 || stride == 0) return D3DERR_INVALIDCALL;
    glBindBuffer(GL_ARRAY_BUFFER, stream_);
    // Replaces the contents of stream_ but keeps its name. Attribute pointers refer to the name,
    // so prepare can skip the layout when the next user-memory draw has the same stride and
    // nothing marked the attributes dirty.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n) * stride, vertices, GL_STREAM_DRAW);
    const HRESULT ready = prepare(stream_, stride);
    if (ready == D3D_OK) glDrawArrays(glPrimitive(type), 0, GLsizei(n));
    // As the original interface does, a user-memory draw leaves stream 0 and the indices
    // unbound.
    streamBuffer_ = nullptr;
    indices_ = nullptr;
    return ready;
}

HRESULT GlDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertex,
                                         uint32_t vertexCount, uint32_t count,
                                         const void* indexData, Format indexFormat,
                                         const void* vertices, uint32_t stride) {
    const uint32_t n = verticesFor(type, count);
    if (!indexData || !vertices || n == 0 || stride == 0) return D3DERR_INVALIDCALL;
    const uint32_t indexSize = indexFormat == FMT_INDEX32 ? 4 : 2;
    glBindBuffer(GL_ARRAY_BUFFER, stream_);
    // The copy starts at vertex 0, not at minVertex, so that the indices can be used as they are.
    // With minVertex 10 and vertexCount 4, 14 vertices are copied and index 10 still finds its
    // own.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(minVertex + vertexCount) * stride, vertices,
                 GL_STREAM_DRAW);
    const HRESULT ready = prepare(stream_, stride);
    if (ready == D3D_OK) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndices_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(n) * indexSize, indexData, GL_STREAM_DRAW);
        glDrawElements(glPrimitive(type), GLsizei(n),
                       indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
    }
    streamBuffer_ = nullptr;
    indices_ = nullptr;
    return ready;
}

// Writes width * height values to out with no padding between rows, so out must have room for
// them. A size other than the frame's returns false before GL is touched.
bool GlDevice::ReadColour(uint32_t* out, uint32_t width, uint32_t height) {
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
            // GL gives the bytes as red, green, blue, alpha; 11 22 33 FF becomes 0xFF112233.
            out[size_t(y) * width + x] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) |
                                         (uint32_t(p[1]) << 8) | uint32_t(p[2]);
        }
    }
    return glGetError() == GL_NO_ERROR;
}

// Relies on refreshKey having run for this draw: a stage's bit in key_.textured is set when the
// stage has a texture, which is why t is used without a null test.
void GlDevice::bindTextures() {
    for (uint32_t st = 0; st < key_.stageCount; ++st) {
        if (!(key_.textured & (1u << st))) continue;
        GlTexture* t = textures_[st];
        if (boundTextures_[st] != t->name() || t->stale(palettes_)) {
            glActiveTexture(GLenum(GL_TEXTURE0 + st));
            t->bind(palettes_, s3tc_);
            boundTextures_[st] = t->name();
        }
        // A stage passed over above keeps its dirty bit, so its sampler is brought up to date when
        // the stage is next drawn with a texture.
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
        // GL joins the minifying and the mip filter in one value: linear with a point mip filter
        // gives GL_LINEAR_MIPMAP_NEAREST. With no mip filter the plain value stays and the smaller
        // levels are not read.
        GLint min = linearMin ? GL_LINEAR : GL_NEAREST;
        if (ss[TSS_MIPFILTER] == TEXF_POINT)
            min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (ss[TSS_MIPFILTER] >= TEXF_LINEAR)
            min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
    }
}

// Both layouts start here, which drops the arrays of the previous one. Locations are 0 position, 1
// diffuse, 2 specular, 3 to 10 texture coordinates, 11 normal and 12 blend indices. A location
// whose array stays off gives every vertex its constant: white for diffuse, zeros for specular and
// normal.
void GlDevice::defaultAttributes() {
    for (GLuint i = 0; i < 13; ++i)
        glDisableVertexAttribArray(i);
    glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
    glVertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 0.0f);
    glVertexAttrib4f(11, 0.0f, 0.0f, 0.0f, 0.0f);
}

// Each element reads its own stream with that stream's stride. The first one whose stream has no
// buffer ends the work with false, and the arrays set by then stay set.
bool GlDevice::bindDeclared() {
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
        // A D3DCOLOR lies in memory as blue, green, red, alpha, so GL_BGRA puts the channels in
        // place and GL_TRUE scales 0 to 255 down to 0 to 1. The float types count from 0: type 2
        // is three floats, 2 + 1.
        if (e.type == VSDT_D3DCOLOR)
            glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, offset);
        else
            glVertexAttribPointer(location, GLint(e.type + 1), GL_FLOAT, GL_FALSE, stride, offset);
    }
    return true;
}

// Walks the FVF fields in their fixed order and moves offset past each one present, so the blocks
// must stay in this order. Position, normal, diffuse and one pair of coordinates lie at 0, 12, 24
// and 28.
void GlDevice::bindFormat(GLuint buffer, uint32_t stride) {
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
        // In the FVF numbering XYZRHW is 4, XYZB1 is 6 and each further beta adds 2. XYZB3 is 10
        // and gives 3 betas: the last lies at 12 + 8 = 20 and the next field starts at 24.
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
    // Stepped over without being bound; the colours after it would otherwise be read 4 bytes too
    // early.
    if (fvf_ & FVF_PSIZE) offset += 4;
    if (fvf_ & FVF_DIFFUSE) {
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), at(offset));
        offset += 4;
    }
    if (fvf_ & FVF_SPECULAR) {
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), at(offset));
        offset += 4;
    }
    const uint32_t tex = (fvf_ & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    for (uint32_t i = 0; i < tex && i < 8; ++i) {
        static const GLint kSizes[4] = {2, 3, 4, 1};
        // Two bits for each set, from bit 16 up, choose its number of floats. refreshKey fills
        // coordSize from the same table, and the two have to agree.
        const GLint size = kSizes[(fvf_ >> (16 + 2 * i)) & 3];
        glEnableVertexAttribArray(3 + i);
        glVertexAttribPointer(3 + i, size, GL_FLOAT, GL_FALSE, GLsizei(stride), at(offset));
        offset += uintptr_t(size) * 4;
    }
}

// Brings GL in line with the device for one draw. refreshKey comes first because it chooses
// program_ and key_ for the later steps, and the program must be in use before the uploads, since
// glUniform calls write to the current program.
HRESULT GlDevice::prepare(GLuint buffer, uint32_t stride) {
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
    // Uniform values belong to a program, so each remembers the serial it was last given. One left
    // unused while the serial went from 5 to 8 catches up in a single upload.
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
                // Some arrays have already been changed, so the cached buffer and stride no longer
                // describe the layout. The flag makes the next draw build it afresh even for the
                // same pair.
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

// Issues equal draws from one buffer and makes the listed state changes between them as direct GL
// calls, without prepare. With 2 triangles a draw, draw 3 starts at vertex 18. The caller's state
// is updated along the way and holds the last values afterwards.
bool GlDevice::PlainDraws(GlVertexBuffer* buffer, uint32_t stride, uint32_t trianglesPerDraw,
                          uint32_t draws, uint32_t vertexCount, PlainDrawState* state,
                          const PlainStateChange* changes, uint32_t changeCount) {
    const uint32_t perDraw = trianglesPerDraw * 3;
    // Multiplied in 64 bits, because 65536 draws of 65538 vertices would wrap to 131072 in 32.
    if (!state || uint64_t(draws) * perDraw > vertexCount) return false;
    context_->MakeCurrent();
    if (!plainVao_) {
        // Negating y makes the top of the picture row 0 of the framebuffer, the order in which
        // ReadColour copies it. Depth goes from 0 to 1 to GL's -1 to 1: at w 1, 0.25 becomes -0.5.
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
        // Made last, so a nonzero plainVao_ also means that the loop over the four programs ran to
        // its end.
        glGenVertexArrays(1, &plainVao_);
    }
    PlainDrawState& st = *state;
    float viewProjection[16], matrix[16];
    // Vertices are row vectors, so the left matrix applies first. The view and projection product
    // is kept because a world change then needs one multiplication.
    multiply(view_, projection_, viewProjection);
    multiply(st.world, viewProjection, matrix);
    float fogRange[2];
    std::memcpy(&fogRange[0], &renderStates_[RS_FOGSTART], 4);
    std::memcpy(&fogRange[1], &renderStates_[RS_FOGEND], 4);
    float fogColour[4];
    argbToFloats(renderStates_[RS_FOGCOLOR], fogColour);
    // Every uniform of a program newly bound, as a loop without uniform buffers sets them.
    const PlainProgram* bound = nullptr;
    // Captures by reference, so a program bound midway gets the matrix and factor of that moment.
    // That is why the changes below update just the program in use.
    const auto bind = [&] {
        const PlainProgram& p = plainPrograms_[st.fog ? 1 : 0][st.colourOp == TOP_ADD ? 1 : 0];
        if (&p == bound) return;
        bound = &p;
        glUseProgram(p.program);
        glUniformMatrix4fv(p.matrix, 1, GL_FALSE, matrix);
        float factor[4];
        argbToFloats(st.textureFactor, factor);
        glUniform4fv(p.factor, 1, factor);
        // Clip space is 2 units wide, so 1 / width is half a pixel. A zero size counts as 1 to
        // keep the division defined.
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
        // The changes must be in rising order of beforeDraw, as the loop stops at the first one
        // not yet due. A change with beforeDraw 3 takes effect after draws 0 to 2 and before draw
        // 3.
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
    // The loop did not change bound_, so its program must be current again, or the next prepare
    // would take it as bound and skip glUseProgram. The device's vertex layout is untouched, as
    // the pointers above went into plainVao_.
    glUseProgram(bound_ ? bound_->program : 0);
    statesDirty_ = true;
    return true;
}

} // namespace port::gpu::gl_device_detail
