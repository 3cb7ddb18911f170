// Tests script the team AI's answers to the player states one concern at a time: a table of
// answers for the orders, the ball carrier, the challenges, a person's challenge controls, the
// skill moves or the goalkeeper. Setting a table puts one scripted team AI in place of the one
// installed (players/team_ai.h); a concern whose table was never set keeps asking the team AI
// that was installed before, and an entry left null in a table set gives the neutral answer.
#pragma once
#include <cstdint>

#include "players/team_ai.h"

namespace AI {

// Entries are plain function pointers, so a lambda fits only if it captures nothing; what it needs
// has to be reachable without a capture, as g_candidates is in the set-piece test. There are no
// default initialisers, so a local table has to be created with {}. Otherwise the entries left out
// hold indeterminate pointers, which pass the null test and get called.
struct PlayerTeamServices {
    bool (*tryStartTackle)(MatchPlayer* player);
    bool (*mayChallengeNow)(MatchPlayer* player, MatchPlayer* opponent, bool cpuOnly);
    bool (*wantsChallenge)(const MatchPlayer* player);
    bool (*wantsKickOff)(const MatchPlayer* player);
    void (*giveToPlayer)(int n, MatchPlayer* player);
    void (*powerBarMode)(int side, int mode);
    MatchPlayer* (*throwInReceiver)(int index);
    MatchPlayer* (*throwInMarker)(int index);
    // The 5 tells the reader the expected length but is not enforced: an array parameter is a
    // plain const float*, which is why the entry accepts the pointer that ScriptedTeamAi passes
    // on.
    MatchPlayer* (*smartReceiver)(MatchPlayer* passer, float direction, const float weights[5],
                                  int candidates);
    bool (*switchInPlay)(MatchPlayer* player, bool flag);
    bool (*startRunTo)(MatchPlayer* player, const Vector3& point);
    bool (*hasDefensiveTask)(const MatchPlayer* player);
    bool (*offsideLine)(int attackingSide, float* z);
    bool (*formationTarget)(const MatchPlayer* player, Vector3* out);
    bool (*pullControlTo)(MatchPlayer* player, MatchPlayer* excluded);
    float (*passLaneScore)(const MatchPlayer* passer, const Vector3& from, const Vector3& to,
                           float ticks);
    float (*openness)(const MatchPlayer* player);
};

struct BallControlHooks {
    void (*onBallDecision)(MatchPlayer* player);
    MatchPlayer* (*receiverCandidate)(int side);
    bool (*carrierDecision)(MatchPlayer* player, bool attackingHalf, int touchCount,
                            MatchPlayer* contestOpponent, float* advisedDirection);
    bool (*ballAhead)(MatchPlayer* player, float margin);
    void (*registerKick)(MatchPlayer* kicker, MatchPlayer* receiver, int kind);
    MatchPlayer* (*nameReceiver)(MatchPlayer* kicker, const Vector3& target, int arrivalTicks);
    // The one entry of this table whose null lets the question through to the AI installed before.
    // When it is set, the caller is told false, since there is no result to pass back. A services
    // table keeps it from being called at all.
    void (*startRunTo)(MatchPlayer* player, const Vector3& target);
    bool (*setPlayRunning)(int* side);
    bool (*ballFromSetPlay)();
    bool (*shotTest)(const MatchPlayer* player, const Vector3& point);
    void (*addShotFlags)(int32_t* flags, const MatchPlayer* shooter);
    bool (*aimedPassActive)();
    MatchPlayer* (*findSmartReceiver)(const MatchPlayer* passer, float stickDirection);
    bool (*leadSmartTarget)(const MatchPlayer* passer, const MatchPlayer* receiver, Vector3* target,
                            int* arrivalTicks, bool* poor);
    bool (*leadThroughTarget)(const MatchPlayer* passer, const MatchPlayer* receiver,
                              Vector3* target, int* arrivalTicks, bool* poor);
    bool (*leadCross)(const MatchPlayer* player, const MatchPlayer* receiver, float direction,
                      Vector3* target, int* arrivalTicks, bool* flag);
    bool (*retargetShot)(const MatchPlayer* player, float direction, Vector3* target,
                         int* arrivalTicks);
    // Answers isButton11Down, and only while no TackleHumanHooks table is set.
    bool (*holdButton)(const MatchPlayer* player);
    bool (*skillReleased)(const MatchPlayer* player);
    void (*startOpponentTrap)(const MatchPlayer* kicker);
    bool (*firstTouchDirection)(MatchPlayer* player, float* direction);
    // The last three pointers are results. The forwarding method writes nothing to them, so the
    // entry has to supply them itself.
    bool (*placeFirstTouch)(const MatchPlayer* player, float wantedDirection, float trapDirection,
                            const Vector3& meetPoint, float startSpeed, float* direction,
                            float* distance, float* ticks);
};

// Ranks above PlayerTeamServices for hasDefensiveTask and above KeeperTeamHooks for the
// controlling opponent, even where its own entry is null.
struct TackleTeamHooks {
    MatchPlayer* (*findControllingOpponent)(const MatchPlayer* player);
    bool (*hasDefensiveTask)(const MatchPlayer* player);
    void (*createBlockSet)();
    void (*destroyBlockSet)();
    int (*blockClipCount)();
    // The index comes from the caller and is not checked against blockClipCount on the way, so the
    // entry has to cope with one outside its clips.
    const Animation::Sequence* (*blockClip)(int i, float* speed, float* travel);
    int (*shouldTakeLooseBall)(MatchPlayer* player);
    int (*lastHalfwayCrossTick)();
    bool (*hasPressOrder)(const MatchPlayer* player);
    int (*pressing)(int side);
    int (*mentality)(int side);
};

// Ranks above PlayerTeamServices for wantsChallenge and above BallControlHooks for button 11. With
// this table set and isButton11Down null, button 11 reads neutral even if holdButton would return
// true.
struct TackleHumanHooks {
    bool (*wantsChallenge)(const MatchPlayer* player);
    bool (*isButton7Down)(const MatchPlayer* player);
    bool (*isButton11Down)(const MatchPlayer* player);
    bool (*wantsHardTackle)(const MatchPlayer* player);
    bool (*stickDirection)(const MatchPlayer* player, float* direction);
};

// With a single entry, a table whose flickTest is null does the same as passing null to
// SKILL_setTeamHooks: both keep the question from the earlier AI.
struct SkillTeamHooks {
    bool (*flickTest)(const MatchPlayer* player, const MatchPlayer* opponent, float distance,
                      float heading);
};

struct KeeperTeamHooks {
    bool (*judgeShot)(MatchPlayer* keeper, float* reach);
    bool (*findReceiverInDirection)(MatchPlayer* keeper, KeeperDistributionPlan* plan,
                                    float heading);
    MatchPlayer* (*controllingOpponent)(const MatchPlayer* player);
    float (*threatFrontage)(const MatchPlayer* player, float width);
    float (*neighbourFrontage)(const MatchPlayer* player, float width);
    bool (*bordersRegion)(const MatchPlayer* keeper, const MatchPlayer* mate);
    void (*keeperHasBall)(MatchPlayer* keeper);
    void (*expectReceiver)(MatchPlayer* receiver);
};

// Each sets its concern's table (null: every answer of the concern neutral).
void PLAYERS_setTeamServices(const PlayerTeamServices* table);
// The setters can be called in any order and add up, since each writes only its own table and
// flag. Installing another team AI between two of them breaks the chain: the later call starts
// over with just its own concern.
void BALLCONTROL_setHooks(const BallControlHooks* table);
void TACKLE_setTeamHooks(const TackleTeamHooks* table);
void TACKLE_setHumanHooks(const TackleHumanHooks* table);
void SKILL_setTeamHooks(const SkillTeamHooks* table);
void KEEPER_setTeamHooks(const KeeperTeamHooks* table);

} // namespace AI
