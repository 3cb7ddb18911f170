// The fixed-function pipeline as OpenGL shaders, one program per combination of the states that
// change its code (vertex format, texture-stage operations, alpha test).
#pragma once
#include <cstdint>
#include <string>

namespace port::gpu {

struct FixedFunctionKey {
    uint32_t fvf = 0;
    // Per stage: colour op, arg1, arg2, alpha op, arg1, arg2 (up to the first disabled stage).
    uint8_t stages[8][6] = {};
    uint8_t stageCount = 0;
    uint8_t alphaFunc = 0; // 0 = alpha test off, else the comparison
    uint8_t specular = 0;
    uint8_t textured = 0;       // bit i: a texture is bound to stage i
    uint8_t coordIndex[8] = {}; // texture coordinate set read by each stage

    std::string Text() const;
};

// GLSL sources of the key's program.
std::string VertexShaderSource(const FixedFunctionKey& key);
std::string FragmentShaderSource(const FixedFunctionKey& key);

} // namespace port::gpu
