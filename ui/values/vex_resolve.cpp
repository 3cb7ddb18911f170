// Resolution of a bare name in a script: the keywords, then the target's own members, its
// __proto__ chain, the global extension object and _global.
#include "ui/interp/vex_interpreter.h"
#include "ui/runtime/vex_builtins.h"
#include "ui/runtime/vex_player.h"
#include "ui/values/vex_object.h"

#include <cstring>
#include <initializer_list>

namespace {
// Levels 0 to 9 add to 6 and levels 10 to 24 start again at 21, because 16 to 20 belong to other
// keywords. ResolveName has no case for level codes and takes them in its default branch, so a new
// keyword needs its own case there.
enum VexKeyword {
    kKwNone = 0,
    kKwTarget = 1,
    kKwThis = 2,
    kKwRoot = 3,
    kKwKey = 4,
    kKwMath = 5,
    kKwLevelFirst = 6, // _level0 .. _level9 are 6..15, _level10 .. _level24 are 21..35
    kKwParent = 16,
    kKwExtern = 17,
    kKwSuper = 18,
    kKwGlobal = 19,
    kKwMouse = 20,
    kKwString = 36,
};

// Exact, case-sensitive keyword match; level keywords give the level number in *level.
int VexKeywordOf(const QVStringC& name, int* level) {
    const int n = name.Size();
    // The shortest keyword is "Key" with 3 characters and the longest is a two-digit level such as
    // "_level24" with 8, so other lengths skip the comparisons.
    if (n < 3 || n > 8) return kKwNone;
    const char* s = name.c_str();
    static const struct {
        const char* text;
        int code;
    } kWords[] = {{"_target", kKwTarget}, {"this", kKwThis},    {"_root", kKwRoot},
                  {"Key", kKwKey},        {"Math", kKwMath},    {"_parent", kKwParent},
                  {"extern", kKwExtern},  {"super", kKwSuper},  {"_global", kKwGlobal},
                  {"Mouse", kKwMouse},    {"String", kKwString}};
    for (const auto& word : kWords)
        if (std::strcmp(s, word.text) == 0) return word.code;
    if (std::strncmp(s, "_level", 6) == 0) {
        const char* digits = s + 6;
        const int count = n - 6;
        if (count == 1 && digits[0] >= '0' && digits[0] <= '9') {
            *level = digits[0] - '0';
            return kKwLevelFirst + *level;
        }
        // A leading zero is refused. "_level24" gives number 24 and code 35, while "_level07" and
        // "_level25" end as kKwNone and are looked up like ordinary members.
        if (count == 2 && digits[0] >= '1' && digits[0] <= '2' && digits[1] >= '0' &&
            digits[1] <= '9') {
            const int number = (digits[0] - '0') * 10 + (digits[1] - '0');
            if (number <= 24) {
                *level = number;
                return 21 + (number - 10);
            }
        }
    }
    return kKwNone;
}

VexValue* VexProtoOf(VexValue* value) {
    VexHash* hash = value ? value->GetMemberHash() : nullptr;
    return hash ? hash->Proto() : nullptr;
}

// True when candidate lies on the __proto__ chain of value (the value itself excluded).
bool VexOnProtoChain(VexValue* value, VexValue* candidate) {
    // The step limit makes the walk end even when a script has linked a __proto__ chain into a
    // loop.
    int guard = 0;
    for (VexValue* p = VexProtoOf(value); p && guard < 4096; p = VexProtoOf(p), ++guard)
        if (p == candidate) return true;
    return false;
}

// Picks the most derived candidate: when the current this is only a prototype of the method
// context's top value or of the scope, that inheriting value is returned instead. The context is
// tried before the scope. The result is null when there is no current this.
VexValue* VexResolveThis(VexValue* scope) {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    VexValue* t = interp->CurrentThis();
    if (t == scope) return scope;
    VexValue* w = interp->MethodContextTop();
    if (w && w->getIsDefined() && t) {
        if (w == t) return t;
        if (VexOnProtoChain(w, t)) return w;
    }
    if (t && VexOnProtoChain(scope, t)) return scope;
    return t;
}

// Failures give the undefined value, not null, so ResolveName ends there and does not search
// members or globals for "super".
VexValue* VexResolveSuper(VexValue* scope) {
    VexValue* t = VexActionInterpreter::Get()->CurrentThis();
    if (!t || !t->GetMemberHash()) return VexNone::Get();
    VexValue* p = VexProtoOf(t);
    if (!p) return VexNone::Get();
    // A movie clip derived value that is not a display instance takes one step up its chain, or
    // two when it is a plain object with flag 2 set.
    if (t != scope && VexObject::IsMovieClipDerived(t) && !t->isCIH(false)) {
        if (t->isObject() && (t->c_object()->Flags() & 2) && p->GetMemberHash())
            return VexProtoOf(p);
        return p;
    }
    // A prototype's own __proto__ is already the parent class. An instance needs two steps: for B
    // extending A, the first reaches B's prototype and the second A's.
    if (t->isPrototype()) return p;
    VexValue* pp = VexProtoOf(p);
    return pp ? pp : VexNone::Get();
}
} // namespace

