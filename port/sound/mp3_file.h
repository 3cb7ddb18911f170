// MP3 files through FFmpeg's libavcodec: the user's own tunes are read with it, and tests make
// MP3 files with its encoder. A build without libavcodec (or one whose libavcodec lacks the
// codec) keeps the calls and reports that it cannot.
#pragma once
#include "port/sound/wav_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace port::sound {

bool mp3DecoderAvailable();
bool mp3EncoderAvailable();
// Decodes a whole MP3 image (an ID3v2 tag at its start is skipped) into 16-bit interleaved
// samples; false with a reason for damaged or empty data, or more than maxSeconds of sound.
bool decodeMp3(const uint8_t* bytes, size_t size, WavData* out, std::string* error,
               int maxSeconds = 1800);
// Encodes 16-bit interleaved samples at the given bit rate (bits a second).
bool encodeMp3(const WavData& in, int bitRate, std::vector<uint8_t>* out, std::string* error);

} // namespace port::sound
