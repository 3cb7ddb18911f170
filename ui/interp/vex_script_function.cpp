// Defining and running script functions.
#include "ui/interp/vex_script_function.h"

#include "gfx/core/cage.h"
#include "ui/interp/vex_action_load.h"
#include "ui/interp/vex_actions.h"
#include "ui/interp/vex_variables.h"
#include "ui/runtime/vex_builtins.h"
#include "ui/values/vex_host.h"

#include <cstring>

namespace {
// Six words of four bytes, 6 * 4 = 24. The body starts right behind them, and Call finds it by
// adding this size to the record.
constexpr size_t kRecordBytes = 24;

// Copies the word out, so the record needs no particular alignment. Call reads word 1 as the
// parameter count, 2 as the table of parameter names, 3 as the body length, 4 as the pool size and
// 5 as the pool row.
uint32_t SfWord(const uint8_t* record, int index) {
    uint32_t w;
    std::memcpy(&w, record + 4 * index, 4);
    return w;
}

// Leaves `value` as the one result of a call.
void SfResult(VexActionInterpreter& i, ActionFrame* frame, VexValue* value) {
    if (frame)
        VexActions::Push(i, *frame, value);
    else
        i.stackPush(value);
}

// DefineFunction: six words, then the body, which is stepped over.
void SfDefineFunction(VexActionInterpreter& i, ActionFrame& f) {
    int32_t words[6];
    const uint8_t* record = nullptr;
    for (int k = 0; k < 6; ++k) {
        if (!VexActions::AlignedWord(f, &words[k])) return;
        // Taken after the first read and not before the loop, so that bytes skipped to reach
        // alignment do not count as part of the record.
        if (k == 0) record = f.pc - 4;
    }
    // Unsigned on purpose of the check below: a length of -1 becomes 4294967295 and fails it
    // instead of moving pc backwards.
    const uint32_t length = static_cast<uint32_t>(words[3]);
    if (length > static_cast<uint32_t>(f.end - f.pc)) {
        VexActions::Stop(f, "function body beyond the list");
        return;
    }
    const VexActionImage* image = i.Image();
    // The function keeps only the record's place in the image, and two words are written back into
    // it, so all 24 bytes must lie inside the loaded image.
    if (!image || record < image->base || record + kRecordBytes > image->base + image->size) {
        VexActions::Stop(f, "list not loaded");
        return;
    }
    f.pc += length;
    // The definition keeps the pool it was made under: its size and its row of the movie.
    uint8_t* writable = image->base + (record - image->base);
    const int64_t row = i.ConstantPoolRow();
    // A negative row means no pool. Size 0 is what marks that in the record, because row 0 is a
    // valid row.
    const uint32_t size = row >= 0 ? static_cast<uint32_t>(i.ConstantPoolSize()) : 0;
    const uint32_t rowWord = row >= 0 ? static_cast<uint32_t>(row) : 0;
    // Words 4 and 5 sit at byte offsets 16 and 20. Call reads them back from the image, so every
    // function made from this record uses the pool stored last.
    std::memcpy(writable + 16, &size, 4);
    std::memcpy(writable + 20, &rowWord, 4);

    VexValue* instance = f.thisTarget ? f.thisTarget : static_cast<VexValue*>(VexNone::Get());
    // The closure is the local frame of the call now running. Outside a call there is none, and
    // Call then makes a new frame for each run.
    VexScriptFunction* function = VexScriptFunction::Create(
        *image, Ptr32<uint8_t>::toWord(writable), i.TopLocalFrame(), instance);
    if (!function) {
        VexActions::Stop(f, "no memory for a function");
        return;
    }
    const char* name = image->Text(static_cast<uint32_t>(words[0]));
    // A named function goes into a variable and leaves nothing on the stack; an unnamed one is
    // pushed as a value. The extra reference keeps the function alive across an assignment that
    // may not store it.
    if (name && *name) {
        function->AddRef();
        VexVariables::AssignVariablePath(f.thisTarget, f.scopeTarget, QVStringC(name), function,
                                         true, true);
        function->Release();
    } else {
        VexActions::Push(i, f, function);
    }
}
} // namespace

VexScriptFunction* VexScriptFunction::Create(const VexActionImage& image, uint32_t record,
                                             VexValue* closure, VexValue* instance) {
    auto* function = new VexScriptFunction(image, record);
    if (!function) return nullptr;
    // Pairs with Forget in the destructor, so the movie's constants do not keep a pointer to a
    // dead function.
    if (image.constants) image.constants->Adopt(function);
    VexTagged_store(function->closure_, closure);
    VexTagged_store(function->instance_, instance);
    // Every function has its prototype from the start, so that scripts can give it members
    // before the first `new`.
    if (VexObject* prototype = VexObject::Create()) {
        if (VexObject* base = VexBuiltins().objectPrototype) prototype->setProto(base);
        function->setPrototype(prototype);
    }
    return function;
}

VexScriptFunction::~VexScriptFunction() {
    // After Detach the image is empty, so there is nothing left to unregister from.
    if (image_.constants) image_.constants->Forget(this);
}

// Indexes run over the hash slots first, then the closure, then the instance, matching
// GetMemberCount. With 8 slots, index 8 is the closure and 9 the instance.
VexValue* VexScriptFunction::GetMemberAt(int index) {
    const int slots = hash_.SlotCount();
    if (index < slots) return hash_.CollectableAt(index);
    const VexTagged field = index == slots ? closure_ : instance_;
    return VexTagged_isCollectable(field) ? VexTagged_value(field) : nullptr;
}

