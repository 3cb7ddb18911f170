// The interpreter's process-wide record as far as values and name resolution use it: the value
// stack with its push and pop helpers, the this stack, the method context stack, the registers
// and the active constant pool. Every stack is bounded by its capacity and checked.
#pragma once
#include "ui/values/vex_value.h"

#include <cstdint>

struct VexActionImage;

struct VexInterpreterCapacities {
    int valueStack = 384;
    int frameStack = 32;
    int methodContextStack = 32;
    int reservedStack = 32;
    int thisStack = 32;
    int declaredLocals = 256;
};

class VexActionInterpreter {
  public:
    static constexpr int kRegisterCount = 4;

    static VexActionInterpreter* Get();

    // Runs the action list at code, which may use the bytes up to end. Length -1 runs an action
    // list (to its code 0 or a Return) with the this target pushed on the this stack; length 0 or
    // more runs a function body of that many bytes and pushes the undefined value as its result
    // when it ends without Return. Returns the address after the last code read.
    // Calls a function with a this object and count arguments on the value stack (the first on
    // top): consumes the arguments and leaves exactly one result. A frame, when given, is stopped
    // when the result finds the stack full.
    static void CallFunctionValue(VexValue* self, VexValue* function, int32_t count,
                                  struct ActionFrame* frame);

    const uint8_t* RunActions(const uint8_t* code, const uint8_t* end, VexValue* thisTarget,
                              int length);
    // Allocates the stacks; false when the host cannot.
    bool Setup(const VexInterpreterCapacities& capacities);
    // Releases what the stacks hold and frees them.
    void Shutdown();

    // Value stack. A push onto a full stack stores nothing and returns false; reading below the
    // bottom gives the undefined value.
    bool stackPush(VexValue* value);
    bool stackPushIndirect(VexValue* value);
    VexValue* stackAt(int i) const;
    VexValue* stackGetPop();
    void stackPop();
    void stackPop(int n);
    void stackSafePop(int n);
    int StackDepth() const { return valueCount_; }

    bool PushThis(VexValue* value);
    void PopThis();
    VexValue* CurrentThis() const;
    // The local frames of running script functions (the top one receives locals).
    bool PushLocalFrame(VexValue* frame) { return PushCounted(frames_, frame); }
    void PopLocalFrame() { PopCounted(frames_); }
    VexValue* TopLocalFrame() const {
        return frames_.count > 0 ? frames_.array[frames_.count - 1] : nullptr;
    }
    bool PushDeclaredLocal(VexValue* name) { return PushCounted(locals_, name); }
    int DeclaredLocalCount() const { return locals_.count; }
    VexValue* DeclaredLocalTop() const {
        return locals_.count > 0 ? locals_.array[locals_.count - 1] : nullptr;
    }
    void PopDeclaredLocal() { PopCounted(locals_); }

    bool PushMethodContext(VexValue* value);
    void PopMethodContext();
    VexValue* MethodContextTop() const;

    // The active constant pool (entries looked up by VexLookup values).
    // The row is the pool's row of the loaded movie (-1 for a pool of no row).
    void SetConstantPool(VexValue* const* pool, int size, int64_t row = -1) {
        constantPool_ = pool;
        constantPoolSize_ = size;
        constantPoolRow_ = row;
    }
    VexValue* const* ConstantPool() const { return constantPool_; }
    int ConstantPoolSize() const { return constantPoolSize_; }
    int64_t ConstantPoolRow() const { return constantPoolRow_; }
    // Clears the active pool when it is the given one (its values are going away).
    void ForgetConstantPool(VexValue* const* pool) {
        if (pool && constantPool_ == pool) SetConstantPool(nullptr, 0);
    }
    // The movie image whose loaded lists run (relocated operands are read through it).
    void SetImage(const VexActionImage* image) { image_ = image; }
    const VexActionImage* Image() const { return image_; }
    // At most this many codes per outermost run (0: no limit); a run that goes beyond stops with
    // a trace line. Tools and tests that run untrusted lists set one.
    void SetOperationBudget(int64_t codes) { operationBudget_ = codes; }
    int64_t OperationBudget() const { return operationBudget_; }

    // The active pool's entry, or null outside the pool.
    VexValue* ConstantPoolEntry(int n) const {
        return constantPool_ && n >= 0 && n < constantPoolSize_ ? constantPool_[n] : nullptr;
    }
    VexValue* Register(int n) const {
        return n >= 0 && n < kRegisterCount ? registers_[n] : nullptr;
    }
    void SetRegister(int n, VexValue* value);
    // Releases the four registers and sets them to the undefined value (once a frame).
    void ResetRegisters() {
        for (int n = 0; n < kRegisterCount; ++n)
            SetRegister(n, VexNone::Get());
    }

  private:
    struct Stack {
        int count = 0;
        int capacity = 0;
        VexValue** array = nullptr;
    };
    bool Allocate(Stack& stack, int capacity);
    void Free(Stack& stack);
    static bool PushCounted(Stack& stack, VexValue* value);
    static void PopCounted(Stack& stack);

    int valueCount_ = 0;
    int valueCapacity_ = 0;
    VexValue** values_ = nullptr;
    Stack frames_, methods_, reserved_, this_, locals_;
    int constantPoolSize_ = 0;
    int64_t constantPoolRow_ = -1;
    VexValue* const* constantPool_ = nullptr;
    const VexActionImage* image_ = nullptr;
    VexValue* registers_[kRegisterCount] = {};
    int64_t operationBudget_ = 0;
    int64_t operationsLeft_ = 0;
    int runDepth_ = 0;
};
