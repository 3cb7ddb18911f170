// The bodies of the match officials: one player animation controller each over the main sequence
// bank, installed in the match engine as its official body table, with the first half of each
// step's animation run for the officials that take part.
#pragma once

namespace Animation {
class PlayerController;
}

namespace AI {

// Installs the table in the match engine (at start-up; tests in set-up).
void FIGURES_installHooks();
// Starts the step of the officials' bodies: the referee's and the linesmen's when they take part.
void FIGURES_beginStep(float stepTicks, bool referee, bool linesmen);
// The controller of an official (AI::OfficialFigure), null without one.
Animation::PlayerController* FIGURES_controller(int figure);
// Releases every body (before the animation system shuts down).
void FIGURES_releaseAll();

} // namespace AI
