#include "tools/lib/vex_action_asm.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace {
enum class AsmOperand { None, Word, Branch, Byte, Half, Long, Float };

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
};

const AsmOp* AsmFind(const std::string& name) {
    for (const AsmOp& op : kAsmOps)
        if (name == op.name) return &op;
    return nullptr;
}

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
        return AsmAligned(position + 1) + 4 - position;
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

bool AsmNumber(const std::string& text, long long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtoll(text.c_str(), &end, 0);
    return end == text.c_str() + text.size();
}

void AsmPut(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct AsmLine {
    int number;
    std::vector<std::string> words;
};
} // namespace

int VexActionCode(const std::string& name) {
    const AsmOp* op = AsmFind(name);
    return op ? op->code : -1;
}

bool VexAssembleActions(const std::string& source, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    std::vector<AsmLine> lines;
    std::map<std::string, size_t> labels;
    std::istringstream in(source);
    std::string text;
    int number = 0;
    auto fail = [&](int line, const std::string& message) {
        if (error) *error = "line " + std::to_string(line) + ": " + message;
        out->clear();
        return false;
    };
    // First pass: positions of labels.
    size_t position = 0;
    while (std::getline(in, text)) {
        ++number;
        const size_t comment = text.find(';');
        if (comment != std::string::npos) text.erase(comment);
        std::istringstream words(text);
        AsmLine line{number, {}};
        for (std::string w; words >> w;)
            line.words.push_back(w);
        if (line.words.empty()) continue;
        if (line.words[0].back() == ':') {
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
            const size_t wanted = op->operand == AsmOperand::None ? 1 : 2;
            if (line.words.size() != wanted) return fail(number, "wrong number of operands");
            position += AsmSize(*op, position);
        }
        lines.push_back(line);
    }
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
        const std::string& operand = line.words[1];
        long long v = 0;
        switch (op.operand) {
        case AsmOperand::Word:
        case AsmOperand::Branch: {
            while (out->size() < AsmAligned(at + 1))
                out->push_back(0);
            if (op.operand == AsmOperand::Branch && labels.count(operand)) {
                v = static_cast<long long>(labels[operand]) -
                    static_cast<long long>(out->size() + 4);
            } else if (!AsmNumber(operand, &v) || v < INT32_MIN || v > INT32_MAX) {
                return fail(line.number, "bad operand " + operand);
            }
            AsmPut(out, static_cast<uint32_t>(v), 4);
            break;
        }
        case AsmOperand::Byte:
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
    return true;
}
