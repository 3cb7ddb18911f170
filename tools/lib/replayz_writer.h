// Writes "replayz.bin", the replay director's scripts, from a text description.
//
// Text description, one statement per line ("#" starts a comment):
//   path NAME             the next camera path name (64 at most, each under 64 bytes)
//   script KEY            a script for the replay situation KEY (0..255); its lines follow
//   when KINDS ZONES      a condition: KINDS is a comma list of marker kinds (0..25) or "any";
//                         ZONES is "all" or a 32-bit zone mask (0x...)
//   OP [A [B]]            an instruction by name (END, SEEK_MARK, STEP_BACK, PLAY_TO_MARK,
//                         PLAY_TO_BEFORE_MARK, PLAY_TO_END, CAMERA_SHOT, LOOK_AT, SET_SPEED,
//                         RAMP_SPEED, PLAY_FOR, TRANSITION, NOP, FIRE_EVENT); an operand is an
//                         integer, "k:LIST" (a kind mask), "x:NUMBER" (16.16 fixed point) or
//                         "p:NAME" (the number of a camera path name)
//   end                   closes the script (its instructions are padded with END)
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace Tools {

struct ReplayScriptDesc {
    int key = 0;
    std::vector<std::pair<uint32_t, uint32_t>> conditions; // kind mask, zone mask
    std::vector<std::array<int32_t, 3>> code;              // op, a, b
};

struct ReplayScriptFile {
    std::vector<ReplayScriptDesc> scripts;
    std::vector<std::string> pathNames;
};

// The file image; false (with the reason) when a limit of the format is passed: 50 scripts,
// 10 conditions and 50 instructions a script, 64 path names of under 64 bytes.
bool buildReplayScripts(const ReplayScriptFile& file, std::vector<uint8_t>* out,
                        std::string* error);
bool parseReplayScriptText(const std::string& text, ReplayScriptFile* out, std::string* error);
bool loadReplayScriptText(const std::string& path, ReplayScriptFile* out, std::string* error);

// The operands' forms, for tests and tools.
uint32_t replayKindMask(std::initializer_list<int> kinds);
int32_t replayFixed(double value);

} // namespace Tools
