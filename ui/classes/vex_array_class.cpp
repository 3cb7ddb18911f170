// The members of script arrays: length, element names, and the twelve methods.
#include "ui/classes/vex_class_parts.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/values/vex_array.h"
#include "ui/values/vex_host.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Answers reads and writes of named members on script arrays. Lookup turns a name into the length,
// a cached native method, an element or a member of the array's own, in that order; Set stores
// elements by number. A native method gets the array as self and the argument count, and reads its
// arguments through VexArgs, with 0 the first. The methods share no state beyond the method cache,
// and both sorts run through one quick sort steered by an ArrOrder.
VexNativeMethodCache VexArrayClass::cache;

namespace {
using VexArgs::At;
using VexArgs::Int;

// Ids start at 1 because Lookup takes 0 from the keyword table to mean that the name is no
// keyword. The same ids key the method cache.
enum : int {
    kArrLength = 1,
    kArrConcat,
    kArrJoin,
    kArrPop,
    kArrPush,
    kArrShift,
    kArrUnshift,
    kArrReverse,
    kArrSort,
    kArrSplice,
    kArrSlice,
    kArrSortOn,
    kArrToString,
};
constexpr VexKeywordTable::Entry kArrKeywords[] = {
    {"length", kArrLength},    {"concat", kArrConcat},   {"join", kArrJoin},
    {"pop", kArrPop},          {"push", kArrPush},       {"shift", kArrShift},
    {"unshift", kArrUnshift},  {"reverse", kArrReverse}, {"sort", kArrSort},
    {"splice", kArrSplice},    {"slice", kArrSlice},     {"sortOn", kArrSortOn},
    {"toString", kArrToString}};
const VexKeywordTable kArrTable(kArrKeywords, sizeof kArrKeywords / sizeof kArrKeywords[0]);

VexValue* ArrUndefined() {
    return VexExtObject::GetUndefinedValue();
}
// Null when the value is missing or not an array; the methods rely on this check before they touch
// self.
VexArray* ArrOf(VexValue* v) {
    return v && v->isArray() ? static_cast<VexArray*>(v->c_object()) : nullptr;
}
QVStringC ArrText(VexValue* v) {
    QVStringC text;
    VexValue::ToString(v, text);
    return text;
}

// A leading decimal number: optional white space and sign, then digits (0 when there are none).
int32_t ArrLeadingNumber(const char* s, const char** end) {
    // The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    int64_t n = 0;
    while (*s >= '0' && *s <= '9') {
        // Once n reaches INT32_MAX or more it stops growing, so the 64-bit sum cannot overflow,
        // while the remaining digits are still consumed and end lands past them. "99999999999"
        // stops at 9999999999 and is clamped below to 2147483647.
        if (n < INT32_MAX) n = n * 10 + (*s - '0');
        ++s;
    }
    if (end) *end = s;
    if (n > INT32_MAX) n = INT32_MAX;
    return static_cast<int32_t>(negative ? -n : n);
}
// True when the whole (non-empty) name is a base-10 integer.
bool ArrWholeNumber(const QVStringC& name, int32_t* index) {
    if (name.Size() == 0) return false;
    const char* s = name.c_str();
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    if (*s == '-' || *s == '+') ++s;
    // ArrLeadingNumber gives 0 for a text without digits, so a digit is required here first;
    // otherwise a bare "-" would pass as element 0.
    if (*s < '0' || *s > '9') return false;
    const char* end = nullptr;
    *index = ArrLeadingNumber(name.c_str(), &end);
    // Anything left after the digits disqualifies the name: "12" is element 12, "12px" is not an
    // element.
    return *end == 0;
}

// Array arguments are flattened one level and others appended whole: [1,2] with 3 and [4,[5]]
// gives [1,2,3,4,[5]]. The source array is left as it was.
VexValue* ArrConcat(VexValue* self, int count) {
    VexArray* a = ArrOf(self);
    if (!a) return ArrUndefined();
    VexArray* out = VexArray::Create();
    if (!out) return nullptr;
    int n = 0;
    for (int k = 0; k < a->Length(); ++k)
        out->SetElement(n++, a->GetElement(k));
    for (int arg = 0; arg < count; ++arg) {
        VexValue* v = At(arg);
        if (VexArray* b = ArrOf(v)) {
            for (int k = 0; k < b->Length(); ++k)
                out->SetElement(n++, b->GetElement(k));
        } else {
            out->SetElement(n++, v);
        }
    }
    return out;
}

// Also serves toString. The separator is a comma unless an argument is given.
VexValue* ArrJoin(VexValue* self, int count) {
    VexArray* a = ArrOf(self);
    if (!a) return ArrUndefined();
    const QVStringC separator = count > 0 ? VexArgs::Text(0) : QVStringC(",");
    return VexString::Create(a->Join(separator.c_str()));
}

// The element leaves the array with the array's reference handed to the result: it is
// released at the end of the current action unless something keeps it.
VexValue* ArrTake(VexArray* a, int index) {
    VexValue* v = a->GetElement(index);
    v->AddRef();
    return v;
}
// Drops the reference ArrTake added. Call it only after the array has let go of the element, since
// until then that reference is what keeps the value alive through the Resize.
VexValue* ArrHandOver(VexValue* v) {
    v->Release();
    return v;
}

VexValue* ArrPop(VexValue* self, int) {
    VexArray* a = ArrOf(self);
    if (!a || a->Length() == 0) return ArrUndefined();
    VexValue* v = ArrTake(a, a->Length() - 1);
    a->Resize(a->Length() - 1);
    return ArrHandOver(v);
}

VexValue* ArrPush(VexValue* self, int count) {
    VexArray* a = ArrOf(self);
    if (!a) return ArrUndefined();
    // The length is read again for each argument, so each lands just past the last. When a store
    // fails, the elements already pushed stay.
    for (int k = 0; k < count; ++k)
        if (!a->SetElement(a->Length(), At(k))) return nullptr;
    return VexInteger::Create(a->Length());
}

VexValue* ArrShift(VexValue* self, int) {
    VexArray* a = ArrOf(self);
    if (!a || a->Length() == 0) return ArrUndefined();
    VexValue* v = ArrTake(a, 0);
    // Slot 0 is emptied before the others slide down over it; the Resize then drops the spare slot
    // at the end.
    a->SetElement(0, nullptr);
    a->MoveSlots(1, 0, a->Length() - 1);
    a->Resize(a->Length() - 1);
    return ArrHandOver(v);
}

VexValue* ArrUnshift(VexValue* self, int count) {
    VexArray* a = ArrOf(self);
    if (!a) return ArrUndefined();
    if (count > 0) {
        const int old = a->Length();
        if (!a->Resize(old + count)) return nullptr;
        // The old elements move up first to free the front slots, and the arguments keep their
        // order: [c] with a and b becomes [a,b,c].
        a->MoveSlots(0, count, old);
        for (int k = 0; k < count; ++k)
            a->SetElement(k, At(k));
    }
    return VexInteger::Create(a->Length());
}

VexValue* ArrReverse(VexValue* self, int) {
    VexArray* a = ArrOf(self);
    if (!a) return ArrUndefined();
    for (int i = 0, j = a->Length() - 1; i < j; ++i, --j)
        a->SwapSlots(i, j);
    return self;
}

// The two orders of sort and sortOn. A compare function is called with (a, b) and its result
// read as an integer; it may change the array while it runs, so every access is bounded by the
// length as it is then.
struct ArrOrder {
    VexValue* function = nullptr; // sort with a compare function
    QVStringC field;              // sortOn
    bool byField = false;
};

// Orders by text even for numbers, so 10 comes before 9.
int ArrCompareTexts(VexValue* a, VexValue* b) {
    const QVStringC ta = ArrText(a);
    const QVStringC tb = ArrText(b);
    return std::strcmp(ta.c_str(), tb.c_str()) < 0 ? -1 : std::strcmp(ta.c_str(), tb.c_str()) > 0;
}

// Pairs of objects compare by the member called field, pairs of arrays by the element at that
// number. A missing member or a mixed pair counts as equal.
int ArrCompareOn(const QVStringC& field, VexValue* a, VexValue* b) {
    if (a->isObject() && b->isObject()) {
        VexValue* ma = a->c_object()->Lookup(field);
        VexValue* mb = b->c_object()->Lookup(field);
        if (!ma || !mb) return 0;
        return ArrCompareTexts(ma, mb);
    }
    if (a->isArray() && b->isArray()) {
        const int32_t index = ArrLeadingNumber(field.c_str(), nullptr);
        return ArrCompareTexts(ArrOf(a)->GetElement(index), ArrOf(b)->GetElement(index));
    }
    return 0;
}

int ArrCall(VexValue* function, VexValue* a, VexValue* b) {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    const int depth = interp->StackDepth();
    // Pushed in reverse so that a is on top as the first argument. If a push fails, whatever did
    // go on is popped and the pair counts as equal.
    if (!interp->stackPush(b) || !interp->stackPush(a)) {
        interp->stackPop(interp->StackDepth() - depth);
        return 0;
    }
    VexActionInterpreter::CallFunctionValue(VexNone::Get(), function, 2, nullptr);
    int result = 0;
    // The stack is cut back to its depth before the call, whatever the function left there; with
    // no result the pair counts as equal.
    if (interp->StackDepth() > depth) {
        result = VexValue::ToInteger(interp->stackAt(0));
        interp->stackPop(interp->StackDepth() - depth);
    }
    return result;
}

int ArrCompare(const ArrOrder& order, VexValue* a, VexValue* b) {
    if (order.byField) return ArrCompareOn(order.field, a, b);
    if (order.function) return ArrCall(order.function, a, b);
    return ArrCompareTexts(a, b);
}

// An unstable quick sort over the slots (the smaller side recursed, the larger looped).
void ArrQuickSort(VexArray* a, const ArrOrder& order, int lo, int hi) {
    while (lo < hi && hi < a->Length()) {
        const int mid = lo + (hi - lo) / 2;
        // The middle element becomes the pivot and waits at hi. Slots from lo up to store hold
        // elements less than it. [3,1,2] becomes [3,2,1], nothing is below 1, and the final swap
        // puts 1 in slot 0.
        a->SwapSlots(mid, hi);
        int store = lo;
        for (int i = lo; i < hi && hi < a->Length(); ++i) {
            if (ArrCompare(order, a->GetElement(i), a->GetElement(hi)) < 0) {
                // The compare function may just have shortened the array, so hi is checked again
                // before slots are swapped.
                if (hi >= a->Length()) return;
                a->SwapSlots(i, store++);
            }
        }
        if (hi >= a->Length()) return;
        a->SwapSlots(store, hi);
        // Recursing into the smaller part keeps the recursion depth logarithmic, even when the
        // pivots split badly.
        if (store - lo < hi - store) {
            ArrQuickSort(a, order, lo, store - 1);
            lo = store + 1;
        } else {
            ArrQuickSort(a, order, store + 1, hi);
            hi = store - 1;
        }
    }
}

void ArrSortWith(VexArray* a, const ArrOrder& order) {
    // Held for the whole sort, because a compare function could drop the script's last reference
    // to the array. An empty array gives hi = -1 and the loop never starts.
    a->AddRef();
    ArrQuickSort(a, order, 0, a->Length() - 1);
    a->Release();
}

// A compare function must be a function: anything else sorts nothing.
VexValue* ArrSort(VexValue* self, int count) {
    VexArray* a = ArrOf(self);
    if (!a) return ArrUndefined();
    ArrOrder order;
    if (count > 0) {
        VexValue* function = At(0);
        if (!function->isNativeFunction() && !function->isScriptFunction()) {
            VexHost_trace("Vex: Array.sort: the compare function is not a function\n");
            return ArrUndefined();
        }
        order.function = function;
        function->AddRef();
        ArrSortWith(a, order);
        function->Release();
        return ArrUndefined();
    }
    ArrSortWith(a, order);
    return ArrUndefined();
}

VexValue* ArrSortOn(VexValue* self, int count) {
    VexArray* a = ArrOf(self);
    if (!a || count < 1) return ArrUndefined();
    ArrOrder order;
    order.byField = true;
    order.field = VexArgs::Text(0);
    ArrSortWith(a, order);
    return ArrUndefined();
}

// A start still negative after adding the length counts from 0; a negative delete count
// removes nothing.
VexValue* ArrSplice(VexValue* self, int count) {
    VexArray* a = ArrOf(self);
    if (!a || count < 1) return ArrUndefined();
    const int length = a->Length();
    int32_t start = Int(0);
    if (start < 0) start += length;
    if (start < 0) start = 0;
    int32_t n = count >= 2 ? Int(1) : length - start;
    if (n < 0) n = 0;
    // Limits the delete count to what lies after start: with length 5, start -2 becomes 3, and a
    // count of 10 removes 2.
    const int removed = start >= length ? 0 : (length - start < n ? length - start : n);
    for (int k = 0; k < removed; ++k)
        a->SetElement(start + k, nullptr);
    a->MoveSlots(start + removed, start, length - start - removed);
    a->Resize(length - removed);
    if (count > 2) {
        const int items = count - 2;
        const int at = start < a->Length() ? start : a->Length();
        const int old = a->Length();
        if (!a->Resize(old + items)) return self;
        // Opens a gap for the new items at the cut. Splicing [a,b,c,d,e] with 1, 2, x first closes
        // up to [a,d,e], then gives [a,x,d,e]. The result is the changed array itself, not the
        // removed elements.
        a->MoveSlots(at, at + items, old - at);
        for (int k = 0; k < items; ++k)
            a->SetElement(at + k, At(k + 2));
    }
    return self;
}

VexValue* ArrSlice(VexValue* self, int count) {
    VexArray* a = ArrOf(self);
    if (!a) return ArrUndefined();
    const int length = a->Length();
    int32_t start = 0;
    if (count >= 1) {
        start = Int(0);
        if (start < 0) start += length;
    }
    int32_t end = length;
    if (count >= 2) {
        end = Int(1);
        if (end < 0)
            end += length;
        else if (end > length)
            end = length;
    }
    // A start still negative after adding the length gives undefined here, where splice counts
    // from 0. With length 5, a start of -2 copies elements 3 and 4, a start of 5 gives an empty
    // array, and 7 gives undefined.
    if (end < start || start < 0 || end < 0) return ArrUndefined();
    VexArray* out = VexArray::Create();
    if (!out) return nullptr;
    for (int k = start; k < end; ++k)
        out->SetElement(k - start, a->GetElement(k));
    return out;
}

VexNativeCall ArrMethod(int id) {
    switch (id) {
    case kArrConcat:
        return ArrConcat;
    case kArrPop:
        return ArrPop;
    case kArrPush:
        return ArrPush;
    case kArrShift:
        return ArrShift;
    case kArrUnshift:
        return ArrUnshift;
    case kArrReverse:
        return ArrReverse;
    case kArrSort:
        return ArrSort;
    case kArrSplice:
        return ArrSplice;
    case kArrSlice:
        return ArrSlice;
    case kArrSortOn:
        return ArrSortOn;
    // A new method id needs its own case above, or it will silently run join.
    default:
        return ArrJoin; // join and toString
    }
}
} // namespace

