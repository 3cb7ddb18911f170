/*
 * Converts between MP3 bytes and 16-bit interleaved samples with libavcodec. Decoding skips a
 * leading tag, lets the parser cut the bytes into frames, sends these to the decoder and gathers
 * the sound through drainDecoder; encoding cuts the samples into codec-sized frames and collects
 * the packets. Both end by sending a null, which makes the codec hand over what it still holds.
 * The codec objects live in one Mp3Codec per call, so every return frees them. Without libavcodec
 * the same functions exist and fail with a reason.
 */
#include "port/sound/mp3_file.h"

#include "port/video/avcodec_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace port::sound {

namespace {

// Returns false so that a failing caller can set the reason and leave in one statement; error may
// be null.
bool mp3Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

} // namespace

#if PITCHSIDE_HAVE_AVCODEC

namespace {

// One decoded or to-be-encoded frame's samples as 16-bit, whatever the codec's sample format.
int16_t sampleAt(const AVFrame* f, int channel, int i, int channels) {
    const auto format = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int plane = planar ? channel : 0;
    const int index = planar ? i : i * channels + channel;
    const uint8_t* data = f->extended_data[plane];
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(data)[index];
    case AV_SAMPLE_FMT_S32:
        // Keeps the upper 16 of the 32 bits.
        return int16_t(reinterpret_cast<const int32_t*>(data)[index] >> 16);
    case AV_SAMPLE_FMT_FLT: {
        const float v = reinterpret_cast<const float*>(data)[index];
        // Decoded floats can overshoot full scale; without the clamp, 1.2 would become 39320 and
        // wrap to a negative sample.
        return int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    }
    default:
        return 0;
    }
}

// The reverse of sampleAt, with the same plane and index rule. A format not listed leaves the
// frame's buffer unwritten.
void putSample(AVFrame* f, int channel, int i, int channels, int16_t v) {
    const auto format = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int plane = planar ? channel : 0;
    const int index = planar ? i : i * channels + channel;
    uint8_t* data = f->extended_data[plane];
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
        reinterpret_cast<int16_t*>(data)[index] = v;
        break;
    case AV_SAMPLE_FMT_S32:
        reinterpret_cast<int32_t*>(data)[index] = int32_t(v) << 16;
        break;
    case AV_SAMPLE_FMT_FLT:
        // Dividing by 32768 keeps the whole range within -1 to 1: -32768 gives exactly -1.0.
        reinterpret_cast<float*>(data)[index] = float(v) / 32768.0f;
        break;
    default:
        break;
    }
}

