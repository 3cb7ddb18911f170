// Conversions of values to integers, floats and text, the numeric-text test, and the text forms
// of objects.
#include "ui/values/vex_convert.h"

#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_target_path.h"
#include "ui/values/vex_array.h"
#include "ui/values/vex_host.h"
#include "ui/values/vex_object.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// A decimal integer text as the C library reads it, held to 32 bits (a text beyond the range
// gives the nearest end of the range).
int32_t VexTextToInteger(const char* text) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Truncation toward zero as the processor's conversion gives it: NaN and values outside the
// 32-bit range give the integer indefinite value 0x80000000.
int32_t VexTruncate(float f) {
    if (std::isnan(f) || f >= 2147483648.0f || f < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

bool VexIsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Appends the text with every byte but letters and digits (and, for variables texts, "-_.*")
// written as "%" and hexadecimal digits. Variables texts always take two digits, as the pair
// decoder reads them, so that "&", "=", "%" and "+" survive; escape() writes bytes below 16 with
// one digit, as scripts expect of it.
void VexAppendEscaped(QVStringC& out, const QVStringC& text, bool variablesText) {
    for (int i = 0; i < text.Size(); ++i) {
        const unsigned c = text[i];
        if (std::isalnum(static_cast<int>(c)) ||
            (variablesText && (c == '-' || c == '_' || c == '.' || c == '*'))) {
            const char byte = static_cast<char>(c);
            out.AppendBytes(&byte, 1);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, variablesText ? "%%%02X" : "%%%X", c);
            out.Append(hex);
        }
    }
}

void VexAppendPair(QVStringC& out, const QVStringC& name, VexValue* value, bool escaped = false) {
    QVStringC text;
    VexValue::ToString(value, text);
    if (escaped) {
        VexAppendEscaped(out, name, true);
        out.Append("=");
        VexAppendEscaped(out, text, true);
    } else {
        out.Append(name);
        out.Append("=");
        out.Append(text);
    }
    out.Append("&");
}
} // namespace

int32_t VexValue::ToInteger(VexValue* value) {
    if (!value || !value->getIsDefined()) return 0;
    switch (value->getVtblIndex()) {
    case VEX_KIND_STRING:
        return VexTextToInteger(value->c_string()->GetString().c_str());
    case VEX_KIND_BOOLEAN:
        return value->c_boolean()->GetBool() ? 1 : 0;
    case VEX_KIND_FLOAT:
        return VexTruncate(value->c_float()->GetFloat());
    case VEX_KIND_INTEGER:
        return value->c_integer()->GetInt();
    default:
        return 0;
    }
}

float VexValue::ToFloat(VexValue* value) {
    if (!value || !value->getIsDefined()) return 0.0f;
    switch (value->getVtblIndex()) {
    case VEX_KIND_STRING:
        return static_cast<float>(std::atof(value->c_string()->GetString().c_str()));
    case VEX_KIND_BOOLEAN:
        return value->c_boolean()->GetBool() ? 1.0f : 0.0f;
    case VEX_KIND_FLOAT:
        return value->c_float()->GetFloat();
    case VEX_KIND_INTEGER:
        return static_cast<float>(value->c_integer()->GetInt());
    default:
        return 0.0f;
    }
}

void VexValue::ToString(VexValue* value, QVStringC& out) {
    if (!value || !value->getIsDefined()) {
        out.Clear();
        return;
    }
    const uint32_t kind = value->getVtblIndex();
    switch (kind) {
    case VEX_KIND_STRING:
        out = value->c_string()->GetString();
        return;
    case VEX_KIND_BOOLEAN:
        out = QVStringC(value->c_boolean()->GetBool() ? "true" : "false");
        return;
    case VEX_KIND_FLOAT: {
        const float f = value->c_float()->GetFloat();
        if (std::fmod(f, 1.0f) == 0.0f) {
            // Whole numbers beyond the 32-bit range print their own digits, not a wrapped value.
            if (f >= -2147483648.0f && f < 2147483648.0f)
                out.Format("%d", static_cast<int>(f));
            else
                out.Format("%.0f", static_cast<double>(f));
        } else {
            out.Format("%f", static_cast<double>(f));
        }
        return;
    }
    case VEX_KIND_INTEGER:
        out.Format("%d", value->c_integer()->GetInt());
        return;
    case VEX_KIND_NATIVE_FUNCTION:
        out.Format("[native function 0x%08x]",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(value) & 0xFFFFFFFFu));
        return;
    case VEX_KIND_SCRIPT_FUNCTION:
        out = QVStringC("[function]");
        return;
    case VEX_KIND_SOUND:
        out = QVStringC("[sound]");
        return;
    case VEX_KIND_PROTOTYPE:
        out = QVStringC("[object (prototype)]");
        return;
    case VEX_KIND_ARRAY:
        if (value->getIsDefined()) {
            out = static_cast<VexArray*>(value->c_object())->Join(",");
            return;
        }
        break;
    case VEX_KIND_MOVIE_CLIP:
        out = QVStringC("[MovieClip]");
        return;
    case VEX_KIND_REGISTER:
        out = QVStringC("[register]");
        return;
    case VEX_KIND_LOOKUP:
        out = QVStringC("[lookup]");
        return;
    case VEX_KIND_EXTERN:
        out = QVStringC("[extern]");
        return;
    default:
        break;
    }
    if (value->isCIH(false)) {
        VexTargetPath::Dotted(value->c_cih(false), out);
        return;
    }
    // Arrays and dates have their own texts with their classes; every other object kind
    // (frame stacks, Mouse, XML, LoadVars, the global extension object and the rest) prints
    // as an object: none of them carries a display path.
    out = QVStringC("[object]");
}

