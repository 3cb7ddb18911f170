/*
 * Runs blocks of float samples through filter, delay and routing nodes, and turns frequencies,
 * delays and gains into their coefficients. Processing works by pull: a process function fetches
 * its upstream's block through SND_pull, writes its own result to out, and hands on a result below
 * 1 at once. Feedback and history stay in the node between blocks, so blocks must be pulled in
 * stream order. The filter setters replace coefficients and leave that state alone, while
 * SND_allPassSet starts a new silent delay line.
 */
#include "sound/dsp/filters.h"

#include "sound/snd/snd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
// Keeps decaying feedback state away from denormals.
constexpr float kAntiDenormal = 1e-20f;

// Gets the node's input into work: from its upstream, or (with none) the samples already in out.
// The upstream's result when it is not positive, else count.
int input(SndNode* node, int count, float* work, float* out) {
    // The two blocks trade places for the upstream call, so its result lands in this node's work
    // and out serves as its scratch. The filter can then write out without overwriting samples it
    // still has to read.
    if (node->upstream) {
        const int got = SND_pull(node->upstream, count, out, work, node->upstream->selector);
        if (got < 1) return got;
    } else {
        std::memcpy(work, out, size_t(count) * sizeof(float));
    }
    return count;
}

// Relies on zeroed memory from SND_allocNode: filters start from silence, and a resonator or
// all-pass that was never set passes its input through. A null destroy suits nodes that own no
// second heap block.
template <typename T> T* create(SndProcess process, SndDestroy destroy = nullptr) {
    T* node = static_cast<T*>(SND_allocNode(sizeof(T)));
    if (!node) return nullptr;
    node->process = process;
    node->destroy = destroy;
    return node;
}

int onePole(SndNode* node, int count, float* work, float* out, int) {
    const int got = input(node, count, work, out);
    if (got < 1) return got;
    SndOnePole* f = static_cast<SndOnePole*>(node);
    // Each output feeds the next: with a = b = 0.5 and y = 0, inputs 1, 1, 1 give 0.5, 0.75,
    // 0.875. The last one is stored after the loop so the next block continues without a jump.
    float y = f->y;
    for (int i = 0; i < count; ++i)
        out[i] = y = f->a * y + f->b * work[i];
    f->y = y;
    return count;
}

int fir(SndNode* node, int count, float* work, float* out, int) {
    const int got = input(node, count, work, out);
    if (got < 1) return got;
    SndFir* f = static_cast<SndFir*>(node);
    const float* h = f->history;
    // Negative indices reach into the previous block: x(-1) is h[7] and x(-8) is h[0]. The taps
    // are symmetric around n - 4, so pairs share a coefficient and the output lags by four
    // samples.
    auto x = [&](int i) { return i >= 0 ? work[i] : h[8 + i]; };
    for (int n = 0; n < count; ++n)
        out[n] = f->h0 * x(n - 4) + f->h1 * (x(n - 3) + x(n - 5)) + f->h2 * (x(n - 2) + x(n - 6)) +
                 f->h3 * (x(n - 1) + x(n - 7)) + f->h4 * (x(n) + x(n - 8));
    // Filled completely before history is overwritten, because a short block still needs old
    // entries: with count 3 it becomes h[3] to h[7] followed by work[0] to work[2].
    float next[8];
    for (int k = 0; k < 8; ++k)
        next[k] = x(count - 8 + k);
    std::memcpy(f->history, next, sizeof next);
    return count;
}

int resonator(SndNode* node, int count, float* work, float* out) {
    SndResonator* r = static_cast<SndResonator*>(node);
    // Settings that cannot resonate stably are bypassed. 0.63661975 is 2 / pi, the ratio of
    // bandwidth to rate at which r = 1 - pi * bandwidth / rate reaches -1 and the feedback no
    // longer decays.
    if (r->bandwidth >= r->rate * 0.63661975f || r->centre <= 0.0f || r->centre >= r->rate / 2) {
        std::memcpy(out, work, size_t(count) * sizeof(float));
        return count;
    }
    const float feedback = 2.0f * r->c * r->r, decay = r->r * r->r;
    float y1 = r->y1, y2 = r->y2;
    for (int i = 0; i < count; ++i) {
        const float y = r->a * (work[i] + kAntiDenormal) + feedback * y1 - decay * y2;
        out[i] = y;
        y2 = y1, y1 = y;
    }
    r->y1 = y1, r->y2 = y2;
    return count;
}

int resonatorProcess(SndNode* node, int count, float* work, float* out, int) {
    const int got = input(node, count, work, out);
    if (got < 1) return got;
    return resonator(node, count, work, out);
}

