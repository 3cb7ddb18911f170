// The AI command stream: the single gate for everything that changes the match from outside the
// simulation (controller states, the random seed, controller bindings, substitutions, formation
// changes). Writers append commands during a frame; the step ends the frame with code 45 first
// thing, which executes every queued command in the order written.
//
// Byte format, packed with no alignment: code (1 byte); for codes that carry a payload a 16-bit
// little-endian length n and n payload bytes.
#pragma once
#include <cstdint>

namespace AI {

constexpr int AICMD_FRAME_BYTES = 16384;

enum AicmdCode : int {
    AICMD_CONTROLLER_LAST = 19,  // 0..19: controller state of that slot (96 bytes)
    AICMD_BIND = 20,             // {slot, side, 0, 0}
    AICMD_USER_INTERRUPT = 22,   // posts event 16
    AICMD_PRACTICE_RESUMED = 23, // posts event 160
    AICMD_SEED = 24,             // uint32 seed of both random generators
    AICMD_SUBSTITUTE = 26,       // {side, player id B, player id A}
    AICMD_FORMATION = 28,        // int32 side
    AICMD_END_FRAME = 45,
    AICMD_RESTART = 46,
};

enum AicmdResult : int {
    AICMD_OK = 0,
    AICMD_DROPPED = 1, // a code that is never stored (25, 29-32)
    // The frame was full: the commands queued so far were executed at once (as an end of frame
    // would) and this command opened the next frame. Nothing is lost and the order is kept.
    AICMD_FLUSHED = 2,
    AICMD_TOO_LARGE = -1, // can never fit in a frame (or n above 65535): refused
    AICMD_INACTIVE = -2,  // no frame buffer
    AICMD_BAD_ARGS = -3,  // negative length or missing payload
};

void AICMD_allocFrameBuffer();
void AICMD_init();
void AICMD_shutdown();
void AICMD_freeFrameBuffer();

// Appends one command; for codes 45 and 46 also executes the frame. The payload and n are
// ignored for codes without a payload.
int AICMD_write(int code, const void* payload, int n);
// Executes count commands from start; returns the bytes consumed (stops early at a command that
// runs past end, when end is given).
int AICMD_executeFrame(const uint8_t* start, int count, const uint8_t* end = nullptr);
void AICMD_execute(int code, const void* payload, int n);
// Payload length of a code (0: the code has no length field).
int AICMD_payloadLength(int code);

// Inspection.
bool AICMD_isActive();
int AICMD_queuedCount();
int AICMD_queuedBytes();
// Frames ended early because a command did not fit.
int AICMD_flushCount();

// Recording: while on, every stored command and every 45 and 46 is appended to the recording in
// the stream's byte format, so the recording is a list of frames each closed by 45.
void AICMD_startRecording();
void AICMD_stopRecording();
const uint8_t* AICMD_recordingData();
int AICMD_recordingSize();

// Playback of a recording: writes the commands of the frame at *offset (up to, not including,
// its closing 45) and leaves *offset after that 45, so the next step's own code 45 executes them.
// A 46 inside the frame is written (and so executed) where it stands. Returns 1 when a frame was
// fed, 0 at the end of the data, -1 when the data is malformed (truncated command, or a frame
// without its 45).
int AICMD_playFrame(const uint8_t* data, int size, int* offset);

// Bytes that one command takes in the stream (1 or 3 + n).
int AICMD_commandSize(int code, int n);

} // namespace AI
