// The native table and its call protocol: registration up to the table's size, lookup without
// regard to case, request parsing, the argument helpers, the reply forms, and the program's own
// registrations reached through GUI::callNative.
#include "frontend/native_table.h"
#include "platform/mem/mem.h"
#include "platform/mem/tests/heap_checked_test.h"
#include "platform/tests/alert_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NativeTableTest : public HeapCheckedTest {};

// What the test bodies saw.
std::vector<std::string> gNtCalls;

void ntVoid() {
    gNtCalls.push_back("void");
}
int ntTwice(int n) {
    gNtCalls.push_back("twice");
    return 2 * n;
}
void ntPair(int a, int b) {
    gNtCalls.push_back(std::to_string(a) + "," + std::to_string(b));
}
void ntNamed(int n, SYSTEM::STRING text) {
    gNtCalls.push_back(std::to_string(n) + ":" + text.c_str());
}
SYSTEM::STRING ntText() {
    return SYSTEM::STRING("a&b=c");
}
void ntObject(GuiResultHandle& result) {
    result.Field("name").SetText("x=y");
    result.Field("list", 0).SetInt(7);
    result.Field("list", 4).SetInt(9);
    result.Field("more", 1).SetChar('?');
}
void ntNothing(GuiResultHandle&) {}
void ntRaw(GuiResultHandle& result) {
    result.SetRaw("a=1&b=%26");
}
void ntMixed(GuiResultHandle& result, const GuiCommaList& list, int n) {
    result.Field("f").SetFloat(float(n) / 20.0f);
    result.Field("n").SetInt(list.count());
    for (int k = 0; k < list.count(); ++k)
        result.Element(k).SetText(list.item(k));
}
float ntHalf(SYSTEM::STRING text) {
    return ParseFloatArg(text) / 2.0f;
}
void ntTakeText(SYSTEM::STRING text) {
    gNtCalls.push_back(text.c_str());
}
// "Ez" and "FY" share their name hash; 33 array properties are one more than a reply keeps.
void ntCrowded(GuiResultHandle& result) {
    result.Field("Ez", 0).SetInt(1);
    result.Field("FY", 2).SetInt(2);
    for (int p = 0; p < 31; ++p)
        result.Field(("p" + std::to_string(p)).c_str(), 0).SetInt(p);
}

// An external command of the tests' own, seeing its arguments by name.
std::vector<std::string> gNtCommandArgs;
void ntCommand(const GuiNativeRequest& request) {
    for (const char* name : {"nt_command", "b"}) {
        const char* v = request.FindArg(name);
        gNtCommandArgs.push_back(v ? v : "-");
    }
}
const GuiCommandRegistration gNtCommandRegistration("nt_command", &ntCommand);

std::string ntCall(GuiNativeTable& table, const char* text) {
    const GuiNativeRequest request(text);
    return table.Call(request).c_str();
}

TEST_F(NativeTableTest, FourHundredFiftyRowsAreKeptAndFoundInAnyCase) {
    static GuiNativeTable::Row rows[GuiNativeTable::kNativeRows];
    GuiNativeTable table(rows, GuiNativeTable::kNativeRows);
    // Names registered out of order; the 451st is counted and lost.
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < 451; ++i)
        names.push_back("Native" + std::to_string((i * 7919) % 451));
    for (const std::string& n : names)
        table.Register(n.c_str(), &GuiNativeAdapter::Void,
                       reinterpret_cast<GuiNativeAdapter::Body>(&ntVoid));
    EXPECT_EQ(table.count(), 451);
    EXPECT_EQ(table.stored(), 450);
    for (int i = 0; i < 450; ++i) {
        std::string lower = names[size_t(i)];
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_NE(table.Find(lower.c_str()), nullptr) << lower;
    }
    EXPECT_EQ(table.Find(names[450].c_str()), nullptr) << "the 451st row was not stored";
    // A registration after the sort is sorted in on the next call.
    static GuiNativeTable::Row few[3];
    GuiNativeTable small(few, 3);
    small.Register("Zeta", &GuiNativeAdapter::Void, nullptr);
    EXPECT_NE(small.Find("ZETA"), nullptr);
    small.Register("alpha", &GuiNativeAdapter::Void, nullptr);
    EXPECT_NE(small.Find("Alpha"), nullptr);
    EXPECT_NE(small.Find("zeta"), nullptr);
}