int gain(SndNode* node, int count, float* work, float* out, int) {
    const int got = input(node, count, work, out);
    if (got < 1) return got;
    const float g = static_cast<SndGainNode*>(node)->gain;
    for (int i = 0; i < count; ++i)
        out[i] = g * work[i];
    return count;
}

int allPass(SndNode* node, int count, float* work, float* out, int) {
    const int got = input(node, count, work, out);
    if (got < 1) return got;
    SndAllPass* a = static_cast<SndAllPass*>(node);
    if (!a->line) {
        std::memcpy(out, work, size_t(count) * sizeof(float));
        return count;
    }
    // d is the v stored length samples ago. With g = 0.5 an impulse of 1 gives -0.5 at once, 0.75
    // after one length and 0.375 after two: repeated echoes with a flat overall frequency
    // response.
    for (int i = 0; i < count; ++i) {
        const float d = a->line[a->position];
        const float v = a->g * d + work[i] + kAntiDenormal;
        out[i] = d + a->negG * v;
        a->line[a->position] = v;
        if (++a->position >= a->length) a->position = 0;
    }
    return count;
}

void allPassDestroy(SndNode* node) {
    SndAllPass* a = static_cast<SndAllPass*>(node);
    SND_heapFree(a->line);
    a->line = nullptr;
}

int sum(SndNode* node, int count, float* work, float* out, int) {
    SndSum* s = static_cast<SndSum*>(node);
    if (!s->upstream || !s->upstream2) return 0;
    // The first input goes straight into out. The second pull therefore takes work as scratch and
    // the node's own buffer as target, or it would wipe the first.
    int got = SND_pull(s->upstream, count, work, out, 1);
    if (got < 1) return got;
    if (uint32_t(count) > s->capacity) {
        // Allocated before the old buffer is freed, so a failure leaves buffer and capacity in
        // agreement. Nothing is copied across, since the pull below writes the new contents.
        float* grown = static_cast<float*>(SND_heapAlloc(uint32_t(count) * sizeof(float)));
        if (!grown) return 0; // no room for the second input: nothing this block
        SND_heapFree(s->buffer);
        s->buffer = grown;
        s->capacity = uint32_t(count);
    }
    got = SND_pull(s->upstream2, count, work, s->buffer, 2);
    if (got < 1) return got;
    for (int i = 0; i < count; ++i)
        out[i] += s->buffer[i];
    return count;
}

void sumDestroy(SndNode* node) {
    SndSum* s = static_cast<SndSum*>(node);
    SND_heapFree(s->buffer);
    s->buffer = nullptr;
}

int tee(SndNode* node, int count, float* work, float* out, int) {
    SndTee* t = static_cast<SndTee*>(node);
    // Pulls alternate: the first runs the upstream and caches its block, the second copies the
    // cache and sets served, and the third starts over here. Both consumers must ask for the same
    // count, once per block.
    if (t->served) t->served = 0, t->fresh = 1;
    if (t->fresh) {
        if (!t->upstream) return 0;
        const int got = SND_pull(t->upstream, count, work, out, 1);
        if (got < 1) return got;
        if (uint32_t(count) > t->capacity) {
            float* grown = static_cast<float*>(SND_heapAlloc(uint32_t(count) * sizeof(float)));
            if (!grown) return count; // the second consumer gets nothing this block
            SND_heapFree(t->cache);
            t->cache = grown;
            t->capacity = uint32_t(count);
        }
        std::memcpy(t->cache, out, size_t(count) * sizeof(float));
        t->fresh = 0;
        return count;
    }
    if (!t->cache || uint32_t(count) > t->capacity) return 0;
    std::memcpy(out, t->cache, size_t(count) * sizeof(float));
    t->served = 1;
    return count;
}

void teeDestroy(SndNode* node) {
    SndTee* t = static_cast<SndTee*>(node);
    SND_heapFree(t->cache);
    t->cache = nullptr;
}

int inputNode(SndNode* node, int count, float*, float* out, int) {
    SndInputNode* in = static_cast<SndInputNode*>(node);
    if (!in->read) return 0;
    size_t take = size_t(count);
    // A bounded buffer that runs out is padded with zeros and the full count is still returned:
    // with 256 samples left, a pull of 512 gives 256 samples and 256 zeros.
    if (in->end) take = in->read >= in->end ? 0 : std::min(take, size_t(in->end - in->read));
    std::memcpy(out, in->read, take * sizeof(float));
    std::memset(out + take, 0, (size_t(count) - take) * sizeof(float));
    in->read += take;
    return count;
}