bool VexValue::ToText(VexValue* value, char* buffer, size_t bufferSize) {
    if (!buffer || bufferSize == 0) return false;
    QVStringC text;
    ToString(value, text);
    size_t n = static_cast<size_t>(text.Size());
    const bool whole = n < bufferSize;
    if (!whole) {
        n = bufferSize - 1;
        // Cut before a character that would not fit whole.
        while (n > 0 && (static_cast<unsigned char>(text.c_str()[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(buffer, text.c_str(), n);
    buffer[n] = 0;
    return whole;
}

bool VexValue::IsNotNumeric(VexValue* value) {
    if (!value) return false;
    if (value->isInteger() || value->isFloat()) return false;
    if (value->getVtblIndex() != VEX_KIND_STRING) return value->getIsDefined() && !value->isNone();
    if (!value->getIsDefined()) return false;
    const QVStringC& text = value->c_string()->GetString();
    const int n = text.Size();
    if (n == 0) return true;
    const char* s = text.c_str();
    const char last = s[n - 1];
    const char first = s[0];
    if (!(VexIsDigit(last) || last == '+' || last == '-' || last == '.' || last == 'e'))
        return true;
    if (!(VexIsDigit(first) || first == '+' || first == '-' || first == '.')) return true;
    bool seenDot = false;
    for (int i = 1; i < n; ++i) {
        const char c = s[i];
        if (VexIsDigit(c)) continue;
        if (c == '.') {
            if (seenDot) return true;
            seenDot = true;
            continue;
        }
        if (c == 'e') {
            if (i + 1 < n) {
                const char next = s[i + 1];
                if (!(VexIsDigit(next) || next == '+' || next == '-')) return true;
                ++i;
            }
            continue;
        }
        return true;
    }
    return false;
}

namespace {

// Calls `visit` with every named member of an object's member hash (none for an undefined value).
template <class Visit> void VexForEachNamedMember(VexValue* value, Visit visit) {
    VexHash* hash = value && value->getIsDefined() ? value->GetMemberHash() : nullptr;
    if (!hash || hash->table.IsEmpty()) return;
    const VexHashItem* items = hash->table.Items();
    for (int i = 0; i < hash->table.Capacity(); ++i) {
        const VexHashItem& item = items[i];
        if (item.key.IsValid() && !item.key.IsEmpty()) visit(item);
    }
}

} // namespace

QVStringC VexObject::MembersToText(VexValue* value) {
    QVStringC out;
    VexForEachNamedMember(value, [&](const VexHashItem& item) {
        if (VexIsProtoName(item.key) || VexIsPrototypeName(item.key)) return;
        VexAppendPair(out, item.key, VexTagged_value(item.value), true);
    });
    out.RemoveSuffix("&");
    return out;
}

QVStringC VexObject::ComponentParamsToText(VexValue* value) {
    QVStringC out;
    VexForEachNamedMember(value, [&](const VexHashItem& item) {
        if (item.key[0] != '_') return;
        if (item.key.EqualNoCase("__proto__") || item.key.EqualNoCase("_type")) return;
        VexValue* member = VexTagged_value(item.value);
        if (member && member->isNativeFunction()) return;
        VexAppendPair(out, item.key, member);
    });
    out.RemoveSuffix("&");
    return out;
}

void VexUrlEscape(QVStringC& text) {
    QVStringC out;
    out.Reserve(text.Size() * 3);
    VexAppendEscaped(out, text, false);
    text = out.Size() ? out : QVStringC();
}

void VexUrlUnescape(QVStringC& text) {
    QVStringC out;
    out.Reserve(text.Size());
    const char* s = text.c_str();
    const int n = text.Size();
    for (int i = 0; i < n; ++i) {
        char c = s[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 2 < n) {
            const char digits[3] = {s[i + 1], s[i + 2], 0};
            c = static_cast<char>(std::strtoul(digits, nullptr, 16));
            i += 2;
        }
        out.AppendBytes(&c, 1);
    }
    text = out.Size() ? out : QVStringC();
}

const char* VexParseQueryPair(const char* text, QVStringC& name, QVStringC& value) {
    name.Clear();
    value.Clear();
    if (!text) return nullptr;
    const char* end = text;
    const char* equals = nullptr;
    for (; *end && *end != '&'; ++end)
        if (*end == '=') equals = end;
    if (!equals) return nullptr;
    name = QVStringC(text, static_cast<int>(equals - text));
    value = QVStringC(equals + 1, static_cast<int>(end - equals - 1));
    VexUrlUnescape(name);
    VexUrlUnescape(value);
    return *end == '&' ? end + 1 : end;
}

bool VexExtern::SetMember(VexValue*, const QVStringC& name, VexValue* value) {
    const VexUserFunctions* host = VexHost_table();
    QVStringC text;
    VexValue::ToString(value, text);
    if (host && host->ExternAssign)
        host->ExternAssign(name.c_str(), text.c_str());
    else
        VexHost_trace("Vex: extern.%s not handled: no host\n", name.c_str());
    return true;
}
