/*
 * Turns the names scripts use into values, for reading, writing and finding targets. A name is
 * first split into a starting object and a last name, and lookup, assignment and path resolution
 * work on that pair. Locals come from the interpreter's current top frame, so the same name can
 * give another result inside another call. Reading falls back to an undefined value, while
 * resolving a target gives null.
 */
#include "ui/interp/vex_variables.h"

#include "ui/interp/string_pool.h"
#include "ui/interp/vex_actions.h"
#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_target_path.h"
#include "ui/values/vex_object.h"

namespace {
VexHash* VvLocalFrameHash() {
    VexValue* frame = VexActionInterpreter::Get()->TopLocalFrame();
    return frame ? frame->GetMemberHash() : nullptr;
}
} // namespace

VexVariables::Split VexVariables::SplitTargetPath(VexValue* thisTarget, VexValue* scopeTarget,
                                                  const QVStringC& name) {
    Split split;
    const char* s = name.c_str();
    int i = 0;
    // Bytes below "0" (0x80 and above among them) and ":" end the plain part of a name.
    while (s[i] && static_cast<signed char>(s[i]) >= '0' && s[i] != ':')
        ++i;
    // "score" is plain and belongs to thisTarget. "a.b" stops at index 1, as "." is below "0", and
    // is parsed; so is every name while a scope target is set.
    if (s[i] == 0 && !scopeTarget) {
        split.target = thisTarget;
        split.name = name;
        return split;
    }
    split.rooted = VexTargetPath::Parse(thisTarget, scopeTarget, s, &split.target, split.name);
    return split;
}

VexValue* VexVariables::LookupVariablePath(VexValue* thisTarget, VexValue* scopeTarget,
                                           const QVStringC& name, bool searchLocals) {
    // Such a name stands for its own text and is not looked up.
    if (name[0] == '$') return VexString::Create(name);
    const Split split = SplitTargetPath(thisTarget, scopeTarget, name);
    VexValue* x = split.target;
    if (split.name.Size() == 0) return x ? x : VexNone::Get();
    // Tried before the locals, so that a local of the same name does not hide what a rooted path
    // refers to.
    if (split.rooted && x) {
        if (VexValue* hit = VexObject::ResolveName(x, split.name, scopeTarget ? scopeTarget : x))
            return hit;
    }
    if (searchLocals) {
        if (VexHash* locals = VvLocalFrameHash())
            if (VexValue* hit = locals->Lookup(split.name)) return hit;
    }
    if (x && x->getIsDefined()) {
        VexValue* member = x->LookupMember(x, split.name);
        if (member && member->getIsDefined()) return member;
        if (VexValue* hit = VexObject::ResolveName(x, split.name, scopeTarget ? scopeTarget : x))
            return hit;
    }
    // One retry without the scope target, which also ends the recursion. Locals are searched this
    // time even if the caller had excluded them.
    if (scopeTarget) return LookupVariablePath(thisTarget, nullptr, name, true);
    return VexNone::Get();
}

bool VexVariables::AssignVariablePath(VexValue* thisTarget, VexValue* scopeTarget,
                                      const QVStringC& name, VexValue* value, bool searchLocals,
                                      bool updateLocals) {
    const Split split = SplitTargetPath(thisTarget, scopeTarget, name);
    VexValue* x = split.target;
    if (!x) return false;
    if (x->getIsDefined() && x->getVtblIndex() == VEX_KIND_CIH_FIRST) return false;
    // The object's own SetMember has first say; the hashes below are written only when it
    // declines.
    if (x->getIsDefined() && x->SetMember(x, split.name, value)) return true;
    VexHash* locals = VvLocalFrameHash();
    VexHash* target = x->GetMemberHash();
    if (searchLocals) {
        // Only an existing local is updated here. A new name goes to the target, so plain
        // assignment does not create locals.
        if (updateLocals && locals && locals->table.HashFindKey(split.name)) {
            locals->Set(split.name, value);
            return true;
        }
        if (target) target->Set(split.name, value);
        return true;
    }
    if (!locals) {
        if (target) target->Set(split.name, value);
    } else {
        locals->Set(split.name, value);
    }
    return true;
}

VexValue* VexVariables::ResolveTargetPath(VexValue* thisTarget, VexValue* scopeTarget,
                                          const QVStringC& path) {
    if (path.Size() == 0) return thisTarget;
    const Split split = SplitTargetPath(thisTarget, scopeTarget, path);
    VexHash* hash = split.target ? split.target->GetMemberHash() : nullptr;
    if (!hash) return nullptr;
    // Looks in this one table only; prototypes are not searched. A hit that is not an object, such
    // as a number, gives null.
    VexHashItem* item = hash->table.HashFindKey(split.name);
    VexValue* hit = item ? VexTagged_value(item->value) : nullptr;
    return hit && hit->IsObject() ? hit : nullptr;
}

VexValue* VexVariables::ResolveTargetValue(VexValue* thisTarget, VexValue* scopeTarget,
                                           VexValue* value) {
    if (!value) return nullptr;
    if (value->isCIH(false) || value->IsObject()) return value;
    if (value->isString())
        return ResolveTargetPath(thisTarget, scopeTarget, value->c_string()->GetString());
    return nullptr;
}
