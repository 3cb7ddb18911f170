// The reports every tackle and challenge state posts on the match event bus: a tackle begun,
// won, missed, a foul (the report the referee judges) and a ball gathered into the hands.
// Players travel as their handles (side x 11 + roster place).
#pragma once

namespace Animation {
class Sequence;
}

namespace AI {

struct MatchPlayer;

// 119, 120 (word 8 the outcome), 127 when the outcome is 0; counts a tackle attempt.
void TACKLE_postTackleStart(MatchPlayer* tackler, MatchPlayer* target, int outcome);
// 28 (a player goes down, only when fallKind is not 0), 121, 123 (word 11 the outcome), 116;
// counts a won tackle.
void TACKLE_postTackleWon(MatchPlayer* tackler, MatchPlayer* target, int outcome, int fallKind);
// 121, 123 (word 11 = 1), 116.
void TACKLE_postTackleMissed(MatchPlayer* tackler, MatchPlayer* target);
// The angle of a challenge as the victim sees it: between his facing and the direction from him to
// the challenger, 0 (head on) to 0.5 turn (straight from behind).
float TACKLE_approachAngle(const MatchPlayer* victim, const MatchPlayer* challenger);
// A challenge at an approach angle above this comes from behind (the referee books it).
constexpr float TACKLE_FROM_BEHIND_TURNS = 1.0f / 3.0f;

// Nothing between team-mates. Else 28 (when fallKind is not 0), the injury when injuryKind is not
// 0, then 121, 123 and the foul report 59, all with one payload: victim's facing, the angle of
// the challenge seen from the victim, his injury, arg, fallKind, contact, and from behind when
// the angle exceeds a third of a turn.
void TACKLE_postFoul(MatchPlayer* offender, MatchPlayer* victim,
                     const Animation::Sequence* sequence, int arg, int injuryKind,
                     int injurySeverity, int injuryFlag, int fallKind);
// 87: the ball taken into the player's hands.
void TACKLE_postGather(MatchPlayer* player);

} // namespace AI
