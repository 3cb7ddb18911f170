/*
 * Checks the settings store: typed values under text keys, with conversion on reading, callbacks,
 * bound variables, cached readers, saved values and key iteration. The tests work on the one
 * shared store, which the fixture empties before each test and shuts down after it. A write
 * upper-cases the key, stores value and type, passes the value on to bound variables and returns
 * what the key's write callback returns; a text rewritten in place skips the bound variables. A
 * read goes through the key's read callback, if it has one, and then converts to the type asked
 * for. The later tests fill the key table and the arena to show that a refused write leaves the
 * stored values as they were.
 */
#include "system/settings_database.h"

#include "system/hash_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// ResetForTests leaves the store initialised and empty, so tests can write at once. Shutdown
// afterwards also lets go of an arena that a test passed in.
class SettingsStore : public ::testing::Test {
  protected:
    void SetUp() override { db.ResetForTests(); }
    void TearDown() override { db.Shutdown(); }
    SettingsDatabase& db = SettingsDatabase::Instance();
};

TEST_F(SettingsStore, AbsentKeysReadAsNeutralValuesOrDefaults) {
    EXPECT_FALSE(db.Exists("NOPE"));
    EXPECT_EQ(db.GetType("NOPE"), SETTINGS_TYPE_NONE);
    // The 1 is not a default: the plain getter still answers 0. Only the Default variants take a
    // fallback for an absent key.
    EXPECT_EQ(db.GetInt("NOPE", 1), 0);
    EXPECT_EQ(db.GetIntDefault("NOPE", 42, 1), 42);
    EXPECT_EQ(db.GetFloat("NOPE", 1), 0.0f);
    EXPECT_EQ(db.GetString("NOPE"), nullptr);
    EXPECT_STREQ(db.GetStringDefault("NOPE", "dflt"), "dflt");
    int out = 9;
    float fout = 2.5f;
    // A miss returns 0 and leaves the output variable alone, so callers can preset it with their
    // own default.
    EXPECT_EQ(db.ReadInt("NOPE", &out), 0);
    EXPECT_EQ(out, 9);
    EXPECT_EQ(db.ReadFloat("NOPE", &fout), 0);
    EXPECT_EQ(fout, 2.5f);
    char text[8] = "junk";
    db.FormatValue("NOPE", text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST_F(SettingsStore, TypedWritesAndCrossTypeReads) {
    db.SetInt("A", 7);
    EXPECT_EQ(db.GetType("A"), SETTINGS_TYPE_INT);
    EXPECT_EQ(db.GetFloat("A"), 7.0f); // ints convert
    // A key takes the type of its latest write; nothing ties it to the type it was created with.
    db.SetFloat("A", 1.5f);
    EXPECT_EQ(db.GetType("A"), SETTINGS_TYPE_FLOAT);
    EXPECT_EQ(db.GetInt("A"), 1); // floats convert towards zero
    db.SetString("A", "text");
    EXPECT_EQ(db.GetType("A"), SETTINGS_TYPE_STRING);
    EXPECT_STREQ(db.GetString("A"), "text");
    db.SetInt("A", -3);
    // Null here does not mean that the key is absent. FormatValue is the way to get text from any
    // type.
    EXPECT_EQ(db.GetString("A"), nullptr); // an int has no text to hand out
    int out = 0;
    EXPECT_EQ(db.ReadInt("A", &out), -3);
    EXPECT_EQ(out, -3);
}

TEST_F(SettingsStore, FormatValueByType) {
    static int target;
    db.SetInt("I", -12);
    db.SetFloat("F", 2.5f);
    db.SetString("S", "hello");
    db.SetPointer("P", &target);
    char text[64];
    db.FormatValue("I", text, sizeof text);
    EXPECT_STREQ(text, "-12");
    db.FormatValue("F", text, sizeof text);
    EXPECT_STREQ(text, "2.5000");
    db.GetAsText("S", text, sizeof text);
    EXPECT_STREQ(text, "hello");
    db.FormatValue("P", text, sizeof text);
    // The address differs from run to run, so only the prefix is compared.
    EXPECT_EQ(std::string(text).rfind("(void *)0x", 0), 0u) << text;
    EXPECT_EQ(db.GetType("P"), SETTINGS_TYPE_POINTER);
    EXPECT_EQ(db.GetPointer("P"), &target);
    // The size includes the terminator: 4 bytes hold three letters and the zero.
    db.FormatValue("S", text, 4);
    EXPECT_STREQ(text, "hel"); // cut to the buffer
}

TEST_F(SettingsStore, KeysAreUpperCasedForWritesAndLookups) {
    db.SetInt("options/Weather", 2);
    EXPECT_EQ(db.GetInt("OPTIONS/WEATHER"), 2);
    db.SetInt("OPTIONS/WEATHER", 3);
    EXPECT_EQ(db.GetInt("options/weather"), 3);
    int keys = 0;
    // The iterator's pattern is upper-cased as well, so the lower-case section name finds the key.
    SettingsDatabase::KeyIterator it("options");
    while (const char* key = it.Next()) {
        EXPECT_STREQ(key, "OPTIONS/WEATHER");
        ++keys;
    }
    // A count of one shows that both spellings reached the same entry.
    EXPECT_EQ(keys, 1);
}

TEST_F(SettingsStore, SetStringRewritesInPlaceOnlyWhenItFits) {
    int bound = 0;
    db.SetString("NAME", "12345678");
    db.BindInt("NAME", &bound);
    EXPECT_EQ(bound, 12345678); // a text that is a number binds as the number
    const char* where = db.GetString("NAME");

    // One character fits in the room of the eight-character text, so the store overwrites the same
    // bytes. Anyone who kept the pointer from GetString sees the text change under them.
    db.SetString("NAME", "5");
    EXPECT_EQ(db.GetString("NAME"), where);
    EXPECT_STREQ(where, "5");
    EXPECT_EQ(bound, 12345678); // in place: no refresh

    // Ten characters do not fit, so the text gets new room and the write takes the full path,
    // including the update of bound variables. The old pointer no longer shows the current value.
    db.SetString("NAME", "1234567890");
    EXPECT_NE(db.GetString("NAME"), where);
    EXPECT_STREQ(db.GetString("NAME"), "1234567890");
    EXPECT_EQ(bound, 1234567890); // bound variables receive the new value
}

// Reading a value of another type converts it; a text that is no number gives the caller's
// default and one warning that names the key.
TEST_F(SettingsStore, ReadsConvertFloatsAndTexts) {
    struct Case {
        const char* text; // stored as a string when not null
        float value;      // stored as a float when text is null
        int asInt;
        float asFloat;
    };
    // Floats beyond the int range are clamped, so 1e20 reads as INT_MAX. A text must be a number
    // as a whole: spaces around it and a hex prefix are accepted, but "12abc" does not read as 12.
    const Case cases[] = {
        {nullptr, 3.5f, 3, 3.5f},
        {nullptr, -2.75f, -2, -2.75f},
        {nullptr, 1e20f, INT_MAX, 1e20f},
        {nullptr, -1e20f, INT_MIN, -1e20f},
        {"42", 0, 42, 42.0f},
        {" -7 ", 0, -7, -7.0f},
        {"0x10", 0, 16, 16.0f},
        {"2.5", 0, 2, 2.5f},
        {"abc", 0, 9, 0.0f},
        {"", 0, 9, 0.0f},
        {"12abc", 0, 9, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : std::to_string(c.value));
        if (c.text)
            db.SetString("HALF_SECONDS", c.text);
        else
            db.SetFloat("HALF_SECONDS", c.value);
        // 9 is not the proper conversion of any row, so getting it proves that the default was
        // used. GetFloat below is given no default and falls back to 0.
        EXPECT_EQ(db.GetIntDefault("HALF_SECONDS", 9), c.asInt);
        EXPECT_EQ(db.GetFloat("HALF_SECONDS"), c.asFloat);
    }
    db.SetString("WORD", "abc");
    EXPECT_EQ(db.GetInt("WORD"), 0);
    float nan = std::nanf("");
    db.SetFloat("NAN", nan);
    // NaN has no int value and is treated like a text that is no number.
    EXPECT_EQ(db.GetIntDefault("NAN", 4), 4);

    // One warning per key, naming it, however often the key is read.
    testing::internal::CaptureStderr();
    // Both streams are captured and joined, so the test does not depend on which one the warning
    // goes to.
    testing::internal::CaptureStdout();
    db.SetString("ONCE", "not a number");
    for (int i = 0; i < 5; ++i)
        db.GetInt("ONCE");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string all = out + err;
    size_t first = all.find("\"ONCE\"");
    ASSERT_NE(first, std::string::npos) << all;
    EXPECT_EQ(all.find("\"ONCE\"", first + 1), std::string::npos) << all;
}

// Record of the latest call to writeSpy. These are globals because the callback is a plain
// function without a context pointer; they outlast a test, so the call count has to be zeroed
// before use.
int gWriteCalls;
std::string gWriteKey;
int gWriteType;
int gWriteValue;
// Returns 77, a value unlike the plain setter's 0, so a test can tell that a result came from
// here. The recorded int is checked only after an int write.
int writeSpy(const char* key, SettingsValue value, int type) {
    ++gWriteCalls;
    gWriteKey = key;
    gWriteType = type;
    gWriteValue = value.i;
    return 77;
}

// Fills the member that matches kind, the type of the stored entry and not the type the reader
// asked for. The reader converts afterwards: GetFloat on int 21 gets 42 back and returns 42.0f.
SettingsValue doubleIt(const char*, SettingsValue stored, int kind) {
    SettingsValue out;
    if (kind == SETTINGS_TYPE_STRING)
        out.s = "from callback";
    else if (kind == SETTINGS_TYPE_INT)
        out.i = stored.i * 2;
    else
        out.f = stored.f * 2;
    return out;
}

TEST_F(SettingsStore, WriteCallbackRunsAfterEveryWriteAndGivesTheResult) {
    // A callback belongs to an existing entry; for an absent key the call reports failure with
    // null.
    EXPECT_EQ(db.SetWriteCallback("ABSENT", writeSpy), nullptr);
    db.SetInt("W", 1);
    gWriteCalls = 0;
    ASSERT_NE(db.SetWriteCallback("W", writeSpy), nullptr);
    EXPECT_EQ(db.SetInt("w", 5), 77);
    EXPECT_EQ(gWriteCalls, 1);
    EXPECT_EQ(gWriteKey, "w"); // the key as passed
    EXPECT_EQ(gWriteType, SETTINGS_TYPE_INT);
    EXPECT_EQ(gWriteValue, 5);
    EXPECT_EQ(db.GetInt("W"), 5);

    // With a write callback, a string write never goes in place.
    db.SetString("W", "longer text");
    const char* where = db.GetString("W");
    // "short" would fit in the room of "longer text". Because of the callback the write takes the
    // full path all the same, and the text moves.
    EXPECT_EQ(db.SetString("W", "short"), 77);
    EXPECT_NE(db.GetString("W"), where);
    // One int write and two string writes.
    EXPECT_EQ(gWriteCalls, 3);

    // Null removes the callback, after which a write returns 0 again.
    db.SetWriteCallback("W", nullptr);
    EXPECT_EQ(db.SetInt("W", 6), 0);
    EXPECT_EQ(gWriteCalls, 3);
}

TEST_F(SettingsStore, ReadCallbackAnswersEveryTypedRead) {
    db.SetInt("R", 21);
    ASSERT_NE(db.SetReadCallback("R", doubleIt), nullptr);
    EXPECT_EQ(db.GetInt("R"), 42);
    EXPECT_EQ(db.GetFloat("R"), 42.0f); // int entry: kind 2, converted
    char text[32];
    // Formatting goes through the callback too, so the text shows the doubled 42 and not the
    // stored 21.
    db.FormatValue("R", text, sizeof text);
    EXPECT_STREQ(text, "42");
    db.SetFloat("R", 1.25f); // the callback stays with the key
    EXPECT_EQ(db.GetFloat("R"), 2.5f);
    db.SetString("R", "stored");
    EXPECT_STREQ(db.GetString("R"), "from callback");
    db.SetReadCallback("R", nullptr);
    // The callback's answers were never written back: the stored text reappears once it is
    // removed.
    EXPECT_STREQ(db.GetString("R"), "stored");
}

TEST_F(SettingsStore, BoundVariablesFollowWrites) {
    int level = -1;
    // Binding an int creates the missing key and copies its value out at once, so the -1 is lost.
    // The return value is the key's current value.
    EXPECT_EQ(db.BindInt("OPTIONS/DIFFICULTY_LEVEL", &level), 0); // created as int 0
    EXPECT_TRUE(db.Exists("OPTIONS/DIFFICULTY_LEVEL"));
    EXPECT_EQ(level, 0);
    db.SetInt("OPTIONS/DIFFICULTY_LEVEL", 3);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(db.BindInt("OPTIONS/DIFFICULTY_LEVEL", &level), 3); // no second binding
    // Every write reaches a bound variable converted to the variable's type.
    db.SetFloat("OPTIONS/DIFFICULTY_LEVEL", 2.0f);
    EXPECT_EQ(level, 2);
    db.SetString("OPTIONS/DIFFICULTY_LEVEL", "5");
    EXPECT_EQ(level, 5);
    db.SetString("OPTIONS/DIFFICULTY_LEVEL", "hard"); // no number: the variable keeps its value
    EXPECT_EQ(level, 5);

    float range = -1.0f;
    db.BindFloat("LOD/RANGE", &range); // absent: neither created nor bound
    EXPECT_FALSE(db.Exists("LOD/RANGE"));
    // The earlier bind did nothing because the key was absent, so this write does not reach the
    // variable. BindFloat has to be called again once the key exists.
    db.SetFloat("LOD/RANGE", 5.0f);
    EXPECT_EQ(range, -1.0f);
    db.BindFloat("LOD/RANGE", &range);
    EXPECT_EQ(range, 5.0f);
    db.SetFloat("LOD/RANGE", 7.5f);
    EXPECT_EQ(range, 7.5f);
    db.SetInt("ANOTHER", 4);
    float converted = 0.0f;
    db.BindFloat("ANOTHER", &converted);
    EXPECT_EQ(converted, 4.0f); // binding reads through GetFloat
    db.SetInt("ANOTHER", 6);
    EXPECT_EQ(converted, 6.0f);
}

// Gives a new answer at each call, so a reader that reused an old value would be caught at the
// second read.
int gCountingReads = 0;
SettingsValue countingRead(const char*, SettingsValue, int) {
    SettingsValue out;
    out.i = ++gCountingReads;
    return out;
}

TEST_F(SettingsStore, CachedSettingReadsAsGetIntAfterEveryChange) {
    // The readers are built before the key exists and live through all the steps, so each has to
    // notice changes by itself.
    CachedIntSetting cached("HOT/KEY");
    CachedIntSetting cachedOr7("HOT/KEY", 1, 7); // the fallback while the key is absent
    CachedFloatSetting cachedFloat("HOT/KEY");
    CachedSettingExists cachedExists("HOT/KEY");
    // The steps run in order and build on one another. Each is a way in which a remembered value
    // could go stale, among them the rewrite in place, which bound variables do not see, and a
    // shutdown, after which the fallback 7 applies again.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"absent", [] {}},
        {"int written", [this] { db.SetInt("HOT/KEY", 3); }},
        {"written in lower case", [this] { db.SetInt("hot/key", 4); }},
        {"another key written", [this] { db.SetInt("OTHER", 9); }},
        {"float written", [this] { db.SetFloat("HOT/KEY", 1.5f); }},
        {"pushed and set", [this] { db.PushInt("HOT/KEY", 8); }},
        {"popped", [this] { db.Pop("HOT/KEY"); }},
        {"text written", [this] { db.SetString("HOT/KEY", "a longer text"); }},
        {"text rewritten in place", [this] { db.SetString("HOT/KEY", "short"); }},
        {"store reset", [this] { db.ResetForTests(); }},
        {"written again", [this] { db.SetInt("HOT/KEY", 5); }},
        {"store shut down", [this] { db.Shutdown(); }},
        {"store started again", [this] { db.Init(); }},
    };
    for (const auto& [name, change] : steps) {
        change();
        EXPECT_EQ(cached.Get(), db.GetInt("HOT/KEY")) << name;
        // The first read after a change has to fetch the value; this one may use what the first
        // remembered.
        EXPECT_EQ(cached.Get(), db.GetInt("HOT/KEY")) << name << ", read again";
        EXPECT_EQ(cachedOr7.Get(), db.GetIntDefault("HOT/KEY", 7)) << name;
        EXPECT_EQ(cachedFloat.Get(), db.GetFloat("HOT/KEY")) << name;
        EXPECT_EQ(cachedExists.Get(), db.Exists("HOT/KEY")) << name;
    }

    // A read callback may answer differently at every read: it is asked every time.
    db.SetInt("HOT/KEY", 1);
    EXPECT_EQ(cached.Get(), 1);
    gCountingReads = 0;
    db.SetReadCallback("HOT/KEY", countingRead);
    // This read makes the first call to the callback and the next one the second. A remembered
    // value would give 1 twice.
    EXPECT_EQ(cached.Get(), 1);
    EXPECT_EQ(cached.Get(), 2);
    db.SetReadCallback("HOT/KEY", nullptr);
    EXPECT_EQ(cached.Get(), 1);

    CachedIntSetting other("OTHER/KEY");
    EXPECT_EQ(other.Get(), 0);
}

TEST_F(SettingsStore, PushAndPopRestoreEarlierValues) {
    db.SetInt("OPTIONS/VISUALINDICATORS", 1);
    // Copies the current 1 to the same key under _STACK1/ and then writes 0. Saved values are
    // ordinary entries that can be read by name.
    db.PushInt("OPTIONS/VISUALINDICATORS", 0);
    EXPECT_EQ(db.GetInt("OPTIONS/VISUALINDICATORS"), 0);
    EXPECT_EQ(db.GetInt("_STACK1/OPTIONS/VISUALINDICATORS"), 1);
    // Pop returns the value it discards, 0, and not the one it restores.
    EXPECT_EQ(db.Pop("OPTIONS/VISUALINDICATORS"), 0);
    EXPECT_EQ(db.GetInt("OPTIONS/VISUALINDICATORS"), 1);
    EXPECT_EQ(db.GetType("OPTIONS/VISUALINDICATORS"), SETTINGS_TYPE_INT);

    db.SetInt("K", 10);
    // Both spellings share one stack. It goes 10, 20, 30, and the pops return 30 and 20. The third
    // finds nothing saved, so it returns 10 and leaves the key as int 0.
    db.PushInt("k", 20);
    db.PushInt("K", 30);
    EXPECT_EQ(db.PopInt("K"), 30);
    EXPECT_EQ(db.GetInt("K"), 20);
    EXPECT_EQ(db.Pop("k"), 20);
    EXPECT_EQ(db.GetInt("K"), 10);
    EXPECT_EQ(db.Pop("K"), 10); // nothing saved any more: int 0
    EXPECT_EQ(db.GetInt("K"), 0);

    // Popping an unknown key creates it as int 0.
    EXPECT_EQ(db.Pop("NEVER"), 0);
    EXPECT_EQ(db.GetType("NEVER"), SETTINGS_TYPE_INT);
}

TEST_F(SettingsStore, PopRestoresTheSavedTypeAndText) {
    db.SetFloat("SPEED", 1.5f);
    db.PushInt("SPEED", 0);
    db.Pop("SPEED");
    EXPECT_EQ(db.GetType("SPEED"), SETTINGS_TYPE_FLOAT);
    EXPECT_EQ(db.GetFloat("SPEED"), 1.5f);

    db.SetString("NAME", "original");
    // Push alone saves a copy and leaves the current value in place. The copy needs its own text:
    // "other" fits in the room of "original" and overwrites it, which would spoil a shared one.
    db.Push("NAME");
    db.SetString("NAME", "other"); // in place: the saved copy must not change
    EXPECT_STREQ(db.GetString("_STACK1/NAME"), "original");
    db.Pop("NAME");
    EXPECT_STREQ(db.GetString("NAME"), "original");

    db.Push("ABSENT"); // nothing to save
    EXPECT_FALSE(db.Exists("_STACK1/ABSENT"));
}

TEST_F(SettingsStore, KeyIteratorSelectsByLeadingPattern) {
    const char* keys[] = {"OPTIONS/WEATHER", "OPTIONS/TIME", "OPTIONSX", "SITUATION/SCORE",
                          "UNLOCK/A",        "XAB",          "AAB",      "MY/OPTIONS"};
    for (const char* key : keys)
        db.SetInt(key, 1);
    db.PushInt("OPTIONS/TIME", 2); // adds _STACK1/OPTIONS/TIME, which "OPTIONS" must not pick

    // Init gives a default-built iterator its pattern and store. It also starts a new walk, so
    // each call collects from the first slot.
    auto collect = [&](const char* pattern) {
        std::vector<std::string> found;
        SettingsDatabase::KeyIterator it;
        it.Init(pattern, &db);
        while (const char* key = it.Next())
            found.push_back(key);
        return found;
    };
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // The pattern has to match from the key's first letter but need not reach its end: OPTIONSX is
    // picked, MY/OPTIONS is not.
    EXPECT_EQ(sorted(collect("OPTIONS")),
              (std::vector<std::string>{"OPTIONS/TIME", "OPTIONS/WEATHER", "OPTIONSX"}));
    EXPECT_EQ(sorted(collect("unlock*")), (std::vector<std::string>{"UNLOCK/A"}));
    EXPECT_EQ(sorted(collect("*/SCORE")), (std::vector<std::string>{"SITUATION/SCORE"}));
    // No back-tracking: after the mismatch at AAB's second letter the key has moved on.
    EXPECT_EQ(sorted(collect("*AB")), (std::vector<std::string>{"XAB"}));
    EXPECT_TRUE(collect("NOTHING").empty());

    // Keys come in the key table's order: slots ascending.
    std::vector<std::string> all = collect("");
    // The listed keys plus the _STACK1/ entry that PushInt made. An empty pattern selects them
    // all.
    EXPECT_EQ(all.size(), std::size(keys) + 1);
    uint32_t lastSlot = 0;
    for (const std::string& key : all) {
        // Works out the slot as the table does: the hash of the upper-case key, masked to 2048
        // slots. Keys within one slot may come in any order, hence GE and not GT.
        uint32_t slot = System::HASHTABLE::Hash(key.c_str(), 5381) & 2047;
        EXPECT_GE(slot, lastSlot) << key;
        lastSlot = slot;
    }

    SettingsDatabase::KeyIterator it("OPTIONSX");
    EXPECT_STREQ(it.Next(), "OPTIONSX");
    EXPECT_EQ(it.Next(), nullptr);
    // Reset goes back to the start and keeps the pattern.
    it.Reset();
    EXPECT_STREQ(it.Next(), "OPTIONSX");
}

// Finds two real keys with the same hash, stores under one and checks that the other stays
// separate. Lookups therefore have to compare the key text and not just the hash.
TEST_F(SettingsStore, KeysWithEqualHashesStayTwoKeys) {
    // Brute force over two-letter endings of one section.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::unordered_map<uint32_t, std::string> seen;
    std::string one, two;
    for (char a : letters) {
        for (char b : letters) {
            std::string key = std::string("OPTIONS/") + a + b;
            // emplace leaves an existing entry alone, so when nothing is added, it points at the
            // earlier key with the same hash. 37 x 37 = 1369 keys are tried and the first such
            // pair is kept.
            auto [it, added] = seen.emplace(System::HASHTABLE::Hash(key.c_str(), 5381), key);
            if (!added && one.empty()) {
                one = it->second;
                two = key;
            }
        }
    }
    ASSERT_FALSE(one.empty());
    db.SetInt(one.c_str(), 1);
    EXPECT_FALSE(db.Exists(two.c_str()));
    db.SetString(two.c_str(), "two");
    EXPECT_EQ(db.GetInt(one.c_str()), 1);
    EXPECT_STREQ(db.GetString(two.c_str()), "two");
    EXPECT_EQ(db.GetType(one.c_str()), SETTINGS_TYPE_INT);
}

TEST_F(SettingsStore, FullKeyTableRefusesNewKeysOnly) {
    // 1000 keys give 2048 nodes.
    int added = 0;
    testing::internal::CaptureStdout();
    int result = 0;
    // The limit of 4000 lies well above the 2048 nodes, so the loop still ends if no write is
    // refused.
    for (int i = 0; i < 4000 && result != SETTINGS_REFUSED; ++i) {
        result = db.SetInt(("N" + std::to_string(i)).c_str(), i);
        if (result != SETTINGS_REFUSED) ++added;
    }
    EXPECT_EQ(db.SetInt("ONE_MORE", 1), SETTINGS_REFUSED);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(added, 2048);
    EXPECT_FALSE(db.Exists("ONE_MORE"));
    // One warning, naming the cause.
    EXPECT_NE(printed.find("KEY TABLE FULL"), std::string::npos) << printed;
    // First and last match are the same position, so the warning was printed once although two
    // writes were refused.
    EXPECT_EQ(printed.find("KEY TABLE FULL"), printed.rfind("KEY TABLE FULL"));
    // Existing keys are intact and can still be written.
    EXPECT_EQ(db.GetInt("N0"), 0);
    EXPECT_EQ(db.GetInt("N2047"), 2047);
    // Overwriting needs no new node, so it works with a full table.
    EXPECT_EQ(db.SetInt("N5", 50), 0);
    EXPECT_EQ(db.GetInt("N5"), 50);
}

TEST_F(SettingsStore, FullArenaRefusesTheWriteAndKeepsWhatIsStored) {
    std::string big(4000, 'x');
    testing::internal::CaptureStdout();
    int stored = 0;
    for (int i = 0; i < 100; ++i) {
        // The first letter follows the index, so BIG0 starts with 'A' and a text that ended up
        // under a neighbouring key would show.
        big[0] = char('A' + i % 26);
        if (db.SetString(("BIG" + std::to_string(i)).c_str(), big.c_str()) == SETTINGS_REFUSED)
            break;
        ++stored;
    }
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 100);
    // On leaving the loop, stored is also the index of the refused key. That key must not remain
    // behind without a value.
    EXPECT_FALSE(db.Exists(("BIG" + std::to_string(stored)).c_str()));
    // A longer text for an existing key is refused too, and the old value stays.
    std::string bigger(5000, 'y');
    // 5000 characters do not fit in the room of the old 4000, so this needs new space. The old
    // text may be given up only once that space is found.
    EXPECT_EQ(db.SetString("BIG0", bigger.c_str()), SETTINGS_REFUSED);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::strlen(db.GetString("BIG0")), 4000u);
    EXPECT_EQ(db.GetString("BIG0")[0], 'A');
    EXPECT_NE(printed.find("ARENA FULL"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("NOT STORED"), printed.rfind("NOT STORED")); // one warning
    // Writes that need no room still work.
    EXPECT_EQ(db.SetString("BIG1", "short"), 0);
    EXPECT_STREQ(db.GetString("BIG1"), "short");
    // Starts at 2 because BIG0 was checked above and BIG1 now holds the short text.
    for (int i = 2; i < stored; ++i)
        EXPECT_EQ(std::strlen(db.GetString(("BIG" + std::to_string(i)).c_str())), 4000u);
}

