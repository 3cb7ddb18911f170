/*
 * Turns a text of interpreter operations into the bytes of an action list and appends it to a
 * movie image. VexAssembleAppend does the work; the other assembling entry points wrap it. A first
 * pass splits lines, looks names up in a table and adds up sizes to place the labels, and a second
 * writes codes and operands. The sizes counted first and the bytes written later must agree, or
 * labels and data offsets miss their targets. Texts and arrays gather in a side buffer that goes
 * behind the code, while constants go to the movie's item and text tables.
 */
#include "tools/lib/vex_action_asm.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>

namespace {
// Text: one aligned word naming a text of the image (or 0); Url: two such words; Values: an
// aligned count and the image offset of an array of constant item numbers; BlockEnd: an aligned
// word holding a label's offset from the start of the image.
// Function: a name text, parameter name texts and the label that ends the body, made into the
// six words of a function definition.
enum class AsmOperand {
    None,
    Word,
    // Laid out like Word, but a label is turned into a signed distance from the end of the
    // operand.
    Branch,
    Byte,
    Half,
    Long,
    Float,
    Text,
    Url,
    Values,
    BlockEnd,
    Function
};

// One row of the operation table. The operand kind alone decides the size counted in the first
// pass and the bytes written in the second, so it must match what the code is followed by in an
// encoded list.
struct AsmOp {
    const char* name;
    uint8_t code;
    AsmOperand operand;
};

const AsmOp kAsmOps[] = {
    {"End", 0x00, AsmOperand::None},
    {"Add", 0x0A, AsmOperand::None},
    {"Subtract", 0x0B, AsmOperand::None},
    {"Multiply", 0x0C, AsmOperand::None},
    {"Divide", 0x0D, AsmOperand::None},
    {"Equals", 0x0E, AsmOperand::None},
    {"Less", 0x0F, AsmOperand::None},
    {"And", 0x10, AsmOperand::None},
    {"Or", 0x11, AsmOperand::None},
    {"Not", 0x12, AsmOperand::None},
    {"StringEquals", 0x13, AsmOperand::None},
    {"StringLength", 0x14, AsmOperand::None},
    {"StringExtract", 0x15, AsmOperand::None},
    {"Pop", 0x17, AsmOperand::None},
    {"ToInteger", 0x18, AsmOperand::None},
    {"StringAdd", 0x21, AsmOperand::None},
    {"StringLess", 0x29, AsmOperand::None},
    {"AsciiToChar", 0x33, AsmOperand::None},
    {"Return", 0x3E, AsmOperand::None},
    {"InitArray", 0x42, AsmOperand::None},
    {"NextFrame", 0x04, AsmOperand::None},
    {"PreviousFrame", 0x05, AsmOperand::None},
    {"Play", 0x06, AsmOperand::None},
    {"Stop", 0x07, AsmOperand::None},
    {"ToggleQuality", 0x08, AsmOperand::None},
    {"StopSounds", 0x09, AsmOperand::None},
    {"CloneSprite", 0x24, AsmOperand::None},
    {"RemoveSprite", 0x25, AsmOperand::None},
    {"Trace", 0x26, AsmOperand::None},
    {"StartDrag", 0x27, AsmOperand::None},
    {"EndDrag", 0x28, AsmOperand::None},
    {"RandomNumber", 0x30, AsmOperand::None},
    {"GetTime", 0x34, AsmOperand::None},
    {"GotoFrame", 0x81, AsmOperand::Word},
    {"WaitForFrame", 0x8A, AsmOperand::None},
    {"GetURL2", 0x9A, AsmOperand::None},
    {"Call", 0x9E, AsmOperand::None},
    {"GotoFrame2", 0x9F, AsmOperand::Word},
    {"Modulo", 0x3F, AsmOperand::None},
    {"TypeOf", 0x44, AsmOperand::None},
    {"Add2", 0x47, AsmOperand::None},
    {"Less2", 0x48, AsmOperand::None},
    {"Equals2", 0x49, AsmOperand::None},
    {"ToNumber", 0x4A, AsmOperand::None},
    {"ToString", 0x4B, AsmOperand::None},
    {"PushDuplicate", 0x4C, AsmOperand::None},
    {"StackSwap", 0x4D, AsmOperand::None},
    {"Increment", 0x50, AsmOperand::None},
    {"Decrement", 0x51, AsmOperand::None},
    {"PushStringThis", 0x56, AsmOperand::None},
    {"PushStringGlobal", 0x58, AsmOperand::None},
    {"PushZero", 0x59, AsmOperand::None},
    {"PushOne", 0x5A, AsmOperand::None},
    {"BitAnd", 0x60, AsmOperand::None},
    {"BitOr", 0x61, AsmOperand::None},
    {"BitXor", 0x62, AsmOperand::None},
    {"BitLShift", 0x63, AsmOperand::None},
    {"BitRShift", 0x64, AsmOperand::None},
    {"BitURShift", 0x65, AsmOperand::None},
    {"StrictEquals", 0x66, AsmOperand::None},
    {"Greater", 0x67, AsmOperand::None},
    {"PushGlobal", 0x71, AsmOperand::None},
    {"PushTrue", 0x73, AsmOperand::None},
    {"PushFalse", 0x74, AsmOperand::None},
    {"PushNull", 0x75, AsmOperand::None},
    {"PushUndefined", 0x76, AsmOperand::None},
    {"StoreRegister", 0x87, AsmOperand::Word},
    {"Jump", 0x99, AsmOperand::Branch},
    {"If", 0x9D, AsmOperand::Branch},
    {"PushConstant", 0xA2, AsmOperand::Byte},
    {"PushWordConstant", 0xA3, AsmOperand::Half},
    {"PushFloat", 0xB4, AsmOperand::Float},
    {"PushByte", 0xB5, AsmOperand::Byte},
    {"PushShort", 0xB6, AsmOperand::Half},
    {"PushLong", 0xB7, AsmOperand::Long},
    {"BranchIfFalse", 0xB8, AsmOperand::Branch},
    {"GetVariable", 0x1C, AsmOperand::None},
    {"CallFunction", 0x3D, AsmOperand::None},
    {"InitObject", 0x43, AsmOperand::None},
    {"NewObject", 0x40, AsmOperand::None},
    {"NewMethod", 0x53, AsmOperand::None},
    {"CallMethod", 0x52, AsmOperand::None},
    {"CallFunctionPop", 0x5B, AsmOperand::None},
    {"CallFunctionSetVariable", 0x5C, AsmOperand::None},
    {"CallMethodPop", 0x5D, AsmOperand::None},
    {"CallMethodSetVariable", 0x5E, AsmOperand::None},
    {"CallConstantFunctionPop", 0xB0, AsmOperand::Byte},
    {"CallConstantFunctionSetVariable", 0xB1, AsmOperand::Byte},
    {"CallConstantMethodPop", 0xB2, AsmOperand::Byte},
    {"CallConstantMethodSetVariable", 0xB3, AsmOperand::Byte},
    {"SetVariable", 0x1D, AsmOperand::None},
    {"SetTarget2", 0x20, AsmOperand::None},
    {"GetProperty", 0x22, AsmOperand::None},
    {"SetProperty", 0x23, AsmOperand::None},
    {"Delete", 0x3A, AsmOperand::None},
    {"Delete2", 0x3B, AsmOperand::None},
    {"DefineLocal", 0x3C, AsmOperand::None},
    {"DefineLocal2", 0x41, AsmOperand::None},
    {"TargetPath", 0x45, AsmOperand::None},
    {"Enumerate", 0x46, AsmOperand::None},
    {"GetMember", 0x4E, AsmOperand::None},
    {"SetMember", 0x4F, AsmOperand::None},
    {"Enumerate2", 0x55, AsmOperand::None},
    {"PushThis", 0x70, AsmOperand::None},
    {"SetVariableZero", 0x72, AsmOperand::None},
    {"GetConstantVariable", 0xAE, AsmOperand::Byte},
    {"GetConstantMember", 0xAF, AsmOperand::Byte},
    {"GetURL", 0x83, AsmOperand::Url},
    {"ConstantPool", 0x88, AsmOperand::Values},
    {"SetTarget", 0x8B, AsmOperand::Text},
    {"GoToLabel", 0x8C, AsmOperand::Text},
    {"With", 0x94, AsmOperand::BlockEnd},
    {"DefineFunction", 0x9B, AsmOperand::Function},
    {"Push", 0x96, AsmOperand::Values},
    {"PushString", 0xA1, AsmOperand::Text},
    {"GetNamedVariable", 0xA4, AsmOperand::Text},
    {"GetNamedMember", 0xA5, AsmOperand::Text},
    {"SetVariableString", 0xA6, AsmOperand::Text},
    {"SetMemberString", 0xA7, AsmOperand::Text},
};

// Null for a name outside the table. The first pass refuses such a line, which is why the second
// may dereference the result unchecked.
const AsmOp* AsmFind(const std::string& name) {
    for (const AsmOp& op : kAsmOps)
        if (name == op.name) return &op;
    return nullptr;
}

// Rounds up to a multiple of 4 by adding 3 and clearing the two low bits: 5 gives 8, and 8 stays
// 8.
size_t AsmAligned(size_t position) {
    return (position + 3) & ~static_cast<size_t>(3);
}

// The size of an operation placed at position (code byte included).
size_t AsmSize(const AsmOp& op, size_t position) {
    switch (op.operand) {
    case AsmOperand::None:
        return 1;
    case AsmOperand::Word:
    case AsmOperand::Branch:
    case AsmOperand::Text:
    case AsmOperand::BlockEnd:
        // The gap depends on where the code byte falls, so the size does too. A Word operation at
        // 5 has its operand at 8 and ends at 12, which makes 7 bytes; at 3 the operand starts
        // right at 4 and the size is 5.
        return AsmAligned(position + 1) + 4 - position;
    case AsmOperand::Url:
    case AsmOperand::Values:
        return AsmAligned(position + 1) + 8 - position;
    case AsmOperand::Function:
        return AsmAligned(position + 1) + 24 - position;
    case AsmOperand::Byte:
        return 2;
    case AsmOperand::Half:
        return 3;
    case AsmOperand::Long:
    case AsmOperand::Float:
        return 5;
    }
    return 1;
}

// Accepts a whole word only, in the bases strtoll knows with base 0: 0x10 is 16 and 010 is 8. The
// empty check matters because strtoll converts nothing from an empty string and would leave end at
// the full length, which looks like success.
bool AsmNumber(const std::string& text, long long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtoll(text.c_str(), &end, 0);
    return end == text.c_str() + text.size();
}

// Writes the low bytes of value, least significant first: 0x1234 in 2 bytes gives 0x34, 0x12.
// Shifting rather than copying memory keeps the order independent of the host.
void AsmPut(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct AsmLine {
    int number;
    std::vector<std::string> words; // a quoted text keeps its opening quote as a marker
};

bool AsmQuoted(const std::string& word) {
    return !word.empty() && word[0] == '"';
}

// Splits a line into words at blanks and commas; a text in double quotes (with \" and \\) is one
// word; a ';' outside quotes starts a comment. False for an unterminated text.
bool AsmSplit(const std::string& text, std::vector<std::string>* words) {
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ';') break;
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (c == '"') {
            word.push_back('"');
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char d = text[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // A backslash makes the next character literal, whichever it is: backslash n gives
                // the letter n and no line break. Reading it here, past the test for a quote
                // above, is what lets a text hold a quote.
                if (d == '\\' && i < text.size()) d = text[i++];
                word.push_back(d);
            }
            if (!closed) return false;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',' &&
                   text[i] != ';' && text[i] != '\r')
                word.push_back(text[i++]);
        }
        words->push_back(word);
    }
    return true;
}

