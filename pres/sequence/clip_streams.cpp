/*
 * Keeps up to two clips of a sequence in memory by reading their archives in turn into the two
 * halves of one buffer. Rebuild fills the slots, and repeated calls of Service then do all the
 * work: they run the release countdowns, start at most one read and collect finished ones. A half
 * becomes free for the next clip once its slot is no longer wanted, so the player must schedule a
 * release for each clip it is done with. A guard word behind the buffer shows whether something
 * wrote past the end.
 */
#include "pres/sequence/clip_streams.h"

#include "platform/async_file.h"
#include "platform/big_archive.h"
#include "system/data_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace PRES {

namespace clip_streams_detail {

constexpr uint32_t kGuard = 0xDEADBEEFu;

const void* gResident = nullptr;
int gResidentSize = 0;

struct GameSource final : ClipArchiveSource {
    bool Resident(const char* name, const uint8_t** bytes, int* size) override {
        if (!gResident) return false;
        uint32_t offset = 0, length = 0;
        if (!BIGFILE_archivelookup(gResident, static_cast<uint32_t>(gResidentSize), name, &offset,
                                   &length))
            return false;
        *bytes = static_cast<const uint8_t*>(gResident) + offset;
        *size = static_cast<int>(length);
        return true;
    }
    // The game keeps its clip archives together in one folder of the data set.
    int32_t Start(const char* path, void* buffer, int count) override {
        // 0 makes Service mark the clip failed instead of polling a read that does not exist.
        if (!ASYNCFILE_initialised()) return 0;
        char full[300];
        std::snprintf(full, sizeof full, "data\\cmn\\nis\\%s", path);
        DATAFILE_resolvePath(full, sizeof full);
        return ASYNCFILE_loadat(full, buffer, count);
    }
    int Poll(int32_t handle) override { return ASYNCFILE_isdone(handle); }
    int Release(int32_t handle) override {
        void* buffer = nullptr;
        int size = 0;
        return ASYNCFILE_release(handle, &buffer, &size) == 1 && buffer ? size : -1;
    }
};

void writeGuard(uint8_t* buffer) {
    std::memcpy(buffer + kClipStreamBufferBytes - 4, &kGuard, 4);
}

} // namespace clip_streams_detail

ClipArchiveSource* CLIPSTREAM_gameSource() {
    static clip_streams_detail::GameSource source;
    return &source;
}

void CLIPSTREAM_setResidentArchive(const void* image, int size) {
    clip_streams_detail::gResident = image;
    clip_streams_detail::gResidentSize = image ? size : 0;
}

ClipStreams::ClipStreams(ClipArchiveSource* source) : source_(source) {
    // Memory allocated with an alignment must be freed with the same one, as the destructor does.
    buffer_ = static_cast<uint8_t*>(::operator new(kClipStreamBufferBytes, std::align_val_t(128)));
    clip_streams_detail::writeGuard(buffer_);
    std::memset(slots_, 0, sizeof slots_);
}

// The source is not owned but is still called here, so it must outlive this object.
ClipStreams::~ClipStreams() {
    // A read still in flight writes into the buffer: wait for it before giving the buffer back.
    for (int i = 0; i < count_; ++i)
        if (slots_[i].loading && slots_[i].request) source_->Release(slots_[i].request);
    ::operator delete(buffer_, std::align_val_t(128));
}

bool ClipStreams::GuardIntact() const {
    uint32_t v;
    std::memcpy(&v, buffer_ + kClipStreamBufferBytes - 4, 4);
    return v == clip_streams_detail::kGuard;
}

void ClipStreams::Rebuild(const char* const* names, int count) {
    // Reads in flight finish into the buffer first: their slots are about to be reused.
    for (int i = 0; i < count_; ++i)
        if (slots_[i].loading && slots_[i].request) source_->Release(slots_[i].request);
    std::memset(slots_, 0, sizeof slots_);
    // Clips past the 32nd are dropped, and names are cut to 31 characters below.
    count_ = count < kClipSlots ? count : kClipSlots;
    for (int i = 0; i < count_; ++i) {
        std::snprintf(slots_[i].name, sizeof slots_[i].name, "%s", names[i]);
        slots_[i].wanted = true;
    }
    bytesPerRead_ = count_ < 2 ? kClipStreamBytes : kClipStreamHalfBytes;
}

// While a read is in flight, its image and flags stay for Service to finish with.
void ClipStreams::Release(ClipSlot& slot) {
    slot.wanted = false;
    slot.fromResident = false;
    if (!slot.loading) {
        slot.loaded = false;
        slot.image = nullptr;
    }
}

