// Speech banks and clip headers: the views of their records, the checks an image passes before
// it is registered, and building and playing a phrase.
#include "sound/speech/spch_internal.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace spch {

namespace {

// Argument k of a command (word 0 is the event id); 0 past the posted count, so that an index in
// a bank never reads beyond the words that were posted.
int32_t arg(const int32_t* command, int argCount, int k) {
    // Argument 0 also gives 0, so the event id is never taken for an argument.
    return k >= 1 && k <= argCount ? command[k] : 0;
}

// Combinations the choosing step tries before it gives up on a phrase.
constexpr int kMaxCombinations = 1 << 16;
// One table of this size is shared by all slots of a phrase.
constexpr int kMaxCandidates = 200;
// Ends the collecting of a phrase whose slots wait for each other. Where progress is possible,
// each pass settles at least one slot, so 12 slots need at most 12 passes.
constexpr int kMaxPasses = 199;

} // namespace

// Reads only the 12 fixed bytes and works out where the tables lie from their counts, as offsets
// from the event. It checks nothing against the image; checkEvent does that. With 3 phrases, 2
// conditions, 1 mask and no signatures, the conditions start at 20, the required bits at 28, the
// care bits at 31, the masks at 36 and the follow-up list at 40.
bool EventView::parse(uint8_t* event) {
    base = event;
    index = rd16(event);
    ttl = rd16(event + 2);
    priority = rd16(event + 4);
    phrases = event[6];
    conditions = event[7];
    limit = event[8] & 15;
    masks = event[8] >> 4;
    chance = int8_t(event[9]);
    flags = event[10];
    argCount = event[11];
    // One bit per condition, rounded up to whole bytes, for each phrase.
    maskBytes = (conditions + 7) / 8;
    conditionsAt = align4(12 + 2 * size_t(phrases));
    requiredAt = align4(conditionsAt + 3 * size_t(conditions));
    careAt = requiredAt + size_t(maskBytes) * size_t(phrases);
    masksAt = align4(careAt + size_t(maskBytes) * size_t(phrases));
    presenceAt = align4(masksAt + 3 * size_t(masks));
    size_t at = presenceAt;
    if (flags & SPCH_EVENT_SIGNATURES) {
        signaturesAt = presenceAt + 4;
        at = align4(signaturesAt + 2 * size_t(phrases));
    }
    followUpAt = at;
    end = at;
    return true;
}

// Puts condition 0 in bit 31, the same order in which buildPhrase collects its results. A single
// mask byte A0 gives A0000000, which names conditions 0 and 2. Mask bytes after the fourth are not
// used.
uint32_t EventView::maskWord(size_t at, int p) const {
    const uint8_t* m = base + at + size_t(maskBytes) * size_t(p);
    uint32_t w = 0;
    for (int i = 0; i < std::min(maskBytes, 4); ++i)
        w |= uint32_t(m[i]) << (24 - 8 * i);
    return w;
}

// The mask count comes from the event, because the phrase record doesn't hold it, and the place of
// the variables depends on it.
void PhraseView::parse(uint8_t* phrase, int masks) {
    base = phrase;
    // The weight is a 5-bit number scaled by a power of four: byte 45 (hex) is 5 << 4 = 80. The
    // largest is 31 << 14 = 507904, so even 255 phrases sum well within 32 bits.
    const int b = phrase[0] & 31, e = phrase[0] >> 5;
    weight = b << (2 * e);
    chance = phrase[1];
    // Six bits allow up to 63 slots, more than SPCH_MAX_SLOTS, so code that walks the slots must
    // test the count first.
    slots = phrase[2] >> 2;
    modeRule = phrase[2] & 3;
    variables = phrase[3];
    requiredAt = align4(8 + size_t(slots));
    variablesAt = requiredAt + 4 * size_t(masks);
    end = variablesAt + 4 * size_t(variables);
}

// Works out the table places from the counts and returns false when they don't fit in `bytes`.
// Places of optional tables are set only when the header has them, so test useOnce or history
// before using them.
bool ClipView::parse(uint8_t* header, size_t bytes) {
    if (bytes < 12) return false;
    base = header;
    id = rd16(header);
    subId = rd16(header + 2);
    useOnce = header[4] & 0x80;
    attributes = header[4] & 0x7F;
    samples = header[5];
    history = header[6];
    // Sample starts and the end position are counted in this unit, from 256 up to 65536 bytes.
    unit = 256u * (uint32_t(header[7]) + 1);
    endPosition = rd16(header + 8);
    variants = rd16(header + 10);
    unionAt = align4(12 + size_t(2 + attributes) * size_t(samples));
    size_t at = unionAt + 4 * size_t(attributes);
    if (useOnce) {
        partitionsAt = at;
        // One leading byte, then one bit per sample.
        at += 1 + (size_t(samples) + 7) / 8;
    }
    if (history) {
        historyAt = at;
        // The position byte, then the ring of sample numbers.
        at += 1 + size_t(history);
    }
    presenceAt = at;
    // FFFF means no variants. Otherwise this is a bit table of variants by samples, packed without
    // padding between rows.
    if (variants != 0xFFFF) at += (size_t(variants) * size_t(samples) + 7) / 8;
    end = at;
    return end <= bytes;
}

// The start is stored high byte first, at the head of a record that also holds one byte per
// attribute.
uint32_t ClipView::start(int j) const {
    const uint8_t* p = base + 12 + size_t(j) * size_t(2 + attributes);
    return uint32_t(p[0] << 8 | p[1]);
}

bool ClipView::available(int j) const {
    return base[partitionsAt + 1 + size_t(j) / 8] >> (j % 8) & 1;
}

