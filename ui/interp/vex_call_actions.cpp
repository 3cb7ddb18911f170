// Calls of functions and methods, the fused call codes and object literals.
#include "ui/classes/vex_xml.h"
#include "ui/interp/string_pool.h"
#include "ui/interp/vex_actions.h"
#include "ui/interp/vex_script_function.h"
#include "ui/interp/vex_variables.h"
#include "ui/runtime/vex_builtins.h"
#include "ui/runtime/vex_player.h"
#include "ui/values/vex_array.h"
#include "ui/values/vex_class_records.h"
#include "ui/values/vex_host.h"
#include "ui/values/vex_object.h"

#include <strings.h>

#include <cmath>

#include <memory>

namespace {
using VexActions::Drop;
using VexActions::Push;

QVStringC CaText(VexValue* v) {
    QVStringC s;
    VexValue::ToString(v, s);
    return s;
}

// Pops n values (nothing when n < 1); a count beyond the stack pops what there is.
void CaPopArguments(VexActionInterpreter& i, int32_t n) {
    if (n > 0) i.stackPop(n);
}

void CaCallMethodValue(VexActionInterpreter& i, ActionFrame& f, VexValue* self, VexValue* function,
                       int32_t n);

// The stack holds, from the top, the function operand, the argument count and the arguments, with
// argument 0 uppermost. A function value is called with the frame's this target as self. A string
// is split into a target and a name, and a target found that way also becomes self, so a function
// reached through a path runs on the object that the path leads to.
void CaCallFunction(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* function = i.stackGetPop();
    VexValue* count = i.stackGetPop();
    const int32_t n = VexValue::ToInteger(count);
    VexValue* self = f.thisTarget;
    VexValue* resolved = function;
    if (function->isString()) {
        const VexVariables::Split split = VexVariables::SplitTargetPath(
            f.thisTarget, f.scopeTarget, function->c_string()->GetString());
        if (split.target) self = split.target;
        resolved = VexVariables::LookupVariablePath(split.target, f.scopeTarget, split.name, true);
    }
    // For a function value, resolved is the popped operand itself, so it needs its own reference
    // before the Drop below gives up the one the stack held.
    resolved->AddRef();
    Drop(function);
    Drop(count);
    VexActionInterpreter::CallFunctionValue(self, resolved, n, &f);
    resolved->Release();
}

// A popped operand kept across a call: the script that runs may end statements and so release
// the temporaries, so the operand is held until the call is over; then the stack's reference
// (taken when it was pushed, unless it was a temporary then) is given up.
class CaHeld {
  public:
    // Whether the stack owned a reference is settled here, before the AddRef and before a
    // statement end in the called script can touch the temporaries. The destructor relies on this
    // answer.
    explicit CaHeld(VexValue* value) : value_(value), owned_(!value->IsReleaseAtEnd()) {
        value_->AddRef();
    }
    // Undoes the constructor's AddRef, and also gives up the stack's reference if there was one. A
    // value that was a temporary gets one Release, any other gets two.
    ~CaHeld() {
        if (owned_) value_->Release();
        value_->Release();
    }
    // A copy would release the same references a second time.
    CaHeld(const CaHeld&) = delete;
    CaHeld& operator=(const CaHeld&) = delete;
    VexValue* get() const { return value_; }

