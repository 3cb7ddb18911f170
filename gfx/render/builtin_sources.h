// The programs, effect descriptions and variable names of the built-in render methods, from
// which the library makes them and the data tools write them into relocatable objects.
#pragma once
#include <cstdint>
#include <vector>

namespace QVGL {

struct RenderMethodSource {
    const char* name;
    std::vector<uint32_t> pcode; // sections; the block's closing words not included
    std::vector<uint32_t> description;
    std::vector<const char*> variables;
};

std::vector<RenderMethodSource> BuiltInMethodSources();
// An effect of two techniques over one vertex declaration: a vertex shader, then the fixed
// function by FVF (0: by the declaration); the stages take the diffuse colour, modulated by
// the stage-0 texture when `textured`.
std::vector<uint32_t> MethodEffectDescription(const std::vector<uint32_t>& declaration,
                                              uint32_t fvf, bool textured);

} // namespace QVGL