TEST_F(NativeTableTest, RequestsAreCutIntoArgumentsByPosition) {
    struct Case {
        const char* text;
        const char* name;
        int counted;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"GuiFoo", "GuiFoo", 0, {}},
        {"", "", 0, {}},
        {"GuiFoo?a=1&b=two", "GuiFoo", 2, {"1", "two"}},
        // A trailing "&" is not counted and does not stay in the last value.
        {"GuiFoo?a=1&b=2&", "GuiFoo", 2, {"1", "2"}},
        // An empty first value is still argument 0.
        {"GuiFoo?a=&b=5", "GuiFoo", 2, {"", "5"}},
        // An argument without "=" is counted but fills no record: the next one takes its place.
        {"GuiFoo?flag&b=5", "GuiFoo", 2, {"5", ""}},
        // A second "?" and points stay in the values; a value holding "=" keeps it.
        {"Gui.Foo?a=x?y.z&b=c=d", "Gui.Foo", 2, {"x?y.z", "c=d"}},
    };
    for (const Case& c : cases) {
        const GuiNativeRequest r(c.text);
        EXPECT_STREQ(r.name().c_str(), c.name) << c.text;
        EXPECT_EQ(r.argCount(), c.counted) << c.text;
        for (size_t k = 0; k < c.values.size(); ++k)
            EXPECT_STREQ(r.Value(int(k)), c.values[k].c_str()) << c.text << " argument " << k;
        EXPECT_STREQ(r.Value(9), "") << "an argument the text does not carry reads empty";
    }
    const GuiNativeRequest named("timeMe?Seconds=12&label=a");
    EXPECT_STREQ(named.FindArg("seconds"), "12");
    EXPECT_EQ(named.FindArg("missing"), nullptr);
}

