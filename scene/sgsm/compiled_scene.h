// Compiled scenes (".cs"): nodes with the model and texture files they load, the variables that
// switch them, their transforms and render-manager functions; load steps; named passes.
//
// The file is a 32-bit image: offsets from its start (0 = none) and string indexes (-1 = none)
// that name program addresses. It is read into the native records below; the image is kept
// whole (the texts point into it) and is never written. Names bind by three rules:
//   pointer:        none, "0", "-1" -> null;            else resolver(name)
//   int variable:   none, "-1" -> constant -1; "0" -> constant 0; else resolver(name)
//   float variable: the same with -1.0 and 0.0
// An int or float variable whose name the resolver does not know (it reports it) is bound to the
// constant a missing name gets, so the runner always reads something.
//
// Every count, offset and string index is checked against the image: a damaged file is refused
// with a message and nothing is bound.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SGRObject;
struct SGRPart;
struct TextureGroup;

// Layout of the image.
namespace SGSMFormat {
constexpr uint32_t kHeaderSize = 108;
constexpr uint32_t kNodeSize = 108;
constexpr uint32_t kTextureSetSize = 24;
constexpr uint32_t kTextureEntrySize = 12;
constexpr uint32_t kArgumentSize = 8;
constexpr uint32_t kSwapSize = 20;
constexpr uint32_t kModelSize = 88;
constexpr uint32_t kPartSwitchSize = 12;
constexpr uint32_t kExportSize = 8;
constexpr uint32_t kBoundSize = 20;
constexpr uint32_t kStepSize = 8;
constexpr uint32_t kMaxStrings = 2650;
constexpr uint32_t kMaxArguments = 5;
constexpr uint32_t kMaxTextures = 256;
constexpr uint32_t kNoName = 0xFFFFFFFFu;
} // namespace SGSMFormat

// (name) -> address, or null (the resolver reports names it does not know).
using SGSMResolver = void* (*)(const char* name);

struct SGSMArgument {
    const int32_t* variable;
    int32_t last;
};

struct SGSMTextureEntry {
    const char* name; // null when none
    std::vector<SGSMArgument> arguments;
};

struct SGSMSwap {
    int32_t target;
    const int32_t* selector;
    int32_t last;
    int32_t cache; // the object's texture slot once found (-1 none)
    int32_t changes;
};

struct SGSMTextureSet {
    std::vector<SGSMTextureEntry> textures;
    std::vector<SGSMSwap> swaps;
    const char* name;
    TextureGroup* built;
};

struct SGSMPartSwitch {
    const char* part;
    const int32_t* variable;
    int32_t last;
};

struct SGSMExport {
    const char* element;
    int32_t* target; // null when the name was none, a constant or unknown
};

struct SGSMModel {
    int32_t pass;
    const char* name;
    const float* rangeNear;
    float rangeNearLast;
    const float* rangeFar;
    float rangeFarLast;
    int32_t lodGroup;
    const float* morphWeights;
    const int32_t* morphCount;
    std::vector<SGSMArgument> arguments;
    std::vector<SGSMPartSwitch> partSwitches;
    std::vector<SGSMExport> exports;
    const void* matrix;
    const int32_t* visibleIf;
    int32_t visibleLast;
    const void* stateOverride;
    // Run time.
    uint8_t* data; // the model file's bytes
    uint32_t dataSize;
    uint32_t bufferSize; // the buffer a model with arguments owns (0 when it owns none)
    SGRPart* model;
};

struct SGSMNode {
    const int32_t* loadIf;
    int32_t loadIfValue;
    int32_t active;
    const int32_t* visibleIf;
    int32_t visibleLast;
    const void* pose;
    const void* transform;
    int32_t hasBounds;
    float boundsCentre[3];
    float boundsRadius;
    const int32_t* variable; // bound, not read
    std::vector<SGSMTextureSet> textureSets;
    std::vector<SGSMModel> models;
    void* init;
    void* passFunction;
    int32_t passFunctionPass;
    void* purge;
    void* user;
    SGRObject* object;
    const char* group; // with its leading character; null when none
    const char* tag;   // null when none
};

struct SGSMStep {
    int32_t kind; // 0 node, else callback
    uint32_t node;
    void* callback;
};

struct SGSMBound {
    uint32_t offsets[3];
    const int32_t* variable;
};

struct SGSMRenderSlot {
    int32_t value;
    int32_t kind; // 0 draw node's models, 1 node's pass function, 2 pass begins
};

struct SGSMScene {
    std::vector<uint8_t> image;
    uint32_t passMask;
    int32_t relocated;
    uint32_t passCount;
    std::vector<const char*> strings;
    std::vector<SGSMNode> nodes;
    std::vector<SGSMBound> bound;
    std::vector<SGSMStep> steps;
    std::vector<const char*> passNames; // null where the index was none
    std::vector<SGSMRenderSlot> slots;
    int32_t firstLoadDone;
    int32_t firstBindDone;
};

// Reads, checks and binds a scene image (copied). Null when the image is refused; the reason is
// reported ("SGSM: scene refused: ...") and kept for SGSM_lastSceneError. The fields the runner
// calls bind through their own resolvers when given (node init, pass and purge functions through
// `functions`, load callbacks through `callbacks`), so that a name of data, or of a function of
// another kind, is never called.
SGSMScene* SGSM_loadScene(const void* image, size_t size, SGSMResolver resolver,
                          SGSMResolver functions = nullptr, SGSMResolver callbacks = nullptr);
const char* SGSM_lastSceneError();
// The shared read-only constants of the binding rules.
const int32_t* SGSM_constantInt(int32_t value); // -1 or 0
const float* SGSM_constantFloat(int32_t value); // -1.0 or 0.0
bool SGSM_isConstant(const void* address);
