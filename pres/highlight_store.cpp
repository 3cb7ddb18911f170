// The highlight store: up to 20 chosen moments kept for the whole match (goals, chances, fouls)
// so that they can be replayed at half time and at the end. Storing one copies the newest frames
// of the replay ring into a chunk of the store's own allocator, with the frame that ends them and
// the marker entries that led to the moment; playing one swaps it in for the live ring.
#include <cmath>
#include <cstring>
#include <new>

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_people.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/error.h"
#include "platform/mem/mem.h"
#include "pres/highlight_memory.h"
#include "pres/replay.h"
#include "pres/replay_bytes.h"
#include "pres/replay_director.h"
#include "pres/replay_manager.h"
#include "pres/replay_pack.h"

namespace highlight_store_detail {

using namespace PRES;

constexpr int kChunks = 21;
constexpr int kBlockBytes = 4096;
// Bytes of the largest free block that the store leaves to others; kStoreLimit caps what it takes
// from the rest.
constexpr int kStoreReserve = 0x140000;
constexpr int kStoreLimit = 0x100000;
// Serves two purposes in REPLAY_storeHighlight: how recent a highlight must be to merge, and how
// recent to be dropped beside the new one.
constexpr int kMergeTicks = 180;
constexpr uint32_t kMergeStopKinds = 0x1D; // marker kinds 0, 2, 3, 4
// Measured on x and z separately, so the area is a square around the point, not a circle.
constexpr int kInvolvedDistance = 800;
constexpr int kEventSubstitution = 7;
constexpr int kEventPlayerOff = 46;

// The chunk is released before the shift overwrites the entry that names it. Later entries move
// down one place, so the list stays dense and pointers or indices into it no longer fit.
void removeHighlight(ReplayManager* m, int index) {
    if (index < 0 || index >= m->highlightCount) return;
    m->memory->FreeChunk(m->highlights[index].chunk);
    for (int i = index; i + 1 < m->highlightCount; ++i)
        m->highlights[i] = m->highlights[i + 1];
    m->highlightCount -= 1;
    // Brings the current index back to the last entry when it has fallen off the end, or to 0 for
    // an empty list.
    if (m->currentHighlight >= m->highlightCount && m->currentHighlight > 0)
        m->currentHighlight = m->highlightCount > 0 ? m->highlightCount - 1 : 0;
}

// The lowest-rated highlight (the first on ties) passing the test; -1 when none does.
template <typename Test> int lowestRated(const ReplayManager* m, Test test) {
    int found = -1;
    for (int i = 0; i < m->highlightCount; ++i)
        if (test(m->highlights[i]) &&
            (found < 0 || m->highlights[i].rating < m->highlights[found].rating))
            found = i;
    return found;
}

// Counts whole free blocks. Room left in the last block of other chunks is of no use, since a new
// chunk starts on a block of its own.
int freeRoom(const ReplayManager* m) {
    return m->memory->FreeBlocks() * m->memory->BlockSize();
}

// Marks the players near the ball or near the key player and notes who stood in each place. It
// reads the entry's side and key player, so those must be set first.
void involvement(ReplayManager* m, HighlightEntry& e) {
    const AI::BallState& ball = AI::BALL_get();
    const AI::PitchGeometry& f = AI::FIELD_get();
    Vector3 point = ball.position;
    // A ball beyond the lines tells little about who took part, so the restart point stands in for
    // it.
    if (std::fabs(point.x) > f.halfWidth || std::fabs(point.z) > f.halfLength) {
        const AI::MatchState& ms = AI::MATCH_state();
        point = {ms.restartPoint[0], ms.restartPoint[1], ms.restartPoint[2]};
    }
    std::memset(e.involved, 0, sizeof e.involved);
    std::memset(e.playerIds, 0, sizeof e.playerIds);
    const AI::MatchPlayer* key = nullptr;
    if (e.keyPlayer >= 0 && e.keyPlayer < 11) key = AI::PEOPLE_playerAt(e.side & 1, e.keyPlayer);
    Vector3 keyAt{};
    // Without a position for the key player, nearness to the ball's point alone decides.
    const bool haveKey = key && AI::MATCH_peopleHooks().positionOf &&
                         AI::MATCH_peopleHooks().positionOf(key, &keyAt);
    auto near = [](const Vector3& a, const Vector3& b) {
        return std::fabs(a.x - b.x) < kInvolvedDistance && std::fabs(a.z - b.z) < kInvolvedDistance;
    };
    for (int side = 0; side < 2; ++side) {
        const int count = AI::PEOPLE_playersOnPitch(side);
        for (int i = 0; i < count && i < 11; ++i) {
            const AI::MatchPlayer* p = AI::PEOPLE_playerAt(side, i);
            if (!p) continue;
            Vector3 at{};
            // A player without a position is skipped, which leaves his id at 0 and his place not
            // involved.
            if (!AI::MATCH_peopleHooks().positionOf || !AI::MATCH_peopleHooks().positionOf(p, &at))
                continue;
            if (near(at, point) || (haveKey && near(at, keyAt))) e.involved[side * 11 + i] = 1;
            // The id is kept for players who were not involved as well; REPLAY_playHighlight needs
            // them to match places to players.
            e.playerIds[side * 11 + i] = AI::PEOPLE_idOf(p);
        }
    }
    (void)m;
}

// The records from `from` up to the write position, in one or two pieces.
struct Span {
    // Offsets into the ring. The second piece has 0 bytes when the records do not wrap.
    uint32_t at[2];
    uint32_t bytes[2];
    int total() const { return int(bytes[0] + bytes[1]); }
};

Span spanFrom(const ReplayRing& r, uint32_t from) {
    Span s{{from, r.start}, {0, 0}};
    if (from <= r.write) {
        s.bytes[0] = r.write - from;
    } else {
        // When the span wraps, its upper piece ends with the record at top, whose first two bytes
        // give its length, low byte first. With start 0, from 900, top 950, a length of 40 and
        // write 200, the pieces are 900 to 990 and 0 to 200, 290 bytes in all.
        const uint32_t topEnd = r.top + uint32_t(r.base[r.top] | (r.base[r.top + 1] << 8));
        s.bytes[0] = topEnd - from;
        s.bytes[1] = r.write - r.start;
    }
    return s;
}

// Being on the pitch is not enough: the id must sit in a place marked as involved.
bool entryHolds(const HighlightEntry& e, int side, int id) {
    for (int i = 0; i < 11; ++i)
        if (e.involved[side * 11 + i] && e.playerIds[side * 11 + i] == id) return true;
    return false;
}

// Goes from the back because a removal moves the later entries down; going forwards would step
// over one.
void removeHolding(ReplayManager* m, int side, int id) {
    for (int i = m->highlightCount - 1; i >= 0; --i)
        if (entryHolds(m->highlights[i], side & 1, id)) removeHighlight(m, i);
}

// Drops the highlights that involve a changed player. The first word is the side; a substitution
// carries two player ids after it and the other event one, which is why their subscribed sizes
// differ.
void onPlayerChange(int id, const void* payload) {
    ReplayManager* m = REPLAY_manager();
    if (!m || !m->memory || !payload) return;
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    const int side = int(GET32(p));
    if (id == kEventSubstitution) {
        removeHolding(m, side, int(GET32(p + 4)));
        removeHolding(m, side, int(GET32(p + 8)));
    } else {
        removeHolding(m, side, int(GET32(p + 4)));
    }
}

void freePlaybackBuffer(ReplayManager* m) {
    if (m->playbackBuffer) MEM_free(m->playbackBuffer);
    m->playbackBuffer = nullptr;
    // A capacity of 0 makes the next playback allocate again instead of using the freed buffer.
    m->playbackCapacity = 0;
}

} // namespace highlight_store_detail