TEST_F(NativeTableTest, IntAndFloatArgumentsReadZeroForAnythingButANumber) {
    const std::pair<const char*, int> ints[] = {
        {"-12", -12},
        {"12", 12},
        {"12a", 0},
        {" 12", 0},
        {"+12", 0},
        {"1.5", 0},
        {"", 0},
        {"-", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        // Beyond 32 bits: no number rather than a wrapped one.
        {"2147483648", 0},
        {"99999999999", 0},
    };
    for (const auto& [text, value] : ints)
        EXPECT_EQ(ParseIntArg(SYSTEM::STRING(text)), value) << "\"" << text << "\"";
    const std::pair<const char*, float> floats[] = {
        {"-1.25", -1.25f}, {"3.", 3.0f}, {"0.5", 0.5f}, {"1.2x", 0.0f}, {"a", 0.0f}};
    for (const auto& [text, value] : floats)
        EXPECT_FLOAT_EQ(ParseFloatArg(SYSTEM::STRING(text)), value) << text;
}

TEST_F(NativeTableTest, ReplyValuesEscapeTheProtocolCharactersOnce) {
    SYSTEM::STRING s("a&&=b$+?%c");
    EscapeResultValue(s);
    EXPECT_STREQ(s.c_str(), "a%26%26%3Db%24%2B%3F%25c");
    SYSTEM::STRING plain("nothing to do");
    EscapeResultValue(plain);
    EXPECT_STREQ(plain.c_str(), "nothing to do");
}

TEST_F(NativeTableTest, AdaptersCallTheBodyAndFormTheReply) {
    static GuiNativeTable::Row rows[16];
    GuiNativeTable table(rows, 16);
    gNtCalls.clear();
    const auto body = [](auto f) { return reinterpret_cast<GuiNativeAdapter::Body>(f); };
    table.Register("GuiVoid", &GuiNativeAdapter::Void, body(&ntVoid));
    table.Register("GuiTwice", &GuiNativeAdapter::IntInt, body(&ntTwice));
    table.Register("GuiPair", &GuiNativeAdapter::VoidIntInt, body(&ntPair));
    table.Register("GuiNamed", &GuiNativeAdapter::VoidIntString, body(&ntNamed));
    table.Register("GuiText", &GuiNativeAdapter::String, body(&ntText));
    table.Register("GuiRaw", &GuiNativeAdapter::TextOfString, body(&ntText));
    table.Register("GuiObject", &GuiNativeAdapter::Object, body(&ntObject));
    table.Register("GuiNothing", &GuiNativeAdapter::Object, body(&ntNothing));
    table.Register("GuiCrowded", &GuiNativeAdapter::Object, body(&ntCrowded));

    EXPECT_EQ(ntCall(table, "guivoid"), "");
    EXPECT_EQ(ntCall(table, "GuiTwice?n=-21"), "-42");
    EXPECT_EQ(ntCall(table, "GuiPair?a=2&b=x"), "") << "a non-number reads 0";
    EXPECT_EQ(ntCall(table, "GuiNamed?n=-3&t="), "") << "an empty string argument";
    EXPECT_EQ(ntCall(table, "GuiText"), "a%26b%3Dc");
    EXPECT_EQ(ntCall(table, "GuiRaw"), "a&b=c");
    EXPECT_EQ(ntCall(table, "GuiObject"),
              "rtype=obj&name=x%3Dy&list0=7&list4=9&more1=%3F&arr_names=list,more"
              "&arr_nelements=5,2");
    EXPECT_EQ(ntCall(table, "GuiNothing"), "");
    // Two names of one hash stay two properties, and the 33rd array property is left out
    // (its element too) rather than written past the reply's table.
    const std::string crowded = ntCall(table, "GuiCrowded");
    EXPECT_NE(crowded.find("&arr_names=Ez,FY,p0,"), std::string::npos) << crowded;
    EXPECT_NE(crowded.find("&arr_nelements=1,3,1"), std::string::npos) << crowded;
    EXPECT_NE(crowded.find(",p29&"), std::string::npos) << crowded;
    EXPECT_EQ(crowded.find("p300="), std::string::npos) << crowded;
    EXPECT_EQ(ntCall(table, "GuiUnknown?a=1"), "");
    EXPECT_EQ(gNtCalls, (std::vector<std::string>{"void", "twice", "2,0", "-3:"}));
}

TEST_F(NativeTableTest, RequestsShortOfArgumentsAreRefusedAndValuesAreUnescaped) {
    static GuiNativeTable::Row rows[8];
    GuiNativeTable table(rows, 8);
    gNtCalls.clear();
    const auto body = [](auto f) { return reinterpret_cast<GuiNativeAdapter::Body>(f); };
    table.Register("GuiPair", &GuiNativeAdapter::VoidIntInt, body(&ntPair));
    table.Register("GuiTake", &GuiNativeAdapter::VoidString, body(&ntTakeText));
    table.Register("GuiMixed", &GuiNativeAdapter::ObjectListInt, body(&ntMixed));
    table.Register("GuiHalf", &GuiNativeAdapter::FloatString, body(&ntHalf));
    table.Register("GuiRaw", &GuiNativeAdapter::Object, body(&ntRaw));
    struct Refused {
        const char* text;
        const char* why;
    };
    const Refused refused[] = {
        {"GuiPair", "no arguments"},
        {"GuiPair?a=1", "one of two"},
        {"GuiPair?a&b=2", "an argument without \"=\" moves the next into its place"},
        {"GuiPair?a=1&b", "the second without \"=\""},
        {"GuiTake?", "a \"?\" and nothing"},
    };
    for (const Refused& r : refused) {
        platform_test::AlertCapture alerts;
        EXPECT_EQ(ntCall(table, r.text), "") << r.why;
        EXPECT_TRUE(alerts.saw("refused")) << r.why;
    }
    EXPECT_TRUE(gNtCalls.empty()) << "no refused body was called";
    {
        platform_test::AlertCapture alerts;
        EXPECT_EQ(ntCall(table, "GuiPair?a=1&b=2&c=3"), "") << "an extra argument is ignored";
        EXPECT_FALSE(alerts.saw("refused"));
    }
    // Values arrive escaped as replies are; a "%" without two hex digits stays.
    ntCall(table, "GuiTake?t=a%26b%3Dc%2B%25%zz%4");
    EXPECT_EQ(gNtCalls, (std::vector<std::string>{"1,2", "a&b=c+%%zz%4"}));
    EXPECT_EQ(ntCall(table, "GuiHalf?x=5"), "2.5");
    EXPECT_EQ(ntCall(table, "GuiMixed?l=x,%26,,y&n=1"),
              "rtype=obj&f=0.05&n=4&rarr0=x&rarr1=%26&rarr2=&rarr3=y&arr_names=rarr"
              "&arr_nelements=4");
    EXPECT_EQ(ntCall(table, "GuiRaw"), "rtype=obj&a=1&b=%26") << "a prepared reply as it stands";
}

TEST_F(NativeTableTest, CommaListsSplitAtCommasAndCopyTheirText) {
    const GuiCommaList two("a,,b");
    EXPECT_EQ(two.count(), 3);
    EXPECT_STREQ(two.item(1), "");
    EXPECT_STREQ(two.item(2), "b");
    EXPECT_EQ(GuiCommaList("").count(), 1);
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += std::to_string(i) + ",";
    const GuiCommaList full(many.c_str());
    EXPECT_EQ(full.count(), 256);
    EXPECT_EQ(std::string(full.item(255)).substr(0, 8), "255,256,") << "later commas stay";
    const GuiCommaList copy(full);
    EXPECT_EQ(copy.count(), 256);
    EXPECT_NE(copy.item(3), full.item(3)) << "the copy holds its own text";
    EXPECT_STREQ(copy.item(3), "3");
    EXPECT_STREQ(copy.item(255), full.item(255));
}

TEST_F(NativeTableTest, TheProgramsNativesAnswerThroughTheProtocol) {
    // Unknown natives answer empty, and variable loading turns that into a simple reply.
    EXPECT_STREQ(GUI::callNative("GuiNoSuchNative?x=1").c_str(), "");
    char* loaded = GUI::onLoadVariables("GuiNoSuchNative");
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded, "rtype=simple&val=");
    MEM_free(loaded);
    // The viewer's load test, named as a file and in another case.
    EXPECT_STREQ(GUI::callNative("guipzmodelisloaded.txt").c_str(), "0");
    // Every video row has an empty label: none is listed.
    EXPECT_STREQ(GUI::callNative("GuiAvailableVideos").c_str(), "rtype=obj&num=0");
    char* state = GUI::onCallNative("data_getsongstate");
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(state, "") << "no jukebox: no state";
    MEM_free(state);
    // A command's argument text without "=" is one argument named after the command; with "="
    // its own arguments; the command is found in any case.
    gNtCommandArgs.clear();
    GUI::onExternalCommand("NT_Command", "7");
    GUI::onExternalCommand("nt_command", "a=1&b=2");
    EXPECT_EQ(gNtCommandArgs, (std::vector<std::string>{"7", "-", "-", "2"}));
    // An external command that is not registered is ignored.
    GUI::onExternalCommand("game_nosuchcommand", "x");
    GUI::onExternalCommand("game_songstop", "");
}

} // namespace