bool isPrime(uint32_t n) {
    if (n < 2) return false;
    for (uint32_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// The argument brought into [-pi, pi], where the polynomials below stay within 1e-6.
float reduce(float x) {
    // fmod keeps the sign and leaves a magnitude below one turn, so a single correction is enough:
    // 5 becomes about -1.283.
    x = std::fmod(x, kTwoPi);
    if (x > kPi) x -= kTwoPi;
    if (x < -kPi) x += kTwoPi;
    return x;
}

} // namespace

float SND_designSin(float x) {
    x = reduce(x);
    const float x2 = x * x;
    float term = x, s = x;
    for (int k = 1; k <= 6; ++k) {
        // Each Taylor term comes from the one before: k = 1 gives -x^3 / 6, k = 2 gives x^5 / 120.
        // The truncation error grows with |x|, hence the reduction first.
        term *= -x2 / float((2 * k) * (2 * k + 1));
        s += term;
    }
    return s;
}

float SND_designCos(float x) {
    x = reduce(x);
    const float x2 = x * x;
    float term = 1.0f, c = 1.0f;
    for (int k = 1; k <= 6; ++k) {
        term *= -x2 / float((2 * k - 1) * (2 * k));
        c += term;
    }
    return c;
}

SndOnePole* SND_createOnePole() {
    return create<SndOnePole>(&onePole);
}
SndFir* SND_createFir() {
    return create<SndFir>(&fir);
}
SndResonator* SND_createResonator() {
    return create<SndResonator>(&resonatorProcess);
}
SndGainNode* SND_createGain() {
    return create<SndGainNode>(&gain);
}
SndAllPass* SND_createAllPass() {
    return create<SndAllPass>(&allPass, &allPassDestroy);
}
SndSum* SND_createSum() {
    return create<SndSum>(&sum, &sumDestroy);
}
SndTee* SND_createTee() {
    SndTee* t = create<SndTee>(&tee, &teeDestroy);
    // Makes the first pull go upstream; with fresh at 0 it would look for a cache that does not
    // exist yet.
    if (t) t->fresh = 1;
    return t;
}
SndInputNode* SND_createInput() {
    return create<SndInputNode>(&inputNode);
}

// Cutoff 4000 against reference 16000 gives x = 0.5, so a = b = 0.5 at g = 256. g scales the
// feedback too: at 128 both are 0.25 and a steady input settles at a third, not half.
void SND_onePoleSet(SndOnePole* node, uint32_t cutoff, uint32_t reference, uint32_t g) {
    if (!node || reference == 0) return;
    const float x = 2.0f * float(cutoff) / float(reference);
    node->a = (1.0f - x) * float(g) / 256.0f;
    node->b = x * float(g) / 256.0f;
}

float SND_firFraction(uint32_t hz, uint32_t rate) {
    // The shifts reduce to 2 * hz / rate, the fraction of the Nyquist frequency: 6000 Hz at 48000
    // gives 0.25. The 64-bit products keep the multiplication by 256 from overflowing.
    const uint32_t reference = uint32_t((uint64_t(rate) * 256) >> 8);
    if (reference == 0) return 0.0f;
    return float(uint32_t((uint64_t(hz) * 256) >> 7)) / float(reference);
}

void SND_firSet(SndFir* node, int type, float f1, float f2) {
    if (!node) return;
    if (type != SND_FIR_LOWPASS && type != SND_FIR_HIGHPASS && type != SND_FIR_BANDPASS) return;
    if (type != SND_FIR_LOWPASS && f1 > 0.8f) f1 = 0.8f;
    node->lower = f1, node->upper = f2;
    float h[5];
    if (type == SND_FIR_LOWPASS) {
        h[0] = f2;
        for (int k = 1; k <= 4; ++k)
            h[k] = SND_designSin(float(k) * kPi * f2) / (float(k) * kPi);
    } else if (type == SND_FIR_HIGHPASS) {
        h[0] = f1;
        for (int k = 1; k <= 4; ++k)
            h[k] = SND_designSin(float(k) * kPi * f1) / (float(k) * kPi);
    } else {
        // The product form equals (sin(k pi f2) - sin(k pi f1)) / (k pi), a low-pass at f2 minus
        // one at f1.
        h[0] = f2 - f1;
        for (int k = 1; k <= 4; ++k)
            h[k] = 2.0f * SND_designCos(float(k) * kPi * (f2 + f1) / 2.0f) *
                   SND_designSin(float(k) * kPi * (f2 - f1) / 2.0f) / (float(k) * kPi);
    }
    // The window is 1 at the centre, so h[0] needs no scaling; it falls through 0.54 at k = 2 to
    // 0.08 at k = 4.
    for (int k = 1; k <= 4; ++k)
        h[k] *= 0.54f - 0.46f * SND_designCos(float(4 - k) * kPi / 4.0f);
    if (type == SND_FIR_HIGHPASS) {
        // A unit impulse minus the low-pass leaves what the low-pass removes. h[0] must gain its 1
        // after the sign change.
        for (float& t : h)
            t = -t;
        h[0] += 1.0f;
    }
    // Sums the taps as the filter's response at one frequency; at Nyquist neighbouring samples
    // alternate in sign, and so do the odd taps.
    const float s = type == SND_FIR_HIGHPASS ? h[0] + 2.0f * (-h[1] + h[2] - h[3] + h[4])
                                             : h[0] + 2.0f * (h[1] + h[2] + h[3] + h[4]);
    // Avoids dividing by zero, as for a low-pass with f2 = 0, whose taps are all zero.
    const float norm = std::fabs(s) > 0.0f ? std::fabs(s) : 1.0f;
    node->h0 = h[0] / norm, node->h1 = h[1] / norm, node->h2 = h[2] / norm;
    node->h3 = h[3] / norm, node->h4 = h[4] / norm;
}

void SND_resonatorSet(SndResonator* node, uint32_t centre, uint32_t rate, uint32_t bandwidth,
                      uint32_t g) {
    if (!node || rate == 0) return;
    node->rate = float(rate) / 256.0f;
    node->centre = float(centre) / 256.0f;
    node->bandwidth = float(bandwidth) / 256.0f;
    // r is the pole radius: a bandwidth of 480 Hz at 48000 gives 1 - pi / 100, about 0.969. A
    // narrower band brings it closer to 1 and rings longer.
    const float r = 1.0f - node->bandwidth * kPi / node->rate;
    // The cosine of the pole angle, corrected by 2r / (r^2 + 1) so that the response peaks at
    // centre itself rather than beside it.
    const float c = SND_designCos(kTwoPi * node->centre / node->rate) * 2.0f * r / (r * r + 1.0f);
    // sqrt(1 - c^2) as the series of sqrt(1 + x) at x = -c^2.
    const float x = -c * c;
    // Ratios between neighbouring series terms: from x / 2, -0.25 gives -x^2 / 8, then -0.5 gives
    // x^3 / 16.
    const float m[6] = {-0.25f, -0.5f, -0.625f, -0.7f, -0.75f, -0.7857f};
    float t = x / 2.0f, root = 1.0f + t;
    for (float mk : m) {
        t *= x * mk;
        root += t;
    }
    node->r = r;
    node->c = c;
    // root approximates the sine of the pole angle; multiplied by 1 - r^2 it cancels the gain at
    // the peak, leaving g / 256 there.
    node->a = root * (1.0f - r * r) * float(g) / 256.0f;
}

void SND_gainSet(SndGainNode* node, int32_t value) {
    // 384 gives 1.5, and a negative value inverts the signal.
    if (node) node->gain = float(value) / 256.0f;
}

bool SND_allPassSet(SndAllPass* node, uint32_t feedback, uint32_t rate, uint32_t delayMs) {
    if (!node) return false;
    node->g = float(feedback >> 1) / 127.0f;
    node->negG = -node->g;
    // The division by 16 drops the remainder: 100 ms at 48000 gives 6 * 48, or 288, the next prime
    // is 293, and the line holds 4688 samples, about 97.7 ms.
    uint32_t p = uint32_t(uint64_t(rate) * (delayMs / 16) / 1000);
    if (p < 3) p = 3;
    while (!isPrime(p))
        ++p;
    SND_heapFree(node->line);
    node->length = 16 * p;
    node->position = 0;
    node->line = static_cast<float*>(SND_heapAlloc(node->length * sizeof(float)));
    if (!node->line) {
        node->length = 0;
        return false;
    }
    // Otherwise leftover heap contents would be heard and would recirculate through the feedback.
    std::memset(node->line, 0, node->length * sizeof(float));
    return true;
}

void SND_inputInit(SndInputNode* node, const float* buffer, uint32_t available) {
    if (!node) return;
    // Only the pointer is kept, so the buffer must outlive the pulls. Reading advances it, and
    // another call here rewinds it.
    node->read = buffer;
    node->end = buffer && available > 0 ? buffer + available : nullptr;
}
