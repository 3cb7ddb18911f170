// The ball carrier's decision hub: each tick of ball control a computer-controlled carrier
// evaluates one family of options (keep-away passes; dribbles, clearances and shots; nothing;
// through balls, long balls and crosses), keeps the best option seen in the cycle and carries it
// out when the cycle is complete. The option families are switched on by settings keys; a family
// whose key is absent is never evaluated.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

enum CpuOptionKind : int32_t {
    CPUOPT_SHOT = 0,
    CPUOPT_PASS = 1,
    CPUOPT_THROUGH = 2,
    CPUOPT_LONG_BALL = 3,
    CPUOPT_DRIBBLE = 4,
    CPUOPT_CROSS = 5,
    CPUOPT_CLEARANCE = 7,
};

struct CpuOption {
    int32_t kind;
    // Target x (kinds 1, 2, 5, 7), dribble heading in turns (kind 4), or the forward's index
    // (side * 11 + roster slot, kind 3).
    float targetX;
    int32_t subKind;
    float targetZ;
    MatchPlayer* receiver;
    int32_t arrival;
    int32_t run;
    int32_t high;
    float length;
    int32_t keepAway;
    int32_t score;
    MatchPlayer* decider;
    int32_t firstTouch;
    int32_t decisionTick;
};

struct CpuDecisionState {
    CpuOption best;
    int32_t phase;
    MatchPlayer* targetPerSide[2];
    bool simplePlay;
    bool shieldAway;
    bool longShot;
    int32_t lastClass; // 0 dribble, 1 pass to feet, 2 through ball, 3 anything else
    int32_t keepAwayCount;
    bool tuningSelected;
};

struct CpuSteer {
    float distance;
    float offsetX, offsetZ;
    float heading;
    int32_t serial;
    // Whom the heading was published for, and when: a heading advised to another carrier (of
    // either side) says nothing about where this one should go.
    const MatchPlayer* player;
    int32_t tick;
};

void CPU_resetHubState();
const CpuDecisionState& CPU_decisionState();
const CpuSteer& CPU_steer();
// The dribble heading the hub has advised this carrier since the ball became his; false (heading
// untouched) when it has advised him none.
bool CPU_advisedHeading(const MatchPlayer* player, float* heading);

// Called by the ball-control, trap and shielding states each tick of control. 0 when the
// decision taken is a dribble (the caller steers along the published heading), 1 otherwise.
int CpuBallDecision(MatchPlayer* player, uint8_t inAttackingThird, int touchCount,
                    MatchPlayer* challenger);

int CPU_collectSettledOptions(MatchPlayer* player, CpuOption* options);
int CPU_collectFirstTouchOptions(MatchPlayer* player, CpuOption* options, MatchPlayer* challenger,
                                 int touchCount);
int CPU_executeOption(MatchPlayer* player, const CpuOption* option, int touchCount);
bool CPU_playHighBallOption(MatchPlayer* player, const CpuOption* option);
void CPU_applyAttackStyleLimit(const MatchPlayer* player, CpuOption* option);
void CPU_startSupportRun(MatchPlayer* passer, MatchPlayer* receiver, int score);
bool CPU_rollSimplePlay(const MatchPlayer* player, int side);
bool CPU_rollLongShotWillingness(const MatchPlayer* player);
int CPU_publishSteer(const MatchPlayer* player, float heading);

// Most options one collector call can produce.
constexpr int CPU_MAX_OPTIONS = 16;

} // namespace AI
