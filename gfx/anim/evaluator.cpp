/*
 * Keeps a registry of evaluator classes and runs evaluator instances through them. Create turns
 * the static table into class and input records, registers them and publishes their addresses as
 * named symbols; Destroy calls the hook, then frees those blocks. An instance stores the address
 * of its class's evaluate field, so one word serves both to call the function and to find the
 * class. When the animation type changes, CheckAnimation picks a plugin from the template and
 * repoints that word. The records must therefore outlive the instances that refer to them.
 */
#include "gfx/anim/evaluator.h"

#include "gfx/anim/anim_records.h"
#include "gfx/anim/eval_classes.h"
#include "gfx/core/core_result.h"
#include "gfx/core/object_registry.h"
#include "gfx/core/type_registry.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

namespace QvglAnim {

const char kRootFacingEval[] = "QvglAnim::RootFacingEval_0";
const char kRootPosEval[] = "QvglAnim::RootPosEval_0";
const char kRawAnimEval[] = "QvglAnim::RawAnimEval_0";
const char kSkelDeltaAnimEval[] = "QvglAnim::SkelDeltaAnimEval_0";
const char kBlendAnimsEval[] = "QvglAnim::BlendAnimsEval_0";
const char kBlendPosesEval[] = "QvglAnim::BlendPosesEval_0";
const char kIkEval[] = "QvglAnim::IkEval_0";
const char kEventBitPackAnimEval[] = "QvglAnim::EventBitPackAnimEval_0";
const char kBonePosEval[] = "QvglAnim::BonePosEval_0";
const char kUserAttributeEval[] = "QvglAnim::UserAttributeEval_0";
const char kUserDeltaAnimEval[] = "QvglAnim::UserDeltaAnimEval_0";
const char kMorphDeltaAnimEval[] = "QvglAnim::MorphDeltaAnimEval_0";
const char kSkelMatricesEval[] = "QvglAnim::SkelMatricesEval_0";
const char kPoseToMatricesEval[] = "QvglAnim::PoseToMatricesEval_0";

namespace {

// inputs holds {type, name} pairs, and inputCount says how many are filled. Eight is also the
// stride of gInputRecords, so a new limit means changing the 8s in Create and Destroy too.
struct BuiltInClass {
    const char* name;
    InitFn init;
    EvaluateFn evaluate;
    const char* inputs[8][2];
    int32_t inputCount;
};

void noRelease() {}

// Listed from last to first of the class table; registered in this order.
const BuiltInClass kBuiltIns[] = {
    {kPoseToMatricesEval,
     nullptr,
     EvaluatePoseToMatrices,
     {{"QvglAnim::Pose_0", "pose"},
      {"QV::Math::Matrix44", "poseMatrices"},
      {"QvglAnim::Skeleton_0", "skeleton"},
      {"QvglAnim::PoseTrasformMode", "poseTransformMode"},
      {"QvglAnim::DofMask_0", "boneMask"}},
     5},
    {kSkelMatricesEval,
     nullptr,
     EvaluateSkelMatrices,
     {{"QV::Math::Matrix44", "poseMatrices"},
      {"QvglAnim::Skeleton_0", "skeleton"},
      {"QvglAnim::MatrixTransformMode", "matrixTransformMode"},
      {"QvglAnim::DofMask_0", "boneMask"}},
     4},
    {kRawAnimEval,
     InitRawAnim,
     EvaluateRawAnim,
     {{"float", "time"},
      {"QvglAnim::Pose_0", "pose"},
      {"QvglAnim::Animation_0", "animation"},
      {"bool", "mirror"},
      {"QvglAnim::DofMask_0", "boneMask"}},
     5},
    {kBlendPosesEval,
     nullptr,
     EvaluateBlendPoses,
     {{"unsigned short", "numPoses"},
      {"QvglAnim::PoseArray_0", "blendPoses"},
      {"float", "blendWeights"},
      {"QvglAnim::Pose_0", "pose"},
      {"QvglAnim::DofMask_0", "boneMask"}},
     5},
    {kBonePosEval,
     InitBonePos,
     EvaluateBonePos,
     {{"QvglAnim::Skeleton_0", "skeleton"},
      {"QvglAnim::Animation_0", "animation"},
      {"float", "refTime"},
      {"float", "time"},
      {"QvglAnim::BonePosQuery_0", "query"},
      {"QvglAnim::Sqt_0", "boneSqts"},
      {"bool", "relative"},
      {"bool", "mirror"}},
     8},
    {kSkelDeltaAnimEval,
     InitSkelDelta,
     EvaluateSkelDelta,
     {{"float", "time"},
      {"QvglAnim::Pose_0", "pose"},
      {"QvglAnim::Animation_0", "animation"},
      {"bool", "mirror"},
      {"QvglAnim::DofMask_0", "boneMask"}},
     5},
    {kEventBitPackAnimEval,
     InitEvents,
     EvaluateEvents,
     {{"float", "time"},
      {"float", "previousTime"},
      {"QvglAnim::EventHandler_0", "eventHandler"},
      {"QvglAnim::Animation_0", "animation"},
      {"QvglAnim::DofMask_0", "eventMask"}},
     5},
    {kUserDeltaAnimEval,
     InitUserDelta,
     EvaluateUserDelta,
     {{"float", "time"},
      {"QvglAnim::UserObject_0", "userObject"},
      {"QvglAnim::Animation_0", "animation"}},
     3},
    {kMorphDeltaAnimEval,
     InitMorph,
     EvaluateMorph,
     {{"float", "time"},
      {"QvglAnim::FloatArray", "weights"},
      {"QvglAnim::Animation_0", "animation"}},
     3},
    {kUserAttributeEval,
     nullptr,
     EvaluateUserAttributes,
     {{"QvglAnim::UserObject_0", "userObject"}, {"QvglAnim::Animation_0", "animation"}},
     2},
    {kIkEval,
     nullptr,
     EvaluateIk,
     {{"QV::Math::Vector4", "positions"},
      {"QvglAnim::Ik_0", "ik"},
      {"QvglAnim::Skeleton_0", "skeleton"},
      {"QvglAnim::Pose_0", "pose"}},
     4},
    {kBlendAnimsEval,
     nullptr,
     EvaluateBlendAnims,
     {{"unsigned short", "numAnims"},
      {"QvglAnim::EvaluatorArray_0", "blendAnims"},
      {"float", "blendWeights"},
      {"QvglAnim::Pose_0", "pose"},
      {"QvglAnim::DofMask_0", "boneMask"}},
     5},
    {kRootPosEval,
     nullptr,
     EvaluateRootPos,
     {{"float", "time"},
      {"QvglAnim::Animation_0", "animation"},
      {"bool", "mirror"},
      {"QV::Math::Vector3", "rootPosition"}},
     4},
    {kRootFacingEval,
     nullptr,
     EvaluateRootFacing,
     {{"float", "time"},
      {"QvglAnim::Animation_0", "animation"},
      {"bool", "mirror"},
      {"float", "rootFacing"}},
     4},
};
constexpr int kBuiltInCount = int(sizeof kBuiltIns / sizeof kBuiltIns[0]);

// Cage records made by Create and freed by Destroy.
EvaluatorClass* gClassRecords = nullptr;
// Class i owns slots 8 * i to 8 * i + 7, but only the first inputCount are constructed: the raw
// animation class, at index 2, uses 16 to 20.
InputDesc* gInputRecords = nullptr;
// Holds the function pointer in allocated memory, because the accessor is handed out as the 32-bit
// word of this cell, not as the function's own address.
InputAccessorFn* gAccessorCell = nullptr;
EvaluatorLibrary* gLibrary = nullptr;
void (*gDestroyHook)() = nullptr;

QvglCore::AssetName typeName(const char* text) {
    QvglCore::AssetName a;
    a.AssignText(text);
    return a;
}

// Without a type registry there is nowhere to define the symbol, and kOk lets class registration
// go on. The name and type handles are temporary and are released whatever DefineSymbol returns.
int publish(const char* name, const char* type, void* address) {
    QvglCore::QvglTypeRegistry* types = QvglCore::GetTypeRegistry();
    if (!types) return QvglCore::kOk;
    QvglCore::String n;
    if (n.Intern(name) != QvglCore::kOk) return QvglCore::kOutOfMemory;
    QvglCore::AssetName t = typeName(type);
    const int r = types->DefineSymbol(n, t, address);
    n.Release();
    t.Release();
    return r;
}

void destructEvaluator(void* instance) {
    static_cast<Evaluator*>(instance)->ClearInputs();
}

} // namespace

// ---- Instances --------------------------------------------------------------------------------

int GetInput(const QvglCore::AssetRef* input, void** value) {
    *value = input->Data();
    return *value ? 1 : kInputNotBound;
}

QvglCore::AssetRef* GetExternalVariable(Evaluator* evaluator, int32_t index) {
    return evaluator->Input(index);
}

// Takes two loads: the word gives the cell, the cell gives the function. A null in either yields
// kInputNotBound, the code GetInput uses too.
int Evaluator::Evaluate() {
    EvaluateFn* cell = Ptr32<EvaluateFn>::fromWord(evaluate);
    return cell && *cell ? (*cell)(this) : kInputNotBound;
}

// Steps back from the evaluate field to the start of its record. This holds only while the word
// points into an EvaluatorClass, not at a separate cell with a function pointer.
EvaluatorClass* Evaluator::CurrentClass() const {
    char* cell = Ptr32<char>::fromWord(evaluate);
    return cell ? reinterpret_cast<EvaluatorClass*>(cell - offsetof(EvaluatorClass, evaluate))
                : nullptr;
}

void Evaluator::SwitchToPlugin(const EvalPlugin* plugin) {
    EvaluatorClass* c = plugin->evalClass.get();
    // Set before init runs, so that init already finds the new class through CurrentClass.
    evaluate = Ptr32<EvaluateFn>::toWord(&c->evaluate);
    if (c->init) c->init(plugin, this);
}

// Returns true when it has already run the evaluation itself, with the code in *result if result
// is given. False leaves *result untouched, and the caller goes on with its current class.
bool Evaluator::CheckAnimation(const void* previous, const void* bound, int* result) {
    if (bound == previous) return false;
    // The Evaluate call below may lead back here with the same arguments; this test keeps it from
    // switching again without end.
    if (flags & kEvalInSwitch) return false;
    const uint8_t* t = Ptr32<uint8_t>::fromWord(templ);
    // The table may sit at any even offset of the template: read it byte-wise.
    uint8_t* table = t ? Template::PluginTable(t) : nullptr;
    if (!table || !bound) return false;
    const uint32_t type = AnimationType(bound);
    uint32_t count;
    std::memcpy(&count, table, 4);
    // Find the plugin of the type and move it to the front of the table.
    EvalPlugin* plugin = nullptr;
    // The table is a 4-byte count followed by 8-byte entries of type and plugin word, so entry i
    // starts at offset 4 + 8 * i.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t found[2];
        std::memcpy(found, table + 4 + 8 * i, 8);
        if (found[0] != type) continue;
        // Moves the i entries before the match up one slot, which overwrites the match; found
        // already holds its copy. With i = 2, 16 bytes go from offset 4 to offset 12, then the
        // match is written at offset 4.
        std::memmove(table + 12, table + 4, 8 * i);
        std::memcpy(table + 4, found, 8);
        plugin = Ptr32<EvalPlugin>::fromWord(found[1]);
        break;
    }
    if (!plugin) return false;
    // A switch is needed on first use, when there was no previous animation, or when the type
    // differs.
    if (!(flags & kEvalSwitched) || !previous || AnimationType(previous) != type) {
        SwitchToPlugin(plugin);
        // kEvalInSwitch covers only the nested Evaluate. kEvalSwitched stays set, so a later
        // animation of the same type can skip the switch.
        flags |= kEvalInSwitch | kEvalSwitched;
        const int r = Evaluate();
        if (result) *result = r;
        flags &= ~uint32_t(kEvalInSwitch);
        return true;
    }
    EvaluatorClass* c = plugin->evalClass.get();
    // Same type, new animation: the class stays, init gets the plugin without an evaluator, and
    // false lets the caller evaluate as usual.
    if (c->init) c->init(plugin, nullptr);
    return false;
}

