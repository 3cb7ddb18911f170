// The states the OpenGL device is set to: transforms, render and texture-stage states, lights,
// material, vertex shaders (declarations) and the viewport, and how they reach OpenGL.
#include "port/gpu/gl_device.h"

#include <cstring>

namespace port::gpu::gl_device_detail {

// Both APIs list the comparisons in the same order, so one addition converts them: CMP_LESSEQUAL
// is 4 and gives GL_NEVER + 3, which is GL_LEQUAL. Zero or any other value out of range compares
// as always passing.
GLenum glCompare(uint32_t func) {
    return (func >= CMP_NEVER && func <= CMP_ALWAYS) ? GLenum(GL_NEVER + (func - 1)) : GL_ALWAYS;
}

// The source flag matters for the two "both" factors, where one value names a pair:
// BLEND_BOTHSRCALPHA gives source alpha for the source and one minus source alpha for the
// destination. Unknown values fall back to one and zero, which is plain overwriting.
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

// Takes the interface's numeric values directly. 1 is keep and shares the default with unknown
// values, so a bad operation leaves the stencil buffer unchanged.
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

// Writes red, green, blue, alpha, although alpha is the top byte of the input: 0x80FF0000 becomes
// 1, 0, 0 and about 0.502.
void argbToFloats(uint32_t argb, float* out) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Walks the tokens by the kind in their top three bits: 1 selects a stream and restarts its byte
// offset, 2 adds an element at the current offset. Other kinds fail, apart from the end token,
// which is tested first. Elements found before a failure stay in out, so the caller must discard
// them.
bool parseDeclaration(const uint32_t* tokens, std::vector<DeclElement>* out) {
    uint32_t stream = 0, offset = 0;
    // The limit stops the walk when the end token is absent; a declaration that has not ended
    // within 256 tokens is refused.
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

HRESULT GlDevice::SetViewport(const Viewport* v) {
    if (!v) return D3DERR_INVALIDCALL;
    // The sums are made in 64 bits because 32 would wrap: X = 0xFFFFFFFF with Width = 2 would come
    // to 1 and pass. A refused viewport leaves the old one in force.
    if (uint64_t(v->X) + v->Width > targetWidth_ || uint64_t(v->Y) + v->Height > targetHeight_)
        return D3DERR_INVALIDCALL;
    viewport_ = *v;
    applyViewport();
    changed(kMisc);
    return D3D_OK;
}

// Picks the destination by state, copies the matrix and marks the uniform group that carries it.
// Nothing reaches OpenGL here. An unknown state is refused before anything is written.
HRESULT GlDevice::SetTransform(uint32_t state, const float* m) {
    if (!m) return D3DERR_INVALIDCALL;
    // A matrix set again as it was sends nothing again (draws set all three each time).
    constexpr size_t kBytes = sizeof(float) * 16;
    float* slot = nullptr;
    if (state == TS_VIEW) {
        if (std::memcmp(view_, m, kBytes) == 0) return D3D_OK;
        slot = view_;
        // A new view matrix sends the lighting group again too, besides the transforms marked at
        // the end.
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
        // One past the highest index set so far: setting matrix 5 raises it to 6, and setting
        // matrix 2 afterwards leaves it there. defaultStates puts it back to 1.
        if (n >= paletteUsed_) paletteUsed_ = n + 1;
    } else if (state >= TS_TEXTURE0 && state < TS_TEXTURE0 + 8) {
        // Texture matrices have their own uniform group, so this branch copies and returns without
        // marking the transforms.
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

HRESULT GlDevice::SetRenderState(RenderState state, uint32_t value) {
    if (state >= RS_MAX) return D3DERR_INVALIDCALL;
    if (renderStates_[state] == value) return D3D_OK;
    renderStates_[state] = value;
    // Every real change marks both the OpenGL states and the program key, whichever of them the
    // state affects; the switch below only adds uniform groups. A new state that a program reads
    // as a uniform needs a case there, or its old value stays in use.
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

HRESULT GlDevice::SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) {
    if (stage >= 8 || state >= TSS_MAX) return D3DERR_INVALIDCALL;
    if (stageStates_[stage][state] == value) return D3D_OK;
    stageStates_[stage][state] = value;
    keyDirty_ = true;
    // One bit per stage, so stage 3 sets 0x08. Any changed state of the stage sets it, including
    // those that only alter the program.
    samplerDirty_ |= uint8_t(1u << stage);
    return D3D_OK;
}

HRESULT GlDevice::SetTexture(uint32_t stage, Texture* texture) {
    if (stage >= 8) return D3DERR_INVALIDCALL;
    if (texture == textures_[stage]) return D3D_OK;
    // The device holds one reference for each stage a texture is set on. The new texture is
    // referenced before the old one is released, so that the release cannot take the new one with
    // it.
    if (texture) texture->AddRef();
    if (textures_[stage]) textures_[stage]->Release();
    textures_[stage] = static_cast<GlTexture*>(texture);
    boundTextures_[stage] = 0;
    // The key records which stages have a texture, so going to or from null can call for another
    // program.
    keyDirty_ = true;
    return D3D_OK;
}

HRESULT GlDevice::CreateVertexShader(const uint32_t* declaration, const uint32_t* function,
                                     uint32_t* handle, uint32_t) {
    if (!handle || !declaration) return D3DERR_INVALIDCALL;
    *handle = 0;
    std::vector<DeclElement> elements;
    // Vertex programs are refused; only declarations are supported. The handle has already been
    // set to 0, and a refusal uses up no shader number.
    if (function || !parseDeclaration(declaration, &elements)) return D3DERR_INVALIDCALL;
    // Bit 0 is set to tell these handles from vertex format codes, which have it clear: counter
    // value 5 gives handle 11. declaration() relies on this bit.
    const uint32_t h = (nextShader_++ << 1) | 1;
    declarations_[h] = std::move(elements);
    *handle = h;
    return D3D_OK;
}

HRESULT GlDevice::DeleteVertexShader(uint32_t handle) {
    // fvf_ keeps the deleted handle, and declaration() returns null for it from then on. The flags
    // make sure that what was derived from the old declaration is worked out again.
    if (handle == fvf_) attributesDirty_ = keyDirty_ = true;
    return declarations_.erase(handle) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT GlDevice::CreatePixelShader(const uint32_t*, uint32_t* handle) {
    // The handle is cleared although the call fails, and 0 is the one value SetPixelShader
    // accepts.
    if (handle) *handle = 0;
    return D3DERR_INVALIDCALL;
}

HRESULT GlDevice::SetLight(uint32_t index, const Light* light) {
    if (!light || light->Type < LIGHT_POINT || light->Type > LIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    // Written as a negated test so that a range that is not a number is refused as well as a
    // negative one. Directional lights skip it, as they have no range.
    if (light->Type != LIGHT_DIRECTIONAL && !(light->Range >= 0.0f)) return D3DERR_INVALIDCALL;
    // Creates the slot if the index is new, which is why the checks come first: a refused light
    // leaves no entry behind.
    LightSlot& slot = lights_[index];
    slot.light = *light;
    changed(kLighting);
    // The key lists the types of the enabled lights only, so a change to a disabled light cannot
    // alter the program.
    if (slot.enabled) keyDirty_ = true;
    return D3D_OK;
}

HRESULT GlDevice::LightEnable(uint32_t index, int32_t enable) {
    auto found = lights_.find(index);
    // The limit is checked only when a light that is off goes on. Enabling one that is already on
    // succeeds even with kMaxLights in use, and disabling is not limited.
    if (enable && (found == lights_.end() || !found->second.enabled)) {
        uint32_t active = 0;
        for (const auto& l : lights_)
            active += l.second.enabled ? 1 : 0;
        if (active >= kMaxLights) return D3DERR_INVALIDCALL;
    }
    if (found == lights_.end()) {
        // An index never given to SetLight gets the interface's default, a white directional light
        // shining along +Z. Disabling such an index creates the slot too.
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

HRESULT GlDevice::ValidateDevice(uint32_t* passes) {
    if (passes) *passes = 1;
    // The setters only mark the key as dirty, so it has to be brought up to date before its result
    // is returned.
    refreshKey();
    return keyResult_;
}

HRESULT GlDevice::SetMaterial(const Material* material) {
    if (!material) return D3DERR_INVALIDCALL;
    material_ = *material;
    // The key holds where the material colours come from, not the colours, so only uniforms change
    // here.
    changed(kLighting);
    return D3D_OK;
}

HRESULT GlDevice::SetVertexShader(uint32_t handle) {
    if (handle == fvf_) return D3D_OK;
    // Takes a vertex format code or a declaration handle and checks neither; an unknown handle
    // shows up later, when declaration() returns null.
    fvf_ = handle;
    keyDirty_ = true;
    attributesDirty_ = true;
    return D3D_OK;
}

HRESULT GlDevice::SetVertexShaderConstant(uint32_t, const void*, uint32_t) {
    return D3DERR_INVALIDCALL; // no programmable vertex shaders
}

HRESULT GlDevice::SetPixelShader(uint32_t handle) {
    return handle == 0 ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT GlDevice::SetPixelShaderConstant(uint32_t, const void*, uint32_t) {
    return D3DERR_INVALIDCALL;
}

// Returns null when fvf_ is a plain format code or names a deleted declaration. The pointer leads
// into declarations_, so it must not be kept across DeleteVertexShader.
const std::vector<DeclElement>* GlDevice::declaration() const {
    if (!(fvf_ & 1)) return nullptr;
    auto found = declarations_.find(fvf_);
    return found == declarations_.end() ? nullptr : &found->second;
}

// Builds the vertex format code equivalent to the current declaration. declaration() must not be
// null when this is called. The position is taken to be untransformed XYZ, whatever the
// declaration says.
uint32_t GlDevice::declaredFvf() const {
    uint32_t fvf = FVF_XYZ, texSets = 0;
    for (const DeclElement& e : *declaration()) {
        if (e.reg == VSDE_NORMAL) fvf |= FVF_NORMAL;
        if (e.reg == VSDE_DIFFUSE) fvf |= FVF_DIFFUSE;
        if (e.reg == VSDE_SPECULAR) fvf |= FVF_SPECULAR;
        if (e.reg >= VSDE_TEXCOORD0 && e.reg < VSDE_TEXCOORD0 + 8) {
            const uint32_t set = e.reg - VSDE_TEXCOORD0;
            // The count runs to the highest set used, so a declaration with only set 2 counts
            // three sets, and the two skipped ones read as two components, code 0.
            if (set + 1 > texSets) texSets = set + 1;
            // The format's size codes: 0 two components, 1 three, 2 four, 3 one.
            static const uint32_t kCodes[4] = {3, 0, 1, 2};
            // Each set has two bits from bit 16 up. Set 1 with three floats is type 2, which gives
            // code 1 shifted by 18, or 0x40000. Types beyond the float formats add no code and so
            // count as two components.
            if (e.type <= VSDT_FLOAT4) fvf |= kCodes[e.type] << (16 + 2 * set);
        }
    }
    return fvf | texSets << FVF_TEXCOUNT_SHIFT;
}

bool GlDevice::acceptsTexture(uint32_t format) const {
    return format == FMT_P8 || isDxt(format) || format == FMT_L8 || format == FMT_A8L8 ||
           texelBytes(format) > 1 || format == FMT_A8;
}

// Writes the states directly instead of through the setters, so it has to mark everything dirty
// itself at the end. Set textures, the vertex shader and the viewport are left as they are.
void GlDevice::defaultStates() {
    std::memset(renderStates_, 0, sizeof renderStates_);
    const float one = 1.0f;
    uint32_t oneBits;
    // Fog distances and density are floats kept as their bit patterns in the integer table, so 1.0
    // is stored as 0x3F800000 and not as 1.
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
        // Only stage 0 works by default. The first disabled stage ends the chain, so the others
        // have no effect until stage 1 is given an operation.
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
    // Forgets the recorded bindings, so that none is taken for still being in place.
    for (GLuint& b : boundTextures_)
        b = 0;
    for (int g = 0; g < kGroups; ++g)
        changed(Group(g));
}

void GlDevice::identity(float* m) {
    std::memset(m, 0, sizeof(float) * 16);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void GlDevice::scissor(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Empty or inverted rectangles become zero-sized, because OpenGL rejects negative sizes and
    // would keep the previous scissor: left 50 and right 30 give width 0.
    glScissor(left, top, right - left > 0 ? right - left : 0, bottom - top > 0 ? bottom - top : 0);
}

void GlDevice::applyViewport() {
    glViewport(GLint(viewport_.X), GLint(viewport_.Y), GLsizei(viewport_.Width),
               GLsizei(viewport_.Height));
    // Pretransformed vertices already carry their final depth, so the viewport's depth range must
    // not be applied to them a second time.
    if (rhwMode_)
        glDepthRange(0.0, 1.0);
    else
        glDepthRange(viewport_.MinZ, viewport_.MaxZ);
}

void GlDevice::setRhwMode(bool rhw) {
    if (rhw == rhwMode_) return;
    rhwMode_ = rhw;
    // Depth clamping turns off clipping at the near and far planes, so pretransformed vertices are
    // not cut away for their depth.
    if (rhw)
        glEnable(GL_DEPTH_CLAMP);
    else
        glDisable(GL_DEPTH_CLAMP);
    // Has to follow the assignment of rhwMode_, which applyViewport reads to choose the depth
    // range.
    applyViewport();
}

// Sends all the fixed states together if any has changed. hasDepth_ is read here too, so whatever
// changes it must also set statesDirty_.
void GlDevice::applyStates() {
    if (!statesDirty_) return;
    statesDirty_ = false;
    const uint32_t* rs = renderStates_;
    if (rs[RS_ZENABLE] && hasDepth_) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(glCompare(rs[RS_ZFUNC]));
    } else {
        // In OpenGL this stops depth writes as well, whatever the depth mask below says.
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    if (rs[RS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        // The two "both" source factors set the destination factor too, whatever it says.
        const uint32_t source = rs[RS_SRCBLEND];
        const bool both = source == BLEND_BOTHSRCALPHA || source == BLEND_BOTHINVSRCALPHA;
        // With BLEND_BOTHINVSRCALPHA as source, the factors are one minus source alpha and source
        // alpha, and RS_DESTBLEND is ignored.
        glBlendFunc(glBlendFactor(source, true),
                    both ? glBlendFactor(source, false) : glBlendFactor(rs[RS_DESTBLEND], false));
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
    // Bits 0 to 3 are red, green, blue and alpha, so 7 protects alpha only. OpenGL applies this
    // mask, the depth mask and the stencil mask to glClear too, so a clear cannot count on them
    // being open.
    glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE,
                mask & 4 ? GL_TRUE : GL_FALSE, mask & 8 ? GL_TRUE : GL_FALSE);
    if (rs[RS_STENCILENABLE] && hasDepth_) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(glCompare(rs[RS_STENCILFUNC]), GLint(rs[RS_STENCILREF]), rs[RS_STENCILMASK]);
        glStencilOp(toGlStencilOp(rs[RS_STENCILFAIL]), toGlStencilOp(rs[RS_STENCILZFAIL]),
                    toGlStencilOp(rs[RS_STENCILPASS]));
        glStencilMask(rs[RS_STENCILWRITEMASK]);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
}

} // namespace port::gpu::gl_device_detail