namespace PRES {

using namespace highlight_store_detail;

// Leaves m->memory unset when there is no room, no agreed size or a failed allocation; the
// functions that store and play highlights test that pointer.
void HIGHLIGHT_createStore(ReplayManager* m) {
    int size = REPLAY_highlightStoreSize(MEM_largestfree(0));
    // Both machines of a network game must keep the same highlights: the smaller store serves.
    // Without a way to agree on it, the machines keep no highlights rather than different ones.
    if (PRES::REPLAY_hooks().networkGame && PRES::REPLAY_hooks().networkGame()) {
        const int agreed =
            PRES::REPLAY_hooks().agreeStoreSize ? PRES::REPLAY_hooks().agreeStoreSize(size) : 0;
        if (agreed <= 0)
            PRINT_printf("Highlights - the machines could not agree a store size: none kept\n");
        // The agreed size can only shrink the store: a larger one is ignored and a negative one
        // counts as 0.
        size = agreed < size ? (agreed < 0 ? 0 : agreed) : size;
    }
    if (size > 0) {
        m->store =
            static_cast<uint8_t*>(MEM_allocalignquiet("HighlightManager::Buffer", size, 16, 0, 0));
        if (!m->store) size = 0;
    }
    m->storeSize = size;
    if (size > 0) {
        void* block = MEM_allocquiet("PRES::MemoryManager", int(sizeof(HighlightMemory)), 0);
        if (block) {
            // Built in place inside a separately allocated block, so HIGHLIGHT_destroyStore has to
            // call the destructor itself before freeing it.
            m->memory = new (block) HighlightMemory(m->store, size, kChunks, kBlockBytes);
        } else {
            // A buffer without its manager is useless, so it is given back and the size returns to
            // 0.
            MEM_free(m->store);
            m->store = nullptr;
            m->storeSize = 0;
        }
    }
    PRINT_channel(PRINT_CHANNEL_MEMORY, "** Hightlight Buffer Size: %i\n\n", m->storeSize);
    // Subscribed even without a store, since the handler checks for one itself.
    MatchEventBus::Subscribe(kEventSubstitution, 20, &onPlayerChange);
    MatchEventBus::Subscribe(kEventPlayerOff, 8, &onPlayerChange);
}

// The manager goes before the buffer because its trackers lie inside that buffer.
void HIGHLIGHT_destroyStore(ReplayManager* m) {
    freePlaybackBuffer(m);
    if (m->memory) {
        m->memory->~HighlightMemory();
        MEM_free(m->memory);
        m->memory = nullptr;
    }
    MEM_free(m->store);
    m->store = nullptr;
    m->storeSize = 0;
    m->highlightCount = 0;
}

// Undoes what REPLAY_playHighlight switched: kits, ring and mode. It puts the saved ring back
// without asking, so it must follow a playback that saved one.
void HIGHLIGHT_leaveMode(ReplayManager* m) {
    for (int slot = 0; slot < kReplaySlots; ++slot)
        if (PRES::REPLAY_hooks().applyKitSet)
            PRES::REPLAY_hooks().applyKitSet(slot, m->savedKits[slot]);
    m->ring = m->savedLive;
    // The playback buffer is kept for now; HIGHLIGHT_liveFrame counts from here and frees it
    // later.
    m->playbackIdleFrames = 0;
    m->highlightMode = 0;
    m->highlightValid = 0;
}

void HIGHLIGHT_liveFrame(ReplayManager* m) {
    // The counter is last in the test but one step ahead of the limit: it rises only when a buffer
    // exists and no highlight is on, so frames of playback do not use up the waiting time.
    if (m->playbackBuffer && !m->highlightMode && ++m->playbackIdleFrames >= kSparePlaybackFrames)
        freePlaybackBuffer(m);
}

void HIGHLIGHT_notePlaybackStart(ReplayManager* m, float tick) {
    // Matches by start tick and does not stop at the first hit: if several entries share it, each
    // is counted and the last becomes current.
    for (int i = 0; i < m->highlightCount; ++i)
        if (float(m->highlights[i].startTick) == tick) {
            m->currentHighlight = i;
            m->highlights[i].playCount += 1;
        }
}

} // namespace PRES

