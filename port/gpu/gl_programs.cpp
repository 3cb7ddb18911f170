// The programs generated for the fixed-function states: the key of the current states, the program
// built for each key, and the uniforms uploaded to it when they changed.
#include "port/gpu/gl_device.h"

#include <cmath>
#include <cstring>

namespace port::gpu::gl_device_detail {

// Accepts a known source with its modifier bits. Nothing above the low six bits may be set, so a
// valid argument fits the bytes in which the key stores it.
bool GlDevice::validArgument(uint32_t arg) {
    return (arg & TA_SELECTMASK) <= TA_TEMP && (arg & ~0x3Fu) == 0;
}

// Tells whether the operation really reads the texture, not just whether an argument names it.
// SELECTARG1 with a texture as its second argument gives false, and argument 0 counts for
// MULTIPLYADD and LERP alone. The two texture alpha blends read it whatever their arguments are.
bool GlDevice::readsTexture(uint32_t op, uint32_t a0, uint32_t a1, uint32_t a2) {
    const auto texture = [](uint32_t a) { return (a & TA_SELECTMASK) == TA_TEXTURE; };
    if (op == TOP_DISABLE) return false;
    if (op == TOP_BLENDTEXTUREALPHA || op == TOP_BLENDTEXTUREALPHAPM) return true;
    if (texture(a1) && op != TOP_SELECTARG2) return true;
    if (texture(a2) && op != TOP_SELECTARG1) return true;
    return texture(a0) && (op == TOP_MULTIPLYADD || op == TOP_LERP);
}

// Reduces the current states to a key and picks its program. States that have no effect are left
// out or brought to one form, so that they do not lead to extra programs. The first failure is
// kept in keyResult_, and later draws get it back without this work until keyDirty_ is set again.
void GlDevice::refreshKey() {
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
        // The first disabled colour stage ends the chain, so the stages after it are neither
        // checked nor put in the key.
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
        // The high half chooses generated coordinates and the low half the set: 0x00020001 is mode
        // 2 with set 1. Generation is refused for vertices that are already transformed.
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
        // The casts may cut a value that failed its check, but a failed result returns below
        // before k is used.
        const uint8_t values[6] = {uint8_t(cop), uint8_t(c1), uint8_t(c2),
                                   uint8_t(aop), uint8_t(x1), uint8_t(x2)};
        std::memcpy(k.stages[s], values, 6);
        k.colourArg0[s] = uint8_t(c0);
        k.alphaArg0[s] = uint8_t(x0);
        if (resultArg == TA_TEMP) k.toTemp = uint8_t(k.toTemp | (1u << s));
        if (textured) k.textured = uint8_t(k.textured | (1u << s));
        k.coordIndex[s] = uint8_t(set & 7);
        k.texGen[s] = uint8_t(gen & 3);
        // The projected flag is 256 and would be lost in a byte, so it is stored as 0x80. A count
        // of 3 with projection becomes 0x83.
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
        // uploadLighting walks lights_ with the same test and the same limit. The two must stay
        // alike, since type n here belongs to the light uniforms at index n there.
        uint32_t n = 0;
        for (const auto& l : lights_)
            if (l.second.enabled && n < kMaxLights)
                k.lightTypes[n++] = uint8_t(l.second.light.Type);
        k.localViewer = rs[RS_LOCALVIEWER] ? 1 : 0;
        const RenderState sources[4] = {RS_DIFFUSEMATERIALSOURCE, RS_SPECULARMATERIALSOURCE,
                                        RS_AMBIENTMATERIALSOURCE, RS_EMISSIVEMATERIALSOURCE};
        // A source that names a colour the vertices lack falls back to the material, as does an
        // unknown one or any source while RS_COLORVERTEX is off.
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
        // The indices sit in the last beta, so the format needs at least one. bindFormat feeds
        // them to location 12.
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
        // Table fog wins over vertex fog when both are set. With neither, or with vertex fog on
        // transformed vertices, the factor comes from the specular colour.
        const uint32_t table = rs[RS_FOGTABLEMODE], vertex = rs[RS_FOGVERTEXMODE];
        if (table > FOG_LINEAR || vertex > FOG_LINEAR) fail(D3DERR_INVALIDCALL);
        if (table != FOG_NONE) {
            k.fogMode = uint8_t(table);
            k.fogTable = 1;
            // With a perspective projection the distance is w, the depth in camera space.
            const float* p = projection_;
            // These four are the last column, which makes w. When it is 0, 0, 0, 1, w stays 1 for
            // every point and holds no distance. The key thus depends on projection_ as well as on
            // the render states.
            k.fogByW = !(p[3] == 0.0f && p[7] == 0.0f && p[11] == 0.0f && p[15] == 1.0f) ? 1 : 0;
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
    // A failure above cleared program_, so an equal key is looked up again after one and this
    // shortcut is not taken with a null program.
    if (program_ && k == key_) return;
    key_ = k;
    program_ = program(k);
    if (!program_) keyResult_ = D3DERR_INVALIDCALL;
}

// Returns 0 when the source does not compile; otherwise the caller owns the shader and must delete
// it.
GLuint GlDevice::compile(GLenum type, const std::string& source) {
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

// Finds or builds the program of a key. A failed build is stored too, with program 0, so the same
// key is not compiled again at each request. program_ and bound_ point into programs_, so that
// container must not move its entries.
GlDevice::Program* GlDevice::program(const FixedFunctionKey& key) {
    auto found = programs_.find(key);
    if (found != programs_.end()) return found->second.program ? &found->second : nullptr;
    Program p;
    const GLuint vs = compile(GL_VERTEX_SHADER, VertexShaderSource(key));
    const GLuint fs = compile(GL_FRAGMENT_SHADER, FragmentShaderSource(key));
    if (vs && fs) {
        p.program = glCreateProgram();
        glAttachShader(p.program, vs);
        glAttachShader(p.program, fs);
        // Has to come before the link, which is when the binding takes effect.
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
        const auto at = [&p](const char* name) { return glGetUniformLocation(p.program, name); };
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
        // Setting the sampler uniforms needed the new program in use. The old one is put back
        // because prepare trusts bound_ to name the current program.
        glUseProgram(bound_ ? bound_->program : 0);
    }
    auto& slot = programs_[key];
    slot = p;
    return slot.program ? &slot : nullptr;
}

// Row-major product in which a applies first to a row vector. out must not be a or b, as it is
// written while both are still being read.
void GlDevice::multiply(const float* a, const float* b, float* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
}

// Works on the upper 3x3 part, so that normals stay at right angles to surfaces under uneven
// scaling. A scale of 2 along x has determinant 2 and gives 0.5 for x and 1 for y and z. A matrix
// without an inverse gives all zeros instead of a division by zero.
void GlDevice::normalMatrix(const float* m, float* out) {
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

void GlDevice::uploadTransforms(Program* p) {
    // The derived matrices are shared by all programs, so they are worked out once for each serial
    // and not once for each program.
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
        // Entry 0 is sent even when no palette matrix was set. With paletteUsed_ at 3, entries 1
        // and 2 are multiplied and three matrices go up.
        const uint32_t used = paletteUsed_ > 1 ? paletteUsed_ : 1;
        std::memcpy(paletteView_[0], worldView_, sizeof(float) * 16);
        for (uint32_t i = 1; i < used; ++i)
            multiply(palette_[i], view_, paletteView_[i]);
        glUniformMatrix4fv(p->palette, GLsizei(used), GL_FALSE, paletteView_[0]);
    }
    ++transformUploads_;
}

void GlDevice::uploadLighting(Program* p) {
    const Material& m = material_;
    const ColorValue colours[4] = {m.Diffuse, m.Ambient, m.Specular, m.Emissive};
    // Sent as one array of four vectors, which needs ColorValue to be four floats without padding.
    // The order is diffuse, ambient, specular, emissive, while materialSource in the key has
    // specular before ambient.
    glUniform4fv(p->material, 4, &colours[0].r);
    glUniform1f(p->power, m.Power);
    float ambient[4];
    argbToFloats(renderStates_[RS_AMBIENT], ambient);
    glUniform4fv(p->ambient, 1, ambient);
    // Zeroed so that slots without a light send black. Each array has 8 entries, so kMaxLights
    // must not go above that.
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
            // The position takes the translation in v[12] to v[14] and the direction does not.
            // Since both use the view matrix, a new view makes these uniforms out of date just as
            // a changed light does.
            position[n][c] = l.Position[0] * v[c] + l.Position[1] * v[4 + c] +
                             l.Position[2] * v[8 + c] + v[12 + c];
            direction[n][c] =
                l.Direction[0] * v[c] + l.Direction[1] * v[4 + c] + l.Direction[2] * v[8 + c];
        }
        const float length =
            std::sqrt(direction[n][0] * direction[n][0] + direction[n][1] * direction[n][1] +
                      direction[n][2] * direction[n][2]);
        // A direction of zero length stays zero; dividing by its length would give NaN.
        for (float& x : direction[n])
            x = length > 0.0f ? x / length : 0.0f;
        attenuation[n][0] = l.Range;
        attenuation[n][1] = l.Attenuation0;
        attenuation[n][2] = l.Attenuation1;
        attenuation[n][3] = l.Attenuation2;
        // Theta and Phi are full cone angles, so half is taken to compare with the angle from the
        // axis: 60 degrees gives cos 30, about 0.866.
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

void GlDevice::uploadMisc(Program* p) {
    glUniform4f(p->viewport, float(viewport_.X), float(viewport_.Y),
                float(viewport_.Width ? viewport_.Width : 1),
                float(viewport_.Height ? viewport_.Height : 1));
    float factor[4];
    argbToFloats(renderStates_[RS_TEXTUREFACTOR], factor);
    glUniform4fv(p->textureFactor, 1, factor);
    // Only the low eight bits count, so 0x180 is sent as 128. The value stays on the 0 to 255
    // scale.
    glUniform1f(p->alphaRef, float(renderStates_[RS_ALPHAREF] & 0xFF));
    float fog[4] = {};
    // The fog states hold the bits of a float in a uint32_t. Copying the bytes gets it back, where
    // a cast would turn 1.0f into 1065353216.
    std::memcpy(&fog[0], &renderStates_[RS_FOGSTART], 4);
    std::memcpy(&fog[1], &renderStates_[RS_FOGEND], 4);
    std::memcpy(&fog[2], &renderStates_[RS_FOGDENSITY], 4);
    glUniform4fv(p->fog, 1, fog);
    float colour[4];
    argbToFloats(renderStates_[RS_FOGCOLOR], colour);
    glUniform4fv(p->fogColour, 1, colour);
}

} // namespace port::gpu::gl_device_detail
