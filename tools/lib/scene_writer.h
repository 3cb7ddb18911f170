// Writes compiled scenes (".cs", read by scene/sgsm/compiled_scene.h) from a description in
// which every bound name is text ("" for none).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct SceneTextureSource {
    std::string name;
    std::vector<std::string> arguments;
};
struct SceneSwapSource {
    int32_t target = 0;
    std::string selector;
};
struct SceneTextureSetSource {
    std::string name;
    std::vector<SceneTextureSource> textures;
    std::vector<SceneSwapSource> swaps;
};
struct ScenePartSwitchSource {
    std::string part, variable;
};
struct SceneExportSource {
    std::string element, target;
};
struct SceneModelSource {
    int32_t pass = 0;
    std::string name;
    std::string rangeNear, rangeFar;
    int32_t lodGroup = 0;
    std::string morphWeights, morphCount;
    std::vector<std::string> arguments;
    std::vector<ScenePartSwitchSource> partSwitches;
    std::vector<SceneExportSource> exports;
    std::string matrix, visibleIf, stateOverride;
};
struct SceneNodeSource {
    std::string loadIf;
    int32_t loadIfValue = 0;
    std::string visibleIf, pose, transform;
    bool hasBounds = false;
    float boundsCentre[3] = {0, 0, 0};
    float boundsRadius = 0;
    std::string variable;
    std::vector<SceneTextureSetSource> textureSets;
    std::vector<SceneModelSource> models;
    std::string init, passFunction;
    int32_t passFunctionPass = 0;
    std::string purge, user;
    std::string group, tag;
};
struct SceneStepSource {
    bool callback = false;
    uint32_t node = 0;
    std::string name; // the callback's name
};
struct SceneSource {
    uint32_t passMask = 0xFFFFFFFFu;
    uint32_t passCount = 0;
    std::vector<SceneNodeSource> nodes;
    std::vector<SceneStepSource> steps;
    std::vector<std::string> passNames;
    uint32_t stringPadding = 0; // extra NUL bytes after every string
};

std::vector<uint8_t> buildCompiledScene(const SceneSource& scene);

// Reads the scene text of the default data set (see data/scene/match.scene); false with a
// message (file and line) on a mistake.
bool parseSceneText(const std::string& text, SceneSource* out, std::string* error);

} // namespace Tools
