// Bringing the animation system up and down as one unit: the manager that links the characters to
// their source animations, the main sequence bank from the animation list, the playback-instance
// pool and the tables that other animation code looks up by name.
#pragma once
#include <cstddef>

namespace Animation {

class SequenceBank;
class MotionLibrary;

// Brings the subsystem up. The three character objects may be null; animlistData is an
// animation list already read (owned and freed here, with DATAFILE_free) or null to read
// "animlist.bin" from the motion archive. A stream that is missing or refused leaves the main
// bank null (the refusal is reported on the alert channel).
void Init(const void* aiObject, const void* skeletonObject, const void* skinSkeletonObject,
          const char* structureFile, void* animlistData, size_t animlistSize);
void Shutdown();

// The main bank (bank 0 after start-up), or null.
SequenceBank* MainBank();
// The one-byte context block handed to the banks.
void* ContextBlock();

class AnimationManager {
  public:
    // Makes the singleton when there is none; the existing one otherwise.
    static AnimationManager* Create(const void* aiObject, const void* skeletonObject,
                                    const void* skinSkeletonObject, const char* structureFile);
    static AnimationManager* Instance();
    static void DestroyInstance();

    // The source animations the banks' segments are resolved against.
    const MotionLibrary* Motions() const;

  private:
    AnimationManager();
    ~AnimationManager();
    struct Impl;
    Impl* impl_;
};

// Tables that later animation code builds at start-up from the main bank. Nothing is built yet.
void LoadDribbleTables(SequenceBank* bank, void* context);
void LoadTransitionClipTable(SequenceBank* bank);
void FreeTransitionClipTable();
void BuildIdleClipTable(SequenceBank* bank, void* context);

} // namespace Animation