void VexScriptFunction::ReleaseMembers() {
    VexObject::ReleaseMembers();
    // The two fields live outside the hash, so the base class cannot release them. A function
    // stored in the frame it closes over forms a cycle that this breaks.
    VexTagged_store(closure_, nullptr);
    VexTagged_store(instance_, nullptr);
}

// Every way out, including the refusals, removes the arguments and leaves one result, so the
// caller's stack stays balanced. The steps after the run undo the set-up before it.
void VexScriptFunction::Call(VexValue* self, int32_t count, ActionFrame* frame) {
    VexActionInterpreter& i = *VexActionInterpreter::Get();
    const uint8_t* record = image_.At(record_, kRecordBytes);
    VexValue* instance = Instance();
    const uint32_t length = record ? SfWord(record, 3) : 0;
    const uint8_t* body = record ? record + kRecordBytes : nullptr;
    if (!record || !instance || !instance->getIsDefined() ||
        instance->getVtblIndex() == VEX_KIND_CIH_EMPTY_LEVEL ||
        !image_.At(Ptr32<uint8_t>::toWord(body), length)) {
        if (count > 0) i.stackPop(count);
        SfResult(i, frame, VexNone::Get());
        return;
    }
    // The frame of this call: the closure's, or a new one.
    VexValue* localFrame = Closure();
    // With a closure, parameters and locals go into the very frame the function closes over. That
    // is why declared locals are deleted by name after the run.
    if (!localFrame) localFrame = VexObject::Create(VEX_KIND_FRAME_STACK, 4);
    if (!localFrame || !i.PushLocalFrame(localFrame)) {
        VexHost_trace("Vex: local frame stack full, function not run\n");
        if (count > 0) i.stackPop(count);
        SfResult(i, frame, VexNone::Get());
        return;
    }
    if (!i.PushThis(self ? self : VexNone::Get())) {
        VexHost_trace("Vex: this stack full, function not run\n");
        // The frame is already pushed here, so it has to come off before returning.
        i.PopLocalFrame();
        if (count > 0) i.stackPop(count);
        SfResult(i, frame, VexNone::Get());
        return;
    }
    // The body may switch pool and image and declare locals; the caller's list goes on afterwards
    // and needs its own back.
    VexValue* const* savedPool = i.ConstantPool();
    const int savedPoolSize = i.ConstantPoolSize();
    const int64_t savedRow = i.ConstantPoolRow();
    const VexActionImage* savedImage = i.Image();
    const int savedLocals = i.DeclaredLocalCount();
    const uint32_t poolSize = SfWord(record, 4);
    const uint32_t poolRow = SfWord(record, 5);
    VexValue* const* pool =
        poolSize && image_.constants ? image_.constants->Row(poolRow, poolSize) : nullptr;
    i.SetConstantPool(pool, pool ? static_cast<int>(poolSize) : 0, pool ? poolRow : -1);
    i.SetImage(&image_);

    // Parameters become locals of the new frame; arguments beyond them are not bound.
    const uint32_t parameters = SfWord(record, 1);
    // The size_t product keeps a huge count from wrapping: 0x40000000 * 4 would be 0 in 32 bits
    // and pass the range check.
    const uint8_t* names =
        parameters ? image_.At(SfWord(record, 2), 4 * size_t{parameters}) : nullptr;
    for (uint32_t p = 0; names && p < parameters; ++p) {
        const char* name = image_.Text(SfWord(names, static_cast<int>(p)));
        if (!name) continue;
        // The first argument is on top, so parameter p is at depth p. With three parameters and
        // two arguments, the third is bound to undefined.
        VexValue* value =
            static_cast<int64_t>(p) < count ? i.stackAt(static_cast<int>(p)) : VexNone::Get();
        VexVariables::AssignVariablePath(instance, nullptr, QVStringC(name), value, false, true);
    }
    // Only now, since the loop above reads the arguments in place.
    if (count > 0) i.stackPop(count);

    const int depth = i.StackDepth();
    i.RunActions(body, body + length, instance, static_cast<int>(length));
    // Exactly one result: the top of what the body left, or the undefined value.
    VexValue* result = i.StackDepth() > depth ? i.stackAt(0) : VexNone::Get();
    // Popping the stack below could otherwise free the result before it is handed over.
    result->AddRef();
    while (i.StackDepth() > depth)
        i.stackPop();

    i.PopThis();
    // Must run before PopLocalFrame, while the top frame is still this call's. The name is turned
    // into text before its entry is popped.
    while (i.DeclaredLocalCount() > savedLocals) {
        VexValue* name = i.DeclaredLocalTop();
        QVStringC text;
        VexValue::ToString(name, text);
        if (VexHash* hash = i.TopLocalFrame() ? i.TopLocalFrame()->GetMemberHash() : nullptr)
            hash->Delete(text);
        i.PopDeclaredLocal();
    }
    i.PopLocalFrame();
    i.SetConstantPool(savedPool, savedPoolSize, savedRow);
    i.SetImage(savedImage);
    SfResult(i, frame, result);
    result->Release();
}

void VexActions::InstallFunctions(ActionHandler* t) {
    t[0x9B] = SfDefineFunction;
}
