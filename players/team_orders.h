// What the player states ask of team AI and human control: the team AI's orders and queries, the
// human's requests and buttons, the throw-in's receivers and markers, runs and the resumed called
// run. Team AI installs the answers when it starts (it sits above the player states); without
// them every query gives its neutral answer (no order, no request, nobody).
#pragma once
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

struct PlayerTeamServices {
    bool (*chaseOrder)(MatchPlayer* player, Vector3* point, float* speed);
    bool (*tryStartTackle)(MatchPlayer* player);
    // Whether a defender may challenge the opponent now (computer sides only when the flag is
    // set).
    bool (*mayChallengeNow)(MatchPlayer* player, MatchPlayer* opponent, bool cpuOnly);
    bool (*meetingBallOwner)(const MatchPlayer* player);
    bool (*wantsChallenge)(const MatchPlayer* player);
    bool (*wantsKickOff)(const MatchPlayer* player);
    bool (*autoPositioned)(const MatchPlayer* player);
    void (*giveToPlayer)(int n, MatchPlayer* player);
    void (*powerBarMode)(int side, int mode);
    MatchPlayer* (*throwInReceiver)(int index);
    MatchPlayer* (*throwInMarker)(int index);
    void (*resumeCalledRun)(MatchPlayer* player);
    MatchPlayer* (*smartReceiver)(MatchPlayer* passer, float direction, const float weights[5],
                                  int candidates);
    bool (*switchInPlay)(MatchPlayer* player, bool flag);
    bool (*startRunTo)(MatchPlayer* player, const Vector3& point);
    bool (*hasDefensiveTask)(const MatchPlayer* player);
    // The opponents' offside line z for a side attacking; false when none.
    bool (*offsideLine)(int attackingSide, float* z);
    // The formation place of a player for the current phase; false when none.
    bool (*formationTarget)(const MatchPlayer* player, Vector3* out);
    bool (*pullControlTo)(MatchPlayer* player, MatchPlayer* excluded);
    // The pass-lane score of a pass from one point to another arriving after that many ticks,
    // and a player's openness to a long ball from where the ball is (0..1 each).
    float (*passLaneScore)(const MatchPlayer* passer, const Vector3& from, const Vector3& to,
                           float ticks);
    float (*openness)(const MatchPlayer* player);
};
// Null puts the neutral answers back.
void PLAYERS_setTeamServices(const PlayerTeamServices* services);

bool TEAM_getChaseOrder(MatchPlayer* player, Vector3* point, float* speed);
bool TEAM_tryStartTackle(MatchPlayer* player);
bool TEAM_mayChallengeNow(MatchPlayer* player, MatchPlayer* opponent, bool cpuOnly);
bool TEAM_isMeetingBallOwner(const MatchPlayer* player);
bool CONTROL_wantsChallenge(const MatchPlayer* player);
bool CONTROL_wantsKickOff(const MatchPlayer* player);
bool CONTROL_isAutoPositioned(const MatchPlayer* player);
// Logical buttons 10 and 11 held on his controller (false without one).
bool PLAYERS_isButton10Down(const MatchPlayer* player);
bool PLAYERS_isButton11Down(const MatchPlayer* player);
bool CONTROL_isStickHeld(const MatchPlayer* player);
// Moves controller n of the player's team onto him unless it already controls him.
void PLAYERS_giveControl(int n, MatchPlayer* player);
bool PLAYERS_pullControlTo(MatchPlayer* player, MatchPlayer* excluded);
// 0 while the team AI does not answer.
float PLAYERS_passLaneScore(const MatchPlayer* passer, const Vector3& from, const Vector3& to,
                            float ticks);
float PLAYERS_openness(const MatchPlayer* player);
void POWERBAR_setMode(int side, int mode);
MatchPlayer* THROWIN_getReceiver(int index);
MatchPlayer* THROWIN_getMarker(int index);
void PLAYER_resumeCalledRun(MatchPlayer* player);
MatchPlayer* PLAYERS_smartReceiver(MatchPlayer* passer, float direction, const float weights[5],
                                   int candidates);
bool CONTROL_switchInPlay(MatchPlayer* player, bool flag);
bool PLAYERS_startRunTo(MatchPlayer* player, const Vector3& point);
bool PLAYERS_hasDefensiveTask(const MatchPlayer* player);
// The opponents' offside line for the side (0 when none).
float PLAYERS_offsideLine(int side);
// His formation place (where he stands when there is none).
Vector3 PLAYER_formationTarget(const MatchPlayer* player);

// Match-layer views of the teams the player states use.
MatchPlayer* PLAYERS_teamPlayer(int side, int index);
float PLAYERS_attackSign(int side);
float PLAYERS_ownGoalZ(int side);
MatchPlayer* PLAYERS_nearestToBall(int side, const MatchPlayer* except);

} // namespace AI
