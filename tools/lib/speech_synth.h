// Speaks text for the default data set's commentary: espeak-ng through its library when the
// build has it (22050 Hz, mono, 16-bit), else a short tone per text so that the data set and the
// game still work without it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

constexpr int kSpeechRate = 22050;

// True when texts are spoken; false when they come out as tones (and why, through reason).
bool speechEngineAvailable(std::string* reason = nullptr);
// The text spoken (or its tone), with the silence around it trimmed to 20 ms.
std::vector<int16_t> speakText(const std::string& text);

} // namespace Tools
