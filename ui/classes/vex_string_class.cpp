// The members of script strings: length and the twelve methods. Positions count characters
// (code points of the UTF-8 text).
#include "ui/classes/vex_class_parts.h"
#include "ui/values/vex_array.h"

#include <cstdio>
#include <cstring>

// Resolves a member name on a script string to a value or a callable. Lookup turns the name into
// an id through a keyword table; length is computed on the spot, while another known id picks a
// native function that the cache hands out. When called, such a function reads its arguments
// through VexArgs and builds a new string, integer or array, so the receiver keeps its text. Some
// functions first convert the receiver to text and so accept other types, while the character
// methods and split insist on a real string.
VexNativeMethodCache VexStringClass::cache;

namespace {
using VexArgs::Int;
using VexArgs::Text;

enum : int {
    // Ids start at 1 because Lookup takes 0 from the table as an unknown name.
    kStrLength = 1,
    kStrCharAt,
    kStrCharCodeAt,
    kStrConcat,
    kStrFromCharCode,
    kStrIndexOf,
    kStrLastIndexOf,
    kStrSlice,
    kStrSplit,
    kStrSubstr,
    kStrSubstring,
    kStrToLowerCase,
    kStrToUpperCase,
};
constexpr VexKeywordTable::Entry kStrKeywords[] = {{"length", kStrLength},
                                                   {"charAt", kStrCharAt},
                                                   {"charCodeAt", kStrCharCodeAt},
                                                   {"concat", kStrConcat},
                                                   {"fromCharCode", kStrFromCharCode},
                                                   {"indexOf", kStrIndexOf},
                                                   {"lastIndexOf", kStrLastIndexOf},
                                                   {"slice", kStrSlice},
                                                   {"split", kStrSplit},
                                                   {"substr", kStrSubstr},
                                                   {"substring", kStrSubstring},
                                                   {"toLowerCase", kStrToLowerCase},
                                                   {"toUpperCase", kStrToUpperCase}};
const VexKeywordTable kStrTable(kStrKeywords, sizeof kStrKeywords / sizeof kStrKeywords[0]);

// Stands in for an end or a count that the script left out. In slice the clamp brings it down to
// the length, so a 5-character text sliced from 2 ends at 5.
constexpr int32_t kStrNoEnd = 9999999;

VexValue* StrUndefined() {
    return VexExtObject::GetUndefinedValue();
}
// Goes through the value's own text conversion, so a receiver that is not a string still has a
// text to work on.
QVStringC StrReceiver(VexValue* self) {
    QVStringC text;
    VexValue::ToString(self, text);
    return text;
}
VexValue* StrMake(const QVStringC& text) {
    return VexString::Create(text);
}

// The character at index: undefined below 0 and beyond the end; at the end itself the
// one-past-the-end answer (the empty text, or "0" for the code). charAt and charCodeAt read
// their receiver's own text, so any other receiver, and a call without the index, answer
// undefined.
VexValue* StrCharAt(VexValue* self, int count, bool code) {
    if (!self || !self->isString() || count < 1) return StrUndefined();
    const QVStringC& text = self->c_string()->GetString();
    const int32_t index = Int(0);
    if (index < 0) return StrUndefined();
    // The index counts characters while the buffer holds bytes, so the start of the character has
    // to be looked up. Null means the index lies beyond the end.
    const char* at = QVStringC::UTF8_GetBuffer(text.c_str(), index);
    if (!at) return StrUndefined();
    if (!code) return StrMake(QVStringC(at, *at ? QVStringC::UTF8_GetCharacterSize(at) : 0));
    char digits[16];
    // The code goes back as decimal text, not as an integer: for "A" the script gets the string
    // "65".
    std::snprintf(digits, sizeof digits, "%d", *at ? QVStringC::UTF8_GetCharacter(at) : 0);
    return StrMake(QVStringC(digits));
}
VexValue* StrCharAtCall(VexValue* self, int count) {
    return StrCharAt(self, count, false);
}
VexValue* StrCharCodeAtCall(VexValue* self, int count) {
    return StrCharAt(self, count, true);
}

// Appends the arguments' texts in order to a copy of the receiver's text; without arguments the
// result equals that text.
VexValue* StrConcat(VexValue* self, int count) {
    QVStringC out = StrReceiver(self);
    for (int k = 0; k < count; ++k)
        out.Append(Text(k));
    return StrMake(out);
}

// A code point of 0 ends nothing here: it is left out, as no text can carry it; one beyond the
// Unicode range is written as the replacement character.
VexValue* StrFromCharCode(VexValue*, int count) {
    QVStringC out;
    for (int k = 0; k < count; ++k) {
        const int32_t c = Int(k);
        if (c == 0) continue;
        // Four bytes hold the longest UTF-8 sequence. The size returned by UTF8_SetCharacter says
        // how many of them to append, so no closing zero is needed.
        char bytes[4];
        out.AppendBytes(bytes, QVStringC::UTF8_SetCharacter(bytes, c));
    }
    return StrMake(out);
}

VexValue* StrIndexOf(VexValue* self, int count) {
    if (count < 1) return StrUndefined();
    const QVStringC text = StrReceiver(self);
    const QVStringC search = Text(0);
    int32_t start = count == 2 ? Int(1) : 0;
    // A negative start searches from the first character instead of counting back from the end, as
    // slice does.
    if (start < 0) start = 0;
    return VexInteger::Create(text.UTF8_Find(search.c_str(), start));
}

// Negative positions count back from the end, then both are clamped to 0..length; an end at or
// before the start gives the empty text. For "abcdef", slice(-3, -1) becomes 3 and 5 and yields
// "de".
VexValue* StrSlice(VexValue* self, int count) {
    if (count < 1) return StrUndefined();
    const QVStringC text = StrReceiver(self);
    const int32_t length = text.UTF8_Length();
    int32_t start = Int(0);
    int32_t end = count >= 2 ? Int(1) : kStrNoEnd;
    if (start < 0) start += length;
    if (end < 0) end += length;
    start = start < 0 ? 0 : start > length ? length : start;
    end = end < 0 ? 0 : end > length ? length : end;
    return StrMake(end > start ? text.UTF8_Substring(start, end - start) : QVStringC());
}

// The second argument is a number of characters, not an end position. For "abcdef", substr(-2, 1)
// starts at 4 and yields "e".
VexValue* StrSubstr(VexValue* self, int count) {
    if (count < 1) return StrUndefined();
    const QVStringC text = StrReceiver(self);
    int32_t start = Int(0);
    const int32_t n = count >= 2 ? Int(1) : kStrNoEnd;
    if (start < 0) start += text.UTF8_Length();
    return StrMake(text.UTF8_Substring(start, n));
}

// A negative position means 0 here, and positions in the wrong order are swapped. For "abcdef",
// substring(4, -1) becomes -1 and 4, then 0 and 4, and yields "abcd".
VexValue* StrSubstring(VexValue* self, int count) {
    if (count < 1) return StrUndefined();
    const QVStringC text = StrReceiver(self);
    int32_t a = Int(0);
    int32_t b = count >= 2 ? Int(1) : kStrNoEnd;
    auto order = [&]() {
        if (b < a) {
            const int32_t t = a;
            a = b;
            b = t;
        }
    };
    order();
    if (a < 0) a = 0;
    if (b < 0) b = 0;
    order();
    return StrMake(text.UTF8_Substring(a, b - a));
}

// split reads its receiver's own text: with another receiver it answers undefined.
VexValue* StrSplit(VexValue* self, int count) {
    if (!self || !self->isString()) return StrUndefined();
    VexArray* array = VexArray::Create();
    if (!array) return nullptr;
    // Without a separator nothing is cut: the receiver itself goes in as the single element.
    if (count < 1) {
        array->SetElement(0, self);
        return array;
    }
    const QVStringC& text = self->c_string()->GetString();
    const QVStringC separator = Text(0);
    const int32_t limit = count >= 2 ? Int(1) : 999999;
    int made = 0;
    auto add = [&](const QVStringC& piece) {
        // The index moves on even when a string cannot be made, so later pieces keep their
        // positions and the limit still counts the lost one.
        if (VexString* element = VexString::Create(piece)) array->SetElement(made, element);
        ++made;
    };
    // A byte search suits UTF-8, as a well-formed separator cannot match inside a character. A
    // separator at the very end leaves an empty last piece: "a,b," split at "," gives "a", "b" and
    // "". The remainder after the limit is dropped: "a,b,c" with limit 2 gives "a" and "b".
    if (separator.Size() > 0) {
        int at = 0;
        while (made < limit) {
            const char* match = std::strstr(text.c_str() + at, separator.c_str());
            if (!match) {
                add(text.SubstringFrom(at));
                break;
            }
            const int found = static_cast<int>(match - text.c_str());
            add(text.Substring(at, found - at));
            at = found + separator.Size();
        }
    } else {
        // An empty separator cuts between characters. Stepping by the size of the whole character
        // keeps multi-byte sequences in one piece, and an empty text gives an empty array.
        for (const char* p = text.c_str(); *p && made < limit;) {
            const int n = QVStringC::UTF8_GetCharacterSize(p);
            add(QVStringC(p, n));
            p += n;
        }
    }
    return array;
}

VexValue* StrCase(VexValue* self, bool upper) {
    QVStringC text = StrReceiver(self);
    if (upper)
        text.ToUpper();
    else
        text.ToLower();
    return StrMake(text);
}
VexValue* StrToLowerCase(VexValue* self, int) {
    return StrCase(self, false);
}
VexValue* StrToUpperCase(VexValue* self, int) {
    return StrCase(self, true);
}

// A name added to the keyword table needs a case here too; without one it resolves to the shared
// no-behaviour function.
VexNativeCall StrMethod(int id) {
    switch (id) {
    case kStrCharAt:
        return StrCharAtCall;
    case kStrCharCodeAt:
        return StrCharCodeAtCall;
    case kStrConcat:
        return StrConcat;
    case kStrFromCharCode:
        return StrFromCharCode;
    case kStrIndexOf:
        return StrIndexOf;
    case kStrSlice:
        return StrSlice;
    case kStrSplit:
        return StrSplit;
    case kStrSubstr:
        return StrSubstr;
    case kStrSubstring:
        return StrSubstring;
    case kStrToLowerCase:
        return StrToLowerCase;
    case kStrToUpperCase:
        return StrToUpperCase;
    default:
        return VexClasses_noBehaviour; // lastIndexOf
    }
}
} // namespace

VexValue* VexStringClass::Lookup(VexValue* self, const QVStringC& name) {
    if (!self) return StrUndefined();
    const int id = kStrTable.Find(name);
    if (id == 0) return StrUndefined();
    // A value rather than a method, so it bypasses the cache. It counts characters: a character of
    // two bytes adds 1.
    if (id == kStrLength) return VexInteger::Create(StrReceiver(self).UTF8_Length());
    // The id is the cache key and fixes the function, so the same id must not be given a different
    // function from one call to the next.
    return cache.Get(id, StrMethod(id));
}
