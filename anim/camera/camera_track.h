// Plays a camera track (a type-8 sequence of a bank) in time: eight channels (eye x, y, z, target
// x, y, z, lens angle and one further value), each interpolated by cubic Hermite segments between
// its keys, placed in the scene with an offset, a turn about the vertical and an optional mirror;
// and whether an advance passed a key marked as an event.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace Animation {

class CameraTrackSequence;
struct CameraKey;

class CameraTrackPlayer {
  public:
    static constexpr int kChannels = 8;
    static constexpr int kKeysPerChannel = 100;
    enum Channel {
        EYE_X = 0,
        EYE_Y = 1,
        EYE_Z = 2,
        TARGET_X = 3,
        TARGET_Y = 4,
        TARGET_Z = 5,
        LENS = 6,
        EXTRA = 7,
    };

    // What a channel without keys reads.
    static float DefaultValue(int channel);

    // Time 0; sorts the track's keys into their channels by frame (keys of one frame keep their
    // order in the track). A null track plays the defaults.
    void Init(const CameraTrackSequence* track, float rotation, const Vector3& offset, bool mirror);
    // Moves time on; true when some channel holds an event key whose frame lies in (old, new].
    bool Advance(float dt);
    // A channel's value at the time, placed in the scene.
    float Evaluate(int channel, float time);
    // A channel's value at the time as the track holds it (no mirror, turn or offset).
    float GetChannel(int channel, float time);

    float Time() const { return time_; }
    uint32_t ValueA() const { return valueA_; }
    uint32_t ValueB() const { return valueB_; }
    int KeyCount(int channel) const { return count_[channel]; }

  private:
    struct KeyPair {
        const CameraKey* previous;
        const CameraKey* next;
    };

    const CameraTrackSequence* track_ = nullptr;
    float time_ = 0.0f;
    Vector3 offset_ = {0.0f, 0.0f, 0.0f};
    float rotation_ = 0.0f;
    bool mirror_ = false;
    bool cacheValid_ = false;
    float cachedTime_ = 0.0f;
    float values_[kChannels] = {};
    int count_[kChannels] = {};
    const CameraKey* keys_[kChannels][kKeysPerChannel] = {};
    KeyPair pairs_[kChannels] = {};
    uint32_t valueA_ = 0;
    uint32_t valueB_ = 0;
};

} // namespace Animation