// The method is const only for the view: the bit changes in the caller's header and stays changed
// after the view is gone.
void ClipView::setAvailable(int j, bool on) const {
    uint8_t& b = base[partitionsAt + 1 + size_t(j) / 8];
    b = on ? uint8_t(b | 1 << (j % 8)) : uint8_t(b & ~(1 << (j % 8)));
}

// Rows aren't aligned to bytes: with 10 samples, variant 2 and sample 3 is bit 23, the top bit of
// byte 2.
bool ClipView::inVariant(int v, int j) const {
    const size_t bit = size_t(v) * size_t(samples) + size_t(j);
    return base[presenceAt + bit / 8] >> (bit % 8) & 1;
}

// Each variant repeats the whole sample layout after the one before. With a unit of 2048, start 3,
// end position 20 and variant 2, the offset is 6144 + 81920 = 88064. No variant (-1) reads the
// same place as variant 0.
uint32_t ClipView::sampleOffset(int j, int variant) const {
    return start(j) * unit + uint32_t(variant > 0 ? variant : 0) * endPosition * unit;
}

// A sample runs to the start of the next one, and the last to the end position. Equal starts give
// a sample of 0 bytes.
uint32_t ClipView::sampleBytes(int j) const {
    const uint32_t from = start(j), to = j + 1 < samples ? start(j + 1) : endPosition;
    return to > from ? (to - from) * unit : 0;
}

namespace {

// Carries the image, its size and the failure text through the nested checks. fail() returns false
// so that a check can report and leave in one statement.
struct Checker {
    const uint8_t* image;
    size_t bytes;
    const char* message = nullptr;
    // Byte ranges [from, to) of what the bank's records hold, and of the variables playing
    // writes into the image (the bank's and each phrase's): a write must never land on a record
    // the check has read.
    std::vector<std::pair<size_t, size_t>> records = {}, variables = {};
    bool fail(const char* why) {
        message = why;
        return false;
    }
    // `at` is tested first, so the subtraction can't wrap; adding `at` and `length` could overflow
    // on a large length.
    bool inside(size_t at, size_t length) const { return at <= bytes && length <= bytes - at; }
    void record(size_t at, size_t length) {
        if (length) records.push_back({at, at + length});
    }
    void variable(size_t at, size_t length) {
        if (length) variables.push_back({at, at + length});
    }
    // Whether a variable shares a byte with a record.
    bool variablesOverlapRecords() {
        std::sort(records.begin(), records.end());
        // The furthest end of the records up to each one (records may nest or overlap).
        std::vector<size_t> reach(records.size());
        // Sorting by start isn't enough: with records [0,100) and [10,20), a variable at [50,54)
        // lies past the end of its nearest predecessor but inside the first record. The running
        // maximum, 100, catches that.
        for (size_t i = 0; i < records.size(); ++i)
            reach[i] = std::max(i ? reach[i - 1] : 0, records[i].second);
        for (const auto& [from, to] : variables) {
            // Finds the first record that starts at or after the variable. It overlaps if it
            // starts before the variable's end; the records before it overlap if their furthest
            // end passes the variable's start.
            const size_t next = size_t(
                std::lower_bound(records.begin(), records.end(), std::pair{from, size_t(0)}) -
                records.begin());
            if (next < records.size() && records[next].first < to) return true;
            if (next > 0 && reach[next - 1] > from) return true;
        }
        return false;
    }
};

// Checks an 8-byte slot and its 8-byte constraints, and that the variables they name exist.
// Playing indexes variables with these numbers untested, so a new source that uses them must be
// added here.
bool checkSlot(Checker& c, size_t slotAt, const EventView& ev, const PhraseView& ph,
               int bankVariables) {
    if (!c.inside(slotAt, 8)) return c.fail("a slot lies outside the bank");
    const int n = int8_t(c.image[slotAt + 4]);
    if (n < 0) return c.fail("a slot has a negative constraint count");
    if (!c.inside(slotAt + 8, 8 * size_t(n)))
        return c.fail("a slot's constraints run past the bank");
    c.record(slotAt, 8 + 8 * size_t(n));
    for (int i = 0; i < n; ++i) {
        const uint8_t* k = c.image + slotAt + 8 + 8 * size_t(i);
        const int source = k[4], variable = k[6];
        // Argument numbers need no check, because arg() gives 0 for words that were not posted.
        if (source != SPCH_SOURCE_ASSIGN && source != SPCH_SOURCE_VARIABLE) continue;
        // Bit 7 selects the phrase's variables: 82 (hex) is phrase variable 2 and needs at least 3
        // of them, while 02 is bank variable 2.
        const bool phraseVariable = variable & 0x80;
        const int number = variable & 0x7F;
        if (phraseVariable ? variable - 0x80 >= ph.variables : number >= bankVariables)
            return c.fail("a constraint names a variable the phrase or bank does not have");
    }
    (void)ev;
    return true;
}

// Checks an event with its phrases and slots, and notes which bytes are records and which are
// variables. Each count is read only after the bytes holding it are known to be inside the image.
bool checkEvent(Checker& c, size_t eventAt, int bankVariables) {
    if (!c.inside(eventAt, 12)) return c.fail("an event record lies outside the bank");
    EventView ev;
    ev.parse(const_cast<uint8_t*>(c.image + eventAt));
    if (!c.inside(eventAt, ev.followUpAt)) return c.fail("an event's tables run past the bank");
    size_t end = ev.followUpAt;
    if (ev.flags & SPCH_EVENT_FOLLOW_UP) {
        if (!c.inside(eventAt + ev.followUpAt, 2))
            return c.fail("a follow-up list runs past the bank");
        // A follow-up list is two bytes, the first its count, then two bytes per entry: 3 entries
        // take 8 bytes.
        end += 2 + 2 * size_t(c.image[eventAt + ev.followUpAt]);
    }
    if (!c.inside(eventAt, end)) return c.fail("an event's tables run past the bank");
    c.record(eventAt, end);
    for (int p = 0; p < ev.phrases; ++p) {
        // Phrase places are counted in 4-byte words from the start of the event: 10 means byte 40.
        const size_t phraseAt = eventAt + size_t(rd16(c.image + eventAt + 12 + 2 * size_t(p))) * 4;
        if (!c.inside(phraseAt, 8)) return c.fail("a phrase record lies outside the bank");
        PhraseView ph;
        ph.parse(const_cast<uint8_t*>(c.image + phraseAt), ev.masks);
        // Noted even for a phrase with too many slots, since buildPhrase reads the weight and slot
        // count of every phrase.
        c.record(phraseAt, 8);
        if (ph.slots > SPCH_MAX_SLOTS) continue; // such a phrase always fails; never read
        if (!c.inside(phraseAt, ph.end)) return c.fail("a phrase record runs past the bank");
        // The record ends where the variables begin; those are the part that collecting and
        // choosing write.
        c.record(phraseAt, ph.variablesAt);
        c.variable(phraseAt + ph.variablesAt, ph.end - ph.variablesAt);
        for (int s = 0; s < ph.slots; ++s)
            if (!checkSlot(c, phraseAt + size_t(c.image[phraseAt + 8 + size_t(s)]) * 4, ev, ph,
                           bankVariables))
                return false;
    }
    return true;
}

} // namespace

} // namespace spch

