// Running action lists: the run frame, the handler table and the shared helpers of the action
// handlers. Every list is run within known bounds: a code, an operand or a branch outside them,
// a code without a handler and a full stack stop the run with a trace line.
#pragma once
#include "ui/interp/vex_interpreter.h"

#include <cstdint>

struct ActionFrame {
    const uint8_t* pc = nullptr;
    const uint8_t* start = nullptr;
    const uint8_t* end = nullptr; // one past the last byte the list may use
    VexValue* thisTarget = nullptr;
    VexValue* scopeTarget = nullptr;
    const uint8_t* scopeEnd = nullptr;
    VexValue* superValue = nullptr;
    bool done = false;
    bool stopped = false; // stopped on malformed input
    bool body = false;    // a script function body, which ends where its length ends
};

using ActionHandler = void (*)(VexActionInterpreter& interp, ActionFrame& frame);

namespace VexActions {
constexpr int kTableSize = 0xB9;
// The handler of a code, or null for an empty entry.
ActionHandler Handler(uint8_t code);
// Stops the run with a trace line naming the reason and the offset of the code.
void Stop(ActionFrame& frame, const char* reason);
// Operand fetches; false (and the run stopped) when the operand lies outside the list.
bool AlignedWord(ActionFrame& frame, int32_t* word);
bool InlineBytes(ActionFrame& frame, int count, uint32_t* value);
// A relocated operand word of a loaded list: the text it names (null and the run stopped when the
// list is not loaded or the word names no text inside the image).
bool ImageText(VexActionInterpreter& interp, ActionFrame& frame, const char** text);
// Moves pc by a branch offset counted from the current pc; stops the run outside the list.
void Branch(ActionFrame& frame, int32_t offset);
// Pushes a result; a full stack stops the run.
void Push(VexActionInterpreter& interp, ActionFrame& frame, VexValue* value);
// Gives up a popped operand's reference (nothing for temporaries on the release list).
void Drop(VexValue* value);
// The release at the end of a statement: when the value stack is empty, or when the list holds
// kStatementSweep values or more.
constexpr int kStatementSweep = 512;
void EndStatement(VexActionInterpreter& interp);

void InstallArithmetic(ActionHandler* table);
void InstallPushes(ActionHandler* table);
void InstallVariables(ActionHandler* table);
void InstallCalls(ActionHandler* table);
void InstallFunctions(ActionHandler* table);
void InstallMovieControl(ActionHandler* table);
} // namespace VexActions
