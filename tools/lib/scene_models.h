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
// The texture target of the player models' name and number decals: the overlay page.
constexpr const char* kPlayerOverlayTexture = "uniq";
// The texture target of the front of the head: the face page (a composed face, or the model's own).
constexpr const char* kPlayerFaceTexture = "face";
// The texture target of the people's fixed colours (boots, the referee's cards, the linesmen's
// flags): the page 'prop' of the player texture set, four texels across of the colours below.
constexpr const char* kPlayerPropTexture = "prop";
constexpr uint32_t kPlayerPropColours[4] = {0xFF18181Cu, 0xFFD01818u, 0xFFF0D010u, 0xFFE8E8E8u};

// The overlay canvas of the player models ('uniq'): where each name and number is drawn, and so
// where the models' decals take their texels from.
constexpr int kPlayerOverlayWidth = 128, kPlayerOverlayHeight = 64;
struct PlayerOverlayRegion {
    char key[5];
    int x, y, width, height;
};
constexpr PlayerOverlayRegion kPlayerOverlayRegions[] = {
    {"bnmb", 0, 0, 64, 64},   {"fnmb", 64, 0, 32, 32},  {"rnmb", 96, 0, 16, 16},
    {"lnmb", 112, 0, 16, 16}, {"Tnme", 64, 32, 64, 16}, {"Lnme", 64, 48, 64, 16},
};

// The part names of the humanoid (the player renderer maps each to the skeleton bone it follows).
const std::vector<std::string>& humanoidBoneNames();

// The people's model (tools/lib/people_models.cpp): pieces that follow the skeleton's bones, in
// its units; `detailed` the near level of detail, else the far one (fewer sides, no decals).
ModelSource humanoidModel(bool detailed);

// The morph channel of the near model: its head and hair meshes.
constexpr const char* kPlayerMorphChannel = "Head";
// The head-morph weights a person record hands the model (the face sliders' halves).
constexpr uint32_t kHeadMorphWeightCount = 65;
// The near model's morph targets (its "morph_target" file): a delta per head-morph weight the
// default heads give a shape (face width, nose, jaw, brow, cheeks), for each mesh of the
// model's channel that it moves; a weight w moves a vertex by w times its delta.
ModelSource playerHeadMorphTargets(const ModelSource& player);

} // namespace Tools
