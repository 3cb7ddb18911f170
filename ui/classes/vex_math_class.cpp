// The Math object: eighteen functions of numbers, computed in long double and stored in single
// precision (round and abs answer integers).
#include "ui/classes/vex_class_parts.h"
#include "ui/runtime/vex_random.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

// Maps a function name to an id, and the id to its own instantiation of one template, which reads
// its arguments, computes and wraps the result. The ids serve three purposes at once: keyword
// value, template argument and cache slot. A call with too few arguments gives undefined, and
// extra arguments are ignored.
VexNativeMethodCache VexMathClass::cache;

namespace {
using VexArgs::Number;

// Ids must run from 1 without gaps and kMaTan must stay last, because Lookup uses it as the number
// of functions to instantiate.
enum : int {
    kMaSin = 1,
    kMaCos,
    kMaAtan2,
    kMaRound,
    kMaMin,
    kMaMax,
    kMaAbs,
    kMaAcos,
    kMaAsin,
    kMaAtan,
    kMaCeil,
    kMaExp,
    kMaFloor,
    kMaLog,
    kMaPow,
    kMaRandom,
    kMaSqrt,
    kMaTan,
};
constexpr VexKeywordTable::Entry kMaKeywords[] = {
    {"sin", kMaSin},     {"cos", kMaCos},   {"atan2", kMaAtan2}, {"round", kMaRound},
    {"min", kMaMin},     {"max", kMaMax},   {"abs", kMaAbs},     {"acos", kMaAcos},
    {"asin", kMaAsin},   {"atan", kMaAtan}, {"ceil", kMaCeil},   {"exp", kMaExp},
    {"floor", kMaFloor}, {"log", kMaLog},   {"pow", kMaPow},     {"random", kMaRandom},
    {"sqrt", kMaSqrt},   {"tan", kMaTan}};
const VexKeywordTable kMaTable(kMaKeywords, sizeof kMaKeywords / sizeof kMaKeywords[0]);

using MaLong = long double;

VexValue* MaFloat(MaLong v) {
    return VexFloat::Create(static_cast<float>(v));
}
// Truncation toward zero held to the 32-bit range (not-a-number gives 0).
int32_t MaTruncate(MaLong v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0L) return INT32_MAX;
    if (v <= -2147483648.0L) return INT32_MIN;
    return static_cast<int32_t>(v);
}

template <int Id> VexValue* MaCall(VexValue*, int count) {
    // Arguments needed: none for random, two for atan2, pow, min and max, one for the rest. Number
    // is called only for arguments that the count test has shown to exist.
    constexpr int kNeeds = Id == kMaRandom                                                    ? 0
                           : (Id == kMaAtan2 || Id == kMaPow || Id == kMaMin || Id == kMaMax) ? 2
                                                                                              : 1;
    if (count < kNeeds) return VexExtObject::GetUndefinedValue();
    const MaLong x = kNeeds > 0 ? MaLong(Number(0)) : 0.0L;
    const MaLong y = kNeeds > 1 ? MaLong(Number(1)) : 0.0L;
    switch (Id) {
    case kMaSin:
        return MaFloat(std::sin(x));
    case kMaCos:
        return MaFloat(std::cos(x));
    case kMaTan:
        return MaFloat(std::tan(x));
    case kMaAsin:
        return MaFloat(std::asin(x));
    case kMaAcos:
        return MaFloat(std::acos(x));
    case kMaAtan:
        return MaFloat(std::atan2(x, 1.0L));
    case kMaAtan2:
        return MaFloat(std::atan2(x, MaLong(static_cast<float>(y))));
    case kMaExp:
        return MaFloat(std::exp(x));
    case kMaLog:
        return MaFloat(std::log(x));
    case kMaSqrt:
        return MaFloat(std::sqrt(x));
    case kMaPow:
        return MaFloat(std::pow(x, MaLong(static_cast<float>(y))));
    case kMaCeil:
        return MaFloat(std::ceil(x));
    case kMaFloor:
        return MaFloat(std::floor(x));
    case kMaRound:
        // Halves go away from zero: 2.5 becomes 3.0 and gives 3, while -2.5 becomes -3.0 and gives
        // -3. Not-a-number gives 0.
        return VexInteger::Create(MaTruncate(x > 0 ? x + 0.5L : x - 0.5L));
    case kMaAbs: {
        // Works on the integer reading of the argument, not on x. The negation is done unsigned
        // because negating -2147483648 as a signed int would overflow; that value comes back
        // unchanged.
        const int32_t v = VexArgs::Int(0);
        return VexInteger::Create(
            static_cast<int32_t>(v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v)));
    }
    case kMaMin:
        // x is rounded to single precision for the comparison only. When the comparison is false,
        // as with equal values or not-a-number on either side, y is the answer; max follows the
        // same rule.
        return MaFloat(MaLong(static_cast<float>(x)) < y ? x : y);
    case kMaMax:
        return MaFloat(MaLong(static_cast<float>(x)) > y ? x : y);
    default: // random
        // Multiplies the draw by 2 to the power -32, so 2147483648 gives 0.5.
        return MaFloat(MaLong(VEX_random()) * 0x1p-32L);
    }
}

// Turns a run-time id into a template instantiation by testing it against each one in turn: the
// sequence 0 to 17 stands for ids 1 to 18. An id that matches none keeps the call without
// behaviour.
template <int... Ids> VexNativeCall MaCallOf(int id, std::integer_sequence<int, Ids...>) {
    VexNativeCall call = VexClasses_noBehaviour;
    ((id == Ids + 1 ? void(call = MaCall<Ids + 1>) : void()), ...);
    return call;
}
} // namespace

VexValue* VexMathClass::Lookup(VexValue* self, const QVStringC& name) {
    if (!self) return nullptr;
    const int id = kMaTable.Find(name);
    return id ? cache.Get(id, MaCallOf(id, std::make_integer_sequence<int, kMaTan>())) : nullptr;
}