// Keywords win over the array's own members of the same name. Null is returned for a self that is
// not an array; an unknown name on an array gives undefined.
VexValue* VexArrayClass::Lookup(VexValue* self, const QVStringC& name) {
    VexArray* a = ArrOf(self);
    if (!a) return nullptr;
    int id = kArrTable.Find(name);
    if (id == kArrLength) return VexInteger::Create(a->Length());
    if (id == kArrToString) id = kArrJoin; // one function serves both names
    if (id != 0) return cache.Get(id, ArrMethod(id));
    int32_t index = 0;
    if (ArrWholeNumber(name, &index)) return a->GetElement(index);
    VexValue* own = a->Lookup(name);
    return own ? own : ArrUndefined();
}

bool VexArrayClass::Set(VexValue* self, const QVStringC& name, VexValue* value) {
    VexArray* a = ArrOf(self);
    if (!a) return false;
    const int32_t index = ArrLeadingNumber(name.c_str(), nullptr);
    // A leading number of 0 may just mean that the name has no digits, so it counts only when the
    // name starts with "0". "length" is therefore refused, while "12" goes to element 12.
    if (index == 0 && name[0] != '0') return false;
    // A null value is stored as VexNone. A failed store is traced, and the call still returns
    // true.
    if (index >= 0 && !a->SetElement(index, value ? value : VexNone::Get()))
        VexHost_trace("Vex: array element %d not stored\n", index);
    return true;
}
