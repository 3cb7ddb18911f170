// The look the season story keeps for the user's manager.
#pragma once

// The four look values of the story's manager profile: glasses style, glasses colour, body and
// clothing team. False, and all four 0, while no story manager has been made.
bool STORY_getManagerLook(int out[4]);
