/*
 * Turns text requests such as "name?a=1&b=2" into calls of registered C++ functions and turns
 * their results back into reply text. A request is cut into a name and arguments, the name is
 * looked up in a table that sorts itself on the first lookup after a registration, and the row's
 * adapter converts the arguments by position, calls the body and writes the reply. Replies with
 * several fields are collected through a result handle and serialized at the end. Natives and
 * external commands have separate tables, and a command handler receives the parsed request itself
 * instead of converted arguments.
 */
#include "frontend/native_table.h"

#include "system/text_conversion.h"

#include "platform/error.h"
#include "platform/mem/mem.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

// The registry of the program's natives lives in its own file; calling into it here keeps its
// registrations in every program that can call a native.
void GUI_linkNativeRegistry();

namespace native_table_detail {

// Storage for the two tables is fixed here, so registering a row allocates nothing and the
// capacity is a hard limit.
GuiNativeTable::Row gNativeRows[GuiNativeTable::kNativeRows];
GuiNativeTable::Row gCommandRows[GuiNativeTable::kCommandRows];
GuiNativeTable gNatives(gNativeRows, GuiNativeTable::kNativeRows);
GuiNativeTable gCommands(gCommandRows, GuiNativeTable::kCommandRows);

const char kEmpty[] = "";
// Requests the adapters refused, for the tools that send requests of their own.
std::atomic<int> gRefusedRequests{0};

// Folds ASCII letters only; other bytes compare by their unsigned value, so the sort order does
// not depend on a locale or on the sign of char.
int lowerOf(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Returns 0 only when both strings end together; a prefix sorts before the longer name because its
// NUL is the smaller byte. Sorting and searching a table must both use this order, or the binary
// search misses rows.
int compareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int d =
            lowerOf(static_cast<unsigned char>(*a)) - lowerOf(static_cast<unsigned char>(*b));
        if (d != 0 || !*a) return d;
    }
}

// The hash the property names are kept by (the game's hash table's): h * 33 + byte from 5381,
// over the name and its terminating NUL.
uint32_t nameHash(const char* name) {
    // The do loop mixes in the NUL as well, so even an empty name gets one round: 5381 * 33 + 0 =
    // 177573. The uint32_t arithmetic wraps by design of the type.
    uint32_t h = 5381;
    const char* p = name;
    do {
        h = h * 33 + static_cast<unsigned char>(*p);
    } while (*p++);
    return h;
}

// Works on a copy, so the caller's text keeps its unescaped form.
SYSTEM::STRING escaped(const char* text) {
    SYSTEM::STRING s(text);
    EscapeResultValue(s);
    return s;
}