// One constant item {type, value} for a Push or ConstantPool entry written as a value.
bool AsmItem(const std::string& word, VexAssembledMovie* movie) {
    uint32_t type = 0, value = 0;
    long long v = 0;
    if (AsmQuoted(word)) {
        type = 1;
        // The value is the text's offset in the movie's text table before the new bytes go in, so
        // it must be taken ahead of the insert. The first text of a movie gets 1, as
        // VexAssembleAppend puts a zero byte at 0.
        value = static_cast<uint32_t>(movie->texts.size());
        movie->texts.insert(movie->texts.end(), word.begin() + 1, word.end());
        movie->texts.push_back(0);
    } else if (word == "undefined") {
        type = 3;
    } else if (word == "true" || word == "false") {
        type = 5;
        value = word == "true" ? 1 : 0;
    } else if (word.rfind("reg:", 0) == 0 || word.rfind("pool:", 0) == 0) {
        // The first letter tells the two prefixes apart; reg: is 4 characters long and pool: is 5,
        // which is where the number starts.
        const bool reg = word[0] == 'r';
        if (!AsmNumber(word.substr(reg ? 4 : 5), &v) || v < 0 || v > INT32_MAX) return false;
        type = reg ? 4 : 8;
        value = static_cast<uint32_t>(v);
    } else if (word.rfind("item:", 0) == 0) {
        // The search starts behind the first colon to find the second: item:7:12 gives type 7 and
        // value 12.
        const size_t colon = word.find(':', 5);
        long long t = 0;
        if (colon == std::string::npos || !AsmNumber(word.substr(5, colon - 5), &t) ||
            !AsmNumber(word.substr(colon + 1), &v) || t < 0 || t > UINT32_MAX || v < INT32_MIN ||
            v > UINT32_MAX)
            return false;
        type = static_cast<uint32_t>(t);
        value = static_cast<uint32_t>(v);
    } else if (AsmNumber(word, &v)) {
        // An integer past the signed 32-bit range fails here instead of becoming a float:
        // 3000000000 is refused, while 3000000000.0 goes on to the float branch.
        if (v < INT32_MIN || v > INT32_MAX) return false;
        type = 7;
        value = static_cast<uint32_t>(v);
    } else {
        char* end = nullptr;
        // Reached by words that are not whole integers, such as 0.5 or 1e3. The float's bits are
        // stored unchanged in the value word.
        const float f = std::strtof(word.c_str(), &end);
        if (end != word.c_str() + word.size()) return false;
        type = 6;
        std::memcpy(&value, &f, sizeof value);
    }
    movie->items.push_back(type);
    movie->items.push_back(value);
    return true;
}

} // namespace

