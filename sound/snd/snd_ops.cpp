/*
 * Carries out the numbered operations that a module program's CALL instruction runs, each working
 * on one node at a byte offset in an instance's memory and returning the new accumulator value.
 * Inputs, settings and state kept between ticks are all fields of the node, reached through
 * bounded accessors; an access outside the memory sets the context's fault flag, which nothing
 * here clears, and reads as 0. Tables named by address are read from the module's resident part
 * instead. The one state shared between instances is the table of held event instances: nodes keep
 * a number into it, which postEvent or SND_opReleaseHeld must give back before the node's memory
 * goes away.
 */
#include "sound/snd/snd_ops.h"

#include "sound/snd/aems.h"
#include "sound/snd/snd.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace snd_operations {

// ---- Bounded field access ------------------------------------------------------------------

bool inside(uint32_t at, uint32_t width, uint32_t bytes) {
    // Subtracting instead of adding keeps a huge offset from wrapping past the check: at
    // 0xFFFFFFFE with width 4 would sum to 2, but here fails at the first comparison.
    return at <= bytes && width <= bytes - at;
}

uint32_t readAt(const uint8_t* p, uint32_t bytes, uint32_t at, int width, bool* fault) {
    if (!p || !inside(at, uint32_t(width), bytes)) {
        *fault = true;
        return 0;
    }
    uint32_t v = 0;
    // Assembled byte by byte, so the value is little-endian on any host and the offset needs no
    // alignment.
    for (int i = 0; i < width; ++i)
        v |= uint32_t(p[at + i]) << (8 * i);
    return v;
}

int32_t s32(SndOpContext& c, uint32_t at) {
    return int32_t(SND_opRead(c, at, 4));
}
uint32_t u32(SndOpContext& c, uint32_t at) {
    return SND_opRead(c, at, 4);
}
uint32_t u8(SndOpContext& c, uint32_t at) {
    return SND_opRead(c, at, 1);
}
int32_t s8(SndOpContext& c, uint32_t at) {
    return int8_t(SND_opRead(c, at, 1));
}
uint32_t u16(SndOpContext& c, uint32_t at) {
    return SND_opRead(c, at, 2);
}
int32_t s16(SndOpContext& c, uint32_t at) {
    return int16_t(SND_opRead(c, at, 2));
}
void w32(SndOpContext& c, uint32_t at, int32_t v) {
    SND_opWrite(c, at, 4, uint32_t(v));
}
void w8(SndOpContext& c, uint32_t at, uint32_t v) {
    SND_opWrite(c, at, 1, v);
}
void w16(SndOpContext& c, uint32_t at, uint32_t v) {
    SND_opWrite(c, at, 2, v);
}
float f32(SndOpContext& c, uint32_t at) {
    return SND_opReadFloat(c, at);
}
void wf(SndOpContext& c, uint32_t at, float v) {
    SND_opWriteFloat(c, at, v);
}

// The resident part (tables named by address).
uint32_t residentRead(SndOpContext& c, uint32_t at, int width) {
    return readAt(c.resident, c.residentBytes, at, width, &c.fault);
}

// A context can supply its own random source, which makes the drawing operations repeatable.
uint32_t rnd(SndOpContext& c) {
    return c.random ? c.random() : SND_random();
}

// Rounds halves away from zero (2.5 to 3, -2.5 to -3). The limits are tested first because
// converting a value outside the int32 range would not give a usable result; such values saturate.
int32_t roundToInt(double v) {
    if (!(v == v)) return 0; // not a number
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(std::lround(v));
}

AudioHandle handleAt(SndOpContext& c, uint32_t at) {
    return AudioHandle{u32(c, at), s32(c, at + 4)};
}
// Handles go to the event and parameter calls by address, so callers write the handle back
// afterwards to keep in the node whatever the call left in it.
void storeHandle(SndOpContext& c, uint32_t at, const AudioHandle& h) {
    w32(c, at, int32_t(h.entry));
    w32(c, at + 4, h.stamp);
}

// ---- Held event instances (slot 38) ----------------------------------------------------------

std::vector<AemsEventInstance*>& held() {
    static std::vector<AemsEventInstance*> table;
    return table;
}

// Null for 0, for a number past the end and for an emptied place, so a damaged number in a node
// cannot index outside the table.
AemsEventInstance* heldInstance(uint32_t number) {
    auto& t = held();
    return number >= 1 && number <= t.size() ? t[number - 1] : nullptr;
}