using namespace spch;

// Gives the size that ClipView::parse finds for the same counts, so the two must change together.
// With 2 attributes, 5 samples, a history of 3, no use-once bits and no variants: 32 + 8 + 4 = 44
// bytes.
size_t SPCH_clipHeaderBytes(int attributes, int samples, int history, bool useOnce, int variants) {
    size_t at = align4(12 + size_t(2 + attributes) * size_t(samples)) + 4 * size_t(attributes);
    if (useOnce) at += 1 + (size_t(samples) + 7) / 8;
    if (history) at += 1 + size_t(history);
    if (variants != 0xFFFF) at += (size_t(variants) * size_t(samples) + 7) / 8;
    return at;
}

// Walks the bank from its header down to the constraints, then compares variables with records,
// then checks the listener table. The image is only read. `message` may be null; on success it is
// set to an empty text.
bool SPCH_checkBank(const void* bank, size_t bytes, const char** message) {
    Checker c{static_cast<const uint8_t*>(bank), bytes};
    auto result = [&](bool ok) {
        if (message) *message = ok ? "" : c.message;
        return ok;
    };
    if (!bank || bytes < 24) return result(c.fail("the bank is shorter than its header"));
    if (c.image[0] != 3 || c.image[1] != 16) return result(c.fail("not a speech bank (format)"));
    const int events = rd16(c.image + 16), variables = rd16(c.image + 18);
    // The 24-byte header is followed by the event table, padded to 4 bytes, and one byte per bank
    // variable: with 5 events the variables start at 36.
    if (!c.inside(24, align4(2 * size_t(events)) + size_t(variables)))
        return result(c.fail("the event table or variables run past the bank"));
    c.record(0, 24 + align4(2 * size_t(events)));
    c.variable(24 + align4(2 * size_t(events)), size_t(variables));
    for (int e = 0; e < events; ++e)
        if (!checkEvent(c, size_t(rd16(c.image + 24 + 2 * size_t(e))) * 4, variables))
            return result(false);
    // This has to wait until the loop has noted every event, as a variable of one phrase may lie
    // on a record of another event.
    if (c.variablesOverlapRecords())
        return result(c.fail("variables lie on the bank's records, which playing would change"));
    const uint32_t listeners = rd32(c.image + 4);
    if (listeners != 0) {
        if (!c.inside(listeners, 32 * size_t(events)))
            return result(c.fail("the listener table runs past the bank"));
        // Names follow the 32-byte entries, and an entry's first word is its name's offset from
        // there. The ending zero must be found inside the image, as linkBank hands the name on as
        // a plain pointer.
        const size_t names = listeners + 32 * size_t(events);
        for (int e = 0; e < events; ++e) {
            const size_t at = names + rd32(c.image + listeners + 32 * size_t(e));
            if (at >= bytes || !std::memchr(c.image + at, 0, bytes - at))
                return result(c.fail("a listener name is not inside the bank"));
        }
    }
    return result(true);
}

bool SPCH_checkClipHeader(const void* header, size_t bytes, const char** message) {
    auto result = [&](const char* why) {
        if (message) *message = why ? why : "";
        return why == nullptr;
    };
    ClipView clip;
    if (!header || !clip.parse(static_cast<uint8_t*>(const_cast<void*>(header)), bytes))
        return result("the clip header is shorter than its tables");
    for (int j = 0; j < clip.samples; ++j) {
        // The last sample is measured against the end position. Equal neighbours pass.
        const uint32_t next = j + 1 < clip.samples ? clip.start(j + 1) : clip.endPosition;
        if (clip.start(j) > next) return result("the clip's sample starts are out of order");
    }
    // The position is where the next sample number is written, so it must be below the ring's
    // length.
    if (clip.history && clip.base[clip.historyAt] >= clip.history)
        return result("the clip's history position is past its history");
    return result(nullptr);
}

