// What the player states ask of the team AI above them: its orders and queries, the computer's
// decisions for the ball carrier, the passes it leads, the set plays it runs, the regions of
// control, the block clips, the managers' settings and a person's controls. The player states
// and the team AI call each other both ways, so this is the one interface between them: team AI
// implements it (teamai/team_ai_for_players.h) and installs it with its hooks at start-up. Until
// it does, and for a player state tested alone, every method gives the neutral answer written in
// its default body here.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace Animation {
class Sequence;
} // namespace Animation

namespace AI {

struct MatchPlayer;
struct KeeperDistributionPlan;

class PlayerTeamAi {
  public:
    virtual ~PlayerTeamAi() = default;

    // Orders and tackles.
    // The team AI's tackle for a computer player in play.
    virtual bool tryStartTackle(MatchPlayer*) { return false; }
    // Whether a defender may challenge the opponent now (computer sides only when the flag is
    // set).
    virtual bool mayChallengeNow(MatchPlayer*, MatchPlayer*, bool) { return false; }
    // 1 when his side reaches the loose ball first and he is the one to take it.
    virtual int shouldTakeLooseBall(MatchPlayer*) { return 0; }
    // The tactical AI's press order on the player: all-out pressure.
    virtual bool hasPressOrder(const MatchPlayer*) { return false; }
    virtual bool hasDefensiveTask(const MatchPlayer*) { return false; }
    // A side's manager: its pressing setting (0 stands off, 1 normal, 2 presses) and its
    // mentality (0 safe .. 4 all-out attack).
    virtual int pressing(int) { return 1; }
    virtual int mentality(int) { return 2; }
    // The tick at which the ball last crossed the halfway line.
    virtual int lastHalfwayCrossTick() { return 0; }
    // Sends a player running to a point; false when no run was started.
    virtual bool startRunTo(MatchPlayer*, const Vector3&) { return false; }
    // The opponents' offside line z for a side attacking; false when none.
    virtual bool offsideLine(int, float*) { return false; }
    // The formation place of a player for the current phase; false when none.
    virtual bool formationTarget(const MatchPlayer*, Vector3*) { return false; }
    // The throw-in's receivers and their markers.
    virtual MatchPlayer* throwInReceiver(int) { return nullptr; }
    virtual MatchPlayer* throwInMarker(int) { return nullptr; }

    // Regions of control.
    // The opponent whose region of control contains the player; null for none.
    virtual MatchPlayer* controllingOpponent(const MatchPlayer*) { return nullptr; }
    // The frontage of a player's region on the opponents' goal line, clipped to the width, and
    // the largest frontage of a region next to his held by a team-mate.
    virtual float threatFrontage(const MatchPlayer*, float) { return 0.0f; }
    virtual float neighbourFrontage(const MatchPlayer*, float) { return 0.0f; }
    // Team-mates whose regions border the keeper's (every team-mate counts without team AI).
    virtual bool bordersRegion(const MatchPlayer*, const MatchPlayer*) { return true; }

    // The block clips (lookup column 17) in team AI's order, with the speed and the travel
    // relative to the facing each starts with; made and released with the match.
    virtual void createBlockSet() {}
    virtual void destroyBlockSet() {}
    virtual int blockClipCount() { return 0; }
    virtual const Animation::Sequence* blockClip(int, float*, float*) { return nullptr; }

    // The ball carrier.
    // The on-ball decision for a carrier who keeps the ball.
    virtual void onBallDecision(MatchPlayer*) {}
    // A receiver candidate of a side for the loose ball.
    virtual MatchPlayer* receiverCandidate(int) { return nullptr; }
    // The carrier decision of a computer carrier: true while his kick request stands; the
    // advised direction is written when team AI has advised him one, else left as passed.
    virtual bool carrierDecision(MatchPlayer*, bool, int, MatchPlayer*, float*) { return false; }
    // Whether the ball lies ahead of a computer carrier.
    virtual bool ballAhead(MatchPlayer*, float) { return false; }
    // Team AI's shot test of a player for a point.
    virtual bool shotTest(const MatchPlayer*, const Vector3&) { return false; }
    // A flick over the challenger of a carrier at that distance and heading makes sense.
    virtual bool flickTest(const MatchPlayer*, const MatchPlayer*, float, float) { return false; }
    // Once he has played the ball, an opponent who can clearly reach it first is sent to take it.
    virtual void startOpponentTrap(const MatchPlayer*) {}
    // A computer receiver's wanted first-touch direction, the heading of the dribble that
    // follows his trap; false when he has none.
    virtual bool firstTouchDirection(MatchPlayer*, float*) { return false; }
    // Where a first touch taking the ball along a wanted direction sends it, from the way the
    // trap would play it, where he meets the ball and his speed on: direction, distance from
    // the ball and ticks until he collects it (false: the trap's own plan).
    virtual bool placeFirstTouch(const MatchPlayer*, float, float, const Vector3&, float, float*,
                                 float*, float*) {
        return false;
    }

