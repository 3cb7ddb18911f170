/*
 * Gives the movie code its memory, its frame lists and the hand-over of chunks to a codec.
 * Allocations go through one process-wide set of hooks, which must be installed before the first
 * of them. FrameSource pulls chunks through the callbacks it was given; the callback may install a
 * codec during a pull, and the chunk that chose it then waits as pending for the codec's first
 * request.
 */
#include "sound/movie/movie_types.h"

#include "platform/error.h"

#include <cstdlib>
#include <cstring>

namespace {

// Blocks are freed with whatever hook is installed at that moment, so the hooks must not change
// while blocks are live.
AVMemoryHooks g_movieTypesHooks;

void* movieTypesHeapAllocate(const char*, int bytes, int, int alignment, int) {
    if (bytes <= 0) return nullptr;
    // posix_memalign rejects alignments smaller than a pointer, so 4 becomes 8 on a 64-bit host.
    const size_t align = alignment < int(sizeof(void*)) ? sizeof(void*) : size_t(alignment);
    void* block = nullptr;
    if (posix_memalign(&block, align, size_t(bytes)) != 0) return nullptr;
    return block;
}

void movieTypesHeapFree(void* block) {
    std::free(block);
}

} // namespace

AVMemoryHooks& AV_memoryHooks() {
    return g_movieTypesHooks;
}

void AV_useHeapHooks() {
    g_movieTypesHooks.allocate = movieTypesHeapAllocate;
    g_movieTypesHooks.free = movieTypesHeapFree;
    g_movieTypesHooks.memType = 0;
}

void* AV_alloc(const char* name, int bytes, int alignment) {
    if (!g_movieTypesHooks.allocate) return nullptr;
    return g_movieTypesHooks.allocate(name, bytes, 0, alignment, g_movieTypesHooks.memType);
}

void AV_free(void* block) {
    if (block && g_movieTypesHooks.free) g_movieTypesHooks.free(block);
}

namespace AV {

// The frame must not be in a list already, since its links are overwritten.
void FrameList::push(Frame* frame) {
    frame->prev = nullptr;
    frame->next = head;
    if (head) head->prev = frame;
    head = frame;
}

// A frame that is in no list passes through unchanged, because the head moves only if it is this
// frame.
void FrameList::remove(Frame* frame) {
    if (frame->prev)
        frame->prev->next = frame->next;
    else if (head == frame)
        head = frame->next;
    if (frame->next) frame->next->prev = frame->prev;
    frame->prev = frame->next = nullptr;
}

Frame* FrameList::pop() {
    Frame* frame = head;
    if (frame) remove(frame);
    return frame;
}

bool FrameList::contains(const Frame* frame) const {
    for (const Frame* f = head; f; f = f->next)
        if (f == frame) return true;
    return false;
}

// Returns 0, which matches no known tag, when there are too few bytes to read one.
uint32_t chunkTag(const ChunkSlot* slot) {
    if (!slot || !slot->data || slot->size < 4) return 0;
    const uint8_t* d = slot->data;
    return uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
}

// Keeps the pointer, not a copy, so the text must outlive the codec; a string literal does.
void Codec::Fail(const char* message) {
    error_ = message;
    reportCodecError(message);
}

void reportCodecError(const char* message) {
    const size_t n = std::strlen(message);
    PRINT_printf(n && message[n - 1] == '\n' ? "%s" : "%s\n", message);
}

FrameSource::FrameSource(void* context, NextChunkFunction next, ReleaseChunkFunction release,
                         int option)
    : context_(context), next_(next), release_(release), option_(option) {}

// A chunk still pending has no other owner to release it.
FrameSource::~FrameSource() {
    AV_delete(codec_);
    if (pending_) ReleaseChunk(pending_);
}

ChunkSlot* FrameSource::NextChunk() {
    if (ChunkSlot* slot = pending_) {
        pending_ = nullptr;
        return slot;
    }
    return next_ ? next_(context_) : nullptr;
}

void FrameSource::ReleaseChunk(ChunkSlot* slot) {
    if (slot && release_) release_(context_, slot);
}

// Init gets the chunk directly, and it becomes pending only afterwards, so the codec meets it
// again at its first NextChunk.
void FrameSource::SetCodec(Codec* codec, ChunkSlot* first) {
    codec_ = codec;
    codec->Init(this, first);
    pending_ = first;
}

Frame* FrameSource::Decode(int frameIndex) {
    if (!codec_) {
        // The demultiplexer makes the codec when it meets the first chunk of a known kind.
        ChunkSlot* slot = NextChunk();
        if (!slot) return nullptr;
        // When the pull installed a codec, the returned slot is also the pending one, so it must
        // not be released here.
        if (!codec_) {
            ReleaseChunk(slot);
            return nullptr;
        }
    }
    return codec_->Decode(frameIndex);
}

void FrameSource::ReleaseFrame(Frame* frame) {
    if (codec_ && frame) codec_->ReleaseFrame(frame);
}

} // namespace AV
