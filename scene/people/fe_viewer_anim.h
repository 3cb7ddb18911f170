// The front-end viewer's own animation controller: the viewed player stands in the phase move
// group (the manager plays his loop clip, and his standing clip close up), held at the origin,
// and turns on the spot toward a look target at a limited rate. Its bone matrices pose the
// viewer's person through the player renderer's pose callback.
#pragma once

// Starts the controller for the viewer kind (0 player, 1 manager). The animation system is
// started with the structure list when nothing has started it; false, with a message, when there
// is no main bank or it lacks the sequences the kind plays.
bool FEVIEWERANIM_start(int kind);
// Deletes the controller, and stops the animation system when the viewer started it.
void FEVIEWERANIM_stop();
bool FEVIEWERANIM_running();

// One frame of dt ticks: the controller advances, stays at the origin, and turns its facing
// toward the point (x, z) by at most `degreesPerTick` times dt. `closeUp` is the face mode: the
// manager changes to his standing clip once there, and back to his loop once out of it.
void FEVIEWERANIM_step(float dt, float targetX, float targetZ, float degreesPerTick, bool closeUp);
// The controller's facing in turns (0 looks along +z).
float FEVIEWERANIM_facing();
// The name of the sequence the controller plays (empty when none).
const char* FEVIEWERANIM_playing();
// The most degrees a tick the controller turns (the player controller's top walking speed, 4).
float FEVIEWERANIM_topSpeed();
// The pose callback: the shown bone matrices (3 by 4 floats a bone, at most `bones`) into
// `matrices`; false when no controller runs.
bool FEVIEWERANIM_copyBones(float* matrices, int bones);
