// The goal nets drawn: the spring net's surface at both ends of the pitch, the far one mirrored,
// through one draw array (or the immediate batch when the array cannot be had).
#pragma once

struct TexturePage;
class SGSMDrawArray;

// Scene-load work of the node entry point with the net texture already found (null: none).
void RMNET_initWithTexture(TexturePage* netTexture);
// The net's draw array (null when physics is off or it could not be made).
SGSMDrawArray* RMNET_getDrawArray();
// The drawn vertex positions (x, y, -z, 1) per triangle corner, 768 x 4 floats (null without
// the draw array).
const float* RMNET_getDrawnPositions();
