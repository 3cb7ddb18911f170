// An assembler for UI action lists: a readable text, one operation a line, turned into the
// encoded form the interpreter runs.
//
//   ; a comment            label:               PushLong 10        BranchIfFalse label
//   .byte 0x96 0 1         (raw bytes, for malformed lists)
//
// Operations are the action names (Add2, Increment, Pop, PushByte -3, PushFloat 0.5, Jump loop,
// StoreRegister 1, End, ...). Operands of the aligned codes are placed on the next 4-byte
// boundary counted from the start of the list, which is loaded 4-byte aligned; branch operands
// are labels or signed numbers, counted from the end of the operand word.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// False with a message naming the line when the text is not a valid list.
bool VexAssembleActions(const std::string& source, std::vector<uint8_t>* out, std::string* error);
// The code of an operation name, or -1.
int VexActionCode(const std::string& name);
