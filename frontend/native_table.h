// The native table: UI scripts reach the game by name. A request text is a native's name,
// optionally "?" and arguments "name=value" joined by "&"; the name is looked up (without regard to
// case) in one table filled by registrations that run before the game starts, an adapter turns
// the arguments into a typed call of the body and the result into the reply text. External
// commands (a script's "FSCommand:") go through a second, smaller table the same way.
#pragma once
#include <cstdint>

#include "system/string.h"

class GuiNativeRequest;
class GuiCommaList;
class GuiResultHandle;

namespace GuiNativeAdapter {
// A native's function, untyped in the table; only its adapter knows its signature.
using Body = void (*)();
using Function = void (*)(SYSTEM::STRING* reply, const GuiNativeRequest& request, Body body);
} // namespace GuiNativeAdapter

// A parsed request, built for one call. Argument k is the k-th "name=value" of the text; an
// argument the text does not carry reads as the empty text.
class GuiNativeRequest {
  public:
    struct Arg {
        const char* argName;
        const char* value;
    };
    explicit GuiNativeRequest(const char* text);
    ~GuiNativeRequest();
    GuiNativeRequest(const GuiNativeRequest&) = delete;
    GuiNativeRequest& operator=(const GuiNativeRequest&) = delete;

    // The arguments counted in the text: the first "?" makes one, every later "&" that is not
    // the last character one more. Arguments without "=" are counted but fill no record.
    int argCount() const { return argCount_; }
    // Records filled (one per "=").
    int filledCount() const { return filled_; }
    const SYSTEM::STRING& name() const { return name_; }
    const SYSTEM::STRING& request() const { return request_; }
    // The value of argument k; "" when the text holds no such argument.
    const char* Value(int k) const;
    const char* ArgName(int k) const;
    // The value of the first argument named so (any case), or null.
    const char* FindArg(const char* argName) const;

  private:
    int argCount_ = 0;
    int filled_ = 0;
    SYSTEM::STRING request_;
    SYSTEM::STRING name_;
    char* text_ = nullptr;
    Arg* args_ = nullptr;
    void* block_ = nullptr;
};

// An optional leading "-" and decimal digits to the end; anything else, the empty text, "-" alone
// or a number outside the 32-bit range gives 0.
int ParseIntArg(const SYSTEM::STRING& text);
// An optional "-", digits, an optional "." and the fraction's digits; anything else gives 0.
float ParseFloatArg(const SYSTEM::STRING& text);
// "$", "&", "+", "=", "?" and "%" become "%24", "%26", "%2B", "%3D", "%3F" and "%25".
void EscapeResultValue(SYSTEM::STRING& text);

// A native's argument split at every ","; at most 256 items, a further "," staying in the last.
// An item the list does not hold reads as the empty text.
class GuiCommaList {
  public:
    static constexpr int kMaxItems = 256;
    explicit GuiCommaList(const char* text);
    ~GuiCommaList();
    // A copy holds its own text, the items pointing into it.
    GuiCommaList(const GuiCommaList& other);
    GuiCommaList& operator=(const GuiCommaList&) = delete;
    int count() const { return count_; }
    const char* item(int k) const;
    // The item as ParseIntArg reads it (0 for an item the list does not hold).
    int intItem(int k) const;

  private:
    char* text_ = nullptr;
    const char* items_[kMaxItems] = {};
    int count_ = 0;
};

// The reply of a structured native, built field by field: plain properties ("&name=value") and
// array properties (elements "&name<i>=value", listed at the end with their element counts).
struct GuiResult;
class GuiResultHandle;
class GuiResultField {
  public:
    GuiResultField(GuiResultHandle* handle, const char* name, int index)
        : handle_(handle), name_(name), index_(index) {}
    void SetString(const SYSTEM::STRING& value);
    void SetText(const char* value);
    // The text by reference, as SetString writes it.
    void SetTextRef(const SYSTEM::STRING& value) { SetString(value); }
    void SetInt(int value);
    void SetByte(uint8_t value);
    void SetUShort(uint16_t value);
    // The float as STR_fromFloatTenths writes it.
    void SetFloat(float value);
    void SetChar(char value);

