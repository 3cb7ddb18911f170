// State 36: a sliding or standing ("strip") tackle on the opponent in possession. The animation
// is chosen by where the tackler stands relative to the ball's travel, the tackler is turned and
// slid so that the animation's foot meets the ball, the ball is played when it is touched, and
// the meeting with the opponent inside the animation's contact window is resolved (a fair
// challenge, a foul reported to the referee, the opponent going down).
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace Animation {
class Sequence;
struct SequenceTag;
} // namespace Animation

namespace AI {

struct MatchPlayer;

// The first state argument of a strip tackle; any other value slides.
constexpr int TACKLE_STRIP = 3;

// Starts a tackle on the target (the state is entered with run-now); nothing when the target
// holds the ball for a restart not yet taken.
void TACKLE_startTackle(MatchPlayer* tackler, MatchPlayer* target, int type);
// The kinds of tackle the team AI asks for.
constexpr int TACKLE_KIND_SLIDE = 1;
constexpr int TACKLE_KIND_STANDING = 4;
// Starts a slide (kind 1) or standing (kind 4) tackle on the ball owner when he is an opponent
// (else on nobody); false, changing nothing but the target, for any other kind, and false
// outright while the ball is out of play or a foul is being called.
bool PLAYER_startTackle(MatchPlayer* player, int kind);
// The row-36 handler.
int TACKLE_updateTackle(MatchPlayer* player);
// The tackle animation by where the tackler stands relative to the ball's travel, and its
// mirror factor; a name missing from the bank leaves the outputs as they were.
void TACKLE_chooseTackleAnimation(const Animation::Sequence** outSequence, float* outMirror,
                                  const MatchPlayer* player, const MatchPlayer* target,
                                  bool isStrip);
// The target's fall animation; returns 2 (plain fall) or 3 (fall with injury).
int TACKLE_chooseFallAnimation(const Animation::Sequence** outSequence, const MatchPlayer* tackler,
                               const MatchPlayer* target);
// The displacement bringing the animation's contact point onto the ball, limited by the frames;
// returns the contact frame (0 without a contact-frame tag).
int TACKLE_computeReach(const Vector3& position, const Animation::Sequence* sequence, float facing,
                        float mirror, Vector3* outDisplacement, bool isStrip);
float TACKLE_computeFacing(const MatchPlayer* player, const Animation::Sequence* sequence,
                           float mirror);
// Whether a tackle of the kind started now would meet the ball: the animation, facing and reach
// the tackle state would choose put its contact point within the slide it may be given onto the
// ball's place at the contact frame. False without an animation or contact frame.
bool TACKLE_reachesBall(const MatchPlayer* player, bool isStrip);
bool TACKLE_findContactWindowTag(const Animation::Sequence* sequence,
                                 const Animation::SequenceTag** outTag);
// After ball control, a player running in a move group (or whose animation has run out) falls
// along his travel instead of his facing.
bool TACKLE_useTravelHeading(const MatchPlayer* player);
// The tackle situation of team AI's attempts: 0 the tackler is in front of the target, 1 at his
// side, 2 behind him.
int PLAYER_getTackleSituation(const MatchPlayer* player, const MatchPlayer* target);

} // namespace AI