namespace spch {

namespace {

// `first` and `count` mark the slot's range in Build::candidates. `chosen` is an index into that
// whole table, not into the range.
struct BuildSlot {
    int index;   // clip table index
    int variant; // -1 none
    int first, count, chosen;
    bool done;
};

// Each slot's candidates lie together, but the ranges follow the order in which slots were
// settled, which needn't be the slot order.
struct Build {
    BuildSlot slots[SPCH_MAX_SLOTS];
    int slotCount = 0;
    uint16_t candidates[kMaxCandidates];
    int candidateCount = 0;
};

// The working state of one buildPhrase call. The command, event and bank variables stay the same
// throughout; the phrase view and the build are refilled for each phrase tried.
struct Context {
    const int32_t* command;
    int argCount;
    EventView ev;
    PhraseView ph;
    uint8_t* bankVariables;
    Build build;
};

int constraintCount(const uint8_t* slot) {
    return std::max(0, int(int8_t(slot[4])));
}
const uint8_t* constraint(const uint8_t* slot, int i) {
    return slot + 8 + 8 * size_t(i);
}

// Whether sample j may fill the slot: it must meet all constraints, belong to the variant and
// still be available. Constraint i applies to attribute i, so their order carries meaning.
bool qualifies(const Context& cx, const uint8_t* slot, const ClipView& clip, int variant, int j) {
    for (int i = 0; i < constraintCount(slot); ++i) {
        // A constraint on an attribute the clip does not have admits no sample.
        if (i >= clip.attributes) return false;
        const uint8_t* k = constraint(slot, i);
        const int v = clip.attribute(j, i);
        // The attribute value is a bit number in the constraint's mask: 0000000C admits 2 and 3.
        // Values from 32 on have no bit, and shifting by them would be undefined.
        if (v >= 32 || !(rd32(k) >> v & 1)) return false;
        const int source = k[4], variable = k[6];
        if (source >= 1 && source <= 253) {
            // The argument is a set of bits as well: 4 admits only the value 2, and an argument of
            // 0 or one not posted admits nothing.
            if (!(uint32_t(arg(cx.command, cx.argCount, source)) >> v & 1)) return false;
        } else if (source == SPCH_SOURCE_VARIABLE) {
            // A phrase variable is a set of bits, but a bank variable holds one plain value, so it
            // is compared for equality.
            if (variable & 0x80) {
                if (!(cx.ph.variable(variable & 0x7F) >> v & 1)) return false;
            } else if (cx.bankVariables[variable] != v) {
                return false;
            }
        }
    }
    if (variant >= 0 && !clip.inVariant(variant, j)) return false;
    if (clip.useOnce && !clip.available(j)) return false;
    return true;
}

// While collecting, a variable gathers the values of all samples offered for the slot: values 1
// and 4 give 12 (hex). Slots that read it are filtered by this union, and consistent() later tests
// the samples really chosen.
void assignPhraseVariables(const Context& cx, const uint8_t* slot, const ClipView& clip, int j) {
    for (int i = 0; i < constraintCount(slot) && i < clip.attributes; ++i) {
        const uint8_t* k = constraint(slot, i);
        if (k[4] == SPCH_SOURCE_ASSIGN && (k[6] & 0x80)) {
            const int n = k[6] & 0x7F;
            cx.ph.setVariable(n, cx.ph.variable(n) | 1u << clip.attribute(j, i));
        }
    }
}

// How long ago the clip's history last played sample j (1 the most recent); 0 when it is not in
// the history.
int historyAge(const ClipView& clip, int j) {
    if (!clip.history) return 0;
    const int pos = clip.base[clip.historyAt] % clip.history;
    for (int back = 1; back <= clip.history; ++back) {
        // The position is the next entry to write, so the newest is just before it: in a ring of 4
        // with position 1, the search goes 0, 3, 2, 1.
        const int at = (pos + clip.history - back) % clip.history;
        if (clip.base[clip.historyAt + 1 + size_t(at)] == j) return back;
    }
    return 0;
}

// Gathers the samples that may fill slot s and returns false when there are none, which ends the
// attempt at this phrase.
bool collectSlot(Context& cx, int s, const uint8_t* slot, const ClipView& clip) {
    BuildSlot& bs = cx.build.slots[s];
    for (int i = 0; i < constraintCount(slot); ++i) {
        const int source = constraint(slot, i)[4];
        if (source < 1 || source > 253) continue;
        // Compares the argument with the clip's union word for the attribute, to turn the slot
        // down before its samples are walked.
        if (i >= clip.attributes ||
            !(clip.unionMask(i) & uint32_t(arg(cx.command, cx.argCount, source))))
            return false;
    }
    if (clip.samples == 0) return false;
    bs.first = cx.build.candidateCount;
    bs.count = 0;
    int oldest = -1, oldestAge = 0;
    for (int j = 0; j < clip.samples; ++j) {
        if (!qualifies(cx, slot, clip, bs.variant, j)) continue;
        const int age = historyAge(clip, j);
        if (age > 0) {
            // Samples still in the history are held back, and the one played longest ago is
            // remembered as a fallback.
            if (age > oldestAge) oldest = j, oldestAge = age;
            continue;
        }
        if (cx.build.candidateCount < kMaxCandidates) {
            cx.build.candidates[cx.build.candidateCount++] = uint16_t(j);
            ++bs.count;
        }
        assignPhraseVariables(cx, slot, clip, j);
    }
    // Only when no unplayed sample qualifies is the oldest one offered again: if samples 0, 1 and
    // 2 have ages 1, 2 and 3, sample 2 is taken.
    if (bs.count == 0 && oldest >= 0 && cx.build.candidateCount < kMaxCandidates) {
        cx.build.candidates[cx.build.candidateCount++] = uint16_t(oldest);
        bs.count = 1;
        assignPhraseVariables(cx, slot, clip, oldest);
    }
    return bs.count > 0;
}

ClipView clipAt(int index) {
    ClipView clip;
    clip.parse(state().clips[index].header);
    return clip;
}

// Finds a clip and candidates for every slot of the phrase. A slot that reads a phrase variable
// waits until another slot has assigned it, so slots may be settled out of order and over several
// passes.
bool collect(Context& cx, int mode) {
    const PhraseView& ph = cx.ph;
    if (ph.slots > SPCH_MAX_SLOTS) return false;
    const int rule = ph.modeRule;
    // Rule 0 allows the phrase in every mode, 1 only in mode 2, 2 in every mode but 2, and 3 in
    // none.
    if (rule == 3 || (rule == 1 && mode != 2) || (rule == 2 && mode == 2)) return false;
    // The variables live in the bank image and still hold the last attempt's values, which would
    // make slots look ready too early.
    for (int n = 0; n < ph.variables; ++n)
        ph.setVariable(n, 0);
    cx.build.slotCount = ph.slots;
    cx.build.candidateCount = 0;
    for (int s = 0; s < ph.slots; ++s)
        cx.build.slots[s] = {-1, -1, 0, 0, 0, false};
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        bool waiting = false;
        for (int s = 0; s < ph.slots; ++s) {
            BuildSlot& bs = cx.build.slots[s];
            if (bs.done) continue;
            const uint8_t* slot = ph.slot(s);
            bool ready = true;
            for (int i = 0; i < constraintCount(slot) && ready; ++i) {
                const uint8_t* k = constraint(slot, i);
                // Zero can stand for "not assigned", because an assignment sets at least one bit.
                if (k[4] == SPCH_SOURCE_VARIABLE && (k[6] & 0x80) && ph.variable(k[6] & 0x7F) == 0)
                    ready = false;
            }
            if (!ready) {
                waiting = true;
                continue;
            }
            const int id = rd16(slot), kind = slot[3];
            const int32_t a = arg(cx.command, cx.argCount, slot[2]);
            // Kind 0 finds the clip by id alone; kind 1 also uses the argument's low 16 bits to
            // find it; kind 2 finds it by id and takes those bits as the variant. Other kinds fail
            // the phrase.
            if (kind == 0) {
                bs.index = findClipById(id);
            } else if (kind == 1) {
                bs.index = findClip(id, int(uint32_t(a) & 0xFFFF));
            } else if (kind == 2) {
                bs.index = findClipById(id);
                bs.variant = int(uint32_t(a) & 0xFFFF);
                if (bs.index >= 0) {
                    const ClipView clip = clipAt(bs.index);
                    if (clip.variants == 0xFFFF || bs.variant >= clip.variants) return false;
                }
            } else {
                return false;
            }
            if (bs.index < 0 || !collectSlot(cx, s, slot, clipAt(bs.index))) return false;
            bs.done = true;
        }
        if (!waiting) return true;
    }
    return false;
}

// Whether the chosen samples agree on the phrase variables.
bool consistent(Context& cx) {
    const PhraseView& ph = cx.ph;
    // Collecting left unions of all candidates here; now each variable takes the value of one
    // chosen sample.
    for (int n = 0; n < ph.variables; ++n)
        ph.setVariable(n, 0);
    bool settled[SPCH_MAX_SLOTS] = {};
    int left = cx.build.slotCount;
    while (left > 0) {
        bool progressed = false;
        for (int s = 0; s < cx.build.slotCount; ++s) {
            if (settled[s]) continue;
            const BuildSlot& bs = cx.build.slots[s];
            const uint8_t* slot = ph.slot(s);
            const ClipView clip = clipAt(bs.index);
            const int j = cx.build.candidates[bs.chosen];
            bool waits = false;
            for (int i = 0; i < constraintCount(slot) && i < clip.attributes; ++i) {
                const uint8_t* k = constraint(slot, i);
                if (k[4] != SPCH_SOURCE_VARIABLE || !(k[6] & 0x80)) continue;
                const uint32_t var = ph.variable(k[6] & 0x7F);
                if (var == 0) {
                    waits = true;
                } else if (!(var >> clip.attribute(j, i) & 1)) {
                    return false;
                }
            }
            if (waits) continue;
            // Reached only once the slot's own reads have been satisfied, so a slot can't meet a
            // condition with its own assignment.
            for (int i = 0; i < constraintCount(slot) && i < clip.attributes; ++i) {
                const uint8_t* k = constraint(slot, i);
                if (k[4] == SPCH_SOURCE_ASSIGN && (k[6] & 0x80))
                    ph.setVariable(k[6] & 0x7F, 1u << clip.attribute(j, i));
            }
            settled[s] = true;
            --left;
            progressed = true;
        }
        // A round that settles nothing means the remaining slots wait for each other or for a
        // variable no slot assigns.
        if (!progressed) return false;
    }
    return true;
}

// Sets `chosen` for each slot. It relies on collect() having succeeded, so that each slot has at
// least one candidate. False means no fitting combination was found within the limit on tries.
bool choose(Context& cx, bool limited, uint32_t lengthLimit) {
    State& st = state();
    Build& b = cx.build;
    // With no length limit and no phrase variables the slots don't affect each other, so each can
    // draw on its own.
    if (!limited && cx.ph.variables == 0) {
        for (int s = 0; s < b.slotCount; ++s)
            b.slots[s].chosen =
                b.slots[s].first + int(SPCH_random(uint32_t(b.slots[s].count), b.slots[s].index));
        return true;
    }
    for (int s = 0; s < b.slotCount; ++s) {
        uint16_t* c = b.candidates + b.slots[s].first;
        // Shuffles the slot's own range, so that taking the first combination that fits below
        // still gives a varied choice.
        for (int j = b.slots[s].count; j >= 2; --j)
            std::swap(c[j - 1], c[SPCH_random(uint32_t(j), -1)]);
        b.slots[s].chosen = b.slots[s].first;
    }
    for (int tries = 0; tries < kMaxCombinations; ++tries) {
        uint64_t total = 0;
        for (int s = 0; s < b.slotCount && limited; ++s) {
            const uint32_t bytes =
                clipAt(b.slots[s].index).sampleBytes(b.candidates[b.slots[s].chosen]);
            // Lengths are in hundredths of the unit: 44100 bytes at a unit of 22050 give 200. The
            // product is 64-bit because bytes times 100 can pass 32 bits. With a unit of 0 the
            // total stays 0 and the limit is always met.
            total += st.unit ? uint64_t(bytes) * 100 / st.unit : 0;
        }
        if ((!limited || total <= lengthLimit) && consistent(cx)) return true;
        int s = b.slotCount - 1;
        // Steps through the combinations like a counter whose last slot turns fastest; a slot that
        // runs out returns to its first candidate and moves the slot before it. Slots of 2 and 3
        // candidates give 6 combinations.
        for (; s >= 0; --s) {
            BuildSlot& bs = b.slots[s];
            if (++bs.chosen < bs.first + bs.count) break;
            bs.chosen = bs.first;
        }
        // Each slot has wrapped round, so all combinations have been tried.
        if (s < 0) return false;
    }
    return false;
}

} // namespace