// Takes the first empty place before growing: with {A, empty, B} the new instance gets number 2.
// Since numbers are used again, a node must zero its copy once the number is forgotten, or it
// could later reach another node's instance.
uint32_t holdInstance(AemsEventInstance* instance) {
    auto& t = held();
    for (size_t i = 0; i < t.size(); ++i)
        if (!t[i]) {
            t[i] = instance;
            return uint32_t(i + 1);
        }
    t.push_back(instance);
    return uint32_t(t.size());
}

// Empties the place without erasing it, because erasing would shift the numbers other nodes still
// hold. The instance itself is not released here.
void forget(uint32_t number) {
    if (heldInstance(number)) held()[number - 1] = nullptr;
}

// Clamps n arguments in place when the ranges flag is set; ranges at `ranges`, arguments at
// `args`.
void clampArguments(SndOpContext& c, bool flagged, uint32_t n, uint32_t ranges, uint32_t args) {
    if (!flagged) return;
    for (uint32_t i = 0; i < n; ++i) {
        // Each range is a pair of words, minimum then maximum, so argument i has its range 8 * i
        // bytes in. With range 0 to 100, an argument of 130 is stored back as 100.
        const int32_t lo = s32(c, ranges + 8 * i), hi = s32(c, ranges + 8 * i + 4);
        const int32_t v = s32(c, args + 4 * i);
        if (v < lo)
            w32(c, args + 4 * i, lo);
        else if (v > hi)
            w32(c, args + 4 * i, hi);
    }
}

// Copies n argument words out of the node, as the registry hands them to listeners.
std::vector<int32_t> arguments(SndOpContext& c, uint32_t args, uint32_t n) {
    std::vector<int32_t> out(n);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = s32(c, args + 4 * i);
    return out;
}

// ---- The operations ------------------------------------------------------------------------

int32_t releaseFlag(SndOpContext& c, uint32_t n) {
    const int32_t v = s32(c, n + 0x10);
    w32(c, n + 0x10, 0);
    return v;
}

int32_t firstArgument(SndOpContext& c, uint32_t n) {
    return s32(c, n + 0x14);
}

int32_t parameterValue(SndOpContext& c, uint32_t n) {
    return s32(c, n + 0x18);
}

// Reading consumes the word: a second call in the same tick gets 0 unless something has stored
// there again.
int32_t takeWord(SndOpContext& c, uint32_t n) {
    const int32_t v = s32(c, n);
    w32(c, n, 0);
    return v;
}

// Ending is left to the runner's callback, as it owns the instance. A context without one faults
// rather than letting the program carry on as if it had ended.
int32_t endInstance(SndOpContext& c, uint32_t n) {
    if (!c.endInstance) {
        c.fault = true;
        return 0;
    }
    return c.endInstance(c, n);
}

int32_t fireSignal(SndOpContext& c, uint32_t n) {
    const bool flagged = u8(c, n + 0x08) != 0;
    const uint32_t count = u8(c, n + 0x09);
    // The ranges are present in the node only when flagged, so the later fields move. With 2
    // flagged arguments the trigger is at 0x0C + 16 = 0x1C and the arguments start at 0x20;
    // unflagged they are at 0x0C and 0x10.
    const uint32_t trigger = 0x0C + (flagged ? 8 * count : 0);
    clampArguments(c, flagged, count, n + 0x0C, n + trigger + 4);
    // The trigger is a level, not an edge: the event is fired again on every call that finds it
    // nonzero. After a fault the arguments may be made-up zeros, so nothing is fired.
    if (s32(c, n + trigger) != 0 && !c.fault) {
        AudioHandle h = handleAt(c, n);
        std::vector<int32_t> args = arguments(c, n + trigger + 4, count);
        AEMS_fireEvent(&h, args.data());
        storeHandle(c, n, h);
    }
    return 0;
}

// An input within the limits passes straight through and leaves the stored value alone. Otherwise
// the stored value is the result, moved by the signed step when the trigger is positive and
// wrapped at the ends: limits 1 to 4, step 1, stored 4 gives 1.
int32_t stepOutside(SndOpContext& c, uint32_t n) {
    const int32_t lo = s32(c, n), hi = s32(c, n + 4), input = s32(c, n + 0x14);
    int32_t value = s32(c, n + 8);
    if (input >= lo && input <= hi) return input;
    if (s32(c, n + 0x10) > 0) {
        value += s8(c, n + 0x0C);
        if (value > hi)
            value = lo;
        else if (value < lo)
            value = hi;
        w32(c, n + 8, value);
    }
    return value;
}