  private:
    VexValue* value_;
    bool owned_;
};

// Pops the method name, the object and the argument count, and leaves the arguments in place for
// the callee. All three operands are held to the end of this function because the call may run
// script.
void CaCallMethod(VexActionInterpreter& i, ActionFrame& f) {
    const CaHeld name(i.stackGetPop());
    const CaHeld object(i.stackGetPop());
    const CaHeld count(i.stackGetPop());
    const QVStringC text = CaText(name.get());
    int32_t n = VexValue::ToInteger(count.get());
    // The arguments are consumed and one value is pushed, so the script finds the stack as it
    // would after a real call. This return comes before PushThis, which keeps PushThis and PopThis
    // paired.
    if (object.get()->isUndefined()) {
        CaPopArguments(i, n);
        Push(i, f, VexNone::Get());
        return;
    }
    // Must be matched by the PopThis at the end, so a return added in between has to pop as well.
    i.PushThis(f.thisTarget);
    VexValue* method = VexVariables::LookupVariablePath(object.get(), nullptr, text, true);
    VexValue* self = object.get();
    std::unique_ptr<CaHeld> given; // the this object that apply and call take
    const bool apply = strcasecmp(text.c_str(), "apply") == 0;
    // This applies only when the lookup found nothing, so a member of the object that is itself
    // named apply or call takes precedence. The names match in any letter case.
    if ((!method || method->isUndefined()) && (apply || strcasecmp(text.c_str(), "call") == 0)) {
        // The object is the function; the first argument is its this object.
        method = object.get();
        self = VexNone::Get();
        // Without arguments self stays the None value. Otherwise the first argument is taken off
        // the stack and no longer counted; given lives outside this block because self points to
        // its value until the call is over.
        if (n > 0) {
            given = std::make_unique<CaHeld>(i.stackGetPop());
            self = given->get();
            --n;
        }
        // Only an argument that was given is spread (below the arguments lie the caller's).
        if (apply && n > 0 && i.stackAt(0)->isArray()) {
            // Elements are pushed last to first so that element 0 ends up on top, where argument 0
            // belongs. For fn.apply(o, [1, 2, 3]) the count starts at 2, drops to 1 once o is
            // taken, and becomes 1 - 1 + 3 = 3 when the array is replaced by its elements.
            const CaHeld array(i.stackGetPop());
            auto* elements = static_cast<VexArray*>(array.get()->c_object());
            for (int k = elements->Length() - 1; k >= 0 && !f.stopped; --k)
                Push(i, f, elements->GetElement(k));
            n = n - 1 + elements->Length();
        }
    }
    // A push above can stop the frame with only part of the array spread. The call is then
    // skipped, but PopThis still runs.
    if (!f.stopped) CaCallMethodValue(i, f, self, method, n);
    i.PopThis();
}

// Wraps CallFunctionValue with the method context: it decides whether self becomes the new
// context, keeps self and method referenced during the call, and takes the context off again only
// if it pushed one.
void CaCallMethodValue(VexActionInterpreter& i, ActionFrame& f, VexValue* self, VexValue* method,
                       int32_t n) {
    // An object that carries a script-set prototype is the context of its methods.
    bool pushed = false;
    // Bit 1 of an object's flags is the mark tested here; CaNewObjectByClassName sets it on the
    // objects it makes. Clips carry their own flag for it.
    const bool marked =
        (self->isObject() && (self->c_object()->Flags() & 1)) ||
        (self->isCIH(false) && (self->c_cih(false)->Flags() & VexCIH::kScriptSetPrototype));
    if (marked) {
        VexValue* context = i.MethodContextTop();
        bool onChain = false;
        // If self lies on the prototype chain of the current context, the call goes to an
        // inherited part of that same object, so the context stays as it is and no second one is
        // pushed.
        if (context && context != self) {
            VexHash* hash = context->GetMemberHash();
            // Bounds the walk, so a prototype chain that loops back on itself cannot hang the
            // player.
            int guard = 0;
            for (VexValue* p = hash ? hash->Proto() : nullptr; p && guard < 4096; ++guard) {
                if (p == self) {
                    onChain = true;
                    break;
                }
                VexHash* next = p->GetMemberHash();
                p = next ? next->Proto() : nullptr;
            }
        }
        if (!onChain) {
            VexValue* p = self;
            // With no context yet and a call through the frame's super value, the object to record
            // is the script's this, not the super value.
            if (!context && self == f.superValue)
                p = VexVariables::LookupVariablePath(f.thisTarget, nullptr,
                                                     StringPool::GetString(SC_THIS), true);
            // Bit 2 marks an object while it is the pushed context. It is cleared again after the
            // call, just before the context is popped.
            if (p->isObject()) p->c_object()->SetFlags(p->c_object()->Flags() | 2);
            pushed = i.PushMethodContext(p);
        }
    }
    // With a single reference left, script that drops that reference would destroy self in the
    // middle of its own method, so one more is taken for the length of the call.
    const bool held = self->getRefCount() == 1;
    if (held) self->AddRef();
    method->AddRef();
    VexActionInterpreter::CallFunctionValue(self, method, n, &f);
    method->Release();
    if (pushed) {
        VexValue* p = i.MethodContextTop();
        if (p->isObject()) p->c_object()->SetFlags(p->c_object()->Flags() & ~2u);
        i.PopMethodContext();
    }
    if (held) self->Release();
}

// The fused forms: a call followed by Pop or SetVariable.
void CaPopResult(VexActionInterpreter& i, ActionFrame& f) {
    // After a stop neither a result nor a statement end is assumed, so the stack is left alone.
    if (f.stopped) return;
    Drop(i.stackGetPop());
    VexActions::EndStatement(i);
}
// The script pushed the variable name before the operands of the call, so after the call the
// result lies on top with the name right below it. Both are dropped only after the assignment has
// read them.
void CaSetVariableResult(VexActionInterpreter& i, ActionFrame& f) {
    if (f.stopped) return;
    VexValue* value = i.stackGetPop();
    VexValue* name = i.stackGetPop();
    VexVariables::AssignVariablePath(f.thisTarget, f.scopeTarget, CaText(name), value, true, true);
    Drop(value);
    Drop(name);
    VexActions::EndStatement(i);
}
void CaCallFunctionPop(VexActionInterpreter& i, ActionFrame& f) {
    CaCallFunction(i, f);
    CaPopResult(i, f);
}
void CaCallFunctionSetVariable(VexActionInterpreter& i, ActionFrame& f) {
    CaCallFunction(i, f);
    CaSetVariableResult(i, f);
}
void CaCallMethodPop(VexActionInterpreter& i, ActionFrame& f) {
    CaCallMethod(i, f);
    CaPopResult(i, f);
}
void CaCallMethodSetVariable(VexActionInterpreter& i, ActionFrame& f) {
    CaCallMethod(i, f);
    CaSetVariableResult(i, f);
}
// Reads a one-byte index that follows the action code and pushes that constant pool entry as the
// name operand the plain call would have popped. Returns false when the byte is missing, the index
// has no entry or the push stopped the frame; the callers then skip the call.
bool CaPushPoolName(VexActionInterpreter& i, ActionFrame& f) {
    uint32_t index;
    if (!VexActions::InlineBytes(f, 1, &index)) return false;
    VexValue* entry = i.ConstantPoolEntry(static_cast<int>(index));
    if (!entry) {
        VexActions::Stop(f, "constant pool index out of range");
        return false;
    }
    Push(i, f, entry);
    return !f.stopped;
}
// The count and arguments must already be on the stack; the pool name goes on top of them, which
// is the layout CaCallFunction pops.
void CaConstantFunctionPop(VexActionInterpreter& i, ActionFrame& f) {
    if (CaPushPoolName(i, f)) CaCallFunctionPop(i, f);
}
void CaConstantFunctionSetVariable(VexActionInterpreter& i, ActionFrame& f) {
    if (CaPushPoolName(i, f)) CaCallFunctionSetVariable(i, f);
}
void CaConstantMethodPop(VexActionInterpreter& i, ActionFrame& f) {
    if (CaPushPoolName(i, f)) CaCallMethodPop(i, f);
}
void CaConstantMethodSetVariable(VexActionInterpreter& i, ActionFrame& f) {
    if (CaPushPoolName(i, f)) CaCallMethodSetVariable(i, f);
}

// The array of `new Array(...)`: one whole number of at least 0 is a length (its slots empty);
// any other arguments are the elements, the first argument first. The arguments stay on the
// stack for the constructor call.
VexObject* CaNewArray(VexActionInterpreter& i, int32_t n) {
    VexArray* array = VexArray::Create();
    if (!array) return nullptr;
    VexValue* first = i.stackAt(0);
    const bool wholeFloat =
        first->isFloat() && std::fmod(first->c_float()->GetFloat(), 1.0f) == 0.0f;
    // new Array(5) stores None at index 4, which gives a length of 5, while new Array(7, 8) stores
    // 7 at index 0 and 8 at index 1.
    if (n == 1 && ((first->isInteger() && first->c_integer()->GetInt() >= 0) || wholeFloat)) {
        const int32_t length = VexValue::ToInteger(first);
        if (length > 0 && !array->SetElement(length - 1, VexNone::Get()))
            VexHost_trace("Vex: new Array(%d) left empty\n", length);
    } else {
        // The depth test keeps a count larger than the stack from reading past its end.
        for (int32_t k = 0; k < n && k < i.StackDepth(); ++k)
            array->SetElement(k, i.stackAt(k));
    }
    return array;
}

// `new`: an object whose prototype link is the class's prototype (made when the class has none),
// its constructor run with it as this. Null, with the arguments consumed, when the class is not a
// function. The object comes with one reference for the caller.
VexObject* CaNewObjectByClassName(VexActionInterpreter& i, ActionFrame& f, VexValue* self,
                                  VexValue* scope, const QVStringC& className, int32_t n) {
    VexValue* constructor = VexVariables::LookupVariablePath(self, scope, className, true);
    if (!constructor->isNativeFunction() && !constructor->isScriptFunction()) {
        CaPopArguments(i, n);
        return nullptr;
    }
    auto is = [&](const char* name) { return className.CompareNoCase(QVStringC(name)) == 0; };
    // Yields null past the given count, because the stack slots below the arguments belong to the
    // caller.
    auto argument = [&](int k) { return k < n ? i.stackAt(k) : nullptr; };
    VexObject* object = nullptr;
    if (is("Array")) {
        object = CaNewArray(i, n);
    } else if (is("Date")) {
        // Fields that were not given are passed as -1, so new Date(2005, 3) hands over 2005, 3 and
        // five times -1.
        int32_t fields[7];
        for (int k = 0; k < 7; ++k)
            fields[k] = argument(k) ? VexValue::ToInteger(argument(k)) : -1;
        object = VexDate::Create(fields);
    } else if (is("TextFormat")) {
        VexValue* font = argument(0);
        QVStringC fontText;
        if (font && !font->isUndefined()) fontText = CaText(font);
        // Mode 3 stays when the seventh argument is absent, undefined or a text not listed below.
        int32_t mode = 3;
        if (VexValue* align = argument(6); align && !align->isUndefined()) {
            const QVStringC text = CaText(align);
            if (text.CompareNoCase(QVStringC("left")) == 0 ||
                text.CompareNoCase(QVStringC("true")) == 0)
                mode = 0;
            else if (text.CompareNoCase(QVStringC("right")) == 0)
                mode = 1;
            else if (text.CompareNoCase(QVStringC("center")) == 0)
                mode = 2;
        }
        object =
            VexTextFormat::Create(fontText, argument(1) ? VexValue::ToFloat(argument(1)) : -1.0f,
                                  argument(2) ? VexValue::ToInteger(argument(2)) : -1, mode);
    } else if (is("Sound")) {
        // The sound is bound to the object the class name was looked up on, if that is a clip, and
        // otherwise to nothing.
        object =
            VexBoundObject::Create(VEX_KIND_SOUND, self && self->isCIH(false) ? self : nullptr);
    } else if (is("Color")) {
        VexValue* clip = argument(0);
        const uint32_t kind = clip ? clip->getVtblIndex() : 0;
        const bool bindable =
            clip && clip->getIsDefined() &&
            (kind == VEX_KIND_CIH_SPRITE || kind == 15 || kind == VEX_KIND_CIH_MOVIE);
        object = VexBoundObject::Create(VEX_KIND_SCRIPT_COLOUR, bindable ? clip : nullptr);
    } else if (is("MovieClip")) {
        object = VexObject::Create(VEX_KIND_MOVIE_CLIP);
    } else if (is("XML")) {
        object = VexXml_newDocument(n, argument(0));
    } else if (is("LoadVars")) {
        object = VexObject::Create(VEX_KIND_LOAD_VARS);
    } else {
        object = VexObject::Create();
    }
    if (!object) {
        CaPopArguments(i, n);
        return nullptr;
    }
    // This reference is the one the caller receives; it also keeps the object alive while its
    // constructor runs. The constructor gets one too, as script could replace the class during the
    // call.
    object->AddRef();
    constructor->AddRef();
    VexHash* hash = constructor->GetMemberHash();
    // Made on first use and stored in the class, so later objects of the class share the same
    // prototype. It is linked to the Object prototype when there is one.
    if (hash && !hash->Prototype()) {
        if (VexObject* prototype = VexObject::Create(VEX_KIND_PROTOTYPE)) {
            if (VexObject* base = VexBuiltins().objectPrototype) prototype->setProto(base);
            VexTagged_store(hash->prototype, prototype);
        }
    }
    // Bit 1 stays for the object's life here and makes CaCallMethodValue treat it as a context;
    // bit 2 is set only while the constructor runs.
    object->SetFlags(object->Flags() | 3);
    if (hash) object->setProto(hash->Prototype());
    VexActionInterpreter::CallFunctionValue(object, constructor, n, &f);
    object->SetFlags(object->Flags() & ~2u);
    if (!f.stopped) i.stackPop(); // the constructor's result
    constructor->Release();
    return object;
}

// Pushes before releasing, so the stack has its reference when the creation reference goes. A
// failed creation pushes None, so the expression still leaves one value.
void CaPushNewObject(VexActionInterpreter& i, ActionFrame& f, VexObject* object) {
    Push(i, f, object ? static_cast<VexValue*>(object) : VexNone::Get());
    if (object) object->Release();
}

void CaNewObject(VexActionInterpreter& i, ActionFrame& f) {
    const CaHeld name(i.stackGetPop());
    const CaHeld count(i.stackGetPop());
    CaPushNewObject(i, f,
                    CaNewObjectByClassName(i, f, f.thisTarget, f.scopeTarget, CaText(name.get()),
                                           VexValue::ToInteger(count.get())));
}

// new object.name(...): the class is a member of the object.
void CaNewMethod(VexActionInterpreter& i, ActionFrame& f) {
    const CaHeld name(i.stackGetPop());
    const CaHeld object(i.stackGetPop());
    const CaHeld count(i.stackGetPop());
    CaPushNewObject(i, f,
                    CaNewObjectByClassName(i, f, object.get(), f.scopeTarget, CaText(name.get()),
                                           VexValue::ToInteger(count.get())));
}

// An array literal: element 0 is the value nearest the top.
void CaInitArray(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* count = i.stackGetPop();
    const int32_t n = VexValue::ToInteger(count);
    Drop(count);
    VexArray* array = VexArray::Create();
    if (!array) {
        CaPopArguments(i, n);
        Push(i, f, VexNone::Get());
        return;
    }
    array->AddRef();
    for (int32_t k = 0; k < n && i.StackDepth() > 0; ++k) {
        VexValue* value = i.stackGetPop();
        array->SetElement(k, value);
        Drop(value);
    }
    Push(i, f, array);
    array->Release();
}

void CaInitObject(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* count = i.stackGetPop();
    const int32_t n = VexValue::ToInteger(count);
    Drop(count);
    VexObject* object = VexObject::Create();
    if (!object) {
        CaPopArguments(i, n > 0 && n < INT32_MAX / 2 ? 2 * n : i.StackDepth());
        Push(i, f, VexNone::Get());
        return;
    }
    if (VexObject* prototype = VexBuiltins().objectPrototype) object->setProto(prototype);
    object->AddRef();
    // Each pair lies with its value above its name. Popping runs backwards, so the pair that was
    // pushed first is stored last.
    for (int32_t k = 0; k < n && i.StackDepth() > 0; ++k) {
        VexValue* value = i.stackGetPop();
        VexValue* name = i.stackGetPop();
        object->Set(CaText(name), value);
        Drop(value);
        Drop(name);
    }
    Push(i, f, object);
    object->Release();
}
} // namespace

