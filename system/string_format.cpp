/*
 * Each argument edits an owned copy of the template in place: every unescaped placeholder of the
 * current index is cut out and replaced, then the index moves on. Arguments must therefore be
 * chained in placeholder order. The free functions build a temporary STRINGFORMAT, chain its calls
 * and copy the result out before the temporary dies.
 */
#include "system/string.h"

namespace SYSTEM {

// The argument must not be text_ itself, since it is read after text_ has been changed; the
// callers here pass a separate STRING.
void STRINGFORMAT::substitute(const STRING& argument) {
    const STRING placeholder = STRING("{").Append(STRING(index_)).Append(STRING("}"));
    int scan = 0;
    for (;;) {
        const char* found = STRING::FindSequence(text_.begin() + scan, text_.end(),
                                                 placeholder.begin(), placeholder.end());
        if (found == text_.end()) break;
        // Kept as an offset because the insertion may move the text to a larger block. With "{0}
        // and {0}" and "abc", the first hit is at 0, scan becomes 3 and the next hit is at 8.
        const int at = static_cast<int>(found - text_.begin());
        // An escaped occurrence ends the scan; it and all later ones stay as written.
        if (at > 0 && text_.begin()[at - 1] == '\\') break;
        char* position = text_.begin() + at;
        text_.EraseRange(position, position + placeholder.Length());
        text_.InsertRange(text_.begin() + at, argument.begin(), argument.end());
        scan = at + argument.Length(); // the inserted text is never searched again
    }
    // Moves on even if nothing was replaced, so an argument without a placeholder still uses up
    // its number.
    ++index_;
}

STRINGFORMAT& STRINGFORMAT::ArgText(const char* text) {
    substitute(STRING(text));
    return *this;
}

STRINGFORMAT& STRINGFORMAT::ArgString(STRING value) {
    substitute(value);
    return *this;
}

STRINGFORMAT& STRINGFORMAT::ArgInt(int value) {
    substitute(STRING(value));
    return *this;
}

STRING FormatWithInt(const STRING& templ, const int* value) {
    return STRINGFORMAT(templ).ArgInt(value ? *value : 0).Result();
}

STRING FormatWithString(const STRING& templ, const STRING& value) {
    return STRINGFORMAT(templ).ArgString(value).Result();
}

STRING FormatWithText(const STRING& templ, const char* const* text) {
    return STRINGFORMAT(templ).ArgText(text ? *text : nullptr).Result();
}

STRING FormatWithTwoInts(const STRING& templ, const int* a, const int* b) {
    return STRINGFORMAT(templ).ArgInt(a ? *a : 0).ArgInt(b ? *b : 0).Result();
}

STRING FormatWithTwoStrings(const STRING& templ, const STRING& a, const STRING& b) {
    return STRINGFORMAT(templ).ArgString(a).ArgString(b).Result();
}

STRING FormatWithThreeStrings(const STRING& templ, const STRING& a, const STRING& b,
                              const STRING& c) {
    return STRINGFORMAT(templ).ArgString(a).ArgString(b).ArgString(c).Result();
}

STRING FormatWithFourStrings(const STRING& templ, const STRING& a, const STRING& b, const STRING& c,
                             const STRING& d) {
    return STRINGFORMAT(templ).ArgString(a).ArgString(b).ArgString(c).ArgString(d).Result();
}

STRING FormatWithStringAndInt(const STRING& templ, const STRING& a, int b) {
    return STRINGFORMAT(templ).ArgString(a).ArgInt(b).Result();
}

STRING FormatWithStringAndTwoInts(const STRING& templ, const STRING& a, int b, int c) {
    return STRINGFORMAT(templ).ArgString(a).ArgInt(b).ArgInt(c).Result();
}

} // namespace SYSTEM
