/*
 * Implements global script functions for timers, number and truth tests, and URL escaping. Each is
 * a native function that reads its arguments from the interpreter's stack, argument 0 on top, and
 * returns a value without popping anything, since the caller removes the arguments. The two timer
 * functions share the player's interval table: one fills a slot and returns its index, the other
 * takes that index to clear it.
 */
#include "ui/interp/vex_global_functions.h"

#include "ui/interp/vex_interpreter.h"
#include "ui/runtime/vex_player.h"
#include "ui/values/vex_convert.h"
#include "ui/values/vex_host.h"
#include "ui/values/vex_object.h"

// A name added here needs a larger kCount to compile; raising kCount alone leaves a null entry.
const char* const VexGlobalFunctions::kNames[kCount] = {"setInterval", "clearInterval", "isNaN",
                                                        "unescape",    "escape",        "Boolean"};

namespace {
VexValue* GfArgument(int i) {
    return VexActionInterpreter::Get()->stackAt(i);
}
} // namespace

// (function, interval, extra...) or (object, method name, interval, extra...). The slot number,
// or -1 when no interval was made (nothing to call, or a full table), so that a script that
// clears the id it got never stops somebody else's interval.
VexValue* VexGlobalFunctions::SetInterval(VexValue*, int count) {
    VexPlayer* player = VexPlayer::Get();
    VexValue* first = count > 0 ? GfArgument(0) : VexNone::Get();
    if (!player || first->isUndefined()) return VexInteger::Create(-1);
    VexValue* function = first;
    VexValue* self = VexNone::Get();
    int next = 1;
    // If the first value is not a function, it is the object and the second names its method. The
    // method is looked up now, and the slot keeps the function found.
    if (!first->isScriptFunction() && !first->isNativeFunction()) {
        QVStringC name;
        VexValue::ToString(GfArgument(1), name);
        function = VexObject::ResolveName(first, name);
        self = first;
        next = 2;
    }
    if (!function || !(function->isScriptFunction() || function->isNativeFunction())) {
        VexHost_trace("Vex: setInterval without a function to call\n");
        return VexInteger::Create(-1);
    }
    // Taken only after the function has been checked, so a refused call uses up no slot.
    const int index = player->TakeIntervalSlot();
    if (index < 0) {
        VexHost_trace("Vex: interval table full\n");
        return VexInteger::Create(-1);
    }
    VexIntervalSlot& slot = *player->IntervalSlot(index);
    // The slot outlives this call and its stack, so it takes its own references to the function,
    // self and each argument.
    function->AddRef();
    slot.function = function;
    self->AddRef();
    slot.self = self;
    slot.interval = VexValue::ToFloat(next < count ? GfArgument(next) : VexNone::Get());
    slot.timeLeft = slot.interval;
    // For setInterval(o, "tick", 100, 7) next is 2, so the interval is 100 and the extra arguments
    // start at index 3 with 7. Those beyond the limit are dropped, but the interval is still made.
    for (int a = next + 1; a < count; ++a) {
        if (slot.argumentCount >= kVexIntervalMaxArguments) {
            VexHost_trace("Vex: setInterval keeps %d arguments\n", kVexIntervalMaxArguments);
            break;
        }
        VexValue* argument = GfArgument(a);
        argument->AddRef();
        slot.arguments[slot.argumentCount++] = argument;
    }
    return VexInteger::Create(index);
}

VexValue* VexGlobalFunctions::ClearInterval(VexValue*, int count) {
    VexPlayer* player = VexPlayer::Get();
    VexValue* first = count > 0 ? GfArgument(0) : VexNone::Get();
    if (player && !first->isUndefined()) player->ClearIntervalSlot(VexValue::ToInteger(first));
    return VexNone::Get();
}

VexValue* VexGlobalFunctions::IsNaN(VexValue*, int count) {
    // A call without arguments counts as not a number; testing the count first avoids reading a
    // value of the caller.
    return VexBoolean::Create(count < 1 || VexValue::IsNotNumeric(GfArgument(0)));
}

VexValue* VexGlobalFunctions::Boolean(VexValue*, int count) {
    if (count < 1) return VexNone::Get();
    VexValue* v = GfArgument(0);
    bool result;
    // Objects and clips are true whatever they hold. Values that match no test below, such as
    // strings, are true only if they are numeric and not zero, so "1" is true and "0" is false.
    if (v->isObject() || v->isCIH(false))
        result = true;
    else if (v->isUndefined() || v->isNone())
        result = false;
    else if (v->isBoolean())
        result = v->c_boolean()->GetBool();
    else if (v->isInteger())
        result = v->c_integer()->GetInt() != 0;
    else if (v->isFloat())
        result = v->c_float()->GetFloat() != 0.0f;
    else
        result = !VexValue::IsNotNumeric(v) && VexValue::ToFloat(v) != 0.0f;
    return VexBoolean::Create(result);
}

VexValue* VexGlobalFunctions::Escape(VexValue*, int count) {
    VexValue* v = count > 0 ? GfArgument(0) : VexNone::Get();
    QVStringC text;
    // Only strings are escaped; any other kind of value gives an empty string.
    if (v->isString()) {
        text = v->c_string()->GetString();
        VexUrlEscape(text);
    }
    return VexString::Create(text);
}

VexValue* VexGlobalFunctions::Unescape(VexValue*, int) {
    VexValue* v = GfArgument(0);
    QVStringC text;
    if (v->isString()) {
        text = v->c_string()->GetString();
        VexUrlUnescape(text);
    }
    return VexString::Create(text);
}
