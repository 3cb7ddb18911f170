// Constant pushes, constant pool pushes, registers and branches.
#include "ui/interp/string_pool.h"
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
    Push(i, f, global ? global : static_cast<VexValue*>(VexNone::Get()));
}
void PaPushFloat(VexActionInterpreter& i, ActionFrame& f) {
    uint32_t bits;
    if (!VexActions::InlineBytes(f, 4, &bits)) return;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    Push(i, f, VexFloat::Create(value));
}
void PaPushByte(VexActionInterpreter& i, ActionFrame& f) {
    uint32_t v;
    if (VexActions::InlineBytes(f, 1, &v)) Push(i, f, VexInteger::Create(static_cast<int8_t>(v)));
}
void PaPushShort(VexActionInterpreter& i, ActionFrame& f) {
    uint32_t v;
    if (VexActions::InlineBytes(f, 2, &v)) Push(i, f, VexInteger::Create(static_cast<int16_t>(v)));
}
void PaPushLong(VexActionInterpreter& i, ActionFrame& f) {
    uint32_t v;
    if (VexActions::InlineBytes(f, 4, &v)) Push(i, f, VexInteger::Create(static_cast<int32_t>(v)));
}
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
void PaStoreRegister(VexActionInterpreter& i, ActionFrame& f) {
    int32_t reg;
    if (!VexActions::AlignedWord(f, &reg)) return;
    if (reg < 0 || reg >= VexActionInterpreter::kRegisterCount) {
        VexActions::Stop(f, "register number out of range");
        return;
    }
    i.SetRegister(reg, i.stackAt(0));
}
void PaJump(VexActionInterpreter& i, ActionFrame& f) {
    int32_t offset;
    if (!VexActions::AlignedWord(f, &offset)) return;
    VexActions::Branch(f, offset);
    VexActions::EndStatement(i);
}
// If and BranchIfFalse: the condition's integer decides (0.5 counts as 0).
void PaConditional(VexActionInterpreter& i, ActionFrame& f, bool branchWhenNonZero) {
    int32_t offset;
    if (!VexActions::AlignedWord(f, &offset)) return;
    VexValue* condition = i.stackGetPop();
    const bool nonZero = VexValue::ToInteger(condition) != 0;
    VexActions::Drop(condition);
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
    f.done = true;
}
} // namespace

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
