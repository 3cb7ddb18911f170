// The look the season story keeps for the user's manager.
#pragma once

// The four look values of the story's manager profile: glasses style, glasses colour, body and
// clothing team. False, and all four 0, while no story manager has been made.
bool STORY_getManagerLook(int out[4]);
// The manager's appearance code (cut to the buffer) and his look, as STORY_getManagerLook; false
// and an empty code while no story manager has been made.
bool STORY_getManagerFace(char* dna, int size, int look[4]);
