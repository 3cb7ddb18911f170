/*
 * Stretches or shortens the sound pulled from an upstream node. For a segment, decide weighs
 * taking it as it is against repeating or dropping one pitch period, fill gathers the input that
 * choice needs, and build writes the result to the node's output buffer, which stretch hands out
 * over one or more pulls. The running error links the choices, keeping the output length near
 * ratio times the input.
 */
#include "sound/dsp/stretch.h"

#include "platform/error.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

enum class Step { Unchanged, Repeat, Drop };

struct Decision {
    Step step;
    int period;
};

// Takes the step that leaves the smaller error; a tie goes to the change. With d = 100, P = 80,
// ratio 1.5 and no error, plain leaves 100 - 150 = -50 and repeat 180 - 150 = 30, so the period is
// repeated. From 30, plain leaves -20 and repeat 60, so the next segment passes unchanged.
Decision decide(const SndStretchNode* s) {
    const int d = s->d;
    const float e = s->error, r = s->ratio, fd = float(d);
    // Near the end, past the table, or with a period that does not fit in two segments, the
    // segment is taken as it is.
    if (s->inputRemaining < uint32_t(2 * d) || s->cursor >= s->tableEnd)
        return {Step::Unchanged, 0};
    const int period = *s->cursor + d / 2;
    if (period > d) return {Step::Unchanged, 0};
    const float plain = e + fd - r * fd;
    if (r < 1.0f) {
        const float drop = e + float(2 * d - period) - 2.0f * r * fd;
        return std::fabs(plain) < std::fabs(drop) ? Decision{Step::Unchanged, 0}
                                                  : Decision{Step::Drop, period};
    }
    const float repeat = e + float(d + period) - r * fd;
    return std::fabs(plain) < std::fabs(repeat) ? Decision{Step::Unchanged, 0}
                                                : Decision{Step::Repeat, period};
}

// Pulls input until `want` samples are held; false when the upstream gave nothing (result in *got).
bool fill(SndStretchNode* s, int want, float* work, int* got) {
    if (s->have >= want) return true;
    const int n = want - s->have;
    *got = SND_pull(s->upstream, n, work, s->input + s->have, s->upstream->selector);
    if (*got < 1) return false;
    // A pull that gave anything counts as all n samples, even when *got is smaller.
    s->have = want;
    return true;
}

// Looking ahead to 2d happens only while that much is still covered, so have stays within
// inputRemaining: the unsigned count cannot wrap, and no pulled sample is left over when it
// reaches 0.
void consume(SndStretchNode* s, int n) {
    std::memmove(s->input, s->input + n, size_t(s->have - n) * sizeof(float));
    s->have -= n;
    s->inputRemaining -= uint32_t(n);
}

// Builds one decision's output into the output buffer.
void build(SndStretchNode* s, Decision dec) {
    const int d = s->d, P = dec.period;
    const float* X = s->input;
    float* o = s->output;
    int n = 0;
    switch (dec.step) {
    case Step::Unchanged:
        std::copy(X, X + d, o);
        n = d;
        s->cursor += 1;
        s->error += float(d) - s->ratio * float(d);
        consume(s, d);
        break;
    case Step::Repeat:
        std::copy(X, X + P, o);
        n = P;
        // The fade opens on X[P], which follows the X[P - 1] just written, and closes near X[d -
        // 1], which the next segment continues. P <= d keeps X[j + P] inside the two segments
        // held.
        for (int j = 0; j < d; ++j) {
            const float w = 1.0f - float(j) / float(d);
            o[n++] = (1.0f - w) * X[j] + w * X[j + P];
        }
        s->cursor += 1;
        s->error += float(d + P) - s->ratio * float(d);
        consume(s, d);
        break;
    case Step::Drop:
        // Fades from the start of the input to the same place one period on, then copies the rest:
        // d + (d - P) samples out for 2d in.
        for (int j = 0; j < d; ++j) {
            const float w = float(j) / float(d);
            o[n++] = (1.0f - w) * X[j] + w * X[j + P];
        }
        for (int j = d + P; j < 2 * d; ++j)
            o[n++] = X[j];
        s->cursor += 2;
        s->error += float(2 * d - P) - 2.0f * s->ratio * float(d);
        consume(s, 2 * d);
        break;
    }
    s->outFilled = n;
    s->outRead = 0;
}

int stretch(SndNode* node, int count, float* work, float* out, int) {
    SndStretchNode* s = static_cast<SndStretchNode*>(node);
    if (!s->upstream) return 0;
    if (s->passThrough) return SND_pull(s->upstream, count, work, out, s->upstream->selector);
    int produced = 0;
    while (produced < count) {
        if (s->outRead < s->outFilled) {
            const int n = std::min(count - produced, s->outFilled - s->outRead);
            std::copy(s->output + s->outRead, s->output + s->outRead + n, out + produced);
            s->outRead += n;
            produced += n;
            continue;
        }
        int got = 0;
        if (s->inputRemaining == 0) {
            // Past the covered samples the upstream plays on unchanged, and its end comes through.
            got = SND_pull(s->upstream, count - produced, work, out + produced,
                           s->upstream->selector);
            // The upstream's result is passed on only when this pull has written nothing;
            // otherwise silence fills the rest and the next pull asks again.
            if (got < 1 && produced == 0) return got;
            if (got >= 1) produced = count;
            break;
        }
        if (s->inputRemaining < uint32_t(s->d)) {
            // The tail shorter than a segment plays straight through.
            const int n = int(std::min<uint32_t>(uint32_t(count - produced), s->inputRemaining));
            if (n == 0) break;
            if (!fill(s, n, work, &got)) {
                if (produced == 0) return got;
                break;
            }
            std::copy(s->input, s->input + n, out + produced);
            consume(s, n);
            produced += n;
            continue;
        }
        // Nothing advances before build, so after a failed fill the same segment is decided afresh
        // at the next pull.
        const Decision dec = decide(s);
        const int need = dec.step == Step::Unchanged ? s->d : 2 * s->d;
        if (!fill(s, need, work, &got)) {
            if (produced == 0) return got;
            break;
        }
        build(s, dec);
    }
    std::fill(out + produced, out + count, 0.0f);
    return count;
}

} // namespace

SndStretchNode* SND_createStretch(const uint8_t* data, uint32_t bytes) {
    if (!data || bytes < 6) {
        PRINT_printf("SND - stretch data shorter than its header: no stretch\n");
        return nullptr;
    }
    auto* s = static_cast<SndStretchNode*>(SND_allocNode(sizeof(SndStretchNode)));
    if (!s) return nullptr;
    s->process = &stretch;
    s->priority = SND_PRIORITY_STRETCH;
    s->ratio = 1.0f;
    // At most 2 * 255 = 510, so two segments fit the node's buffers.
    s->d = 2 * data[1];
    s->inputRemaining =
        uint32_t(data[2]) << 24 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 8 | data[5];
    s->cursor = data + 6;
    s->tableEnd = data + bytes;
    // No segments (d = 0) or nothing covered: nothing to stretch.
    s->passThrough = s->inputRemaining == 0 || s->d == 0;
    return s;
}

// Half and double are the furthest the steps reach: with P = d, a drop gives d samples for 2d and
// a repeat 2d for d.
void SND_stretchSetRatio(SndStretchNode* s, int value) {
    s->ratio = std::clamp(float(value) / 4096.0f, 0.5f, 2.0f);
}
