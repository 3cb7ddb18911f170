#include "audio/stream_channel.h"

#include "platform/timer.h"

const int32_t AUDIO_speechTimingValue = int32_t(TIMER_getrate() * 0.5);
