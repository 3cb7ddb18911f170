// The fixed-function pipeline as OpenGL shaders, one program per combination of the states that
// change its code (vertex format, lighting, fog, texture stages, shading, alpha test).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace port::gpu {

// Everything a generated program depends on, as plain bytes so that it can be compared and
// hashed whole. Zero-filled before use (padding included).
struct FixedFunctionKey {
    uint32_t fvf = 0;
    // Per stage: colour op, arg1, arg2, alpha op, arg1, arg2 (up to the first disabled stage).
    uint8_t stages[8][6] = {};
    uint8_t stageCount = 0;
    uint8_t alphaFunc = 0; // 0 = alpha test off, else the comparison
    uint8_t specular = 0;
    uint8_t textured = 0;       // bit i: a texture is bound to stage i
    uint8_t coordIndex[8] = {}; // texture coordinate set read by each stage

    // Per stage: the third arguments (MULTIPLYADD, LERP), where the result goes (1: the
    // temporary register), how coordinates are made (0: the set, 1: camera-space normal,
    // 2: camera-space position, 3: reflection vector) and the texture transform flags (count in
    // the low bits, 0x80 when projected).
    uint8_t colourArg0[8] = {};
    uint8_t alphaArg0[8] = {};
    uint8_t toTemp = 0; // bit i: stage i writes the temporary register
    uint8_t texGen[8] = {};
    uint8_t transform[8] = {};
    // Components of each texture coordinate set (1..4).
    uint8_t coordSize[8] = {};

    uint8_t lighting = 0;       // vertex lighting of untransformed vertices
    uint8_t lightTypes[8] = {}; // the enabled lights in order (0 ends the list)
    uint8_t localViewer = 0;
    uint8_t normalize = 0;
    // Material sources (0 material, 1 vertex diffuse, 2 vertex specular) for diffuse,
    // specular, ambient and emissive, already resolved against the vertex format.
    uint8_t materialSource[4] = {};
    uint8_t flat = 0;
    // Fog: 0 off; else the mode (1 exp, 2 exp2, 3 linear) of the formula in force and where the
    // distance comes from: fogTable set for per-pixel fog (by depth, or by w when fogByW), else
    // per vertex (by camera-space depth or, with fogRange, distance) or the specular alpha when
    // fogMode is 0 and fogFromSpecular is set.
    uint8_t fogMode = 0;
    uint8_t fogTable = 0;
    uint8_t fogByW = 0;
    uint8_t fogRange = 0;
    uint8_t fogFromSpecular = 0;
    // Indexed vertex blending: each vertex is moved by the palette's matrix that the first of
    // its four indices names (one matrix, no weights).
    uint8_t palette = 0;
    uint8_t reserved[1] = {};

    std::string Text() const;
    bool operator==(const FixedFunctionKey& other) const;
};

static_assert(sizeof(FixedFunctionKey) == 128, "the key has no padding");

struct FixedFunctionKeyHash {
    size_t operator()(const FixedFunctionKey& key) const;
};

// GLSL sources of the key's program.
std::string VertexShaderSource(const FixedFunctionKey& key);
std::string FragmentShaderSource(const FixedFunctionKey& key);

} // namespace port::gpu
