/*
 * Decodes VP6 movie frames through libavcodec, one compressed frame in and one picture out. A
 * decoder is created once, then each decode call copies its input into a packet, sends it and
 * receives the picture into a frame that the picture call exposes without copying. Builds without
 * the library get the same functions in a form that reports failure.
 */
#include "port/video/vp6_decoder.h"

#include "port/video/avcodec_api.h"

namespace port {

#if PITCHSIDE_HAVE_AVCODEC

// The packet and frame are allocated once and reused for every decode call.
struct Vp6Decoder {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    bool havePicture = false;
};

bool vp6DecoderAvailable() {
    // The load comes first: the library's functions are pointers that are usable only after it
    // succeeds.
    return avcodecLibraryLoad() && avcodec_find_decoder(AV_CODEC_ID_VP6) != nullptr;
}

Vp6Decoder* vp6DecoderCreate(int width, int height, const char** error) {
    if (!avcodecLibraryLoad(error)) return nullptr;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VP6);
    if (!codec) {
        *error = "VP6: libavcodec has no VP6 decoder";
        return nullptr;
    }
    // Damaged frames are reported through our own messages; the library's log stays quiet.
    av_log_set_level(AV_LOG_QUIET);
    auto* d = new Vp6Decoder();
    d->context = avcodec_alloc_context3(codec);
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (d->context) {
        d->context->width = width;
        d->context->height = height;
        // Frame threading would delay the output, while each decode call expects its picture at
        // once.
        d->context->thread_count = 1;
    }
    if (!d->context || !d->packet || !d->frame || avcodec_open2(d->context, codec, nullptr) < 0) {
        *error = "VP6: libavcodec could not open its VP6 decoder";
        // Destroy copes with members that are still null, so one path cleans up whichever step
        // failed.
        vp6DecoderDestroy(d);
        return nullptr;
    }
    return d;
}

// Frames must come in stream order, as later ones are predicted from earlier ones. The error
// pointer is written unchecked and must not be null.
bool vp6DecoderDecode(Vp6Decoder* d, const uint8_t* data, int bytes, const char** error) {
    if (!d || !data || bytes <= 0) {
        *error = "VP6: empty frame";
        return false;
    }
    // libavcodec reads a little past the end of its input.
    if (av_new_packet(d->packet, bytes) < 0) {
        *error = "VP6: out of memory";
        return false;
    }
    for (int i = 0; i < bytes; ++i)
        d->packet->data[i] = data[i];
    int rc = avcodec_send_packet(d->context, d->packet);
    // Released whether or not the send succeeded, so the next call starts with a blank packet.
    av_packet_unref(d->packet);
    if (rc < 0) {
        *error = "VP6: damaged frame refused by the decoder";
        return false;
    }
    // Receiving drops the frame's previous picture, so plane pointers handed out earlier end here.
    rc = avcodec_receive_frame(d->context, d->frame);
    if (rc < 0) {
        *error = "VP6: the decoder gave no picture for a frame";
        return false;
    }
    d->havePicture = true;
    return true;
}

// The planes belong to the decoder's frame. Width and height are those of the luma plane: at
// 320x240 the two chroma planes are 160x120. Rows must be stepped by stride, which can differ from
// the width.
bool vp6DecoderPicture(Vp6Decoder* d, Vp6DecodedPicture* out) {
    if (!d || !d->havePicture || d->frame->format != AV_PIX_FMT_YUV420P) return false;
    out->width = d->frame->width;
    out->height = d->frame->height;
    for (int i = 0; i < 3; ++i) {
        out->planes[i] = d->frame->data[i];
        out->strides[i] = d->frame->linesize[i];
    }
    return true;
}

void vp6DecoderDestroy(Vp6Decoder* d) {
    if (!d) return;
    av_frame_free(&d->frame);
    av_packet_free(&d->packet);
    avcodec_free_context(&d->context);
    delete d;
}

#else

struct Vp6Decoder {};

bool vp6DecoderAvailable() {
    return false;
}
Vp6Decoder* vp6DecoderCreate(int, int, const char** error) {
    *error = "VP6: this build has no libavcodec, so VP6 movies cannot be decoded";
    return nullptr;
}
bool vp6DecoderDecode(Vp6Decoder*, const uint8_t*, int, const char** error) {
    *error = "VP6: this build has no libavcodec, so VP6 movies cannot be decoded";
    return false;
}
bool vp6DecoderPicture(Vp6Decoder*, Vp6DecodedPicture*) {
    return false;
}
// Nothing to free, since create returns only null in this build.
void vp6DecoderDestroy(Vp6Decoder*) {}

#endif

} // namespace port