  private:
    GuiResultHandle* handle_;
    const char* name_;
    int index_;
};
class GuiResultHandle {
  public:
    GuiResultHandle() = default;
    ~GuiResultHandle();
    GuiResultHandle(const GuiResultHandle&) = delete;
    GuiResultHandle& operator=(const GuiResultHandle&) = delete;
    // A plain property of an object reply, or element `index` of its array property `name`.
    GuiResultField Field(const char* name, int index = -1);
    // Element `index` of the array reply ("rarr").
    GuiResultField Element(int index);
    // An object reply prepared as a whole: "rtype=obj&" and the text as it stands.
    void SetRaw(const char* text);
    // The reply text: empty when nothing was written.
    SYSTEM::STRING Serialize() const;
    void Release();
    GuiResult* get() const { return result_; }

  private:
    friend class GuiResultField;
    GuiResult* make(int kind);
    GuiResult* result_ = nullptr;
};

// One table of natives (or of commands) with a fixed number of rows. A registration beyond the
// last row is counted but not stored; the rows are sorted by name (any case) on the first call
// after a registration.
class GuiNativeTable {
  public:
    struct Row {
        const char* name;
        GuiNativeAdapter::Function adapter;
        GuiNativeAdapter::Body body;
    };
    static constexpr int kNativeRows = 450;
    static constexpr int kCommandRows = 25;

    // `rows` holds `capacity` rows and outlives the table; the table starts empty.
    constexpr GuiNativeTable(Row* rows, int capacity) : rows_(rows), capacity_(capacity) {}
    void Register(const char* name, GuiNativeAdapter::Function adapter,
                  GuiNativeAdapter::Body body);
    // Registrations made, stored or not.
    int count() const { return count_; }
    int stored() const { return count_ < capacity_ ? count_ : capacity_; }
    // The row of that name (any case), or null; sorts first when registrations came since.
    const Row* Find(const char* name);
    // The reply of a parsed request: empty when the native is unknown.
    SYSTEM::STRING Call(const GuiNativeRequest& request);
    // Row i of the stored rows in name order (sorts first when registrations came since).
    const Row& SortedRow(int i);

  private:
    void sortIfChanged();
    Row* rows_;
    int capacity_;
    int count_ = 0;
    int sortedCount_ = 0;
};

// The program's tables.
GuiNativeTable& GUI_nativeTable();
GuiNativeTable& GUI_commandTable();

// A native's registration: one static object per native, run before the game starts.
struct GuiNativeRegistration {
    GuiNativeRegistration(const char* name, GuiNativeAdapter::Function adapter,
                          GuiNativeAdapter::Body body) {
        GUI_nativeTable().Register(name, adapter, body);
    }
};
// Registers every row of a table of rows (a registry kept as one table).
struct GuiNativeTableRegistration {
    GuiNativeTableRegistration(const GuiNativeTable::Row* rows, int count) {
        for (int i = 0; i < count; ++i)
            GUI_nativeTable().Register(rows[i].name, rows[i].adapter, rows[i].body);
    }
};
// An external command's handler takes the parsed request.
using GuiCommandHandler = void (*)(const GuiNativeRequest& request);
struct GuiCommandRegistration {
    GuiCommandRegistration(const char* name, GuiCommandHandler handler);
};

namespace GUI {
// The protocol's one entry: a request text in, the reply out ("" for an unknown native). A text
// without "?" is cut at its first "." (a request "GuiFoo.txt" names GuiFoo).
SYSTEM::STRING callNative(const char* text);
// Whether a request text names a registered native (as callNative reads it); *name gets the
// name the text gives. The developer tools that send requests of their own say when it does not.
bool namesNative(const char* text, SYSTEM::STRING* name);
// How many requests the adapters have refused (too few arguments, an argument without "=")
// since the program started: the tools that send requests end with a failure when it grows.
int refusedRequests();
// Host callbacks of the UI runtime; the replies are new NUL-terminated texts the caller frees
// with MEM_free. Variable loading always answers a text beginning "rtype=".
char* onCallNative(const char* text);
char* onLoadVariables(const char* text);
// command "?" arguments when the arguments hold "=", else command "?" command "=" arguments; an
// unknown command does nothing.
void onExternalCommand(const char* command, const char* arguments);
} // namespace GUI