void Evaluator::ClearInputs() {
    // The input count comes from the current class, which a switch may have changed. Without a
    // class the count is unknown and nothing is cleared.
    EvaluatorClass* c = CurrentClass();
    if (!c) return;
    for (int32_t i = 0; i < c->inputCount; ++i)
        Input(i)->Set(nullptr);
}

// ---- Registry ---------------------------------------------------------------------------------

EvaluatorClass* EvaluatorRegistry::Find(QvglCore::String name) const {
    for (const Ptr32<EvaluatorClass>& c : classes)
        if (c->name == name) return c.get();
    return nullptr;
}

EvaluatorClass* EvaluatorRegistry::Find(const char* name) const {
    const QvglCore::String n = QvglCore::String::Find(name);
    return n.Empty() ? nullptr : Find(n);
}

// A class whose name is already listed takes over that entry in place, so a name occurs at most
// once. Only a new name is appended and published.
int EvaluatorRegistry::Add(EvaluatorClass* evalClass) {
    for (Ptr32<EvaluatorClass>& c : classes)
        if (c->name == evalClass->name) {
            c.set(evalClass);
            return QvglCore::kOk;
        }
    if (!classes.PushBack(Ptr32<EvaluatorClass>(evalClass))) return QvglCore::kOutOfMemory;
    const char* name = evalClass->name.Text();
    int r = publish(name, "QvglAnim::EvalPlugin_0", evalClass);
    if (r != QvglCore::kOk) return r;
    char evaluateName[160];
    // For example, QvglAnim::IkEval_0 gives QvglAnim::IkEval_0_Evaluate. The buffer has room for
    // 159 characters and the terminator; snprintf cuts anything longer.
    std::snprintf(evaluateName, sizeof evaluateName, "%s%s", name, "_Evaluate");
    // Publishes the address of the field, not the function, since that is the form Evaluate and
    // CurrentClass expect in an instance's evaluate word.
    return publish(evaluateName, "ptr", &evalClass->evaluate);
}

