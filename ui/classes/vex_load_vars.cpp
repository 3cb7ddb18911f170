// The LoadVars class: an object's members sent as a variables text, and variables texts loaded
// into objects, through the host's variable slots.
#include "ui/classes/vex_class_parts.h"
#include "ui/values/vex_convert.h"
#include "ui/values/vex_host.h"

#include <cstring>

// Moves variables between script objects and the host as one text of name and value pairs. Lookup
// picks a native method or answers the loaded and contentType members itself. Sending turns the
// object's members into text; loading clears those members, asks the host for a text and decodes
// it into the target. The host hands the text back as the return value of the call, so a load
// finishes before the method returns. The loaded flag is dropped at the start of each load and set
// again at its end.
VexNativeMethodCache VexLoadVarsClass::cache;

namespace {
enum : int {
    kLvLoad = 1,
    kLvSend,
    kLvSendAndLoad,
    kLvGetBytesTotal,
    kLvGetBytesLoaded,
    kLvLoaded,
    kLvToString,
    kLvContentType,
};
constexpr VexKeywordTable::Entry kLvKeywords[] = {{"load", kLvLoad},
                                                  {"send", kLvSend},
                                                  {"sendAndLoad", kLvSendAndLoad},
                                                  {"getBytesTotal", kLvGetBytesTotal},
                                                  {"getBytesLoaded", kLvGetBytesLoaded},
                                                  {"loaded", kLvLoaded},
                                                  {"toString", kLvToString},
                                                  {"contentType", kLvContentType}};
const VexKeywordTable kLvTable(kLvKeywords, sizeof kLvKeywords / sizeof kLvKeywords[0]);

// The loaded flag lives in the object's flag word, above the bits the interpreter uses.
constexpr uint32_t kLvLoadedFlag = 1u << 8;

// The kind test doubles as the null and type guard for the methods below; a null result means self
// is not a LoadVars object.
VexObject* LvOf(VexValue* v) {
    return v && v->kindDefined(VEX_KIND_LOAD_VARS) ? v->c_object() : nullptr;
}
void LvSetLoaded(VexObject* lv, bool loaded) {
    // Only the one bit changes, so the interpreter's bits in the same word survive.
    lv->SetFlags(loaded ? (lv->Flags() | kLvLoadedFlag) : (lv->Flags() & ~kLvLoadedFlag));
}

// Every member but __proto__ and prototype (which sit beside the table) goes.
void LvClearMembers(VexObject* lv) {
    // The item pointer is held across the deletions, so the walk relies on Delete leaving the item
    // array where it is.
    VexHash* hash = lv->GetMemberHash();
    if (hash->table.IsEmpty()) return;
    VexHashItem* items = hash->table.Items();
    for (int i = 0; i < hash->table.Capacity(); ++i) {
        if (!items[i].key.IsValid() || items[i].key.IsEmpty()) continue;
        // Copied out because the slot that owns this key is the one Delete is about to clear.
        const QVStringC name = items[i].key;
        hash->Delete(name);
    }
}

// Decodes a variables text into the target and frees it (a null text sets nothing).
void LvDecodeInto(char* text, VexValue* target) {
    if (!text) return;
    QVStringC name, value;
    for (const char* at = text; at && *at;) {
        at = VexParseQueryPair(at, name, value);
        // A null position ends the loop without storing the pair; an empty name skips that pair
        // and parsing goes on.
        if (!at || name.Size() == 0) continue;
        // The name is outside input: a member of the target, never a path to elsewhere.
        VexString* v = VexString::Create(value);
        if (!v || !target || !target->getIsDefined()) continue;
        // The target gets the first chance to handle the name itself; the plain hash entry is
        // written only when SetMember declines it.
        if (!target->SetMember(target, name, v))
            if (VexHash* hash = target->GetMemberHash()) hash->Set(name, v);
    }
    VexHost_free(text);
}

VexValue* LvLoad(VexValue* self, int count) {
    VexObject* lv = LvOf(self);
    if (!lv) return VexExtObject::GetUndefinedValue();
    // Cleared before the argument count is checked, so a call with the wrong count also leaves
    // loaded false.
    LvSetLoaded(lv, false);
    if (count != 1) return VexBoolean::Create(false);
    const QVStringC url = VexArgs::Text(0);
    LvClearMembers(lv);
    const VexUserFunctions* host = VexHost_table();
    if (host && host->LoadVariables)
        LvDecodeInto(host->LoadVariables(url.c_str()), lv);
    else
        VexHost_trace("Vex: LoadVars.load %s: the host loads no variables\n", url.c_str());
    // Set whether or not a text arrived: loaded and the true result mean the attempt is over, not
    // that variables were received.
    LvSetLoaded(lv, true);
    return VexBoolean::Create(true);
}

// Shared by send and sendAndLoad. Callers must have checked that argument 0 exists. The target is
// passed in because argument 1 is a window name text for one caller and an object for the other.
// True means the host was called, and says nothing about how the request went.
bool LvSendText(VexObject* lv, int count, const QVStringC& target, int expectReply) {
    const QVStringC url = VexArgs::Text(0);
    const QVStringC method = count >= 3 ? VexArgs::Text(2) : QVStringC();
    // The members are the payload, so this has to run before any LvClearMembers on the same
    // object.
    const QVStringC variables = VexObject::MembersToText(lv);
    const VexUserFunctions* host = VexHost_table();
    if (!host || !host->SendVariables) {
        VexHost_trace("Vex: LoadVars: the host sends no variables (%s)\n", url.c_str());
        return false;
    }
    host->SendVariables(url.c_str(), target.c_str(), method.c_str(), variables.c_str(),
                        expectReply);
    return true;
}

VexValue* LvSend(VexValue* self, int count) {
    VexObject* lv = LvOf(self);
    if (!lv) return VexExtObject::GetUndefinedValue();
    if (count < 1 || count > 3) return VexBoolean::Create(false);
    const QVStringC target = count >= 2 ? VexArgs::Text(1) : QVStringC();
    return VexBoolean::Create(LvSendText(lv, count, target, 0));
}

// With only the URL the reply has no target object: it is fetched and dropped.
VexValue* LvSendAndLoad(VexValue* self, int count) {
    VexObject* lv = LvOf(self);
    if (!lv) return VexExtObject::GetUndefinedValue();
    LvSetLoaded(lv, false);
    if (count < 1 || count > 3) return VexBoolean::Create(false);
    VexValue* target = count >= 2 ? VexArgs::At(1) : nullptr;
    // The target may be held only by a member of this object, and LvClearMembers below would then
    // release it before the reply is decoded.
    if (target) target->AddRef();
    const bool sent = LvSendText(lv, count, QVStringC(), 1);
    if (sent) {
        // Clears the sending object, not the target, and only after a send that reached the host;
        // on failure the members stay and loaded remains false. When the target is this same
        // object, the reply fills it afresh.
        LvClearMembers(lv);
        const VexUserFunctions* host = VexHost_table();
        if (host && host->LoadVariablesNoUrl) LvDecodeInto(host->LoadVariablesNoUrl(), target);
        LvSetLoaded(lv, true);
    }
    if (target) target->Release();
    return VexBoolean::Create(sent);
}

// Gives 0 when there is no host table or the host leaves the function out.
VexValue* LvBytes(bool total) {
    const VexUserFunctions* host = VexHost_table();
    int32_t (*call)(const char*, int) =
        host ? (total ? host->GetBytesTotal : host->GetBytesLoaded) : nullptr;
    return VexFloat::Create(call ? static_cast<float>(call(nullptr, 3)) : 0.0f);
}
VexValue* LvGetBytesTotal(VexValue*, int) {
    return LvBytes(true);
}
VexValue* LvGetBytesLoaded(VexValue*, int) {
    return LvBytes(false);
}
VexValue* LvToString(VexValue* self, int) {
    VexObject* lv = LvOf(self);
    if (!lv) return VexExtObject::GetUndefinedValue();
    return VexString::Create(VexObject::MembersToText(lv));
}

VexNativeCall LvMethod(int id) {
    switch (id) {
    case kLvLoad:
        return LvLoad;
    case kLvSend:
        return LvSend;
    case kLvSendAndLoad:
        return LvSendAndLoad;
    case kLvGetBytesTotal:
        return LvGetBytesTotal;
    case kLvGetBytesLoaded:
        return LvGetBytesLoaded;
    // The default is toString. Ids for loaded and contentType never get this far from Lookup,
    // which answers them as values.
    default:
        return LvToString;
    }
}
} // namespace

VexValue* VexLoadVarsClass::Lookup(VexValue* self, const QVStringC& name) {
    VexObject* lv = LvOf(self);
    if (!lv) return nullptr;
    const int id = kLvTable.Find(name);
    if (id == 0) return nullptr;
    // loaded and contentType are read as plain values, so they are built per lookup and must be
    // handled before the method cache.
    if (id == kLvLoaded) return VexBoolean::Create((lv->Flags() & kLvLoadedFlag) != 0);
    if (id == kLvContentType)
        return VexString::Create(QVStringC("application/x-www-form-urlencoded"));
    return cache.Get(id, LvMethod(id));
}