// The adapters. Each reads its arguments by position (int: ParseIntArg, float: ParseFloatArg,
// string: the value as it stands, list: a GuiCommaList of it), calls the body and makes the reply
// (void: empty; int: decimal; bool: "1" or "0"; float: STR_fromFloatTenths; object: the serialised
// result; string: escaped; text: as the body gave it). A request that carries fewer arguments
// than the body takes, or an argument without "=" (which would shift every later one), is
// refused: the body is not called, the reply is empty and an error line names the native.
namespace GuiNativeAdapter {
using StringRef = const SYSTEM::STRING&;
using List = const GuiCommaList&;
// What a body returns, by the kind of reply its adapter makes.
struct ReplyVoid {
    using Result = void;
};
struct ReplyInt {
    using Result = int;
};
struct ReplyBool {
    using Result = bool;
};
struct ReplyFloat {
    using Result = float;
};
struct ReplyString {
    using Result = SYSTEM::STRING;
};
struct ReplyText {
    using Result = const char*;
};
struct ReplyTextOfString {
    using Result = SYSTEM::STRING;
};
struct ReplyObject {
    using Result = void;
};
// The body's type: an object body fills the handle it is given before its own arguments.
template <typename Reply, typename... A> struct BodyOf {
    using type = typename Reply::Result (*)(A...);
};
template <typename... A> struct BodyOf<ReplyObject, A...> {
    using type = void (*)(GuiResultHandle&, A...);
};
} // namespace GuiNativeAdapter

// Every adapter kind: name, reply kind, argument types.
#define GUI_NATIVE_ADAPTERS(X)                                                                     \
    X(Void, ReplyVoid)                                                                             \
    X(Object, ReplyObject)                                                                         \
    X(Int, ReplyInt)                                                                               \
    X(VoidInt, ReplyVoid, int)                                                                     \
    X(ObjectInt, ReplyObject, int)                                                                 \
    X(Bool, ReplyBool)                                                                             \
    X(String, ReplyString)                                                                         \
    X(VoidIntInt, ReplyVoid, int, int)                                                             \
    X(ObjectIntInt, ReplyObject, int, int)                                                         \
    X(VoidString, ReplyVoid, SYSTEM::STRING)                                                       \
    X(IntInt, ReplyInt, int)                                                                       \
    X(StringInt, ReplyString, int)                                                                 \
    X(ObjectIntIntInt, ReplyObject, int, int, int)                                                 \
    X(VoidStringRef, ReplyVoid, StringRef)                                                         \
    X(BoolIntInt, ReplyBool, int, int)                                                             \
    X(BoolInt, ReplyBool, int)                                                                     \
    X(VoidStringString, ReplyVoid, SYSTEM::STRING, SYSTEM::STRING)                                 \
    X(ObjectString, ReplyObject, SYSTEM::STRING)                                                   \
    X(VoidIntIntInt, ReplyVoid, int, int, int)                                                     \
    X(VoidIntIntIntInt, ReplyVoid, int, int, int, int)                                             \
    X(VoidIntIntIntIntInt, ReplyVoid, int, int, int, int, int)                                     \
    X(VoidStringInt, ReplyVoid, SYSTEM::STRING, int)                                               \
    X(VoidIntIntStringInt, ReplyVoid, int, int, SYSTEM::STRING, int)                               \
    X(VoidList, ReplyVoid, List)                                                                   \
    X(VoidListList, ReplyVoid, List, List)                                                         \
    X(IntIntInt, ReplyInt, int, int)                                                               \
    X(IntString, ReplyInt, SYSTEM::STRING)                                                         \
    X(IntStringString, ReplyInt, SYSTEM::STRING, SYSTEM::STRING)                                   \
    X(StringIntIntInt, ReplyString, int, int, int)                                                 \
    X(ObjectIntIntIntList, ReplyObject, int, int, int, List)                                       \
    X(VoidIntString, ReplyVoid, int, SYSTEM::STRING)                                               \
    X(VoidIntIntString, ReplyVoid, int, int, SYSTEM::STRING)                                       \
    X(VoidIntIntIntIntIntInt, ReplyVoid, int, int, int, int, int, int)                             \
    X(VoidIntIntIntFloatInt, ReplyVoid, int, int, int, float, int)                                 \
    X(VoidStringFloat, ReplyVoid, SYSTEM::STRING, float)                                           \
    X(VoidListInt, ReplyVoid, List, int)                                                           \
    X(VoidStringList, ReplyVoid, SYSTEM::STRING, List)                                             \
    X(VoidListListList, ReplyVoid, List, List, List)                                               \
    X(VoidListListListListString, ReplyVoid, List, List, List, List, SYSTEM::STRING)               \
    X(IntStringStringInt, ReplyInt, SYSTEM::STRING, SYSTEM::STRING, int)                           \
    X(IntStringIntStringString, ReplyInt, SYSTEM::STRING, int, SYSTEM::STRING, SYSTEM::STRING)     \
    X(IntListListListListString, ReplyInt, List, List, List, List, SYSTEM::STRING)                 \
    X(IntListIntIntListString, ReplyInt, List, int, int, List, SYSTEM::STRING)                     \
    X(ObjectList, ReplyObject, List)                                                               \
    X(ObjectListInt, ReplyObject, List, int)                                                       \
    X(ObjectFloatInt, ReplyObject, float, int)                                                     \
    X(ObjectIntIntIntIntList, ReplyObject, int, int, int, int, List)                               \
    X(StringList, ReplyString, List)                                                               \
    X(StringFloat, ReplyString, float)                                                             \
    X(StringIntList, ReplyString, int, List)                                                       \
    X(StringIntStrings, ReplyString, int, SYSTEM::STRING, SYSTEM::STRING, SYSTEM::STRING,          \
      SYSTEM::STRING, SYSTEM::STRING)                                                              \
    X(Float, ReplyFloat)                                                                           \
    X(FloatString, ReplyFloat, SYSTEM::STRING)                                                     \
    X(Text, ReplyText)                                                                             \
    X(TextString, ReplyText, SYSTEM::STRING)                                                       \
    X(TextOfString, ReplyTextOfString)