int32_t randomInRange(SndOpContext& c, uint32_t n) {
    if (s32(c, n + 0x0C) != 0) {
        const uint32_t range = u32(c, n + 4);
        // A range of 0 has nothing to draw from: the value is the minimum.
        const uint32_t offset = range ? rnd(c) % range : 0;
        // The range counts the possible values, so minimum 10 and range 5 draw 10 to 14. The drawn
        // value is kept and returned until the next trigger.
        w32(c, n + 8, int32_t(uint32_t(s32(c, n)) + offset));
    }
    return s32(c, n + 8);
}

// Shuffles the list in place while drawing from it: elements before the position have been used in
// this pass, and the drawn one is swapped down to the position. The first word's low half is the
// offset of the trigger; without a trigger the last output is returned.
int32_t drawWithoutRepetition(SndOpContext& c, uint32_t n) {
    if (s32(c, n + u16(c, n)) == 0) return s32(c, n + 0x0C);
    const uint32_t size = u8(c, n + 2) == 1 ? 1 : 2;
    const int32_t wrapped = s8(c, n + 3);
    const uint32_t count = u16(c, n + 0x0A);
    uint32_t position = u16(c, n + 8);
    if (count == 0 || position >= count) return s32(c, n + 0x0C);
    // A one-element list (or the last element of a pass after a wrap) leaves one choice.
    const int64_t span = int64_t(count) - wrapped - position;
    const uint32_t j = position + (span > 0 ? rnd(c) % uint32_t(span) : 0);
    const uint32_t at = n + 0x10;
    const uint32_t drawn = SND_opRead(c, at + size * j, int(size));
    SND_opWrite(c, at + size * j, int(size), SND_opRead(c, at + size * position, int(size)));
    SND_opWrite(c, at + size * position, int(size), drawn);
    const int32_t output = int32_t(uint32_t(s32(c, n + 4)) + drawn);
    w32(c, n + 0x0C, output);
    ++position;
    if (position >= count) {
        position = 0;
        // The flag lasts for one draw; it narrows the first span of the next pass and the draw
        // after that clears it.
        w8(c, n + 3, 1);
    } else {
        w8(c, n + 3, 0);
    }
    w16(c, n + 8, position);
    return output;
}

int32_t weightedChoice(SndOpContext& c, uint32_t n) {
    if (s32(c, n + 0x10) != 0) {
        const uint32_t table = u32(c, n);
        const uint32_t r = rnd(c) % 100;
        const int32_t count = s32(c, n + 8);
        int32_t sum = 0;
        for (int32_t i = 0; i < count && !c.fault; ++i) {
            // Weights are percentages summed until they exceed a draw of 0 to 99. With weights 30,
            // 50, 20 a draw of 30 is not below 30 but is below 80, so index 1 is chosen. If the
            // sum never gets there, the earlier choice stays.
            sum += int8_t(residentRead(c, table + 0x10 + uint32_t(i), 1));
            if (uint32_t(sum) > r) {
                w32(c, n + 0x0C, s32(c, n + 4) + i);
                break;
            }
        }
    }
    return s32(c, n + 0x0C);
}

// Gives 1 once on entering the first window, then stays latched until the input visits the second,
// re-arming window. With windows 10 to 20 and 0 to 5, the inputs 12, 15, 7, 12, 3, 12 give 1, 0,
// 0, 0, 0, 1.
int32_t windowLatch(SndOpContext& c, uint32_t n) {
    const int32_t input = s32(c, n + 0x14);
    if (input >= s32(c, n) && input <= s32(c, n + 4)) {
        if (!u8(c, n + 0x10)) {
            w8(c, n + 0x10, 1);
            w8(c, n + 0x11, 1);
            return 1;
        }
        w8(c, n + 0x11, 0);
        return 0;
    }
    if (input >= s32(c, n + 8) && input <= s32(c, n + 0x0C)) w8(c, n + 0x10, 0);
    w8(c, n + 0x11, 0);
    return 0;
}

// Counts up from 0 after a trigger and gives 1 on the single tick that reaches the set time; a
// negative elapsed time means idle. A trigger held nonzero restarts the count each tick, so a
// positive time is not reached until it drops.
int32_t oneShotTimer(SndOpContext& c, uint32_t n) {
    float elapsed = f32(c, n);
    if (s32(c, n + 8) != 0) {
        elapsed = 0.0f;
    } else if (elapsed < 0.0f) {
        w8(c, n + 4, 0);
        return 0;
    }
    // Tested before the period is added: time 50 with period 20 sees 0, 20, 40, 60 and fires on
    // the fourth tick. A time of 0 fires on the trigger tick itself.
    if (float(s32(c, n + 0x0C)) <= elapsed) {
        wf(c, n, -1.0f);
        w8(c, n + 4, 1);
        return 1;
    }
    wf(c, n, elapsed + c.period);
    w8(c, n + 4, 0);
    return 0;
}

