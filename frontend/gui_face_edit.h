// The natives of the face editor of the create-a-player and create-a-manager screens: the
// appearance code shown and taken back, sliders and face parts changed on the viewed person, the
// number of choices of each part.
#pragma once
#include "system/string.h"

class GuiCommaList;
class GuiResultHandle;

// The appearance code of 49 list items (each kept to its low 8 bits).
SYSTEM::STRING GuiGetDNAString(const GuiCommaList& values);
// The decoded fields: "aSliders" 0-32 and the 16 parts by name.
void GuiSetDNAString(GuiResultHandle& result, SYSTEM::STRING dna);
// The code's face on the viewed person, with the body look of the player (or of the story's
// manager); when the viewer is not loaded, on its saved person, shown when it is next drawn.
void GuiViewDNAString(SYSTEM::STRING dna, int playerId);
// One slider: two head-morph weights, or the age layer when the up index is the last slider's.
// Indices outside the weights change nothing.
void GuiSetFaceParam(int downIndex, int downWeight, int upIndex, int upWeight);
// All half-weights and parts at once; items the lists do not hold read as 0.
void GuiSetPortraBulk(const GuiCommaList& weights, const GuiCommaList& parts);
void GuiSetFaceTexture(int part, int value);
// "number" 0-15: the choices of each part for a race 0-3, for players or managers.
void GuiGetNumFaceTextures(GuiResultHandle& result, int race);
void GuiGetNumManagerFaceTextures(GuiResultHandle& result, int race);
void GuiGetHairStylesToExcludeForManager(GuiResultHandle& result, int race);
