#include "pres/replay_pack.h"
#include "pres/replay_bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace replay_pack_detail {

using namespace PRES;

// Byte offsets of the packed form.
constexpr int kFlags = 0;
constexpr int kNet = 4;
constexpr int kSlotY = 32;
constexpr int kSlotX = 88;
constexpr int kSlotZ = 140;
constexpr int kStates = 192;
constexpr int kBallTurn = 4040;
constexpr int kBallAt = 4048;
constexpr int kTick = 4056;

constexpr float kPlaceFactor = 4.0f;
constexpr float kAngleFactor = 30000.0f;
// A packed place at the top of the 16-bit range stands for a character out of sight: it unpacks
// to the hidden coordinate, so that parked and hidden people stay far off the pitch after a
// round trip instead of coming back at its edge.
constexpr int16_t kPlaceOutOfRange = 32767;

// The frames are kept in file byte order, which is the machine's (see replay_frame.h): one
// 16-bit move each way.
void put16(uint8_t* p, int16_t v) {
    std::memcpy(p, &v, sizeof v);
}
int16_t get16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Truncation toward zero, held inside the 16-bit range at both ends (a value past either end
// would otherwise wrap to the other side of the pitch). Not a number packs as 0. Written as a
// clamp and a conversion (which itself truncates toward zero) so that the 85 values of a frame
// are packed without a branch each.
int16_t quantise(float v, float factor) {
    const float scaled = v * factor;
    const float held = scaled == scaled ? std::min(std::max(scaled, -32767.0f), 32767.0f) : 0.0f;
    return int16_t(int(held));
}
// The characters' places and facings (x, y, z of every slot in turn), quantised as quantise does
// each, four at a time where the machine has the vector instructions: every frame recorded and
// every frame played is packed.
constexpr int kPositionFloats = kReplaySlots * 3;
void quantisePositions(const float* v, int16_t* out) {
    int i = 0;
#if defined(__SSE2__)
    // The factors repeat every three vectors (x y z x, y z x y, z x y z).
    const __m128 factors[3] = {_mm_setr_ps(kPlaceFactor, kAngleFactor, kPlaceFactor, kPlaceFactor),
                               _mm_setr_ps(kAngleFactor, kPlaceFactor, kPlaceFactor, kAngleFactor),
                               _mm_setr_ps(kPlaceFactor, kPlaceFactor, kAngleFactor, kPlaceFactor)};
    const __m128 lo = _mm_set1_ps(-32767.0f), hi = _mm_set1_ps(32767.0f);
    for (int k = 0; i + 4 <= kPositionFloats; i += 4, k = k == 2 ? 0 : k + 1) {
        const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(v + i), factors[k]);
        // max and min give their second operand for a NaN, which the ordered mask then clears.
        const __m128 held =
            _mm_and_ps(_mm_cmpord_ps(scaled, scaled), _mm_min_ps(_mm_max_ps(scaled, lo), hi));
        const __m128i whole = _mm_cvttps_epi32(held);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(whole, whole));
    }
#endif
    for (; i < kPositionFloats; ++i)
        out[i] = quantise(v[i], i % 3 == 1 ? kAngleFactor : kPlaceFactor);
}

int16_t packPlace(float v) {
    return quantise(v, kPlaceFactor);
}
float unpackPlace(int16_t q) {
    if (q == kPlaceOutOfRange) return kReplayHiddenCoordinate;
    return float(q) * 0.25f;
}
// The middle of the truncation interval: a value unpacked this way packs back to the same
// 16-bit value, so that frames rebuilt by applying records stay on the packed grid (the bare
// quotient q/30000 truncates to q-1 for about one value in twenty).
float unpackAngle(int16_t q) {
    if (q == 0) return 0.0f;
    const float centre = q > 0 ? float(q) + 0.5f : float(q) - 0.5f;
    return centre / kAngleFactor;
}

} // namespace replay_pack_detail

