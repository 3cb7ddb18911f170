// The stream file writer, which the game itself needs for importing the user's tunes, lives with
// the sound library; the tools reach it under their own namespace.
#pragma once
#include "sound/snd/stream_file_writer.h"

namespace Tools {
using SoundWriter::qvxaStreamChunks;
using SoundWriter::StreamDataChunk;
using SoundWriter::streamDataChunk;
using SoundWriter::streamEndChunk;
using SoundWriter::StreamFileHeader;
using SoundWriter::streamHeaderChunk;
using SoundWriter::writeQvxaStreamFile;
using SoundWriter::writeStreamFile;
} // namespace Tools