TEST_F(SettingsStore, OverlongKeysAreRefused) {
    std::string key(600, 'K');
    EXPECT_EQ(db.SetInt(key.c_str(), 1), SETTINGS_REFUSED);
    EXPECT_FALSE(db.Exists(key.c_str()));
    // A null key is refused in the same way, and looking one up answers false.
    EXPECT_EQ(db.SetInt(nullptr, 1), SETTINGS_REFUSED);
    EXPECT_FALSE(db.Exists(nullptr));
}

TEST_F(SettingsStore, NothingIsStoredBeforeInitAndReinitStartsEmpty) {
    db.SetInt("KEPT", 1);
    db.Shutdown();
    EXPECT_FALSE(db.IsInitialised());
    // Before Init a write returns 0 and not SETTINGS_REFUSED, so the result does not tell a caller
    // that the value was dropped.
    EXPECT_EQ(db.SetInt("EARLY", 5), 0);
    EXPECT_FALSE(db.Exists("KEPT"));
    EXPECT_EQ(db.GetInt("KEPT"), 0);
    ASSERT_TRUE(db.Init());
    EXPECT_TRUE(db.Init()); // a second Init does nothing
    EXPECT_FALSE(db.Exists("EARLY"));
    EXPECT_FALSE(db.Exists("KEPT"));
}

