// Team AI's answers to the player states: its side of their interface (players/team_ai.h). Each
// method is defined beside the part of team AI that answers it: the orders and human control in
// state_orders.cpp, the ball carrier and passes in ball_control_services.cpp, the challenges in
// tackle_services.cpp and human/tackle_controls.cpp, the goalkeeper in keeper_services.cpp.
#pragma once
#include "players/team_ai.h"

namespace AI {

// Answers the questions and requests that the player states put through the PlayerTeamAi
// interface, so those states can ask team AI without knowing its parts. The class declares no data
// of its own, so anything an answer depends on is kept outside the object. Control comes in
// through the base class, and the answer goes back as the return value or through pointers the
// caller supplies. TEAMAI_installPlayerTeamAi puts the answers in place, so it has to run before a
// player state asks for one. Each method is an override: a signature changed here must change in
// players/team_ai.h too, or the build fails.
class TeamAiForPlayers : public PlayerTeamAi {
  public:
    // Orders and tackles.
    bool tryStartTackle(MatchPlayer* player) override;
    bool mayChallengeNow(MatchPlayer* player, MatchPlayer* opponent, bool cpuOnly) override;
    // An int where its neighbours return bool, so a caller should not take for granted that the
    // answer is just 0 or 1.
    int shouldTakeLooseBall(MatchPlayer* player) override;
    bool hasPressOrder(const MatchPlayer* player) override;
    bool hasDefensiveTask(const MatchPlayer* player) override;
    int pressing(int side) override;
    int mentality(int side) override;
    // Takes no side, unlike the two questions above: there is one answer for the whole match.
    int lastHalfwayCrossTick() override;
    // A request, not a question: the player comes in non-const so that his record can be changed,
    // while the point is only read.
    bool startRunTo(MatchPlayer* player, const Vector3& point) override;
    // The side passed is the attacking one. TEAM_getOffsideLine in team_records.cpp takes the same
    // argument and reads the line from the other team's record.
    bool offsideLine(int attackingSide, float* z) override;
    bool formationTarget(const MatchPlayer* player, Vector3* out) override;
    MatchPlayer* throwInReceiver(int index) override;
    MatchPlayer* throwInMarker(int index) override;

    // Regions of control.
    MatchPlayer* controllingOpponent(const MatchPlayer* player) override;
    float threatFrontage(const MatchPlayer* player, float width) override;
    float neighbourFrontage(const MatchPlayer* player, float width) override;
    bool bordersRegion(const MatchPlayer* keeper, const MatchPlayer* mate) override;

    // Block clips.
    void createBlockSet() override;
    void destroyBlockSet() override;
    int blockClipCount() override;
    // Indexes the set that blockClipCount counts, so it belongs between createBlockSet and
    // destroyBlockSet. The clip comes back const: a caller can read it but not alter it.
    const Animation::Sequence* blockClip(int i, float* speed, float* travel) override;

    // The ball carrier.
    void onBallDecision(MatchPlayer* player) override;
    MatchPlayer* receiverCandidate(int side) override;
    bool carrierDecision(MatchPlayer* player, bool attackingHalf, int touchCount,
                         MatchPlayer* contestOpponent, float* advisedDirection) override;
    bool ballAhead(MatchPlayer* player, float margin) override;
    bool shotTest(const MatchPlayer* player, const Vector3& point) override;
    bool flickTest(const MatchPlayer* player, const MatchPlayer* opponent, float distance,
                   float heading) override;
    void startOpponentTrap(const MatchPlayer* kicker) override;
    bool firstTouchDirection(MatchPlayer* player, float* direction) override;
    bool placeFirstTouch(const MatchPlayer* player, float wantedDirection, float trapDirection,
                         const Vector3& meetPoint, float startSpeed, float* direction,
                         float* distance, float* ticks) override;

    // Passes and kicks.
    void registerKick(MatchPlayer* kicker, MatchPlayer* receiver, int kind) override;
    MatchPlayer* nameReceiver(MatchPlayer* kicker, const Vector3& target,
                              int arrivalTicks) override;
    // Works on the caller's own flag word through the pointer, so bits already set there can be
    // kept.
    void addShotFlags(int32_t* flags, const MatchPlayer* shooter) override;
    bool aimedPassActive() override;
    MatchPlayer* findSmartReceiver(const MatchPlayer* passer, float stickDirection) override;
    MatchPlayer* smartReceiver(MatchPlayer* passer, float direction, const float* weights,
                               int candidates) override;
    // Both players are const here, so working out the lead cannot move either of them through
    // these pointers. The results go to the caller's target, arrivalTicks and poor.
    bool leadSmartTarget(const MatchPlayer* passer, const MatchPlayer* receiver, Vector3* target,
                         int* arrivalTicks, bool* poor) override;
    bool leadThroughTarget(const MatchPlayer* passer, const MatchPlayer* receiver, Vector3* target,
                           int* arrivalTicks, bool* poor) override;
    bool leadCross(const MatchPlayer* player, const MatchPlayer* receiver, float direction,
                   Vector3* target, int* arrivalTicks, bool* flag) override;
    bool retargetShot(const MatchPlayer* player, float direction, Vector3* target,
                      int* arrivalTicks) override;
    float passLaneScore(const MatchPlayer* passer, const Vector3& from, const Vector3& to,
                        float ticks) override;
    float openness(const MatchPlayer* player) override;

    // Set plays.
    bool setPlayRunning(int* side) override;
    bool ballFromSetPlay() override;

    // The goalkeeper.
    bool judgeShot(MatchPlayer* keeper, float* reach) override;
    bool findReceiverInDirection(MatchPlayer* keeper, KeeperDistributionPlan* plan,
                                 float heading) override;
    void keeperHasBall(MatchPlayer* keeper) override;
    void expectReceiver(MatchPlayer* receiver) override;

    // A person's controls.
    bool wantsChallenge(const MatchPlayer* player) override;
    bool wantsKickOff(const MatchPlayer* player) override;
    bool isButton7Down(const MatchPlayer* player) override;
    bool isButton11Down(const MatchPlayer* player) override;
    bool wantsHardTackle(const MatchPlayer* player) override;
    bool stickDirection(const MatchPlayer* player, float* direction) override;
    bool skillReleased(const MatchPlayer* player) override;
    void giveToPlayer(int n, MatchPlayer* player) override;
    // CONTROL_pullToPlayer in team_records.cpp takes the same pair of players. There, excluded is
    // someone who must keep his controller, and null excludes nobody.
    bool pullControlTo(MatchPlayer* player, MatchPlayer* excluded) override;
    bool switchInPlay(MatchPlayer* player, bool automatic) override;
    void powerBarMode(int side, int mode) override;
};

// Installs team AI's answers in the player states (with the team AI's hooks; tests in set-up).
void TEAMAI_installPlayerTeamAi();

} // namespace AI
