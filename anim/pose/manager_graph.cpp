// The animation manager's evaluation glue: record types from the structure file, the evaluator
// slots and the secondary evaluators over the source animations, model lookup, the further
// ".ebo" objects and the render blocks.
#include "anim/pose/character_skeleton.h"
#include "anim/pose/evaluator_store.h"
#include "anim/pose/manager_impl.h"
#include "gfx/anim/anim_records.h"
#include "gfx/anim/character_pose.h"
#include "gfx/anim/evaluator.h"
#include "gfx/anim/pose.h"
#include "gfx/anim/template_builder.h"
#include "gfx/core/asset_pool.h"
#include "gfx/core/cage.h"
#include "gfx/core/ebo.h"
#include "gfx/core/object_registry.h"
#include "gfx/core/type_registry.h"
#include "platform/error.h"
#include "platform/mem/mem.h"
#include "system/alloc_tagged.h"
#include "system/data_paths.h"
#include "port/os/file_lookup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace manager_graph_detail {

constexpr int kRenderMemory = 0x400;
// Character time t samples an animation at t / 2; the source animations count ticks, so they
// are read at twice the evaluation time.
constexpr float kSourceTicksPerUnit = 2.0f;
// The value the glue passes to the evaluator library's settings.
constexpr int32_t kEvaluatorSettings = 10;

// Both ends of the range are copied. Seven floats are the rotation's four and the translation's
// three; the scale and the spare float of the target stay as they were.
void copyEntries(const Animation::Pose& from, Animation::Pose* to, int first, int last) {
    for (int i = first; i <= last; ++i)
        std::memcpy(to->entry[i] + Animation::Pose::ROTATION,
                    from.entry[i] + Animation::Pose::ROTATION, 7 * sizeof(float));
}

void* gSkinBuffer = nullptr;
void* gPoseBuffer = nullptr;

// The store stays for the run once made: blocks that the library frees after a manager has
// gone find it again when the next one installs it.
Animation::EvaluatorStoreFactory gStoreFactory;

// The library's growable arrays come from the store too.
void* arrayAlloc(uint32_t size, const char*) {
    // Before the store exists arrays come straight from the cage. They can still be freed after it
    // is made, since the store hands blocks outside its pool to the cage.
    Animation::EvaluatorStore* store = gStoreFactory.Store();
    return store ? store->Alloc(size, nullptr) : CAGE_alloc(size, 16);
}
void arrayFree(void* block, uint32_t size) {
    if (Animation::EvaluatorStore* store = gStoreFactory.Store())
        store->Free(block, size);
    else
        CAGE_free(block);
}

// The asset-pool nodes of the character graph and the corner flag.
constexpr const char kCharacterNode[] = "AnimNode";
constexpr const char kFlagNode[] = "Flag";
// The reader's input that names the animation it plays.
constexpr int32_t kReaderAnimation = 2;
// The reader's input that restricts the values it samples.
constexpr int32_t kReaderMask = 4;

// The bind pose whole: scale 1, and the skeleton's rotation, translation and spare float.
void fillBindPose(const Animation::Skeleton& s, Animation::Pose* pose) {
    using Animation::Pose;
    for (int i = 0; i < Pose::kEntries; ++i) {
        float* e = pose->entry[i];
        e[Pose::SCALE] = e[Pose::SCALE + 1] = e[Pose::SCALE + 2] = e[Pose::SCALE + 3] = 1.0f;
        std::memcpy(e + Pose::ROTATION, s.bind[i], 8 * sizeof(float));
    }
}

} // namespace manager_graph_detail

