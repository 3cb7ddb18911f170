/*
 * Turns text descriptions into type records, keeps them with a table of named symbols, and walks
 * raw memory by those records. ParseTypes splits the text with Tokenizer, adds members one by one
 * and links a type into the registry's list only when its body is complete, so a member's type is
 * older than its record or the record itself. TypeWalker follows the finished types through a
 * block of memory, reads member counts from the data and hands values to its virtual methods. Init
 * has to run before anything else because the built-ins are registered as ordinary descriptions,
 * and Clear gives everything back.
 */
#include "gfx/core/type_registry.h"

#include "gfx/core/asset_pool.h"
#include "gfx/core/core_result.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace QvglCore {

namespace {

// Supplies the kind and size that a built-in's description leaves out; alignment comes from the
// text in Init.
struct BuiltIn {
    const char* name;
    int32_t kind;
    int32_t size;
};
const BuiltIn kBuiltIns[] = {
    {"ptr", kKindPtr, 4}, {"String", kKindString, 4}, {"AssetName", kKindAssetName, 4},
    {"pad", kKindPad, 1}, {"i8", kKindI8, 1},         {"i16", kKindI16, 2},
    {"i32", kKindI32, 4}, {"i64", kKindI64, 8},       {"i128", kKindI128, 16},
    {"f32", kKindF32, 4}, {"f64", kKindF64, 8},
};

const BuiltIn* builtInOf(String name) {
    // Both sides are interned strings, so handles are compared rather than characters. An empty
    // name is never a built-in.
    for (const BuiltIn& b : kBuiltIns)
        if (String::Find(b.name) == name && !name.Empty()) return &b;
    return nullptr;
}

// ---- Tokens of the description language ------------------------------------------------------
enum Token : int {
    // Punctuation codes have to agree with kCodes in classOf. They follow the position in
    // kPunctuation up to the backtick at 27; '~' shares that code, so '{' at position 29 has code
    // 28.
    kTokComma = 11,
    kTokMinus = 12,
    kTokDot = 13,
    kTokSlash = 14,
    kTokSemicolon = 16,
    kTokOpenBracket = 22,
    kTokCloseBracket = 24,
    kTokUnderscore = 26,
    kTokOpenBrace = 28,
    kTokCloseBrace = 30,
    kTokStar = 9,
    kTokEnd = 46,
    kTokSpace = 47,
    kTokIdentifier = 48,
    kTokInteger = 49,
    kTokFloat = 50,
    kTokString = 51,
};

int classOf(unsigned char c) {
    static const char kPunctuation[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`~{|}";
    static const int kCodes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 27, 28, 29, 30};
    // Zero has to be caught before the strchr below, which would match it to the terminator of
    // kPunctuation and index past the end of kCodes.
    if (c == 0 || c == 8) return kTokEnd;
    if (c <= ' ' || c == 127) return kTokSpace;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return kTokIdentifier;
    if (c >= '0' && c <= '9') return kTokInteger;
    const char* p = std::strchr(kPunctuation, c);
    return p ? kCodes[p - kPunctuation] : kTokSpace;
}

class Tokenizer {
  public:
    Tokenizer(const char* text, int32_t length) : text_(text), length_(length) {}

    // Returns the code of the next token and leaves its characters in text, which the following
    // call overwrites; callers copy what they want to keep. Comments restart the loop, so they act
    // like white space. At the end of the text, further calls keep returning kTokEnd.
    int Next() {
        for (;;) {
            length = 0;
            text[0] = 0;
            int c = Peek(0);
            while (classOf(uint8_t(c)) == kTokSpace) {
                if (c == '\n') ++lines;
                ++pos_;
                c = Peek(0);
            }
            const int cls = classOf(uint8_t(c));
            if (cls == kTokEnd) return kTokEnd;
            const int c1 = Peek(1);
            if (c == '/' && c1 == '/') {
                // Stops in front of the newline, so the white space loop counts the line on the
                // next round.
                while (Peek(0) && Peek(0) != '\n')
                    ++pos_;
                continue;
            }
            if (c == '/' && c1 == '*') {
                pos_ += 2;
                while (Peek(0) && !(Peek(0) == '*' && Peek(1) == '/')) {
                    if (Peek(0) == '\n') ++lines;
                    ++pos_;
                }
                // An unterminated comment leaves the position at the end, so the next round
                // returns kTokEnd.
                if (Peek(0)) pos_ += 2;
                continue;
            }
            static const struct {
                char a, b;
                int code;
            } kPairs[] = {{'=', '=', 31}, {'!', '=', 32}, {'<', '=', 33}, {'>', '=', 34},
                          {'+', '=', 35}, {'-', '=', 36}, {'*', '=', 37}, {'/', '=', 38},
                          {'+', '+', 39}, {'-', '-', 40}, {'<', '<', 41}, {'>', '>', 42},
                          {'&', '&', 43}, {'|', '|', 44}};
            // Pairs are tried before numbers and single characters. There is no pair for two
            // stars, so "Foo**" gives an identifier and two kTokStar tokens, which ParseTypes
            // counts on.
            for (const auto& pair : kPairs)
                if (c == pair.a && c1 == pair.b) {
                    Keep(c);
                    Keep(c1);
                    pos_ += 2;
                    return pair.code;
                }
            // An underscore starts an identifier only when a letter, a digit or another underscore
            // follows; alone it is kTokUnderscore. Likewise a minus belongs to a number only when
            // a digit comes right after it.
            const int cls1 = classOf(uint8_t(c1));
            if (cls == kTokIdentifier ||
                (c == '_' && (cls1 == kTokIdentifier || cls1 == kTokInteger || c1 == '_')))
                return Identifier();
            if (cls == kTokInteger || (c == '-' && cls1 == kTokInteger)) return Number();
            if (c == '"') return StringToken();
            Keep(c);
            ++pos_;
            return cls;
        }
    }

    char text[257];
    int length = 0;
    int lines = 0;

  private:
    // Bounds each read by the length, so the text needs no terminator. The end, and any byte above
    // 0x7F, reads as 0, which classOf turns into kTokEnd.
    int Peek(int ahead) const {
        const int32_t at = pos_ + ahead;
        if (at >= length_) return 0;
        const unsigned char c = uint8_t(text_[at]);
        return c > 0x7F ? 0 : c;
    }
    void Keep(int c) {
        // Characters past 256 are consumed but dropped, which leaves room for the terminator in
        // text.
        if (length < 256) {
            text[length++] = char(c);
            text[length] = 0;
        }
    }
    int Identifier() {
        for (int c = Peek(0);; c = Peek(0)) {
            const int cls = classOf(uint8_t(c));
            // A colon may continue a name but not start one, so "a::b" is a single identifier. A
            // dot ends it, which is why count paths arrive in pieces.
            if (cls != kTokIdentifier && cls != kTokInteger && c != '_' && c != ':') break;
            Keep(c);
            ++pos_;
        }
        return kTokIdentifier;
    }
    // Collects the digits as text and leaves conversion to the caller. A fraction or an exponent
    // makes the token a float, while a trailing f is consumed without being kept: "-2.5e3f" gives
    // kTokFloat with the text "-2.5e3".
    int Number() {
        int token = kTokInteger;
        if (Peek(0) == '-') Keep(Peek(0)), ++pos_;
        while (classOf(uint8_t(Peek(0))) == kTokInteger)
            Keep(Peek(0)), ++pos_;
        if (Peek(0) == '.') {
            token = kTokFloat;
            Keep('.'), ++pos_;
            while (classOf(uint8_t(Peek(0))) == kTokInteger)
                Keep(Peek(0)), ++pos_;
        }
        if (Peek(0) == 'e' || Peek(0) == 'E') {
            token = kTokFloat;
            Keep(Peek(0)), ++pos_;
            if (Peek(0) == '+' || Peek(0) == '-') Keep(Peek(0)), ++pos_;
            while (classOf(uint8_t(Peek(0))) == kTokInteger)
                Keep(Peek(0)), ++pos_;
        }
        if (Peek(0) == 'f' || Peek(0) == 'F') ++pos_;
        return token;
    }
    int StringToken() {
        ++pos_;
        // An unterminated string ends at the end of the text.
        for (int c = Peek(0); c && c != '"'; c = Peek(0)) {
            if (c == '\\' && Peek(1)) {
                const int e = Peek(1);
                const char* from = "nabfrtv\n";
                const char* to = "\n\a\b\f\r\t\v\n";
                // The two strings match by position, so 't' finds the tab. An escape that is not
                // listed keeps its backslash, and because both characters are consumed, an escaped
                // quote does not end the string.
                const char* hit = std::strchr(from, e);
                if (hit) {
                    Keep(to[hit - from]);
                } else {
                    Keep(c);
                    Keep(e);
                }
                if (e == '\n') ++lines;
                pos_ += 2;
                continue;
            }
            if (c == '\n') ++lines;
            Keep(c);
            ++pos_;
        }
        if (Peek(0) == '"') ++pos_;
        return kTokString;
    }

    const char* text_;
    int32_t length_;
    int32_t pos_ = 0;
};

// Gives back the name references and the block itself. The type is not unlinked here, so it must
// be off the registry's list, or the caller must move the list on, as Clear does.
void freeType(QvglType* type) {
    for (QvglMember& m : type->members) {
        m.countPath.Release();
        m.name.Release();
    }
    type->members.Clear();
    type->fixRuns.Clear();
    type->allRuns.Clear();
    type->name.Release();
    type->~QvglType();
    QvglCore::Free(type, sizeof(QvglType));
}

// Size of a record type from its members: 0 when any member is counted or of varying size.
int32_t recordSize(const QvglType* type) {
    // The sum is kept in 64 bits so that large counts cannot wrap it before the check at the end.
    // A total above 0x7FFFFFFF also gives 0, so such a record is measured member by member like
    // one of varying size.
    int64_t size = 0;
    for (const QvglMember& m : type->members) {
        if (!m.countPath.Empty() || m.type->size == 0) return 0;
        size += int64_t(m.type->size) * m.fixedCount;
    }
    return size > 0x7FFFFFFF ? 0 : int32_t(size);
}

} // namespace

// ---- Types ------------------------------------------------------------------------------------

// A count is read before the member it counts: its path must start at a member already in the
// record. A path to the member itself or to a later one would have the walk measure the counted
// member to find its own count, without end.
static bool namesEarlierMember(const QvglType* type, const char* path) {
    // Only the first part of a path is checked: for "h.c" a member h must exist, while c is looked
    // up during the walk.
    const char* dot = std::strchr(path, '.');
    const size_t length = dot ? size_t(dot - path) : std::strlen(path);
    for (const QvglMember& m : type->members) {
        const char* name = m.name.Text();
        if (std::strlen(name) == length && std::memcmp(name, path, length) == 0) return true;
    }
    return false;
}

// Adds one member for both public methods; an empty or null path means the fixed count applies. On
// success the stored member holds the references to its name and path until freeType releases
// them.
static int addMember(QvglType* type, const char* typeName, const char* memberName,
                     int32_t fixedCount, const char* countPath) {
    if (type->kind != kKindRecord) return kMembersOnBuiltIn;
    // A record being parsed is not in the registry's list yet, so its own name has to be matched
    // here before the lookup.
    QvglType* memberType = type->name.Equals(typeName) ? type : type->registry->FindType(typeName);
    if (!memberType) return kUnknownType;
    // Only the first member's alignment is compared: a record aligned to 2 cannot start with an
    // i32, which needs 4.
    if (type->members.count == 0 && memberType->alignment > type->alignment)
        return kFirstMemberAlignment;
    if (countPath && *countPath && !namesEarlierMember(type, countPath)) return kSyntaxError;
    QvglMember m{memberType, fixedCount, String(), String()};
    if (countPath && *countPath && m.countPath.Intern(countPath) != kOk) return kOutOfMemory;
    if (m.name.Intern(memberName) != kOk || !type->members.PushBack(m)) {
        m.countPath.Release();
        m.name.Release();
        return kOutOfMemory;
    }
    if (!memberType->plain) type->plain = 0;
    // Settled here too, so that a record parsed after its members' callbacks were set still
    // constructs and destructs them (references inside it must let go of their assets).
    if (!memberType->noCallbacks) type->noCallbacks = 0;
    // Recomputed from all members each time, so the size is current even between two calls.
    type->size = recordSize(type);
    return kOk;
}

int QvglType::AddMember(const char* typeName, const char* memberName, int32_t fixedCount) {
    return addMember(this, typeName, memberName, fixedCount, nullptr);
}

int QvglType::AddCountedMember(const char* typeName, const char* memberName,
                               const char* countPath) {
    // The fixed count of 0 is a placeholder; a walk replaces it with the value read through the
    // path.
    return addMember(this, typeName, memberName, 0, countPath);
}

// ---- Registry ---------------------------------------------------------------------------------

int QvglTypeRegistry::Init() {
    linkedObjects = 0;
    types = nullptr;
    for (auto& bucket : buckets)
        bucket = VectorAlloc<QvglSymbol>();
    // Order matters: ExternalVariable names String, AssetName and i32, which have to be registered
    // by then. The empty bodies suffice because ParseTypes takes kind and size from kBuiltIns.
    static const char* const kDescriptions[] = {
        "String,    4 {}",
        "AssetName, 4 {}",
        "ptr,       4 {}",
        "pad,       1 {}",
        "i8,        1 {}",
        "i16,       2 {}",
        "i32,       4 {}",
        "i64,       8 {}",
        "i128,     16 {}",
        "f32,       4 {}",
        "f64,       4 {}",
        ("ExternalVariable { String mType; String mName; AssetName mAssetName; i32 mData; "
         "i32 mVariable; }"),
    };
    for (const char* d : kDescriptions) {
        const int r = ParseTypesText(d);
        if (r != kOk) return r;
    }
    return SetTypeCallbacks("ExternalVariable", ExternalVariableConstruct,
                            ExternalVariableDestruct);
}

int QvglTypeRegistry::ParseTypesText(const char* text) {
    // Null text is passed on and comes back as kSyntaxError; an empty text is valid and registers
    // nothing.
    return ParseTypes(text, text ? int32_t(std::strlen(text)) : 0);
}

// Reads any number of descriptions of the form "Name, alignment { type name[count]; }", where
// alignment and count may be left out. It stops at the first error, and types completed before
// that point stay registered.
int QvglTypeRegistry::ParseTypes(const char* text, int32_t length) {
    if (!text || length < 0) return kSyntaxError;
    Tokenizer tok(text, length);
    for (;;) {
        int t = tok.Next();
        if (t == kTokEnd) return kOk;
        if (t != kTokIdentifier) return kSyntaxError;
        std::string name = tok.text;
        int32_t alignment = 4;
        t = tok.Next();
        if (t == kTokComma) {
            if (tok.Next() != kTokInteger) return kSyntaxError;
            alignment = int32_t(std::strtol(tok.text, nullptr, 10));
            t = tok.Next();
        }
        if (t != kTokOpenBrace) return kSyntaxError;
        // A name already declared keeps its first definition, and the new body is skipped
        // unchecked up to its closing brace. Repeating a description is therefore harmless, but it
        // cannot change a type.
        if (FindType(name.c_str())) {
            do
                t = tok.Next();
            while (t != kTokCloseBrace && t != kTokEnd);
            continue;
        }
        void* block = QvglCore::AllocAligned(sizeof(QvglType), 16, "QvglType", 0);
        if (!block) return kSyntaxError;
        QvglType* type = new (block) QvglType{};
        type->registry = this;
        type->alignment = alignment;
        type->noCallbacks = 1;
        if (type->name.Intern(name.c_str()) != kOk) {
            freeType(type);
            return kSyntaxError;
        }
        const BuiltIn* b = builtInOf(type->name);
        type->kind = b ? b->kind : kKindRecord;
        type->size = b ? b->size : 0;
        // Among the built-ins, those whose kind is below kKindPad, such as ptr and String, are not
        // plain. A record starts out plain and loses the flag with its first member that is not.
        type->plain = !b || b->kind >= kKindPad;
        int result = kOk;
        bool failed = false;
        for (t = tok.Next(); t != kTokCloseBrace; t = tok.Next()) {
            // Each member is taken as failed until its semicolon and its AddMember call have
            // succeeded, so every break below leaves an error behind.
            failed = true;
            result = kSyntaxError;
            if (t != kTokIdentifier) break;
            std::string memberType = tok.text;
            bool pointer = false;
            // Any number of stars collapses into one ptr, and the name before them is dropped
            // without a lookup.
            while ((t = tok.Next()) == kTokStar)
                pointer = true;
            if (pointer) memberType = "ptr";
            if (t != kTokIdentifier) break;
            std::string memberName = tok.text;
            int32_t fixed = 1;
            std::string path;
            t = tok.Next();
            if (t == kTokOpenBracket) {
                t = tok.Next();
                if (t == kTokInteger) {
                    fixed = int32_t(std::strtol(tok.text, nullptr, 10));
                    if (fixed < 0) break;
                    t = tok.Next();
                } else if (t == kTokIdentifier) {
                    path = tok.text;
                    while ((t = tok.Next()) == kTokDot) {
                        // This break leaves t at kTokDot, so the test for the closing bracket then
                        // rejects the path.
                        if (tok.Next() != kTokIdentifier) break;
                        path += ".";
                        path += tok.text;
                    }
                } else {
                    break;
                }
                if (t != kTokCloseBracket) break;
                t = tok.Next();
            }
            if (t != kTokSemicolon) break;
            result = path.empty() ? type->AddMember(memberType.c_str(), memberName.c_str(), fixed)
                                  : type->AddCountedMember(memberType.c_str(), memberName.c_str(),
                                                           path.c_str());
            if (result != kOk) break;
            failed = false;
        }
        // The token alone is not enough: "D { i32 x }" breaks out on the closing brace where a
        // semicolon was due, and only the flag tells that from a finished body.
        if (failed || t != kTokCloseBrace) {
            freeType(type);
            return result == kOk ? kSyntaxError : result;
        }
        // Linking comes last, so a failed description is never found by name. Putting new types at
        // the head gives the newest-first order SetTypeCallbacks works with.
        type->next = types;
        type->previous = nullptr;
        if (types) types->previous = type;
        types = type;
    }
}

QvglType* QvglTypeRegistry::FindType(String name) const {
    if (name.Empty()) return nullptr;
    for (QvglType* t = types; t; t = t->next)
        if (t->name == name) return t;
    return nullptr;
}

QvglType* QvglTypeRegistry::FindType(const char* name) const {
    return FindType(String::Find(name));
}

int QvglTypeRegistry::SetTypeCallbacks(const char* name, TypeCallback construct,
                                       TypeCallback destruct) {
    // Replaces both callbacks, so passing null removes one, then settles the flags of all
    // registered types again, since any of them may contain this one.
    QvglType* type = FindType(name);
    if (!type) return kUnknownType;
    type->construct = construct;
    type->destruct = destruct;
    // Types are listed newest first and members are always older than their record, so one pass
    // from the oldest settles every flag.
    QvglType* oldest = types;
    while (oldest && oldest->next)
        oldest = oldest->next;
    for (QvglType* t = oldest; t; t = t->previous) {
        bool none = !t->construct && !t->destruct;
        for (const QvglMember& m : t->members)
            if (m.type != t && !m.type->noCallbacks) none = false;
        t->noCallbacks = none;
    }
    return kOk;
}

int QvglTypeRegistry::Clear() {
    // Relies on UnlinkObject to move linkedObjects on; otherwise the loop would not end.
    while (linkedObjects)
        UnlinkObject(Ptr32<char>::fromWord(linkedObjects));
    for (auto& bucket : buckets) {
        for (QvglSymbol& s : bucket) {
            s.name.Release();
            s.type.Release();
        }
        bucket.Clear();
    }
    while (types) {
        // The next pointer has to be read before freeType releases the block it lives in.
        QvglType* next = types->next;
        freeType(types);
        types = next;
    }
    return kOk;
}

// ---- Symbols ----------------------------------------------------------------------------------

static int32_t bucketOf(String name, AssetName type) {
    // In 32-bit arithmetic the shift keeps the top five bits, so the result is between 0 and 31
    // and buckets needs 32 entries.
    return int32_t(((type.value + name.word) * 0x9E3779B9u) >> 27);
}

// Reports the bucket even when nothing is found, which MakeSymbol uses to insert there; the index
// is set only on a hit. The result points into the bucket's array, so do not keep it across adding
// or removing symbols.
QvglSymbol* QvglTypeRegistry::Symbol(String name, AssetName type, int32_t* bucket,
                                     int32_t* index) const {
    const int32_t b = bucketOf(name, type);
    if (bucket) *bucket = b;
    const VectorAlloc<QvglSymbol>& list = buckets[b];
    for (int32_t i = 0; i < list.count; ++i)
        if (list[i].name == name && list[i].type == type) {
            if (index) *index = i;
            return &list[i];
        }
    return nullptr;
}

QvglSymbol* QvglTypeRegistry::MakeSymbol(String name, AssetName type) {
    int32_t b;
    // An existing symbol is returned unchanged, so each pair of name and type occurs once. A new
    // one starts with address 0.
    if (QvglSymbol* s = Symbol(name, type, &b, nullptr)) return s;
    QvglSymbol s{};
    s.name.Assign(name);
    s.type.Assign(type);
    if (!buckets[b].PushBack(s)) {
        s.name.Release();
        s.type.Release();
        return nullptr;
    }
    return &buckets[b][buckets[b].count - 1];
}

void QvglTypeRegistry::RemoveSymbol(String name, AssetName type) {
    int32_t b, i;
    QvglSymbol* s = Symbol(name, type, &b, &i);
    if (!s) return;
    // The references are released while the entry is still in place; RemoveAt then closes the gap,
    // and s must not be used after it.
    s->name.Release();
    s->type.Release();
    buckets[b].RemoveAt(i);
}

int QvglTypeRegistry::FindSymbol(String name, AssetName type, void** address) const {
    const QvglSymbol* s = Symbol(name, type, nullptr, nullptr);
    if (!s) {
        if (address) *address = nullptr;
        return kSymbolNotFound;
    }
    // A symbol that was made but given no address still returns kOk, so success alone does not
    // mean the address is usable.
    if (address) *address = Ptr32<char>::fromWord(s->address);
    return kOk;
}

// ---- Walking ----------------------------------------------------------------------------------

namespace {
constexpr int kMaxDepth = 32;

// Counts are unsigned: an i16 of -1 reads as 65535, for the bounds checks to judge. The bytes are
// copied because packed records can place a count at an unaligned address. Any kind other than
// these three counts as 0.
uint32_t readCount(const QvglType* type, const char* at, bool reversed) {
    switch (type->kind) {
    case kKindI32: {
        uint32_t v;
        std::memcpy(&v, at, 4);
        return reversed ? __builtin_bswap32(v) : v;
    }
    case kKindI16: {
        uint16_t v;
        std::memcpy(&v, at, 2);
        return reversed ? __builtin_bswap16(v) : v;
    }
    case kKindI8:
        return uint8_t(*at);
    default:
        return 0;
    }
}
} // namespace

namespace {

bool addRun(VectorAlloc<QvglFlatRun>& runs, const QvglType* type, uint32_t offset, uint32_t count) {
    if (runs.count) {
        QvglFlatRun& last = runs[runs.count - 1];
        // Joins values of one type that lie back to back: "i32 a; i32 b[2];" becomes a single run
        // of 3 at offset 0.
        if (last.type == type && last.offset + last.count * uint32_t(type->size) == offset) {
            last.count += count;
            return true;
        }
    }
    return runs.PushBack({type, offset, count});
}

// Lists the built-in values of a record by offset, going into nested records once for each
// instance. It is only meant for a record of nonzero size, where no member is counted and the
// offsets hold for every instance. allRuns gets every value, fixRuns only those that are not
// plain.
bool flatten(const QvglType* type, uint32_t offset, QvglType* into, int depth) {
    if (depth > kMaxDepth) return false;
    for (const QvglMember& m : type->members) {
        const QvglType* t = m.type;
        if (t->kind != kKindRecord) {
            if (!addRun(into->allRuns, t, offset, uint32_t(m.fixedCount))) return false;
            if (!t->plain && !addRun(into->fixRuns, t, offset, uint32_t(m.fixedCount)))
                return false;
        } else {
            for (int32_t i = 0; i < m.fixedCount; ++i)
                if (!flatten(t, offset + uint32_t(i * t->size), into, depth + 1)) return false;
        }
        offset += uint32_t(t->size * m.fixedCount);
    }
    return true;
}

// The flat runs of a record of fixed size, made once; false when it has none.
bool flatRuns(const QvglType* type) {
    // State 0 means not tried yet, 1 ready and 2 not possible. A failed attempt may leave partial
    // runs, but state 2 keeps them from being used.
    if (type->flatState == 0) {
        QvglType* t = const_cast<QvglType*>(type);
        t->flatState = flatten(type, 0, t, 0) ? 1 : 2;
    }
    return type->flatState == 1;
}

} // namespace

bool TypeWalker::Walk(const QvglType* type, char* at, uint32_t count, uint64_t* size) {
    uint64_t s = 0;
    // Depth 0 starts an acting walk. failed_ is tested again because it can be set during the last
    // Values call, after which Run itself still returns true.
    const bool ok = Run(type, at, count, &s, 0) && !failed_;
    if (size) *size = s;
    return ok;
}

// Finds the value a count path leads to by measuring the members in front of it, one path part per
// round. For "h.c" it stops at h, moves into that record and reads c there. A part that matches no
// member gives count 0 and still succeeds; false means a bounds or depth failure.
bool TypeWalker::CountAt(const QvglType* type, char* at, const char* path, uint32_t* count) {
    *count = 0;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const char* dot = std::strchr(path, '.');
        const size_t partLength = dot ? size_t(dot - path) : std::strlen(path);
        char* p = at;
        const QvglMember* found = nullptr;
        for (const QvglMember& m : type->members) {
            const char* name = m.name.Text();
            if (std::strlen(name) == partLength && std::memcmp(name, path, partLength) == 0) {
                found = &m;
                break;
            }
            uint32_t n = uint32_t(m.fixedCount);
            // A member in front may be counted itself. The recursion ends because addMember only
            // accepts paths to earlier members.
            if (!m.countPath.Empty() && !CountAt(type, at, m.countPath.Text(), &n)) return false;
            uint64_t s;
            // The negative depth makes Run measure without reporting anything. The + 1 is needed
            // because at depth 0 the negated value would still be 0, which means an acting walk.
            if (!Run(m.type, p, n, &s, -(depth + 1))) return false;
            p += s;
        }
        if (!found) return true;
        if (found->type->kind == kKindRecord && dot) {
            type = found->type;
            at = p;
            path = dot + 1;
            continue;
        }
        if (!Inside(p, uint64_t(found->type->size))) return false;
        *count = readCount(found->type, p, reversedCounts_);
        return true;
    }
    return false;
}

// Walks count instances of a type at one address and returns the bytes they cover through size. It
// tries the cheap ways first: built-in values in one step, a fixed size by multiplication, flat
// runs, and only then member by member.
bool TypeWalker::Run(const QvglType* type, char* at, uint32_t count, uint64_t* size, int depth) {
    // Passes that act leave whole subtrees alone; those are only measured. `act` follows from
    // the depth: a measuring walk is entered with a negative depth.
    const bool measuring = depth < 0;
    const int level = measuring ? -depth : depth;
    if (level > kMaxDepth || failed_) return false;
    // Callback passes skip types without callbacks at any level; other passes skip plain types
    // unless walkPlain_ asks for them.
    const bool skip = onlyCallbacks_ ? type->noCallbacks != 0 : (type->plain && !walkPlain_);
    if (type->kind != kKindRecord) {
        const uint64_t bytes = uint64_t(type->size) * count;
        if (!Inside(at, bytes)) return false;
        if (!measuring && !skip && count) Values(type, at, count);
        *size = bytes;
        return true;
    }
    // Only a known size allows this shortcut. A record of size 0 has to go through its members
    // even when it is skipped, since the data after it starts where they end.
    if (type->size > 0 && (measuring || skip)) {
        const uint64_t bytes = uint64_t(type->size) * count;
        if (!Inside(at, bytes)) return false;
        *size = bytes;
        return true;
    }
    const bool act = !measuring && !skip;
    // A record of fixed size outside the callback passes: its values lie at fixed offsets.
    if (act && type->size > 0 && !onlyCallbacks_ && flatRuns(type)) {
        const uint64_t bytes = uint64_t(type->size) * count;
        if (!Inside(at, bytes)) return false;
        const VectorAlloc<QvglFlatRun>& runs = walkPlain_ ? type->allRuns : type->fixRuns;
        for (uint32_t i = 0; i < count && !failed_; ++i) {
            char* instance = at + uint64_t(type->size) * i;
            for (const QvglFlatRun& r : runs)
                Values(r.type, instance + r.offset, r.count);
        }
        *size = bytes;
        return !failed_;
    }
    // The sign carries the mode down and the magnitude counts levels: an acting walk at 2
    // continues at 3, a measuring one at -2 continues at -3.
    const int next = act ? level + 1 : -(level + 1);
    uint64_t total = 0;
    char* p = at;
    uint32_t localCounts[16];
    const int32_t memberCount = type->members.count;
    for (uint32_t i = 0; i < count; ++i) {
        if (!Inside(p, 0)) return false;
        // A swap still to come: every count of the instance is read before any member changes.
        uint32_t* counts = nullptr;
        std::vector<uint32_t> heapCounts;
        if (act && reversedCounts_) {
            if (memberCount <= 16) {
                counts = localCounts;
            } else {
                heapCounts.resize(size_t(memberCount));
                counts = heapCounts.data();
            }
            // Values may swap a count in place. A reversed count of 3, once swapped and then read
            // as reversed again, would come out as 0x03000000, or 50331648.
            for (int32_t k = 0; k < memberCount; ++k) {
                const QvglMember& m = type->members[k];
                counts[k] = uint32_t(m.fixedCount);
                if (!m.countPath.Empty() && !CountAt(type, p, m.countPath.Text(), &counts[k]))
                    return false;
            }
        }
        if (act && (type->construct || type->destruct)) {
            uint64_t extent;
            // Measuring the whole instance first proves that it lies inside the bounds before
            // Record sees it; the extent itself is not needed. Record runs before the members are
            // walked, so an outer record is recorded ahead of the records in it.
            if (!Run(type, p, 1, &extent, -(level + 1))) return false;
            Record(type, p);
        }
        uint64_t offset = 0;
        for (int32_t k = 0; k < memberCount; ++k) {
            const QvglMember& m = type->members[k];
            uint32_t n = uint32_t(m.fixedCount);
            // Counts saved above take precedence. Without them the count is read from the data
            // now, after the earlier members have been walked.
            if (counts)
                n = counts[k];
            else if (!m.countPath.Empty() && !CountAt(type, p, m.countPath.Text(), &n))
                return false;
            uint64_t s;
            if (!Run(m.type, p + offset, n, &s, next)) return false;
            offset += s;
        }
        if (!Inside(p, offset)) return false;
        // The next instance starts where this one really ended, since two instances of a counted
        // record can differ in length.
        p += offset;
        total += offset;
    }
    *size = total;
    return true;
}

} // namespace QvglCore
