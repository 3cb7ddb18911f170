#include "port/gpu/gl_shaders.h"

#include "port/gpu/gpu_types.h"

#include <cstdio>

namespace port::gpu {

namespace gl_shaders_detail {

uint32_t texCount(uint32_t fvf) {
    const uint32_t n = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    return n > 8 ? 8 : n;
}

// The value of a texture argument in the fragment shader.
std::string argument(uint32_t arg, bool alpha) {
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
    if (arg & TA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
    if ((arg & TA_ALPHAREPLICATE) || alpha) v += ".aaaa";
    return v;
}

std::string operation(uint32_t op, const std::string& a1, const std::string& a2) {
    switch (op) {
    case TOP_SELECTARG2:
        return a2;
    case TOP_MODULATE:
        return "(" + a1 + " * " + a2 + ")";
    default: // select argument 1, and the operations this device does not offer
        return a1;
    }
}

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

} // namespace gl_shaders_detail
using namespace gl_shaders_detail;

std::string FixedFunctionKey::Text() const {
    std::string s;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%x/%u/%u/%u/%x:", fvf, stageCount, alphaFunc, specular,
                  textured);
    s = buffer;
    for (uint8_t i = 0; i < stageCount; ++i) {
        std::snprintf(buffer, sizeof buffer, "%u,%u,%u,%u,%u,%u,%u;", stages[i][0], stages[i][1],
                      stages[i][2], stages[i][3], stages[i][4], stages[i][5], coordIndex[i]);
        s += buffer;
    }
    return s;
}

std::string VertexShaderSource(const FixedFunctionKey& key) {
    const bool rhw = (key.fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
    const uint32_t tex = texCount(key.fvf);
    std::string s = "#version 330 core\n"
                    "layout(location = 0) in vec4 aPosition;\n"
                    "layout(location = 1) in vec4 aDiffuse;\n"
                    "layout(location = 2) in vec4 aSpecular;\n"
                    "uniform mat4 uWorldViewProjection;\n"
                    "uniform vec4 uViewport;\n"
                    "uniform vec2 uDepthRange;\n"
                    "out vec4 vDiffuse;\n"
                    "out vec4 vSpecular;\n";
    for (uint32_t i = 0; i < tex; ++i)
        s += "layout(location = " + std::to_string(3 + i) + ") in vec4 aTex" + std::to_string(i) +
             ";\nout vec4 vTex" + std::to_string(i) + ";\n";
    s += "void main() {\n"
         "    vDiffuse = aDiffuse;\n"
         "    vSpecular = aSpecular;\n";
    for (uint32_t i = 0; i < tex; ++i)
        s += "    vTex" + std::to_string(i) + " = aTex" + std::to_string(i) + ";\n";
    if (rhw) {
        // Screen-space vertices: pixel centres lie on whole coordinates, depth goes straight to
        // the depth buffer, and 1/w keeps the interpolation perspective-correct.
        s += "    float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n"
             "    vec2 ndc = (aPosition.xy + 0.5 - uViewport.xy) / uViewport.zw * 2.0 - 1.0;\n"
             "    float span = uDepthRange.y - uDepthRange.x;\n"
             "    float z = span > 0.0 ? (aPosition.z - uDepthRange.x) / span : aPosition.z;\n"
             "    gl_Position = vec4(ndc * w, (z * 2.0 - 1.0) * w, w);\n";
    } else {
        // Row vectors times the row-major matrix; depth from [0, w] to [-w, w]; rows of the
        // framebuffer run downwards as the interface's do.
        s += "    vec4 c = uWorldViewProjection * vec4(aPosition.xyz, 1.0);\n"
             "    gl_Position = vec4(c.x, -c.y, c.z * 2.0 - c.w, c.w);\n";
    }
    s += "}\n";
    return s;
}

std::string FragmentShaderSource(const FixedFunctionKey& key) {
    const uint32_t tex = texCount(key.fvf);
    std::string s = "#version 330 core\n"
                    "in vec4 vDiffuse;\n"
                    "in vec4 vSpecular;\n"
                    "uniform vec4 uTextureFactor;\n"
                    "uniform float uAlphaRef;\n"
                    "out vec4 fragColour;\n";
    for (uint32_t i = 0; i < tex; ++i)
        s += "in vec4 vTex" + std::to_string(i) + ";\n";
    for (uint32_t i = 0; i < 8; ++i)
        if (key.textured & (1u << i)) s += "uniform sampler2D uTex" + std::to_string(i) + ";\n";
    s += "void main() {\n"
         "    vec4 current = vDiffuse;\n"
         "    vec4 temp = vec4(0.0);\n"
         // A stage without a texture that reads one sees white.
         "    vec4 tex = vec4(1.0);\n";
    for (uint8_t i = 0; i < key.stageCount; ++i) {
        const uint8_t* st = key.stages[i];
        if (key.textured & (1u << i)) {
            const std::string coords =
                tex == 0
                    ? std::string("vec2(0.0)")
                    : "vTex" +
                          std::to_string(key.coordIndex[i] < tex ? key.coordIndex[i] : tex - 1) +
                          ".xy";
            s += "    tex = texture(uTex" + std::to_string(i) + ", " + coords + ");\n";
        } else {
            s += "    tex = vec4(1.0);\n";
        }
        const std::string rgb =
            operation(st[0], argument(st[1], false), argument(st[2], false)) + ".rgb";
        std::string alpha = "current.a";
        if (st[3] != TOP_DISABLE)
            alpha = operation(st[3], argument(st[4], true), argument(st[5], true)) + ".a";
        s += "    current = vec4(" + rgb + ", " + alpha + ");\n";
    }
    if (key.specular) s += "    current.rgb += vSpecular.rgb;\n";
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