using namespace highlight_store_detail;
using PRES::ReplayManager;

// With 0x180000 bytes free the store gets 0x40000, with 0x300000 it is capped at 0x100000, and
// below 0x140000 it gets nothing.
int REPLAY_highlightStoreSize(int largestFree) {
    const int size = largestFree - kStoreReserve;
    return size < 0 ? 0 : size > kStoreLimit ? kStoreLimit : size;
}

void REPLAY_dropHighlights() {
    ReplayManager* m = PRES::REPLAY_manager();
    if (!m) return;
    // The chunks and the list must be emptied together, or entries would name chunks that are free
    // again.
    if (m->memory) m->memory->Reset();
    m->highlightCount = 0;
    m->currentHighlight = 0;
}

// Merges or drops recent neighbours, makes room by evicting low ratings, then writes a header and
// the ring's records into a new chunk. Highlights removed on the way stay removed even when a
// later step returns false.
bool REPLAY_storeHighlight(int frames, int rating, int kind, int direction, int side,
                           int keyPlayer) {
    ReplayManager* m = PRES::REPLAY_manager();
    if (!m) return false;
    const AI::MatchState& ms = AI::MATCH_state();
    if (ms.practiceMode != 0) return false;
    // A kind of -1 asks for the situation to be worked out, which fills the side and direction as
    // well.
    if (kind == -1) PRES::REPLAY_situation(&kind, &side, &direction);
    // While a highlight plays, m->ring describes the playback buffer, so there are no live records
    // to store.
    if (!m->memory || m->highlightMode || frames < 0) return false;
    const int32_t now = ms.tick;
    // Merge: a moment just after another of the same run of play takes its place and its start.
    for (int i = 0; i < m->highlightCount;) {
        const PRES::HighlightEntry& h = m->highlights[i];
        // A kind 5 moment absorbs a recent kind 3 or 4 whatever the ratings. Other kinds absorb a
        // recent highlight rated at least as high as themselves.
        const bool recent = h.endTick > now - kMergeTicks;
        const bool merges =
            kind == 5 ? recent && (h.kind == 3 || h.kind == 4) : recent && h.rating >= rating;
        if (!merges) {
            ++i;
            continue;
        }
        // An older highlight with one of these kinds ends the merging, and the frame count stays
        // as it is.
        if (h.marker.FindFirst(kMergeStopKinds)) break;
        // Reaches back to the older start: begun at tick 900 and merged at 1100 gives 200 frames.
        // This must be read before the removal, because h refers to a place in the list that the
        // shift overwrites.
        frames = now - h.startTick;
        removeHighlight(m, i);
    }
    // The records of the frames asked for, back from the newest.
    const PRES::ReplayRing& r = m->ring;
    uint32_t from = r.write;
    int walked = 0;
    // Steps back one record per frame until enough are found or the oldest is reached; with fewer
    // than two frames there is nothing to step over.
    if (r.frames > 1)
        while (walked < frames && from != r.oldest) {
            from = PRES::RING_previous(r, from);
            ++walked;
        }
    const Span span = spanFrom(r, from);
    const int room = span.total() + PRES::kSavedHeaderBytes;
    // What still ended within the last 180 ticks goes, merged or not, so two kept highlights do
    // not end that close together. The index stands still after a removal because the next entry
    // has moved into its place.
    for (int i = 0; i < m->highlightCount;)
        if (m->highlights[i].endTick > now - kMergeTicks)
            removeHighlight(m, i);
        else
            ++i;
    // Evaluated afresh on each call, so the loops below end as soon as a removal has freed both a
    // place and enough blocks.
    auto short_ = [&] { return m->highlightCount >= PRES::kHighlightCount || freeRoom(m) < room; };
    // First the lowest ratings outside kind 7 go, even those rated above the new moment.
    while (short_()) {
        const int i = lowestRated(m, [](const PRES::HighlightEntry& h) { return h.kind != 7; });
        if (i < 0) break;
        removeHighlight(m, i);
    }
    // This pass is reached with room still short only once kind 7 alone is left; there a rating of
    // 255 protects an entry.
    while (short_()) {
        const int i = lowestRated(m, [](const PRES::HighlightEntry& h) { return h.rating < 255; });
        if (i < 0) break;
        removeHighlight(m, i);
    }
    // Every highlight left is one that may not be evicted: the new one is refused rather than
    // kept without its entry or its blocks.
    if (short_()) return false;
    const int chunk = m->memory->AllocChunk();
    if (chunk < 0) return false;
    // The entry is filled in past the end of the list and counted only at the very end, so a
    // failed write leaves no half-made highlight.
    PRES::HighlightEntry& e = m->highlights[m->highlightCount];
    std::memset(&e, 0, sizeof e);
    e.rating = uint8_t(rating < 0 ? 0 : rating > 255 ? 255 : rating);
    for (int slot = 0; slot < PRES::kReplaySlots; ++slot)
        if (PRES::REPLAY_hooks().kitSet) PRES::REPLAY_hooks().kitSet(slot, e.kitSets[slot]);
    e.kind = uint8_t(kind);
    e.endTick = now;
    // Uses the frames asked for, one per tick, even if the ring held fewer; the header below
    // records the smaller number.
    e.startTick = now - frames;
    e.score[0] = uint8_t(ms.goals[0]);
    e.score[1] = uint8_t(ms.goals[1]);
    e.side = uint8_t(side & 1);
    e.direction = uint8_t(direction);
    // Takes the entries that led up to the last change of phase, from the other side's last action
    // onwards.
    PRES::MARKER_get().CopyForSide(side & 1, true, &e.marker, ms.phaseChangeTick,
                                   REPLAY_getLastTick());
    // No key player is stored as place 0, so involvement then measures from the player in that
    // place.
    e.keyPlayer = keyPlayer == -1 ? 0 : keyPlayer;
    involvement(m, e);
    e.chunk = chunk;
    uint8_t header[PRES::kSavedHeaderBytes];
    // The header is a 1 that readers check, the size of the records, the number of frames and then
    // the newest frame. REPLAY_loadSaved expects the same layout.
    PUT32(header, 1);
    PUT32(header + 4, uint32_t(span.total()));
    PUT32(header + 8, uint32_t(r.frames < frames ? r.frames : frames));
    // The records are undone backwards from this frame, so without it they could not be turned
    // into pictures.
    std::memcpy(header + 12, m->liveB, sizeof(PRES::ReplayFrame));
    bool ok = m->memory->Write(chunk, header, PRES::kSavedHeaderBytes);
    // Writing the upper piece before the lower one joins them in order of time, so the stored
    // records no longer wrap.
    for (int piece = 0; piece < 2 && ok; ++piece)
        if (span.bytes[piece])
            ok = m->memory->Write(chunk, r.base + span.at[piece], int(span.bytes[piece]));
    if (!ok) {
        m->memory->FreeChunk(chunk);
        return false;
    }
    m->highlightCount += 1;
    return true;
}