namespace Animation {

using namespace manager_graph_detail;

// Registers one variable of elementSize bytes under a type and a name, so that it can be found
// through the asset node. A refusal is printed and nothing else changes; the evaluators are bound
// by pointer and do not depend on it.
void AnimationManager::Impl::Publish(QvglCore::AssetPool* node, const char* type, const char* name,
                                     void* data, uint16_t elementSize) {
    // A node that could not be made, or an object that was not found, is passed over without a
    // message.
    if (!node || !data) return;
    QvglCore::String t, n;
    t.Intern(type);
    n.Intern(name);
    const int result = node->LoadAsset(t, n, QvglCore::AssetName(), data, elementSize, 1,
                                       QvglCore::kAssetVariable, nullptr, nullptr);
    if (result != 1) PRINT_printf("Animation - graph object \"%s\" not named (%d)\n", name, result);
    t.Release();
    n.Release();
}

// The order matters: the core first, then the evaluator library that needs its registry, then the
// allocator, and after that the parameters and asset nodes that are allocated through it. Each
// failure is printed and the rest goes on as far as it can.
void AnimationManager::Impl::SetupGlue(const char* structureFile) {
    if (!QvglCore::GetObjectRegistry()) {
        // The flag records that this manager started the core. A core that was already running
        // leaves it unset, and ShutdownGlue then does not shut that core down.
        startedCore = QvglCore::Init() == 1;
        if (!startedCore) PRINT_printf("Animation - the graphics core could not be started\n");
    }
    // The evaluator library registers the records of the animation objects.
    if (QvglCore::GetObjectRegistry() && !QvglAnim::GetEvaluatorRegistry()) {
        startedLibrary = QvglAnim::GetEvaluatorLibrary()->Create(kEvaluatorSettings) == 1;
        if (!startedLibrary) PRINT_printf("Animation - the evaluator library could not be made\n");
    }
    // From here the library's allocations come from the store.
    QvglCore::InstallAllocator(&gStoreFactory);
    if (gStoreFactory.Store()) QvglCore::SetArrayAllocator(arrayAlloc, arrayFree);
    parameters = static_cast<Parameters*>(
        QvglCore::AllocAligned(sizeof(Parameters), 16, "Animation::Parameters", 0));
    if (parameters) *parameters = {};
    if (QvglCore::GetObjectRegistry() && QvglCore::AssetManager::Create(&assets) == 1) {
        QvglCore::AssetPool* root = assets->root.get();
        if (QvglCore::AssetPool::CreateChildPool(kCharacterNode, root, &animNode) != 1 ||
            QvglCore::AssetPool::CreateChildPool(kFlagNode, root, &flagNode) != 1)
            PRINT_printf("Animation - the animation asset nodes could not be made\n");
    }
    QvglCore::QvglTypeRegistry* types = QvglCore::GetTypeRegistry();
    // Types that are already registered are not parsed a second time, so a missing structure file
    // goes unnoticed in that case.
    if (!types || types->FindType(kSkeletonType)) return;
    size_t size = 0;
    void* text = structureFile ? ReadMotionMember("Animation", structureFile, &size) : nullptr;
    // Messages show the path as users write it, with "/".
    std::string shown = port::shownPath(structureFile);
    if (!text) {
        PRINT_printf("Animation - no animation structure \"%s\"\n", shown.c_str());
        return;
    }
    if (types->ParseTypes(static_cast<const char*>(text), int32_t(size)) != 1)
        PRINT_printf("Animation - animation structure \"%s\" refused\n", shown.c_str());
    // The text is released whether or not the parser accepted it.
    DATAFILE_free(text);
}

// Undoes SetupGlue from the asset nodes back to the core, and stops the library and the core only
// where this manager started them. The pointers and flags are cleared, so a second call finds
// nothing left of them to release.
void AnimationManager::Impl::ShutdownGlue() {
    if (assets) QvglCore::AssetManager::Destroy(assets);
    assets = nullptr;
    animNode = flagNode = nullptr;
    // The parameters were allocated while the store was installed, so they are freed before the
    // allocator is reset below.
    if (parameters) QvglCore::Free(parameters, sizeof(Parameters));
    parameters = nullptr;
    if (startedLibrary) {
        QvglAnim::ReleaseCharacterTemplates();
        QvglAnim::GetEvaluatorLibrary()->Destroy();
    }
    startedLibrary = false;
    if (startedCore) QvglCore::Shutdown();
    startedCore = false;
    // Whatever the library frees later goes back to the cage.
    QvglCore::InstallAllocator(nullptr);
    QvglCore::SetArrayAllocator(nullptr, nullptr);
}

// Registers up to three character objects and notes for each what was registered and whether it is
// a copy. One that is refused leaves its holder empty and does not stop the others.
void AnimationManager::Impl::HoldCharacterObjects() {
    QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry();
    for (int k = 0; k < 3; ++k) {
        void* object = characterObjects[k];
        if (!object || !registry) continue;
        // An object the run holds in the cage (aligned for linking) is linked where it lies, for
        // this manager; unlinking gives it back in its file form for the next. Any other (a block
        // of the memory classes) is linked in a copy in the cage.
        const bool inPlace = CAGE_blockSize(object) > 0 &&
                             reinterpret_cast<uintptr_t>(object) % QvglEbo::kAlignment == 0;
        const int size = inPlace ? 0 : MEM_size(object);
        void* held = inPlace    ? object
                     : size > 0 ? QvglEbo::LoadObject(object, size_t(size))
                                : nullptr;
        // The code -98 stands for an object that never reached the registry because there was
        // nothing to link, so the message below can tell it from the registry's own results.
        const int result = held ? registry->RegisterObject(held) : -98;
        if (result != 1) {
            PRINT_printf("Animation - character object %d refused (%d)\n", k, result);
            // Only a copy made here is freed; an object linked in place belongs to the run.
            if (!inPlace) QvglEbo::FreeObject(held);
            continue;
        }
        characterHolders[k] = held;
        characterCopied[k] = !inPlace;
    }
}

void AnimationManager::Impl::ReleaseCharacterObjects() {
    QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry();
    for (int k = 0; k < 3; ++k) {
        void*& held = characterHolders[k];
        if (!held) continue;
        // The object leaves the registry before its copy is freed, so that the registry does not
        // keep a pointer to freed memory.
        if (registry && registry->IsRegistered(held)) registry->Unregister(held, nullptr, nullptr);
        if (characterCopied[k]) QvglEbo::FreeObject(held);
        held = nullptr;
        characterCopied[k] = false;
    }
    // The source objects are forgotten here, not freed.
    for (void*& object : characterObjects)
        object = nullptr;
}

// Reads the named skeleton export into out and returns its map, or null when anything does not
// fit. The result stays -1 when there is no such export and otherwise holds the last check's code.
// A result of 1 with a null return means that the checks passed but the map is absent or a bone
// count differs from count.
const QvglAnim::PoseDofMap* AnimationManager::Impl::ReadRig(void* object, const char* name,
                                                            int count, Skeleton* out, int* result) {
    *result = -1;
    const auto* record =
        object ? static_cast<const QvglAnim::Skeleton*>(QvglEbo::FindFirstExport(object, name))
               : nullptr;
    if (!record) return nullptr;
    *result = QvglAnim::CheckSkeleton(record);
    const QvglAnim::PoseDofMap* map = *result == 1 ? record->dofMap.get() : nullptr;
    if (map) *result = QvglAnim::CheckDofMap(map);
    if (*result != 1 || !map || record->boneCount != count || map->boneCount != count)
        return nullptr;
    // The rig's bones turn about fixed offsets from their parents: no bind rotations.
    const int16_t* parents = record->Parents();
    out->count = count;
    for (int i = 0; i < count; ++i) {
        // A parent must come before its child, so that one pass in index order meets parents
        // first. Bone 5 with parent 3 keeps it; with parent 7 it gets -1 and becomes a root.
        out->parent[i] = parents[i] < i ? parents[i] : -1;
        float t[4];
        QvglAnim::DofMap::GetDefault(map, uint32_t(i), QvglAnim::kDofTranslation, t);
        // The row is the identity rotation (0, 0, 0, 1), then the default translation and a zero
        // spare float.
        const float row[8] = {0.0f, 0.0f, 0.0f, 1.0f, t[0], t[1], t[2], 0.0f};
        std::copy(row, row + 8, out->bind[i]);
    }
    out->ComputeInverseBind();
    return map;
}

// Replaces the built-in skeleton with the one in the object, provided that the parents of its
// first Pose::kBones bones equal the character's own. On a mismatch the skeleton set earlier stays
// and the map is not taken over, so BuildCharacterGraph makes no evaluators from it.
void AnimationManager::Impl::ReadBindPose(void* object) {
    if (!object) return;
    Skeleton read;
    int result = 1;
    const QvglAnim::PoseDofMap* map = ReadRig(object, "Skeleton", Pose::kEntries, &read, &result);
    bool fits = map != nullptr;
    for (int i = 0; fits && i < Pose::kBones; ++i)
        fits = read.parent[i] == CharacterBoneParents()[i];
    if (!fits) {
        PRINT_printf("Animation - the skeleton object has no character skeleton (%d): the "
                     "built-in bind pose stands in\n",
                     result);
        return;
    }
    // The skeleton is stored first because MakeBindPose reads it. The map still belongs to the
    // object, which must stay held for as long as dofMap is in use.
    skeleton = read;
    MakeBindPose();
    dofMap = map;
    PRINT_channel(PRINT_CHANNEL_GENERAL, "Animation - bind pose of %d entries read\n",
                  int(read.count));
}

// Sets the skeleton, then the slot list, then the evaluators. The list is complete before the
// early returns, so slots can be acquired without any readers; Run then samples the motion sources
// instead.
void AnimationManager::Impl::BuildCharacterGraph() {
    skeleton = CharacterSkeleton();
    MakeBindPose();
    ReadBindPose(characterHolders[1]);
    // The free slots form a list by index: slot 0 points to 1, 1 to 2, and the last holds -1 as
    // the end.
    for (int i = 0; i < kEvaluatorSlots; ++i)
        slots[i] = {i + 1 < kEvaluatorSlots ? i + 1 : -1, 0, nullptr, nullptr};
    freeHead = 0;
    freeCount = kEvaluatorSlots;
    // The evaluators exist where the library can sample the skeleton's poses.
    QvglAnim::BuiltTemplate reader;
    if (!dofMap || !parameters || !QvglAnim::GetEvaluatorRegistry() ||
        QvglAnim::SharedReaderTemplate(QvglAnim::SkelDeltaInitData{}, &reader) != 1)
        return;
    libraryPose = QvglAnim::Pose::Create(dofMap);
    if (!libraryPose) return;
    Publish(animNode, "Pose", "Pose", libraryPose, 16);
    Publish(animNode, "Skeleton", "Skeleton",
            QvglEbo::FindFirstExport(characterHolders[1], "Skeleton"), 64);
    // Makes a reader wired to the shared time, pose and mirror flag. Its animation input is left
    // for Bind. Since all readers write the same library pose, a result must be taken out before
    // the next reader runs.
    auto make = [&](const char* name) {
        QvglAnim::Evaluator* e = QvglAnim::NewEvaluator(reader);
        if (!e) return e;
        QvglAnim::PrepareReader(e);
        e->Bind(0, &parameters->time);
        e->Bind(1, libraryPose);
        e->Bind(3, &parameters->mirror);
        Publish(animNode, "AnimEvaluator", name, e, 24);
        return e;
    };
    char name[16];
    for (int i = 0; i < kEvaluatorSlots; ++i) {
        std::snprintf(name, sizeof name, "Eval%d\n", i);
        slots[i].reader = make(name);
    }
    MakeRootMask();
    // The root readers differ by their mask alone. When no mask could be made the slots have none,
    // and RunRootEvaluator falls back to the whole body.
    for (int i = 0; rootMask && i < kEvaluatorSlots; ++i) {
        QvglAnim::Evaluator* e = QvglAnim::NewEvaluator(reader);
        if (!e) continue;
        QvglAnim::PrepareReader(e);
        e->Bind(0, &parameters->time);
        e->Bind(1, libraryPose);
        e->Bind(3, &parameters->mirror);
        e->Bind(kReaderMask, rootMask);
        slots[i].rootReader = e;
    }
    static const char* const kSecondary[3] = {"secondaryevalf", "secondaryevalhl",
                                              "secondaryevalhr"};
    for (int k = 0; k < 3; ++k)
        secondaryReader[k] = make(kSecondary[k]);
}

// The evaluators go before the mask and the pose they are bound to. This must run while the
// character objects are still held, as the map and the records lie in them.
void AnimationManager::Impl::ReleaseCharacterGraph() {
    for (EvaluatorSlot& slot : slots) {
        QvglAnim::DeleteEvaluator(slot.reader);
        QvglAnim::DeleteEvaluator(slot.rootReader);
        slot.reader = slot.rootReader = nullptr;
    }
    // The free takes the size the mask was allocated with, which MakeRootMask noted.
    if (rootMask) QvglCore::Free(rootMask, rootMaskBytes);
    rootMask = nullptr;
    for (QvglAnim::Evaluator*& e : secondaryReader) {
        QvglAnim::DeleteEvaluator(e);
        e = nullptr;
    }
    QvglAnim::Pose::Destroy(libraryPose);
    libraryPose = nullptr;
    dofMap = nullptr;
    ForgetRecords();
}

// Drops the cache of record pointers. It is needed whenever a name may lead to another record, as
// when objects come or go or the motion library changes.
void AnimationManager::Impl::ForgetRecords() {
    records.clear();
    resolved.clear();
    recordsLibrary = nullptr;
}

// Finds the library record of an animation by its name and caches the answer. Animation 0 means
// none. Null says that no held object exports the name, and the animation is then sampled from its
// motion source.
const void* AnimationManager::Impl::RecordOf(uint32_t animation) {
    const MotionLibrary* library = GetMotionLibrary();
    if (!library || !animation || !libraryPose) return nullptr;
    // Animation numbers index one motion library, so the answers found for another are dropped.
    if (library != recordsLibrary) {
        ForgetRecords();
        recordsLibrary = library;
    }
    // The vectors grow to the highest number asked for: animation 7 on an empty cache gives 8
    // entries.
    if (animation >= records.size()) {
        records.resize(size_t(animation) + 1, nullptr);
        resolved.resize(size_t(animation) + 1, 0);
    }
    // A separate flag is needed because null is a valid answer: a name that was not found is not
    // searched for again until the cache is dropped.
    if (!resolved[animation]) {
        const char* name = library->Name(animation);
        void* found = nullptr;
        // The character objects are searched before the added ones and the first match wins, so an
        // added object cannot replace a record of the character's.
        for (void* held : characterHolders)
            if (!found && held && name) found = QvglEbo::FindFirstExport(held, name);
        for (void* held : ebo)
            if (!found && held && name) found = QvglEbo::FindFirstExport(held, name);
        records[animation] = found;
        resolved[animation] = 1;
    }
    return records[animation];
}

// Samples an animation into the shared pose evaluated. With a record bound, the library's reader
// fills the entries first to last; without one, the motion source samples the whole pose. The
// entries concerned start from the bind pose, so whatever the sampling leaves alone is still
// valid.
void AnimationManager::Impl::Run(QvglAnim::Evaluator* reader, uint32_t animation, float time,
                                 bool mirrored, int first, int last) {
    float& evaluationTime = parameters ? parameters->time : ownTime;
    // Time 30 is stored as 15. The library reads that value, while the motion source below gets 15
    // * 2 = 30 ticks.
    evaluationTime = time * 0.5f;
    if (parameters) parameters->mirror = mirrored ? 1 : 0;
    const bool library = reader && reader->In<void>(kReaderAnimation);
    // A motion source may write any entry: it starts from the whole bind pose.
    const int from = library ? first : 0;
    const int to = library ? last : Pose::kEntries - 1;
    const auto bind = [&](int i) {
        float* e = evaluated.entry[i];
        e[Pose::SCALE] = e[Pose::SCALE + 1] = e[Pose::SCALE + 2] = e[Pose::SCALE + 3] = 1.0f;
        // Rotation and translation are copied; the spare float is left alone.
        std::memcpy(e + Pose::ROTATION, skeleton.bind[i], 7 * sizeof(float));
    };
    for (int i = from; i <= to && i < skeleton.count; ++i)
        bind(i);
    if (library) {
        // The library samples the record into its pose, from the rest values up.
        libraryPose->Reset();
        // If the reader fails, the range keeps the bind pose written above.
        if (reader->Evaluate() != 1) return;
        // The range is cut to the bones that both the map and the skeleton have. With 45 bones in
        // each, a range of 41 to 45 stops at 44; a range of 46 to 50 also stops at 44, below its
        // first entry, and nothing is copied.
        const int end = last < int(dofMap->boneCount) - 1 ? last : int(dofMap->boneCount) - 1;
        const int stop = end < skeleton.count - 1 ? end : skeleton.count - 1;
        if (stop >= first)
            libraryPose->GetRotations(uint32_t(first), uint32_t(stop - first + 1),
                                      evaluated.entry[first] + Pose::ROTATION, 12);
        // The root's translation as sampled, when the map animates it (a body that falls,
        // dives or jumps); the rest keep their bind translations.
        const QvglAnim::DofBone& root = dofMap->bones.get()[0];
        // All three flag bits must be set and the three floats must lie within the pose's values:
        // with 100 values, 97 is the last slot accepted.
        if (first == 0 && (root.flags & 0x70) == 0x70 && root.translationSlot != 0xFFFF &&
            root.translationSlot + 3u <= libraryPose->valueCount)
            std::memcpy(evaluated.entry[0] + Pose::TRANSLATION,
                        libraryPose->Values() + root.translationSlot, 3 * sizeof(float));
        return;
    }
    // Without a source the result is the plain bind pose.
    if (const MotionSource* source = GetMotionSource(animation))
        source->SamplePose(evaluationTime * kSourceTicksPerUnit, mirrored, &evaluated);
}

// Builds the mask that limits a reader to the root's rotation, and keeps the root's rest values
// for RunRoot. When the layout does not allow a mask, rootMask stays null and no root readers are
// made.
void AnimationManager::Impl::MakeRootMask() {
    rootMask = nullptr;
    if (!dofMap || !libraryPose || !parameters || dofMap->boneCount < 1 || skeleton.count < 1)
        return;
    const QvglAnim::DofBone& root = dofMap->bones.get()[0];
    const uint32_t slot = root.rotationSlot;
    // A root rotation that is not animated reads its default whatever was sampled: the mask
    // then selects nothing.
    const bool animated = slot != 0xFFFF && (root.flags & 8);
    if (animated) {
        const uint16_t* mirror = dofMap->mirror.get();
        // The mask and the mirror table address rotations in steps of four values, so the slot
        // must be a multiple of four and its four values must exist.
        if (slot % 4 || slot + 4 > libraryPose->valueCount || !mirror) return;
        // Mirroring moves values between a slot and its partner: the root's values must come
        // from the root's own channels alone.
        for (uint32_t i = 0; i < dofMap->slotCount; ++i) {
            const uint32_t m = mirror[i];
            // Two runs of four values overlap when each starts before the other ends. With the
            // root at slot 8, a partner at 6 touches values 8 and 9 and refuses the mask, and one
            // at 12 does not. The root's own entry, index 2 with partner 8, is allowed.
            if (m + 4 > slot && m < slot + 4 && (i != slot / 4 || m != slot)) return;
        }
        libraryPose->Reset();
        // Taken right after the reset, while the pose holds its rest values.
        std::memcpy(rootRest, libraryPose->Values() + slot, sizeof rootRest);
    }
    // Header (its size in bytes, the symmetric bit set so that mirrored sampling stays as an
    // unmasked reader does it), then the first range of groups 0 to 6 and the end, then one range
    // of the root's slot for each group a reader consults (0-2 rotations, vectors and floats, 5-6
    // their mirrored sampling).
    constexpr int kHeader = 9, kRanges = 5;
    const uint16_t first = uint16_t(animated ? slot : 0), count = animated ? 1 : 0;
    // The first word is 2 * 9 = 18 bytes with the low bit set, so 19. With the five ranges of two
    // words each, the mask has 19 words, or 38 bytes.
    uint16_t words[kHeader + 2 * kRanges] = {uint16_t(2 * kHeader) | 1u, 0, 1, 2, 3, 3, 3, 4, 5};
    for (int r = 0; r < kRanges; ++r) {
        words[kHeader + 2 * r] = first;
        // The count sits above the low seven bits: one slot gives 128, and none gives 0.
        words[kHeader + 2 * r + 1] = uint16_t(count << 7);
    }
    rootMaskBytes = sizeof words;
    rootMask =
        static_cast<uint16_t*>(QvglCore::AllocAligned(rootMaskBytes, 16, "Animation::RootMask", 0));
    if (rootMask) std::memcpy(rootMask, words, sizeof words);
}

// Samples the root's rotation alone, which is cheaper than a whole run. It needs the parameters,
// the map and the library pose, which exist wherever a root reader was made. Entry 0 of evaluated
// is the only one written; the others hold what an earlier run left, and the root keeps its bind
// translation.
void AnimationManager::Impl::RunRoot(QvglAnim::Evaluator* reader, float time, bool mirrored) {
    parameters->time = time * 0.5f;
    parameters->mirror = mirrored ? 1 : 0;
    float* e = evaluated.entry[0];
    e[Pose::SCALE] = e[Pose::SCALE + 1] = e[Pose::SCALE + 2] = e[Pose::SCALE + 3] = 1.0f;
    std::memcpy(e + Pose::ROTATION, skeleton.bind[0], 7 * sizeof(float));
    const QvglAnim::DofBone& root = dofMap->bones.get()[0];
    // Only the root's own values are put back to rest, in place of resetting the whole pose,
    // because the masked reader samples nothing else.
    if (root.rotationSlot != 0xFFFF && (root.flags & 8))
        std::memcpy(libraryPose->Values() + root.rotationSlot, rootRest, sizeof rootRest);
    if (reader->Evaluate() != 1) return;
    libraryPose->GetRotations(0, 1, e + Pose::ROTATION, 12);
}

// An animation without a record binds null, which is how Run and RunRootEvaluator know to use its
// motion source.
void AnimationManager::Impl::Bind(QvglAnim::Evaluator* reader, uint32_t animation) {
    if (reader) reader->Bind(kReaderAnimation, const_cast<void*>(RecordOf(animation)));
}

PoseList* AnimationManager::GetPoseList() const {
    return impl_ && impl_->poses.Ok() ? &impl_->poses : nullptr;
}

const Skeleton& AnimationManager::GetSkeleton() const {
    return impl_ ? impl_->skeleton : CharacterSkeleton();
}

void AnimationManager::Impl::MakeBindPose() {
    manager_graph_detail::fillBindPose(skeleton, &bindPose);
    bindPoseMade = true;
}

void AnimationManager::ResetPoseToBindPose(Pose* pose) const {
    // Every blend and bone-matrix set starts from it: one copy of a pose made once.
    if (impl_ && impl_->bindPoseMade)
        std::memcpy(pose, &impl_->bindPose, sizeof(Pose));
    else
        manager_graph_detail::fillBindPose(GetSkeleton(), pose);
}

// Entry 0 is reset along with the range: 26 to 40 resets the root and 15 entries. A range that is
// reversed or out of bounds, or a bind pose not yet made, resets the whole pose instead.
void AnimationManager::ResetEntriesToBindPose(Pose* pose, int first, int last) const {
    if (!impl_ || !impl_->bindPoseMade || first < 0 || last >= Pose::kEntries || first > last) {
        ResetPoseToBindPose(pose);
        return;
    }
    const Pose& bind = impl_->bindPose;
    std::memcpy(pose->entry[0], bind.entry[0], sizeof pose->entry[0]);
    std::memcpy(pose->entry[first], bind.entry[first],
                size_t(last - first + 1) * sizeof pose->entry[0]);
}

ModelPair AnimationManager::FindModel(const char* name) const {
    ModelPair pair;
    Animation::FindModel(name ? name : "", &pair.animation, &pair.rootChannel);
    return pair;
}

// Kinds other than 1 and 2 get the hand model. Only kind 1 keeps the root channel that was found;
// the others are set to 0.
void AnimationManager::GetDefaultModel(uint32_t kind, ModelPair* pair, float* scale) const {
    *pair = FindModel(kind == 1 ? "AAAAAA" : kind == 2 ? "FACEDFLT" : "HANDFTL");
    if (kind != 1) pair->rootChannel = 0;
    if (scale) *scale = 1.0f;
}

// Takes the first free slot and binds both its readers to the animation. When none is free it
// counts the refusal and returns -1, which ReleaseEvaluator and the run methods accept and ignore.
int32_t AnimationManager::AcquireEvaluator(uint32_t animation) {
    if (!impl_) return -1;
    Impl& m = *impl_;
    if (m.freeHead < 0) {
        ++m.refusedAcquires;
        return -1;
    }
    const int32_t slot = m.freeHead;
    Impl::EvaluatorSlot& s = m.slots[slot];
    m.freeHead = s.next;
    s.next = -1;
    s.animation = animation;
    m.Bind(s.reader, animation);
    m.Bind(s.rootReader, animation);
    --m.freeCount;
    return slot;
}

// Puts the slot at the head of the free list, so the slot released last is the next one handed
// out.
void AnimationManager::ReleaseEvaluator(int32_t slot) {
    if (!impl_ || slot < 0 || slot >= kEvaluatorSlots) return;
    Impl& m = *impl_;
    Impl::EvaluatorSlot& s = m.slots[slot];
    s.next = m.freeHead;
    s.animation = 0;
    // Unbinding keeps an idle reader from holding a pointer into an object that may be removed.
    if (s.reader) s.reader->Bind(kReaderAnimation, nullptr);
    if (s.rootReader) s.rootReader->Bind(kReaderAnimation, nullptr);
    m.freeHead = slot;
    ++m.freeCount;
}

int32_t AnimationManager::FreeEvaluators() const {
    return impl_ ? impl_->freeCount : 0;
}

int32_t AnimationManager::RefusedEvaluators() const {
    return impl_ ? impl_->refusedAcquires : 0;
}

// The pose returned is shared by all slots and by the face and hands. It holds until the next
// evaluation, so callers must use or copy it before then.
const Pose* AnimationManager::RunEvaluator(int32_t slot, float time, bool mirrored) {
    if (!impl_ || slot < 0 || slot >= kEvaluatorSlots) return nullptr;
    const Impl::EvaluatorSlot& s = impl_->slots[slot];
    // The body: what the pose tree reads of it.
    impl_->Run(s.reader, s.animation, time, mirrored, 0, Pose::kBones - 1);
    return &impl_->evaluated;
}

// Callers may rely on entry 0 alone, since the other entries are fresh only when the whole body
// had to be sampled.
const Pose* AnimationManager::RunRootEvaluator(int32_t slot, float time, bool mirrored) {
    if (!impl_ || slot < 0 || slot >= kEvaluatorSlots) return nullptr;
    const Impl::EvaluatorSlot& s = impl_->slots[slot];
    // A slot playing a source without a record samples the source whole, as Run does.
    if (!s.rootReader || !s.rootReader->In<void>(kReaderAnimation))
        return RunEvaluator(slot, time, mirrored);
    impl_->RunRoot(s.rootReader, time, mirrored);
    return &impl_->evaluated;
}

// Evaluates the face (0), the left hand (1) or the right hand (2) and copies its entries into
// pose: 26 to 40, 41 to 45 or 46 to 50. The copy is limited to that range because a motion source
// may have written the whole shared pose. It overwrites what RunEvaluator returned earlier.
void AnimationManager::Impl::EvaluateSecondary(int which, uint32_t animation, float time,
                                               bool mirrored, Pose* pose) {
    static const int kRanges[3][2] = {{26, 40}, {41, 45}, {46, 50}};
    secondary[which] = animation;
    Bind(secondaryReader[which], animation);
    Run(secondaryReader[which], animation, time, mirrored, kRanges[which][0], kRanges[which][1]);
    copyEntries(evaluated, pose, kRanges[which][0], kRanges[which][1]);
}

void AnimationManager::EvaluateFace(uint32_t animation, float time, bool mirrored, Pose* pose) {
    if (impl_) impl_->EvaluateSecondary(0, animation, time, mirrored, pose);
}

void AnimationManager::EvaluateLeftHand(uint32_t animation, float time, bool mirrored, Pose* pose) {
    if (impl_) impl_->EvaluateSecondary(1, animation, time, mirrored, pose);
}

void AnimationManager::EvaluateRightHand(uint32_t animation, float time, bool mirrored,
                                         Pose* pose) {
    // The flag is turned round for this hand: an unmirrored call samples the animation mirrored,
    // and a mirrored call samples it as stored.
    if (impl_) impl_->EvaluateSecondary(2, animation, time, !mirrored, pose);
}

// This is the halved time: after a run at 30 it returns 15.
float AnimationManager::EvaluationTime() const {
    if (!impl_) return 0.0f;
    return impl_->parameters ? impl_->parameters->time : impl_->ownTime;
}

bool AnimationManager::EvaluationMirror() const {
    return impl_ && impl_->parameters && impl_->parameters->mirror != 0;
}

QvglCore::AssetManager* AnimationManager::GetAssetPool() const {
    return impl_ ? impl_->assets : nullptr;
}

const EvaluatorStore* AnimationManager::GetEvaluatorStore() {
    return gStoreFactory.Store();
}

bool AnimationManager::HasEvaluatorGraph() const {
    return impl_ && impl_->slots[0].reader;
}

// Registers the object in the first empty slot. It returns false when the object is refused or no
// slot is empty. The object stays the caller's: removing it unregisters it but does not free it.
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
        // Animations that had no record before may find one in the new object.
        impl_->Rebind();
        return true;
    }
    return false;
}