// Returns -1 for anything else, including the NUL, which lets the decoder stop before it reads
// past the end of its text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%" and two hex digits become the byte they name; a "%" without them stays as it is.
void unescapeInPlace(char* text) {
    char* out = text;
    for (const char* in = text; *in; ++in) {
        // The second digit is read only when the first is valid, so a "%" at the very end never
        // reads beyond the NUL.
        const int hi = in[0] == '%' ? hexDigit(in[1]) : -1;
        const int lo = hi >= 0 ? hexDigit(in[2]) : -1;
        // "%00" is left as three characters, since a decoded NUL would end the value early.
        if (lo >= 0 && (hi | lo) != 0) {
            *out++ = char(hi * 16 + lo);
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = 0;
}

// The returned buffer comes from MEM_alloc and belongs to the caller; it is null when the
// allocation fails.
char* newText(const SYSTEM::STRING& text) {
    const int n = text.Length();
    char* out = static_cast<char*>(MEM_alloc("SYSTEM::STRING", n + 1, 0));
    if (!out) return nullptr;
    std::memcpy(out, text.c_str(), size_t(n) + 1);
    return out;
}

} // namespace native_table_detail

using namespace native_table_detail;

// ---- Requests ------------------------------------------------------------------------------

GuiNativeRequest::GuiNativeRequest(const char* text) : request_(text) {
    const char* t = request_.c_str();
    const int length = request_.Length();
    const char* question = std::strchr(t, '?');
    if (!question) {
        name_ = request_;
        return;
    }
    // Counts one argument for the first "?" and one more for each "&" that has text after it. The
    // "?" assigns instead of adding, which drops any "&" counted inside the name. For "f?a=1&b=2&"
    // the count is 2.
    for (int i = 0; i < length; ++i) {
        if (t[i] == '?' && t + i == question)
            argCount_ = 1;
        else if (t[i] == '&' && i + 1 < length)
            ++argCount_;
    }
    // One block holds the records first, where they are aligned, and then the text copy with its
    // NUL; the destructor therefore has a single block to free.
    const size_t recordBytes = sizeof(Arg) * size_t(argCount_);
    block_ = MEM_alloc("GUI::temp URL buf", int(recordBytes + size_t(length) + 1), MEMTYPE_HIGH);
    if (!block_) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - no room to parse the request %s\n", t);
        // An empty name and a zero count leave a request that carries nothing, instead of one with
        // a name but lost arguments.
        name_ = SYSTEM::STRING();
        argCount_ = 0;
        return;
    }
    args_ = static_cast<Arg*>(block_);
    text_ = static_cast<char*>(block_) + recordBytes;
    std::memcpy(text_, t, size_t(length) + 1);
    for (int k = 0; k < argCount_; ++k)
        args_[k] = Arg{kEmpty, kEmpty};
    // Cut in place: "?" and every separating "&" end a piece and start an argument's name, "="
    // starts its value. A trailing "&" separates nothing and is cut off. More "=" than counted
    // arguments (a value holding "=") stay in the value.
    int j = 0;
    // Until the first "?" is met, "&" and "=" belong to the name and are skipped.
    bool started = false;
    for (int i = 0; i < length; ++i) {
        char& c = text_[i];
        if (c == '?' && !started) {
            started = true;
            c = 0;
            args_[0].argName = &c + 1;
        } else if (!started) {
            continue;
        } else if (c == '=' && j < argCount_) {
            // Ends the argument's name and opens its value, then moves to the next record. In
            // "f?a=1&b=2" the first "=" fills record 0 and the "&" after it already names record
            // 1.
            c = 0;
            args_[j].value = &c + 1;
            ++j;
        } else if (c == '&') {
            c = 0;
            // j has moved on only if the previous piece had an "=". In "f?a&b=2" it has not, so
            // "b" replaces "a" in record 0, and one argument is filled although two were counted.
            if (i + 1 < length && j < argCount_) args_[j].argName = &c + 1;
        }
    }
    // Keeps the number of "=" found beside the number of pieces in argCount_; argumentsPresent
    // compares the two to notice an argument without "=". Decoding waits until the cutting is
    // done, so a decoded "&" cannot split a value.
    filled_ = j;
    // The "?" is a NUL by now, so the copy takes just the part before it.
    name_ = text_;
    // Values come escaped as replies are ("%26" for "&"): decoded in place, they shrink.
    for (int k = 0; k < filled_; ++k)
        unescapeInPlace(const_cast<char*>(args_[k].value));
}

GuiNativeRequest::~GuiNativeRequest() {
    if (block_) MEM_free(block_);
}

// An index outside the filled arguments gives an empty text and not null, so callers can convert
// the result without a check.
const char* GuiNativeRequest::Value(int k) const {
    return k >= 0 && k < filled_ ? args_[k].value : kEmpty;
}

const char* GuiNativeRequest::ArgName(int k) const {
    return k >= 0 && k < filled_ ? args_[k].argName : kEmpty;
}

// Ignores case and returns the first match. Null means the argument is absent, which differs from
// an argument present with an empty value.
const char* GuiNativeRequest::FindArg(const char* argName) const {
    if (!argName) return nullptr;
    for (int k = 0; k < filled_; ++k)
        if (compareNoCase(args_[k].argName, argName) == 0) return args_[k].value;
    return nullptr;
}

// ---- Argument helpers ----------------------------------------------------------------------

