// The animation system started as a match starts it, from the default data set's animation
// content made by mkdata's own step into a temporary data root: the motion archive (bank, source
// animations, record types, "skl.ebo", "skin_skl.ebo", "ai.ebo") and the corner flag. The character
// objects are handed over as the resident loader hands them: blocks of the pointer cage, aligned
// for linking (or, asked for, blocks of the memory classes, which the manager links in copies).
#pragma once
#include "anim/pose/animation_manager.h"
#include "gfx/core/cage.h"
#include "platform/big_archive.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "system/data_paths.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"
#include "tools/lib/data_set.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace anim_data {

class DefaultAnimations {
  public:
    // False where the data cannot be made or the main bank is not loaded.
    explicit DefaultAnimations(bool inCage = true) : inCage_(inCage) {}
    bool Start() {
        if (!System::TufaMemory::Start(64 << 20)) return false;
        char pattern[] = "/tmp/anim_data_XXXXXX";
        if (!::mkdtemp(pattern)) return false;
        root_ = pattern;
        if (!Tools::buildAnimationData(PITCHSIDE_SOURCE_DIR "/data", root_.c_str())) return false;
        SettingsDatabase::Instance().ResetForTests();
        DATAPATH_reset();
        DATAPATH_setProgramFolder(root_.c_str());
        DATAPATH_init();
        // Archive members are read through the file system.
        if (!FILESYS_initialised()) {
            startedFiles_ = FILESYS_start(0, 0, 0) == 1;
            BIGFILE_installlookup();
        }
        archive_ = DATAFILE_mountArchive("data\\cmn\\be\\motion.big", 0);
        ai_ = Member("data\\cmn\\be\\motion.big|ai.ebo");
        skeleton_ = Member("data\\cmn\\be\\motion.big|skl.ebo");
        skin_ = Member("data\\cmn\\be\\motion.big|skin_skl.ebo");
        return Init();
    }
    // The animation system started again on the same character objects (as the next match
    // starts it).
    bool Init() {
        Animation::Init(ai_, skeleton_, skin_, "data\\cmn\\be\\motion.big|anmstruc.txt", nullptr,
                        0);
        return ai_ && skeleton_ && skin_ && Animation::MainBank();
    }
    void Stop() {
        Animation::Shutdown();
        for (void* object : {ai_, skeleton_, skin_})
            inCage_ ? void(CAGE_free(object)) : void(MEM_free(object));
        ai_ = skeleton_ = skin_ = nullptr;
        if (archive_ != 0) DATAFILE_unmountArchive(archive_);
        archive_ = 0;
        if (startedFiles_) {
            FILESYS_shutdown();
            FILESYS_setarchivelookup(nullptr);
        }
        startedFiles_ = false;
        DATAPATH_reset();
        if (!root_.empty()) std::filesystem::remove_all(root_);
        root_.clear();
    }

    // The character objects as handed over (AI, skeleton, skin skeleton).
    void* Object(int k) const { return k == 0 ? ai_ : k == 1 ? skeleton_ : skin_; }

  private:
    void* Member(const char* path) const {
        size_t size = 0;
        void* data = DATAFILE_loadWithSize("test", path, 0, &size, false);
        void* block = !data     ? nullptr
                      : inCage_ ? CAGE_alloc(size, 128)
                                : MEM_allocalign("Animation", int(size), 128, 0, 0);
        if (block) std::memcpy(block, data, size);
        DATAFILE_free(data);
        return block;
    }
    bool inCage_;
    std::string root_;
    int archive_ = 0;
    bool startedFiles_ = false;
    void* ai_ = nullptr;
    void* skeleton_ = nullptr;
    void* skin_ = nullptr;
};

} // namespace anim_data
