// Writes the set-play library: the index "setplays.bin", the packed ".FKS" play files and the
// archive "setplays.big" that holds them (match/setplay/set_play_library.h reads them).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct FksWaypoint {
    float x = 0.0f, z = 0.0f;
    int32_t tag = 0;
    float speed = 0.0f;
    int32_t wait = 0;
};

struct FksParticipant {
    int32_t side = 0, ability = 0, order = 0, holdIndex = -1;
    std::vector<FksWaypoint> waypoints;
};

struct FksGroup {
    int32_t kind = 0, mirrored = 0;
    float angle = 0.0f, originX = 0.0f, originZ = 0.0f;
    std::vector<FksParticipant> participants;
};

struct FksPlay {
    int32_t kind = 0, reservedA = 0, zone = 0, valueC = 0, valueD = 0;
    std::vector<FksGroup> groups;
};

struct SetPlayIndexRow {
    int32_t type = 0, play = 0, zone = 0;
};

// The unpacked FKS stream of a play, field by field, little-endian.
std::vector<uint8_t> encodeFks(const FksPlay& play);
std::vector<uint8_t> buildSetPlayIndex(const std::vector<SetPlayIndexRow>& rows);
// "%sL%dI%d.FKS" for a row.
std::string setPlayMemberName(const SetPlayIndexRow& row);

struct SetPlayEntry {
    SetPlayIndexRow row;
    FksPlay play;
};
// The index and the archive (each member packed). False with a message when a play does not
// parse back within the game's 3200-byte play block, or the archive cannot be laid out.
bool buildSetPlayLibrary(const std::vector<SetPlayEntry>& entries, std::vector<uint8_t>* index,
                         std::vector<uint8_t>* archive, std::string* error);

// The default library: every play that the choice table names for every zone of its row, built
// from the text description (data/setplays/setplays.txt) for a pitch of the given size.
bool buildSetPlaysFromText(const std::string& text, float pitchWidth, float pitchLength,
                           std::vector<SetPlayEntry>* entries, std::string* error);

} // namespace Tools