int ParseIntArg(const SYSTEM::STRING& text) {
    const char* p = text.c_str();
    const bool negative = *p == '-';
    if (negative) ++p;
    if (!*p) return 0;
    int64_t v = 0;
    for (; *p; ++p) {
        // The limit check runs after each digit, so the 64-bit value stays small enough for the
        // next step. A negative number may go one further: "-2147483648" is accepted, "2147483648"
        // gives 0.
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + (*p - '0');
        // A number the 32-bit value cannot hold is no number, rather than a wrapped one.
        if (v > int64_t(INT_MAX) + (negative ? 1 : 0)) return 0;
    }
    return int(negative ? -v : v);
}

// Reads plain decimals without an exponent; any other character makes the result 0. The point is
// "." whatever the locale.
float ParseFloatArg(const SYSTEM::STRING& text) {
    const char* p = text.c_str();
    const bool negative = *p == '-';
    if (negative) ++p;
    float whole = 0.0f;
    for (; *p && *p != '.'; ++p) {
        if (*p < '0' || *p > '9') return 0.0f;
        whole = whole * 10.0f + float(*p - '0');
    }
    float fraction = 0.0f;
    if (*p == '.') {
        // The digits after the point are checked first and then folded from the right: for
        // "12.25", 5 gives 0.5, then (2 + 0.5) * 0.1 gives 0.25, and the sum is 12.25.
        const char* first = ++p;
        const char* last = first + std::strlen(first);
        for (const char* q = first; q < last; ++q)
            if (*q < '0' || *q > '9') return 0.0f;
        for (const char* q = last; q > first; --q)
            fraction = (float(q[-1] - '0') + fraction) * 0.1f;
    }
    const float v = whole + fraction;
    return negative ? -v : v;
}

// Replaces the characters that structure requests and replies. Since "%" is among them, escaping a
// text twice changes it again: "&" becomes "%26" and then "%2526". Each value must pass through
// here once.
void EscapeResultValue(SYSTEM::STRING& text) {
    // Both lists are parallel: the position of a character in kFrom selects its replacement in
    // kTo, so they must be edited together.
    static const char kFrom[] = "$&+=?%";
    static const char* const kTo[] = {"%24", "%26", "%2B", "%3D", "%3F", "%25"};
    const char* s = text.c_str();
    if (!std::strpbrk(s, kFrom)) return;
    std::string out;
    for (; *s; ++s) {
        const char* hit = std::strchr(kFrom, *s);
        if (hit)
            out += kTo[hit - kFrom];
        else
            out += *s;
    }
    text = out.c_str();
}

// ---- Results -------------------------------------------------------------------------------

struct GuiResult {
    static constexpr int kProperties = 32;
    int refCount = 1;
    SYSTEM::STRING text;
    uint32_t propertyHash[kProperties] = {};
    SYSTEM::STRING propertyName[kProperties];
    int maxIndex[kProperties] = {};
    int propertyCount = 0;
    // Stays 0 until the first field or element decides it.
    int kind = 0; // 1 object, 2 array

    // The hash rules out most entries cheaply; the names are still compared, because different
    // names can share a hash.
    int findProperty(const char* name) const {
        const uint32_t h = nameHash(name);
        for (int i = 0; i < propertyCount; ++i)
            if (propertyHash[i] == h && propertyName[i] == name) return i;
        return -1;
    }
    // Name and value are escaped separately, so the "=" and "&" added here remain the only
    // separators.
    void append(const SYSTEM::STRING& name, const SYSTEM::STRING& value) {
        SYSTEM::STRING pair(text.Length() ? "&" : "");
        pair.Append(escaped(name.c_str()));
        pair.Append("=");
        pair.Append(escaped(value.c_str()));
        text.Append(pair);
    }
};

GuiResultHandle::~GuiResultHandle() {
    Release();
}

// Drops this handle's share and deletes the result with the last one. Clearing the pointer makes a
// repeated call, such as the one from the destructor, do nothing.
void GuiResultHandle::Release() {
    if (result_ && --result_->refCount == 0) delete result_;
    result_ = nullptr;
}

