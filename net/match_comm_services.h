// What match control asks of the comm layer during a network match.
#pragma once

// Hands this frame's synchronisation value to the comm layer's frame stamp.
void COMM_stampFrame(int value);
// True in a network game between machines of different video standards (PAL and NTSC).
bool COMM_isMixedVideoStandardGame();
// True when the machine number is the host's.
bool COMM_isHostMachine(int machine);
