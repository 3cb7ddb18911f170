/*
 * Interns a fixed table of type and field names into an array of strings, and starts and stops the
 * profiler with them. ConstructLibraryStatics fills the array from the front and
 * DestroyLibraryStatics empties it from the back, both guided by one running count of the entries
 * made. That count also tells a repeated call that there is nothing to do, and it is what readers
 * of the array get as its length. Construction must come before any use of the strings, and
 * neither function takes a lock, so calls to them must not overlap.
 */
#include "gfx/library_statics.h"
#include "gfx/profile/profiler.h"

#include <cstdlib>

namespace library_statics_detail {

// In construction order: built-in kind names, asset type names, other type names (with the
// animation evaluator's second set of four), the animation class and data type names (the
// dof mask twice), then the evaluator's input and data type names.
const char* const kConstants[] = {"ptr",
                                  "String",
                                  "AssetName",
                                  "pad",
                                  "i8",
                                  "i16",
                                  "i32",
                                  "i64",
                                  "i128",
                                  "f32",
                                  "f64",
                                  "Missing typename function",
                                  "void",
                                  "bool",
                                  "float",
                                  "double",
                                  "char",
                                  "short",
                                  "int",
                                  "long",
                                  "unsigned char",
                                  "unsigned short",
                                  "unsigned int",
                                  "unsigned long",
                                  "DataObject",
                                  "EboFile",
                                  "ResultCodeHandlingMethod",
                                  "TufaShape::ARGB",
                                  "TufaShape::ShapeFile",
                                  "TufaShape::Shape",
                                  "TufaFont::Font",
                                  "QV::Math::Matrix44",
                                  "QV::Math::Vector2",
                                  "QV::Math::Vector3",
                                  "QV::Math::Vector4",
                                  "Invalid Type",
                                  "ptr",
                                  "i8",
                                  "i16",
                                  "i32",
                                  "QvglAnim::AnimObject_0",
                                  "QvglAnim::BlendAnimsEval_0",
                                  "QvglAnim::BlendPosesEval_0",
                                  "QvglAnim::BonePosEval_0",
                                  "QvglAnim::BonePosQuery_0",
                                  "QvglAnim::DeltaF1AnimData_0",
                                  "QvglAnim::DeltaF1ConstData_0",
                                  "QvglAnim::DeltaQAnimData_0",
                                  "QvglAnim::DeltaQConstData_0",
                                  "QvglAnim::DofMask_0",
                                  "QvglAnim::DofMask_0",
                                  "QvglAnim::EvalPlugin_0",
                                  "QvglAnim::EvalSwitchData_0",
                                  "QvglAnim::EventAnimEval_0",
                                  "QvglAnim::EventBitPackAnimData_0",
                                  "QvglAnim::EventBitPackAnimEvalPlugin",
                                  "QvglAnim::EventBitPackAnimEval_0",
                                  "QvglAnim::EventHandler_0",
                                  "QvglAnim::IkEval_0",
                                  "QvglAnim::Ik_0",
                                  "QvglAnim::MorphAnimCacheEval_0",
                                  "QvglAnim::MorphAnimEval_0",
                                  "QvglAnim::MorphDeltaAnimEvalPlugin",
                                  "QvglAnim::MorphDeltaAnimEval_0",
                                  "QvglAnim::PoseDofMap_0",
                                  "QvglAnim::PoseToMatricesEval_0",
                                  "QvglAnim::RawAnimEvalInitData_0",
                                  "QvglAnim::RawAnimEval_0",
                                  "QvglAnim::RootAnim_0",
                                  "QvglAnim::RootFacingEval_0",
                                  "QvglAnim::RootPosEval_0",
                                  "QvglAnim::SkelAnimCacheEval_0",
                                  "QvglAnim::SkelAnimEval_0",
                                  "QvglAnim::SkelDeltaAnimEvalInitData_0",
                                  "QvglAnim::SkelDeltaAnimEvalPlugin",
                                  "QvglAnim::SkelDeltaAnimEval_0",
                                  "QvglAnim::SkelMatricesEval_0",
                                  "QvglAnim::Sqt_0",
                                  "QvglAnim::TimeData_0",
                                  "QvglAnim::UserAttributeEvalPlugin",
                                  "QvglAnim::UserAttributeEval_0",
                                  "QvglAnim::UserDeltaAnimEvalInitData_0",
                                  "QvglAnim::UserDeltaAnimEvalPlugin",
                                  "QvglAnim::UserDeltaAnimEval_0",
                                  "QvglAnim::UserObject_0",
                                  "QvglAnim::Animation_0",
                                  "QvglAnim::EvaluatorArray_0",
                                  "QvglAnim::Pose_0",
                                  "QvglAnim::PoseArray_0",
                                  "QvglAnim::Skeleton_0",
                                  "QvglAnim::FloatArray",
                                  "QvglAnim::MatrixTransformMode",
                                  "QvglAnim::PoseTrasformMode",
                                  "time",
                                  "animation",
                                  "mirror",
                                  "rootFacing",
                                  "rootPosition",
                                  "numAnims",
                                  "blendAnims",
                                  "blendWeights",
                                  "pose",
                                  "boneMask",
                                  "positions",
                                  "ik",
                                  "skeleton",
                                  "userObject",
                                  "weights",
                                  "previousTime",
                                  "eventHandler",
                                  "eventMask",
                                  "refTime",
                                  "query",
                                  "boneSqts",
                                  "relative",
                                  "numPoses",
                                  "blendPoses",
                                  "poseMatrices",
                                  "matrixTransformMode",
                                  "poseTransformMode"};
// Taken from the table itself, so adding a name also enlarges gConstants. A string has the same
// index as its name, and repeated names keep separate entries: "ptr" stands at 0 and again at 36.
// Merging them would shift every later index.
constexpr uint32_t kConstantCount = sizeof kConstants / sizeof kConstants[0];

QvglCore::String gConstants[kConstantCount];
// Entries below this number are interned and those from it on are not. It is raised one at a time,
// so it is right even when construction stops halfway.
uint32_t gConstantsMade = 0;
// Stays set when the strings are destroyed, so constructing them again does not register the exit
// handler twice.
bool gConstantsAtExit = false;

} // namespace library_statics_detail