uint32_t InputAccessorWord() {
    return gAccessorCell ? Ptr32<InputAccessorFn>::toWord(gAccessorCell) : 0;
}

EvaluatorLibrary* GetEvaluatorLibrary() {
    if (!gLibrary) {
        void* block = QvglCore::AllocAligned(sizeof(EvaluatorLibrary), 16, "QvglAnim::Library", 0);
        if (!block) return nullptr;
        gLibrary = new (block) EvaluatorLibrary{};
    }
    return gLibrary;
}

// Unlike GetEvaluatorLibrary, this creates nothing: it gives null until Create has stored a
// registry.
EvaluatorRegistry* GetEvaluatorRegistry() {
    return gLibrary ? gLibrary->registry.get() : nullptr;
}

int EvaluatorLibrary::Create(int32_t extra) {
    if (registry) return QvglCore::kOk;
    void* block = QvglCore::AllocAligned(sizeof(EvaluatorRegistry), 16, "QvglAnim::Registry", 0);
    if (!block) return QvglCore::kOutOfMemory;
    EvaluatorRegistry* r = new (block) EvaluatorRegistry{};
    // Room for the 14 built-in classes and 18 more, plus what the caller asks for: extra = 10
    // requests 42 slots.
    r->classes.Grow(extra + 32);
    std::memset(static_cast<void*>(r->classes.data()), 0,
                sizeof(Ptr32<EvaluatorClass>) * size_t(r->classes.capacity));
    registry.set(r);

    QvglCore::QvglTypeRegistry* types = QvglCore::GetTypeRegistry();
    if (types) {
        const int t = types->ParseTypesText(kRecordTypes);
        if (t != QvglCore::kOk) return t;
    }
    gAccessorCell = static_cast<InputAccessorFn*>(
        QvglCore::AllocAligned(sizeof(InputAccessorFn), 16, "QvglAnim::Accessor", 0));
    gClassRecords = static_cast<EvaluatorClass*>(
        QvglCore::AllocAligned(sizeof(EvaluatorClass) * kBuiltInCount, 16, "QvglAnim::Classes", 0));
    gInputRecords = static_cast<InputDesc*>(
        QvglCore::AllocAligned(sizeof(InputDesc) * 8 * kBuiltInCount, 16, "QvglAnim::Inputs", 0));
    if (!gAccessorCell || !gClassRecords || !gInputRecords) return QvglCore::kOutOfMemory;
    *gAccessorCell = GetExternalVariable;
    int result = publish("QvglAnim::GetExternalVariable", "ptr", gAccessorCell);
    for (int i = 0; i < kBuiltInCount && result == QvglCore::kOk; ++i) {
        const BuiltInClass& b = kBuiltIns[i];
        InputDesc* inputs = gInputRecords + 8 * i;
        for (int k = 0; k < b.inputCount; ++k) {
            new (&inputs[k]) InputDesc{};
            inputs[k].typeName.Intern(b.inputs[k][0], 1);
            inputs[k].inputName.Intern(b.inputs[k][1], 1);
        }
        EvaluatorClass* c = new (&gClassRecords[i]) EvaluatorClass{};
        c->name.Intern(b.name, 1);
        c->init = b.init;
        c->release = noRelease;
        c->evaluate = b.evaluate;
        c->inputCount = b.inputCount;
        c->inputs = inputs;
        result = r->Add(c);
    }
    if (result != QvglCore::kOk) return result;
    // Evaluator objects inside loaded objects unbind their inputs when they go.
    if (types) {
        for (const Ptr32<EvaluatorClass>& c : r->classes)
            if (types->FindType(c->name))
                types->SetTypeCallbacks(c->name.Text(), nullptr, destructEvaluator);
        // This name is not in kBuiltIns, so the loop above does not reach it.
        if (types->FindType("QvglAnim::SkelAnimCacheEval_0"))
            types->SetTypeCallbacks("QvglAnim::SkelAnimCacheEval_0", nullptr, destructEvaluator);
    }
    return QvglCore::kOk;
}