// Creates the result on first use and returns null if there is no memory. The first caller fixes
// the kind and the leading "rtype"; later calls with another kind leave both alone.
GuiResult* GuiResultHandle::make(int kind) {
    if (!result_) result_ = new (std::nothrow) GuiResult();
    if (result_ && result_->kind == 0) {
        result_->kind = kind;
        result_->text = kind == 1 ? "rtype=obj" : "rtype=array";
    }
    return result_;
}

// A negative index means a plain field; 0 and up name an element of an array property. The
// returned field works through this handle, so it must be used while the handle lives.
GuiResultField GuiResultHandle::Field(const char* name, int index) {
    make(1);
    return GuiResultField(this, name, index < 0 ? -1 : index);
}

// Elements of an array reply are stored as the array property "rarr", so they share the path of
// indexed fields.
GuiResultField GuiResultHandle::Element(int index) {
    make(2);
    return GuiResultField(this, "rarr", index);
}

// Adds the array lists after the fields, because the sizes are known only once every element is
// set. With "hp" set at 0 and 2, the reply ends in "&arr_names=hp&arr_nelements=3".
SYSTEM::STRING GuiResultHandle::Serialize() const {
    if (!result_) return SYSTEM::STRING();
    SYSTEM::STRING reply = result_->text;
    if (result_->propertyCount > 0) {
        reply.Append("&arr_names=");
        reply.Append(escaped(result_->propertyName[0].c_str()));
        for (int i = 1; i < result_->propertyCount; ++i) {
            reply.Append(",");
            reply.Append(result_->propertyName[i]);
        }
        reply.Append("&arr_nelements=");
        for (int i = 0; i < result_->propertyCount; ++i) {
            if (i) reply.Append(",");
            reply.Append(SYSTEM::STRING(result_->maxIndex[i] + 1));
        }
    }
    return reply;
}

// Every typed setter ends here. A plain field is appended at once; an indexed one also enters its
// property in the table and is written with its index joined to the name, such as "hp2". Without a
// result or a name nothing happens.
void GuiResultField::SetString(const SYSTEM::STRING& value) {
    GuiResult* r = handle_->get();
    if (!r || !name_) return;
    if (index_ < 0) {
        r->append(name_, value);
        return;
    }
    int p = r->findProperty(name_);
    if (p < 0) {
        // The table keeps 32 array properties; a further one is refused rather than written
        // past the table.
        if (r->propertyCount >= GuiResult::kProperties) {
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "GUI - a reply holds %d array properties; %s is left out.\n",
                          GuiResult::kProperties, name_);
            return;
        }
        p = r->propertyCount++;
        r->propertyHash[p] = nameHash(name_);
        r->propertyName[p] = name_;
        // The entry can hold an old maximum, since SetRaw resets the count without clearing the
        // arrays.
        r->maxIndex[p] = 0;
    }
    SYSTEM::STRING element(name_);
    element.Append(SYSTEM::STRING(index_));
    r->append(element, value);
    // Keeps the highest index, so elements may be set in any order and gaps still count towards
    // the size.
    if (index_ > r->maxIndex[p]) r->maxIndex[p] = index_;
}

void GuiResultField::SetText(const char* value) {
    SetString(SYSTEM::STRING(value));
}

void GuiResultField::SetInt(int value) {
    SetString(SYSTEM::STRING(value));
}

// Sends the byte as a number, 65 as "65", where SetChar sends the character "A".
void GuiResultField::SetByte(uint8_t value) {
    SetInt(value);
}

void GuiResultField::SetUShort(uint16_t value) {
    SetInt(value);
}

void GuiResultField::SetFloat(float value) {
    SetString(STR_fromFloatTenths(value));
}

// Replaces whatever was set before with ready-made text, which is not escaped here and must
// already be in "name=value" form. Resetting the property count keeps earlier array properties out
// of the closing lists.
void GuiResultHandle::SetRaw(const char* text) {
    if (!make(1)) return;
    result_->kind = 1;
    result_->propertyCount = 0;
    result_->text = "rtype=obj&";
    result_->text.Append(SYSTEM::STRING(text));
}

void GuiResultField::SetChar(char value) {
    const char text[2] = {value, 0};
    SetString(SYSTEM::STRING(text));
}