// Copies the stored records into a playback buffer, makes the ring point at it and starts the
// replay there. Returns 0 when the highlight cannot be read or the buffer cannot be had.
int REPLAY_playHighlight(int replay) {
    ReplayManager* m = PRES::REPLAY_manager();
    if (!m || !m->memory) return 0;
    if (m->currentHighlight < 0 || m->currentHighlight >= m->highlightCount) return 0;
    if (m->playing) REPLAY_stopPlayback(-1);
    PRES::HighlightEntry& h = m->highlights[m->currentHighlight];
    uint8_t header[12];
    if (!m->memory->Read(h.chunk, 0, header, 12) || GET32(header) != 1) return 0;
    const int bytes = int(GET32(header + 4));
    const int frames = int(GET32(header + 8));
    if (bytes < 0 || int64_t(bytes) > int64_t(m->ring.endLimit) - int64_t(m->ring.start)) return 0;
    // Rounded up to a multiple of 4 so that the two frames behind the records are aligned: 1001
    // bytes become 1004.
    const int rounded = (bytes + 3) & ~3;
    const uint32_t needed = uint32_t(rounded + 2 * PRES::kReplaySlotBytes);
    // A buffer left from an earlier highlight is used again if it is large enough.
    if (m->playbackCapacity < needed) {
        freePlaybackBuffer(m);
        m->playbackBuffer = static_cast<uint8_t*>(
            MEM_allocquiet("PRES::Highlight Playback buffer", int(needed), 0x500));
        if (!m->playbackBuffer) return 0;
        m->playbackCapacity = needed;
    }
    uint8_t* buffer = m->playbackBuffer;
    auto* pair = reinterpret_cast<PRES::ReplayFrame*>(buffer + rounded);
    if (!m->memory->Read(h.chunk, 12, pair + 1, PRES::kReplaySlotBytes) ||
        !m->memory->Read(h.chunk, PRES::kSavedHeaderBytes, buffer, bytes)) {
        freePlaybackBuffer(m);
        return 0;
    }
    // Saved only on entering the mode. Going from one highlight straight to another, the ring is
    // already a playback ring, and saving it would lose the live one.
    if (!m->highlightMode) m->savedLive = m->ring;
    PRES::ReplayRing& r = m->ring;
    r.base = buffer;
    r.start = r.oldest = 0;
    // The buffer holds exactly the records, so write and limit meet at its end and the ring does
    // not wrap.
    r.write = r.endLimit = uint32_t(bytes);
    // A record repeats its length in its last two bytes, which lets the newest one be found from
    // the end: with 500 bytes and a length of 60, top is 440.
    r.top =
        bytes > 0 ? uint32_t(bytes) - uint32_t(buffer[bytes - 2] | (buffer[bytes - 1] << 8)) : 0;
    r.frames = frames;
    m->highlightA = pair;
    m->highlightB = pair + 1;
    // Both frames start as the newest; undoing the last record on the first turns it into the
    // frame before.
    std::memcpy(pair, pair + 1, sizeof *pair);
    if (bytes > 0) PRES::REPLAYPACK_apply(pair, buffer + r.top, true);
    m->highlightValid = 1;
    for (int slot = 0; slot < PRES::kReplaySlots; ++slot) {
        if (PRES::REPLAY_hooks().kitSet) PRES::REPLAY_hooks().kitSet(slot, m->savedKits[slot]);
        if (PRES::REPLAY_hooks().applyKitSet)
            PRES::REPLAY_hooks().applyKitSet(slot, h.kitSets[slot]);
    }
    // A player who has since changed place is drawn with the motion he had in the highlight.
    for (int i = 0; i < PRES::kReplayPlayerSlots; ++i)
        m->remap[i] = i;
    // A player found in another place of the recording is mapped to it: now at side 1, index 4 but
    // recorded at index 9, place 15 reads from 20. If his id is not in the recording, his place
    // keeps its own motion.
    for (int side = 0; side < 2; ++side) {
        const int count = AI::PEOPLE_playersOnPitch(side);
        for (int i = 0; i < count && i < 11; ++i) {
            const int id = AI::PEOPLE_idOf(AI::PEOPLE_playerAt(side, i));
            if (id == h.playerIds[side * 11 + i]) continue;
            for (int j = 0; j < 11; ++j)
                if (h.playerIds[side * 11 + j] == id) m->remap[side * 11 + i] = side * 11 + j;
        }
    }
    m->highlightMode = 1;
    h.playCount += 1;
    return PRES::REPLAY_startOnRing(m, replay);
}