    // Passes and kicks.
    // A pass or aimed kick is registered with team AI as kind 1-4.
    virtual void registerKick(MatchPlayer*, MatchPlayer*, int) {}
    // A receiver near the target for the arrival.
    virtual MatchPlayer* nameReceiver(MatchPlayer*, const Vector3&, int) { return nullptr; }
    // Adds the goalkeeper's read of a shot to the flags of its kick event.
    virtual void addShotFlags(int32_t*, const MatchPlayer*) {}
    // Whether the aimed-pass mode runs.
    virtual bool aimedPassActive() { return false; }
    // The team-mate a smart pass along a stick direction is best played to.
    virtual MatchPlayer* findSmartReceiver(const MatchPlayer*, float) { return nullptr; }
    // A restart's smart receiver with the caller's five weights (null: the settings' ones).
    virtual MatchPlayer* smartReceiver(MatchPlayer*, float, const float*, int) { return nullptr; }
    // The target and arrival that lead a receiver for a smart pass and for a through pass, and
    // whether the pass is a poor one. False with nothing written when there is none.
    virtual bool leadSmartTarget(const MatchPlayer*, const MatchPlayer*, Vector3*, int*, bool*) {
        return false;
    }
    virtual bool leadThroughTarget(const MatchPlayer*, const MatchPlayer*, Vector3*, int*, bool*) {
        return false;
    }
    // The target and arrival of a cross along a direction led to its receiver, and its kick
    // flag; the refreshed target and arrival of a shot along a direction. False with nothing
    // written when there is none.
    virtual bool leadCross(const MatchPlayer*, const MatchPlayer*, float, Vector3*, int*, bool*) {
        return false;
    }
    virtual bool retargetShot(const MatchPlayer*, float, Vector3*, int*) { return false; }
    // The pass-lane score of a pass from one point to another arriving after that many ticks,
    // and a player's openness to a long ball from where the ball is (0..1 each).
    virtual float passLaneScore(const MatchPlayer*, const Vector3&, const Vector3&, float) {
        return 0.0f;
    }
    virtual float openness(const MatchPlayer*) { return 0.0f; }

    // Set plays.
    // The running set play and its side, and whether the current flight is the one it launched.
    virtual bool setPlayRunning(int*) { return false; }
    virtual bool ballFromSetPlay() { return false; }

    // The goalkeeper.
    // Whether the keeper, at his skill and the difficulty, gets a real chance at the shot;
    // writes the reach it needs (he does, reach unchanged, without team AI).
    virtual bool judgeShot(MatchPlayer*, float*) { return true; }
    // A human keeper's throw: the receiver in the heading.
    virtual bool findReceiverInDirection(MatchPlayer*, KeeperDistributionPlan*, float) {
        return false;
    }
    // Team AI learns that the keeper has the ball, and who is to receive a distribution.
    virtual void keeperHasBall(MatchPlayer*) {}
    virtual void expectReceiver(MatchPlayer*) {}

    // A person's controls (asked only for a player with a controller).
    // The pressing test: the ball is not in a goalkeeper's hands, he may start a tackle and the
    // ball was last touched by an opponent.
    virtual bool wantsChallenge(const MatchPlayer*) { return false; }
    virtual bool wantsKickOff(const MatchPlayer*) { return false; }
    // The held button that lets the computer steer and time his challenges; the sprint button
    // (also the one of the held skill moves); the hard-tackle button held or pressed a moment
    // ago; the stick's direction (turns) while it is deflected.
    virtual bool isButton7Down(const MatchPlayer*) { return false; }
    virtual bool isButton11Down(const MatchPlayer*) { return false; }
    virtual bool wantsHardTackle(const MatchPlayer*) { return false; }
    virtual bool stickDirection(const MatchPlayer*, float*) { return false; }
    // Team AI's release test that cancels a pending held skill move.
    virtual bool skillReleased(const MatchPlayer*) { return false; }
    // Moves controller n of the player's team onto him unless it already controls him; control
    // pulled onto a player (not the excluded one); control moved off a player in play.
    virtual void giveToPlayer(int, MatchPlayer*) {}
    virtual bool pullControlTo(MatchPlayer*, MatchPlayer*) { return false; }
    virtual bool switchInPlay(MatchPlayer*, bool) { return false; }
    // The kind of a side's power bar.
    virtual void powerBarMode(int, int) {}
};

// Installs team AI's implementation (null: the neutral one). The object outlives its use.
void PLAYERS_setTeamAi(PlayerTeamAi* teamAi);
PlayerTeamAi& PLAYERS_teamAi();

} // namespace AI
