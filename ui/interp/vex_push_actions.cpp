// Constant pushes, constant pool pushes, registers and branches.
#include "ui/interp/string_pool.h"
#include "ui/interp/vex_action_load.h"
#include "ui/interp/vex_actions.h"
#include "ui/runtime/vex_builtins.h"

#include <cstring>

namespace {
using VexActions::Push;

void PaPushStringThis(VexActionInterpreter& i, ActionFrame& f) {
    Push(i, f, VexString::Create(StringPool::GetString(SC_THIS)));
}
void PaPushStringGlobal(VexActionInterpreter& i, ActionFrame& f) {
    Push(i, f, VexString::Create(StringPool::GetString(SC_U_GLOBAL)));
}
void PaPushZero(VexActionInterpreter& i, ActionFrame& f) {
    Push(i, f, VexInteger::Create(0));
}
void PaPushOne(VexActionInterpreter& i, ActionFrame& f) {
    Push(i, f, VexInteger::Create(1));
}
void PaPushTrue(VexActionInterpreter& i, ActionFrame& f) {
    Push(i, f, VexBoolean::Create(true));
}
void PaPushFalse(VexActionInterpreter& i, ActionFrame& f) {
    Push(i, f, VexBoolean::Create(false));
}
void PaPushUndefined(VexActionInterpreter& i, ActionFrame& f) {
    Push(i, f, VexNone::Get());
}
void PaPushGlobal(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* global = VexBuiltins().global;
    // Before the built-ins have set up a global object, the script sees the undefined value
    // instead.
    Push(i, f, global ? global : static_cast<VexValue*>(VexNone::Get()));
}
void PaPushFloat(VexActionInterpreter& i, ActionFrame& f) {
    uint32_t bits;
    if (!VexActions::InlineBytes(f, 4, &bits)) return;
    float value;
    // The four bytes are the float's bit pattern, so they are copied and not converted as a
    // number.
    std::memcpy(&value, &bits, sizeof value);
    Push(i, f, VexFloat::Create(value));
}
void PaPushByte(VexActionInterpreter& i, ActionFrame& f) {
    uint32_t v;
    // The cast to int8_t restores the sign that InlineBytes leaves out: the byte 0xFF pushes -1,
    // and 0x7F pushes 127.
    if (VexActions::InlineBytes(f, 1, &v)) Push(i, f, VexInteger::Create(static_cast<int8_t>(v)));
}
void PaPushShort(VexActionInterpreter& i, ActionFrame& f) {
    uint32_t v;
    // Signed in the same way at 16 bits: 0xFFFE pushes -2.
    if (VexActions::InlineBytes(f, 2, &v)) Push(i, f, VexInteger::Create(static_cast<int16_t>(v)));
}
void PaPushLong(VexActionInterpreter& i, ActionFrame& f) {
    uint32_t v;
    if (VexActions::InlineBytes(f, 4, &v)) Push(i, f, VexInteger::Create(static_cast<int32_t>(v)));
}
// The operand is an unsigned index of one or two bytes, so it reaches entry 255 or 65535. A
// missing entry stops the list and is not replaced by the undefined value, since the code after it
// would work on the wrong operand.
void PaPushPoolEntry(VexActionInterpreter& i, ActionFrame& f, int bytes) {
    uint32_t index;
    if (!VexActions::InlineBytes(f, bytes, &index)) return;
    VexValue* entry = i.ConstantPoolEntry(static_cast<int>(index));
    if (!entry) {
        VexActions::Stop(f, "constant pool index out of range");
        return;
    }
    Push(i, f, entry);
}
void PaPushConstant(VexActionInterpreter& i, ActionFrame& f) {
    PaPushPoolEntry(i, f, 1);
}
void PaPushWordConstant(VexActionInterpreter& i, ActionFrame& f) {
    PaPushPoolEntry(i, f, 2);
}
// The values of a loaded Push or ConstantPool operand: every entry holds the number of the
// operand's row of values. Null (and the run stopped) for an operand that is not loaded.
bool PaOperandValues(VexActionInterpreter& i, ActionFrame& f, VexValue* const** values,
                     uint32_t* count, uint32_t* rowNumber = nullptr) {
    // The operand is two words, the count and the image offset of the array.
    int32_t n, arrayWord;
    if (!VexActions::AlignedWord(f, &n) || !VexActions::AlignedWord(f, &arrayWord)) return false;
    *count = static_cast<uint32_t>(n);
    *values = nullptr;
    // An empty operand is valid and succeeds with null values, leaving rowNumber as the caller set
    // it; callers must go by the count.
    if (*count == 0) return true;
    const VexActionImage* image = i.Image();
    // The whole array must lie inside the image, 12 bytes for a count of 3, although only its
    // first entry is read, as they all hold the same row number.
    const uint8_t* array = image && image->constants ? image->At(static_cast<uint32_t>(arrayWord),
                                                                 4 * static_cast<size_t>(*count))
                                                     : nullptr;
    if (array) {
        uint32_t row;
        std::memcpy(&row, array, sizeof row);
        *values = image->constants->Row(row, *count);
        if (rowNumber) *rowNumber = row;
    }
    // One check covers a missing image, an array out of bounds and a row the constants do not
    // have.
    if (!*values) VexActions::Stop(f, "constant operand not loaded");
    return *values != nullptr;
}
void PaPush(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* const* values;
    uint32_t count;
    if (!PaOperandValues(i, f, &values, &count)) return;
    // Values go on in operand order, so the last one ends on top. If the stack fills midway, those
    // already pushed stay and the list stops.
    for (uint32_t n = 0; n < count; ++n) {
        if (!i.stackPushIndirect(values[n])) {
            VexActions::Stop(f, "value stack full");
            return;
        }
    }
}
// The operand's values become the active pool; they stay the list's (no references taken).
void PaConstantPool(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* const* values;
    uint32_t count, row = 0;
    if (!PaOperandValues(i, f, &values, &count, &row)) return;
    // The pool keeps its size as an int, so the unsigned count is capped before the cast.
    if (count > INT32_MAX) count = INT32_MAX;
    // An empty operand clears the pool and records row -1, because no row was read for it.
    i.SetConstantPool(values, static_cast<int>(count), count ? static_cast<int64_t>(row) : -1);
}
void PaPushString(VexActionInterpreter& i, ActionFrame& f) {
    const char* text;
    // On failure ImageText has already stopped the list, so there is nothing left to push or
    // report.
    if (VexActions::ImageText(i, f, &text)) Push(i, f, VexString::Create(QVStringC(text)));
}
// GoToLabel has no effect; its operand is stepped over.
void PaGoToLabel(VexActionInterpreter&, ActionFrame& f) {
    int32_t word;
    // The result can be ignored: a word beyond the end stops the frame inside AlignedWord.
    VexActions::AlignedWord(f, &word);
}
void PaStoreRegister(VexActionInterpreter& i, ActionFrame& f) {
    int32_t reg;
    if (!VexActions::AlignedWord(f, &reg)) return;
    // SetRegister would silently ignore such a number; checking here stops the list with a reason.
    if (reg < 0 || reg >= VexActionInterpreter::kRegisterCount) {
        VexActions::Stop(f, "register number out of range");
        return;
    }
    // The value is read and not popped, so the expression it belongs to can go on using it. An
    // empty stack stores the undefined value.
    i.SetRegister(reg, i.stackAt(0));
}
void PaJump(VexActionInterpreter& i, ActionFrame& f) {
    int32_t offset;
    if (!VexActions::AlignedWord(f, &offset)) return;
    // The offset counts from the position after the operand, so the word must be read before
    // branching.
    VexActions::Branch(f, offset);
    VexActions::EndStatement(i);
}
// If and BranchIfFalse: the condition's integer decides (0.5 counts as 0).
void PaConditional(VexActionInterpreter& i, ActionFrame& f, bool branchWhenNonZero) {
    int32_t offset;
    if (!VexActions::AlignedWord(f, &offset)) return;
    // The condition leaves the stack before the statement ends; left there, it would keep the
    // depth above zero and hold back the release of temporaries.
    VexValue* condition = i.stackGetPop();
    const bool nonZero = VexValue::ToInteger(condition) != 0;
    VexActions::Drop(condition);
    // The operand's position has already been passed, so without a branch the run simply goes on
    // with the next code.
    if (nonZero == branchWhenNonZero) VexActions::Branch(f, offset);
    VexActions::EndStatement(i);
}
void PaIf(VexActionInterpreter& i, ActionFrame& f) {
    PaConditional(i, f, true);
}
void PaBranchIfFalse(VexActionInterpreter& i, ActionFrame& f) {
    PaConditional(i, f, false);
}
void PaReturn(VexActionInterpreter&, ActionFrame& f) {
    // Only done is set, not stopped: RunActions then pushes no undefined value, and what the
    // function left on the stack is its result.
    f.done = true;
}
} // namespace

// Each handler reads its own operands, so an entry must match the layout its code has in the list;
// a handler that reads too little would leave operand bytes to run as codes.
void VexActions::InstallPushes(ActionHandler* t) {
    t[0x3E] = PaReturn;
    t[0x56] = PaPushStringThis;
    t[0x58] = PaPushStringGlobal;
    t[0x59] = PaPushZero;
    t[0x5A] = PaPushOne;
    t[0x71] = PaPushGlobal;
    t[0x73] = PaPushTrue;
    t[0x74] = PaPushFalse;
    t[0x75] = PaPushUndefined;
    t[0x76] = PaPushUndefined;
    t[0x87] = PaStoreRegister;
    t[0x88] = PaConstantPool;
    t[0x8C] = PaGoToLabel;
    t[0x96] = PaPush;
    t[0xA1] = PaPushString;
    t[0x99] = PaJump;
    t[0x9D] = PaIf;
    t[0xA2] = PaPushConstant;
    t[0xA3] = PaPushWordConstant;
    t[0xB4] = PaPushFloat;
    t[0xB5] = PaPushByte;
    t[0xB6] = PaPushShort;
    t[0xB7] = PaPushLong;
    t[0xB8] = PaBranchIfFalse;
}
