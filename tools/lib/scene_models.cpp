#include "tools/lib/scene_models.h"

#include "tools/lib/data_set.h"
#include "tools/lib/model_shapes.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace Tools {

ModelSource placeholderModelSource() {
    ModelSource m = model("placeholder", 0, 0.5f, 0, 1.0f);
    ModelMesh mesh;
    const uint32_t c = 0xFFFF00FFu;
    mesh.vertices = {
        vertex(-0.5f, 0, -0.5f, 0, 1, 0, c, 0, 0), vertex(0.5f, 0, -0.5f, 0, 1, 0, c, 1, 0),
        vertex(0.5f, 0, 0.5f, 0, 1, 0, c, 1, 1), vertex(-0.5f, 0, 0.5f, 0, 1, 0, c, 0, 1),
        vertex(0, 1, 0, 0, 1, 0, c, 0.5f, 0.5f)};
    mesh.indices = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    m.parts.push_back(part("placeholder", mesh));
    return m;
}

const std::vector<std::string>& humanoidBoneNames() {
    static const std::vector<std::string> names = {
        "Root",       "Pelvis",     "Spine",     "Spine1", "Neck",       "Head",
        "L_Clavicle", "L_UpperArm", "L_Forearm", "L_Hand", "R_Clavicle", "R_UpperArm",
        "R_Forearm",  "R_Hand",     "L_Thigh",   "L_Calf", "L_Foot",     "L_Toe",
        "R_Thigh",    "R_Calf",     "R_Foot",    "R_Toe"};
    return names;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> buildSceneModels() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    auto add = [&](const std::string& file, const ModelSource& m) {
        out.emplace_back(file, buildModelObject({m}));
    };
    // The stadium's own models are written by stadium_models.cpp; the people by people_models.cpp.
    // The near model also as the base of a morphed head, and its head's morph targets: the
    // scene loads those for a person who hands it head-morph weights.
    const ModelSource player = humanoidModel(true);
    add("data/scene/player.o", player);
    out.emplace_back("data/scene/playermorph_base.o", out.back().second);
    add("data/scene/playermorph_target.o", playerHeadMorphTargets(player));
    add("data/scene/player_lo.o", humanoidModel(false));
    return out;
}

} // namespace Tools
