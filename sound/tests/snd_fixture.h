// Starts the sound library on a null output that the test drains by hand, with no mixer thread,
// and measures tones in what comes out.
#pragma once
#include "port/os/clock.h"
#include "port/sound/output_device.h"
#include "sound/dsp/mixer.h"
#include "sound/dsp/node.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_output.h"
#include "tools/lib/stream_file_writer.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace snd_test {

struct Setup {
    int rate = 22050;
    int mainChannels = 2;
    int lowFrequency = 0;
    int quality = 25;
    int simd = 1;
    int stealing = 1;
    int hardwareVoices = 0;
    std::vector<uint16_t> kinds = {SND_KIND_SOFTWARE}; // enabled voice kinds, in order
};

class Library {
  public:
    explicit Library(const Setup& setup = {},
                     std::unique_ptr<port::sound::NullOutput> device = nullptr) {
        SND_reset();
        if (!device) device = std::make_unique<port::sound::NullOutput>();
        device_ = device.get();
        SND_setOutputDevice(std::move(device));
        SND_setMixerThreadEnabled(false);
        SND_setOutputClock(&clock);
        SndConfig c;
        SND_getConfig(&c);
        c.settings.outputRate = uint16_t(setup.rate);
        c.settings.mainOutputChannels = uint8_t(setup.mainChannels);
        c.settings.lowFrequencyChannel = uint8_t(setup.lowFrequency);
        c.settings.resamplingQuality = uint8_t(setup.quality);
        c.settings.useSimdKernels = uint8_t(setup.simd);
        c.settings.voiceStealing = uint8_t(setup.stealing);
        c.settings.hardwareVoices = uint8_t(setup.hardwareVoices);
        c.settings.enabledKindCount = uint8_t(setup.kinds.size());
        for (size_t i = 0; i < setup.kinds.size() && i < 3; ++i)
            c.settings.enabledKinds[i] = setup.kinds[i];
        SND_setConfig(&c);
        heap_.resize(0x40000);
        result_ = SND_init(heap_.data(), uint32_t(heap_.size()), 0x80501);
    }
    ~Library() {
        if (SND_isInitialised()) SND_shutdown();
        SND_reset();
    }
    int result() const { return result_; }
    port::sound::NullOutput& device() { return *device_; }

    // Services the output and lets the device play frames, cycle by cycle, until it has drained
    // at least frames frames.
    void play(uint32_t frames, uint32_t perCycle = 441) {
        device_->keepFrames(device_->kept().size() / size_t(SND_outputCount()) + frames);
        const uint64_t until = device_->framesDrained() + frames;
        while (device_->framesDrained() < until) {
            SND_serviceOutput();
            device_->advance(perCycle);
            sNow += 10;
        }
    }

    static uint32_t clock() { return sNow; }
    static inline uint32_t sNow = 0;

  private:
    std::vector<uint8_t> heap_;
    port::sound::NullOutput* device_ = nullptr;
    int result_ = 0;
};

// One output of interleaved frames as floats.
inline std::vector<float> channel(const std::vector<int16_t>& frames, int outputs, int which,
                                  size_t skip = 0) {
    std::vector<float> out;
    for (size_t i = skip * size_t(outputs) + size_t(which); i < frames.size(); i += size_t(outputs))
        out.push_back(float(frames[i]));
    return out;
}

// Power of one frequency in the signal (Goertzel).
inline double goertzel(const std::vector<float>& x, double frequency, double rate) {
    const double w = 2.0 * std::numbers::pi * frequency / rate, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1, s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The strongest frequency between lo and hi: a scan in 20 Hz steps, then 1 Hz steps around the
// peak.
inline double strongestFrequency(const std::vector<float>& x, double rate, double lo, double hi) {
    auto scan = [&](double from, double to, double step) {
        double best = from, bestPower = -1;
        for (double f = from; f <= to; f += step) {
            const double p = goertzel(x, f, rate);
            if (p > bestPower) bestPower = p, best = f;
        }
        return best;
    };
    const double coarse = scan(lo, hi, 20.0);
    return scan(coarse - 20.0, coarse + 20.0, 1.0);
}

inline double rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x)
        sum += double(v) * v;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

inline std::vector<int16_t> sine(double frequency, double rate, double amplitude, size_t count) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = int16_t(std::lrint(amplitude *
                                  std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate)));
    return s;
}

// Starts the library at 22050 Hz on a null output driven by the real clock, with its mixer thread
// running, in `heap`; returns SND_init's result.
inline int startWithMixerThread(std::vector<uint8_t>& heap) {
    SND_reset();
    SND_setOutputDevice(std::make_unique<port::sound::NullOutput>(&port::clockNowNs));
    SndConfig c;
    SND_getConfig(&c);
    c.settings.outputRate = 22050;
    SND_setConfig(&c);
    heap.assign(0x40000, 0);
    return SND_init(heap.data(), uint32_t(heap.size()), 0x80501);
}

// Pulls `count` samples from a chain node; samples it leaves unwritten read -99.
// A 16-bit stream file of pcm on every channel, in chunks of 440 samples (pcm a multiple of it).
// A node that halves what passes through it (an effect node's stand-in).
inline int halveNode(SndNode* node, int count, float* work, float* out, int) {
    const int got = SND_pull(node->upstream, count, out, work, node->upstream->selector);
    if (got < 1) return got;
    for (int i = 0; i < count; ++i)
        out[i] = work[i] * 0.5f;
    return count;
}

// A 16-bit stream file in chunks of 440 samples; `h` gives the header's other items.
inline std::vector<uint8_t> streamFile(const std::vector<int16_t>& pcm, int channels = 1,
                                       Tools::StreamFileHeader h = {}) {
    h.channels = channels;
    h.codec = 8;
    h.totalSamples = uint32_t(pcm.size());
    std::vector<Tools::StreamDataChunk> chunks;
    for (size_t at = 0; at + 440 <= pcm.size(); at += 440) {
        Tools::StreamDataChunk d;
        d.samples = 440;
        std::vector<uint8_t> bytes;
        for (size_t i = at; i < at + 440; ++i) {
            bytes.push_back(uint8_t(uint16_t(pcm[i])));
            bytes.push_back(uint8_t(uint16_t(pcm[i]) >> 8));
        }
        d.channels.assign(size_t(channels), bytes);
        chunks.push_back(d);
    }
    return Tools::writeStreamFile(h, chunks);
}

inline std::vector<float> pullAll(SndNode* n, int count, int* result = nullptr) {
    std::vector<float> work(SND_SCRATCH_FLOATS), out(size_t(count), -99.0f);
    const int r = SND_pull(n, count, work.data(), out.data(), n->selector);
    if (result) *result = r;
    return out;
}

} // namespace snd_test
