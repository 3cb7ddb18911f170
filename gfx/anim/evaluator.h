// The animation evaluator framework: evaluator classes and their registry, evaluator instances
// with their bound inputs, plugins that switch an evaluator to the class reading the encoding
// of the animation bound to it, and instantiation of evaluator objects from templates.
//
// Evaluator objects live in the pointer cage: their header keeps words, not addresses. The
// input accessor and the evaluate function are named by the cage word of a cell holding the
// function (the evaluate cell of a class record), so switching to a plugin rewrites one word.
#pragma once
#include "gfx/core/asset_pool.h"
#include "gfx/core/cage.h"
#include "gfx/core/core_string.h"

#include <cstdint>

namespace QvglAnim {

struct Evaluator;
struct EvalPlugin;

using EvaluateFn = int (*)(Evaluator* evaluator);
using InitFn = void (*)(const EvalPlugin* plugin, Evaluator* evaluator);
using ReleaseFn = void (*)();
using InputAccessorFn = QvglCore::AssetRef* (*)(Evaluator* evaluator, int32_t index);

struct InputDesc {
    QvglCore::String typeName;
    QvglCore::String inputName;
};

// One record per class, in the cage (the evaluate field is the cell evaluators name).
struct EvaluatorClass {
    QvglCore::String name;
    InitFn init;
    ReleaseFn release;
    EvaluateFn evaluate;
    int32_t inputCount;
    const InputDesc* inputs;
};

// A plugin: its init data and the class that reads one animation encoding.
struct EvalPlugin {
    uint32_t data; // word of the class's init data
    Ptr32<EvaluatorClass> evalClass;
};

enum EvaluatorFlags : uint32_t {
    kEvalInSwitch = 1, // evaluating through a plugin switch
    kEvalSwitched = 2, // the evaluator has switched to a plugin
};

constexpr uint32_t kEvaluatorHeader = 24;
constexpr uint32_t kInputSize = 20;

struct Evaluator {
    uint32_t zero;
    uint32_t templ;    // word of the template the object was made from
    uint32_t defaults; // word of the template's default contents
    uint32_t accessor; // word of the cell holding the input accessor
    uint32_t evaluate; // word of the cell holding the evaluate function
    uint32_t flags;

    QvglCore::AssetRef* Input(int32_t n) {
        return reinterpret_cast<QvglCore::AssetRef*>(reinterpret_cast<char*>(this) +
                                                     kEvaluatorHeader + kInputSize * n);
    }
    // The bound value of input n, null when unbound.
    template <class T> T* In(int32_t n) { return static_cast<T*>(Input(n)->Data()); }
    // The class's own state, after `inputs` inputs.
    template <class T> T* State(int32_t inputs) {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(this) + kEvaluatorHeader +
                                    kInputSize * inputs);
    }
    // Runs the current evaluate function.
    int Evaluate();
    // Binds input n to a cage address (null unbinds).
    void Bind(int32_t n, void* value) { Input(n)->SetData(value); }
    // The class whose evaluate function is current.
    EvaluatorClass* CurrentClass() const;

    void SwitchToPlugin(const EvalPlugin* plugin);
    // Run at the start of the evaluate step of the animation readers: true when the evaluation
    // was done through a plugin and the caller must stop, returning *result (the plugin's).
    bool CheckAnimation(const void* previous, const void* bound, int* result = nullptr);
    // Unbinds every input.
    void ClearInputs();
};
static_assert(sizeof(Evaluator) == kEvaluatorHeader, "evaluator headers are 24 bytes");

// (1, value address) when bound; (-406, null) when the input's data word is 0.
int GetInput(const QvglCore::AssetRef* input, void** value);
// Input n of the evaluator (evaluator + 24 + 20 n).
QvglCore::AssetRef* GetExternalVariable(Evaluator* evaluator, int32_t index);

struct EvaluatorRegistry {
    QvglCore::VectorAlloc<Ptr32<EvaluatorClass>> classes;

    // Replaces a class of the same name, else appends it and publishes it (and its evaluate
    // cell) as symbols. 1, or -98.
    int Add(EvaluatorClass* evalClass);
    EvaluatorClass* Find(const char* name) const;
    EvaluatorClass* Find(QvglCore::String name) const;
};

// The process-wide library: Create registers the built-in classes and the record types.
struct EvaluatorLibrary {
    Ptr32<EvaluatorRegistry> registry;
    // Creates the registry with capacity n + 32. 1, -98, or a type-description failure. The
    // graphics-library core must be started.
    int Create(int32_t extra);
    void Destroy();
};
EvaluatorLibrary* GetEvaluatorLibrary();
// The registry of the library, null before Create.
EvaluatorRegistry* GetEvaluatorRegistry();

// Called once when the library is next destroyed, before its classes go (for users that keep
// templates made from them). One hook at a time; null removes it.
void SetLibraryDestroyHook(void (*hook)());

// The word of the cell holding GetExternalVariable (0 before Create).
uint32_t InputAccessorWord();

// Names of the built-in classes.
extern const char kRootFacingEval[];
extern const char kRootPosEval[];
extern const char kRawAnimEval[];
extern const char kSkelDeltaAnimEval[];
extern const char kBlendAnimsEval[];
extern const char kBlendPosesEval[];
extern const char kIkEval[];
extern const char kEventBitPackAnimEval[];
extern const char kBonePosEval[];
extern const char kUserDeltaAnimEval[];
extern const char kUserAttributeEval[];
extern const char kMorphDeltaAnimEval[];
extern const char kSkelMatricesEval[];
extern const char kPoseToMatricesEval[];

// Evaluator templates (byte layout in evaluator_template.cpp).
namespace Template {
// (1, size) when the template has an info record, else (0, 0).
int GetInstanceSize(const uint8_t* templ, uint32_t* size);
// Constructs the object at *memory and leaves *memory after it and its children. 1, or 0 (and
// nothing done) without an info record.
int Instantiate(const uint8_t* templ, uint8_t** memory);
// Releases the strings of the object and of its children, then frees it through the core.
void Release(Evaluator* object);
// The plugin table of a template, null without one: u32 count, then count entries {animation
// type word, plugin word}; it may start at any even offset.
uint8_t* PluginTable(const uint8_t* templ);
// The byte size of a template with its whole subtree.
uint32_t Size(const uint8_t* templ);
} // namespace Template

} // namespace QvglAnim
