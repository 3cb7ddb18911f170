// The animation manager's evaluation glue: record types from the structure file, the evaluator
// slots and the secondary evaluators over the source animations, model lookup, the further
// ".ebo" objects and the render blocks.
#include "anim/pose/character_skeleton.h"
#include "anim/pose/manager_impl.h"
#include "gfx/anim/anim_records.h"
#include "gfx/anim/character_pose.h"
#include "gfx/anim/evaluator.h"
#include "gfx/anim/pose.h"
#include "gfx/core/ebo.h"
#include "gfx/core/object_registry.h"
#include "gfx/core/type_registry.h"
#include "platform/error.h"
#include "platform/mem/mem.h"
#include "system/alloc_tagged.h"
#include "system/data_paths.h"

#include <algorithm>
#include <cstring>

namespace manager_graph_detail {

constexpr int kRenderMemory = 0x400;
// Character time t samples an animation at t / 2; the source animations count ticks, so they
// are read at twice the evaluation time.
constexpr float kSourceTicksPerUnit = 2.0f;
// The value the glue passes to the evaluator library's settings.
constexpr int32_t kEvaluatorSettings = 10;

void copyEntries(const Animation::Pose& from, Animation::Pose* to, int first, int last) {
    for (int i = first; i <= last; ++i)
        std::memcpy(to->entry[i] + Animation::Pose::ROTATION,
                    from.entry[i] + Animation::Pose::ROTATION, 7 * sizeof(float));
}

void* gSkinBuffer = nullptr;
void* gPoseBuffer = nullptr;

} // namespace manager_graph_detail