int32_t firstCondition(SndOpContext& c, uint32_t n) {
    const uint32_t conditions = n + u16(c, n);
    const uint32_t count = u8(c, n + 2);
    for (uint32_t i = 0; i < count && !c.fault; ++i)
        if (s32(c, conditions + 4 * i) != 0) {
            // The lowest-numbered nonzero condition wins, and its value is stored so that it
            // remains the output while no condition holds.
            w32(c, n + 4, s32(c, n + 8 + 4 * i));
            break;
        }
    return s32(c, n + 4);
}

int32_t anyInput(SndOpContext& c, uint32_t n) {
    const uint32_t count = u8(c, n);
    for (uint32_t i = 0; i < count; ++i)
        if (s32(c, n + 4 + 4 * i) != 0) return 1;
    return 0;
}

// Starts segment `segment` of an envelope from the current value. A segment of no duration
// reaches its target at the next tick instead of dividing by zero.
void startSegment(SndOpContext& c, uint32_t n, uint32_t segment, float value) {
    // Segments are pairs of floats, duration then target, from 0x18 on.
    const uint32_t at = n + 0x18 + 8 * segment;
    const float duration = f32(c, at), target = f32(c, at + 4);
    w8(c, n + 3, segment);
    wf(c, n + 4, duration);
    // The step is per tick: from 0 to 100 in 1000 with period 10 it is 1.
    wf(c, n + 8, duration > 0.0f ? (target - value) / duration * c.period : 0.0f);
    wf(c, n + 0x0C, value);
}

// The gate drives it: 1 starts or runs the envelope, 3 jumps to the release segment and runs on, 2
// freezes the value, anything else gives 0. The gate of the last call is kept, so a start needs a
// 0 before the 1; going from 2 or 3 back to 1 continues where it stood.
int32_t envelope(SndOpContext& c, uint32_t n) {
    const int32_t gate = s32(c, n + u16(c, n));
    const int32_t previous = s8(c, n + 2);
    const uint32_t segments = u8(c, n + 0x10);
    const uint32_t releaseSegment = u16(c, n + 0x12);
    float value = f32(c, n + 0x0C);
    if (gate == 1 && previous == 0) {
        if (segments > 0)
            startSegment(c, n, 0, f32(c, n + 0x14));
        else
            wf(c, n + 0x0C, 0.0f);
    } else if (gate == 3 && previous != 3 && u8(c, n + 3) < releaseSegment) {
        if (releaseSegment < segments) startSegment(c, n, releaseSegment, value);
    } else if (gate == 1 || gate == 3) {
        uint32_t segment = u8(c, n + 3);
        if (segment < segments) {
            const float left = f32(c, n + 4) - c.period;
            wf(c, n + 4, left);
            if (left > 0.0f) {
                wf(c, n + 0x0C, value + f32(c, n + 8));
            } else {
                // The exact target is taken instead of the summed steps, so rounding errors do not
                // carry into the next segment.
                value = f32(c, n + 0x18 + 8 * segment + 4);
                ++segment;
                if (segment < segments) {
                    startSegment(c, n, segment, value);
                } else {
                    // A segment number equal to the count marks the envelope as finished; later
                    // ticks then hold the output at 0 until a new start.
                    w8(c, n + 3, segment);
                    wf(c, n + 0x0C, 0.0f);
                }
            }
        } else {
            wf(c, n + 0x0C, 0.0f);
        }
    } else if (gate != 2) {
        wf(c, n + 0x0C, 0.0f);
    }
    w8(c, n + 2, uint32_t(gate));
    return roundToInt(f32(c, n + 0x0C));
}