TEST_F(SettingsStore, InitRefusesAnArenaTooSmallForTheKeyTable) {
    db.Shutdown();
    alignas(16) static unsigned char small[1024];
    testing::internal::CaptureStdout();
    // The table for 1000 keys has 2048 nodes, more than 1024 bytes can hold. Init then fails as a
    // whole and leaves the store uninitialised.
    EXPECT_FALSE(db.Init(1000, small, sizeof small));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(db.IsInitialised());
    // A caller's arena with a small key budget works.
    alignas(16) static unsigned char arena[4096];
    // The store works inside this buffer until TearDown shuts it down, after the test body has
    // returned. That is why the array is static and not on the stack.
    ASSERT_TRUE(db.Init(4, arena, sizeof arena));
    db.SetInt("A", 1);
    EXPECT_EQ(db.GetInt("A"), 1);
}

// Goes both ways: a value set through the C functions is read through the class, and a text set
// through the class is read through them.
TEST_F(SettingsStore, CWrappersReachTheStore) {
    EXPECT_FALSE(SETTINGS_exists("C/KEY"));
    SETTINGS_setInt("C/KEY", 4);
    EXPECT_TRUE(SETTINGS_exists("C/KEY"));
    EXPECT_EQ(db.GetInt("C/KEY"), 4);
    db.SetString("C/TEXT", "t");
    EXPECT_STREQ(SETTINGS_getString("C/TEXT"), "t");
    EXPECT_EQ(SETTINGS_getString("C/NONE"), nullptr);
}

} // namespace
