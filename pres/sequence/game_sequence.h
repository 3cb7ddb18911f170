// The game's scripted-sequence player: the one player of a match (NIS_* in
// pres/match_pres_services.h and pres/camera.h), and what its clips do on the pitch: actors cast
// from the match's players and officials play the clip's animation, the clip's camera track and
// ball track run, and the match scene is saved before and given back after.
#pragma once
#include "platform/math_types.h"

namespace Animation {
class CameraTrackPlayer;
}
namespace AI {
struct MatchPlayer;
}

namespace PRES {

class SequencePlayer;
struct ScriptContext;

// Fills what the sequence choice knows of its subject player (nothing for none): his side and
// his team-sheet slot's flag byte.
void fillSequenceSubject(ScriptContext* c, const AI::MatchPlayer* subject);

// Gives a figure (side * 11 + slot for a match player, 22..25 for the officials) back to the
// match after a scene, standing at a place and facing a way: a match player in his own
// locomotion with his body read back from it, an official in the standing clip.
void returnFigureToMatch(int figure, const Vector3& position, float facing);

// An actor of the current clip, as tests and the debug text read it.
struct SequenceActorInfo {
    int role;
    int side; // -1 for an official
    int slot;
    int figure; // side * 11 + slot, 22..25 for the officials
    char name[32];
};

// The player of the match, null outside one.
SequencePlayer* NIS_player();
// The actors of the clip that plays (0 when none).
int NIS_actorCount();
bool NIS_actor(int index, SequenceActorInfo* out);
// The clips started since NIS_init (clips that could not start are not counted), and the name
// of the last one ("" before the first).
int NIS_clipsStarted();
const char* NIS_clipName();

} // namespace PRES

int NIS_getScriptKind();
int NIS_getScriptSubKind();
void NIS_resetFigures(int place);
Animation::CameraTrackPlayer* NIS_getMainCameraChannel();
Animation::CameraTrackPlayer* NIS_getSecondCameraChannel();