namespace PRES {

using namespace replay_pack_detail;

void REPLAYPACK_pack(const ReplayFrame& f, uint8_t* p) {
    // Every byte is written below but for the two gaps: clearing only those spares a pass over the
    // whole form on every frame recorded and played.
    std::memset(p + kSlotY + 2 * kReplaySlots, 0, kSlotX - (kSlotY + 2 * kReplaySlots));
    std::memset(p + kBallAt + 6, 0, kTick - (kBallAt + 6));
    static_assert(kSlotX + 2 * kReplaySlots == kSlotZ && kSlotZ + 2 * kReplaySlots == kStates &&
                      kStates + kReplaySlots * kReplayStateBytes == kBallTurn &&
                      kBallTurn + 8 == kBallAt && kTick + 4 == kPackedBytes &&
                      kNet + sizeof(ReplayFrame::net) == kSlotY,
                  "the packed fields and the two gaps cover the form");
    PUT32(p + kFlags, f.flags);
    std::memcpy(p + kNet, f.net, sizeof f.net);
    int16_t places[kPositionFloats];
    quantisePositions(&f.position[0][0], places);
    for (int s = 0; s < kReplaySlots; ++s) {
        put16(p + kSlotX + 2 * s, places[3 * s]);
        put16(p + kSlotY + 2 * s, places[3 * s + 1]);
        put16(p + kSlotZ + 2 * s, places[3 * s + 2]);
    }
    std::memcpy(p + kStates, f.state, sizeof f.state);
    const float* q = f.ballOrientation;
    const float turn[4] = {q[3], q[0], q[1], q[2]};
    for (int i = 0; i < 4; ++i)
        put16(p + kBallTurn + 2 * i, quantise(turn[i], kAngleFactor));
    for (int i = 0; i < 3; ++i)
        put16(p + kBallAt + 2 * i, packPlace(f.ball[i]));
    PUT32(p + kTick, f.tick);
}

uint32_t REPLAYPACK_unpack(const uint8_t* p, ReplayFrame* f) {
    f->flags = GET32(p + kFlags);
    std::memcpy(f->net, p + kNet, sizeof f->net);
    for (int s = 0; s < kReplaySlots; ++s) {
        f->position[s][1] = unpackAngle(get16(p + kSlotY + 2 * s));
        f->position[s][0] = unpackPlace(get16(p + kSlotX + 2 * s));
        f->position[s][2] = unpackPlace(get16(p + kSlotZ + 2 * s));
    }
    std::memcpy(f->state, p + kStates, sizeof f->state);
    float turn[4];
    for (int i = 0; i < 4; ++i)
        turn[i] = unpackAngle(get16(p + kBallTurn + 2 * i));
    f->ballOrientation[3] = turn[0];
    f->ballOrientation[0] = turn[1];
    f->ballOrientation[1] = turn[2];
    f->ballOrientation[2] = turn[3];
    for (int i = 0; i < 3; ++i)
        f->ball[i] = unpackPlace(get16(p + kBallAt + 2 * i));
    f->tick = GET32(p + kTick);
    return f->tick;
}

} // namespace PRES

