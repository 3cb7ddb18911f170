// The global Key and Mouse objects: key constants, the fields of the current input event, the
// analog sticks and the two listener tables of the player.
#include "ui/classes/vex_class_parts.h"
#include "ui/classes/vex_input_state.h"
#include "ui/runtime/vex_player.h"

#include <cstring>

// Answers member lookups on Key and Mouse with either a fresh integer or a cached native method.
// The methods take their event data from the word the player holds at the moment of the call, so a
// script sees the event whose work is running. The listener methods edit tables owned by the
// player and call no listener themselves. Stick positions are kept apart from the player in a
// file-level array, which SetAnalogStick fills and getAnalogStickInfo reads. With no player, the
// event word reads as 0 and the listener tables stay unreachable.
VexNativeMethodCache VexKeyClass::cache;
VexNativeMethodCache VexMouseClass::cache;

namespace {
// The word of the queue entry running is the player's; Key reads it there.
uint32_t KmCurrentEvent() {
    VexPlayer* player = VexPlayer::Get();
    return player ? player->CurrentEventWord() : 0;
}
// Indexed by stick (key code minus kAnalogStick1, so 501 is row 0 and 502 is row 1), then by axis:
// 0 is x, 1 is y.
float g_kmSticks[2][2] = {};

// Splits the id space of the one keyword table: ids below 100 index kKmConstants, ids from 100 up
// are methods. The method ids have to stay consecutive, because id minus 100 is also the cache
// slot.
constexpr int kKmFirstMethod = 100;
enum : int {
    kKmGetCode = kKmFirstMethod,
    kKmGetController,
    kKmAddListener,
    kKmRemoveListener,
    kKmGetAnalogStickInfo,
    kKmGetAscii,
};
constexpr VexKeywordTable::Entry kKmKeywords[] = {{"BACKSPACE", 1},
                                                  {"CAPSLOCK", 2},
                                                  {"CONTROL", 3},
                                                  {"DELETEKEY", 4},
                                                  {"DOWN", 5},
                                                  {"END", 6},
                                                  {"ENTER", 7},
                                                  {"ESCAPED", 8},
                                                  {"HOME", 9},
                                                  {"INSERT", 10},
                                                  {"LEFT", 11},
                                                  {"PGDN", 12},
                                                  {"PGUP", 13},
                                                  {"RIGHT", 14},
                                                  {"SHIFT", 15},
                                                  {"SPACE", 16},
                                                  {"TAB", 17},
                                                  {"UP", 18},
                                                  {"getCode", kKmGetCode},
                                                  {"getController", kKmGetController},
                                                  {"addListener", kKmAddListener},
                                                  {"removeListener", kKmRemoveListener},
                                                  {"getAnalogStickInfo", kKmGetAnalogStickInfo},
                                                  {"getAscii", kKmGetAscii}};
const VexKeywordTable kKmTable(kKmKeywords, sizeof kKmKeywords / sizeof kKmKeywords[0]);
// Indexed by the keyword ids 1 to 18, so the order here must follow kKmKeywords. Entry 0 only pads
// the array, since id 0 means the name was not found.
constexpr int32_t kKmConstants[19] = {0,  8,  20, 17, 46, 40, 35, 13, 27, 36,
                                      45, 37, 34, 33, 39, 16, 32, 9,  38};
// Indexed by the event's own key code, 0 to 19, and gives the number scripts compare with the Key
// constants: code 1 gives 37, which is also Key.LEFT. Codes without a counterpart give -1. The
// length must match the k < 20 tests in the two readers below.
constexpr int32_t kKmTranslation[20] = {-1, 37, 39, 36, 35, 45, 46, -1, 8, -1,
                                        -1, -1, -1, 13, 38, 40, 33, 34, 9, 27};

// Lower-case letters are reported as their capitals ('a', 97, gives 65), codes under 20 go through
// the translation table, and anything else passes unchanged. The code comes from an unsigned shift
// and cannot be negative, so k < 20 is enough of a bound for the table. An event word of 0 yields
// -1.
VexValue* KmGetCode(VexValue*, int) {
    const int k = VexInput::KeyCode(KmCurrentEvent());
    int32_t code = k;
    if (k >= 'a' && k <= 'z')
        code = k - 32;
    else if (k < 20)
        code = kKmTranslation[k];
    return VexInteger::Create(code);
}
// Unlike getCode, this keeps letter case ('a' stays 97) and translates codes under 20 only when
// the controller field is not 0. With controller 0, code 13 is returned as it stands.
VexValue* KmGetAscii(VexValue*, int) {
    const int k = VexInput::KeyCode(KmCurrentEvent());
    const bool translate = VexInput::Controller(KmCurrentEvent()) != 0 && k < 20;
    return VexInteger::Create(translate ? kKmTranslation[k] : k);
}
VexValue* KmGetController(VexValue*, int) {
    // The controller field is stored with a bias of 2: a field of 2 reads as controller 0, and an
    // event word of 0 reads as -2.
    return VexInteger::Create(VexInput::Controller(KmCurrentEvent()) - 2);
}
// The result has a controller member for whatever event is current, but the two axis members exist
// only when its key code is 501 or 502. A script can therefore tell a stick event by their
// presence.
VexValue* KmGetAnalogStickInfo(VexValue*, int) {
    VexObject* info = VexObject::Create();
    if (!info) return nullptr;
    info->Set(QVStringC("controller"),
              VexInteger::Create(VexInput::Controller(KmCurrentEvent()) - 2));
    const int k = VexInput::KeyCode(KmCurrentEvent());
    if (k == VexInput::kAnalogStick1 || k == VexInput::kAnalogStick2) {
        const float* stick = g_kmSticks[k - VexInput::kAnalogStick1];
        info->Set(QVStringC("fXAxisValue"), VexFloat::Create(stick[0]));
        info->Set(QVStringC("fYAxisValue"), VexFloat::Create(stick[1]));
    }
    return info;
}

// Gives the address of the player's own table, so inserts and removals take effect on the player
// directly. Null when there is no player, which both callers test.
VexSlotTable* KmTable(bool key) {
    VexPlayer* player = VexPlayer::Get();
    if (!player) return nullptr;
    return key ? &player->KeyListeners() : &player->MouseListeners();
}
// Exactly one defined argument; one already listed is not listed again.
VexValue* KmAdd(bool key, int count) {
    VexValue* listener = count == 1 ? VexArgs::At(0) : nullptr;
    VexSlotTable* table = KmTable(key);
    // The Contains test keeps each listener in the table once, so a single removeListener undoes
    // repeated adds.
    if (listener && listener->getIsDefined() && table && !table->Contains(listener))
        table->Insert(listener);
    return VexExtObject::GetUndefinedValue();
}
// Answers true only when the listener was in the table. A wrong argument count, an undefined
// listener or no player all give false.
VexValue* KmRemove(bool key, int count) {
    VexValue* listener = count == 1 ? VexArgs::At(0) : nullptr;
    VexSlotTable* table = KmTable(key);
    const bool removed = listener && listener->getIsDefined() && table && table->Remove(listener);
    return VexBoolean::Create(removed);
}
VexValue* KmKeyAdd(VexValue*, int count) {
    return KmAdd(true, count);
}
VexValue* KmKeyRemove(VexValue*, int count) {
    return KmRemove(true, count);
}
VexValue* KmMouseAdd(VexValue*, int count) {
    return KmAdd(false, count);
}
VexValue* KmMouseRemove(VexValue*, int count) {
    return KmRemove(false, count);
}

VexNativeCall KmMethod(int id) {
    switch (id) {
    case kKmGetCode:
        return KmGetCode;
    case kKmGetController:
        return KmGetController;
    case kKmAddListener:
        return KmKeyAdd;
    case kKmRemoveListener:
        return KmKeyRemove;
    case kKmGetAnalogStickInfo:
        return KmGetAnalogStickInfo;
    // The default stands for getAscii, so a method id added to the enum needs its own case here or
    // it will run getAscii.
    default:
        return KmGetAscii;
    }
}
} // namespace