int32_t curveLookup(SndOpContext& c, uint32_t n) {
    const int32_t input = s32(c, n + 0x0C);
    // The last input and output are cached in the node, so an unchanged input costs no table read.
    if (input == s32(c, n + 4)) return s32(c, n + 8);
    w32(c, n + 4, input);
    const uint32_t t = u32(c, n);
    const uint32_t type = residentRead(c, t, 1);
    const int32_t count = int32_t(residentRead(c, t + 2, 2));
    const int32_t lo = int32_t(residentRead(c, t + 4, 4)), hi = int32_t(residentRead(c, t + 8, 4));
    const uint32_t scaleBits = residentRead(c, t + 0x0C, 4);
    float scale;
    std::memcpy(&scale, &scaleBits, 4);
    if (c.fault || count <= 0) return s32(c, n + 8); // no curve to read
    const int width = type == 2 ? 2 : type == 1 ? 1 : 4;
    auto element = [&](int64_t i) -> int32_t {
        // Indices are held to the curve: past either end reads the end element.
        const uint32_t k = uint32_t(i < 0 ? 0 : i >= count ? count - 1 : i);
        const uint32_t raw = residentRead(c, t + 0x10 + uint32_t(width) * k, width);
        return width == 1 ? int8_t(raw) : width == 2 ? int16_t(raw) : int32_t(raw);
    };
    // Widened to 64 bits because the distance between two int32 values may not fit in one.
    const int64_t d = int64_t(input < lo ? lo : input > hi ? hi : input) - lo;
    int32_t result;
    if (scale == 1.0f) {
        result = element(d);
    } else {
        const double x = double(d) * scale;
        // Subtracting a half before rounding gives the whole part of x. With scale 0.25 and d = 9,
        // x is 2.25, so elements 2 and 3 are mixed: 100 and 200 give 125. At x = 0 the index comes
        // out as -1, which element() holds to 0, so both ends are the same element and the result
        // is exact.
        const int64_t i = roundToInt(x - 0.5);
        const int64_t j = i + 1 >= count ? count - 1 : i + 1;
        result = roundToInt(element(i) + (x - double(i)) * (element(j) - element(i)));
    }
    w32(c, n + 8, result);
    return result;
}

// A ring with a write and a read index that advance together; their distance is the delay in
// ticks. The first word's low half is the offset of the two inputs, the signal and the delay time.
int32_t delayLine(SndOpContext& c, uint32_t n) {
    const uint32_t inputs = n + u16(c, n);
    const uint32_t length = u16(c, n + 2);
    if (length == 0) return 0; // no ring to delay through
    uint32_t write = u16(c, n + 4), read = u16(c, n + 6);
    int32_t delay = s32(c, inputs + 4);
    if (delay != s32(c, n + 8)) {
        w32(c, n + 8, delay);
        if (delay < 0) {
            delay = 0;
            w32(c, inputs + 4, 0);
        }
        int64_t d = roundToInt(double(delay) / c.period);
        // At most length - 1 ticks fit, since a distance of a whole length would land on the read
        // index and mean no delay. Delay 100 with period 20 asks for 5 ticks; a ring of 4 gives 3.
        if (d > int64_t(length) - 1) d = length - 1;
        // A changed delay moves the write index only. Places skipped by the move keep their older
        // values and will still be read.
        write = read + uint32_t(d);
    }
    // Indices are stored after adding 1 and so may equal the length; they are wrapped here, on the
    // next call. The second test catches stored values too large for one subtraction to bring
    // back.
    if (write >= length) write -= length;
    if (write >= length) write = 0;
    if (read >= length) read = 0;
    // Written before the read, so a delay of 0 returns this tick's input.
    w32(c, n + 0x0C + 4 * write, s32(c, inputs));
    const int32_t out = s32(c, n + 0x0C + 4 * read);
    w16(c, n + 4, write + 1);
    w16(c, n + 6, read + 1);
    return out;
}

// The index counts from 1; 0 or an index past the count selects nothing and gives 0.
int32_t select(SndOpContext& c, uint32_t n) {
    const int32_t count = int32_t(u8(c, n)), index = s32(c, n + 4);
    return index >= 1 && index <= count ? s32(c, n + 8 + 4 * uint32_t(index - 1)) : 0;
}

// Copies the input at 0x08 to the output the index names, output k being the word at 0x08 + 4 * k.
// The last routed index is remembered so that its output is cleared before the new one is fed. The
// result is the first output; other outputs are read from the node.
int32_t route(SndOpContext& c, uint32_t n) {
    const int32_t count = int32_t(u8(c, n));
    const int32_t last = s16(c, n + 2);
    if (last >= 0 && last <= count) w32(c, n + 8 + 4 * uint32_t(last), 0);
    const int32_t index = s32(c, n + 4);
    if (index >= 1 && index <= count) {
        w32(c, n + 8 + 4 * uint32_t(index), s32(c, n + 8));
        w16(c, n + 2, uint32_t(index));
    }
    return s32(c, n + 0x0C);
}

