// The models of the default match scene, made from simple geometry in the graphics library's
// relocatable object format (tools/lib/render_object_writer.h), and the placeholder model the
// scene loader draws for a file it cannot have.
#pragma once
#include "tools/lib/render_object_writer.h"

#include <string>
#include <utility>
#include <vector>

namespace Tools {

// A small magenta pyramid; the program carries its bytes (scene/sgsm/placeholder_model.cpp).
ModelSource placeholderModelSource();

// Every model file of the default scene: {file name, object bytes}.
std::vector<std::pair<std::string, std::vector<uint8_t>>> buildSceneModels();

// The texture target of the player models that carries the kit: 4 by 4 texels, rows from the
// top shirt, shorts, socks and white.
constexpr const char* kPlayerKitTexture = "kitc";

// The bone names of the humanoid, in skeleton order (the player renderer maps them).
const std::vector<std::string>& humanoidBoneNames();

} // namespace Tools
