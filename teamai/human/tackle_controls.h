// What a person's controls say to the defending states: the pressing test, the held buttons of
// closing down and jostling, and the stick, as the challenge states ask
// (teamai/team_ai_for_players.h).
#pragma once

namespace AI {

struct MatchPlayer;

// A controlled player presses: the ball is not in a goalkeeper's hands, he may start a tackle and
// an opponent touched the ball last.
bool HUMAN_wantsChallenge(const MatchPlayer* player);
// Button 9 held, or pressed less than 15 ticks ago.
bool CONTROL_wantsHardTackle(const MatchPlayer* player);

} // namespace AI