// Combines the words from left to right, starting with the first rather than a neutral value, so a
// minimum or maximum is right for all-negative inputs too.
template <typename F> int32_t fold(SndOpContext& c, uint32_t n, F f) {
    const uint32_t count = u8(c, n);
    if (count == 0) return 0;
    int32_t acc = s32(c, n + 4);
    for (uint32_t i = 1; i < count; ++i)
        acc = f(acc, s32(c, n + 4 + 4 * i));
    return acc;
}

int32_t minimum(SndOpContext& c, uint32_t n) {
    return fold(c, n, [](int32_t a, int32_t b) { return b < a ? b : a; });
}
int32_t maximum(SndOpContext& c, uint32_t n) {
    return fold(c, n, [](int32_t a, int32_t b) { return b > a ? b : a; });
}
int32_t sum(SndOpContext& c, uint32_t n) {
    // Added as unsigned so that overflow wraps, where a signed overflow would be undefined.
    return fold(c, n, [](int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); });
}

int32_t scaledProduct(SndOpContext& c, uint32_t n) {
    const uint32_t count = u8(c, n);
    double product = 1.0;
    for (uint32_t i = 0; i < count; ++i)
        product *= s32(c, n + 8 + 4 * i);
    // The product is kept as a double and scaled before rounding, so factors are not cut off
    // midway: 0.01 with 50 and 80 gives 40. Without factors the result is the rounded scale.
    return roundToInt(f32(c, n + 4) * product);
}

int32_t subtract(SndOpContext& c, uint32_t n) {
    return int32_t(uint32_t(s32(c, n)) - uint32_t(s32(c, n + 4)));
}
int32_t multiply(SndOpContext& c, uint32_t n) {
    return int32_t(uint32_t(s32(c, n)) * uint32_t(s32(c, n + 4)));
}
int32_t divide(SndOpContext& c, uint32_t n) {
    const int32_t a = s32(c, n), b = s32(c, n + 4);
    // Both cases would trap or be undefined in C++: dividing by 0 gives 0, and INT32_MIN by -1,
    // whose quotient does not fit, stays INT32_MIN. Other quotients drop the fraction, so -7 by 2
    // is -3.
    if (b == 0 || (a == INT32_MIN && b == -1)) return b == 0 ? 0 : INT32_MIN;
    return a / b;
}
int32_t remainder(SndOpContext& c, uint32_t n) {
    const int32_t a = s32(c, n), b = s32(c, n + 4);
    // The remainder by -1 is 0 for every value, and answering early avoids the undefined INT32_MIN
    // % -1.
    if (b == 0 || b == -1) return 0;
    return a % b;
}

int32_t player(SndOpContext& c, uint32_t n) {
    if (!c.player) {
        c.fault = true;
        return 0;
    }
    return c.player(c, n);
}

// One turn is 1024 steps. The other quarters mirror or negate the first, so the negative half is
// the exact opposite of the positive one, which rounding down negative values would not give. Step
// 256 is held to 65535 and step 768 gives -65535.
int32_t sineStep(uint32_t k) {
    auto t = [](uint32_t i) {
        const double v = std::floor(65536.0 * std::sin(2.0 * 3.14159265358979323846 * i / 1024.0));
        return int32_t(v > 65535.0 ? 65535.0 : v);
    };
    k %= 1024;
    if (k < 256) return t(k);
    if (k < 512) return t(512 - k);
    if (k < 768) return -t(k - 512);
    return -t(1024 - k);
}

int32_t oscillator(SndOpContext& c, uint32_t n) {
    const int32_t period = s32(c, n + 8);
    // Also keeps the division by the period below away from 0; the phase stands still meanwhile.
    if (period < 1) return 0;
    float phase = f32(c, n + 4);
    if (!(phase == phase)) phase = 0.0f;
    phase -= std::floor(phase); // a phase of 1 or more, reduced below 1
    const int32_t amplitude = s32(c, n + 0x0C);
    double value;
    // Kind 0 is a sine around 0; the others run between 0 and the amplitude: a square that is low
    // in the first half, a rising sawtooth, and a triangle. The triangle with amplitude 100 at
    // phase 0.75 gives 50.
    switch (u8(c, n)) {
    case 0:
        value = double(sineStep(uint32_t(roundToInt(phase * 1024.0)))) * amplitude / 65536.0;
        break;
    case 1:
        value = phase < 0.5f ? 0.0 : amplitude;
        break;
    case 2:
        value = double(amplitude) * phase;
        break;
    default:
        value = phase < 0.5f ? 2.0 * amplitude * phase : 2.0 * amplitude * (1.0 - phase);
        break;
    }
    // Advanced after the value is taken, so the stored starting phase is heard first. Wrapping
    // waits for the next call.
    wf(c, n + 4, phase + c.period / float(period));
    return roundToInt(value);
}