void SetLibraryDestroyHook(void (*hook)()) {
    gDestroyHook = hook;
}

void EvaluatorLibrary::Destroy() {
    if (gDestroyHook) {
        void (*hook)() = gDestroyHook;
        // Cleared before the call, so the hook runs once even if it calls Destroy again. It runs
        // first, while the registry and class records still exist.
        gDestroyHook = nullptr;
        hook();
    }
    if (EvaluatorRegistry* r = registry.get()) {
        r->classes.Clear();
        QvglCore::Free(r, sizeof(EvaluatorRegistry));
        registry = Ptr32<EvaluatorRegistry>();
    }
    // The strings are released before their blocks are freed, and the inner loop stops at
    // inputCount because Create constructs no slots beyond it.
    if (gClassRecords) {
        for (int i = 0; i < kBuiltInCount; ++i) {
            gClassRecords[i].name.Release();
            for (int k = 0; k < kBuiltIns[i].inputCount; ++k) {
                gInputRecords[8 * i + k].typeName.Release();
                gInputRecords[8 * i + k].inputName.Release();
            }
        }
        QvglCore::Free(gClassRecords, sizeof(EvaluatorClass) * kBuiltInCount);
        QvglCore::Free(gInputRecords, sizeof(InputDesc) * 8 * kBuiltInCount);
        gClassRecords = nullptr;
        gInputRecords = nullptr;
    }
    if (gAccessorCell) QvglCore::Free(gAccessorCell, sizeof(InputAccessorFn));
    gAccessorCell = nullptr;
    // Must stay last: this frees the object itself, so no member may be touched afterwards. A
    // library other than gLibrary is left to its owner.
    if (this == gLibrary) {
        QvglCore::Free(gLibrary, sizeof(EvaluatorLibrary));
        gLibrary = nullptr;
    }
}

} // namespace QvglAnim