namespace Animation {

using namespace manager_graph_detail;

void AnimationManager::Impl::SetupGlue(const char* structureFile) {
    if (!QvglCore::GetObjectRegistry()) {
        startedCore = QvglCore::Init() == 1;
        if (!startedCore) PRINT_printf("Animation - the graphics core could not be started\n");
    }
    // The evaluator library registers the records of the animation objects.
    if (QvglCore::GetObjectRegistry() && !QvglAnim::GetEvaluatorRegistry()) {
        startedLibrary = QvglAnim::GetEvaluatorLibrary()->Create(kEvaluatorSettings) == 1;
        if (!startedLibrary) PRINT_printf("Animation - the evaluator library could not be made\n");
    }
    QvglCore::QvglTypeRegistry* types = QvglCore::GetTypeRegistry();
    if (!types || types->FindType(kSkeletonType)) return;
    size_t size = 0;
    void* text = structureFile ? ReadMotionMember("Animation", structureFile, &size) : nullptr;
    if (!text) {
        PRINT_printf("Animation - no animation structure \"%s\"\n",
                     structureFile ? structureFile : "");
        return;
    }
    if (types->ParseTypes(static_cast<const char*>(text), int32_t(size)) != 1)
        PRINT_printf("Animation - animation structure \"%s\" refused\n", structureFile);
    DATAFILE_free(text);
}

void AnimationManager::Impl::ShutdownGlue() {
    if (startedLibrary) {
        QvglAnim::ReleaseCharacterTemplates();
        QvglAnim::GetEvaluatorLibrary()->Destroy();
    }
    startedLibrary = false;
    if (startedCore) QvglCore::Shutdown();
    startedCore = false;
}

void AnimationManager::Impl::ReadBindPose(const void* object) {
    QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry();
    if (!object || !registry) return;
    // The object as loaded (a block of the memory classes) is linked in a copy in the cage.
    const int size = MEM_size(object);
    void* copy = size > 0 ? QvglEbo::LoadObject(object, size_t(size)) : nullptr;
    int result = copy ? registry->RegisterObject(copy) : -98;
    const auto* record =
        result == 1
            ? static_cast<const QvglAnim::Skeleton*>(QvglEbo::FindFirstExport(copy, "Skeleton"))
            : nullptr;
    if (record && QvglAnim::CheckSkeleton(record) != 1) result = QvglAnim::kRecordDamaged;
    const QvglAnim::PoseDofMap* map = record && result == 1 ? record->dofMap.get() : nullptr;
    if (map && QvglAnim::CheckDofMap(map) != 1) result = QvglAnim::kRecordDamaged;
    const int16_t* parents = map && result == 1 ? record->Parents() : nullptr;
    bool fits = parents && record->boneCount == Pose::kEntries && map->boneCount == Pose::kEntries;
    for (int i = 0; fits && i < Pose::kBones; ++i)
        fits = parents[i] == CharacterBoneParents()[i];
    if (!fits) {
        PRINT_printf("Animation - the skeleton object has no character skeleton (%d): the "
                     "built-in bind pose stands in\n",
                     result);
    } else {
        // The rig's bones turn about fixed offsets from their parents: no bind rotations.
        Skeleton read;
        read.count = Pose::kEntries;
        for (int i = 0; i < read.count; ++i) {
            read.parent[i] = parents[i] < i ? parents[i] : -1;
            float t[4];
            QvglAnim::DofMap::GetDefault(map, uint32_t(i), QvglAnim::kDofTranslation, t);
            const float row[8] = {0.0f, 0.0f, 0.0f, 1.0f, t[0], t[1], t[2], 0.0f};
            std::copy(row, row + 8, read.bind[i]);
        }
        read.ComputeInverseBind();
        skeleton = read;
        PRINT_channel(PRINT_CHANNEL_GENERAL, "Animation - bind pose of %d entries read\n",
                      int(read.count));
    }
    if (copy && registry->IsRegistered(copy)) registry->Unregister(copy, nullptr, nullptr);
    QvglEbo::FreeObject(copy);
}

void AnimationManager::Impl::BuildCharacterGraph() {
    skeleton = CharacterSkeleton();
    ReadBindPose(characterObjects[1]);
    for (int i = 0; i < kEvaluatorSlots; ++i)
        slots[i] = {i + 1 < kEvaluatorSlots ? i + 1 : -1, 0};
    freeHead = 0;
    freeCount = kEvaluatorSlots;
}

void AnimationManager::Impl::Run(uint32_t animation, float time, bool mirrored) {
    evaluationTime = time * 0.5f;
    evaluationMirror = mirrored;
    for (int i = 0; i < skeleton.count && i < Pose::kEntries; ++i) {
        float* e = evaluated.entry[i];
        e[Pose::SCALE] = e[Pose::SCALE + 1] = e[Pose::SCALE + 2] = e[Pose::SCALE + 3] = 1.0f;
        std::memcpy(e + Pose::ROTATION, skeleton.bind[i], 7 * sizeof(float));
    }
    if (const MotionSource* source = GetMotionSource(animation))
        source->SamplePose(evaluationTime * kSourceTicksPerUnit, evaluationMirror, &evaluated);
}

PoseList* AnimationManager::GetPoseList() const {
    return impl_ && impl_->poses.Ok() ? &impl_->poses : nullptr;
}

const Skeleton& AnimationManager::GetSkeleton() const {
    return impl_ ? impl_->skeleton : CharacterSkeleton();
}

void AnimationManager::ResetPoseToBindPose(Pose* pose) const {
    const Skeleton& s = GetSkeleton();
    for (int i = 0; i < Pose::kEntries; ++i) {
        float* e = pose->entry[i];
        e[Pose::SCALE] = e[Pose::SCALE + 1] = e[Pose::SCALE + 2] = e[Pose::SCALE + 3] = 1.0f;
        std::memcpy(e + Pose::ROTATION, s.bind[i], 8 * sizeof(float));
    }
}

ModelPair AnimationManager::FindModel(const char* name) const {
    ModelPair pair;
    Animation::FindModel(name ? name : "", &pair.animation, &pair.rootChannel);
    return pair;
}

void AnimationManager::GetDefaultModel(uint32_t kind, ModelPair* pair, float* scale) const {
    *pair = FindModel(kind == 1 ? "AAAAAA" : kind == 2 ? "FACEDFLT" : "HANDFTL");
    if (kind != 1) pair->rootChannel = 0;
    if (scale) *scale = 1.0f;
}

int32_t AnimationManager::AcquireEvaluator(uint32_t animation) {
    if (!impl_ || impl_->freeHead < 0) return -1;
    Impl& m = *impl_;
    const int32_t slot = m.freeHead;
    m.freeHead = m.slots[slot].next;
    m.slots[slot] = {-1, animation};
    --m.freeCount;
    return slot;
}

void AnimationManager::ReleaseEvaluator(int32_t slot) {
    if (!impl_ || slot < 0 || slot >= kEvaluatorSlots) return;
    Impl& m = *impl_;
    m.slots[slot] = {m.freeHead, 0};
    m.freeHead = slot;
    ++m.freeCount;
}

int32_t AnimationManager::FreeEvaluators() const {
    return impl_ ? impl_->freeCount : 0;
}

const Pose* AnimationManager::RunEvaluator(int32_t slot, float time, bool mirrored) {
    if (!impl_ || slot < 0 || slot >= kEvaluatorSlots) return nullptr;
    impl_->Run(impl_->slots[slot].animation, time, mirrored);
    return &impl_->evaluated;
}

void AnimationManager::EvaluateFace(uint32_t animation, float time, bool mirrored, Pose* pose) {
    if (!impl_) return;
    impl_->secondary[0] = animation;
    impl_->Run(animation, time, mirrored);
    copyEntries(impl_->evaluated, pose, 26, 40);
}

void AnimationManager::EvaluateLeftHand(uint32_t animation, float time, bool mirrored, Pose* pose) {
    if (!impl_) return;
    impl_->secondary[1] = animation;
    impl_->Run(animation, time, mirrored);
    copyEntries(impl_->evaluated, pose, 41, 45);
}

void AnimationManager::EvaluateRightHand(uint32_t animation, float time, bool mirrored,
                                         Pose* pose) {
    if (!impl_) return;
    impl_->secondary[2] = animation;
    impl_->Run(animation, time, !mirrored);
    copyEntries(impl_->evaluated, pose, 46, 50);
}

float AnimationManager::EvaluationTime() const {
    return impl_ ? impl_->evaluationTime : 0.0f;
}

bool AnimationManager::EvaluationMirror() const {
    return impl_ && impl_->evaluationMirror;
}

bool AnimationManager::AddEboObject(void* object) {
    QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry();
    if (!impl_ || !object || !registry) return false;
    for (void*& slot : impl_->ebo) {
        if (slot) continue;
        const int result = registry->RegisterObject(object);
        if (result != 1) {
            PRINT_printf("Animation - object refused (%d)\n", result);
            return false;
        }
        slot = object;
        return true;
    }
    return false;
}

void AnimationManager::RemoveEboObject(void* object) {
    QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry();
    if (!impl_ || !registry) return;
    for (uint32_t& s : impl_->secondary)
        s = 0;
    for (void*& slot : impl_->ebo) {
        if (!object || slot != object) continue;
        registry->Unregister(slot, nullptr, nullptr);
        slot = nullptr;
    }
    // Registering again links the held objects against what is left.
    for (void* held : impl_->ebo) {
        if (!held) continue;
        registry->Unregister(held, nullptr, nullptr);
        registry->RegisterObject(held);
    }
}

void* AnimationManager::EboObject(int slot) const {
    return impl_ && slot >= 0 && slot < kEboSlots ? impl_->ebo[slot] : nullptr;
}

void* AnimationManager::GetPoseBuffer() {
    return gPoseBuffer;
}

void* AnimationManager::GetSkinBuffer() {
    return gSkinBuffer;
}

void CreateRenderBuffers() {
    if (gSkinBuffer) return;
    gSkinBuffer = MEM_allocalign("Animation::SkinBuffer", 102 * 64, 16, 0, kRenderMemory);
    gPoseBuffer =
        MEM_allocalign("Animation::PoseBuffer", 2 * int(sizeof(Pose)), 16, 0, kRenderMemory);
    if (gPoseBuffer)
        if (AnimationManager* m = AnimationManager::Instance())
            m->ResetPoseToBindPose(static_cast<Pose*>(gPoseBuffer));
}

void FreeRenderBuffers() {
    if (!gSkinBuffer) return;
    MEM_free(gSkinBuffer);
    MEM_free(gPoseBuffer);
    gSkinBuffer = nullptr;
    gPoseBuffer = nullptr;
}

} // namespace Animation
