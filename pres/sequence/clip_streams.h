// The clip archives of a scripted sequence ("%s.viv" per clip), streamed into two halves of one
// buffer so that the next clip's archive is read while the current clip plays. A clip found in
// the resident "plmotion.big" needs no read.
#pragma once
#include <cstdint>

namespace PRES {

constexpr int kClipStreamBytes = 339968;     // one clip: the whole buffer
constexpr int kClipStreamHalfBytes = 169984; // two or more: half each
constexpr int kClipStreamBufferBytes = kClipStreamBytes + 4;
constexpr int kClipSlots = 32;
constexpr int kClipReleaseUpdates = 20;

// How archives are read (the game's asynchronous file reads; tests give their own).
struct ClipArchiveSource {
    virtual ~ClipArchiveSource() = default;
    // The member of the resident archive named `name`: its bytes and size; false when absent.
    virtual bool Resident(const char* name, const uint8_t** bytes, int* size) = 0;
    // Starts reading at most `count` bytes of the file into `buffer`; 0 when no read could start.
    virtual int32_t Start(const char* path, void* buffer, int count) = 0;
    // 1 done, 0 still reading, -1 failed or unknown.
    virtual int Poll(int32_t handle) = 0;
    // Ends a finished read: the bytes read, -1 when it failed.
    virtual int Release(int32_t handle) = 0;
};
// The source of the game: asynchronous file reads and the resident archive image.
ClipArchiveSource* CLIPSTREAM_gameSource();
void CLIPSTREAM_setResidentArchive(const void* image, int size);

struct ClipSlot {
    char name[32];
    const uint8_t* image; // the archive's bytes (in the buffer, or in the resident archive)
    int size;
    int32_t request; // 0 when no read is in flight
    bool loaded;
    bool loading;
    bool wanted;
    bool failed; // the archive could not be read (or did not fit its half)
    int half;    // 0 first, 1 second
    int releaseCountdown;
    bool fromResident;
};

class ClipStreams {
  public:
    explicit ClipStreams(ClipArchiveSource* source);
    ~ClipStreams();
    // One slot per clip name, in order; the bytes per read chosen by their number.
    void Rebuild(const char* const* clipNames, int count);
    // Starts and completes reads; with `wait` every read in flight is waited for.
    void Service(bool wait);
    // The slot stops being wanted and is released after 20 services.
    void ScheduleRelease(int index);
    void StopAll();
    bool AnyCountingDown() const;
    int Count() const { return count_; }
    const ClipSlot& Slot(int index) const { return slots_[index]; }
    int BytesPerRead() const { return bytesPerRead_; }
    // The last read refused, for the message ("" when none).
    const char* LastError() const { return error_; }
    bool GuardIntact() const;

  private:
    void Release(ClipSlot& slot);
    ClipArchiveSource* source_;
    uint8_t* buffer_;
    ClipSlot slots_[kClipSlots];
    int count_ = 0;
    int bytesPerRead_ = kClipStreamBytes;
    char error_[160] = "";
};

} // namespace PRES