namespace QVGL {

using namespace library_statics_detail;

bool ConstructLibraryStatics() {
    // Nonzero here means the whole table, because a failed construction brings the count back to
    // zero before it returns.
    if (gConstantsMade) return true;
    for (uint32_t i = 0; i < kConstantCount; ++i) {
        // Entry i is not counted yet when it fails, so only the ones before it are released: a
        // failure at index 3 releases 2, 1 and 0. The caller gets false and may try again from the
        // start.
        if (gConstants[i].Intern(kConstants[i], 1) != 1) {
            DestroyLibraryStatics();
            return false;
        }
        // Raised only after the string is made, since DestroyLibraryStatics releases everything
        // below this count.
        gConstantsMade = i + 1;
    }
    // The profiler's own two sections time every frame from the first present on.
    Profiler::Init();
    // atexit returns 0 on success, so a refused registration leaves the flag false and the next
    // full construction tries again. A handler registered after gConstants was constructed runs
    // before that array's destructors, so the strings still exist when it releases them.
    if (!gConstantsAtExit) gConstantsAtExit = std::atexit(&DestroyLibraryStatics) == 0;
    return true;
}

// May be called at any time after construction and again at exit: with a count of zero it touches
// neither the profiler nor the strings. It must remain a plain function without arguments, because
// atexit takes its address.
void DestroyLibraryStatics() {
    // The profiler was started after the names were made, so it is stopped before they go. This
    // test has to come before the loop, which brings the count to zero.
    if (gConstantsMade) Profiler::Shutdown();
    // The count is lowered before it is used as an index, so a count of 3 releases entries 2, 1
    // and 0. It ends at zero, which lets ConstructLibraryStatics build the table anew.
    while (gConstantsMade > 0)
        gConstants[--gConstantsMade].Release();
}

// The array is static, so the pointer is never null and does not change, even before construction.
// Only entries below LibraryConstantCount hold an interned name.
const QvglCore::String* LibraryConstants() {
    return gConstants;
}

// The number made so far, not the size of the table: 0 before construction and again after
// destruction, so a loop bounded by it does not reach a released string.
uint32_t LibraryConstantCount() {
    return gConstantsMade;
}

} // namespace QVGL