int REPLAY_countHighlights(int minimumRating) {
    ReplayManager* m = PRES::REPLAY_manager();
    if (!m) return 0;
    int n = 0;
    for (int i = 0; i < m->highlightCount; ++i)
        if (m->highlights[i].rating >= minimumRating) ++n;
    return n;
}

// Searches from the end of the list. A limit of 1 finds highlights that have not been played yet.
int REPLAY_findHighlight(int kind, int playLimit) {
    ReplayManager* m = PRES::REPLAY_manager();
    if (!m) return -1;
    for (int i = m->highlightCount - 1; i >= 0; --i)
        if (m->highlights[i].kind == kind && m->highlights[i].playCount < playLimit) return i;
    return -1;
}

// Moves the highlights of one kind together at the position and advances it, so further calls can
// append other kinds. Kinds 3, 5, 3, 5 gathered for 5 from position 0 become 5, 5, 3, 3, with
// position 2 and a result of 2. The order within each kind is kept, and the stored frames stay put
// since an entry carries its chunk number.
int REPLAY_gatherHighlightsOfKind(int kind, int* position) {
    ReplayManager* m = PRES::REPLAY_manager();
    if (!m || !position) return 0;
    int at = *position < 0 ? 0 : *position;
    int moved = 0;
    for (int i = at; i < m->highlightCount; ++i) {
        if (m->highlights[i].kind != kind) continue;
        // A copy is needed because the shift overwrites this place.
        const PRES::HighlightEntry keep = m->highlights[i];
        for (int k = i; k > at; --k)
            m->highlights[k] = m->highlights[k - 1];
        m->highlights[at++] = keep;
        ++moved;
    }
    *position = at;
    return moved;
}