namespace replay_pack_detail {

enum Symbol : int {
    SYM_SAME = 0,
    SYM_RUN = 1,
    SYM_PLUS1 = 2,
    SYM_PLUS2 = 3,
    SYM_PLUS3 = 4,
    SYM_MINUS1 = 5,
    SYM_MINUS2 = 6,
    SYM_MINUS3 = 7,
    SYM_WORD = 8,
};

ReplayCodeTables buildTables() {
    ReplayCodeTables t;
    const uint8_t code[9] = {0b001, 0b010, 0b00000, 0b011, 0b11, 0b00001, 0b100, 0b101, 0b0001};
    const uint8_t length[9] = {3, 3, 5, 3, 2, 5, 3, 3, 4};
    for (int8_t& n : t.tree)
        n = -1;
    for (int s = 0; s < 9; ++s) {
        t.code[s] = code[s];
        t.length[s] = length[s];
        int node = 0;
        for (int b = length[s] - 1; b >= 0; --b)
            node = 2 * node + (((code[s] >> b) & 1) ? 2 : 1);
        t.tree[node] = int8_t(s);
        for (int w = 0; w < 32; ++w)
            if ((w >> (5 - length[s])) == code[s]) t.window[w] = uint8_t(s | length[s] << 4);
    }
    return t;
}

// The symbol of a difference by its sign and its size in bytes (see the coder).
constexpr uint8_t kSymbolBySize[2][5] = {
    {SYM_PLUS1, SYM_PLUS1, SYM_PLUS2, SYM_PLUS3, SYM_WORD},
    {SYM_MINUS1, SYM_MINUS1, SYM_MINUS2, SYM_MINUS3, SYM_MINUS3}};
// Operand bytes of each symbol.
constexpr int kOperandBytes[9] = {0, 1, 1, 2, 3, 1, 2, 3, 4};
// Of a symbol's operand read as a whole word: the bits that are its own, and what fills the rest
// (ones for a negative difference).
constexpr uint32_t kOperandMask[9] = {0,     0xFFu,   0xFFu,     0xFFFFu,    0xFFFFFFu,
                                      0xFFu, 0xFFFFu, 0xFFFFFFu, 0xFFFFFFFFu};
constexpr uint32_t kOperandFill[9] = {0, 0, 0, 0, 0, 0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u, 0};

// Codes go out most significant bit first; whole bytes leave a small accumulator as they fill,
// and Flush pads the last byte with zero bits. Every frame of a match is coded, so this runs a
// thousand times a step: whether a byte is full is not branched on (it is as often as not), the
// byte is written each time and kept only when full (the buffer has a byte to spare for it).
struct BitWriter {
    uint8_t* at;
    uint32_t pending = 0;
    int pendingBits = 0;
    // The codes of the table fit their lengths: nothing above them needs clearing. At most seven
    // bits wait between calls, so one byte at most fills in a call.
    void Put(uint32_t code, int length) {
        pending = (pending << length) | code;
        pendingBits += length;
        const int full = pendingBits >= 8 ? 1 : 0;
        pendingBits -= 8 * full;
        *at = uint8_t(pending >> pendingBits);
        at += full;
    }
    void Flush() {
        if (pendingBits > 0) *at++ = uint8_t(pending << (8 - pendingBits));
        pendingBits = 0;
    }
};

// The packed forms of the last frame coded and of the one before it.
struct PackedPair {
    ReplayFrame frame; // the last newer frame, packed in packed[newest]
    uint8_t packed[2][kPackedBytes];
    int newest = -1;
};
PackedPair gPackedPair;

// One bit per word of the packed form, set where the word differs between the two forms. Most
// of a frame (the animation states) does not change from one step to the next, so the coder
// walks the set bits rather than the words, and the words are compared in one pass, sixteen at a
// time where the machine has the vector instructions.
constexpr int kChangedWords = (kPackedWords + 63) / 64;
void changedWords(const uint8_t* a, const uint8_t* b, uint64_t* changed) {
    for (int w = 0; w < kChangedWords; ++w)
        changed[w] = 0;
    int i = 0;
#if defined(__SSE2__)
    // Sixteen words at a time: the four word comparisons are narrowed (saturating, so an all-ones
    // lane stays all ones) to one byte a word, in order, and read off as sixteen bits. The groups
    // start at multiples of sixteen, so a group never straddles two masks.
    const auto equalWords = [&](int at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * at));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * at));
        return _mm_cmpeq_epi32(x, y);
    };
    for (; i + 16 <= kPackedWords; i += 16) {
        const __m128i low = _mm_packs_epi32(equalWords(i), equalWords(i + 4));
        const __m128i high = _mm_packs_epi32(equalWords(i + 8), equalWords(i + 12));
        const unsigned equal = unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        changed[i >> 6] |= uint64_t(equal ^ 0xFFFFu) << (i & 63);
    }
    for (; i + 4 <= kPackedWords; i += 4) {
        const unsigned equal = unsigned(_mm_movemask_ps(_mm_castsi128_ps(equalWords(i))));
        changed[i >> 6] |= uint64_t(equal ^ 15u) << (i & 63);
    }
#endif
    for (; i < kPackedWords; ++i)
        if (GET32(a + 4 * i) != GET32(b + 4 * i)) changed[i >> 6] |= uint64_t(1) << (i & 63);
}

} // namespace replay_pack_detail