// Constants become a new integer at each lookup, while methods come from the cache. For example,
// "LEFT" finds id 11 and gives kKmConstants[11], 37; "getCode" finds id 100 and uses cache slot 0.
VexValue* VexKeyClass::Lookup(VexValue* self, const QVStringC& name) {
    if (!self || !self->isKey()) return nullptr;
    const int id = kKmTable.Find(name);
    if (id == 0) return nullptr;
    if (id < kKmFirstMethod) return VexInteger::Create(kKmConstants[id]);
    return cache.Get(id - kKmFirstMethod, KmMethod(id));
}

// Names are compared exactly, including case. Slots 0 and 1 do not clash with Key's slots because
// each class has its own cache.
VexValue* VexMouseClass::Lookup(VexValue* self, const QVStringC& name) {
    if (!self) return nullptr;
    if (std::strcmp(name.c_str(), "addListener") == 0) return cache.Get(0, KmMouseAdd);
    if (std::strcmp(name.c_str(), "removeListener") == 0) return cache.Get(1, KmMouseRemove);
    return nullptr;
}

uint32_t VexInput::CurrentEvent() {
    return KmCurrentEvent();
}
void VexInput::SetCurrentEvent(uint32_t word) {
    if (VexPlayer* player = VexPlayer::Get()) player->SetCurrentEventWord(word);
}
void VexInput::SetAnalogStick(int keyCode, float x, float y) {
    // Other key codes must be dropped here, since the code minus 501 is used directly as the array
    // row.
    if (keyCode != kAnalogStick1 && keyCode != kAnalogStick2) return;
    g_kmSticks[keyCode - kAnalogStick1][0] = x;
    g_kmSticks[keyCode - kAnalogStick1][1] = y;
}
// Both pointers are written in every case, so neither may be null; a code that is not a stick
// gives 0, 0.
void VexInput::AnalogStick(int keyCode, float* x, float* y) {
    const bool known = keyCode == kAnalogStick1 || keyCode == kAnalogStick2;
    *x = known ? g_kmSticks[keyCode - kAnalogStick1][0] : 0.0f;
    *y = known ? g_kmSticks[keyCode - kAnalogStick1][1] : 0.0f;
}
// The sticks are cleared even when there is no player to take the zero word. The listener tables
// are left alone.
void VexInput::Reset() {
    SetCurrentEvent(0);
    std::memset(g_kmSticks, 0, sizeof g_kmSticks);
}
