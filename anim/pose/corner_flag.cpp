// The corner flag: its object file, read at the manager's construction, holds the flag's rig
// ("FlagSkeleton", 14 bones) and its waving animation ("Flag"), which a reader evaluator of the
// graphics library samples into the flag's own pose; the manager turns that into skinning
// matrices for scene rendering.
#include "anim/pose/manager_impl.h"
#include "gfx/anim/character_pose.h"
#include "gfx/anim/evaluator.h"
#include "gfx/anim/pose.h"
#include "gfx/anim/template_builder.h"
#include "gfx/core/ebo.h"
#include "gfx/core/object_registry.h"
#include "platform/error.h"
#include "system/data_paths.h"

#include <cstring>

namespace corner_flag_detail {

constexpr const char kFlagFile[] = "data\\cmn\\be\\flag.ebo";
// The flag reader's inputs: time, pose, animation, mirror byte.
enum { kTime = 0, kPose = 1, kAnimation = 2, kMirror = 3 };

} // namespace corner_flag_detail

namespace Animation {

using namespace corner_flag_detail;

void AnimationManager::Impl::LoadFlag() {
    size_t size = 0;
    void* bytes = DATAFILE_loadWithSize("SGSM::FlagAnim", kFlagFile, 0x100, &size, false);
    if (!bytes) {
        PRINT_printf("Animation - no corner-flag object \"%s\": the corner flags stay still\n",
                     kFlagFile);
        return;
    }
    QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry();
    void* object = registry ? QvglEbo::LoadObject(bytes, size) : nullptr;
    DATAFILE_free(bytes);
    const int result = object ? registry->RegisterObject(object) : -98;
    if (result != 1) {
        PRINT_printf("Animation - corner-flag object \"%s\" refused (%d): the corner flags stay "
                     "still\n",
                     kFlagFile, result);
        QvglEbo::FreeObject(object);
        return;
    }
    flagObject = object;
    int rig = 0;
    const QvglAnim::PoseDofMap* map =
        ReadRig(object, "FlagSkeleton", kFlagBones, &flagSkeleton, &rig);
    flagRecord = QvglEbo::FindFirstExport(object, "Flag");
    QvglAnim::BuiltTemplate reader;
    if (map && flagRecord && parameters && QvglAnim::GetEvaluatorRegistry() &&
        QvglAnim::SharedReaderTemplate(QvglAnim::SkelDeltaInitData{}, &reader) == 1) {
        flagLibraryPose = QvglAnim::Pose::Create(map);
        flagReader = flagLibraryPose ? QvglAnim::NewEvaluator(reader) : nullptr;
    }
    // The evaluator reads the record once, so that a damaged one is refused here.
    if (flagReader) {
        QvglAnim::PrepareReader(flagReader);
        flagReader->Bind(kTime, &parameters->time);
        flagReader->Bind(kPose, flagLibraryPose);
        flagReader->Bind(kAnimation, const_cast<void*>(flagRecord));
        flagReader->Bind(kMirror, &parameters->mirror);
        parameters->time = 0.0f;
        parameters->mirror = 0;
    }
    if (!flagReader || flagReader->Evaluate() != 1) {
        PRINT_printf("Animation - corner-flag object \"%s\" has no usable flag: the corner "
                     "flags stay still\n",
                     kFlagFile);
        FreeFlag();
        return;
    }
    Publish(flagNode, "Skeleton", "FlagSkeleton", QvglEbo::FindFirstExport(object, "FlagSkeleton"),
            64);
    Publish(flagNode, "Anim", "Flag", const_cast<void*>(flagRecord), 12);
    Publish(flagNode, "Pose", "FlagPose", flagLibraryPose, 16);
    Publish(flagNode, "AnimEvaluator", "FlagAnimEvaluator", flagReader, 24);
}

void AnimationManager::Impl::FreeFlag() {
    QvglAnim::DeleteEvaluator(flagReader);
    flagReader = nullptr;
    QvglAnim::Pose::Destroy(flagLibraryPose);
    flagLibraryPose = nullptr;
    flagRecord = nullptr;
    if (flagObject) {
        if (QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry())
            registry->Unregister(flagObject, nullptr, nullptr);
        QvglEbo::FreeObject(flagObject);
    }
    flagObject = nullptr;
    flagSkeleton.count = 0;
}

bool AnimationManager::HasFlag() const {
    return impl_ && impl_->flagObject;
}

void AnimationManager::EvaluateFlag(float time, float (*out)[16]) {
    if (!HasFlag()) {
        for (int i = 0; i < kFlagBones; ++i)
            for (int k = 0; k < 16; ++k)
                out[i][k] = k % 5 == 0 ? 1.0f : 0.0f;
        return;
    }
    Impl& m = *impl_;
    // The flag is timed directly, not at half the time as the characters are.
    m.parameters->time = time;
    m.parameters->mirror = 0;
    m.flagLibraryPose->Reset();
    m.flagReader->Evaluate();
    for (int b = 0; b < kFlagBones; ++b) {
        float* e = m.flagPose.entry[b];
        for (int c = 0; c < 4; ++c)
            e[Pose::SCALE + c] = 1.0f;
        m.flagLibraryPose->GetRotation(uint32_t(b), e + Pose::ROTATION);
        std::memcpy(e + Pose::TRANSLATION, m.flagSkeleton.bind[b] + 4, 3 * sizeof(float));
    }
    Pose::ToSkinMatrices(&m.flagPose, m.flagSkeleton, out, kFlagBones, kFlagBones);
}

} // namespace Animation
