// Variables, members, properties, enumeration and the scope target.
#include "ui/interp/string_pool.h"
#include "ui/interp/vex_action_load.h"
#include "ui/interp/vex_actions.h"
#include "ui/interp/vex_variables.h"
#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_target_path.h"
#include "ui/values/vex_array.h"
#include "ui/values/vex_host.h"
#include "ui/values/vex_object.h"

#include <cstring>

namespace {
using VexActions::Drop;
using VexActions::Push;
using VexVariables::AssignVariablePath;
using VexVariables::LookupVariablePath;

QVStringC VaText(VexValue* v) {
    QVStringC s;
    VexValue::ToString(v, s);
    return s;
}

// An undefined name yields undefined itself; its text is not looked up as a variable. The name is
// dropped after the push because the result can be that same value.
void VaGetVariable(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* name = i.stackGetPop();
    VexValue* r = name->isUndefined()
                      ? name
                      : LookupVariablePath(f.thisTarget, f.scopeTarget, VaText(name), true);
    Push(i, f, r);
    Drop(name);
}
// The value is on top and the name below it. The folded forms rely on this order when they push
// the missing operand.
void VaSetVariable(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* value = i.stackGetPop();
    VexValue* name = i.stackGetPop();
    AssignVariablePath(f.thisTarget, f.scopeTarget, VaText(name), value, true, true);
    Drop(value);
    Drop(name);
    VexActions::EndStatement(i);
}
// Assigning a null value is what deletes the member. The result is 1 whether or not anything was
// removed, and also when the operand is not an object.
void VaDelete(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* name = i.stackGetPop();
    VexValue* object = i.stackGetPop();
    if (object->IsObject())
        AssignVariablePath(object, f.scopeTarget, VaText(name), nullptr, true, true);
    Push(i, f, VexInteger::Create(1));
    Drop(name);
    Drop(object);
}
// Like VaDelete, but the name is resolved from the current targets, so a variable of the local
// frame can be deleted too.
void VaDelete2(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* name = i.stackGetPop();
    AssignVariablePath(f.thisTarget, f.scopeTarget, VaText(name), nullptr, true, true);
    Push(i, f, VexInteger::Create(1));
    Drop(name);
}
void VaDefineLocal(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* value = i.stackGetPop();
    VexValue* name = i.stackGetPop();
    // Both operands are already off the stack, so the error path shares the drops below.
    if (!name->isString())
        VexActions::Stop(f, "local name is not a string");
    else
        AssignVariablePath(f.thisTarget, f.scopeTarget, name->c_string()->GetString(), value, false,
                           true);
    Drop(value);
    Drop(name);
}
void VaDefineLocal2(VexActionInterpreter& i, ActionFrame& f) {
    // Only looked at, not popped, because the text reference below points into this value. It is
    // popped once the last use is over.
    VexValue* name = i.stackAt(0);
    if (!name->isString()) {
        VexActions::Stop(f, "local name is not a string");
        return;
    }
    const QVStringC& text = name->c_string()->GetString();
    VexValue* frame = i.TopLocalFrame();
    VexValue* owner = frame ? frame : f.thisTarget;
    // A variable that already has a value keeps it: declaring x again while it holds 5 leaves 5.
    if (LookupVariablePath(owner, f.scopeTarget, text, false)->isUndefined())
        AssignVariablePath(owner, f.scopeTarget, text, VexNone::Get(), false, true);
    // The recorded name lets VexScriptFunction::Call delete the local when the function returns.
    // Without a frame there is no call to clean up after.
    if (frame && !i.PushDeclaredLocal(name)) VexActions::Stop(f, "declared-locals stack full");
    i.stackPop();
}
// a[n]: an array indexed by a number reaches its elements, not its members.
bool VaIsElement(VexValue* object, VexValue* name) {
    // Only real numbers count. The string "2" is not one, so it takes the member path as text.
    return object->isArray() && (name->isInteger() || name->isFloat());
}

// A member of `extern` is a call of one of the game's natives: the name is the call text (the
// native's name, "?" and its arguments joined by "&") and the host's reply is the value.
VexValue* VaNativeCall(ActionFrame& f, VexValue* name) {
    // Only a name of the wrong type stops the list. A host without natives and a call without
    // reply are traced, and the script goes on with undefined.
    if (!name->isString()) {
        VexActions::Stop(f, "native call name is not a string");
        return VexNone::Get();
    }
    const QVStringC& call = name->c_string()->GetString();
    const VexUserFunctions* host = VexHost_table();
    if (!host || !host->NativeCall) {
        VexHost_trace("Vex: native call %s not made: the host has no natives\n", call.c_str());
        return VexNone::Get();
    }
    char* reply = host->NativeCall(call.c_str());
    if (!reply) {
        VexHost_trace("Vex: native call %s gave no reply\n", call.c_str());
        return VexNone::Get();
    }
    // The reply is ours to free, and must stay until the string has been built from it.
    VexValue* result = VexString::Create(QVStringC(reply));
    VexHost_free(reply);
    return result ? result : VexNone::Get();
}

// The order of the tests matters: array elements and native calls are settled before the name is
// turned into text and looked up as a member.
VexValue* VaGetMemberValue(VexActionInterpreter& i, ActionFrame& f, VexValue* object,
                           VexValue* name) {
    if (object->isUndefined() || name->isUndefined()) return VexNone::Get();
    if (VaIsElement(object, name))
        return static_cast<VexArray*>(object->c_object())->GetElement(VexValue::ToInteger(name));
    if (object->isExtern()) return VaNativeCall(f, name);
    const QVStringC text = VaText(name);
    VexValue* r = LookupVariablePath(object, nullptr, text, false);
    // When the plain lookup fails and the object is on the prototype chain of the current method's
    // object, it is repeated with that method's object as scope. ResolveName then receives the
    // method's object, not the prototype, as its last argument.
    VexValue* c = i.MethodContextTop();
    if (r->isUndefined() && c && (c->isObject() || c->isCIH(false))) {
        VexHash* hash = c->GetMemberHash();
        int guard = 0;
        // Starts one step above the context object, which is therefore not compared itself. The
        // guard ends the walk after 4096 steps, since a script can link prototypes into a loop.
        for (VexValue* p = hash ? hash->Proto() : nullptr; p && guard < 4096; ++guard) {
            if (p == object) {
                r = LookupVariablePath(object, c, text, false);
                break;
            }
            VexHash* next = p->GetMemberHash();
            p = next ? next->Proto() : nullptr;
        }
    }
    return r;
}
void VaGetMember(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* name = i.stackGetPop();
    VexValue* object = i.stackGetPop();
    // Pushed before the operands are dropped, because the object may hold the last reference to
    // the result.
    Push(i, f, VaGetMemberValue(i, f, object, name));
    Drop(name);
    Drop(object);
}
void VaSetMember(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* value = i.stackGetPop();
    VexValue* name = i.stackGetPop();
    VexValue* object = i.stackGetPop();
    // Elements come first, then objects and clips, then `extern`. An operand of another kind is
    // ignored without stopping the list.
    if (VaIsElement(object, name)) {
        if (!static_cast<VexArray*>(object->c_object())
                 ->SetElement(VexValue::ToInteger(name), value))
            VexHost_trace("Vex: array element %d not stored\n", VexValue::ToInteger(name));
    } else if (object->IsObject() || object->isCIH(false)) {
        const QVStringC text = VaText(name);
        // With updateLocals false, a local of the same name is not touched. Where SetMember
        // declines, the value goes into the object's own hash: a.x = 1 must not change a local x.
        AssignVariablePath(object, f.scopeTarget, text, value, true, false);
        // Records that a script replaced the prototype. The flag is added to the existing ones,
        // and objects and clips keep it in different flag words.
        if (text == "__proto__") {
            if (object->isObject())
                object->c_object()->SetFlags(object->c_object()->Flags() | 1);
            else if (object->isCIH(false))
                object->c_cih(false)->SetFlags(object->c_cih(false)->Flags() |
                                               VexCIH::kScriptSetPrototype);
        }
    } else if (object->isExtern()) {
        // Handed over whole, without splitting the name into a path or looking at locals.
        object->SetMember(object, VaText(name), value);
    }
    Drop(value);
    Drop(name);
    Drop(object);
    VexActions::EndStatement(i);
}
// The index is the property number in the action list, so the order must not change: 0 is SC_U_X,
// 11 is SC_U_TARGET and 21 is SC_U_YMOUSE.
const StringCode kVaProperties[22] = {
    SC_U_X,           SC_U_Y,           SC_U_XSCALE,       SC_U_YSCALE,       SC_U_CURRENTFRAME,
    SC_U_TOTALFRAMES, SC_U_ALPHA,       SC_U_VISIBLE,      SC_U_WIDTH,        SC_U_HEIGHT,
    SC_U_ROTATION,    SC_U_TARGET,      SC_U_FRAMESLOADED, SC_U_NAME,         SC_U_DROPTARGET,
    SC_U_URL,         SC_U_HIGHQUALITY, SC_U_FOCUSRECT,    SC_U_SOUNDBUFTIME, SC_U_QUALITY,
    SC_U_XMOUSE,      SC_U_YMOUSE};
// Sets `code` only when it returns true, so callers must test the result before using it. The
// bounds follow the 22 entries of the table.
bool VaProperty(ActionFrame& f, VexValue* number, StringCode* code) {
    const int32_t n = VexValue::ToInteger(number);
    if (n < 0 || n > 21) {
        VexActions::Stop(f, "property number out of range");
        return false;
    }
    *code = kVaProperties[n];
    return true;
}
void VaGetProperty(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* number = i.stackGetPop();
    VexValue* target = i.stackGetPop();
    StringCode code;
    VexValue* r = VexNone::Get();
    if (VaProperty(f, number, &code)) {
        VexValue* x = VexVariables::ResolveTargetValue(f.thisTarget, f.scopeTarget, target);
        if (x) r = LookupVariablePath(x, f.scopeTarget, StringPool::GetString(code), true);
    }
    // A bad property number has stopped the frame, and nothing is pushed. A target that does not
    // resolve is no error and gives undefined.
    if (!f.stopped) Push(i, f, r);
    Drop(number);
    Drop(target);
}
void VaSetProperty(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* value = i.stackGetPop();
    VexValue* number = i.stackGetPop();
    VexValue* target = i.stackGetPop();
    StringCode code;
    if (VaProperty(f, number, &code)) {
        VexValue* x = VexVariables::ResolveTargetValue(f.thisTarget, f.scopeTarget, target);
        // An unresolved target discards the assignment quietly.
        if (x) AssignVariablePath(x, f.scopeTarget, StringPool::GetString(code), value, true, true);
    }
    Drop(value);
    Drop(number);
    Drop(target);
}
void VaTargetPath(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* target = i.stackGetPop();
    VexValue* x = VexVariables::ResolveTargetValue(f.thisTarget, f.scopeTarget, target);
    VexValue* r = VexNone::Get();
    // A clip gives its dotted path, another object a string without text, and a target that does
    // not resolve gives undefined.
    if (x && x->isCIH(false)) {
        QVStringC path;
        VexTargetPath::Dotted(x->c_cih(false), path);
        r = VexString::Create(path);
    } else if (x) {
        r = VexString::Create();
    }
    Push(i, f, r);
    Drop(target);
}
// A string operand names the variable to enumerate; any other operand is the object itself. One
// handler can therefore serve both enumerate actions.
void VaEnumerate(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* top = i.stackGetPop();
    VexValue* object = top->isString() ? LookupVariablePath(f.thisTarget, f.scopeTarget,
                                                            top->c_string()->GetString(), true)
                                       : top;
    // The object may be the operand itself, so it needs its own reference before the operand is
    // dropped.
    object->AddRef();
    Drop(top);
    // Pushed first and thus popped last: a loop that pops names knows by the undefined value that
    // it is done.
    Push(i, f, VexNone::Get());
    int guard = 0;
    // Names of the object are pushed before those of its prototypes, so the script pops the
    // prototypes' names first. A name found on two levels is pushed twice. The guard bounds a
    // looped chain.
    for (VexValue* o = object; o && !f.stopped && guard < 4096; ++guard) {
        VexHash* hash = o->GetMemberHash();
        if (!hash) break;
        const VexHashItem* items = hash->table.Items();
        // Runs over the capacity and not the number of entries, so unused slots turn up and are
        // skipped by the key test.
        for (int s = 0; items && s < hash->table.Capacity() && !f.stopped; ++s) {
            const QVStringC& key = items[s].key;
            if (!key.IsValid() || key.IsEmpty() || VexIsProtoName(key) || VexIsPrototypeName(key))
                continue;
            Push(i, f, VexString::Create(key));
        }
        o = hash->Proto();
    }
    object->Release();
}
// A new scope target (none clears it); the previous one is released.
void VaSetScopeTarget(ActionFrame& f, VexValue* target, const uint8_t* end) {
    // The new target gains its reference before the old one is released; setting the same target
    // again would otherwise risk freeing it. The frame owns this reference.
    if (target) target->AddRef();
    if (f.scopeTarget) f.scopeTarget->Release();
    f.scopeTarget = target;
    f.scopeEnd = end;
}
// Empty text clears the scope, and so does a path that does not resolve. The path is resolved
// against the old scope, before that is replaced. No block end is set, unlike for With.
void VaSetTargetText(ActionFrame& f, const QVStringC& text) {
    VaSetScopeTarget(
        f,
        text.Size() ? VexVariables::ResolveTargetPath(f.thisTarget, f.scopeTarget, text) : nullptr,
        nullptr);
}
void VaSetTarget2(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* name = i.stackGetPop();
    VaSetTargetText(f, VaText(name));
    Drop(name);
}
void VaSetTarget(VexActionInterpreter& i, ActionFrame& f) {
    const char* text;
    if (VexActions::ImageText(i, f, &text)) VaSetTargetText(f, QVStringC(text));
}
// With: the object's target scopes the block up to its end; an undefined object skips the block.
void VaWith(VexActionInterpreter& i, ActionFrame& f) {
    int32_t word;
    if (!VexActions::AlignedWord(f, &word)) return;
    const VexActionImage* image = i.Image();
    const uint8_t* end = image ? image->At(static_cast<uint32_t>(word), 0) : nullptr;
    // An end before pc would run code again, and one past the list would leave it. An end equal to
    // pc is an empty block.
    if (!end || end < f.pc || end > f.end) {
        VexActions::Stop(f, "With block end outside the list");
        return;
    }
    VexValue* object = i.stackGetPop();
    if (object->getIsDefined()) {
        // Resolved without the current scope target, so a path given as string starts from
        // thisTarget. A defined value that names no object gives a null scope, yet the block still
        // runs.
        VaSetScopeTarget(f, VexVariables::ResolveTargetValue(f.thisTarget, nullptr, object), end);
    } else {
        VaSetScopeTarget(f, nullptr, nullptr);
        f.pc = end;
    }
    Drop(object);
}
// The folded forms: the name comes from the code or the pool.
void VaPushThis(VexActionInterpreter& i, ActionFrame& f) {
    Push(i, f,
         LookupVariablePath(f.thisTarget, f.scopeTarget, StringPool::GetString(SC_THIS), true));
}
// The name is already on the stack, so 0 on top completes the order VaSetVariable expects. If the
// push stopped the frame, running it would take the wrong operands.
void VaSetVariableZero(VexActionInterpreter& i, ActionFrame& f) {
    Push(i, f, VexInteger::Create(0));
    if (!f.stopped) VaSetVariable(i, f);
}
// One byte of index reaches entries 0 to 255. The entry is borrowed from the pool, so callers do
// not drop it, and it is only usable when the result is true.
bool VaPoolString(VexActionInterpreter& i, ActionFrame& f, VexValue** entry) {
    uint32_t index;
    if (!VexActions::InlineBytes(f, 1, &index)) return false;
    *entry = i.ConstantPoolEntry(static_cast<int>(index));
    if (!*entry || !(*entry)->isString()) {
        VexActions::Stop(f, "constant pool entry is not a name");
        return false;
    }
    return true;
}
void VaGetConstantVariable(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* entry;
    if (VaPoolString(i, f, &entry))
        Push(i, f,
             LookupVariablePath(f.thisTarget, f.scopeTarget, entry->c_string()->GetString(), true));
}
void VaGetConstantMember(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* entry;
    if (!VaPoolString(i, f, &entry)) return;
    Push(i, f, entry);
    // Without the name on the stack, VaGetMember would take the object for the name.
    if (!f.stopped) VaGetMember(i, f);
}
// The name-folded forms with a text operand.
void VaGetNamedVariable(VexActionInterpreter& i, ActionFrame& f) {
    const char* text;
    if (VexActions::ImageText(i, f, &text))
        Push(i, f, LookupVariablePath(f.thisTarget, f.scopeTarget, QVStringC(text), true));
}
// The text becomes the top operand of `then`: the member name for VaGetMember, but the value for
// VaSetVariable and VaSetMember, whose names are already on the stack.
void VaPushText(VexActionInterpreter& i, ActionFrame& f, ActionHandler then) {
    const char* text;
    if (!VexActions::ImageText(i, f, &text)) return;
    Push(i, f, VexString::Create(QVStringC(text)));
    if (!f.stopped) then(i, f);
}
void VaGetNamedMember(VexActionInterpreter& i, ActionFrame& f) {
    VaPushText(i, f, VaGetMember);
}
void VaSetVariableString(VexActionInterpreter& i, ActionFrame& f) {
    VaPushText(i, f, VaSetVariable);
}
void VaSetMemberString(VexActionInterpreter& i, ActionFrame& f) {
    VaPushText(i, f, VaSetMember);
}
} // namespace

void VexActions::InstallVariables(ActionHandler* t) {
    t[0x1C] = VaGetVariable;
    t[0x1D] = VaSetVariable;
    t[0x20] = VaSetTarget2;
    t[0x22] = VaGetProperty;
    t[0x23] = VaSetProperty;
    t[0x3A] = VaDelete;
    t[0x3B] = VaDelete2;
    t[0x3C] = VaDefineLocal;
    t[0x41] = VaDefineLocal2;
    t[0x45] = VaTargetPath;
    t[0x46] = VaEnumerate;
    t[0x4E] = VaGetMember;
    t[0x4F] = VaSetMember;
    // Shares the handler of 0x46, which tells a name from an object by the operand's type.
    t[0x55] = VaEnumerate;
    t[0x70] = VaPushThis;
    t[0x72] = VaSetVariableZero;
    t[0x8B] = VaSetTarget;
    t[0x94] = VaWith;
    t[0xA4] = VaGetNamedVariable;
    t[0xA5] = VaGetNamedMember;
    t[0xA6] = VaSetVariableString;
    t[0xA7] = VaSetMemberString;
    t[0xAE] = VaGetConstantVariable;
    t[0xAF] = VaGetConstantMember;
}