// Unbinds the readers of the face and hands, unregisters the object, links the remaining ones
// afresh and then looks up the records of the slots in use. No evaluation may run in between,
// since slot readers still point at the old records until Rebind.
void AnimationManager::RemoveEboObject(void* object) {
    QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry();
    if (!impl_ || !registry) return;
    Impl& m = *impl_;
    for (int k = 0; k < 3; ++k) {
        // Nothing is lost here, because EvaluateSecondary binds its reader anew at each call.
        m.secondary[k] = 0;
        if (m.secondaryReader[k]) m.secondaryReader[k]->Bind(kReaderAnimation, nullptr);
    }
    for (void*& slot : m.ebo) {
        if (!object || slot != object) continue;
        registry->Unregister(slot, nullptr, nullptr);
        slot = nullptr;
    }
    // Registering again links the held objects against what is left.
    for (void* held : m.ebo) {
        if (!held) continue;
        registry->Unregister(held, nullptr, nullptr);
        registry->RegisterObject(held);
    }
    m.Rebind();
}

void AnimationManager::Impl::Rebind() {
    // The names may now find other records: the evaluators in use read them afresh.
    ForgetRecords();
    // Free slots carry animation 0 and are passed over, so they stay unbound.
    for (EvaluatorSlot& s : slots)
        if (s.animation) {
            Bind(s.reader, s.animation);
            Bind(s.rootReader, s.animation);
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
    // The skin buffer stands for both, so a repeated call does nothing.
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
    // Cleared pointers let a later CreateRenderBuffers allocate again.
    gSkinBuffer = nullptr;
    gPoseBuffer = nullptr;
}

} // namespace Animation
