// The speech library's queues, request rows, generator, bank slots and clip table.
#include "sound/speech/spch_internal.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>

namespace spch {

namespace {

// Posts fill the rows, selection turns one row into the queue's entry in phrases, and playing
// empties that entry. The posting and servicing flags in it bar a callback from re-entering those
// paths.
State gState;
// Kept apart from gState, so the host callbacks and the allocator outlast SPCH_init and
// SPCH_shutdown.
SpeechHostCallbacks gHost;
AemsAllocator gAllocator;
bool gHasAllocator = false;

// Frees the row's command copy and takes the row out of its queue's count. The head is only
// dropped to -1 when it was this row; it does not move on to another pending row, so a queue can
// have a count above 0 and no head.
void releaseRow(int r) {
    State& st = gState;
    Row& row = st.rows[r];
    release(row.command);
    row.command = nullptr;
    row.inUse = 0;
    // A row never used carries queue 255, which must not index heads or counts.
    if (row.queue < SPCH_QUEUES) {
        if (st.heads[row.queue] == r) st.heads[row.queue] = -1;
        if (st.counts[row.queue] > 0) --st.counts[row.queue];
    }
}

EventView viewOf(uint8_t* event) {
    EventView v;
    v.parse(event);
    return v;
}

// Advances the six-word state: from the low end s[5] upward each word adds the already updated
// word below it plus the carry, then the whole is incremented as one big number whose carry out of
// s[0] is lost. The result is the top word.
uint32_t step() {
    uint32_t* s = gState.s;
    uint64_t sum = uint64_t(s[4]) + s[5];
    s[4] = uint32_t(sum);
    uint32_t carry = uint32_t(sum >> 32);
    for (int i = 3; i >= 0; --i) {
        sum = uint64_t(s[i]) + s[i + 1] + carry;
        s[i] = uint32_t(sum);
        carry = uint32_t(sum >> 32);
    }
    // The increment moves up to the next word only when the current one wraps to 0.
    for (int i = 5; i >= 0; --i)
        if (++s[i] != 0) break;
    return s[0];
}

void seedGenerator(uint32_t seed) {
    State& st = gState;
    // Multiplying by 65537 adds the seed's low half into the upper half, so small seeds also
    // change the high bits.
    const uint32_t x = seed * 65537u;
    const uint32_t adds[6] = {0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu,
                              0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};
    for (int i = 0; i < 6; ++i)
        st.s[i] = x + adds[i];
    // 0xFFFF marks unused ring entries, so they do not match a smaller key.
    std::fill(std::begin(st.ringValue), std::end(st.ringValue), uint16_t(0xFFFF));
    std::fill(std::begin(st.ringKey), std::end(st.ringKey), uint16_t(0xFFFF));
    st.ringPosition = 0;
    // The remainder is signed, so the warm-up runs 1 to 63 steps: seed 5 gives remainder 5 and 27
    // steps, while seed 65535 gives x = -1, remainder -1 and 33 steps.
    const int32_t rem = int32_t(x) % 32;
    for (int i = 0; i < 32 - rem; ++i)
        step();
}

// How far back among the most recent `look` ring entries of the key the value lies (0 the most
// recent); -1 when it is not among them.
int depthInRing(uint16_t value, uint16_t key, int look) {
    const State& st = gState;
    int seen = 0;
    for (int back = 1; back <= 32 && seen < look; ++back) {
        const uint32_t at = (st.ringPosition + 32u - uint32_t(back)) % 32u;
        if (st.ringKey[at] != key) continue;
        if (st.ringValue[at] == value) return seen;
        ++seen;
    }
    return -1;
}

// The selection pass of a queue over its rows (restricted to the follow-up list when given);
// the winning row or -1.
int selectionPass(int queue, const EventView* followUps) {
    State& st = gState;
    // The lead ages each request by leadTicks, so one that would expire within that time is
    // already dropped here.
    const uint32_t nowLead = now() + st.leadTicks;
    int winner = -1, winPriority = 0;
    uint32_t winAge = 0;
    uint16_t winSequence = 0;
    for (int r = 0; r < SPCH_CHANNELS; ++r) {
        Row& row = st.rows[r];
        if (!row.inUse || row.queue != queue) continue;
        const EventView ev = viewOf(row.event);
        if (followUps) {
            bool listed = false;
            for (int i = 0; i < followUps->followUpCount() && !listed; ++i)
                listed = followUps->followUp(i) == ev.index;
            if (!listed) continue;
        }
        // Unsigned subtraction keeps the age right when the tick counter wraps.
        const uint32_t age = nowLead - row.postTime;
        // A time-to-live of 0 means the request does not expire; an age equal to the time-to-live
        // still passes.
        if (ev.ttl != 0 && uint32_t(ev.ttl) < age) {
            releaseRow(r);
            continue;
        }
        // In mode 1 a flagged event below its bank's threshold is skipped, not released, so it can
        // still win once the mode changes.
        if (st.modes[queue] == 1 && (ev.flags & SPCH_EVENT_THRESHOLD)) {
            int slot = -1;
            findEvent(row.command[0], &slot);
            if (slot >= 0 && ev.priority < BankView{st.banks[slot].image}.threshold()) continue;
        }
        // Higher priority wins, then the younger request, then the later one of the same tick. Of
        // two rows with priority 5 and ages 10 and 30, the one aged 10 wins.
        const bool better = winner < 0 || ev.priority > winPriority ||
                            (ev.priority == winPriority &&
                             (age < winAge || (age == winAge && row.sequence > winSequence)));
        if (better) {
            winner = r;
            winPriority = ev.priority;
            winAge = age;
            winSequence = row.sequence;
        }
    }
    return winner;
}

// Builds once, then lets the retry callback decide: a negative answer gives up, 0 allows one last
// build, and 1 or more allows a build and another question if that fails. Nothing here limits the
// attempts, so the callback has to end them, using the attempt number that counts from 0.
bool buildWithRetries(int queue, Row& row) {
    State& st = gState;
    if (buildPhrase(queue, row.command, row.argCount)) return true;
    if (!st.retry) return false;
    for (int attempt = 0;; ++attempt) {
        const int answer = st.retry(attempt, row.command);
        if (answer < 0) return false;
        if (buildPhrase(queue, row.command, row.argCount)) return true;
        if (answer < 1) return false;
    }
}

// Picks and builds the queue's next request; true when a phrase now waits in the phrase state.
bool selectNext(int queue) {
    State& st = gState;
    // Each turn that continues has released a row first, so the loop ends at the latest when the
    // queue is empty.
    for (;;) {
        if (queue < 0 || queue >= SPCH_QUEUES || st.counts[queue] == 0) return false;
        int winner = -1;
        // If the last event names follow-ups, pending requests for those come first whatever their
        // priority; the open pass below runs only when none of them qualifies.
        if (st.lastEvent[queue] != -1) {
            uint8_t* last = findEvent(st.lastEvent[queue], nullptr);
            if (last) {
                const EventView lv = viewOf(last);
                if (lv.flags & SPCH_EVENT_FOLLOW_UP) winner = selectionPass(queue, &lv);
            }
        }
        if (winner < 0) winner = selectionPass(queue, nullptr);
        if (winner < 0) return false;
        Row& row = st.rows[winner];
        // Any answer but 1 discards the request; it is not kept for a later call.
        if (st.ready && st.ready(&row.command[0]) != 1) {
            releaseRow(winner);
            continue;
        }
        clearPhrase(queue);
        if (!buildWithRetries(queue, row)) {
            releaseRow(winner);
            continue;
        }
        // Choosing a request makes the queue's older ones stale, so they go unless their event has
        // the keep flag. Newer requests stay pending even if their priority is lower.
        for (int r = 0; r < SPCH_CHANNELS; ++r) {
            Row& other = st.rows[r];
            if (r == winner || !other.inUse || other.queue != queue) continue;
            const bool older = other.postTime < row.postTime ||
                               (other.postTime == row.postTime && other.sequence < row.sequence);
            if (older && !(viewOf(other.event).flags & SPCH_EVENT_KEEP)) releaseRow(r);
        }
        // Released only after the build, which reads the command that this frees.
        releaseRow(winner);
        return true;
    }
}

bool initialised() {
    return gState.marker == SPCH_RUNNING_MARKER;
}

// Posts a command copy (event id, then count arguments); the copy is the library's from here on.
int post(int32_t* command, int count) {
    State& st = gState;
    if (!command) return 0;
    // The posting flag refuses a post made from a callback that runs inside another post. The copy
    // is still freed, as the caller has given it up.
    if (!initialised() || st.posting) {
        release(command);
        return 0;
    }
    st.posting = true;
    int accepted = 0;
    int slot = -1;
    uint8_t* event = findEvent(command[0], &slot);
    do {
        if (!event) break;
        const EventView ev = viewOf(event);
        // The draw is 0 to 99 and passes when it is not above the chance: 99 accepts each draw, 50
        // accepts 0 to 50, and a negative chance accepts none. Key -1 keeps this draw out of the
        // repeat ring.
        if (int(SPCH_random(100, -1)) > ev.chance) break;
        const int queue = st.banks[slot].queue;
        const uint32_t t = now();
        // A row is sought in three steps, each only if the one before found none: a free row, an
        // expired row of any queue, then a row of the same queue whose priority is not above the
        // new one's. Failing all three, the post is refused.
        int r = -1;
        for (int i = 0; i < SPCH_CHANNELS && r < 0; ++i)
            if (!st.rows[i].inUse) r = i;
        for (int i = 0; i < SPCH_CHANNELS && r < 0; ++i) {
            // Reached only when no row is free, so each row has an event to view.
            const EventView other = viewOf(st.rows[i].event);
            if (other.ttl != 0 && t - st.rows[i].postTime > uint32_t(other.ttl)) {
                releaseRow(i);
                r = i;
            }
        }
        for (int i = 0; i < SPCH_CHANNELS && r < 0; ++i) {
            if (st.rows[i].queue != queue) continue;
            // Takes the first match in row order, not the lowest priority; an equal priority also
            // gives way.
            if (viewOf(st.rows[i].event).priority <= ev.priority) {
                releaseRow(i);
                r = i;
            }
        }
        if (r < 0) break;
        Row& row = st.rows[r];
        row.postTime = t;
        // Numbers posts of the same tick 0, 1, 2 and so on, so that selection can order them. The
        // anyPost flag keeps a first post at tick 0 from being taken for a repeat of the zeroed
        // lastPostTime.
        row.sequence = (st.anyPost && t == st.lastPostTime) ? uint16_t(st.lastSequence + 1) : 0;
        st.anyPost = true;
        st.lastPostTime = t;
        st.lastSequence = row.sequence;
        row.event = event;
        row.queue = uint8_t(queue);
        release(row.command);
        row.command = command;
        row.argCount = int16_t(count);
        // The row owns the copy now; clearing the pointer keeps the release at the end from
        // freeing it.
        command = nullptr;
        row.inUse = 1;
        ++st.counts[queue];
        // The head is the newest request, not the next to play; SPCH_stopQueue relies on this.
        st.heads[queue] = r;
        accepted = 1;
        // The head was just set to this row, so this builds and plays it at once, past the
        // selection. During a service call SPCH_stopQueue does nothing and the request stays
        // queued.
        if (ev.flags & SPCH_EVENT_INTERRUPT) SPCH_stopQueue(queue);
    } while (false);
    release(command);
    st.posting = false;
    return accepted;
}

// Makes the block of count + 1 words that post takes over: the event id, then the arguments, or
// zeros when none are given. Returns null when allocation fails, which post answers with 0.
int32_t* copyCommand(int32_t eventId, int count, const int32_t* arguments) {
    if (count < 0) count = 0;
    int32_t* words = static_cast<int32_t*>(alloc(uint32_t(count + 1) * 4));
    if (!words) return nullptr;
    words[0] = eventId;
    for (int i = 0; i < count; ++i)
        words[i + 1] = arguments ? arguments[i] : 0;
    return words;
}

} // namespace

State& state() {
    return gState;
}

// Without a host tick source time stands at 0, and requests then age by the lead alone.
uint32_t now() {
    return gHost.ticks ? gHost.ticks() : 0;
}

void* alloc(uint32_t bytes) {
    if (!gHasAllocator || !gAllocator.alloc) return nullptr;
    return gAllocator.alloc(gAllocator.self, bytes, 4, -1);
}

// Uses the allocator set at this moment, so it must be the one that made the block.
void release(void* block) {
    if (block && gHasAllocator && gAllocator.free) gAllocator.free(gAllocator.self, block);
}

// Splits the id into bank, group and index: 0x02010005 is bank 2, group 1, index 5. The index is
// compared with the number stored in each event, not with its position in the table.
uint8_t* findEvent(int32_t eventId, int* slot) {
    const State& st = gState;
    const int bank = int(uint32_t(eventId) >> 24), group = int(uint32_t(eventId) >> 16 & 0xFF);
    const int index = int(uint32_t(eventId) & 0xFFFF);
    for (int b = 0; b < SPCH_BANK_SLOTS; ++b) {
        uint8_t* image = st.banks[b].image;
        if (!image || image[8] != bank || image[9] != group) continue;
        const BankView bv{image};
        for (int e = 0; e < bv.events(); ++e) {
            uint8_t* event = bv.event(e);
            if (rd16(event) == index) {
                if (slot) *slot = b;
                return event;
            }
        }
        // SPCH_addBank refuses a second bank with the same bank and group, so no later slot can
        // match.
        return nullptr;
    }
    return nullptr;
}

namespace {

int compareClip(const uint8_t* header, int id, int subId) {
    const int hid = rd16(header), hsub = rd16(header + 2);
    if (hid != id) return hid < id ? -1 : 1;
    if (hsub != subId) return hsub < subId ? -1 : 1;
    return 0;
}

// The first table index whose clip is not below (id, sub id).
int lowerBound(int id, int subId) {
    const State& st = gState;
    int lo = 0, hi = st.clipCount;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (compareClip(st.clips[mid].header, id, subId) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

int findClip(int id, int subId) {
    const State& st = gState;
    if (!st.clips) return -1;
    const int at = lowerBound(id, subId);
    return at < st.clipCount && compareClip(st.clips[at].header, id, subId) == 0 ? at : -1;
}

int findClipById(int id) {
    const State& st = gState;
    if (!st.clips) return -1;
    // Sub ids are unsigned, so 0 leads to the id's first entry.
    const int at = lowerBound(id, 0);
    return at < st.clipCount && rd16(st.clips[at].header) == id ? at : -1;
}

// Searches linearly, since the table is ordered by clip id and not by key.
int findClipByKey(int32_t key) {
    const State& st = gState;
    for (int i = 0; st.clips && i < st.clipCount; ++i)
        if (st.clips[i].key == key) return i;
    return -1;
}

void choosePartition(const ClipView& clip, bool clearFirst) {
    if (!clip.useOnce) return;
    const int p = clip.base[clip.partitionsAt];
    if (p == 0) return;
    // Without clearing, parts marked available earlier stay so next to the new one.
    if (clearFirst)
        for (int j = 0; j < clip.samples; ++j)
            clip.setAvailable(j, false);
    const int n = clip.samples;
    const int d = int(gState.seed % uint32_t(p));
    // The first c parts are one sample longer. For 10 samples in 3 parts, e = 3 and c = 1, so the
    // parts start at 0, 4 and 7; seed 5 picks part 2, samples 7 to 9. With more parts than
    // samples, some parts are empty.
    const int e = n / p, c = n % p;
    auto partStart = [&](int part) { return part <= c ? part * (e + 1) : c + part * e; };
    const int from = partStart(d), to = std::min(n, partStart(d + 1));
    for (int j = from; j < to; ++j)
        clip.setAvailable(j, true);
}

} // namespace spch

using namespace spch;

// The interface is copied, so the caller's struct need not outlive the call. With null, alloc
// fails and release does nothing, so pending requests should be gone before it is changed.
void SPCH_setMemoryInterface(const AemsAllocator* allocator) {
    gHasAllocator = allocator != nullptr;
    if (allocator) gAllocator = *allocator;
}

const AemsAllocator* SPCH_getMemoryInterface() {
    return gHasAllocator ? &gAllocator : nullptr;
}

SpeechHostCallbacks* SPCH_getHostCallbacks() {
    return &gHost;
}

// Gives the bytes of one second: the full rate, a tenth for format 1, two sevenths for format 2.
// For rate 22050 at 16 bits these are 44100, 4410 and 12600. Divisions round down.
int SPCH_getBufferBytes(int rate, int bits, int format) {
    if (format == 1) return rate * bits / 80;
    if (format == 2) return (rate * bits / 8 * 2) / 7;
    return rate * bits / 8;
}

int SPCH_init(SpchDataCallback callback, uint32_t seed, uint32_t unit) {
    if (!gHasAllocator) return 0;
    State& st = gState;
    // Shutting down first frees the pending command copies and unlinks the banks, whose pointers
    // the reset below would lose.
    if (initialised()) SPCH_shutdown();
    // This also clears the lead, the queue modes, the callbacks and the clip table, so they have
    // to be set after SPCH_init.
    st = State{};
    st.data = callback;
    st.seed = seed;
    st.unit = unit;
    seedGenerator(seed);
    for (int q = 0; q < SPCH_QUEUES; ++q) {
        // Zero would name row 0 as the head, hence -1 for none.
        st.heads[q] = -1;
        st.lastEvent[q] = -1;
        for (SlotEntry& e : st.phrases[q].slots)
            e = {-1, -1, -1, 0};
    }
    for (Row& row : st.rows)
        row.queue = 255;
    st.marker = SPCH_RUNNING_MARKER;
    return 1;
}

// Needs the allocator still in place to free the commands. Bank images, clip headers and the clip
// table are only let go, not freed.
void SPCH_shutdown() {
    State& st = gState;
    if (!initialised()) return;
    // Pending command copies are freed here too, so that a caller that skips SPCH_stopAll
    // leaks nothing.
    SPCH_stopAll();
    for (BankSlot& b : st.banks)
        if (b.image) unlinkBank(b);
    for (int q = 0; q < SPCH_QUEUES; ++q)
        clearPhrase(q);
    st.marker = 0;
    st.data = nullptr;
    st.condition = nullptr;
    st.variable = nullptr;
    st.ready = nullptr;
    st.retry = nullptr;
    st.clips = nullptr;
    st.clipCapacity = st.clipCount = st.nextKey = 0;
    for (BankSlot& b : st.banks)
        b = BankSlot{};
}

bool SPCH_isInitialised() {
    return initialised();
}

SpchDataCallback SPCH_getDataCallback() {
    return initialised() ? gState.data : nullptr;
}

void SPCH_setReadyCallback(SpchReadyCallback callback) {
    if (initialised()) gState.ready = callback;
}

void SPCH_setConditionCallbacks(SpchConditionCallback condition, SpchVariableCallback variable) {
    if (!initialised()) return;
    gState.condition = condition;
    gState.variable = variable;
}

void SPCH_setRetryCallback(SpchRetryCallback callback) {
    if (initialised()) gState.retry = callback;
}

int SPCH_clearCallbacks() {
    State& st = gState;
    st.data = nullptr;
    st.condition = nullptr;
    st.variable = nullptr;
    st.ready = nullptr;
    st.retry = nullptr;
    return 0;
}

void SPCH_setOption(uint32_t leadTicks) {
    gState.leadTicks = leadTicks;
}

void SPCH_setQueueMode(int mode, int queue) {
    if (queue >= 0 && queue < SPCH_QUEUES) gState.modes[queue] = mode;
}

// Picks the available part of each use-once clip anew from the new seed. The random generator is
// not reseeded and carries on from where it was.
void SPCH_setSeed(uint32_t seed) {
    State& st = gState;
    if (!initialised()) return;
    st.seed = seed;
    for (int i = 0; st.clips && i < st.clipCount; ++i) {
        ClipView clip;
        if (clip.parse(st.clips[i].header)) choosePartition(clip, true);
    }
}

// Group and index are cut to 8 and 16 bits, so that neither spills into the field above; findEvent
// takes the same layout apart.
int32_t SPCH_makeEventId(int bank, int group, int index) {
    return int32_t(uint32_t(bank) << 24 | (uint32_t(group) << 16 & 0xFFFFFFu) |
                   (uint32_t(index) & 0xFFFFu));
}

void SPCH_getBankIds(const void* bank, int* outBank, int* outGroup) {
    const uint8_t* b = static_cast<const uint8_t*>(bank);
    if (outBank) *outBank = b ? b[8] : 0;
    if (outGroup) *outGroup = b ? b[9] : 0;
}

// Registers the image in place, so it must stay writable and alive until removed. Returns 0 for a
// bad queue or header, a bank and group already registered, or no free slot.
int SPCH_addBank(void* bank, int queue) {
    State& st = gState;
    if (queue < 0 || queue >= SPCH_QUEUES || !bank) return 0;
    uint8_t* image = static_cast<uint8_t*>(bank);
    if (image[0] != 3 || image[1] != 16) return 0;
    int taken = -1;
    bool duplicate = false;
    for (const BankSlot& b : st.banks)
        if (b.image && b.image[8] == image[8] && b.image[9] == image[9]) duplicate = true;
    for (int b = 0; b < SPCH_BANK_SLOTS && !duplicate && taken < 0; ++b)
        if (!st.banks[b].image) taken = b;
    if (taken >= 0) {
        st.banks[taken].image = image;
        st.banks[taken].queue = queue;
    }
    // Sets the variables of each bank on the queue back to 255, not just those of the new one.
    for (const BankSlot& b : st.banks) {
        if (!b.image || b.queue != queue) continue;
        const BankView bv{b.image};
        std::memset(bv.variables(), 255, size_t(bv.variableCount()));
    }
    // Only a registered bank is linked: a refused image is the caller's to free, and listeners
    // left in the registry's lists would point into it.
    if (taken >= 0 && image[11] == 0) linkBank(st.banks[taken], taken);
    return taken >= 0 ? 1 : 0;
}

int SPCH_addBank0(void* bank) {
    return SPCH_addBank(bank, 0);
}

// Both the image and the queue it was added with must match, otherwise nothing changes and the
// result is 0.
int SPCH_removeBank(const void* bank, int queue) {
    State& st = gState;
    for (BankSlot& b : st.banks) {
        if (b.image != bank || b.queue != queue || !bank) continue;
        // The caller frees the image next: its listeners leave the registry's lists first.
        unlinkBank(b);
        b = BankSlot{};
        return 1;
    }
    return 0;
}

int SPCH_getClipTableBytes(int entries) {
    return entries * int(sizeof(SpeechClipEntry));
}

// The table stays the caller's memory and must have room for capacity entries. A null table is
// refused and leaves the current one in use.
int SPCH_setClipTable(int capacity, SpeechClipEntry* entries) {
    State& st = gState;
    if (!entries) return 0;
    st.clips = entries;
    st.clipCapacity = capacity;
    // The entries are cleared, so none of them counts any more (keys still never repeat).
    st.clipCount = 0;
    std::memset(static_cast<void*>(entries), 0, size_t(capacity) * sizeof(SpeechClipEntry));
    return 1;
}

// Inserts the header at its sorted place and returns its key, or -1 without a table, for an id and
// sub id already present, or when full. Keys stay valid as entries shift, while table indices do
// not.
int32_t SPCH_addClip(uint8_t* header) {
    State& st = gState;
    if (!st.clips || !header) return -1;
    const int id = rd16(header), sub = rd16(header + 2);
    const int at = lowerBound(id, sub);
    if (at < st.clipCount && compareClip(st.clips[at].header, id, sub) == 0) return -1;
    if (at >= st.clipCapacity || st.clipCount >= st.clipCapacity) return -1;
    ClipView clip;
    // Availability bits already set in the header are kept here, unlike in SPCH_setSeed.
    if (clip.parse(header)) choosePartition(clip, false);
    std::memmove(st.clips + at + 1, st.clips + at,
                 size_t(st.clipCount - at) * sizeof(SpeechClipEntry));
    st.clips[at] = {st.nextKey, header};
    ++st.clipCount;
    return st.nextKey++;
}

void SPCH_removeClip(int32_t key) {
    State& st = gState;
    const int at = findClipByKey(key);
    if (at < 0) return;
    // Closes the gap so the table stays sorted: removing index 2 of 5 moves two entries down.
    std::memmove(st.clips + at, st.clips + at + 1,
                 size_t(st.clipCount - at - 1) * sizeof(SpeechClipEntry));
    --st.clipCount;
}

uint8_t* SPCH_findClip(int32_t key) {
    if (!initialised()) return nullptr;
    const int at = findClipByKey(key);
    return at < 0 ? nullptr : gState.clips[at].header;
}

void SPCH_resetClipHistory(int32_t key) {
    const int at = findClipByKey(key);
    if (at < 0) return;
    ClipView clip;
    if (!clip.parse(gState.clips[at].header) || clip.history == 0) return;
    clip.base[clip.historyAt] = 0;
    std::memset(clip.base + clip.historyAt + 1, 0xFF, size_t(clip.history));
}

// Takes at most 15 arguments and drops the rest; each must be passed as a 32-bit integer, since
// va_arg reads it as one.
int SPCH_postCommand(int32_t eventId, int count, ...) {
    int32_t arguments[15] = {};
    if (count > 15) count = 15;
    va_list list;
    va_start(list, count);
    for (int i = 0; i < count; ++i)
        arguments[i] = va_arg(list, int32_t);
    va_end(list);
    return post(copyCommand(eventId, count, arguments), count < 0 ? 0 : count);
}

int SPCH_postCommandArray(int32_t eventId, int count, const int32_t* arguments) {
    return post(copyCommand(eventId, count, arguments), count < 0 ? 0 : count);
}

int SPCH_service(int queue) {
    State& st = gState;
    if (!initialised() || st.servicing || queue < 0 || queue >= SPCH_QUEUES) return 0;
    st.servicing = true;
    int played = 0;
    // A phrase still active from an earlier call goes on before a new request is selected.
    if (st.phrases[queue].active || selectNext(queue)) played = playPhrase(queue);
    st.servicing = false;
    return played;
}

// Replaces the queue's current phrase with its newest request and plays that at once, without the
// ready or retry callbacks. Other pending requests stay. Does nothing without a head or during a
// service call.
void SPCH_stopQueue(int queue) {
    State& st = gState;
    if (!initialised() || st.servicing || queue < 0 || queue >= SPCH_QUEUES) return;
    const int head = st.heads[queue];
    if (head < 0 || head >= SPCH_CHANNELS) return;
    st.servicing = true;
    clearPhrase(queue);
    Row& row = st.rows[head];
    const bool built = buildPhrase(queue, row.command, row.argCount);
    // The build needs the row's command, so the row is released only after it, and whether or not
    // the build succeeded.
    releaseRow(head);
    if (built) playPhrase(queue);
    st.servicing = false;
}

// Drops the pending requests and the follow-up and repeat memory of each queue. A phrase already
// built is not touched and can still play at the next service call.
void SPCH_stopAll() {
    State& st = gState;
    for (int r = 0; r < SPCH_CHANNELS; ++r)
        if (st.rows[r].inUse) releaseRow(r);
    for (int q = 0; q < SPCH_QUEUES; ++q) {
        st.heads[q] = -1;
        st.counts[q] = 0;
        st.lastEvent[q] = -1;
        st.repeats[q] = 0;
    }
}

int SPCH_getQueueCount(int queue) {
    return queue >= 0 && queue < SPCH_QUEUES ? gState.counts[queue] : 0;
}

// Looks at the head alone, so it can answer 0 while SPCH_getQueueCount is above 0.
int SPCH_queueHasRequest(int queue) {
    if (queue < 0 || queue >= SPCH_QUEUES) return 0;
    const int head = gState.heads[queue];
    return head >= 0 && head < SPCH_CHANNELS ? 1 : 0;
}

// Asks the ready callback with 0 in place of an event id; with no callback the answer is 1.
int SPCH_isReady() {
    const int32_t none = 0;
    return gState.ready ? gState.ready(&none) : 1;
}

uint32_t SPCH_random(uint32_t n, int key) {
    State& st = gState;
    // Scales the top 16 bits of a step to 0 to n - 1: with n = 100, a top half of 0x8000 gives 50.
    auto draw = [&] { return uint16_t((uint64_t(n) * (step() >> 16)) >> 16); };
    uint16_t candidate = draw();
    if (key == -1) return candidate;
    const uint16_t k = uint16_t(key);
    // At most half the range counts as recent, so other values remain to be drawn: n = 6 looks
    // back 3 entries, and n = 1 looks back none.
    const int look = int(std::min<uint32_t>(n / 2, 10));
    int bestDepth = depthInRing(candidate, k, look);
    uint16_t best = candidate;
    // Redraws up to 31 times until a value is not recent; failing that, the one used longest ago
    // among those drawn is kept.
    for (int tries = 1; bestDepth >= 0 && tries < 32; ++tries) {
        candidate = draw();
        const int depth = depthInRing(candidate, k, look);
        if (depth < 0 || depth > bestDepth) {
            best = candidate;
            bestDepth = depth;
        }
    }
    st.ringValue[st.ringPosition] = best;
    st.ringKey[st.ringPosition] = k;
    st.ringPosition = (st.ringPosition + 1) % 32;
    return best;
}