// ---- Tables --------------------------------------------------------------------------------

void GuiNativeTable::Register(const char* name, GuiNativeAdapter::Function adapter,
                              GuiNativeAdapter::Body body) {
    // A row beyond the capacity is not stored but is still counted, which lets the next sort
    // report how many were lost.
    if (count_ < capacity_) rows_[count_] = Row{name, adapter, body};
    ++count_;
}

void GuiNativeTable::sortIfChanged() {
    // A changed count is the only sign of new rows, so lookups between registrations cost no
    // sorting.
    if (count_ == sortedCount_) return;
    if (count_ > capacity_)
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - %d registrations for a table of %d rows: the last %d are lost.\n",
                      count_, capacity_, count_ - capacity_);
    // Remembered even when rows were lost, so the alert is not repeated on every lookup.
    sortedCount_ = count_;
    // Insertion sort: the table is sorted once, and the order of equal names stays as registered.
    const int n = stored();
    for (int i = 1; i < n; ++i) {
        const Row row = rows_[i];
        int j = i;
        for (; j > 0 && compareNoCase(rows_[j - 1].name, row.name) > 0; --j)
            rows_[j] = rows_[j - 1];
        rows_[j] = row;
    }
}

// Binary search ignoring case. A later registration followed by a lookup can move rows, so the
// returned pointer should not be kept across one. Among equal names it returns the one the halving
// meets first: of three equal rows, the middle one.
const GuiNativeTable::Row* GuiNativeTable::Find(const char* name) {
    if (!name) return nullptr;
    sortIfChanged();
    int lo = 0, hi = stored() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int d = compareNoCase(rows_[mid].name, name);
        if (d == 0) return &rows_[mid];
        if (d < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// The index is not checked and must lie within the stored rows.
const GuiNativeTable::Row& GuiNativeTable::SortedRow(int i) {
    sortIfChanged();
    return rows_[i];
}

// An unknown name and a row without an adapter both give an empty reply, which a caller cannot
// tell from a native that returns nothing.
SYSTEM::STRING GuiNativeTable::Call(const GuiNativeRequest& request) {
    SYSTEM::STRING reply;
    const Row* row = Find(request.name().c_str());
    if (row && row->adapter) row->adapter(&reply, request, row->body);
    return reply;
}

GuiNativeTable& GUI_nativeTable() {
    return gNatives;
}

GuiNativeTable& GUI_commandTable() {
    return gCommands;
}

// Commands have no adapter; the handler is kept in the body field under another function type and
// must be cast back before it is called, as onExternalCommand does.
GuiCommandRegistration::GuiCommandRegistration(const char* name, GuiCommandHandler handler) {
    gCommands.Register(name, nullptr, reinterpret_cast<GuiNativeAdapter::Body>(handler));
}

namespace GUI {

SYSTEM::STRING callNative(const char* text) {
    GUI_linkNativeRegistry();
    SYSTEM::STRING call(text);
    // Without arguments, everything from the first "." on is dropped, so "name.ext" calls "name".
    // With a "?" the text stays whole, because a point may belong to a value such as "x=1.5".
    if (!std::strchr(call.c_str(), '?')) {
        if (char* point = std::strchr(call.begin(), '.')) {
            *point = 0;
            // Rebuilt from the shortened text so that the string's length agrees with the new end.
            call = SYSTEM::STRING(call.c_str());
        }
    }
    const GuiNativeRequest request(call.c_str());
    return gNatives.Call(request);
}

// Resolves the name in the same way as callNative but calls nothing. The name is handed back even
// when no native is registered under it.
bool namesNative(const char* text, SYSTEM::STRING* name) {
    GUI_linkNativeRegistry();
    SYSTEM::STRING call(text ? text : "");
    if (!std::strchr(call.c_str(), '?')) {
        if (char* point = std::strchr(call.begin(), '.')) {
            *point = 0;
            call = SYSTEM::STRING(call.c_str());
        }
    }
    const GuiNativeRequest request(call.c_str());
    if (name) *name = request.name();
    return request.name().Length() > 0 && gNatives.Find(request.name().c_str()) != nullptr;
}

int refusedRequests() {
    return gRefusedRequests.load();
}

char* onCallNative(const char* text) {
    return newText(callNative(text));
}

// A reply that does not start with "rtype=" is wrapped as a simple value: "7" becomes
// "rtype=simple&val=7". Object and array replies pass unchanged.
char* onLoadVariables(const char* text) {
    SYSTEM::STRING reply = callNative(text);
    if (std::strncmp(reply.c_str(), "rtype=", 6) != 0) {
        SYSTEM::STRING simple("rtype=simple&val=");
        simple.Append(reply);
        reply = simple;
    }
    return newText(reply);
}

void onExternalCommand(const char* command, const char* arguments) {
    if (!command) return;
    GUI_linkNativeRegistry();
    SYSTEM::STRING call(command);
    call.Append("?");
    if (!arguments) arguments = "";
    // Arguments without any "=" become a single argument named after the command: "go" with "5"
    // gives "go?go=5", while "x=1" gives "go?x=1".
    if (!std::strchr(arguments, '=')) {
        call.Append(command);
        call.Append("=");
    }
    call.Append(arguments);
    const GuiNativeRequest request(call.c_str());
    const GuiNativeTable::Row* row = gCommands.Find(request.name().c_str());
    // The cast restores the type the handler was registered with. No argument check precedes the
    // call, so handlers must cope with missing values themselves.
    if (row && row->body) reinterpret_cast<GuiCommandHandler>(row->body)(request);
}

} // namespace GUI

// Copies the text and cuts it at the commas. There is always at least one item: "" gives one empty
// item and "a,,b" gives three. Once kMaxItems is reached, the rest stays in the last item with its
// commas.
GuiCommaList::GuiCommaList(const char* text) {
    if (!text) text = "";
    const size_t n = std::strlen(text);
    text_ = new char[n + 1];
    std::memcpy(text_, text, n + 1);
    items_[count_++] = text_;
    for (char* c = text_; *c && count_ < kMaxItems; ++c)
        if (*c == ',') {
            *c = 0;
            items_[count_++] = c + 1;
        }
}

GuiCommaList::GuiCommaList(const GuiCommaList& other) : count_(other.count_) {
    // The copy's text runs to the end of the last item (earlier items end at their NULs).
    const char* last = other.items_[other.count_ - 1];
    // For "10,20,30" the last item starts at 6 and is 2 long, so 8 characters and the NUL are
    // copied; strlen on the whole text would stop after "10".
    const size_t total = size_t(last - other.text_) + std::strlen(last);
    text_ = new char[total + 1];
    std::memcpy(text_, other.text_, total + 1);
    // Each pointer is moved to the same offset in the new buffer, since the other list frees its
    // own.
    for (int k = 0; k < count_; ++k)
        items_[k] = text_ + (other.items_[k] - other.text_);
}

GuiCommaList::~GuiCommaList() {
    delete[] text_;
}

const char* GuiCommaList::item(int k) const {
    return k >= 0 && k < count_ ? items_[k] : "";
}

// An item that is missing or not a plain integer reads as 0.
int GuiCommaList::intItem(int k) const {
    return ParseIntArg(SYSTEM::STRING(item(k)));
}

// ---- Adapters ------------------------------------------------------------------------------

namespace native_table_detail {

// One argument of a body, converted from its text and kept for the call.
template <typename T> struct Argument;
template <> struct Argument<int> {
    int value;
    explicit Argument(const char* text) : value(ParseIntArg(SYSTEM::STRING(text))) {}
    int get() const { return value; }
};
template <> struct Argument<float> {
    float value;
    explicit Argument(const char* text) : value(ParseFloatArg(SYSTEM::STRING(text))) {}
    float get() const { return value; }
};
template <> struct Argument<SYSTEM::STRING> {
    SYSTEM::STRING value;
    explicit Argument(const char* text) : value(text) {}
    SYSTEM::STRING get() const { return value; }
};
// Holds the string itself, so the reference passed to the body stays valid until the call returns.
template <> struct Argument<const SYSTEM::STRING&> {
    SYSTEM::STRING value;
    explicit Argument(const char* text) : value(text) {}
    const SYSTEM::STRING& get() const { return value; }
};
template <> struct Argument<const GuiCommaList&> {
    GuiCommaList value;
    explicit Argument(const char* text) : value(text) {}
    const GuiCommaList& get() const { return value; }
};

// The request carries what the body takes: a record for each argument, and no argument without
// "=" among them (its successors would read one place off).
bool argumentsPresent(const GuiNativeRequest& request, int needed) {
    // A body without arguments accepts any request. Otherwise extra arguments are allowed as long
    // as each one has its "=".
    if (needed == 0) return true;
    if (request.filledCount() >= needed && request.argCount() == request.filledCount()) return true;
    ++gRefusedRequests;
    PRINT_channel(PRINT_CHANNEL_ALERT,
                  "GUI - %s takes %d argument%s as name=value; the request \"%s\" carries %d: "
                  "refused\n",
                  request.name().c_str(), needed, needed == 1 ? "" : "s", request.request().c_str(),
                  request.filledCount());
    return false;
}

template <typename Reply, typename... A, size_t... K>
void adaptWith(SYSTEM::STRING* reply, const GuiNativeRequest& request, GuiNativeAdapter::Body body,
               std::index_sequence<K...>) {
    using namespace GuiNativeAdapter;
    // A refused request leaves the reply as it came in, and the body is not called.
    if (!argumentsPresent(request, int(sizeof...(A)))) return;
    // Values are taken by position; the argument names play no part. The tuple keeps the converted
    // values alive for the whole call.
    const std::tuple<Argument<A>...> args(request.Value(int(K))...);
    // The body was stored under a generic function type; Reply and A must match its real
    // signature, because nothing checks them at run time.
    const auto f = reinterpret_cast<typename BodyOf<Reply, A...>::type>(body);
    if constexpr (std::is_same_v<Reply, ReplyObject>) {
        GuiResultHandle handle;
        f(handle, std::get<K>(args).get()...);
        *reply = handle.Serialize();
    } else if constexpr (std::is_same_v<Reply, ReplyVoid>) {
        f(std::get<K>(args).get()...);
    } else if constexpr (std::is_same_v<Reply, ReplyInt>) {
        *reply = SYSTEM::STRING(f(std::get<K>(args).get()...));
    } else if constexpr (std::is_same_v<Reply, ReplyBool>) {
        *reply = f(std::get<K>(args).get()...) ? "1" : "0";
    } else if constexpr (std::is_same_v<Reply, ReplyFloat>) {
        *reply = STR_fromFloatTenths(f(std::get<K>(args).get()...));
    } else if constexpr (std::is_same_v<Reply, ReplyString>) {
        *reply = f(std::get<K>(args).get()...);
        // Only this string reply is escaped; ReplyText and the final branch pass their text
        // through as the body wrote it.
        EscapeResultValue(*reply);
    } else if constexpr (std::is_same_v<Reply, ReplyText>) {
        const char* text = f(std::get<K>(args).get()...);
        *reply = text ? text : "";
    } else {
        *reply = f(std::get<K>(args).get()...);
    }
}

template <typename Reply, typename... A>
void adapt(SYSTEM::STRING* reply, const GuiNativeRequest& request, GuiNativeAdapter::Body body) {
    // Numbers the argument types from 0, which pairs each one with the request value at the same
    // place.
    adaptWith<Reply, A...>(reply, request, body, std::index_sequence_for<A...>{});
}

} // namespace native_table_detail

namespace GuiNativeAdapter {

// The first parameter names the adapter function; the rest are the reply type followed by the
// body's argument types.
#define GUI_DEFINE_ADAPTER(name, ...)                                                              \
    void name(SYSTEM::STRING* reply, const GuiNativeRequest& request, Body body) {                 \
        adapt<__VA_ARGS__>(reply, request, body);                                                  \
    }
GUI_NATIVE_ADAPTERS(GUI_DEFINE_ADAPTER)
#undef GUI_DEFINE_ADAPTER

} // namespace GuiNativeAdapter
