// What the game flow asks of the UI runtime: loading movies into levels and reading their
// script variables.
#pragma once
#include <cstddef>

// Loads the named movie into the level target ("_level0"); an empty name unloads the level.
// 1 when done.
int VEX_loadMovie(const char* name, const char* target);
// Reads a script variable of the loaded movies as text into the buffer (always terminated when
// the buffer holds at least one byte). 1 when the variable exists.
int VEX_getVariable(const char* path, char* buffer, size_t bufferSize);
