#include "tools/lib/speech_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#if PITCHSIDE_HAVE_ESPEAK
#include <espeak-ng/speak_lib.h>
#endif

namespace Tools {

namespace {

constexpr double kSpokenRms = 8000.0;

#if PITCHSIDE_HAVE_ESPEAK
std::vector<int16_t>* gSynthOut = nullptr;

int collectSamples(short* wav, int count, espeak_EVENT*) {
    if (wav && gSynthOut) gSynthOut->insert(gSynthOut->end(), wav, wav + count);
    return 0;
}

// Starts the engine once; false when it cannot (its voice data missing, say).
bool engine(std::string* reason) {
    static int state = 0; // 0 not tried, 1 running, -1 failed
    if (state == 0) {
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        state = rate == kSpeechRate && espeak_SetVoiceByName("en") == EE_OK ? 1 : -1;
        if (state == 1) {
            espeak_SetSynthCallback(collectSamples);
            espeak_SetParameter(espeakRATE, 165, 0);
        }
    }
    if (state != 1 && reason) *reason = "espeak-ng did not start (no English voice at 22050 Hz)";
    return state == 1;
}
#endif

std::vector<int16_t> tone(const std::string& text) {
    // A tone per text: its pitch from the text, so that different lines stay distinguishable.
    uint32_t h = 2166136261u;
    for (char c : text)
        h = (h ^ uint8_t(c)) * 16777619u;
    const double frequency = 300.0 + double(h % 500);
    const size_t count = size_t(kSpeechRate) * (150 + text.size() * 15) / 1000;
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i) {
        const double fade = std::fmin(1.0, std::fmin(double(i), double(count - i)) / 220.0);
        s[i] = int16_t(
            std::lrint(6000.0 * fade *
                       std::sin(2.0 * std::numbers::pi * frequency * double(i) / kSpeechRate)));
    }
    return s;
}

void trim(std::vector<int16_t>& s) {
    const size_t margin = kSpeechRate / 50;
    size_t from = 0, to = s.size();
    while (from < to && std::abs(s[from]) < 64)
        ++from;
    while (to > from && std::abs(s[to - 1]) < 64)
        --to;
    from = from > margin ? from - margin : 0;
    to = std::min(s.size(), to + margin);
    s = std::vector<int16_t>(s.begin() + std::ptrdiff_t(from), s.begin() + std::ptrdiff_t(to));
}

// Every line at one loudness, a commentator's level over a crowd: the engine's own level is
// quiet, varies from line to line and peaks far above its average. A fast compressor (4:1 above
// a quarter of the line's peak, as a broadcast's voice chain has) evens the syllables and their
// peaks, so that the words and not only their peaks carry; then the line is brought to its level
// with the peaks below full scale.
void normalise(std::vector<int16_t>& s) {
    if (s.empty()) return;
    std::vector<double> x(s.begin(), s.end());
    double peak = 0;
    for (double v : x)
        peak = std::max(peak, std::abs(v));
    if (peak == 0) return;
    const double threshold = peak / 4.0;
    const double attack = 1.0 - std::exp(-1.0 / (0.0002 * kSpeechRate));
    const double release = 1.0 - std::exp(-1.0 / (0.08 * kSpeechRate));
    double level = 0, energy = 0, top = 0;
    for (double& v : x) {
        const double a = std::abs(v);
        level += (a > level ? attack : release) * (a - level);
        if (level > threshold) v *= std::pow(threshold / level, 0.75);
        energy += v * v;
        top = std::max(top, std::abs(v));
    }
    const double rms = std::sqrt(energy / double(x.size()));
    const double gain = std::min(kSpokenRms / rms, 27000.0 / top);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(std::lrint(x[i] * gain));
}

} // namespace

bool speechEngineAvailable(std::string* reason) {
#if PITCHSIDE_HAVE_ESPEAK
    return engine(reason);
#else
    if (reason) *reason = "the build has no espeak-ng (install libespeak-ng-dev)";
    return false;
#endif
}

std::vector<int16_t> speakText(const std::string& text) {
#if PITCHSIDE_HAVE_ESPEAK
    if (engine(nullptr)) {
        std::vector<int16_t> out;
        gSynthOut = &out;
        // Plain text: no markup or phoneme input is interpreted, whatever the text holds.
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     nullptr);
        espeak_Synchronize();
        gSynthOut = nullptr;
        trim(out);
        normalise(out);
        if (!out.empty()) return out;
    }
#endif
    return tone(text);
}

} // namespace Tools