int32_t ramp(SndOpContext& c, uint32_t n) {
    const int32_t target = s32(c, n + 0x18), time = s32(c, n + 0x10);
    float current = f32(c, n);
    if (current == float(target)) return target;
    // A new target or time works out a new step from wherever the value now stands, so a ramp can
    // be redirected midway without a jump.
    if (target != s32(c, n + 8) || time != s32(c, n + 0x0C)) {
        w32(c, n + 8, target);
        w32(c, n + 0x0C, time);
        if (time <= 0) {
            wf(c, n, float(target));
            return target;
        }
        // The input at 0x14 multiplies the step on each tick, and 4096 there is normal speed: from
        // 0 to 100 in 1000 with period 10 then moves by 1 a tick. An input of 0 halts the ramp.
        wf(c, n + 4, (float(target) - current) / float(time) * c.period / 4096.0f);
    }
    const float step = f32(c, n + 4);
    const float before = current;
    current += float(s32(c, n + 0x14)) * step;
    // Stops a step that passes the target, so the ramp ends on it exactly and the equality test at
    // the top holds from then on.
    if ((before < target && current > target) || (before > target && current < target))
        current = float(target);
    wf(c, n, current);
    return roundToInt(current);
}

int32_t cappedSum(SndOpContext& c, uint32_t n) {
    const uint32_t count = u8(c, n);
    // Summed in 64 bits so the limit is compared with the true total: twice 2000000000 with limit
    // 100 gives 100, where a 32-bit sum would have wrapped negative and passed under it.
    int64_t total = 0;
    for (uint32_t i = 0; i < count; ++i)
        total += s32(c, n + 8 + 4 * i);
    const int64_t limit = s32(c, n + 4);
    return int32_t(total < limit ? total : limit);
}

int32_t flooredDifference(SndOpContext& c, uint32_t n) {
    const int64_t d = int64_t(s32(c, n + 4)) - s32(c, n + 8);
    const int64_t floor = s32(c, n);
    return int32_t(d > floor ? d : floor);
}

int32_t cappedProduct(SndOpContext& c, uint32_t n) {
    const int64_t p = int64_t(s32(c, n + 4)) * s32(c, n + 8);
    const int64_t limit = s32(c, n);
    return int32_t(p < limit ? p : limit);
}

int32_t smaller(SndOpContext& c, uint32_t n) {
    const int32_t a = s32(c, n), b = s32(c, n + 4);
    return a < b ? a : b;
}
int32_t larger(SndOpContext& c, uint32_t n) {
    const int32_t a = s32(c, n), b = s32(c, n + 4);
    return a > b ? a : b;
}
int32_t scaledProductOfTwo(SndOpContext& c, uint32_t n) {
    return roundToInt(double(s32(c, n + 4)) * s32(c, n + 8) * f32(c, n));
}
int32_t add(SndOpContext& c, uint32_t n) {
    return int32_t(uint32_t(s32(c, n)) + uint32_t(s32(c, n + 4)));
}

// Reads and clears the changed byte of a signal input, so the program sees each change once;
// changes arriving between two calls count as one.
int32_t signalChanged(SndOpContext& c, uint32_t n) {
    const int32_t changed = int32_t(u8(c, n + 0x19));
    w8(c, n + 0x19, 0);
    return changed;
}

