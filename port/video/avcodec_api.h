// FFmpeg's libavcodec and libavutil, opened on first use (see port/os/shared_library.h): calls
// from namespace port go through these pointers. Only in builds that have the library's headers.
#pragma once
#if PITCHSIDE_HAVE_AVCODEC
#include "port/os/shared_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

#define PORT_AVCODEC_FUNCTIONS(X)                                                                  \
    X(av_new_packet)                                                                               \
    X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_parser_close) X(av_parser_init)   \
        X(av_parser_parse2) X(avcodec_alloc_context3) X(avcodec_find_decoder)                      \
            X(avcodec_find_encoder) X(avcodec_free_context) X(avcodec_open2)                       \
                X(avcodec_receive_frame) X(avcodec_receive_packet) X(avcodec_send_frame)           \
                    X(avcodec_send_packet) X(av_channel_layout_copy) X(av_channel_layout_default)  \
                        X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer)                  \
                            X(av_frame_unref) X(av_get_packed_sample_fmt) X(av_log_set_level)      \
                                X(av_sample_fmt_is_planar)

namespace port {

PORT_AVCODEC_FUNCTIONS(PORT_SHARED_FUNCTION_DECLARE)

// Opens the library if it is not yet open; false, with the reason in *error, when it is missing.
bool avcodecLibraryLoad(const char** error = nullptr);

} // namespace port

#endif