int REPLAY_getCurrentHighlight() {
    ReplayManager* m = PRES::REPLAY_manager();
    return m ? m->currentHighlight : 0;
}

// The index is taken unchecked; REPLAY_playHighlight and REPLAY_getHighlight test its range when
// they use it.
void REPLAY_setCurrentHighlight(int index) {
    if (ReplayManager* m = PRES::REPLAY_manager()) m->currentHighlight = index;
}

// When nothing qualifies, the result is the number of highlights, one past the last index, and the
// current one becomes 0.
int REPLAY_firstHighlight(int minimumRating) {
    ReplayManager* m = PRES::REPLAY_manager();
    if (!m) return 0;
    for (int i = 0; i < m->highlightCount; ++i)
        if (m->highlights[i].rating >= minimumRating) {
            m->currentHighlight = i;
            return i;
        }
    m->currentHighlight = 0;
    return m->highlightCount;
}

// Without a later match the current index stays, so a caller can see the end by comparing it
// before and after.
void REPLAY_nextHighlight(int minimumRating) {
    ReplayManager* m = PRES::REPLAY_manager();
    if (!m) return;
    for (int i = m->currentHighlight + 1; i < m->highlightCount; ++i)
        if (m->highlights[i].rating >= minimumRating) {
            m->currentHighlight = i;
            return;
        }
}

