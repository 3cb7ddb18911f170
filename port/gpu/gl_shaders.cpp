/*
 * Turns a description of fixed-function state into GLSL source for a vertex and a fragment shader,
 * and gives that description the equality, hash and text form needed to use it as a lookup key.
 * The vertex source places the vertex, lights it, works out vertex fog and prepares one coordinate
 * per texture stage. The fragment source then runs the stages in order, adds specular, fogs and
 * applies the alpha test. Small helpers return GLSL snippets that refer to variables by name, so
 * those names must match what the two generators declare. Inputs and outputs are declared by both
 * generators from the same key, so one key must produce both halves of a program.
 */
#include "port/gpu/gl_shaders.h"

#include "port/gpu/gpu_types.h"

#include <cstdio>
#include <cstring>

namespace port::gpu {

namespace gl_shaders_detail {

uint32_t texCount(uint32_t fvf) {
    // The limit of 8 keeps the sets at attribute locations 3 to 10, just below the normal at 11,
    // and inside the arrays of eight.
    const uint32_t n = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    return n > 8 ? 8 : n;
}

std::string num(uint32_t i) {
    return std::to_string(i);
}

// The value of a texture argument as a vec4 expression; in an alpha operation every component
// carries the argument's alpha.
std::string argument(uint32_t arg, bool alpha) {
    // The names used here are globals or locals of the generated fragment shader.
    std::string v;
    switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE:
        v = "vDiffuse";
        break;
    case TA_CURRENT:
        v = "current";
        break;
    case TA_TEXTURE:
        v = "tex";
        break;
    case TA_TFACTOR:
        v = "uTextureFactor";
        break;
    case TA_SPECULAR:
        v = "vSpecular";
        break;
    default:
        v = "temp";
        break;
    }
    // Replication comes before the complement, so a complemented texture argument in an alpha
    // operation gives (vec4(1.0) - tex.aaaa).
    if ((arg & TA_ALPHAREPLICATE) || alpha) v += ".aaaa";
    if (arg & TA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
    return v;
}

// A texture operation over vec4 arguments (a0 is the third argument of MULTIPLYADD and LERP).
std::string operation(uint32_t op) {
    // The snippets work on whole vectors. FragmentShaderSource takes .rgb or .a of the result and
    // clamps it, so none is clamped here and each must stay a vec4 expression.
    switch (op) {
    case TOP_SELECTARG1:
        return "a1";
    case TOP_SELECTARG2:
        return "a2";
    case TOP_MODULATE:
        return "a1 * a2";
    case TOP_MODULATE2X:
        return "a1 * a2 * 2.0";
    case TOP_MODULATE4X:
        return "a1 * a2 * 4.0";
    case TOP_ADD:
        return "a1 + a2";
    case TOP_ADDSIGNED:
        return "a1 + a2 - 0.5";
    case TOP_ADDSIGNED2X:
        return "(a1 + a2 - 0.5) * 2.0";
    case TOP_SUBTRACT:
        return "a1 - a2";
    case TOP_ADDSMOOTH:
        return "a1 + a2 - a1 * a2";
    // In the blends the alpha is the weight of a1: with a1 = 1.0, a2 = 0.2 and alpha 0.25 the
    // result is 0.2 * 0.75 + 0.25 = 0.4.
    case TOP_BLENDDIFFUSEALPHA:
        return "mix(a2, a1, vDiffuse.a)";
    case TOP_BLENDTEXTUREALPHA:
        return "mix(a2, a1, tex.a)";
    case TOP_BLENDFACTORALPHA:
        return "mix(a2, a1, uTextureFactor.a)";
    case TOP_BLENDTEXTUREALPHAPM:
        return "a1 + a2 * (1.0 - tex.a)";
    case TOP_BLENDCURRENTALPHA:
        return "mix(a2, a1, current.a)";
    // Passes its first argument on. The multiplication belongs to the following stage's texture
    // and is set up in FragmentShaderSource.
    case TOP_PREMODULATE:
        return "a1";
    case TOP_MODULATEALPHA_ADDCOLOR:
        return "a1 + a1.aaaa * a2";
    case TOP_MODULATECOLOR_ADDALPHA:
        return "a1 * a2 + a1.aaaa";
    case TOP_MODULATEINVALPHA_ADDCOLOR:
        return "(1.0 - a1.aaaa) * a2 + a1";
    case TOP_MODULATEINVCOLOR_ADDALPHA:
        return "(vec4(1.0) - a1) * a2 + a1.aaaa";
    // Components are stored as 0..1 but stand for -1..1. Taking 0.5 off both sides halves each
    // vector, and the factor 4 undoes that: (0.5, 0.5, 1.0) with itself gives 4 * 0.25 = 1.
    case TOP_DOTPRODUCT3:
        return "vec4(4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5))";
    case TOP_MULTIPLYADD:
        return "a0 + a1 * a2";
    case TOP_LERP:
        return "mix(a2, a1, a0)";
    // An operation not listed leaves the colour as the stages before it made it.
    default:
        return "current";
    }
}

// The expression uses a and ref, which the alpha test declares just before it. Any function not
// listed lets the fragment pass.
const char* comparison(uint32_t func) {
    switch (func) {
    case CMP_NEVER:
        return "false";
    case CMP_LESS:
        return "a < ref";
    case CMP_EQUAL:
        return "a == ref";
    case CMP_LESSEQUAL:
        return "a <= ref";
    case CMP_GREATER:
        return "a > ref";
    case CMP_NOTEQUAL:
        return "a != ref";
    case CMP_GREATEREQUAL:
        return "a >= ref";
    default:
        return "true";
    }
}

// The fog factor of a distance d (1: no fog) for the fog mode, from start, end and density.
std::string fogFunction(uint32_t mode) {
    // The text reads uFog, so it must be placed after that uniform and before main. With start 10
    // and end 50, a distance of 20 gives (50 - 20) / 40 = 0.75. Equal start and end would divide
    // by zero, so that case becomes a hard step at the end distance.
    std::string s = "float fogFactor(float d) {\n";
    if (mode == FOG_LINEAR)
        s += "    float span = uFog.y - uFog.x;\n"
             "    float f = span != 0.0 ? (uFog.y - d) / span : (d < uFog.y ? 1.0 : 0.0);\n";
    else if (mode == FOG_EXP)
        s += "    float f = exp(-d * uFog.z);\n";
    else
        s += "    float f = exp(-(d * uFog.z) * (d * uFog.z));\n";
    // Nearer than the start, the linear form exceeds 1 (distance 5 above gives 1.125), so the
    // clamp is part of the result.
    s += "    return clamp(f, 0.0, 1.0);\n}\n";
    return s;
}

// A texture coordinate set padded as the fixed-function pipeline pads it: the component after
// the last given one is 1, so that a 2D set is moved by the third row of its matrix.
std::string paddedSet(const FixedFunctionKey& key, uint32_t set) {
    const std::string a = "aTex" + num(set);
    // Sizes other than 1, 3 and 4 are treated as 2.
    switch (key.coordSize[set]) {
    case 1:
        return "vec4(" + a + ".x, 1.0, 0.0, 0.0)";
    case 3:
        return "vec4(" + a + ".xyz, 1.0)";
    case 4:
        return a;
    default:
        return "vec4(" + a + ".xy, 1.0, 0.0)";
    }
}

} // namespace gl_shaders_detail
using namespace gl_shaders_detail;

// Writes the key as readable text. Equality and hashing work on the bytes instead and do not use
// it.
std::string FixedFunctionKey::Text() const {
    std::string s;
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%x/%u/%u/%u/%x/%x:", fvf, stageCount, alphaFunc, specular,
                  textured, toTemp);
    s = buffer;
    // Stages at or beyond stageCount do not appear.
    for (uint8_t i = 0; i < stageCount; ++i) {
        std::snprintf(buffer, sizeof buffer, "%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u;", stages[i][0],
                      stages[i][1], stages[i][2], stages[i][3], stages[i][4], stages[i][5],
                      coordIndex[i], colourArg0[i], alphaArg0[i], texGen[i], transform[i]);
        s += buffer;
    }
    std::snprintf(buffer, sizeof buffer, "L%u,%u,%u,%u%u%u%u;F%u,%u,%u,%u,%u;S%u;P%u", lighting,
                  localViewer, normalize, materialSource[0], materialSource[1], materialSource[2],
                  materialSource[3], fogMode, fogTable, fogByW, fogRange, fogFromSpecular, flat,
                  palette);
    s += buffer;
    // Each light in use adds one digit, in slot order: types 3 and 1 add 31.
    for (uint8_t t : lightTypes)
        if (t) s += char('0' + t);
    return s;
}