// Index 0 is the first argument. This works because CallFunctionValue leaves a native function's
// arguments on the stack until the function has returned.
VexValue* VexExtObject::GetParam(int index) {
    return VexActionInterpreter::Get()->stackAt(index);
}

// The common end of all calls above. For a native function, and for a value that is no function,
// it removes the arguments and leaves exactly one value, None if there is no result; a script
// function is handed the arguments and frame to deal with itself. Without a frame the result goes
// straight to the stack.
void VexActionInterpreter::CallFunctionValue(VexValue* self, VexValue* function, int32_t count,
                                             ActionFrame* frame) {
    VexActionInterpreter& i = *Get();
    if (function && function->isNativeFunction()) {
        VexNativeCall call = static_cast<VexNativeFunction*>(function->c_object())->Function();
        VexValue* result = call ? call(self, count) : nullptr;
        // The result may be one of the arguments or be kept alive only by them, so it is
        // referenced before they are popped.
        if (result) result->AddRef();
        CaPopArguments(i, count);
        if (frame)
            Push(i, *frame, result ? result : VexNone::Get());
        else
            i.stackPush(result ? result : VexNone::Get());
        if (result) result->Release();
        return;
    }
    if (function && function->isScriptFunction()) {
        static_cast<VexScriptFunction*>(function->c_object())->Call(self, count, frame);
        return;
    }
    CaPopArguments(i, count);
    if (frame)
        Push(i, *frame, VexNone::Get());
    else
        i.stackPush(VexNone::Get());
}

// The table needs at least 0xB4 entries, 0xB3 being the highest code set here. The codes from 0xB0
// take an inline pool index, those from 0x5B to 0x5E find the name on the stack.
void VexActions::InstallCalls(ActionHandler* t) {
    t[0x3D] = CaCallFunction;
    t[0x40] = CaNewObject;
    t[0x42] = CaInitArray;
    t[0x43] = CaInitObject;
    t[0x53] = CaNewMethod;
    t[0x52] = CaCallMethod;
    t[0x5B] = CaCallFunctionPop;
    t[0x5C] = CaCallFunctionSetVariable;
    t[0x5D] = CaCallMethodPop;
    t[0x5E] = CaCallMethodSetVariable;
    t[0xB0] = CaConstantFunctionPop;
    t[0xB1] = CaConstantFunctionSetVariable;
    t[0xB2] = CaConstantMethodPop;
    t[0xB3] = CaConstantMethodSetVariable;
}
