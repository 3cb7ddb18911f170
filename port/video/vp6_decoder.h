// VP6 video decoding through FFmpeg's libavcodec. Works the same with or without a display; a
// build without libavcodec keeps the calls and reports that it cannot decode.
#pragma once
#include <cstdint>

namespace port {

struct Vp6Decoder;

// A decoded picture, top row first, valid until the next decode.
struct Vp6DecodedPicture {
    int width = 0;
    int height = 0;
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
};

bool vp6DecoderAvailable();
// Null with a message when the decoder cannot be opened.
Vp6Decoder* vp6DecoderCreate(int width, int height, const char** error);
// One compressed frame (the payload of a frame chunk); false with a message when it is refused.
bool vp6DecoderDecode(Vp6Decoder* decoder, const uint8_t* data, int bytes, const char** error);
bool vp6DecoderPicture(Vp6Decoder* decoder, Vp6DecodedPicture* out);
void vp6DecoderDestroy(Vp6Decoder* decoder);

} // namespace port
