/*
 * Keeps the bounded stacks, the registers and the active constant pool that running action lists
 * share through one process-wide object. Setup allocates the stacks and has to succeed before a
 * push can store anything; Shutdown releases what they hold before freeing the arrays. The value
 * stack takes a reference only on values that are not release-at-end temporaries, while the other
 * stacks and the registers count whatever they hold. Reads outside a stack give the undefined
 * value or null and never touch the array.
 */
#include "ui/interp/vex_interpreter.h"

#include "ui/values/vex_host.h"

VexActionInterpreter* VexActionInterpreter::Get() {
    static VexActionInterpreter interpreter;
    return &interpreter;
}

// A capacity of zero or less gives an empty stack and counts as success. When the host cannot
// allocate, the capacity drops to 0 as well, so later pushes are refused instead of writing
// through null.
bool VexActionInterpreter::Allocate(Stack& stack, int capacity) {
    stack.count = 0;
    stack.capacity = capacity > 0 ? capacity : 0;
    stack.array = nullptr;
    if (stack.capacity == 0) return true;
    stack.array = static_cast<VexValue**>(
        VexHost_allocate(sizeof(VexValue*) * static_cast<size_t>(stack.capacity)));
    if (!stack.array) stack.capacity = 0;
    return stack.array != nullptr;
}

void VexActionInterpreter::Free(Stack& stack) {
    while (stack.count > 0)
        PopCounted(stack);
    if (stack.array)
        VexHost_freeSized(stack.array, sizeof(VexValue*) * static_cast<size_t>(stack.capacity));
    stack = Stack();
}

bool VexActionInterpreter::Setup(const VexInterpreterCapacities& c) {
    Shutdown();
    Stack values;
    bool ok = Allocate(values, c.valueStack);
    valueCount_ = 0;
    valueCapacity_ = values.capacity;
    values_ = values.array;
    // Each Allocate stands before the && so that it runs even after an earlier failure; every
    // stack is then in a defined state when Shutdown frees them.
    ok = Allocate(frames_, c.frameStack) && ok;
    ok = Allocate(methods_, c.methodContextStack) && ok;
    ok = Allocate(reserved_, c.reservedStack) && ok;
    ok = Allocate(this_, c.thisStack) && ok;
    ok = Allocate(locals_, c.declaredLocals) && ok;
    if (!ok) Shutdown();
    return ok;
}

void VexActionInterpreter::Shutdown() {
    while (valueCount_ > 0)
        stackPop();
    if (values_)
        VexHost_freeSized(values_, sizeof(VexValue*) * static_cast<size_t>(valueCapacity_));
    values_ = nullptr;
    valueCapacity_ = 0;
    Free(frames_);
    Free(methods_);
    Free(reserved_);
    Free(this_);
    Free(locals_);
    for (VexValue*& r : registers_) {
        if (r) r->Release();
        r = nullptr;
    }
    constantPool_ = nullptr;
    constantPoolSize_ = 0;
    image_ = nullptr;
}

bool VexActionInterpreter::stackPush(VexValue* value) {
    if (!value) value = VexNone::Get();
    if (valueCount_ >= valueCapacity_) {
        VexHost_trace("Vex: value stack full (%d), value dropped\n", valueCapacity_);
        return false;
    }
    values_[valueCount_++] = value;
    if (!value->IsReleaseAtEnd()) value->AddRef();
    return true;
}

bool VexActionInterpreter::stackPushIndirect(VexValue* value) {
    if (value && value->isLookup()) {
        // Lookups and registers are resolved at the moment of the push, so the stack gets the
        // value itself; an entry outside the pool becomes the undefined value in stackPush.
        const int entry = value->c_lookup()->Entry();
        value = entry >= 0 && entry < constantPoolSize_ && constantPool_ ? constantPool_[entry]
                                                                         : nullptr;
    } else if (value && value->isRegister()) {
        value = Register(value->c_register()->Number());
    }
    return stackPush(value);
}

VexValue* VexActionInterpreter::stackAt(int i) const {
    if (i < 0 || i >= valueCount_) return VexNone::Get();
    // With three values, i = 0 reads values_[2], the top, and i = 2 reads values_[0].
    return values_[valueCount_ - 1 - i];
}

// The stack's reference passes to the caller, who gives it back with VexActions::Drop after the
// last use.
VexValue* VexActionInterpreter::stackGetPop() {
    if (valueCount_ <= 0) return VexNone::Get();
    return values_[--valueCount_];
}

void VexActionInterpreter::stackPop() {
    if (valueCount_ <= 0) return;
    VexValue* value = values_[--valueCount_];
    if (!value->IsReleaseAtEnd()) value->Release();
}

void VexActionInterpreter::stackPop(int n) {
    for (int i = 0; i < n && valueCount_ > 0; ++i)
        stackPop();
}

void VexActionInterpreter::stackSafePop(int n) {
    if (n >= 1) stackPop(n);
}

bool VexActionInterpreter::PushCounted(Stack& stack, VexValue* value) {
    if (!value || stack.count >= stack.capacity) return false;
    value->AddRef();
    stack.array[stack.count++] = value;
    return true;
}

void VexActionInterpreter::PopCounted(Stack& stack) {
    if (stack.count <= 0) return;
    // The count falls before the Release, so nothing the release sets off finds this value still
    // on the stack.
    VexValue* value = stack.array[--stack.count];
    value->Release();
}

bool VexActionInterpreter::PushThis(VexValue* value) {
    return PushCounted(this_, value);
}

void VexActionInterpreter::PopThis() {
    PopCounted(this_);
}

VexValue* VexActionInterpreter::CurrentThis() const {
    return this_.count > 0 ? this_.array[this_.count - 1] : nullptr;
}

bool VexActionInterpreter::PushMethodContext(VexValue* value) {
    return PushCounted(methods_, value);
}

void VexActionInterpreter::PopMethodContext() {
    PopCounted(methods_);
}

VexValue* VexActionInterpreter::MethodContextTop() const {
    return methods_.count > 0 ? methods_.array[methods_.count - 1] : nullptr;
}

void VexActionInterpreter::SetRegister(int n, VexValue* value) {
    if (n < 0 || n >= kRegisterCount) return;
    // Taking the new reference first keeps the value alive when the register already holds it as
    // its last owner.
    if (value) value->AddRef();
    if (registers_[n]) registers_[n]->Release();
    registers_[n] = value;
}
