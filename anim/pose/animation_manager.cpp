/*
 * Starts and stops the character animation system and keeps its process-wide pointers: the
 * manager, the main bank and the context block. Init drops the old bank, has the manager load the
 * source animations and publish them as the motion library, and only then loads the new bank,
 * whose segments are resolved against that library. The transition and idle clip tables are built
 * from the bank last. Shutdown frees those tables first and the context block at the end. A
 * missing or refused stream does not stop start-up; it leaves an empty library or a null bank,
 * which users have to expect.
 */
#include "anim/pose/animation_manager.h"

#include "anim/bank/sequence_bank.h"
#include "anim/instances/sequence_instance.h"
#include "anim/motion/motion_source.h"
#include "anim/pose/manager_impl.h"
#include "gfx/core/ebo.h"
#include "gfx/core/object_registry.h"
#include "platform/error.h"
#include "platform/mem/mem.h"
#include "system/alloc_tagged.h"
#include "system/asynch_loader.h"
#include "system/data_paths.h"

#include <cstring>
#include <new>

namespace animation_manager_detail {

constexpr const char* kAnimationList = "data\\cmn\\be\\motion.big|animlist.bin";
constexpr const char* kSourceAnimations = "data\\cmn\\be\\motion.big|anmsrc.bin";
constexpr int kHighMemory = 0x100;

// A member of the motion archive read whole (free with DATAFILE_free): by its path in the
// archive, else by its name through the file table. Null when neither has it.
void* readMotionMember(const char* tag, const char* path, size_t* size) {
    *size = 0;
    if (void* data = DATAFILE_loadWithSize(tag, path, kHighMemory, size, true)) return data;
    // The file table is asked for the bare member name: "data\cmn\be\motion.big|anmsrc.bin"
    // becomes "anmsrc.bin", while a path without a bar is used whole.
    const char* member = std::strchr(path, '|');
    member = member ? member + 1 : path;
    const int room = System::AsynchLoader::FileSize(member);
    if (room <= 0) return nullptr;
    void* block = System::AllocTagged(tag, member, room, kHighMemory, 16, 0);
    if (!block) return nullptr;
    int got = 0;
    if (System::AsynchLoader::GetState() == System::AsynchLoader::STATE_TABLE) {
        got = System::AsynchLoader::LoadNowInto(member, block, room);
    } else if (System::AsynchLoader::GetState() == System::AsynchLoader::STATE_READY) {
        // Requests are open (the match is loading): queue it and run the queue.
        auto done = [](void* buffer, int bytes, int, void* user) {
            *static_cast<int*>(user) = buffer ? bytes : 0;
        };
        // The callback writes through the address of the local got, so the queue has to run before
        // this function returns; a later completion would write into a dead stack frame.
        if (System::AsynchLoader::RequestLoadInto(member, block, room, 0, done, &got))
            System::AsynchLoader::LoadAll(nullptr, 1);
    }
    // got is still 0 when the loader is in neither state, the request was not accepted or the
    // callback received a null buffer, so each of these ends as a missing member.
    if (got <= 0) {
        MEM_free(block);
        return nullptr;
    }
    *size = size_t(got);
    return block;
}

Animation::AnimationManager* gManager = nullptr;
Animation::SequenceBank* gMainBank = nullptr;
void* gContext = nullptr;

// The bank is built by placement new in a tagged block, so it needs an explicit destructor call
// and MEM_free, not delete. The null check lets Init call this before a bank was ever loaded.
void freeMainBank() {
    if (!gMainBank) return;
    gMainBank->~SequenceBank();
    MEM_free(gMainBank);
    gMainBank = nullptr;
}

// The main bank from the stream; null (with a report) when the stream is missing or refused.
Animation::SequenceBank* loadMainBank(const void* data, size_t size) {
    if (!data) {
        PRINT_printf(
            "Animation::Init - no animation list \"data/cmn/be/motion.big|animlist.bin\"\n");
        return nullptr;
    }
    void* block = System::AllocTagged("Animation", "SequenceBank",
                                      int(sizeof(Animation::SequenceBank)), 0, 16, 0);
    if (!block) return nullptr;
    auto* bank = new (block) Animation::SequenceBank();
    if (bank->Load(data, size, gContext, false) != Animation::BANK_OK) {
        // The reason and the offset are read from the bank itself, so the report has to come
        // before its destruction.
        PRINT_printf("Animation::Init - animation list data/cmn/be/motion.big|animlist.bin "
                     "refused: %s (at byte %zu)\n",
                     Animation::BankErrorText(bank->Error()), bank->ErrorOffset());
        bank->~SequenceBank();
        MEM_free(block);
        return nullptr;
    }
    PRINT_channel(PRINT_CHANNEL_GENERAL, "Animation::Init - bank %d: %d sequences\n",
                  int(bank->Number()), int(bank->Count()));
    return bank;
}

} // namespace animation_manager_detail

