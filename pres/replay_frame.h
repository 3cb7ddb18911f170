// One captured step of the match as the replay keeps it: the 26 match characters (their
// animation state blocks and positions), the ball, the camera view and the goal-net state. The
// record is stored whole in highlight chunks and saved replay images, so its layout is fixed
// (4276 bytes, little-endian, no addresses).
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

namespace PRES {

constexpr int kReplaySlots =
    26; // 0-10 side 0, 11-21 side 1, 22 referee, 23-24 linesmen, 25 manager
constexpr int kReplayPlayerSlots = 22; // the slots that belong to players
constexpr int kReplayStateBytes = 148; // one character's animation state block
constexpr int kReplaySlotReferee = 22;
constexpr int kReplaySlotLinesman0 = 23;
constexpr int kReplaySlotLinesman1 = 24;
constexpr int kReplaySlotManager = 25;
// Where a character that is not on show is put (and any position too far out to be real).
constexpr float kReplayHiddenCoordinate = 32016.0f;
constexpr float kReplayHiddenLimit = 32000.0f;

// Flags word: bits 0-3 side 0's player count, 4-7 side 1's, 8-11 and 12-15 the two ball-state
// values, 16-31 the ball-owner halfword (index in team | 0x40, | 0x200 when side 0 owns).
constexpr uint32_t kReplayOwnerOwned = 0x40;
constexpr uint32_t kReplayOwnerSide0 = 0x200;

struct ReplayFrame {
    uint32_t tick;
    uint32_t flags;
    uint8_t state[kReplaySlots][kReplayStateBytes];
    float position[kReplaySlots][3];
    float ball[3];
    float ballOrientation[4]; // x, y, z, w
    float camera[12];         // eye, target, lens, roll, near, far, heading, pitch
    uint8_t cut;
    uint8_t zero[3];
    int32_t net[7]; // last net hit: x, y, z, vx, vy, vz, tick (float bits for the first six)

    int SideCount(int side) const { return int((flags >> (side * 4)) & 15u); }
};

static_assert(std::endian::native == std::endian::little, "frames are kept in file byte order");
static_assert(sizeof(ReplayFrame) == 4276);
static_assert(offsetof(ReplayFrame, state) == 8);
static_assert(offsetof(ReplayFrame, position) == 3856);
static_assert(offsetof(ReplayFrame, ball) == 4168);
static_assert(offsetof(ReplayFrame, ballOrientation) == 4180);
static_assert(offsetof(ReplayFrame, camera) == 4196);
static_assert(offsetof(ReplayFrame, cut) == 4244);
static_assert(offsetof(ReplayFrame, net) == 4248);

} // namespace PRES
