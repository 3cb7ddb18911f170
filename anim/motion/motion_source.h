// Source animations as the sequences reach them: one small interface (pose, root facing and root
// translation at a time) and the library that finds them by name.
//
// The root channels come from a procedural library: every source is a root that travels at a
// constant speed in a constant direction relative to its facing and turns at a constant rate.
// Poses are played by the graphics library's evaluators from the animation record of the same
// name in the character objects; a source without one samples its pose itself (the recorded
// root over the bind pose).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/math_types.h"

namespace Animation {

struct Pose;

class MotionSource {
  public:
    virtual ~MotionSource() = default;
    // Writes the pose at the source time as recorded: the root bone faces a quarter turn round
    // from the root channel and stays over the character's position (its travel is the root
    // channel's); entries the source does not drive keep what they hold.
    virtual void SamplePose(float time, bool mirror, Pose* pose) const = 0;
    // Root facing at the source time (turns, not wrapped), negated when mirrored.
    virtual float SampleFacing(float time, bool mirror) const = 0;
    // Root translation at the source time from time 0 (x negated when mirrored).
    virtual void SampleTranslation(float time, bool mirror, Vector3* out) const = 0;
};

// The root bone's orientation as the sources record it: a quarter turn round from the root
// channel, about the vertical, the same whether the source plays mirrored or not.
void RecordedRootRotation(float q[4]);

// Finds sources by name. Handles are 32-bit words (0 is none), as the bank's records hold them.
class MotionLibrary {
  public:
    virtual ~MotionLibrary() = default;
    virtual uint32_t Find(const char* name) const = 0;
    virtual const MotionSource* Get(uint32_t handle) const = 0;
    // The name a handle was found by (null for none).
    virtual const char* Name(uint32_t handle) const = 0;
};

// The process-wide library (null: every name is missing).
void SetMotionLibrary(const MotionLibrary* library);
const MotionLibrary* GetMotionLibrary();
const MotionSource* GetMotionSource(uint32_t handle);

// The source of a name and its root channel (the name with ".root"; none for names that begin
// with "HAND" or "FACE"). A missing name stands in "AAAAAA", a missing root "AAAAAA.root".
void FindModel(const char* name, uint32_t* source, uint32_t* rootTrack);

// One procedural source: length in frames, speed in pitch units per frame, turn in turns per
// frame, direction of travel relative to the facing in turns.
struct MotionCurve {
    char name[32];
    float length;
    float speed;
    float turn;
    float direction;
};

// The stream of the procedural sources ("anmsrc.bin"): magic, count, then 48-byte records
// {32-byte zero-padded name, f32 length, speed, turn, direction}, little-endian.
namespace MotionStream {
constexpr uint32_t kMagic = 0x43525341u; // "ASRC"
constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kRecordBytes = 48;
} // namespace MotionStream

class ProceduralMotionLibrary final : public MotionLibrary {
  public:
    ProceduralMotionLibrary() = default;
    ~ProceduralMotionLibrary() override;
    ProceduralMotionLibrary(const ProceduralMotionLibrary&) = delete;
    ProceduralMotionLibrary& operator=(const ProceduralMotionLibrary&) = delete;

    // Replaces the sources with those of the stream. False (nothing kept) for a stream that is
    // truncated, has a bad magic or count, a name without its terminating zero, or a number
    // that is not finite.
    bool Load(const void* data, size_t size);
    // Replaces the sources with the curves given (false, nothing kept, for a number that is
    // not finite).
    bool Set(const MotionCurve* curves, int count);
    int Count() const { return count_; }

    uint32_t Find(const char* name) const override;
    const MotionSource* Get(uint32_t handle) const override;
    const char* Name(uint32_t handle) const override;

  private:
    class Source;
    void Clear();
    // Sorts the sources' numbers by name (equal names by number) for Find; false when out of
    // memory.
    bool IndexNames();
    Source* sources_ = nullptr;
    int* byName_ = nullptr;
    int count_ = 0;
};

} // namespace Animation
