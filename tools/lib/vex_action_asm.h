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
//
// Operands that the load pass relocates are written by value: texts in double quotes
// (PushString "hello", SetTarget "/menu", GetURL "url" 0; a number stands for the word itself,
// 0 for "no text"), With takes the label of its block end, and Push and ConstantPool take a list
// of constants: "text", 12, 0.5, true, false, undefined, reg:N (a register), pool:N (an entry of
// the active pool) or item:TYPE:VALUE (a raw item, for malformed lists). DefineFunction "name"
// "p1" "p2" end gives the function's name, its parameters and the label after its body. Texts and
// value arrays are placed after the code; each constant becomes one item of the constant file,
// numbered from 0 in the order the load pass meets them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A movie image of one action list: the list at offset 0 followed by its texts and value arrays
// (offsets counted from the start of the image), the constant file's items as {type, value} word
// pairs, and the constant file's texts (whose offset 0 is never a text).
struct VexAssembledMovie {
    std::vector<uint8_t> image;
    std::vector<uint32_t> items;
    std::vector<uint8_t> texts;
};

// False with a message naming the line when the text is not a valid list.
bool VexAssembleMovie(const std::string& source, VexAssembledMovie* movie, std::string* error);
// Appends one more list to a movie image (at its next 4-byte boundary, offsets counted from the
// image's start, items numbered on from the movie's last); its offset goes to listOffset.
bool VexAssembleAppend(const std::string& source, VexAssembledMovie* movie, uint32_t* listOffset,
                       std::string* error);
// The image alone (for lists that use no constant items).
bool VexAssembleActions(const std::string& source, std::vector<uint8_t>* out, std::string* error);
// Splits a line of text into words as the assembler does: at blanks and commas, a text in double
// quotes (with \" and \\) one word that keeps its opening quote as a marker, ';' starting a
// comment. False for a text without its closing quote.
bool VexAsmSplitLine(const std::string& line, std::vector<std::string>* words);
// The code of an operation name, or -1.
int VexActionCode(const std::string& name);
