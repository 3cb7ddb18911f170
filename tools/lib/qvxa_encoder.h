// The qvxa encoder, which the game itself needs for importing the user's tunes, lives with the
// sound library; the tools reach it under their own namespace.
#pragma once
#include "sound/dsp/qvxa_encoder.h"

namespace Tools {
using SoundWriter::encodeQvxa;
using SoundWriter::QvxaHistory;
using SoundWriter::QvxaOptions;
using SoundWriter::QvxaStats;
} // namespace Tools