void clearPhrase(int queue) {
    PhraseState& ps = state().phrases[queue];
    // The command copy must be released first, as the reset below drops the only pointer to it
    // here.
    release(ps.command);
    ps = PhraseState{};
    for (SlotEntry& e : ps.slots)
        e = {-1, -1, -1, 0};
}

// Chooses a phrase for the command and stores it in the queue's PhraseState for playPhrase.
// `command` must hold the event id and argCount words after it. Conditions are asked once per
// call; then phrases are tried in a weighted random order until one passes all tests and finds its
// samples.
bool buildPhrase(int queue, int32_t* command, int argCount) {
    State& st = state();
    int bankSlot = -1;
    uint8_t* event = findEvent(command[0], &bankSlot);
    if (!event) return false;
    Context cx{command, argCount, {}, {}, nullptr, {}};
    cx.ev.parse(event);
    const EventView& ev = cx.ev;
    const BankView bank{st.banks[bankSlot].image};
    cx.bankVariables = bank.variables();
    const int q = st.banks[bankSlot].queue;
    // A limit of 2 refuses the event after two plays in a row; 0 sets no limit. Only the low 16
    // bits of the id are compared, and playPhrase does the counting.
    if (st.lastEvent[q] != -1 && (st.lastEvent[q] & 0xFFFF) == ev.index && ev.limit != 0 &&
        st.repeats[q] >= ev.limit)
        return false;
    int mode = st.modes[q];
    const bool limited = mode == 1 && (ev.flags & SPCH_EVENT_LENGTH_LIMIT);
    if (mode == 1 && !limited) mode = 0;
    const uint32_t lengthLimit = limited ? uint32_t(bank.maxLength()) : 0;

    uint32_t truth = 0, dontCare = 0;
    const int group = bank.base[9];
    // Conditions that carry an argument are asked in the first round, those without in the second.
    // The host's callback can see this order.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < ev.conditions && i < 32; ++i) {
            const uint8_t* c = ev.base + ev.conditionsAt + 3 * size_t(i);
            if ((c[1] != 0) != (round == 0)) continue;
            const uint32_t bit = 1u << (31 - i);
            // Without a callback no condition counts, so none can rule out a phrase.
            if (!st.condition) {
                dontCare |= bit;
                continue;
            }
            const int r =
                st.condition(&command[0], c[0], c[1] ? arg(command, argCount, c[1]) : 0, group);
            if (r < 0) dontCare |= bit;
            if (r > 0) truth |= bit;
        }

    if (ev.phrases == 0) return false;
    // The phrase count is one byte, so 255 entries hold every phrase.
    int order[255], ordered = 0;
    int weights[255];
    uint32_t sum = 0;
    for (int p = 0; p < ev.phrases; ++p) {
        PhraseView ph;
        ph.parse(ev.phrase(p), ev.masks);
        weights[p] = ph.weight;
        sum += uint32_t(ph.weight);
    }
    // Draws phrases without putting them back: with weights 3 and 1, a draw of 0 to 2 takes the
    // first and 3 the second. `sum` must stay the total of the weights left, or a draw could find
    // no phrase and the loop would not end.
    while (sum > 0) {
        const uint32_t r = SPCH_random(sum, -1);
        uint32_t running = 0;
        for (int p = 0; p < ev.phrases; ++p) {
            if (weights[p] <= 0) continue;
            running += uint32_t(weights[p]);
            if (running > r) {
                order[ordered++] = p;
                sum -= uint32_t(weights[p]);
                weights[p] = -1;
                break;
            }
        }
    }
    // Phrases of weight 0 come last, in bank order, so they are tried only after the weighted
    // ones. Drawn phrases were set to -1 and aren't added twice.
    for (int p = 0; p < ev.phrases; ++p)
        if (weights[p] == 0) order[ordered++] = p;

    uint16_t signature = 0;
    if (ev.flags & SPCH_EVENT_SIGNATURES) {
        const uint32_t presence = rd32(ev.base + ev.presenceAt);
        for (int k = 1; k <= 16; ++k) {
            // Two bits per argument say when it counts as given: code 1 when it isn't 0, code 2
            // when it isn't -1. With presence 9, arguments 5 and -1 give signature 1.
            const uint32_t code = presence >> (2 * (k - 1)) & 3;
            const int32_t v = arg(command, argCount, k);
            if ((code == 1 && v != 0) || (code == 2 && v != -1))
                signature |= uint16_t(1 << (k - 1));
        }
    }

    for (int n = 0; n < ordered; ++n) {
        const int p = order[n];
        cx.ph.parse(ev.phrase(p), ev.masks);
        const PhraseView& ph = cx.ph;
        // Such a phrase always fails, and the bank check never looked past its first 8 bytes:
        // nothing more of it is read.
        if (ph.slots > SPCH_MAX_SLOTS) continue;
        // The chance is a percentage: 0 never passes and 100 always does.
        if (int(SPCH_random(100, -1)) >= ph.chance) continue;
        bool fits = true;
        for (int m = 0; m < ev.masks && fits; ++m) {
            const uint32_t required = rd32(ph.base + ph.requiredAt + 4 * size_t(m));
            const int a = ev.base[ev.masksAt + 3 * size_t(m) + 1];
            // A required word of 0 asks nothing; otherwise one shared bit with the argument is
            // enough.
            if (required && !(required & uint32_t(arg(command, argCount, a)))) fits = false;
        }
        if (!fits) continue;
        if (ev.conditions > 0 && ev.conditions <= 32) {
            // Only conditions the phrase cares about and the host answered are compared. With care
            // C0000000 and required 80000000, the first must be true and the second false.
            const uint32_t relevant = ev.maskWord(ev.careAt, p) & ~dontCare;
            if ((relevant & truth) != (relevant & ev.maskWord(ev.requiredAt, p))) continue;
        }
        if ((ev.flags & SPCH_EVENT_SIGNATURES) &&
            rd16(ev.base + ev.signaturesAt + 2 * size_t(p)) != signature)
            continue;
        // A phrase without fitting samples isn't the end: the next in the order gets its turn.
        if (!collect(cx, mode) || !choose(cx, limited, lengthLimit)) continue;

        // Assignments to bank variables take the chosen samples' values.
        for (int s = 0; s < cx.build.slotCount; ++s) {
            const uint8_t* slot = ph.slot(s);
            const ClipView clip = clipAt(cx.build.slots[s].index);
            const int j = cx.build.candidates[cx.build.slots[s].chosen];
            for (int i = 0; i < constraintCount(slot) && i < clip.attributes; ++i) {
                const uint8_t* k = constraint(slot, i);
                // Done only after the choice has succeeded, so a rejected phrase leaves the bank
                // variables alone. The values stay in the image and steer later phrases.
                if (k[4] == SPCH_SOURCE_ASSIGN && !(k[6] & 0x80))
                    cx.bankVariables[k[6]] = uint8_t(clip.attribute(j, i));
            }
        }
        PhraseState& ps = st.phrases[queue];
        release(ps.command);
        ps.command = static_cast<int32_t*>(alloc(uint32_t(argCount + 1) * 4));
        if (!ps.command) return false;
        std::memcpy(ps.command, command, size_t(argCount + 1) * 4);
        ps.argCount = int16_t(argCount);
        ps.event = event;
        ps.phrase = ph.base;
        ps.phraseIndex = uint8_t(p);
        ps.slotCount = uint8_t(cx.build.slotCount);
        for (int s = 0; s < cx.build.slotCount; ++s) {
            const BuildSlot& bs = cx.build.slots[s];
            // The key is stored beside the index because the clip table can change before the
            // phrase is played.
            ps.slots[s] = {st.clips[bs.index].key, int16_t(bs.index), int16_t(bs.variant),
                           int16_t(cx.build.candidates[bs.chosen])};
        }
        ps.active = 1;
        return true;
    }
    return false;
}