namespace GuiNativeAdapter {
#define GUI_DECLARE_ADAPTER(name, ...)                                                             \
    void name(SYSTEM::STRING* reply, const GuiNativeRequest& request, Body body);                  \
    using name##Body = BodyOf<__VA_ARGS__>::type;
GUI_NATIVE_ADAPTERS(GUI_DECLARE_ADAPTER)
#undef GUI_DECLARE_ADAPTER
// The list adapters under their full names ("List" is a comma-separated list argument).
#define GUI_COMMA_LIST_ALIAS(full, shortName)                                                      \
    inline constexpr auto& full = shortName;                                                       \
    using full##Body = shortName##Body;
GUI_COMMA_LIST_ALIAS(VoidCommaList, VoidList)
GUI_COMMA_LIST_ALIAS(StringCommaList, StringList)
GUI_COMMA_LIST_ALIAS(ObjectCommaList, ObjectList)
GUI_COMMA_LIST_ALIAS(VoidCommaListCommaList, VoidListList)
GUI_COMMA_LIST_ALIAS(VoidCommaListInt, VoidListInt)
GUI_COMMA_LIST_ALIAS(ObjectCommaListInt, ObjectListInt)
GUI_COMMA_LIST_ALIAS(VoidStringCommaList, VoidStringList)
GUI_COMMA_LIST_ALIAS(ObjectIntIntIntCommaList, ObjectIntIntIntList)
GUI_COMMA_LIST_ALIAS(ObjectIntIntIntIntCommaList, ObjectIntIntIntIntList)
GUI_COMMA_LIST_ALIAS(IntCommaListIntIntCommaListString, IntListIntIntListString)
GUI_COMMA_LIST_ALIAS(IntCommaListCommaListCommaListCommaListString, IntListListListListString)
GUI_COMMA_LIST_ALIAS(VoidCommaListCommaListCommaListCommaListString, VoidListListListListString)
#undef GUI_COMMA_LIST_ALIAS
} // namespace GuiNativeAdapter

// A table row for a body under an adapter; the body must have the adapter's signature.
#define GUI_NATIVE_ROW(name, adapter, body)                                                        \
    GuiNativeTable::Row {                                                                          \
        name, &GuiNativeAdapter::adapter,                                                          \
            reinterpret_cast<GuiNativeAdapter::Body>(                                              \
                static_cast<GuiNativeAdapter::adapter##Body>(body))                                \
    }
// Registers a body under an adapter; the body must have the adapter's signature.
#define GUI_NATIVE(name, adapter, body)                                                            \
    GuiNativeRegistration(name, &GuiNativeAdapter::adapter,                                        \
                          reinterpret_cast<GuiNativeAdapter::Body>(                                \
                              static_cast<GuiNativeAdapter::adapter##Body>(body)))
