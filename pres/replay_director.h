// The replay director runs the small programs of "data\cmn\be\replayz.bin" that turn recorded
// play into an edited action replay. When a replay starts it picks the program whose conditions
// best match the marker entries (or a stored highlight's copy of them); the program then drives
// the replay manager tick by tick: it seeks to marked moments, plays at set speeds, cues camera
// shots, sets what the replay camera looks at, starts screen transitions and fires events.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pres/highlight_marker.h"

namespace PRES {

constexpr int kDirectorScripts = 50;
constexpr int kDirectorConditions = 10;
constexpr int kDirectorInstructions = 50;
constexpr int kDirectorPathNames = 64;
constexpr int kDirectorPathNameBytes = 64;
constexpr uint8_t kDirectorMagic[12] = {0x52, 0x45, 0x05, 0x00, 0x10, 0x0E,
                                        0x10, 0x1A, 0x20, 0x32, 0x40, 0x40};

enum DirectorOp : int32_t {
    DOP_END = 0,
    DOP_SEEK_MARK = 1,
    DOP_STEP_BACK = 2,
    DOP_PLAY_TO_MARK = 3,
    DOP_PLAY_TO_BEFORE_MARK = 4,
    DOP_PLAY_TO_END = 5,
    DOP_CAMERA_SHOT = 6,
    DOP_LOOK_AT = 7,
    DOP_SET_SPEED = 8,
    DOP_RAMP_SPEED = 9,
    DOP_PLAY_FOR = 10,
    DOP_TRANSITION = 11,
    DOP_NOP = 12,
    DOP_FIRE_EVENT = 13,
    DOP_COUNT = 14,
};

struct DirectorInstruction {
    int32_t op, a, b;
};

struct DirectorScript {
    int32_t conditions;
    uint32_t kindMasks[kDirectorConditions];
    uint32_t zoneMasks[kDirectorConditions];
    int32_t key;
    DirectorInstruction code[kDirectorInstructions];
};

struct DirectorScriptSet {
    int32_t count = 0;
    DirectorScript scripts[kDirectorScripts];
    // Always terminated within their 64 bytes.
    char pathNames[kDirectorPathNames][kDirectorPathNameBytes];
};

enum DirectorLoadResult : int {
    DIRECTOR_LOAD_OK = 0,
    DIRECTOR_LOAD_NO_FILE = 1,
    DIRECTOR_LOAD_BAD_HEADER = 2,
    DIRECTOR_LOAD_TOO_MANY_SCRIPTS = 3,
    DIRECTOR_LOAD_BAD_CONDITIONS = 4,
    DIRECTOR_LOAD_TRUNCATED = 5,
    DIRECTOR_LOAD_TRAILING = 6,
};
// What a load result means, for messages.
const char* DIRECTOR_describe(int result);
// Reads a "replayz.bin" image; anything but OK leaves the set empty.
int DIRECTOR_parse(const uint8_t* data, size_t size, DirectorScriptSet* out);

// What the director hands to the camera, the screen transitions and the touchline manager,
// which install their answers later; each entry may be null (nothing done).
struct ReplayDirectorHooks {
    void (*cameraShot)(const char* pathName, int duration);
    void (*transition)(int transition, int value, bool paused);
    void (*stopManagerReaction)();
};
void DIRECTOR_setHooks(const ReplayDirectorHooks* hooks);

// The replay situation from the match phase: the replay kind, the side it belongs to and the
// direction it is seen in.
void REPLAY_situation(int* kind, int* side, int* direction);

class ReplayDirector {
  public:
    // Reads the scripts; false (no scripts) when the file is missing or damaged, with a message.
    bool Load(const char* path);
    // The scripts of an image already read (tests, tools).
    int LoadImage(const uint8_t* data, size_t size);
    void Prepare(bool fromHighlight);
    void Start(bool fromHighlight);
    void Stop();
    // 1 when the program has finished, 0 while it runs.
    int Step();
    // The point the replay camera looks at; false when there is none.
    bool LookAt(float out[3]) const;

    const DirectorScript* Chosen() const { return chosen_; }
    const DirectorScriptSet& Scripts() const { return set_; }
    float Speed() const { return speed_; }
    int LookMode() const { return lookMode_; }
    // The replay's direction flag: 1 when it is seen toward the +z end.
    int Direction() const { return direction_; }
    bool Finished() const { return finished_; }
    bool Active() const { return active_; }
    int InstructionIndex() const { return index_; }
    // A script's value against a marker copy seen in a direction (the sum of the matched scores
    // when every condition matched, else 0).
    static int Value(const DirectorScript& script, const HighlightMarker& marker, int direction);

  private:
    // Runs one instruction: true when it completed.
    bool Run(const DirectorInstruction& in, int* result);
    bool Find(uint32_t mask, bool backwards, int32_t bound, bool forwardFromOldest);
    void ClearRunState();

    bool active_ = false;
    int index_ = 0;
    const DirectorScript* chosen_ = nullptr;
    DirectorScriptSet set_;
    HighlightMarker marker_{};
    const MarkerEntry* entry_ = nullptr;
    float speed_ = 1.0f;
    int lookMode_ = 0;
    mutable int lookState_ = 0;
    int32_t entryTick_ = 0;
    int32_t mainId_ = 0, otherId_ = 0;
    int entrySide_ = 0;
    float waitTarget_ = 0.0f;
    int subState_ = 0;
    int side_ = 0;
    int direction_ = 0;
    bool finished_ = false;
    float rampStartSpeed_ = 0.0f, rampStartTime_ = 0.0f;
};

ReplayDirector& DIRECTOR_get();

} // namespace PRES
