// Calls into the scripts of the loaded UI movies.
#pragma once

// Calls a script function of the root movie with no arguments; 1 when it exists.
int VEX_callScriptFunction(const char* name);