// Hands the built phrase to the data callback piece by piece, updates the clips and the repeat
// count, and clears the queue's phrase. Returns the number of pieces, or 0 when there was nothing
// to play or its bank or a clip has gone.
int playPhrase(int queue) {
    State& st = state();
    PhraseState& ps = st.phrases[queue];
    if (!ps.active) return 0;
    int bankSlot = -1;
    // The bank may have been removed since the phrase was built.
    if (findEvent(ps.command[0], &bankSlot) != ps.event) {
        clearPhrase(queue);
        return 0;
    }
    EventView ev;
    ev.parse(ps.event);
    PhraseView ph;
    ph.parse(ps.phrase, ev.masks);
    const int group = st.banks[bankSlot].image[9];
    const int bankQueue = st.banks[bankSlot].queue;

    // All clips are found again before the first piece is handed out, so a missing one drops the
    // whole phrase instead of breaking it off midway.
    for (int s = 0; s < ps.slotCount; ++s) {
        SlotEntry& e = ps.slots[s];
        if (e.index >= st.clipCount || st.clips[e.index].key != e.key) {
            const int at = findClipByKey(e.key);
            if (at < 0) {
                clearPhrase(queue);
                return 0;
            }
            e.index = int16_t(at);
        }
    }

    if (st.variable) {
        for (int i = 0; i < ev.conditions; ++i) {
            const uint8_t* c = ev.base + ev.conditionsAt + 3 * size_t(i);
            // Only conditions of kind 0 or 3 that name an argument are reported, and only if a
            // slot uses that argument to find its clip or to filter its samples.
            if ((c[2] != 0 && c[2] != 3) || c[1] == 0) continue;
            bool uses = false;
            for (int s = 0; s < ps.slotCount && !uses; ++s) {
                const uint8_t* slot = ph.slot(s);
                uses = slot[2] == c[1];
                for (int k = 0; k < constraintCount(slot) && !uses; ++k)
                    uses = constraint(slot, k)[4] == c[1];
            }
            if (uses) st.variable(&ps.command[0], c[0], arg(ps.command, ps.argCount, c[1]), group);
        }
        for (int s = 0; s < ps.slotCount; ++s) {
            const uint8_t* slot = ph.slot(s);
            const ClipView clip = clipAt(ps.slots[s].index);
            for (int i = 0; i < constraintCount(slot) && i < clip.attributes; ++i) {
                const int report = constraint(slot, i)[5];
                if (report == 255) continue;
                // A report number below 8 that names an existing condition gives that condition's
                // type; others are reported as -1. The value goes out as a single bit, the form in
                // which arguments hold attribute values.
                const int type = report <= 7 && report < ev.conditions
                                     ? ev.base[ev.conditionsAt + 3 * size_t(report)]
                                     : -1;
                st.variable(&ps.command[0], type,
                            int32_t(1u << clip.attribute(ps.slots[s].sample, i)), group);
            }
        }
    }

    // Kept in a local because clearPhrase resets the count before it is returned.
    const int slots = ps.slotCount;
    for (int s = 0; s < slots; ++s) {
        const SlotEntry& e = ps.slots[s];
        const ClipView clip = clipAt(e.index);
        const int j = e.sample;
        if (clip.useOnce) clip.setAvailable(j, false);
        SpeechPlayRecord record{};
        record.clipKey = e.key;
        record.offset = clip.sampleOffset(j, e.variant);
        record.bytes = clip.sampleBytes(j);
        record.eventId = ps.command[0];
        record.queue = bankQueue;
        record.subId = clip.subId;
        record.group = group;
        record.interrupt = s == 0 && (ev.flags & SPCH_EVENT_INTERRUPT) ? 1 : 0;
        if (st.data) st.data(&record);
        // Writes the sample at the ring's position and moves on: in a ring of 3 at position 2,
        // entry 2 is written and the position returns to 0.
        if (clip.history) {
            uint8_t& pos = clip.base[clip.historyAt];
            pos = uint8_t(pos % clip.history);
            clip.base[clip.historyAt + 1 + pos] = uint8_t(j);
            pos = uint8_t((pos + 1) % clip.history);
        }
    }
    // Read before clearPhrase releases the command.
    const int32_t id = ps.command[0];
    if (st.lastEvent[queue] != -1 && (st.lastEvent[queue] & 0xFFFF) == (id & 0xFFFF)) {
        ++st.repeats[queue];
    } else {
        st.lastEvent[queue] = id;
        st.repeats[queue] = 1;
    }
    clearPhrase(queue);
    return slots;
}