bool VexObject::IsMovieClipDerived(VexValue* value) {
    const VexBuiltinObjects& b = VexBuiltins();
    if (!value || !b.movieClipPrototype) return false;
    if (value == b.movieClipPrototype) return true;
    int guard = 0;
    for (VexValue* p = VexProtoOf(value); p && guard < 4096; p = VexProtoOf(p), ++guard) {
        // Meeting the object prototype first settles the answer, so the rest of the chain is not
        // walked.
        if (p == b.objectPrototype) return false;
        if (p == b.movieClipPrototype) return true;
    }
    return false;
}

// Keywords are matched before members, so a member with a keyword's name cannot be reached here.
// "this" and "super" work from scope, "_root" and "_parent" from target. Null means that nothing
// was found.
VexValue* VexObject::ResolveName(VexValue* scope, const QVStringC& name, VexValue* target) {
    if (!target) target = scope;
    int level = 0;
    switch (VexKeywordOf(name, &level)) {
    case kKwNone:
        break;
    case kKwTarget:
        return nullptr;
    case kKwThis:
        return VexResolveThis(scope);
    case kKwRoot: {
        VexCIH* cih = target ? target->c_cih(false) : nullptr;
        if (!cih) return nullptr;
        // A clip without a parent is its own root.
        while (cih->Parent())
            cih = cih->Parent();
        return cih;
    }
    case kKwParent: {
        VexCIH* cih = target ? target->c_cih(false) : nullptr;
        return cih ? cih->Parent() : nullptr;
    }
    case kKwKey:
        return VexBuiltins().key;
    case kKwMath:
        return VexBuiltins().math;
    case kKwMouse:
        return VexBuiltins().mouse;
    case kKwGlobal:
        return VexBuiltins().global;
    case kKwExtern:
        return VexExtern::Get();
    case kKwString:
        // Each use makes a new empty string that nobody references yet, so a caller that keeps it
        // must take a reference before the release list is processed.
        return VexString::Create();
    case kKwSuper:
        return VexResolveSuper(scope);
    default: {
        VexPlayer* player = VexPlayer::Get();
        return player ? player->LevelOrEmpty(level) : nullptr;
    }
    }
    // This also skips the global lookups below; only keywords resolve without a defined target.
    if (!target || !target->getIsDefined()) return nullptr;
    // Own members, then the __proto__ chain (bounded: a chain that loops ends the search).
    int guard = 0;
    for (VexValue* v = target; v && guard < 4096; v = VexProtoOf(v), ++guard) {
        VexHash* hash = v->GetMemberHash();
        // A value without a member hash ends the chain walk, but the globals are still tried.
        if (!hash) break;
        if (VexValue* found = hash->Lookup(name)) return found;
    }
    const VexBuiltinObjects& b = VexBuiltins();
    // The extension object comes first, so its members hide those of the same name in _global.
    for (VexObject* global : {b.globalExtension, b.global}) {
        if (!global) continue;
        if (VexValue* found = global->Lookup(name)) return found;
    }
    return VexBuiltins_native(name);
}
