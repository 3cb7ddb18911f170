// Small pieces of match presentation: crowd attendance, the match intensity from "intensty.txt",
// the intensity state on the event bus and the choice of a scripted sequence.
#pragma once
#include <cstddef>

namespace PRES {
// Whether the match is a network game (the network's hooks answer).
bool netGame();
// The intensity table from the text of "intensty.txt": digits taken in order, everything else
// skipped; a short text fills what it has and leaves the rest 0. The number of digits read.
int parseIntensityTable(const char* text, size_t size);
int intensityTableValue(int row, int column);
void updateCrowdAttendance();
void resetExtras();
namespace Choreo {
// Starts loading "intensty.txt"; the table stays 0 until it has been read.
void Load();
} // namespace Choreo
} // namespace PRES

void PRES_updateIntensityState();
// Picks a library entry for a sequence kind; false when the library holds none.
bool PRES_chooseSequence(int kind, int* entry);
void PRES_drawTicker();
