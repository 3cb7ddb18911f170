// The game's view of the UI runtime: plain functions that load movies into levels, queue input,
// read and write script variables by dotted path as text and call script functions with text
// arguments. Every entry point does nothing (0 or false) while the runtime is not running.
#pragma once
#include <cstddef>

class VexValue;
class VexCIH;
using VexNativeCall = VexValue* (*)(VexValue* self, int argumentCount);

// Loads the named movie into the target ("_level0"); an empty name empties the target. 1 when
// the load was asked for.
int VEX_loadMovie(const char* name, const char* target);
// Releases the frame's held instances and draws every level (between a transform push and pop)
// through the drawing host installed (the host layer's, while it runs).
void VEX_render();
class VexDrawHost;
void VEX_setDrawHost(VexDrawHost* host);
void VEX_queueMouseEvent(int x, int y);
void VEX_queueKeyEvent(int key, int button, int controller);
void VEX_flushInput();
void VEX_releaseTextRenderings();
// The lines the UI's own commands print (the "timeMe" timings) go to the host's print callback;
// with none installed (or null) they go to the standard output.
using VexPrintCallback = void (*)(const char* line);
void VEX_setPrintHook(VexPrintCallback callback);
// Formats one line and hands it to the host's print callback.
void VEX_printHook(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The stage size of level 0's movie; both 0 when level 0 runs none.
void VEX_getStageSize(int* width, int* height);
// Assigns a new string holding the text to the variable the dotted path names from level 0.
int VEX_setVariable(const char* path, const char* value);
// The text of the variable the path names (empty when it does not exist) into the buffer, cut
// at a character boundary when longer. 1 when the variable exists.
int VEX_getVariable(const char* path, char* buffer, size_t bufferSize);
constexpr int kVexMaxScriptArguments = 32;
// Calls the function the path names from the target (level 0 when null) with `count` argument
// texts (at most 32); the result's text goes to the buffer when one is given. 1 when the call
// was made.
int VEX_callScriptFunction(const char* path, char* buffer, size_t bufferSize, const char* target,
                           int count, ...);
int VEX_callScriptFunction(const char* path);

namespace VexLevel {
// The root of the level, made empty (kind 19) when it does not exist; null without a player.
VexCIH* Get(int number);
} // namespace VexLevel

namespace VexExtObject {
VexValue* GetVariable(VexValue* object, const char* name);
bool SetVariable(VexValue* object, const char* name, VexValue* value);
// New plain objects and native functions, born on the release-at-end list; null on failure.
VexValue* CreateNewVexObject(int capacity = 8);
VexValue* CreateNewVexFunction(VexNativeCall function);
} // namespace VexExtObject