namespace {

// The context is the event id itself, not a pointer, and the event is looked up at each signal, so
// nothing is posted for an event that can't be found. The signal must bring as many words as the
// event's argument count.
void bankListener(void*, const void* arguments, void* context) {
    const int32_t eventId = int32_t(reinterpret_cast<intptr_t>(context));
    uint8_t* event = findEvent(eventId, nullptr);
    if (!event) return;
    EventView ev;
    ev.parse(event);
    SPCH_postCommandArray(eventId, ev.argCount, static_cast<const int32_t*>(arguments));
}

} // namespace

// Adds a listener to the signal named for each event, so that the signal posts the event. Banks
// without a listener table are left alone.
void linkBank(BankSlot& slot, int) {
    uint8_t* image = slot.image;
    const uint32_t table = rd32(image + 4);
    if (table == 0) return;
    const BankView bank{image};
    const int count = bank.events();
    BankListeners& l = slot.listeners;
    l.handles = static_cast<AudioHandle*>(alloc(uint32_t(count) * uint32_t(sizeof(AudioHandle))));
    l.nodes = static_cast<AemsListener*>(alloc(uint32_t(count) * uint32_t(sizeof(AemsListener))));
    // The count is set only after both allocations succeed, so this call to unlinkBank removes no
    // listeners from arrays not yet filled.
    if (!l.handles || !l.nodes) {
        unlinkBank(slot);
        return;
    }
    l.count = count;
    const char* names = reinterpret_cast<const char*>(image + table + 32 * size_t(count));
    for (int e = 0; e < count; ++e) {
        uint8_t* entry = image + table + 32 * size_t(e);
        l.handles[e] = AudioHandle{};
        l.nodes[e] = AemsListener{};
        const AemsName name{names + rd32(entry), rd16(entry + 4), rd16(entry + 6)};
        // A signal that isn't found leaves the node's callback null, which is how unlinkBank knows
        // there is nothing to remove.
        if (AEMS_findSignal(&l.handles[e], &name) != AEMS_OK) continue;
        wr32(entry + 8, l.handles[e].entry);
        wr32(entry + 12, uint32_t(l.handles[e].stamp));
        const int32_t id = SPCH_makeEventId(image[8], image[9], rd16(bank.event(e)));
        l.nodes[e].callback = bankListener;
        l.nodes[e].context = reinterpret_cast<void*>(intptr_t(id));
        if (AEMS_addListener(&l.handles[e], &l.nodes[e]) != AEMS_OK) l.nodes[e].callback = nullptr;
    }
    image[11] = 1;
}

void unlinkBank(BankSlot& slot) {
    BankListeners& l = slot.listeners;
    // Listeners come off their signals before the arrays holding their nodes and handles are
    // released.
    for (int e = 0; e < l.count; ++e)
        if (l.nodes[e].callback) AEMS_removeListener(&l.handles[e], &l.nodes[e]);
    release(l.handles);
    release(l.nodes);
    l = BankListeners{};
    if (slot.image) slot.image[11] = 0;
}

} // namespace spch