// Compares every byte, padding included. A key must therefore be zeroed as a whole before its
// fields are set, and unused stages must hold the same values, or equal states would count as
// different.
bool FixedFunctionKey::operator==(const FixedFunctionKey& other) const {
    return std::memcmp(this, &other, sizeof *this) == 0;
}

size_t FixedFunctionKeyHash::operator()(const FixedFunctionKey& key) const {
    // FNV-1a over the key's bytes.
    const auto* p = reinterpret_cast<const unsigned char*>(&key);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof key; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return size_t(h);
}

// Writes the vertex shader. Positions that already are in screen space skip the matrices, lighting
// and distance fog; the others go through eye space, where the lights, fog and generated
// coordinates are worked out.
std::string VertexShaderSource(const FixedFunctionKey& key) {
    const bool rhw = (key.fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
    const uint32_t tex = texCount(key.fvf);
    // Flat shading uses one vertex's colour for the whole primitive. The fragment shader must
    // declare the same qualifier.
    const char* interpolation = key.flat ? "flat " : "";
    // These locations are a contract with the code that sets up the vertex attributes, and the
    // uniform names with the code that fills them.
    std::string s = "#version 330 core\n"
                    "layout(location = 0) in vec4 aPosition;\n"
                    "layout(location = 1) in vec4 aDiffuse;\n"
                    "layout(location = 2) in vec4 aSpecular;\n"
                    "layout(location = 11) in vec3 aNormal;\n"
                    "uniform mat4 uWorldView;\n"
                    "uniform mat4 uProjection;\n"
                    "uniform mat3 uNormalMatrix;\n"
                    "uniform mat4 uTexMatrix[8];\n"
                    "uniform vec4 uViewport;\n"
                    "uniform vec4 uMaterial[4];\n" // diffuse, ambient, specular, emissive
                    "uniform float uPower;\n"
                    "uniform vec4 uAmbient;\n"
                    "uniform vec4 uLightDiffuse[8];\n"
                    "uniform vec4 uLightSpecular[8];\n"
                    "uniform vec4 uLightAmbient[8];\n"
                    "uniform vec3 uLightPosition[8];\n"
                    "uniform vec3 uLightDirection[8];\n"
                    "uniform vec4 uLightAttenuation[8];\n" // range, a0, a1, a2
                    "uniform vec3 uLightSpot[8];\n"        // cos(theta/2), cos(phi/2), falloff
                    "uniform vec4 uFog;\n"                 // start, end, density
                    "out float vFog;\n"
                    // The specular alpha (the fog factor vertices may bring) is interpolated
                    // whatever the shade mode.
                    "out float vSpecularAlpha;\n";
    s += std::string(interpolation) + "out vec4 vDiffuse;\n";
    s += std::string(interpolation) + "out vec4 vSpecular;\n";
    for (uint32_t i = 0; i < tex; ++i)
        s += "layout(location = " + num(3 + i) + ") in vec4 aTex" + num(i) + ";\n";
    // There is one output per stage, not per coordinate set, since several stages may read the
    // same set through different matrices.
    for (uint32_t i = 0; i < key.stageCount; ++i)
        s += "out vec4 vTex" + num(i) + ";\n";
    // Screen-space positions take no world matrix, so the palette is ignored for them. Below, an
    // index beyond the last matrix is held to the last, because GLSL leaves reading past an array
    // undefined.
    const bool palette = key.palette && !rhw;
    if (palette)
        s += "layout(location = 12) in uvec4 aBlendIndices;\n"
             "uniform mat4 uPalette[" +
             num(kPaletteMatrices) + "];\n";
    // Fog is computed per vertex when it is neither left to the fragment shader (fogTable) nor
    // brought in the specular alpha.
    const bool vertexFog = key.fogMode && !key.fogTable && !key.fogFromSpecular && !rhw;
    if (vertexFog) s += fogFunction(key.fogMode);
    // A factor of 1 means no fog, which stays in force when no vertex fog is computed.
    s += "void main() {\n"
         "    vFog = 1.0;\n";
    // With a viewport of 0, 0, 640, 480, x = 319.5 gives 320 / 640 * 2 - 1 = 0, the centre. The
    // position is multiplied by w because the hardware divides by it again: for a stored 1/w of
    // 0.5, w is 2. A stored 0 would divide by zero, so w falls back to 1.
    if (rhw) {
        // Screen-space vertices: pixel centres lie on whole coordinates, z is the depth value
        // itself (the depth range is 0..1 and clamped for these), and 1/w keeps the
        // interpolation perspective-correct.
        s += "    float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n"
             "    vec2 ndc = (aPosition.xy + 0.5 - uViewport.xy) / uViewport.zw * 2.0 - 1.0;\n"
             "    gl_Position = vec4(ndc * w, (aPosition.z * 2.0 - 1.0) * w, w);\n"
             "    vDiffuse = aDiffuse;\n"
             "    vSpecular = aSpecular;\n";
    } else {
        // Row vectors times the row-major matrices (uploaded as they are, so that the shader's
        // M * v is v * M); depth from [0, w] to [-w, w]; rows of the framebuffer run downwards
        // as the interface's do. Pixel centres lie on whole screen coordinates here too: the
        // result moves half a pixel right and down.
        // With a palette, the vertex's own world-view matrix (uploaded with the view in it)
        // and, for the normal, that matrix's inverse transpose as uNormalMatrix is the world
        // view's.
        if (palette)
            s += "    mat4 worldView = uPalette[min(aBlendIndices.x, " + num(kPaletteMatrices - 1) +
                 "u)];\n"
                 "    vec4 eye = worldView * vec4(aPosition.xyz, 1.0);\n";
        else
            s += "    vec4 eye = uWorldView * vec4(aPosition.xyz, 1.0);\n";
        // The added c.w / width becomes 1 / width after the divide, and clip space is 2 wide, so
        // that is half a pixel. With y negated, the same term moves the result down. Depth 0 maps
        // to -w and depth w to w.
        s += "    vec4 c = uProjection * eye;\n"
             "    gl_Position = vec4(c.x + c.w / uViewport.z, -c.y + c.w / uViewport.w,\n"
             "                       c.z * 2.0 - c.w, c.w);\n";
        // With a palette the normal matrix depends on the vertex, so it is derived in the shader.
        // Here n and eye become available to the generated coordinates further down.
        s += palette ? "    vec3 n = transpose(inverse(mat3(worldView))) * aNormal;\n"
                     : "    vec3 n = uNormalMatrix * aNormal;\n";
        // normalize of a zero vector is undefined, so a zero normal is left as it is.
        if (key.normalize) s += "    n = length(n) > 0.0 ? normalize(n) : n;\n";
        if (key.lighting) {
            // A source of 0 takes the material uniform, 1 and 2 a vertex colour. Larger values
            // would read past this table, so the key must not hold them.
            static const char* const kSources[3] = {"", "aDiffuse", "aSpecular"};
            const char* names[4] = {"md", "ms", "ma", "me"};
            // materialSource runs diffuse, specular, ambient, emissive, while uMaterial runs
            // diffuse, ambient, specular, emissive. The table swaps the middle two: entry 1 (ms)
            // reads slot 2 and entry 2 (ma) reads slot 1.
            static const int kMaterialSlot[4] = {0, 2, 1, 3};
            for (int i = 0; i < 4; ++i) {
                const uint8_t src = key.materialSource[i];
                s += std::string("    vec4 ") + names[i] + " = " +
                     (src ? kSources[src] : "uMaterial[" + num(uint32_t(kMaterialSlot[i])) + "]") +
                     ";\n";
            }
            s += "    vec3 ambient = vec3(0.0), diffuse = vec3(0.0), specular = vec3(0.0);\n";
            // In eye space the viewer is at the origin, so the vector to it is -eye. Without a
            // local viewer one constant direction serves for all vertices.
            s += key.localViewer ? "    vec3 toEye = normalize(-eye.xyz);\n"
                                 : "    vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
            // The first empty type ends the list, so lights must be packed from slot 0, with their
            // uniforms at the same indices.
            for (uint32_t i = 0; i < 8 && key.lightTypes[i]; ++i) {
                const std::string k = num(i);
                // Each light gets its own block, so that L, att and the other names can be
                // declared again for the next.
                s += "    {\n        vec3 L;\n        float att = 1.0;\n";
                // The direction is used as it comes, so it must be in eye space and of unit length
                // for the dot products to be cosines.
                if (key.lightTypes[i] == LIGHT_DIRECTIONAL) {
                    s += "        L = -uLightDirection[" + k + "];\n";
                } else {
                    // With a0 = 1, a1 = 0, a2 = 0.01 and a distance of 10, den is 1 + 0 + 1 = 2
                    // and the light is halved. Beyond the range it gives nothing, and a den of 0
                    // or less counts as no attenuation.
                    s += "        vec3 d = uLightPosition[" + k +
                         "] - eye.xyz;\n"
                         "        float dist = length(d);\n"
                         "        L = dist > 0.0 ? d / dist : vec3(0.0);\n"
                         "        vec4 at = uLightAttenuation[" +
                         k +
                         "];\n"
                         "        float den = at.y + at.z * dist + at.w * dist * dist;\n"
                         "        att = dist > at.x ? 0.0 : (den > 0.0 ? 1.0 / den : 1.0);\n";
                    // rho is the cosine of the angle off the spot's axis. Inner 0.9, outer 0.7,
                    // rho 0.8 and falloff 1 give 0.1 / 0.2 = 0.5. The division is reached when rho
                    // is above sp.y and not above sp.x, so its divisor is positive there.
                    if (key.lightTypes[i] == LIGHT_SPOT)
                        s += "        vec3 sp = uLightSpot[" + k +
                             "];\n"
                             "        float rho = dot(-L, uLightDirection[" +
                             k +
                             "]);\n"
                             "        float spot = rho > sp.x ? 1.0 : rho <= sp.y ? 0.0 :\n"
                             "            pow((rho - sp.y) / (sp.x - sp.y), sp.z);\n"
                             "        att *= spot;\n";
                }
                // Ambient counts even for surfaces facing away. Diffuse and specular need the
                // normal to face the light, which also keeps the base of pow positive.
                s += "        ambient += uLightAmbient[" + k +
                     "].rgb * att;\n"
                     "        float nl = dot(n, L);\n"
                     "        if (nl > 0.0) {\n"
                     "            diffuse += uLightDiffuse[" +
                     k +
                     "].rgb * nl * att;\n"
                     "            vec3 h = normalize(toEye + L);\n"
                     "            float nh = dot(n, h);\n"
                     "            if (nh > 0.0)\n"
                     "                specular += uLightSpecular[" +
                     k +
                     "].rgb *\n"
                     "                            pow(nh, uPower) * att;\n"
                     "        }\n    }\n";
            }
            // The sums are clamped per vertex, before interpolation. Light does not affect alpha:
            // it comes straight from the diffuse and the specular source.
            s += "    vDiffuse = vec4(clamp(me.rgb + ma.rgb * (uAmbient.rgb + ambient) +\n"
                 "                          md.rgb * diffuse, 0.0, 1.0), md.a);\n"
                 "    vSpecular = vec4(clamp(ms.rgb * specular, 0.0, 1.0), ms.a);\n";
        } else {
            s += "    vDiffuse = aDiffuse;\n"
                 "    vSpecular = aSpecular;\n";
        }
        // Depth fog takes the distance in front of the eye, whichever way the view looks.
        if (vertexFog)
            s += key.fogRange ? "    vFog = fogFactor(length(eye.xyz));\n"
                              : "    vFog = fogFactor(abs(eye.z));\n";
    }
    // Written for both kinds of position, as the fragment shader declares this input in every
    // case.
    s += "    vSpecularAlpha = vSpecular.a;\n";
    for (uint32_t i = 0; i < key.stageCount; ++i) {
        const std::string k = num(i);
        std::string source;
        // Modes 1 to 3 use n and eye, which exist for transformed vertices alone, so a key with
        // screen-space positions must leave the mode at 0.
        switch (key.texGen[i]) {
        case 1:
            source = "vec4(n, 1.0)";
            break;
        case 2:
            source = "vec4(eye.xyz, 1.0)";
            break;
        case 3:
            // The reflected ray starts from the eye, or from a fixed forward direction without a
            // local viewer, the same choice as toEye makes for the highlights.
            source = key.localViewer ? "vec4(reflect(normalize(eye.xyz), n), 1.0)"
                                     : "vec4(reflect(vec3(0.0, 0.0, 1.0), n), 1.0)";
            break;
        default:
            // A set the vertex format lacks has no aTex declared. Naming it would break the
            // compile, so such a stage reads zeros.
            source = key.coordIndex[i] < tex ? paddedSet(key, key.coordIndex[i]) : "vec4(0.0)";
            break;
        }
        // The low three bits hold the component count, and 0 means no transform. The matrix
        // belongs to the stage, not to the set it reads.
        if ((key.transform[i] & 7) && !rhw) source = "uTexMatrix[" + k + "] * " + source;
        s += "    vTex" + k + " = " + source + ";\n";
    }
    s += "}\n";
    return s;
}

// Writes the fragment shader: the texture stages in a chain through current, then specular, fog
// and alpha test.
std::string FragmentShaderSource(const FixedFunctionKey& key) {
    const bool rhw = (key.fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
    const char* interpolation = key.flat ? "flat " : "";
    std::string s = "#version 330 core\n"
                    "in float vFog;\n"
                    "in float vSpecularAlpha;\n"
                    "uniform vec4 uTextureFactor;\n"
                    "uniform float uAlphaRef;\n"
                    "uniform vec4 uFog;\n"
                    "uniform vec4 uFogColour;\n"
                    "out vec4 fragColour;\n";
    s += std::string(interpolation) + "in vec4 vDiffuse;\n";
    s += std::string(interpolation) + "in vec4 vSpecular;\n";
    for (uint32_t i = 0; i < key.stageCount; ++i)
        s += "in vec4 vTex" + num(i) + ";\n";
    for (uint32_t i = 0; i < 8; ++i)
        if (key.textured & (1u << i)) s += "uniform sampler2D uTex" + num(i) + ";\n";
    // Placed here when fog is worked out per fragment; the vertex shader carries its own copy for
    // vertex fog.
    if (key.fogMode && key.fogTable) s += fogFunction(key.fogMode);
    // The first stage sees the diffuse colour as current. With no stages at all, that colour goes
    // on to specular and fog.
    s += "void main() {\n"
         "    vec4 current = vDiffuse;\n"
         "    vec4 temp = vec4(0.0);\n"
         "    vec4 tex = vec4(1.0);\n"
         "    vec4 premodulate = vec4(1.0);\n"
         "    vec4 a0, a1, a2, r;\n";
    for (uint8_t i = 0; i < key.stageCount; ++i) {
        // Entries 0 to 2 are the colour operation with its two arguments, 3 to 5 the same for
        // alpha.
        const uint8_t* st = key.stages[i];
        const std::string k = num(i);
        if (key.textured & (1u << i)) {
            std::string coords = "vTex" + k + ".xy";
            const uint32_t count = key.transform[i] & 7;
            // Bit 0x80 asks for projection, which divides by the last component in use: a count of
            // 3 divides xy by component 2, a count of 4 by component 3.
            if ((key.transform[i] & 0x80) && count >= 2)
                coords = "(vTex" + k + ".xy / vTex" + k + "[" + num(count - 1) + "])";
            s += "    tex = texture(uTex" + k + ", " + coords + ") * premodulate;\n";
        } else {
            // White is neutral, so modulating by the missing texture leaves the other argument
            // unchanged.
            s += "    tex = vec4(1.0);\n";
        }
        // The result is collected in r, because the alpha half must still see the values of
        // current and temp from before this stage.
        s += "    a0 = " + argument(key.colourArg0[i], false) + ";\n" +
             "    a1 = " + argument(st[1], false) + ";\n" + "    a2 = " + argument(st[2], false) +
             ";\n" + "    r.rgb = clamp((" + operation(st[0]) + ").rgb, 0.0, 1.0);\n";
        // The dot product fills all four components, so the stage's own alpha operation is passed
        // over.
        if (st[0] == TOP_DOTPRODUCT3) {
            s += "    r.a = r.r;\n";
        } else if (st[3] == TOP_DISABLE) {
            // A disabled alpha operation carries the alpha of current on, also when the result is
            // written to temp.
            s += "    r.a = current.a;\n";
        } else {
            // a0, a1 and a2 can be reused here because r.rgb has already been computed.
            s += "    a0 = " + argument(key.alphaArg0[i], true) + ";\n" +
                 "    a1 = " + argument(st[4], true) + ";\n" + "    a2 = " + argument(st[5], true) +
                 ";\n" + "    r.a = clamp((" + operation(st[3]) + ").a, 0.0, 1.0);\n";
        }
        // A stage writing to temp leaves current alone, so the next stage still sees the older
        // result there.
        s += (key.toTemp & (1u << i)) ? "    temp = r;\n" : "    current = r;\n";
        // Reset by every other operation, so a premodulation reaches just the texture of the stage
        // right after it.
        s += st[0] == TOP_PREMODULATE ? "    premodulate = r;\n" : "    premodulate = vec4(1.0);\n";
    }
    // Comes after the stages and before fog, so highlights fade into the fog too. Alpha is left as
    // it was.
    if (key.specular) s += "    current.rgb = clamp(current.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    // The order of the tests is the priority: specular alpha if asked for, then fog per fragment,
    // then specular alpha again for screen-space vertices, which have no computed vertex fog, and
    // otherwise vFog. The factor weighs the fragment's colour, so 0 is pure fog.
    if (key.fogMode || key.fogFromSpecular) {
        std::string f = "vFog";
        if (key.fogFromSpecular)
            f = "vSpecularAlpha";
        else if (key.fogTable)
            f = key.fogByW ? "fogFactor(1.0 / gl_FragCoord.w)" : "fogFactor(gl_FragCoord.z)";
        else if (rhw)
            f = "vSpecularAlpha";
        s += "    current.rgb = mix(uFogColour.rgb, current.rgb, " + f + ");\n";
    }
    // An alphaFunc of 0 means no test. Alpha is rounded to whole steps of 0..255, so 0.5 becomes
    // floor(128.0) = 128, and equality can be tested exactly. uAlphaRef must therefore be given on
    // that scale.
    if (key.alphaFunc) {
        s += "    float a = floor(current.a * 255.0 + 0.5);\n"
             "    float ref = uAlphaRef;\n";
        s += std::string("    if (!(") + comparison(key.alphaFunc) + ")) discard;\n";
    }
    s += "    fragColour = current;\n"
         "}\n";
    return s;
}

} // namespace port::gpu