// An index of -1 means the current highlight. The pointer leads into the list, so a removal or a
// regrouping can put another highlight behind it.
const PRES::HighlightEntry* REPLAY_getHighlight(int index) {
    ReplayManager* m = PRES::REPLAY_manager();
    if (!m) return nullptr;
    if (index == -1) index = m->currentHighlight;
    return index >= 0 && index < m->highlightCount ? &m->highlights[index] : nullptr;
}

// Checks the whole image before touching the ring or the live frames, so a refusal leaves the live
// replay as it was.
bool REPLAY_loadSaved(const void* image, int bytes) {
    ReplayManager* m = PRES::REPLAY_manager();
    if (!m || !image || bytes < PRES::kSavedHeaderBytes) return false;
    const uint8_t* p = static_cast<const uint8_t*>(image);
    const int64_t records = GET32(p + 4);
    const int frames = int(GET32(p + 8));
    PRES::ReplayRing& r = m->ring;
    if (m->playing || m->highlightMode || GET32(p) != 1 || frames < 1 ||
        records > int64_t(bytes) - PRES::kSavedHeaderBytes ||
        records > int64_t(r.endLimit) - int64_t(r.start)) {
        PRINT_printf("REPLAY_loadSaved - the saved replay is damaged or larger than the ring; "
                     "not loaded\n");
        return false;
    }
    // Every record must stand whole where the next begins, and the newest must undo cleanly.
    const uint8_t* recs = p + PRES::kSavedHeaderBytes;
    int64_t at = 0;
    int64_t last = -1;
    int recordCount = 0;
    while (at < records) {
        const int size = PRES::REPLAYPACK_recordSize(recs + at, size_t(records - at));
        // A size of 0 means that no whole record stands here; the end is then not reached, and the
        // check after the loop refuses the image.
        if (size == 0) break;
        last = at;
        at += size;
        ++recordCount;
    }
    PRES::ReplayFrame newest;
    std::memcpy(&newest, p + 12, sizeof newest);
    // The undo is tried on a copy, which later serves as the older of the two live frames.
    PRES::ReplayFrame before = newest;
    if (at != records || (records > 0 && !PRES::REPLAYPACK_apply(&before, recs + last, true))) {
        PRINT_printf("REPLAY_loadSaved - the saved replay's records are damaged; not loaded\n");
        return false;
    }
    std::memcpy(r.base + r.start, recs, size_t(records));
    r.oldest = r.start;
    r.write = r.start + uint32_t(records);
    r.top = records > 0 ? r.start + uint32_t(last) : r.start;
    // Records join neighbouring frames, so 10 records can give 11 frames; a header that claims 15
    // is cut down to that.
    r.frames = frames < recordCount + 1 ? frames : recordCount + 1;
    *m->liveB = newest;
    *m->liveA = before;
    m->liveValid = 1;
    return true;
}