int VexActionCode(const std::string& name) {
    const AsmOp* op = AsmFind(name);
    return op ? op->code : -1;
}

// On failure out is emptied, so a caller never gets part of a list. Constants and their texts are
// dropped with the local movie, so a list that pushes constants would name items the result does
// not carry.
bool VexAssembleActions(const std::string& source, std::vector<uint8_t>* out, std::string* error) {
    VexAssembledMovie movie;
    const bool ok = VexAssembleMovie(source, &movie, error);
    *out = ok ? std::move(movie.image) : std::vector<uint8_t>();
    return ok;
}

bool VexAssembleMovie(const std::string& source, VexAssembledMovie* movie, std::string* error) {
    *movie = VexAssembledMovie();
    uint32_t offset = 0;
    return VexAssembleAppend(source, movie, &offset, error);
}

// Adds a list behind what the image holds. A failure clears the whole movie, lists appended
// earlier included, so a caller cannot carry on with the same movie after a false return.
bool VexAssembleAppend(const std::string& source, VexAssembledMovie* movie, uint32_t* listOffset,
                       std::string* error) {
    if (movie->texts.empty()) movie->texts.push_back(0); // offset 0 is never a text
    std::vector<uint8_t>* out = &movie->image;
    // The list starts on a 4-byte boundary of the image; every offset it holds counts from the
    // image's start.
    const size_t base = AsmAligned(out->size());
    out->resize(base, 0);
    *listOffset = static_cast<uint32_t>(base);
    std::vector<AsmLine> lines;
    std::map<std::string, size_t> labels;
    std::istringstream in(source);
    std::string text;
    int number = 0;
    auto fail = [&](int line, const std::string& message) {
        if (error) *error = "line " + std::to_string(line) + ": " + message;
        *movie = VexAssembledMovie();
        return false;
    };
    // First pass: positions of labels.
    size_t position = 0;
    while (std::getline(in, text)) {
        ++number;
        AsmLine line{number, {}};
        if (!AsmSplit(text, &line.words)) return fail(number, "text without its closing quote");
        if (line.words.empty()) continue;
        // A label may stand alone or before an operation on the same line. Either way it marks the
        // position of the next byte counted, and the test on the quote keeps a text ending in a
        // colon from passing as one.
        if (!AsmQuoted(line.words[0]) && line.words[0].back() == ':') {
            const std::string label = line.words[0].substr(0, line.words[0].size() - 1);
            if (label.empty() || labels.count(label)) return fail(number, "bad or repeated label");
            labels[label] = position;
            line.words.erase(line.words.begin());
            if (line.words.empty()) continue;
        }
        if (line.words[0] == ".byte") {
            position += line.words.size() - 1;
        } else {
            const AsmOp* op = AsmFind(line.words[0]);
            if (!op) return fail(number, "unknown operation " + line.words[0]);
            const size_t operands = line.words.size() - 1;
            const size_t wanted = op->operand == AsmOperand::None  ? 0
                                  : op->operand == AsmOperand::Url ? 2
                                                                   : 1;
            // DefineFunction needs at least a name and an end label, Push and ConstantPool take
            // any number of values including none, and the rest take exactly the count found
            // above.
            if (op->operand == AsmOperand::Function ? operands < 2
                : op->operand == AsmOperand::Values ? false
                                                    : operands != wanted)
                return fail(number, "wrong number of operands");
            position += AsmSize(*op, position);
        }
        lines.push_back(line);
    }
    // The list's texts and value arrays follow its code, from the next 4-byte boundary.
    const size_t dataStart = AsmAligned(position);
    std::vector<uint8_t> data;
    // Gives the image offset a text will have once data is appended at dataStart. With base 0,
    // dataStart 12 and 6 bytes already in data, the next text gets 18.
    auto placeText = [&](const std::string& word, uint32_t* offset) {
        long long v = 0;
        if (AsmQuoted(word)) {
            *offset = static_cast<uint32_t>(base + dataStart + data.size());
            data.insert(data.end(), word.begin() + 1, word.end());
            data.push_back(0);
            return true;
        }
        // A number stands for the word itself (0 is "no text"; others make malformed lists).
        if (!AsmNumber(word, &v) || v < 0 || v > UINT32_MAX) return false;
        *offset = static_cast<uint32_t>(v);
        return true;
    };
    // Second pass: the bytes.
    for (const AsmLine& line : lines) {
        if (line.words[0] == ".byte") {
            for (size_t i = 1; i < line.words.size(); ++i) {
                long long v;
                if (!AsmNumber(line.words[i], &v) || v < 0 || v > 255)
                    return fail(line.number, "bad byte");
                out->push_back(static_cast<uint8_t>(v));
            }
            continue;
        }
        const AsmOp& op = *AsmFind(line.words[0]);
        const size_t at = out->size();
        out->push_back(op.code);
        if (op.operand == AsmOperand::None) continue;
        const std::string operand = line.words.size() > 1 ? line.words[1] : std::string();
        long long v = 0;
        auto alignWord = [&]() {
            while (out->size() < AsmAligned(at + 1))
                out->push_back(0);
        };
        switch (op.operand) {
        case AsmOperand::Word:
        case AsmOperand::Branch:
        case AsmOperand::BlockEnd: {
            alignWord();
            // A label is tried before a number. With base 0, a Jump at 1 has its operand at 4 to
            // 8, so a label at 0 gives 0 - 8 = -8.
            if (op.operand == AsmOperand::Branch && labels.count(operand)) {
                v = static_cast<long long>(base + labels[operand]) -
                    static_cast<long long>(out->size() + 4);
            } else if (op.operand == AsmOperand::BlockEnd && labels.count(operand)) {
                v = static_cast<long long>(base + labels[operand]);
            } else if (!AsmNumber(operand, &v) || v < INT32_MIN || v > UINT32_MAX) {
                return fail(line.number, "bad operand " + operand);
            }
            AsmPut(out, static_cast<uint32_t>(v), 4);
            break;
        }
        case AsmOperand::Text:
        case AsmOperand::Url: {
            alignWord();
            for (size_t w = 1; w < line.words.size(); ++w) {
                uint32_t offset = 0;
                if (!placeText(line.words[w], &offset))
                    return fail(line.number, "bad text operand " + line.words[w]);
                AsmPut(out, offset, 4);
            }
            break;
        }
        case AsmOperand::Values: {
            alignWord();
            const uint32_t count = static_cast<uint32_t>(line.words.size() - 1);
            // Texts placed earlier can leave data at an odd length; the array has to start on a
            // word. dataStart and base are multiples of 4, so padding data alone is enough.
            while (data.size() % 4)
                data.push_back(0);
            const uint32_t array =
                count ? static_cast<uint32_t>(base + dataStart + data.size()) : 0;
            AsmPut(out, count, 4);
            AsmPut(out, array, 4);
            for (size_t w = 1; w < line.words.size(); ++w) {
                // Taken before AsmItem appends, so it is the number the new item will get. Two
                // words per item: with 6 words stored, the next item is 3. Equal values are not
                // merged.
                const uint32_t item = static_cast<uint32_t>(movie->items.size() / 2);
                if (!AsmItem(line.words[w], movie))
                    return fail(line.number, "bad value " + line.words[w]);
                AsmPut(&data, item, 4);
            }
            break;
        }
        case AsmOperand::Function: {
            alignWord();
            // The words are the operation, the name, the parameters and the end label, so three of
            // them are not parameters. The first pass made sure of at least three, so this cannot
            // wrap below 0.
            const size_t params = line.words.size() - 3;
            const std::string& endLabel = line.words.back();
            if (!labels.count(endLabel)) return fail(line.number, "no label " + endLabel);
            uint32_t name = 0;
            if (!placeText(line.words[1], &name)) return fail(line.number, "bad function name");
            // Name and parameter texts go into data before the array is placed; a text added
            // halfway would break up the run of parameter words.
            std::vector<uint32_t> names(params);
            for (size_t p = 0; p < params; ++p)
                if (!placeText(line.words[2 + p], &names[p]))
                    return fail(line.number, "bad parameter " + line.words[2 + p]);
            while (data.size() % 4)
                data.push_back(0);
            const uint32_t array =
                params ? static_cast<uint32_t>(base + dataStart + data.size()) : 0;
            for (uint32_t n : names)
                AsmPut(&data, n, 4);
            // The length of the body, from the end of the six words to the label. With the words
            // at 4 to 28 and the label at 40 it is 12; a label right behind them gives 0, an empty
            // body.
            const long long body = static_cast<long long>(base + labels[endLabel]) -
                                   static_cast<long long>(out->size() + 24);
            if (body < 0) return fail(line.number, "function end before its body");
            AsmPut(out, name, 4);
            AsmPut(out, static_cast<uint32_t>(params), 4);
            AsmPut(out, array, 4);
            AsmPut(out, static_cast<uint32_t>(body), 4);
            // The pool words as the file holds them; defining the function fills them.
            AsmPut(out, 0x98765432u, 4);
            AsmPut(out, 0x12345678u, 4);
            break;
        }
        case AsmOperand::Byte:
            // Signed and unsigned spellings are both taken, from -128 to 255; -3 and 253 both
            // store 0xFD.
            if (!AsmNumber(operand, &v) || v < -128 || v > 255)
                return fail(line.number, "bad byte operand");
            AsmPut(out, static_cast<uint32_t>(v), 1);
            break;
        case AsmOperand::Half:
            if (!AsmNumber(operand, &v) || v < -32768 || v > 65535)
                return fail(line.number, "bad half operand");
            AsmPut(out, static_cast<uint32_t>(v), 2);
            break;
        case AsmOperand::Long:
            if (!AsmNumber(operand, &v) || v < INT32_MIN || v > UINT32_MAX)
                return fail(line.number, "bad word operand");
            AsmPut(out, static_cast<uint32_t>(v), 4);
            break;
        case AsmOperand::Float: {
            char* end = nullptr;
            const float f = std::strtof(operand.c_str(), &end);
            if (end != operand.c_str() + operand.size())
                return fail(line.number, "bad float operand");
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            AsmPut(out, bits, 4);
            break;
        }
        case AsmOperand::None:
            break;
        }
    }
    // Without data the image ends at the last code byte, unpadded; with data the gap up to
    // dataStart is zeros, since the offsets handed out count from there.
    if (!data.empty()) {
        out->resize(base + dataStart, 0);
        out->insert(out->end(), data.begin(), data.end());
    }
    return true;
}

// Clears words first, because AsmSplit only appends.
bool VexAsmSplitLine(const std::string& line, std::vector<std::string>* words) {
    words->clear();
    return AsmSplit(line, words);
}
