// Arithmetic, comparison, string and conversion actions: all numbers are 32-bit floats or 32-bit
// signed integers.
#include "ui/interp/string_pool.h"
#include "ui/interp/vex_actions.h"
#include "ui/values/vex_object.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {
using VexActions::Drop;
using VexActions::Push;

// Kind 19 (an empty level) and values whose defined flag is clear count as undefined.
bool ArUndefined(VexValue* v) {
    return !v->getIsDefined() || v->getVtblIndex() == VEX_KIND_CIH_EMPTY_LEVEL;
}
// Gives an empty level the kind of the undefined value, so the equality actions treat the two as
// one kind.
uint32_t ArKind(VexValue* v) {
    const uint32_t k = v->getVtblIndex();
    return k == VEX_KIND_CIH_EMPTY_LEVEL ? static_cast<uint32_t>(VEX_KIND_NONE) : k;
}
bool ArIsNumber(VexValue* v) {
    return v->isInteger() || v->isFloat();
}
bool ArIsPrimitive(VexValue* v) {
    return ArIsNumber(v) || v->isBoolean() || v->isString();
}
float ArNumber(VexValue* v) {
    return VexValue::ToFloat(v);
}
int32_t ArInteger(VexValue* v) {
    return VexValue::ToInteger(v);
}
QVStringC ArText(VexValue* v) {
    QVStringC s;
    VexValue::ToString(v, s);
    return s;
}
// Keeps the low 32 bits: 2147483647 + 1 comes out as -2147483648. The sum has to be made in 64
// bits first, since signed 32-bit overflow is undefined in C++.
int32_t ArWrap(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
// Values closer than 0.001 count as equal, so 3 and 3.0004 match. A NaN on either side gives
// false.
bool ArNear(float a, float b) {
    return std::fabs(a - b) < 0.001f;
}

// Pops b (the top) and a.
struct ArPair {
    VexValue* a;
    VexValue* b;
};
// The right operand was pushed last and so comes off first: after pushing 5 and then 3, a is 5 and
// b is 3, and Subtract gives 2.
ArPair ArPop2(VexActionInterpreter& interp) {
    VexValue* b = interp.stackGetPop();
    VexValue* a = interp.stackGetPop();
    return {a, b};
}
// The operands are given up only after the result is made and pushed, so they are valid for the
// whole computation.
void ArFinish(VexActionInterpreter& interp, ActionFrame& frame, ArPair p, VexValue* result) {
    Push(interp, frame, result);
    Drop(p.a);
    Drop(p.b);
}
// The push has to come before the drop, because ToNumber and ToString may hand back the operand
// itself as the result.
void ArFinish1(VexActionInterpreter& interp, ActionFrame& frame, VexValue* a, VexValue* result) {
    Push(interp, frame, result);
    Drop(a);
}

// The callable gets the operands in pushed order and returns a finished value rather than a float,
// so that Divide and Modulo can answer with the undefined value.
template <class F> void ArFloatOp(VexActionInterpreter& interp, ActionFrame& frame, F f) {
    ArPair p = ArPop2(interp);
    ArFinish(interp, frame, p, f(ArNumber(p.a), ArNumber(p.b)));
}
template <class F> void ArIntOp(VexActionInterpreter& interp, ActionFrame& frame, F f) {
    ArPair p = ArPop2(interp);
    ArFinish(interp, frame, p, VexInteger::Create(f(ArInteger(p.a), ArInteger(p.b))));
}
// Passes the values unconverted, so that each comparison picks its own conversion.
template <class F> void ArBoolOp(VexActionInterpreter& interp, ActionFrame& frame, F f) {
    ArPair p = ArPop2(interp);
    ArFinish(interp, frame, p, VexBoolean::Create(f(p.a, p.b)));
}

void ArAdd(VexActionInterpreter& i, ActionFrame& f) {
    ArFloatOp(i, f, [](float a, float b) -> VexValue* { return VexFloat::Create(a + b); });
}
void ArSubtract(VexActionInterpreter& i, ActionFrame& f) {
    ArFloatOp(i, f, [](float a, float b) -> VexValue* { return VexFloat::Create(a - b); });
}
void ArMultiply(VexActionInterpreter& i, ActionFrame& f) {
    ArFloatOp(i, f, [](float a, float b) -> VexValue* { return VexFloat::Create(a * b); });
}
void ArDivide(VexActionInterpreter& i, ActionFrame& f) {
    ArFloatOp(i, f, [](float a, float b) -> VexValue* {
        // A zero divisor, negative zero included, gives the undefined value instead of an infinity
        // or NaN.
        return b == 0.0f ? static_cast<VexValue*>(VexNone::Get()) : VexFloat::Create(a / b);
    });
}
void ArModulo(VexActionInterpreter& i, ActionFrame& f) {
    ArFloatOp(i, f, [](float a, float b) -> VexValue* {
        // fmod takes the sign of the dividend, so -7 modulo 3 is -1.
        return b == 0.0f ? static_cast<VexValue*>(VexNone::Get())
                         : VexFloat::Create(std::fmod(a, b));
    });
}
// Compares as numbers whatever the kinds are, with a tolerance of 0.001: 2 and 2.0005 are equal.
// Two infinities of the same sign differ by NaN and are therefore not equal.
void ArEquals(VexActionInterpreter& i, ActionFrame& f) {
    ArBoolOp(i, f, [](VexValue* a, VexValue* b) {
        const float d = ArNumber(a) - ArNumber(b);
        return std::fabs(static_cast<double>(d)) < 0.001;
    });
}
void ArLess(VexActionInterpreter& i, ActionFrame& f) {
    ArBoolOp(i, f, [](VexValue* a, VexValue* b) { return ArNumber(a) < ArNumber(b); });
}
// Both operands are already on the stack, so the short circuit saves only a conversion and skips
// no script code.
void ArAnd(VexActionInterpreter& i, ActionFrame& f) {
    ArBoolOp(i, f,
             [](VexValue* a, VexValue* b) { return ArNumber(a) != 0.0f && ArNumber(b) != 0.0f; });
}
void ArOr(VexActionInterpreter& i, ActionFrame& f) {
    ArBoolOp(i, f,
             [](VexValue* a, VexValue* b) { return ArNumber(a) != 0.0f || ArNumber(b) != 0.0f; });
}
void ArNot(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* a = i.stackGetPop();
    ArFinish1(i, f, a, VexBoolean::Create(ArNumber(a) == 0.0f));
}
void ArStringEquals(VexActionInterpreter& i, ActionFrame& f) {
    ArBoolOp(i, f, [](VexValue* a, VexValue* b) { return ArText(a).Equal(ArText(b)); });
}
void ArStringExtract(VexActionInterpreter& i, ActionFrame& f) {
    // The count was pushed last, so the operands come off as count, index, string.
    VexValue* n = i.stackGetPop();
    VexValue* index = i.stackGetPop();
    VexValue* s = i.stackGetPop();
    // Script positions start at 1 and the substring calls at 0, so index 2 becomes start 1.
    // INT32_MIN is left as it is because subtracting 1 would overflow; like every start below 0 it
    // is then raised to 0.
    int32_t start = ArInteger(index) - (ArInteger(index) == INT32_MIN ? 0 : 1);
    if (start < 0) start = 0;
    const int32_t count = ArInteger(n);
    const QVStringC text = ArText(s);
    QVStringC result;
    // A negative count takes everything from the start position on, and a count of 0 leaves the
    // result empty.
    if (count < 0)
        result = text.UTF8_SubstringFrom(start);
    else if (count > 0)
        result = text.UTF8_Substring(start, count);
    Push(i, f, VexString::Create(result));
    Drop(s);
    Drop(index);
    Drop(n);
}
void ArToInteger(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* a = i.stackGetPop();
    ArFinish1(i, f, a, VexInteger::Create(ArInteger(a)));
}
void ArStringAdd(VexActionInterpreter& i, ActionFrame& f) {
    ArPair p = ArPop2(i);
    QVStringC text = ArText(p.a);
    text.Append(ArText(p.b));
    ArFinish(i, f, p, VexString::Create(text));
}
void ArAsciiToChar(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* a = i.stackGetPop();
    // An undefined operand stays undefined instead of being converted to a character.
    if (ArUndefined(a)) {
        ArFinish1(i, f, a, VexNone::Get());
        return;
    }
    // Only the low byte counts: 321 is 0x141, which leaves 0x41, the letter A.
    const char byte = static_cast<char>(ArInteger(a) & 0xFF);
    ArFinish1(i, f, a, VexString::Create(QVStringC(&byte, 1)));
}
void ArTypeOf(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* a = i.stackGetPop();
    // SC_COUNT stands for no name found and gives an empty string at the end.
    StringCode code = SC_COUNT;
    const uint32_t kind = a->getVtblIndex();
    // The order of the tests matters. The defined flag comes before the kind, so a value with a
    // clear flag is undefined whatever it is. Sprites, movies and the empty level are picked out
    // before the range test that calls the rest of the display instances objects, because that
    // range includes the empty level.
    if (!a->getIsDefined())
        code = SC_UNDEFINED;
    else if (ArIsNumber(a))
        code = SC_NUMBER;
    else if (kind == VEX_KIND_BOOLEAN)
        code = SC_BOOLEAN;
    else if (kind == VEX_KIND_STRING)
        code = SC_STRING;
    else if (kind == VEX_KIND_OBJECT || kind == VEX_KIND_ARRAY)
        code = SC_OBJECT;
    else if (kind == VEX_KIND_CIH_SPRITE || kind == VEX_KIND_CIH_MOVIE)
        code = SC_MOVIECLIP;
    else if (kind == VEX_KIND_CIH_EMPTY_LEVEL)
        code = SC_UNDEFINED;
    else if (kind >= VEX_KIND_CIH_FIRST && kind <= VEX_KIND_CIH_EMPTY_LEVEL)
        code = SC_OBJECT;
    else if (kind == VEX_KIND_NONE)
        code = SC_NULL;
    else if (kind == VEX_KIND_NATIVE_FUNCTION || kind == VEX_KIND_SCRIPT_FUNCTION)
        code = SC_FUNCTION;
    ArFinish1(i, f, a,
              VexString::Create(code == SC_COUNT ? QVStringC() : StringPool::GetString(code)));
}
void ArAdd2(VexActionInterpreter& i, ActionFrame& f) {
    ArPair p = ArPop2(i);
    VexValue* r;
    // One string is enough to make this a concatenation: "1" and 2 give "12". Otherwise a float on
    // either side, or no integer on both, gives a float sum. An integer beside a boolean therefore
    // adds as integers, while two booleans add as floats.
    if (p.a->isString() || p.b->isString()) {
        QVStringC text = ArText(p.a);
        text.Append(ArText(p.b));
        r = VexString::Create(text);
    } else if ((!p.a->isInteger() && !p.b->isInteger()) || p.a->isFloat() || p.b->isFloat()) {
        r = VexFloat::Create(ArNumber(p.a) + ArNumber(p.b));
    } else {
        // One side is widened before the addition so that the sum cannot overflow before ArWrap
        // cuts it down.
        r = VexInteger::Create(ArWrap(static_cast<int64_t>(ArInteger(p.a)) + ArInteger(p.b)));
    }
    ArFinish(i, f, p, r);
}
// Less2 and Greater: the sign of a compared with b; 0 for equal or not comparable.
int ArOrder(VexValue* a, VexValue* b) {
    if (a->isString() && b->isString()) {
        const QVStringC& ta = a->c_string()->GetString();
        const QVStringC& tb = b->c_string()->GetString();
        // Strings that share one record have the same text, so the comparison can be skipped.
        if (ta.Record() == tb.Record()) return 0;
        // Case is ignored, so "Apple" and "apple" are neither less nor greater than each other.
        // The result is cut to -1, 0 or 1.
        const int c = strcasecmp(ta.c_str(), tb.c_str());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (b->isFloat() || a->isFloat()) {
        // With a NaN both tests fail and the order is 0, so Less2 and Greater are both false.
        const float x = ArNumber(a), y = ArNumber(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Reached when neither side is a float, so a string beside an integer is converted to an
    // integer.
    const int32_t x = ArInteger(a), y = ArInteger(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
void ArLess2(VexActionInterpreter& i, ActionFrame& f) {
    ArBoolOp(i, f, [](VexValue* a, VexValue* b) { return ArOrder(a, b) < 0; });
}
void ArGreater(VexActionInterpreter& i, ActionFrame& f) {
    ArBoolOp(i, f, [](VexValue* a, VexValue* b) { return ArOrder(a, b) > 0; });
}
// Tells whether a value has to be compared as a float; for strings the sign is a dot anywhere in
// the text, as in "2.5".
bool ArFloatLike(VexValue* v) {
    return v->isFloat() || (v->isString() && v->c_string()->GetString().FindChar('.', 0) >= 0);
}
bool ArEquals2Values(VexValue* a, VexValue* b) {
    const bool ua = ArUndefined(a), ub = ArUndefined(b);
    // Values of different kinds are compared further only when both are numbers, booleans or
    // strings. All other mixed pairs are equal only if both are undefined, as an empty level and
    // the undefined value are.
    if (ArKind(a) != ArKind(b) && !(ArIsPrimitive(a) && ArIsPrimitive(b))) return ua && ub;
    if (ArKind(a) == ArKind(b)) {
        if (ua && ub) return true;
        // One of two values of one kind is undefined (a removed display instance beside a live
        // one): they are not equal, whichever is on top.
        if (ua != ub) return false;
    }
    // Two values of one number kind compare exactly; the 0.001 tolerance applies only to the mixed
    // pairs further down.
    if (a->isInteger() && b->isInteger()) return ArInteger(a) == ArInteger(b);
    if (a->isFloat() && b->isFloat()) return ArNumber(a) == ArNumber(b);
    if (a->isString() && b->isString())
        return a->c_string()->GetString().Equal(b->c_string()->GetString());
    if ((ArIsNumber(b) && !VexValue::IsNotNumeric(a)) ||
        (ArIsNumber(a) && !VexValue::IsNotNumeric(b))) {
        // 3 and "3" compare as integers. 3 and "3.0" go to the tolerant float comparison, because
        // the dot makes the string float-like.
        if ((a->isInteger() && !ArFloatLike(b)) || (b->isInteger() && !ArFloatLike(a)))
            return ArInteger(a) == ArInteger(b);
        return ArNear(ArNumber(a), ArNumber(b));
    }
    if (b->isString() && !a->isBoolean()) return ArText(a).Equal(ArText(b));
    if ((a->isBoolean() || b->isBoolean()) && !a->isString() && !b->isString())
        return ArInteger(a) == ArInteger(b);
    // What is left compares by identity: two separate objects with the same contents are not
    // equal.
    return a == b;
}
void ArEquals2(VexActionInterpreter& i, ActionFrame& f) {
    ArBoolOp(i, f, ArEquals2Values);
}
bool ArStrictEqualsValues(VexValue* a, VexValue* b) {
    // An integer and a float count as one type here; any other pair must be of the same kind.
    if (!((ArIsNumber(a) && ArIsNumber(b)) || ArKind(a) == ArKind(b))) return false;
    switch (ArKind(b)) {
    case VEX_KIND_STRING: {
        // ArText returns a temporary, whose life the const reference extends to the end of the
        // block.
        const QVStringC& ta = ArText(a);
        const QVStringC& tb = ArText(b);
        // The sizes are compared first as a cheap way out. Case is ignored here too, so "OK" and
        // "ok" are strictly equal.
        return ta.Size() == tb.Size() &&
               (ta.Record() == tb.Record() || strcasecmp(ta.c_str(), tb.c_str()) == 0);
    }
    case VEX_KIND_BOOLEAN:
    case VEX_KIND_INTEGER:
        // Two integers compare exactly, without passing through float, which cannot hold every
        // 32-bit integer. A float beside an integer, and two booleans, take the tolerant
        // comparison below.
        if (a->isInteger()) return ArInteger(a) == ArInteger(b);
        return ArNear(ArNumber(a), ArNumber(b));
    case VEX_KIND_FLOAT:
        return ArNear(ArNumber(a), ArNumber(b));
    case VEX_KIND_NONE:
        return ArUndefined(a) && ArUndefined(b);
    default:
        return a == b;
    }
}
void ArStrictEquals(VexActionInterpreter& i, ActionFrame& f) {
    ArBoolOp(i, f, ArStrictEqualsValues);
}
// A number goes back on the stack as the same value. A text that is not numeric becomes undefined,
// and a dot decides between the other results: "12.5" becomes a float and "12" an integer.
void ArToNumber(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* a = i.stackGetPop();
    VexValue* r;
    if (ArIsNumber(a))
        r = a;
    else if (VexValue::IsNotNumeric(a))
        r = VexNone::Get();
    else if (ArText(a).FindChar('.', 0) >= 0)
        r = VexFloat::Create(ArNumber(a));
    else
        r = VexInteger::Create(ArInteger(a));
    ArFinish1(i, f, a, r);
}
void ArToString(VexActionInterpreter& i, ActionFrame& f) {
    VexValue* a = i.stackGetPop();
    ArFinish1(i, f, a, a->isString() ? a : VexString::Create(ArText(a)));
}
void ArPushDuplicate(VexActionInterpreter& i, ActionFrame& f) {
    // Tested here because stackAt(0) needs an entry to read.
    if (i.StackDepth() == 0) {
        VexActions::Stop(f, "nothing to duplicate");
        return;
    }
    // Pushes the same value again, not a copy, so both stack entries name one object.
    Push(i, f, i.stackAt(0));
}
// Increment and Decrement: integers wrap at 32 bits; every other value becomes a float.
void ArStep(VexActionInterpreter& i, ActionFrame& f, int delta) {
    VexValue* a = i.stackGetPop();
    VexValue* r = a->isInteger() ? static_cast<VexValue*>(VexInteger::Create(
                                       ArWrap(static_cast<int64_t>(ArInteger(a)) + delta)))
                                 : VexFloat::Create(ArNumber(a) + static_cast<float>(delta));
    ArFinish1(i, f, a, r);
}
void ArIncrement(VexActionInterpreter& i, ActionFrame& f) {
    ArStep(i, f, 1);
}
void ArDecrement(VexActionInterpreter& i, ActionFrame& f) {
    ArStep(i, f, -1);
}
void ArBitAnd(VexActionInterpreter& i, ActionFrame& f) {
    ArIntOp(i, f, [](int32_t a, int32_t b) { return a & b; });
}
void ArBitOr(VexActionInterpreter& i, ActionFrame& f) {
    ArIntOp(i, f, [](int32_t a, int32_t b) { return a | b; });
}
void ArBitXor(VexActionInterpreter& i, ActionFrame& f) {
    ArIntOp(i, f, [](int32_t a, int32_t b) { return a ^ b; });
}
void ArBitLShift(VexActionInterpreter& i, ActionFrame& f) {
    ArIntOp(i, f, [](int32_t a, int32_t b) {
        // Shifts as unsigned, so that negative operands have a defined result, and uses only the
        // low five bits of the count: 1 shifted by 33 gives 2.
        return static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31));
    });
}
void ArBitRShift(VexActionInterpreter& i, ActionFrame& f) {
    // The shift keeps the sign, so -8 shifted by 1 gives -4. The count is cut to 0..31 as in the
    // left shift.
    ArIntOp(i, f, [](int32_t a, int32_t b) { return a >> (b & 31); });
}
void ArNothing(VexActionInterpreter&, ActionFrame&) {}
// A popped result marks the end of a statement, which makes this the place to let EndStatement
// release temporaries.
void ArPop(VexActionInterpreter& i, ActionFrame&) {
    Drop(i.stackGetPop());
    VexActions::EndStatement(i);
}
} // namespace

// The index is the action code, so the table must have kTableSize entries.
void VexActions::InstallArithmetic(ActionHandler* t) {
    t[0x0A] = ArAdd;
    t[0x0B] = ArSubtract;
    t[0x0C] = ArMultiply;
    t[0x0D] = ArDivide;
    t[0x0E] = ArEquals;
    t[0x0F] = ArLess;
    t[0x10] = ArAnd;
    t[0x11] = ArOr;
    t[0x12] = ArNot;
    t[0x13] = ArStringEquals;
    t[0x15] = ArStringExtract;
    t[0x17] = ArPop;
    t[0x18] = ArToInteger;
    t[0x21] = ArStringAdd;
    t[0x33] = ArAsciiToChar;
    t[0x3F] = ArModulo;
    t[0x44] = ArTypeOf;
    t[0x47] = ArAdd2;
    t[0x48] = ArLess2;
    t[0x49] = ArEquals2;
    t[0x4A] = ArToNumber;
    t[0x4B] = ArToString;
    t[0x4C] = ArPushDuplicate;
    t[0x50] = ArIncrement;
    t[0x51] = ArDecrement;
    t[0x60] = ArBitAnd;
    t[0x61] = ArBitOr;
    t[0x62] = ArBitXor;
    t[0x63] = ArBitLShift;
    t[0x64] = ArBitRShift;
    t[0x66] = ArStrictEquals;
    t[0x67] = ArGreater;
    // These codes are accepted and do nothing, leaving the stack as it is. Without a handler they
    // would stop the run.
    for (uint8_t code : {0x14, 0x29, 0x31, 0x32, 0x35, 0x36, 0x37, 0x4D, 0x65})
        t[code] = ArNothing;
}
