// Faces made from the appearance code: the face sliders become head-morph weights, the face parts
// the feature choices, race, skin and hair of a person record. The front end's face editor and
// the match's set-up of created players and the story's manager both build faces this way.
#pragma once
#include <cstdint>

struct WVPlayer;
struct WVKit;

enum FacePart : int {
    FACEPART_BASE = 0,
    FACEPART_BROW = 1,
    FACEPART_BROW_COLOUR = 2,
    FACEPART_CHEEKS = 3,
    FACEPART_EARS = 4,
    FACEPART_EYES = 5,
    FACEPART_MOUTH = 6,
    FACEPART_NOSE = 7,
    FACEPART_HAIR = 8,
    FACEPART_HAIR_COLOUR = 9,
    FACEPART_FACIAL_HAIR = 10,
    FACEPART_FACIAL_COLOUR = 11,
    FACEPART_FOREHEAD = 12,
    FACEPART_TEETH = 13,
    FACEPART_RACE = 14,
    FACEPART_SKIN = 15,
    FACEPART_COUNT = 16
};
// Each slider drives two of these half-weights: one used below the neutral 7, one above it.
constexpr int kFaceHalfWeights = 66;
// The half-weight pair of the last slider, which sets the age layer instead of a morph.
constexpr int kFaceAgeDown = 51, kFaceAgeUp = 65;

// The feature slot a part sets (morph choices 0..8, then the two colour choices), or -1.
int FACE_featureSlot(int part);
// The race code of a race 0..3 (-1 for any other) and the skin tone (1 or 2) of a race code.
int FACE_raceCode(int race);
int FACE_skinTone(int raceCode);
// The age slot from the last slider's pair: 7 less the down weight, or 7 plus the up weight.
int FACE_ageFromHalves(int down, int up);
// One part onto the record. Parts that show nothing, and parts or values outside what the record
// holds, change nothing.
void FACE_setPart(int part, int value, WVPlayer* record);
// The first `weights` half-weights as head-morph weights (at most all of them), the last slider's
// pair as the age slot, then the parts in order from a neutral tone and hair, and the face shown
// again.
void FACE_applyLook(const int halves[kFaceHalfWeights], int weights,
                    const int parts[FACEPART_COUNT], WVPlayer* record);
// FACE_applyLook without showing the face again: the match's set-up composes its faces itself.
void FACE_setLook(const int halves[kFaceHalfWeights], int weights, const int parts[FACEPART_COUNT],
                  WVPlayer* record);
// Decodes an appearance code and applies it (FACE_setDnaLook leaves the face to be shown).
void FACE_setDnaLook(const char* dna, WVPlayer* record);
void FACE_applyDnaString(const char* dna, WVPlayer* record);
// The face composed again (the manager's model for the manager's record) and the textures
// reloaded.
void FACE_refresh(WVPlayer* record);
// The stored body look of a player of the game database, dressed in his team's kit (his team
// given back through `team` when not null); false (record untouched) when he lacks one of his
// rows.
bool FACE_applyPlayerLook(int playerId, WVPlayer* record, WVKit* kits, int* team = nullptr);
// The manager's look from his profile's four values: glasses style, glasses colour, body and
// clothing team.
void FACE_applyManagerLook(WVPlayer* record, const int profile[4]);