namespace Animation {

void* ReadMotionMember(const char* tag, const char* path, size_t* size) {
    return animation_manager_detail::readMotionMember(tag, path, size);
}

AnimationManager::AnimationManager() : impl_(new (std::nothrow) Impl()) {
    if (!impl_) return;
    if (!impl_->poses.Ok()) PRINT_printf("Animation - no room for the pose list\n");
    size_t size = 0;
    void* data = animation_manager_detail::readMotionMember(
        "Animation", animation_manager_detail::kSourceAnimations, &size);
    if (data && !impl_->motions.Load(data, size))
        PRINT_printf("Animation - source animations refused: "
                     "\"data/cmn/be/motion.big|anmsrc.bin\"\n");
    DATAFILE_free(data);
    // Published even when nothing was loaded, so lookups then meet an empty library. The pointer
    // leads into impl_, which is why the destructor withdraws it before the delete.
    SetMotionLibrary(&impl_->motions);
}

AnimationManager::~AnimationManager() {
    if (!impl_) return;
    Impl& m = *impl_;
    for (uint32_t& s : m.secondary)
        s = 0;
    // From here the teardown runs Create's steps backwards: graph, flag, character objects, glue.
    m.ReleaseCharacterGraph();
    // Objects still held go with the manager.
    for (void*& object : m.ebo) {
        if (!object) continue;
        if (QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry())
            registry->Unregister(object, nullptr, nullptr);
        QvglEbo::FreeObject(object);
        object = nullptr;
    }
    m.FreeFlag();
    m.ReleaseCharacterObjects();
    m.ShutdownGlue();
    // A library that someone else has installed since then stays in place.
    if (GetMotionLibrary() == &m.motions) SetMotionLibrary(nullptr);
    delete impl_;
}

AnimationManager* AnimationManager::Create(const void* aiObject, const void* skeletonObject,
                                           const void* skinSkeletonObject,
                                           const char* structureFile) {
    using animation_manager_detail::gManager;
    if (gManager) return gManager;
    gManager = new (std::nothrow) AnimationManager();
    // Without its Impl the manager is still returned and kept, so the accessors test impl_
    // themselves.
    if (!gManager || !gManager->impl_) return gManager;
    Impl& m = *gManager->impl_;
    m.SetupGlue(structureFile);
    m.characterObjects[0] = const_cast<void*>(aiObject);
    m.characterObjects[1] = const_cast<void*>(skeletonObject);
    m.characterObjects[2] = const_cast<void*>(skinSkeletonObject);
    m.HoldCharacterObjects();
    m.LoadFlag();
    m.BuildCharacterGraph();
    // Every pose of the list starts as the bind pose.
    Pose* taken[PoseList::kPoses];
    int n = 0;
    // All poses are held at once because freeing each straight away could hand the same one out
    // again. n grows only after a successful AllocPose: if the third call returns null, n stays 2
    // and just those two are given back.
    while (n < int(PoseList::kPoses) && (taken[n] = m.poses.AllocPose()))
        gManager->ResetPoseToBindPose(taken[n++]);
    while (n > 0)
        m.poses.FreePose(taken[--n]);
    if (void* buffer = GetPoseBuffer()) gManager->ResetPoseToBindPose(static_cast<Pose*>(buffer));
    return gManager;
}

AnimationManager* AnimationManager::Instance() {
    return animation_manager_detail::gManager;
}

void AnimationManager::DestroyInstance() {
    delete animation_manager_detail::gManager;
    animation_manager_detail::gManager = nullptr;
}

const MotionLibrary* AnimationManager::Motions() const {
    return impl_ ? &impl_->motions : nullptr;
}

bool AnimationManager::HasCharacters() const {
    if (!impl_ || impl_->motions.Count() <= 0) return false;
    // Create stores the object pointers as given, null included, so the holders are what is
    // tested.
    for (const void* held : impl_->characterHolders)
        if (!held) return false;
    return true;
}

void Init(const void* aiObject, const void* skeletonObject, const void* skinSkeletonObject,
          const char* structureFile, void* animlistData, size_t animlistSize) {
    using namespace animation_manager_detail;
    freeMainBank();
    // Allocated once and kept when Init runs again; it has to exist before loadMainBank passes it
    // to Load.
    if (!gContext) gContext = System::AllocTagged("Animation", "context", 1, 0, 16, 0);
    SequenceBankList::Reset();
    AnimationManager::Create(aiObject, skeletonObject, skinSkeletonObject, structureFile);
    // The caller's buffer is freed here whether the bank accepts or refuses it, so the caller must
    // not touch it afterwards.
    if (animlistData) {
        gMainBank = loadMainBank(animlistData, animlistSize);
        DATAFILE_free(animlistData);
    } else {
        size_t size = 0;
        void* data = readMotionMember("Animation::animlist", kAnimationList, &size);
        gMainBank = loadMainBank(data, size);
        DATAFILE_free(data);
    }
    SequenceInstancePool::Create(SequenceInstancePool::kSlots, SequenceInstancePool::kSlotBytes);
    // The dribble tables are built with the players' match animation, which installs the hooks
    // the dribble instances call (PLAYER_initMatchAnimation).
    LoadTransitionClipTable(gMainBank);
    BuildIdleClipTable(gMainBank, gContext);
}

void Shutdown() {
    using namespace animation_manager_detail;
    FreeTransitionClipTable();
    AnimationManager::DestroyInstance();
    freeMainBank();
    SequenceInstancePool::Destroy();
    MEM_free(gContext);
    gContext = nullptr;
}

SequenceBank* MainBank() {
    return animation_manager_detail::gMainBank;
}

void* ContextBlock() {
    return animation_manager_detail::gContext;
}

} // namespace Animation