namespace PRES {

const ReplayCodeTables& REPLAYPACK_tables() {
    static const ReplayCodeTables tables = buildTables();
    return tables;
}

int REPLAYPACK_encode(const ReplayFrame& olderFrame, const ReplayFrame& newer, uint8_t* dest) {
    const ReplayCodeTables& t = REPLAYPACK_tables();
    // The ring codes each frame against the one before: the older frame is usually the newer one
    // of the last call, whose packed form is kept rather than packed again.
    PackedPair& c = gPackedPair;
    const int newSlot = c.newest == 0 ? 1 : 0;
    uint8_t* a = c.packed[1 - newSlot];
    if (c.newest < 0 || std::memcmp(&c.frame, &olderFrame, sizeof olderFrame) != 0)
        REPLAYPACK_pack(olderFrame, a);
    uint8_t* b = c.packed[newSlot];
    REPLAYPACK_pack(newer, b);
    std::memcpy(&c.frame, &newer, sizeof newer);
    c.newest = newSlot;
    // Operands go straight into place; the symbols' bit stream, which follows them, is coded into
    // a scratch buffer (at most five bits a word) and copied behind them at the end.
    uint8_t stream[(5 * kPackedWords + 7) / 8 + 1];
    BitWriter bits{stream};
    int operand = 4;
    uint64_t changed[kChangedWords];
    changedWords(a, b, changed);
    // An unchanged stretch goes out as runs of at most 255 words, a remainder under four words
    // as single symbols.
    const auto putSame = [&](int same) {
        for (; same >= 255; same -= 255) {
            bits.Put(t.code[SYM_RUN], t.length[SYM_RUN]);
            dest[operand++] = 255;
        }
        if (same >= 4) {
            bits.Put(t.code[SYM_RUN], t.length[SYM_RUN]);
            dest[operand++] = uint8_t(same);
        } else {
            for (int k = 0; k < same; ++k)
                bits.Put(t.code[SYM_SAME], t.length[SYM_SAME]);
        }
    };
    // Each changed word, lowest first, after the unchanged stretch before it.
    int next = 0;
    for (int w = 0; w < kChangedWords; ++w)
        for (uint64_t m = changed[w]; m != 0; m &= m - 1) {
            const int i = 64 * w + std::countr_zero(m);
            if (i != next) putSame(i - next);
            next = i + 1;
            const uint32_t d = GET32(b + 4 * i) - GET32(a + 4 * i);
            // The symbol by the size of the difference, looked up rather than branched on (the
            // sizes follow no pattern). A positive difference needs one, two or three operand
            // bytes up to 254, 65534 and 2^24 - 1, else the whole word; one whose top byte is all
            // ones is a negative of one, two or three bytes (its complement below 2^8, 2^16).
            const uint32_t negative = uint32_t((d >> 24) == 0xFFu);
            const uint32_t mask = 0u - negative;
            const uint32_t size = (~d & mask) | ((d + uint32_t(d < 0xFFFFFFu)) & ~mask);
            const int symbol = kSymbolBySize[negative][(std::bit_width(size) + 7) >> 3];
            bits.Put(t.code[symbol], t.length[symbol]);
            // The operand is the difference's low bytes: the whole word goes in (the frames are
            // kept in file byte order), and the bytes past the operand are written over by what
            // follows (the next operand, the padding or the bit stream, all within the record).
            std::memcpy(dest + operand, &d, sizeof d);
            operand += kOperandBytes[symbol];
        }
    putSame(kPackedWords - next);
    if (operand & 1) dest[operand++] = 0;
    const int bitOffset = operand;
    bits.Flush();
    int streamBytes = int(bits.at - stream);
    std::memcpy(dest + bitOffset, stream, size_t(streamBytes));
    if (streamBytes & 1) dest[bitOffset + streamBytes++] = 0;
    const int size = bitOffset + streamBytes + 2;
    put16(dest, int16_t(uint16_t(size)));
    put16(dest + 2, int16_t(uint16_t(bitOffset)));
    put16(dest + size - 2, int16_t(uint16_t(size)));
    return size;
}

int REPLAYPACK_recordSize(const uint8_t* record, size_t available) {
    if (available < 6) return 0;
    const int size = uint16_t(get16(record));
    if (size < 6 || size > kMaxDeltaRecord || size_t(size) > available || (size & 1)) return 0;
    if (uint16_t(get16(record + size - 2)) != size) return 0;
    return size;
}

bool REPLAYPACK_apply(ReplayFrame* frame, const uint8_t* record, bool backwards) {
    const ReplayCodeTables& t = REPLAYPACK_tables();
    const int size = REPLAYPACK_recordSize(record, kMaxDeltaRecord);
    if (size == 0) return false;
    const int bitOffset = uint16_t(get16(record + 2));
    if (bitOffset < 4 || bitOffset > size - 2) return false;
    const int totalBits = (size - 2 - bitOffset) * 8;
    uint8_t words[kPackedBytes];
    REPLAYPACK_pack(*frame, words);
    // Symbols are read whole through the five-bit window. Near the end the window also takes in
    // bytes after the stream (the closing size, within the record); a symbol that does not end
    // within the stream is refused, as walking its bits one by one would refuse it.
    const uint8_t* stream = record + bitOffset;
    int bit = 0;
    int operand = 4;
    for (int i = 0; i < kPackedWords;) {
        if (bit >= totalBits) return false;
        const int byte = bit >> 3;
        const uint32_t pair = uint32_t(stream[byte]) << 8 | stream[byte + 1];
        const int entry = t.window[(pair >> (11 - (bit & 7))) & 31u];
        bit += entry >> 4;
        if (bit > totalBits) return false;
        const int symbol = entry & 15;
        const int n = kOperandBytes[symbol];
        if (operand + n > bitOffset) return false;
        if (symbol == SYM_SAME) {
            ++i;
            continue;
        }
        if (symbol == SYM_RUN) {
            const int run = record[operand++];
            if (run == 0 || i + run > kPackedWords) return false;
            i += run;
            continue;
        }
        // The operand's bytes, read as a word (the bit stream follows the operands within the
        // record) and kept to its length; a negative one is filled out with ones.
        const uint32_t value =
            (GET32(record + operand) & kOperandMask[symbol]) | kOperandFill[symbol];
        operand += n;
        const uint32_t old = GET32(words + 4 * i);
        PUT32(words + 4 * i, backwards ? old - value : old + value);
        ++i;
    }
    REPLAYPACK_unpack(words, frame);
    return true;
}

} // namespace PRES