// Owns the libavcodec objects of one call. Members start null and the free functions accept null,
// so a setup that fails halfway, or an encoder that has no parser, is released correctly.
struct Mp3Codec {
    AVCodecContext* context = nullptr;
    AVCodecParserContext* parser = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ~Mp3Codec() {
        if (parser) av_parser_close(parser);
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

// Takes every frame the decoder has ready; false when the sound grows past the limit.
bool drainDecoder(Mp3Codec& c, WavData* out, size_t limit) {
    // Any non-zero result ends the loop, whether the decoder wants more input, is finished or met
    // an error.
    while (avcodec_receive_frame(c.context, c.frame) == 0) {
        const int channels = c.frame->ch_layout.nb_channels;
        if (channels < 1 || c.frame->sample_rate < 1) continue;
        if (out->channels == 0) {
            out->channels = channels;
            out->rate = c.frame->sample_rate;
        }
        // A stream that changes its layout midway keeps the first one's channel count.
        for (int i = 0; i < c.frame->nb_samples; ++i)
            for (int ch = 0; ch < out->channels; ++ch)
                out->samples.push_back(sampleAt(c.frame, std::min(ch, channels - 1), i, channels));
        // Tested after each frame, so the result can pass the limit by at most one frame before
        // decoding stops.
        if (out->samples.size() > limit) return false;
    }
    return true;
}

} // namespace

bool mp3DecoderAvailable() {
    return avcodecLibraryLoad() && avcodec_find_decoder(AV_CODEC_ID_MP3) != nullptr;
}

bool mp3EncoderAvailable() {
    return avcodecLibraryLoad() && avcodec_find_encoder(AV_CODEC_ID_MP3) != nullptr;
}

bool decodeMp3(const uint8_t* bytes, size_t size, WavData* out, std::string* error,
               int maxSeconds) {
    const char* missing = nullptr;
    if (!avcodecLibraryLoad(&missing)) return mp3Fail(error, missing);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
    if (!codec) return mp3Fail(error, "this build has no MP3 decoder");
    size_t at = 0;
    // An ID3v2 tag: "ID3", version, flags, a size of four 7-bit bytes (a footer adds 10).
    if (size >= 10 && std::memcmp(bytes, "ID3", 3) == 0) {
        // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the sound starts at 267, or at 277 with
        // a footer. The min keeps a tag that claims more than the data holds from pointing past
        // the end.
        const size_t tag = size_t(bytes[6] & 0x7F) << 21 | size_t(bytes[7] & 0x7F) << 14 |
                           size_t(bytes[8] & 0x7F) << 7 | size_t(bytes[9] & 0x7F);
        at = std::min(size, 10 + tag + ((bytes[5] & 0x10) ? 10 : 0));
    }
    // This level applies to the whole process, not just to this call.
    av_log_set_level(AV_LOG_QUIET);
    Mp3Codec c;
    c.context = avcodec_alloc_context3(codec);
    c.parser = av_parser_init(AV_CODEC_ID_MP3);
    c.packet = av_packet_alloc();
    c.frame = av_frame_alloc();
    if (!c.context || !c.parser || !c.packet || !c.frame ||
        avcodec_open2(c.context, codec, nullptr) < 0)
        return mp3Fail(error, "the MP3 decoder could not be opened");
    // Sound is gathered here and moved to out only on success, so a failed decode leaves the
    // caller's data as it was.
    WavData result;
    // Counts samples of 48 kHz stereo, the most MP3 carries: 1800 seconds give 172,800,000. A mono
    // or slower tune can therefore run longer before it is refused.
    const size_t limit = size_t(maxSeconds) * 48000u * 2u;
    // The parser and decoder read a little past their input: it goes through a padded copy.
    std::vector<uint8_t> padded(bytes + at, bytes + size);
    const size_t length = padded.size();
    padded.resize(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    size_t pos = 0;
    bool flushed = false;
    while (!flushed) {
        uint8_t* data = nullptr;
        int dataSize = 0;
        // Feeding at most 1 MiB at a time keeps the length within an int.
        const int left = int(std::min<size_t>(length - pos, 1 << 20));
        const int used = av_parser_parse2(c.parser, c.context, &data, &dataSize,
                                          left > 0 ? padded.data() + pos : nullptr, left,
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        // A parser error ends the loop but keeps the sound decoded so far.
        if (used < 0) break;
        pos += size_t(used);
        if (dataSize > 0) {
            // The packet only borrows these bytes; it has no buffer of its own, so freeing it does
            // not free them.
            c.packet->data = data;
            c.packet->size = dataSize;
            // A damaged frame is skipped, as a player would.
            avcodec_send_packet(c.context, c.packet);
            if (!drainDecoder(c, &result, limit)) return mp3Fail(error, "the tune is too long");
        } else if (left == 0) {
            avcodec_send_packet(c.context, nullptr);
            if (!drainDecoder(c, &result, limit)) return mp3Fail(error, "the tune is too long");
            flushed = true;
        }
    }
    if (result.samples.empty()) return mp3Fail(error, "no MP3 sound found in it");
    *out = std::move(result);
    return true;
}

// Clears out before encoding, so a failure partway can leave it with part of the stream.
bool encodeMp3(const WavData& in, int bitRate, std::vector<uint8_t>* out, std::string* error) {
    const char* missing = nullptr;
    if (!avcodecLibraryLoad(&missing)) return mp3Fail(error, missing);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (!codec) return mp3Fail(error, "this build has no MP3 encoder");
    if (in.channels < 1 || in.channels > 2 || in.rate < 8000)
        return mp3Fail(error, "MP3 takes one or two channels");
    av_log_set_level(AV_LOG_QUIET);
    Mp3Codec c;
    c.context = avcodec_alloc_context3(codec);
    c.packet = av_packet_alloc();
    c.frame = av_frame_alloc();
    if (!c.context || !c.packet || !c.frame) return mp3Fail(error, "out of memory");
    c.context->bit_rate = bitRate;
    c.context->sample_rate = in.rate;
    // Takes the first sample format the encoder lists; putSample converts to it.
    c.context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16P;
    av_channel_layout_default(&c.context->ch_layout, in.channels);
    if (avcodec_open2(c.context, codec, nullptr) < 0)
        return mp3Fail(error, "the MP3 encoder could not be opened");
    const int frameSize = c.context->frame_size > 0 ? c.context->frame_size : 1152;
    // Whole frames only: a leftover sample that does not fill every channel is dropped.
    const size_t frames = in.samples.size() / size_t(in.channels);
    out->clear();
    // The encoder holds sound back, so one frame sent may yield no packet or several.
    auto take = [&]() {
        while (avcodec_receive_packet(c.context, c.packet) == 0) {
            out->insert(out->end(), c.packet->data, c.packet->data + c.packet->size);
            av_packet_unref(c.packet);
        }
    };
    // The last frame may be short: 3000 frames at 1152 go out as 1152, 1152 and 696.
    for (size_t start = 0; start < frames; start += size_t(frameSize)) {
        const int n = int(std::min<size_t>(size_t(frameSize), frames - start));
        // The encoder may still refer to the previous buffer, so each round gets a new one. Unref
        // also resets the fields, which is why they are all set again.
        av_frame_unref(c.frame);
        c.frame->nb_samples = n;
        c.frame->format = c.context->sample_fmt;
        c.frame->sample_rate = in.rate;
        if (av_channel_layout_copy(&c.frame->ch_layout, &c.context->ch_layout) < 0 ||
            av_frame_get_buffer(c.frame, 0) < 0)
            return mp3Fail(error, "out of memory");
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < in.channels; ++ch)
                putSample(c.frame, ch, i, in.channels,
                          in.samples[(start + size_t(i)) * size_t(in.channels) + size_t(ch)]);
        if (avcodec_send_frame(c.context, c.frame) < 0) return mp3Fail(error, "encoding failed");
        take();
    }
    avcodec_send_frame(c.context, nullptr);
    take();
    return !out->empty() || mp3Fail(error, "nothing was encoded");
}

#else

bool mp3DecoderAvailable() {
    return false;
}
bool mp3EncoderAvailable() {
    return false;
}
bool decodeMp3(const uint8_t*, size_t, WavData*, std::string* error, int) {
    return mp3Fail(error, "this build has no MP3 decoder (no libavcodec)");
}
bool encodeMp3(const WavData&, int, std::vector<uint8_t>*, std::string* error) {
    return mp3Fail(error, "this build has no MP3 encoder (no libavcodec)");
}

#endif

} // namespace port::sound
