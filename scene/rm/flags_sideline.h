// Supporters' small flags: the stadium's sideline element file says where flags stand and whose
// supporters hold them; a configured percentage of the placed flags is shown, and flags of one
// kind and wave variant share one wave so that they move together.
#pragma once
#include <cstddef>
#include <cstdint>

struct SideLineElement {
    float x, y, z;
    int32_t side; // 0 automatic, 1 home, 2 away
    float brightness;
};

// Per-slot placement beside the world record's flag slots ([side][slot]).
struct SmallFlagPlacement {
    float x, y, z;
    float brightness;
    int32_t variant;
};

constexpr int kSideLineMax = 20;

// Reads sideline text ("%f %f %f %d %f %f %f" or "%f %f %f" per line, positions in hundreds of
// pitch units); other lines are skipped. Stops once the list holds 20. The number read.
int SLE_parse(const char* text, size_t length, SideLineElement* out);
// Places the flags of the list into the world record's small-flag slots (home 15, away 5;
// automatic entries alternate, the first going away). When the percentage is already set up (the
// file arrived late through the loader), the shown kinds are saved again and the percentage
// re-applied, so the late placement is what the percentage works from.
void SLE_place(const SideLineElement* entries, int count);
// Reads "RMCONFIG_DATA/SMALLFLAG_ENABLED" and, when set, "data\sle<n>.loc" as a loose file under
// the data root: the number placed, or -1 when the file cannot be read.
int SLE_load(int stadium);

void RMFLAG_setupPercentage();
// Match leave: the percentage is no longer set up, so flags placed later start afresh.
void RMFLAG_reset();
void RMFLAG_applyPercentage();
const SmallFlagPlacement& RMFLAG_placement(int side, int slot);
void RMFLAG_seed(uint32_t seed);

// The shared wave of (kind 1-2, variant 0-2): advanced to tick t; the wave time in frames.
float RMFLAG_advanceWave(int kind, int variant, int32_t t);