int32_t postEvent(SndOpContext& c, uint32_t n) {
    const bool flagged = u8(c, n + 0x0C) != 0;
    const uint32_t count = u8(c, n + 0x0D);
    // Post word, release word, then arguments, all moved by the ranges when flagged: with 1
    // flagged argument they are at 0x18, 0x1C and 0x20.
    const uint32_t post = n + 0x10 + (flagged ? 8 * count : 0);
    const uint32_t args = post + 8;
    if (c.fault) return 0;
    uint32_t number = u32(c, n + 8);
    AemsEventInstance* instance = heldInstance(number);
    // Release is tested first and wins over a post in the same tick. The number is zeroed as well
    // as forgotten, since its place may soon hold another node's instance.
    if (s32(c, post + 4) != 0) {
        if (instance) AEMS_releaseInstanceUnlocked(instance);
        forget(number);
        w32(c, n + 8, 0);
        instance = nullptr;
    } else if (s32(c, post) != 0 && !instance) {
        clampArguments(c, flagged, count, n + 0x10, args);
        AudioHandle h = handleAt(c, n);
        std::vector<int32_t> a = arguments(c, args, count);
        AemsEventInstance* posted = nullptr;
        if (!c.fault && AEMS_postEventUnlocked(&h, a.data(), &posted) == 0 && posted) {
            w32(c, n + 8, int32_t(holdInstance(posted)));
            instance = posted;
        }
        storeHandle(c, n, h);
    } else if (s32(c, post) == 0 && instance) {
        clampArguments(c, flagged, count, n + 0x10, args);
        std::vector<int32_t> a = arguments(c, args, count);
        AEMS_sendInstanceArgumentsUnlocked(instance, a.data());
    }
    int32_t references = 0;
    if (instance) AEMS_getInstanceCount(instance, &references);
    return references;
}

int32_t setParameter(SndOpContext& c, uint32_t n) {
    const int32_t input = s32(c, n + 0x14);
    if (input != s32(c, n + 0x10)) {
        // The raw input is remembered, not the clamped value, so with range 0 to 100 a change from
        // 120 to 150 sends 100 again. It is stored before the call, so a failed call is not
        // repeated until the input changes.
        w32(c, n + 0x10, input);
        const int32_t lo = s32(c, n + 8), hi = s32(c, n + 0x0C);
        const int32_t v = input < lo ? lo : input > hi ? hi : input;
        AudioHandle h = handleAt(c, n);
        if (!c.fault) AEMS_setParameterUnlocked(&h, &v);
        storeHandle(c, n, h);
    }
    return 0;
}

} // namespace snd_operations

using namespace snd_operations;

uint32_t SND_opRead(SndOpContext& c, uint32_t at, int width) {
    return readAt(c.memory, c.bytes, at, width, &c.fault);
}

void SND_opWrite(SndOpContext& c, uint32_t at, int width, uint32_t value) {
    // Checked for the whole width before the first byte, so a write near the end is done
    // completely or not at all.
    if (!c.memory || !inside(at, uint32_t(width), c.bytes)) {
        c.fault = true;
        return;
    }
    for (int i = 0; i < width; ++i)
        c.memory[at + i] = uint8_t(value >> (8 * i));
}

float SND_opReadFloat(SndOpContext& c, uint32_t at) {
    const uint32_t bits = SND_opRead(c, at, 4);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void SND_opWriteFloat(SndOpContext& c, uint32_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    SND_opWrite(c, at, 4, bits);
}

// Gives back what a postEvent node holds, using the same number field at 0x08. That field is
// zeroed afterwards, so a repeated call finds nothing to release.
void SND_opReleaseHeld(SndOpContext& c, uint32_t node) {
    const uint32_t number = SND_opRead(c, node + 8, 4);
    if (AemsEventInstance* instance = heldInstance(number)) {
        AEMS_releaseInstanceUnlocked(instance);
        forget(number);
    }
    SND_opWrite(c, node + 8, 4, 0);
}

// The index is the slot number stored in module programs, so the order is part of the image
// format: moving an entry would make existing programs call the wrong operation. The numbers
// beside the entries must match their positions.
const SndOperation SndExportTable[SND_OPERATION_COUNT] = {
    releaseFlag,           // 0
    firstArgument,         // 1
    parameterValue,        // 2
    takeWord,              // 3
    endInstance,           // 4
    fireSignal,            // 5
    stepOutside,           // 6
    randomInRange,         // 7
    drawWithoutRepetition, // 8
    weightedChoice,        // 9
    windowLatch,           // 10
    oneShotTimer,          // 11
    firstCondition,        // 12
    anyInput,              // 13
    envelope,              // 14
    curveLookup,           // 15
    delayLine,             // 16
    select,                // 17
    route,                 // 18
    minimum,               // 19
    maximum,               // 20
    scaledProduct,         // 21
    sum,                   // 22
    subtract,              // 23
    multiply,              // 24
    divide,                // 25
    remainder,             // 26
    player,                // 27
    oscillator,            // 28
    ramp,                  // 29
    cappedSum,             // 30
    flooredDifference,     // 31
    cappedProduct,         // 32
    smaller,               // 33
    larger,                // 34
    scaledProductOfTwo,    // 35
    add,                   // 36
    signalChanged,         // 37
    postEvent,             // 38
    setParameter,          // 39
};