// The slot stays wanted, and so keeps its half, until the 20th Service after this; another call
// restarts the count.
void ClipStreams::ScheduleRelease(int index) {
    if (index >= 0 && index < count_) slots_[index].releaseCountdown = kClipReleaseUpdates;
}

// Reads in flight are not cancelled, and loaded images stay in place.
void ClipStreams::StopAll() {
    for (int i = 0; i < count_; ++i)
        slots_[i].wanted = false;
}

bool ClipStreams::AnyCountingDown() const {
    for (int i = 0; i < count_; ++i)
        if (slots_[i].releaseCountdown > 0) return true;
    return false;
}

void ClipStreams::Service(bool wait) {
    for (int i = 0; i < count_; ++i) {
        ClipSlot& s = slots_[i];
        // Countdowns run before the search for work, so a half released here can be refilled in
        // the same call.
        if (s.releaseCountdown > 0 && --s.releaseCountdown == 0) Release(s);
    }
    bool loading = false;
    int loadedWanted = 0, usedHalf = -1;
    for (int i = 0; i < count_; ++i) {
        loading |= slots_[i].loading;
        if (slots_[i].loaded && slots_[i].wanted) {
            ++loadedWanted;
            if (!slots_[i].fromResident) usedHalf = slots_[i].half;
        }
    }
    // One read at a time, and none while two wanted clips are loaded, since both halves may then
    // be in use.
    if (!loading && loadedWanted < 2) {
        for (int i = 0; i < count_; ++i) {
            ClipSlot& s = slots_[i];
            if (!s.wanted || s.loaded || s.failed) continue;
            char archive[48];
            std::snprintf(archive, sizeof archive, "%s.viv", s.name);
            const uint8_t* bytes = nullptr;
            int size = 0;
            // Only the first slot is looked up in the resident archive. Such a clip occupies no
            // half, so `usedHalf` stays -1 and the next read goes to the first half.
            if (i == 0 && source_->Resident(archive, &bytes, &size)) {
                s.image = bytes;
                s.size = size;
                s.loaded = s.fromResident = true;
                break;
            }
            // Takes the half that is not in use. While clip 0 sits in half 0, clip 1 is read to
            // offset 169984; once clip 0 is released, clip 2 goes to half 0.
            s.half = usedHalf == 0 ? 1 : 0;
            uint8_t* at = buffer_ + (s.half ? kClipStreamHalfBytes : 0);
            // Asking for four bytes more than a clip may have exposes an archive that is too long:
            // with halves, up to 169988 bytes are read, and a result above 169984 is refused
            // below.
            s.request = source_->Start(archive, at, bytesPerRead_ + 4);
            if (s.request == 0) {
                // No read could start: the clip is marked failed rather than waited for forever.
                s.failed = true;
                std::snprintf(error_, sizeof error_, "%s: cannot be read", archive);
                std::fprintf(stderr, "scripted sequence: %s\n", error_);
                continue;
            }
            s.image = at;
            s.loading = true;
            break;
        }
    }
    for (int i = 0; i < count_; ++i) {
        ClipSlot& s = slots_[i];
        if (!s.loading) continue;
        // With `wait` the poll is skipped and Release is relied on to finish the read. A poll of
        // -1 goes on to Release as well, which reports the failure. Since one call starts at most
        // one read, loading two clips takes two calls even with `wait`.
        const int state = wait ? 1 : source_->Poll(s.request);
        if (state == 0) continue;
        const int size = source_->Release(s.request);
        s.request = 0;
        s.loading = false;
        char archive[48];
        std::snprintf(archive, sizeof archive, "%s.viv", s.name);
        if (size < 0 || size > bytesPerRead_) {
            // A failed read, or an archive longer than its part of the buffer (it would be cut
            // short): refused with a message, never played truncated.
            s.failed = true;
            s.image = nullptr;
            std::snprintf(error_, sizeof error_,
                          size < 0 ? "%s: read failed" : "%s: larger than the %d bytes a clip has",
                          archive, bytesPerRead_);
            std::fprintf(stderr, "scripted sequence: %s\n", error_);
            // The four extra bytes of a read that fills the end of the buffer land on the guard,
            // so it is written again.
            clip_streams_detail::writeGuard(buffer_);
            continue;
        }
        // A read that finishes after the sequence stopped is still marked loaded; the slots are
        // rebuilt when the next sequence loads.
        s.size = size;
        s.loaded = true;
    }
}

} // namespace PRES
