// The built-in classes as scripts see them: each case is a script in the assembler's text form
// whose last value is traced with its type.
#include "ui/classes/vex_classes.h"
#include "ui/classes/vex_colour_target.h"
#include "ui/classes/vex_input_state.h"
#include "ui/classes/vex_xml.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/interp/vex_variables.h"
#include "ui/runtime/vex_api.h"
#include "ui/runtime/vex_builtins.h"
#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_random.h"
#include "ui/tests/vex_runtime_fixture.h"
#include "ui/values/vex_array.h"
#include "ui/values/vex_gc.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

// What the host's variable, sound and size slots were asked.
struct ClHostLog {
    std::vector<std::string> sent; // url|target|method|variables|reply
    std::string reply;             // the text of LoadVariablesNoUrl
    std::vector<std::string> played;
};
// The host slots are plain function pointers without a context argument, so they reach the log of
// the running test through this pointer.
ClHostLog* g_clLog = nullptr;

void ClSendVariables(const char* url, const char* target, const char* method, const char* variables,
                     int expectReply) {
    g_clLog->sent.push_back(std::string(url) + "|" + target + "|" + method + "|" + variables + "|" +
                            std::to_string(expectReply));
}
char* ClLoadVariablesNoUrl() {
    // Allocated with RtAllocate, one byte longer for the terminator; the log keeps its own copy of
    // the reply.
    char* text = static_cast<char*>(RtAllocate(g_clLog->reply.size() + 1));
    std::memcpy(text, g_clLog->reply.c_str(), g_clLog->reply.size() + 1);
    return text;
}
void ClPlaySound(void* sound, const char* name) {
    // Written as handle and name, for example "4 Ding" for the sound character 4.
    g_clLog->played.push_back(std::to_string(reinterpret_cast<uintptr_t>(sound)) + " " +
                              (name ? name : "(null)"));
}
// A sound character's handle is its index, so that tests can tell which one plays.
void* ClGetSound(void*, int character) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(character));
}
void ClReleaseSound(void*) {}
int32_t ClBytesTotal(const char* name, int level) {
    // A call without a name answers 1000 plus the level, so a result of 1003 shows that level 3
    // was asked for.
    return name ? -1 : 1000 + level;
}

// An argument of a call, as an operand of the assembler's Push.
using ClArgs = std::initializer_list<const char*>;

// The script of receiver.method(args...): the arguments pushed last first, then their count,
// the receiver (a line of assembler that pushes it) and the method name.
std::string Call(const std::string& receiver, const char* method, ClArgs args = {}) {
    // For example Call(abc, "substr", {"-3", "2"}) becomes Push 2, Push -3, Push 2 (the count),
    // the line that pushes abc, Push "substr", CallMethod. The result stays on the stack, so the
    // text can itself serve as the receiver of a further Call or Member.
    std::string s;
    std::vector<const char*> list(args);
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        s += std::string("Push ") + *it + "\n";
    s += "Push " + std::to_string(list.size()) + "\n" + receiver + "\nPush \"" + method +
         "\"\nCallMethod\n";
    return s;
}
std::string Get(const char* name) {
    // The name may be a path such as "_global.probe".
    return std::string("Push \"") + name + "\"\nGetVariable\n";
}
// name = [elements...] (texts or numbers as assembler operands).
std::string SetArray(const char* name, ClArgs elements) {
    // The variable's name is pushed first, so that it lies under the finished array when
    // SetVariable takes both. Nothing is left on the stack.
    std::string s = std::string("Push \"") + name + "\"\n";
    std::vector<const char*> list(elements);
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        s += std::string("Push ") + *it + "\n";
    return s + "Push " + std::to_string(list.size()) + "\nInitArray\nSetVariable\n";
}
std::string New(const char* name, const char* cls, ClArgs args = {}) {
    // As in SetArray, the name waits under the arguments until the new object is stored.
    std::string s = std::string("Push \"") + name + "\"\n";
    std::vector<const char*> list(args);
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        s += std::string("Push ") + *it + "\n";
    return s + "Push " + std::to_string(list.size()) + "\nPush \"" + cls +
           "\"\nNewObject\nSetVariable\n";
}
std::string Member(const std::string& receiver, const char* name) {
    return receiver + "\nPush \"" + name + "\"\nGetMember\n";
}

struct ClCase {
    std::string script; // leaves the value on the stack
    const char* type;   // its typeof
    const char* text;
};

// Each ClCase is a fragment that leaves one value on the stack. Eval adds the code that traces
// that value's type and text and runs the whole as a movie of its own; Check compares the two
// traces. What a fragment needs it sets up itself, so most cases begin by making their object
// anew.
class VexClassesTest : public VexRuntimeTest {
  protected:
    void SetUp() override {
        // Set before the base class starts and cleared after it has ended, so a slot called during
        // either still finds the log.
        g_clLog = &log_;
        VexRuntimeTest::SetUp();
    }
    void TearDown() override {
        VexRuntimeTest::TearDown();
        g_clLog = nullptr;
    }
    void AddHostSlots(VexUserFunctions& table) override {
        table.SendVariables = ClSendVariables;
        table.LoadVariablesNoUrl = ClLoadVariablesNoUrl;
        table.PlaySound = ClPlaySound;
        table.GetSound = ClGetSound;
        table.ReleaseSound = ClReleaseSound;
        table.GetBytesTotal = ClBytesTotal;
    }
    // Runs the script and answers "type text" of the value it leaves.
    std::string Eval(const std::string& script) {
        const size_t before = ScriptTraces().size();
        // TypeOf consumes the value, so register 0 keeps it for the second trace.
        Run(script + "StoreRegister 0\nTypeOf\nTrace\nPush reg:0\nTrace\nEnd\n");
        const std::vector<std::string> traces = ScriptTraces();
        // A script that stops early gives fewer than the two traces and fails with this text
        // instead of reading beyond the list. For the undefined value the answer is "undefined "
        // with a trailing space, since its text is empty.
        if (traces.size() != before + 2) return "(no value: the script stopped)";
        return traces[before] + " " + traces[before + 1];
    }
    void Check(const std::vector<ClCase>& cases) {
        for (const ClCase& c : cases)
            EXPECT_EQ(Eval(c.script), std::string(c.type) + " " + c.text) << c.script;
    }

    ClHostLog log_;
};

TEST_F(VexClassesTest, StringMembers) {
    const std::string abc = "Push \"abc\"";
    const std::string abcdef = "Push \"abcdef\"";
    // Five characters in 1 + 2 + 3 + 4 + 1 = 11 bytes, so a member that counted bytes would give a
    // different answer.
    const std::string utf = "Push \"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\""; // a é € 😀 z
    // charAt answers an empty text at the length itself and undefined beyond it or below 0.
    // charCodeAt answers its number as a string. indexOf takes a start only when given exactly two
    // arguments: from 3 the "c" of "abcabc" is found at 5, while a third argument brings back the
    // search from 0 and the answer 2. substring(4, 1) swaps its ends to [1, 4), but slice(4, 2) is
    // empty. substr(-3, 2) counts from the end, 6 - 3 = 3, and takes "de".
    Check({
        {Member(abc, "length"), "number", "3"},
        {Member(utf, "length"), "number", "5"},
        {Call(abc, "charAt", {"3"}), "string", ""},
        {Call(abc, "charAt", {"4"}), "undefined", ""},
        {Call(abc, "charAt", {"-1"}), "undefined", ""},
        {Call(abc, "charAt", {}), "undefined", ""}, // the index is required
        {Call(utf, "charAt", {"3"}), "string", "\xF0\x9F\x98\x80"},
        {Call(abc, "charCodeAt", {"3"}), "string", "0"},
        {Call("Push \"A\"", "charCodeAt", {"0"}), "string", "65"},
        {Call(utf, "charCodeAt", {"2"}), "string", "8364"},
        {Call(abc, "charCodeAt", {}), "undefined", ""},
        {Call(abc, "concat", {"1", "\"x\""}), "string", "abc1x"},
        {Call("Push \"String\"\nGetVariable", "fromCharCode", {"72", "105", "233"}), "string",
         "Hi\xC3\xA9"},
        {Call(abc, "fromCharCode", {}), "string", ""},
        {Call("Push \"abcabc\"", "indexOf", {"\"c\"", "3"}), "number", "5"},
        {Call("Push \"abcabc\"", "indexOf", {"\"c\"", "3", "0"}), "number", "2"},
        {Call(abc, "indexOf", {"\"\""}), "number", "0"},
        {Call("Push \"\"", "indexOf", {"\"\""}), "number", "-1"},
        {Call(abc, "indexOf", {"\"z\""}), "number", "-1"},
        {Call(abc, "indexOf", {}), "undefined", ""},
        {Call(abc, "lastIndexOf", {"\"a\""}), "undefined", ""},
        {Call(abcdef, "slice", {"-2"}), "string", "ef"},
        {Call(abcdef, "slice", {"4", "2"}), "string", ""},
        {Call(utf, "slice", {"1", "-1"}), "string", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {Call(abcdef, "substring", {"4", "1"}), "string", "bcd"},
        {Call(abcdef, "substring", {"-3", "2"}), "string", "ab"},
        {Call(abcdef, "substr", {"-3", "2"}), "string", "de"},
        {Call(utf, "substr", {"2", "2"}), "string", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {Call(abcdef, "substr", {}), "undefined", ""},
        {Call("Push \"a,b,,c\"", "split", {"\",\""}), "object", "a,b,,c"},
        {Member(Call("Push \"a,b,,c\"", "split", {"\",\""}), "length"), "number", "4"},
        {Member(Call("Push \"a,b,c\"", "split", {"\",\"", "2"}), "length"), "number", "2"},
        {Call(Call(abc, "split", {"\"\""}), "join", {"\"-\""}), "string", "a-b-c"},
        {Member(Call(abc, "split", {"\",\"", "0"}), "length"), "number", "0"},
        {Member(Call(abc, "split", {}), "0"), "string", "abc"},
        {Call("Push \"aBc\xC3\x89\"", "toUpperCase"), "string", "ABC\xC3\x89"},
        {Call("Push \"AbC\xC3\x89\"", "toLowerCase"), "string", "abc\xC3\x89"},
        // A name that differs from a keyword in letter case is not a member.
        {Member(abc, "Length"), "undefined", ""},
        {Call("Push 12", "charAt", {"0"}), "undefined", ""}, // charAt needs a string receiver
    });
}

TEST_F(VexClassesTest, ArrayMembers) {
    // Put before each use, because pop, splice and the like change the array in place.
    const std::string a = SetArray("a", {"1", "2", "3", "4"});
    const std::string va = Get("a");
    // One integer argument is a length, but -2 becomes an element while -2.0 gives length 0. The
    // concat case leaves a.concat(5) on the stack as the argument of a second concat, whose
    // elements are spread: 4 + 5 = 9 of them. splice(-3, 2) starts at 4 - 3 = 1 and removes 2 and
    // 3. slice(3, 1) is undefined, not an empty array.
    Check({
        {a + Member(va, "length"), "number", "4"},
        {New("n", "Array", {"3"}) + Member(Get("n"), "length"), "number", "3"},
        {New("n", "Array", {"3.0"}) + Member(Get("n"), "length"), "number", "3"},
        {New("n", "Array", {"-2"}) + Get("n"), "object", "-2"},
        {New("n", "Array", {"-2.0"}) + Member(Get("n"), "length"), "number", "0"},
        {New("n", "Array", {"1", "2"}) + Get("n"), "object", "1,2"},
        // A store at 5 on an empty array: length 6, five empty slots before it.
        {New("n", "Array") + "Push \"n.5\", \"x\"\nSetVariable\n" + Call(Get("n"), "join"),
         "string", ",,,,,x"},
        {a + Call(va, "concat", {"5"}) + "Push 1\n" + Get("a") + "\nPush \"concat\"\nCallMethod\n",
         "object", "1,2,3,4,1,2,3,4,5"},
        {a + Call(va, "toString", {"\";\""}), "string", "1;2;3;4"},
        {a + Call(va, "pop") + "Pop\n" + va, "object", "1,2,3"},
        {a + Call(va, "pop"), "number", "4"},
        {New("n", "Array") + Call(Get("n"), "pop"), "undefined", ""},
        {a + Call(va, "push", {"5", "6"}), "number", "6"},
        {a + Call(va, "shift"), "number", "1"},
        {a + Call(va, "shift") + "Pop\n" + va, "object", "2,3,4"},
        {a + Call(va, "unshift", {"8", "9"}) + "Pop\n" + va, "object", "8,9,1,2,3,4"},
        {a + Call(va, "reverse"), "object", "4,3,2,1"},
        // splice answers its receiver, not the removed elements.
        {a + Call(va, "splice", {"1"}) + va + "\nStrictEquals\n", "boolean", "true"},
        {a + Call(va, "splice", {"1"}), "object", "1"},
        {a + Call(va, "splice", {"1", "0", "\"x\"", "\"y\""}), "object", "1,x,y,2,3,4"},
        {a + Call(va, "splice", {"-3", "2"}), "object", "1,4"},
        {a + Call(va, "splice", {}), "undefined", ""},
        {a + Call(va, "slice", {"-2"}), "object", "3,4"},
        {a + Call(va, "slice", {"3", "1"}), "undefined", ""},
        {a + Call(va, "slice", {"1", "99"}), "object", "2,3,4"},
        // Element names: "02" stores element 2; "2abc" stores it too but reads the members.
        {a + "Push \"a.02\", \"z\"\nSetVariable\n" + va, "object", "1,2,z,4"},
        {a + "Push \"a.2abc\", \"w\"\nSetVariable\n" + va, "object", "1,2,w,4"},
        {a + "Push \"a.2abc\", \"w\"\nSetVariable\n" + Member(va, "2abc"), "undefined", ""},
        {a + Call("Push 5", "join") + "Pop\n" + Call(Get("String"), "split"), "object", ""},
    });
}

TEST_F(VexClassesTest, ArraySortOrders) {
    // Without a function the elements are ordered as bytes of text, so "10" comes before "9" and
    // "B" before "a". With x - y the same kind of numbers give 1, 9, 10, 100. A result of 0.5 is
    // cut to 0, "equal", so 2 and 1 keep their places; taken as positive it would swap them.
    // sortOn compares the member k, which puts the object q first.
    Check({
        {SetArray("a", {"\"b\"", "10", "\"a\"", "9", "\"B\""}) + Call(Get("a"), "sort") + "Pop\n" +
             Get("a"),
         "object", "10,9,B,a,b"},
        // A compare function of numbers.
        {"DefineFunction \"byNumber\" \"x\" \"y\" e\nGetNamedVariable \"x\"\nGetNamedVariable "
         "\"y\"\nSubtract\nReturn\ne:\n" +
             SetArray("a", {"10", "9", "100", "1"}) + Call(Get("a"), "sort", {}) + "Pop\n" +
             "Push \"byNumber\"\nGetVariable\nPush 1\n" + Get("a") +
             "\nPush \"sort\"\nCallMethod\nPop\n" + Get("a"),
         "object", "1,9,10,100"},
        // Fractions between -1 and 1 count as 0: nothing is ordered, so 3 elements stay a set.
        {"DefineFunction \"half\" \"x\" \"y\" e\nPush 0.5\nReturn\ne:\n" +
             SetArray("a", {"2", "1"}) + "Push \"half\"\nGetVariable\nPush 1\n" + Get("a") +
             "\nPush \"sort\"\nCallMethod\nPop\n" + Call(Get("a"), "join"),
         "string", "2,1"},
        // A compare "function" that is not one sorts nothing.
        {SetArray("a", {"2", "1"}) + Call(Get("a"), "sort", {"7"}) + "Pop\n" +
             Call(Get("a"), "join"),
         "string", "2,1"},
        {"Push \"p\", \"k\", \"b\", 1\nInitObject\nSetVariable\n"
         "Push \"q\", \"k\", \"a\", 1\nInitObject\nSetVariable\n"
         "Push \"a\"\n" +
             Get("p") + "\n" + Get("q") + "\nPush 2\nInitArray\nSetVariable\n" +
             Call(Get("a"), "sortOn", {"\"k\""}) + "Pop\n" + Member(Member(Get("a"), "0"), "k"),
         "string", "a"},
    });
    EXPECT_TRUE(Traced("compare function is not a function"));
}

TEST_F(VexClassesTest, DateMembers) {
    // second, minute, hour, week day, day, month (from 0), year, millisecond: 26 November
    // 2004, 14:05:09.250 one hour ahead of universal time.
    host_.localDate = {9, 5, 14, 5, 26, 10, 2004, 250};
    // Only the hour differs from the local record. The object has no zone setting of its own here;
    // the difference between the two records, 14 - 13 hours, gives the 60 minutes.
    host_.universalDate = {9, 5, 13, 5, 26, 10, 2004, 250};
    const std::string d = New("d", "Date");
    const std::string vd = Get("d");
    // getYear is 2004 - 1900 = 104, but setYear(99) stores 99 and not 1999. getTime answers 0 and
    // setTime leaves the date as it was. In the carry cases 1 January 2005 at 00:05 is 23:05 of 31
    // December 2004 in universal time, and 1 March goes back to February, month 1. The last case
    // stores setHours on a plain object and calls it there.
    Check({
        {d + Call(vd, "toString"), "string", "Fri Nov 26 14:05:09 GMT+0100 2004"},
        {d + Call(vd, "getYear"), "number", "104"},
        {d + Call(vd, "getTimezoneOffset"), "number", "60"},
        {d + Call(vd, "getUTCHours"), "number", "13"},
        {d + Call(vd, "getMilliseconds"), "number", "250"},
        {d + Call(vd, "getTime"), "number", "0"},
        {d + Call(vd, "setTime", {"5000"}) + "Pop\n" + Call(vd, "toString"), "string",
         "Fri Nov 26 14:05:09 GMT+0100 2004"},
        {d + Call(vd, "setHours"), "undefined", ""},
        {d + Call(vd, "setHours", {"3"}), "number", "0"},
        {d + Call(vd, "setYear", {"99"}) + "Pop\n" + Call(vd, "getFullYear"), "number", "99"},
        // Weekdays by the doomsday rule.
        {d + Call(vd, "setFullYear", {"2000", "0", "1"}) + "Pop\n" + Call(vd, "getDay"), "number",
         "6"},
        {d + Call(vd, "setFullYear", {"2004", "1", "29"}) + "Pop\n" + Call(vd, "getDay"), "number",
         "0"},
        {d + Call(vd, "setFullYear", {"1600", "0", "1"}) + "Pop\n" + Call(vd, "getDay"), "number",
         "6"},
        // Hour 0 one hour ahead: universal 23:00 of the day before, across month and year.
        {d + Call(vd, "setFullYear", {"2005", "0", "1"}) + "Pop\n" + Call(vd, "setHours", {"0"}) +
             "Pop\n" + Call(vd, "getUTCFullYear"),
         "number", "2004"},
        {d + Call(vd, "setFullYear", {"2005", "0", "1"}) + "Pop\n" + Call(vd, "setHours", {"0"}) +
             "Pop\n" + Call(vd, "getUTCDate"),
         "number", "31"},
        {d + Call(vd, "setFullYear", {"2005", "2", "1"}) + "Pop\n" + Call(vd, "setHours", {"0"}) +
             "Pop\n" + Call(vd, "getUTCMonth"),
         "number", "1"},
        // A universal setter brings the local record in line.
        {d + Call(vd, "setUTCHours", {"23"}) + "Pop\n" + Call(vd, "getDate"), "number", "27"},
        // A month outside 0-11 is kept, but has no name: the text form is refused.
        {d + Call(vd, "setMonth", {"12"}) + "Pop\n" + Call(vd, "getMonth"), "number", "12"},
        {d + Call(vd, "setMonth", {"12"}) + "Pop\n" + Call(vd, "toString"), "undefined", ""},
        {d + Call(vd, "UTC"), "undefined", ""},
        // Members refuse a receiver that is not a Date.
        {d + New("o", "Object") + "Push \"o.f\"\n" + Member(vd, "setHours") + "SetVariable\n" +
             Call(Get("o"), "f", {"3"}),
         "undefined", ""},
    });
    // The refused toString of month 12 has to say why, as the script itself sees just an undefined
    // value.
    EXPECT_TRUE(Traced("month 12 is outside 0-11"));
}

TEST_F(VexClassesTest, DateZoneBehindCarriesIntoTheNextYear) {
    // The week day is given as 0, but 31 December 2004 was a Friday: the text below is right only
    // if the setter works the week day out again.
    host_.localDate = {0, 0, 10, 0, 31, 11, 2004, 0};
    host_.universalDate = {0, 0, 11, 0, 31, 11, 2004, 0};
    // 23:00 one hour behind is 24:00 universal, which carries through hour, day, month and year to
    // 1 January 2005 at 00:00.
    const std::string d = New("d", "Date") + Call(Get("d"), "setHours", {"23"}) + "Pop\n";
    // getTimezoneOffset is 60 here as it is for the zone one hour ahead; the sign shows in the
    // text form, GMT-0100 against GMT+0100.
    Check({
        {d + Call(Get("d"), "getTimezoneOffset"), "number", "60"},
        {d + Call(Get("d"), "getUTCFullYear"), "number", "2005"},
        {d + Call(Get("d"), "getUTCHours"), "number", "0"},
        {d + Call(Get("d"), "toString"), "string", "Fri Dec 31 23:00:00 GMT-0100 2004"},
    });
}

TEST_F(VexClassesTest, MathMembers) {
    const std::string m = Get("Math");
    // round takes halves away from zero and holds 1e20 at the largest 32-bit integer. abs also
    // drops the fraction, so -2.7 gives 2. min and max need two arguments and look at no more than
    // two: the third, 1 or 9, does not change the answer. atan(1) and atan2(1, 1) are the same
    // angle.
    Check({
        {Call(m, "round", {"2.5"}), "number", "3"},
        {Call(m, "round", {"-2.5"}), "number", "-3"},
        {Call(m, "round", {"-0.4"}), "number", "0"},
        {Call(m, "round", {"0"}), "number", "0"},
        {Call(m, "round", {"1e20"}), "number", "2147483647"},
        {Call(m, "abs", {"-2.7"}), "number", "2"},
        {Call(m, "ceil", {"1.2"}), "number", "2"},
        {Call(m, "floor", {"-1.2"}), "number", "-2"},
        {Call(m, "min", {"1"}), "undefined", ""},
        {Call(m, "max", {"1"}), "undefined", ""},
        {Call(m, "min", {"3", "2", "1"}), "number", "2"},
        {Call(m, "max", {"3", "2", "9"}), "number", "3"},
        {Call(m, "pow", {"2", "10"}), "number", "1024"},
        {Call(m, "sqrt", {"16"}), "number", "4"},
        {Call(m, "atan", {"1"}) + Call(m, "atan2", {"1", "1"}) + "Equals2\n", "boolean", "true"},
        // Not a number: the only value unequal to itself.
        {Call(m, "sqrt", {"-1"}) + "PushDuplicate\nEquals2\n", "boolean", "false"},
        {Member(m, "PI"), "undefined", ""},
        {Call(m, "sin"), "undefined", ""},
    });
    // The kinds: round and abs answer integers, the others floats.
    VexValue* math = VexBuiltins().math;
    for (const char* name : {"round", "abs", "ceil"}) {
        VexValue* f = math->LookupMember(math, QVStringC(name));
        ASSERT_TRUE(f && f->isNativeFunction()) << name;
    }
}

TEST_F(VexClassesTest, MathRandomFollowsTheSeed) {
    auto draws = [&]() {
        // Seeding anew at the start of each series is what makes the two series equal.
        VEX_seedRandom(77);
        std::string s;
        for (int k = 0; k < 3; ++k)
            s += Eval(Call(Get("Math"), "random")) + ";";
        return s;
    };
    const std::string first = draws();
    EXPECT_EQ(first, draws());
    // Steps through the answers by their type prefix: "number " has 7 characters, so the value
    // starts 7 after the match.
    for (size_t at = 0; (at = first.find("number ", at)) != std::string::npos; at += 7) {
        const double v = std::atof(first.c_str() + at + 7);
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
    // Undoes the fixed seed, so that it does not reach beyond this test.
    VEX_resetRandom();
}

TEST_F(VexClassesTest, LookupsShareOneFunctionPerMethodUntilShutdown) {
    VexValue* s = VexString::Create(QVStringC("abc"));
    // Held, because the string is used again after the garbage collection below.
    s->AddRef();
    VexValue* first = s->LookupMember(s, QVStringC("charAt"));
    // Looked up on a different string: the function belongs to the method, not to the receiver.
    VexValue* again = VexString::Create(QVStringC("x"))->LookupMember(s, QVStringC("charAt"));
    ASSERT_TRUE(first && first->isNativeFunction());
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->getGCRoot(), 1);
    // A collection keeps it: the cache holds it as a root.
    VexCollectGarbage(false);
    EXPECT_EQ(s->LookupMember(s, QVStringC("charAt")), first);
    // Keyword tables are exact: a name of the wrong case, or a longer one, is not a member.
    EXPECT_TRUE(s->LookupMember(s, QVStringC("CHARAT"))->isUndefined());
    EXPECT_TRUE(s->LookupMember(s, QVStringC("charAtX"))->isUndefined());
    VexValue* math = VexBuiltins().math;
    // Math answers null for a name it does not have, where a string answers the undefined value,
    // so a caller has to be ready for both.
    EXPECT_EQ(math->LookupMember(math, QVStringC("Round")), nullptr);
    s->Release();
    // Drops the temporary references first, so the shutdown does not meet values still waiting for
    // their release.
    VexReleaseAtEndList()->ReleaseAll();
    // After a restart a new one is made (the old one went with the shutdown collection).
    VexRuntimeShutdown();
    // Started again for the lookups below and for the fixture, whose TearDown follows.
    ASSERT_TRUE(VexRuntimeInit(nullptr));
    VexValue* t = VexString::Create(QVStringC("abc"));
    VexValue* fresh = t->LookupMember(t, QVStringC("charAt"));
    ASSERT_TRUE(fresh && fresh->isNativeFunction());
    EXPECT_EQ(fresh->getGCRoot(), 1);
}

TEST_F(VexClassesTest, RegisterClassOnObjects) {
    const std::string reg = "Push \"Object\"\nGetVariable";
    // Two arguments are needed and the first must be a string; the class itself may be a value
    // such as 7.
    Check({
        {Call(reg, "registerClass", {"\"Ball\""}), "boolean", "false"},
        {Call(reg, "registerClass", {"5", "7"}), "boolean", "false"},
        {Call(reg, "registerClass", {"\"Ball\"", "7"}), "boolean", "true"},
        // A plain object answers registerClass itself.
        {"Push \"o\", 0\nInitObject\nSetVariable\n" +
             Call(Get("o"), "registerClass", {"\"B\"", "1"}),
         "boolean", "true"},
    });
    EXPECT_NE(VexRuntime_registeredClass("Ball"), nullptr);
    // Registering the undefined value under a name takes the name out again. This relies on the
    // registration made by the cases above.
    Eval(Call(reg, "registerClass", {"\"Ball\"", "undefined"}));
    EXPECT_EQ(VexRuntime_registeredClass("Ball"), nullptr);
}

// Key's getters read the word of the queued entry running, as when input queues a listener call:
// the probe runs as such a call and leaves the getter's result in _global.probe.
namespace {
// The probe is a native function of fixed form, so the member it is to call is handed over here;
// KeyDuring sets it just before the run.
const char* g_keyProbeMember = nullptr;
VexValue* KeyProbe(VexValue*, int) {
    VexCIH* root = VexLevel::Get(0);
    VexValue* key = VexVariables::LookupVariablePath(root, root, QVStringC("Key"), false);
    VexValue* method = key->LookupMember(key, QVStringC(g_keyProbeMember));
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    // The result is left on the interpreter's stack. It is copied to a global from there, because
    // the event is no longer current once the entry has run, and then popped to keep the stack
    // level.
    VexActionInterpreter::CallFunctionValue(key, method, 0, nullptr);
    VexVariables::AssignVariablePath(root, root, QVStringC("_global.probe"), interp->stackAt(0),
                                     false, false);
    interp->stackPop();
    return nullptr;
}
void KeyDuring(uint32_t word, const char* member) {
    g_keyProbeMember = member;
    VexPlayer* player = VexPlayer::Get();
    // The word travels with the queued entry and is current while that entry runs; running the
    // queue at once keeps each probe apart from the next.
    player->QueueCall(VexLevel::Get(0), VexExtObject::CreateNewVexFunction(KeyProbe), 0, word);
    player->RunQueuedActions();
}
} // namespace

TEST_F(VexClassesTest, KeyReadsTheCurrentEvent) {
    // Letters answer the upper-case code from getCode (97 gives 65) but keep their value in
    // getAscii. The value 14 reads as 38 when the last argument of KeyWord is 3 and stays 14 in
    // getAscii when it is 0. A number such as 300 passes through unchanged. -1 stands for an event
    // without a key, -2 for no event.
    struct {
        uint32_t word;
        const char* member;
        const char* result;
    } cases[] = {
        {VexInput::KeyWord(97, 0, 0), "getCode", "number 65"},
        {VexInput::KeyWord(97, 0, 0), "getAscii", "number 97"},
        {VexInput::KeyWord(14, 0, 3), "getCode", "number 38"},
        {VexInput::KeyWord(14, 0, 3), "getAscii", "number 38"},
        {VexInput::KeyWord(14, 0, 0), "getAscii", "number 14"},
        {VexInput::KeyWord(0, 0, 1), "getCode", "number -1"},
        {VexInput::KeyWord(0, 0, 1), "getController", "number -1"},
        {VexInput::KeyWord(300, 0, 0), "getCode", "number 300"},
        {0, "getController", "number -2"},
    };
    for (const auto& c : cases) {
        KeyDuring(c.word, c.member);
        // Read by a separate script after the entry has ended, so the value must have been stored,
        // not left on the stack.
        EXPECT_EQ(Eval(Get("_global.probe")), c.result) << c.member << " " << c.word;
    }
    // Outside a queued entry no event is current.
    EXPECT_EQ(Eval(Call(Get("Key"), "getController")), "number -2");
    // The constant for 27 goes by the name ESCAPED; ESCAPE does not give that value.
    Check({
        {Member(Get("Key"), "ESCAPED"), "number", "27"},
        {Member(Get("Key"), "ESCAPE") + "Push 27\nEquals2\n", "boolean", "false"},
        {Member(Get("Key"), "PGDN"), "number", "34"},
        {Member(Get("Key"), "CAPSLOCK"), "number", "20"},
    });
    // The position is kept apart from the event: the word that follows merely says which stick
    // moved, and getAnalogStickInfo looks up its axes.
    VexInput::SetAnalogStick(VexInput::kAnalogStick2, 0.5f, -0.25f);
    KeyDuring(VexInput::KeyWord(502, 0, 4), "getAnalogStickInfo");
    Check({
        {Member(Get("_global.probe"), "controller"), "number", "2"},
        {Member(Get("_global.probe"), "fXAxisValue"), "number", "0.500000"},
        {Member(Get("_global.probe"), "fYAxisValue"), "number", "-0.250000"},
    });
    // 13 names no stick, so the result has no axis values, and the probe's former object must have
    // been replaced.
    KeyDuring(VexInput::KeyWord(13, 0, 4), "getAnalogStickInfo");
    EXPECT_EQ(Eval(Member(Get("_global.probe"), "fXAxisValue")), "undefined ");
}

TEST_F(VexClassesTest, KeyAndMouseListenerTables) {
    VexPlayer* player = VexPlayer::Get();
    const std::string setup = "Push \"l\", 0\nInitObject\nSetVariable\n";
    for (const char* object : {"Key", "Mouse"}) {
        // Both objects must follow the same rules, each with its own table in the player.
        VexSlotTable& table =
            std::string(object) == "Key" ? player->KeyListeners() : player->MouseListeners();
        // addListener wants exactly one argument, and an object: undefined, two arguments and,
        // below, none at all add nothing.
        Run(setup + Call(Get(object), "addListener", {"undefined"}) + "Pop\n" +
            Call(Get(object), "addListener", {"1", "2"}) + "Pop\nEnd\n");
        EXPECT_EQ(table.Count(), 0) << object;
        Run(setup + Call(Get(object), "addListener") + "Pop\nEnd\n");
        EXPECT_EQ(table.Count(), 0) << object;
        const std::string add = "Push \"l\"\nGetVariable\nPush 1\n" + Get(object) +
                                "\nPush \"addListener\"\nCallMethod\nPop\n";
        Run(setup + add + add + "End\n");
        EXPECT_EQ(table.Count(), 1) << object; // the same object twice is listed once
        const std::string remove = "Push \"l\"\nGetVariable\nPush 1\n" + Get(object) +
                                   "\nPush \"removeListener\"\nCallMethod\n";
        // Each run is a new movie with a new object l; the one listed above stays listed.
        EXPECT_EQ(Eval(setup + remove), "boolean false") << object;
        // Adds a second object and removes it again, so the count stays at the one listed before;
        // a repeated remove finds nothing and answers false.
        EXPECT_EQ(Eval(setup + add + remove), "boolean true") << object;
        EXPECT_EQ(Eval(setup + add + remove + "Pop\n" + remove), "boolean false") << object;
        EXPECT_EQ(table.Count(), 1) << object;
    }
}

// ---- Color, through a display list double ----

struct ClColourDouble {
    // Entries 8, 9 and 10 are red, green and blue and map to cache[0] to cache[2]. The transform
    // arrays have alpha at index 0 and the colours after it, hence entry - 7 for the offsets.
    float cache[3] = {};
    float multipliers[4] = {1, 1, 1, 1};
    float offsets[4] = {};
    int marked = 0;
} g_clColour;

const VexColourTargetOps kClColourOps = {
    [](VexCIH*, int entry) { return g_clColour.cache[entry - 8]; },
    [](VexCIH*, int entry, float value) {
        g_clColour.cache[entry - 8] = value;
        g_clColour.offsets[entry - 7] = value / 255.0f; // the rebuilt transform
    },
    [](VexCIH*, float m[4], float o[4]) {
        std::memcpy(m, g_clColour.multipliers, sizeof g_clColour.multipliers);
        std::memcpy(o, g_clColour.offsets, sizeof g_clColour.offsets);
    },
    [](VexCIH*, const float m[4], const float o[4]) {
        std::memcpy(g_clColour.multipliers, m, sizeof g_clColour.multipliers);
        std::memcpy(g_clColour.offsets, o, sizeof g_clColour.offsets);
    },
    [](VexCIH*) { ++g_clColour.marked; },
};

TEST_F(VexClassesTest, ColorWritesTheTargetsTransform) {
    // The double is global and keeps its colour from one script to the next, so it is reset here.
    g_clColour = ClColourDouble();
    g_clColour.multipliers[0] = 0.5f; // alpha
    VexColour_installTargetOps(&kClColourOps);
    // PushThis gives the running level as the target of the Color.
    const std::string c = "Push \"c\"\nPushThis\nPush 1\nPush \"Color\"\nNewObject\nSetVariable\n";
    // Each case makes its Color anew on the running level; the double keeps the colour.
    const std::string t = c + Call(Get("c"), "getTransform");
    // The cases build on one another in this order. 16744448 is 0xFF8000, so the offsets read 255,
    // 128 and 0 while the colour multipliers become 0 and alpha keeps its 0.5, shown as 50. -1 is
    // cut to its low 24 bits, 0xFFFFFF = 16777215. Setting ra to 50 then shows in the next
    // getTransform but not in getRGB, which reads the cache.
    Check({
        {c + Call(Get("c"), "setRGB", {"16744448"}) + "Pop\n" + Call(Get("c"), "getRGB"), "number",
         "16744448"},
        {Member(t, "ra"), "number", "0"},
        {Member(t, "ba"), "number", "0"},
        {Member(t, "aa"), "number", "50"},
        {Member(t, "rb"), "number", "255"},
        {Member(t, "gb"), "number", "128"},
        {Member(t, "bb"), "number", "0"},
        {c + Call(Get("c"), "getTransform", {"1"}), "undefined", ""},
        {c + Call(Get("c"), "SETRGB", {"-1"}) + "Pop\n" + Call(Get("c"), "getRGB"), "number",
         "16777215"},
        // setTransform writes the transform only: getRGB still answers the old offsets.
        {c + "Push \"o\", \"ra\", 50, 1\nInitObject\nSetVariable\n" +
             Call(Get("c"), "setTransform", {}) + "Pop\nPush \"o\"\nGetVariable\nPush 1\n" +
             Get("c") + "\nPush \"setTransform\"\nCallMethod\nPop\n" + Call(Get("c"), "getRGB"),
         "number", "16777215"},
        {Member(t, "ra"), "number", "50"},
        // A Color on a number has no target.
        {New("n", "Color", {"3"}) + Call(Get("n"), "getRGB"), "undefined", ""},
    });
    EXPECT_EQ(g_clColour.marked, 2);
    // Takes the double away again; a Color without target operations has to answer undefined and
    // say so, not call through null.
    VexColour_installTargetOps(nullptr);
    EXPECT_EQ(Eval(c + Call(Get("c"), "getRGB")), "undefined ");
    EXPECT_TRUE(Traced("no colour transform yet"));
}

// ---- Sound: a movie that exports a sound and a sprite ----

TEST_F(VexClassesTest, SoundAttachesExportedSoundsByName) {
    // Calls start three times: before an attach, after attaching the sprite "Clip", and after
    // attaching "dING". Character 4 is also the handle that ClGetSound returns. The attachSound
    // without an argument and the stop at the end must not play anything.
    const std::string text = R"(movie period 33 width 640 height 480
sound 4
sprite 5
end
export "Ding" 4
export "Clip" 5
frame
  actions
    Push "s", 0, "Sound"
    NewObject
    SetVariable
    Push 0
    Push "s"
    GetVariable
    Push "start"
    CallMethod
    Pop
    Push "Clip", 1, "s"
    GetVariable
    Push "attachSound"
    CallMethod
    Pop
    Push 0, "s"
    GetVariable
    Push "start"
    CallMethod
    Pop
    Push "dING", 1, "s"
    GetVariable
    Push "attachSound"
    CallMethod
    Pop
    Push 0, "s"
    GetVariable
    Push "start"
    CallMethod
    Pop
    Push 0, "s"
    GetVariable
    Push "attachSound"
    CallMethod
    Pop
    Push 0, "s"
    GetVariable
    Push "stop"
    CallMethod
    Pop
    End
  .end
)";
    std::string error;
    ASSERT_TRUE(VexWriteMovieText(text, &host_.movies["sounds"], &error)) << error;
    VEX_loadMovie("sounds", "_level0");
    // The frame's script has to have run before the log is read.
    Settle();
    // Nothing before an attach, nothing for a sprite's name; the sound matched without regard
    // to case plays under the name the movie gives it.
    EXPECT_EQ(log_.played, std::vector<std::string>({"4 Ding"}));
}

// ---- XML, over a small document service double ----

class ClXmlNode : public VexXmlNode {
  public:
    explicit ClXmlNode(std::string name, ClXmlNode* parent = nullptr)
        : name_(std::move(name)), parent_(parent) {}
    // A node owns its children, so deleting the document deletes the tree, and each node counts
    // itself.
    ~ClXmlNode() override {
        for (ClXmlNode* c : children_)
            delete c;
        ++deleted;
    }
    ClXmlNode* Add(const std::string& name) {
        children_.push_back(new ClXmlNode(name, this));
        return children_.back();
    }
    bool Attribute(int index, const char** name, const char** value) override {
        // False beyond the last index is how the caller learns that the list has ended. The
        // pointers handed out belong to the node.
        if (index >= static_cast<int>(attributes_.size())) return false;
        *name = attributes_[index].first.c_str();
        *value = attributes_[index].second.c_str();
        return true;
    }
    ClXmlNode* Sibling(int step) {
        if (!parent_) return nullptr;
        auto& list = parent_->children_;
        for (size_t k = 0; k < list.size(); ++k)
            if (list[k] == this) {
                // Signed, so that a step back from the first child gives -1 and null, not a huge
                // index.
                const long at = static_cast<long>(k) + step;
                return at >= 0 && at < static_cast<long>(list.size()) ? list[at] : nullptr;
            }
        return nullptr;
    }
    VexXmlNode* FirstChild() override { return children_.empty() ? nullptr : children_.front(); }
    VexXmlNode* LastChild() override { return children_.empty() ? nullptr : children_.back(); }
    VexXmlNode* NextSibling() override { return Sibling(1); }
    VexXmlNode* PreviousSibling() override { return Sibling(-1); }
    VexXmlNode* ParentNode() override { return parent_; }
    bool HasChildNodes() override { return !children_.empty(); }
    const char* NodeName() override { return name_.c_str(); }
    void SetNodeName(const char* name) override { name_ = name; }
    int32_t NodeType() override { return 1; }
    const char* NodeValue() override { return nullptr; }
    void SetNodeValue(const char*) override {}
    const char* Text() override {
        // Kept in a member because the caller gets a pointer; it holds until the next call of Text
        // on this node.
        text_ = "<" + name_ + "/>";
        return text_.c_str();
    }
    const char* ContentType() override { return "text/xml"; }
    const char* DocTypeDecl() override { return nullptr; }
    int32_t BytesTotal() override { return 42; }
    int32_t BytesLoaded() override { return 21; }
    bool IgnoreWhite() override { return true; }
    bool Loaded() override { return true; }
    int32_t Status() override { return 0; }
    void Load(const char* url) override { loads.push_back(url); }
    // Marked with "parse ", so that a parse cannot be taken for a load when the list is compared.
    void Parse(const char* source) override { loads.push_back(std::string("parse ") + source); }

    std::vector<std::pair<std::string, std::string>> attributes_;
    // Static, because the test has no pointers to the nodes and must still be able to read the
    // count after the runtime has deleted them.
    static int deleted;
    static std::vector<std::string> loads;

  private:
    std::string name_;
    ClXmlNode* parent_;
    std::vector<ClXmlNode*> children_;
    std::string text_;
};
int ClXmlNode::deleted = 0;
std::vector<std::string> ClXmlNode::loads;

struct ClXmlFactory : VexXmlDocumentFactory {
    // Whatever the source says, each document has the same three nodes: doc with the children team
    // and coach.
    VexXmlNode* MakeDocument(const char* source) override {
        sources.push_back(source ? source : "(none)");
        auto* doc = new ClXmlNode("doc");
        ClXmlNode* team = doc->Add("team");
        team->attributes_ = {{"name", "Reds"}, {"city", "Port"}};
        doc->Add("coach");
        return doc;
    }
    std::vector<std::string> sources;
};

TEST_F(VexClassesTest, XmlWrapsTheHostsDocuments) {
    ClXmlFactory factory;
    // The counters are static and are cleared before the first document is made.
    ClXmlNode::deleted = 0;
    ClXmlNode::loads.clear();
    VexXml_setFactory(&factory);
    const std::string x = New("x", "XML", {"\"<doc/>\""});
    const std::string vx = Get("x");
    // Most cases make a document of their own. A missing child gives undefined for its nodeName,
    // while a null docTypeDecl reads as the text "null". In the rename case y is one wrapper and
    // the check reads through another, so the new name must have reached the node itself.
    Check({
        {x + Member(Member(vx, "firstChild"), "nodeName"), "string", "team"},
        {x + Member(Member(Member(vx, "firstChild"), "attributes"), "city"), "string", "Port"},
        {x + Member(Member(vx, "childNodes"), "length"), "number", "2"},
        {x + Member(Member(Member(vx, "lastChild"), "previousSibling"), "nodeName"), "string",
         "team"},
        {x + Member(Member(Member(vx, "firstChild"), "firstChild"), "nodeName"), "undefined", ""},
        // Two reads give two wrappers of one node.
        {x + Member(vx, "firstChild") + Member(vx, "firstChild") + "StrictEquals\n", "boolean",
         "false"},
        {x + Call(Member(vx, "firstChild"), "hasChildNodes"), "boolean", "false"},
        {x + Call(Member(vx, "firstChild"), "toString"), "string", "<team/>"},
        // The XML lookup hands out the node functions, which accept only nodes.
        {x + Call(vx, "hasChildNodes"), "boolean", "false"},
        {x + Call(vx, "toString"), "undefined", ""},
        {x + Member(vx, "contentType"), "string", "text/xml"},
        {x + Member(vx, "docTypeDecl"), "string", "null"},
        {x + Call(vx, "getBytesTotal"), "number", "42"},
        {x + Member(vx, "ignoreWhite"), "boolean", "true"},
        // Assignments are dropped, but a node's name (any letter case) goes to the service.
        {x + "Push \"x.foo\", 3\nSetVariable\n" + Member(vx, "foo"), "undefined", ""},
        {x + "Push \"y\"\n" + Member(vx, "firstChild") + "SetVariable\nPush \"y.NODENAME\", " +
             "\"squad\"\nSetVariable\n" + Member(Member(vx, "firstChild"), "nodeName"),
         "string", "squad"},
        {x + Call(vx, "load", {"\"teams.xml\""}) + "Pop\n" + Call(vx, "parseXml", {"5"}),
         "undefined", ""},
    });
    EXPECT_EQ(factory.sources.front(), "<doc/>");
    // One entry only: parseXml with a number is refused before it reaches the service.
    EXPECT_EQ(ClXmlNode::loads, std::vector<std::string>({"teams.xml"}));
    // The factory is a local of this test, so it must be taken out before it goes out of scope.
    VexXml_setFactory(nullptr);
    // Without a service: a wrapper without a node answers null, and a document's flags are
    // refused rather than read from no document.
    Check({
        {New("e", "XML") + Member(Get("e"), "nodeName"), "string", "null"},
        {New("e", "XML") + Member(Get("e"), "loaded"), "undefined", ""},
        {New("e", "XML") + Member(Get("e"), "status"), "undefined", ""},
        {New("e", "XML") + Call(Get("e"), "getBytesLoaded"), "number", "0"},
    });
    VexRuntimeShutdown();
    // The shutdown has to give up each document made, at three nodes apiece.
    EXPECT_EQ(ClXmlNode::deleted, 3 * static_cast<int>(factory.sources.size()));
    ASSERT_TRUE(VexRuntimeInit(nullptr));
}

// ---- LoadVars ----

TEST_F(VexClassesTest, LoadVarsSendsAndLoadsVariablesTexts) {
    // The piece "b" has no "=", and reading stops there: a is set, while c after it stays
    // undefined.
    host_.variables = "a=1&b&c=3";
    const std::string lv = New("lv", "LoadVars");
    const std::string v = Get("lv");
    // load takes exactly one argument; with two it fails and loaded stays false. A store to
    // contentType is ignored. The total of 1003 comes from ClBytesTotal, asked without a name for
    // level 3.
    Check({
        {lv + Call(v, "load", {"\"u\""}) + "Pop\n" + Member(v, "a"), "string", "1"},
        {lv + Call(v, "load", {"\"u\""}) + "Pop\n" + Member(v, "c"), "undefined", ""},
        {lv + Call(v, "load", {"\"u\""}) + "Pop\n" + Member(v, "loaded"), "boolean", "true"},
        {lv + Call(v, "load", {"\"u\"", "2"}), "boolean", "false"},
        {lv + Call(v, "load", {"\"u\"", "2"}) + "Pop\n" + Member(v, "loaded"), "boolean", "false"},
        {lv + "Push \"lv.contentType\", \"x\"\nSetVariable\n" + Member(v, "contentType"), "string",
         "application/x-www-form-urlencoded"},
        {lv + Call(v, "toString"), "string", ""},
        {lv + Call(v, "send"), "boolean", "false"},
        {lv + Call(v, "getBytesTotal"), "number", "1003"},
    });
    // Both %20 and + decode to a space. The last "=" parts name from value, so "k=v=w" gives the
    // member "k=v" the value "w".
    host_.variables = "x=a%20b+c&k=v=w";
    Check({
        {lv + Call(v, "load", {"\"u\""}) + "Pop\n" + Member(v, "x"), "string", "a b c"},
        {lv + Call(v, "load", {"\"u\""}) + "Pop\n" + Member(v, "k=v"), "string", "w"},
    });
    // What is sent escapes what the decoder unescapes: & = % + and spaces survive a round trip.
    log_.reply = "";
    // Holds the characters that have a meaning in the format, so a missing escape would split or
    // alter the value on the way back.
    const std::string tricky = "a&b=c%d+e f";
    Run(lv + "Push \"lv.v\", \"" + tricky + "\"\nSetVariable\n" +
        "Push \"t\", 0\nInitObject\nSetVariable\n" + Call(v, "send", {"\"url\"", "\"_blank\""}) +
        "Pop\nEnd\n");
    ASSERT_EQ(log_.sent.size(), 1u);
    const std::string sent = log_.sent[0];
    // "url|_blank|" is 3 + 1 + 6 + 1 = 11 characters; the closing "|0" says that no reply was
    // expected.
    EXPECT_EQ(sent.substr(0, 11), "url|_blank|");
    EXPECT_EQ(sent.substr(sent.size() - 2), "|0");
    // Cuts out the text from "v=" up to the closing "|0", so that what was sent becomes the reply
    // of the next call.
    log_.reply = sent.substr(sent.find("|v=") + 1, sent.size() - 2 - sent.find("|v=") - 1);
    EXPECT_EQ(log_.reply.find_first_of("&+ "), std::string::npos) << log_.reply;
    // The arguments are pushed last first: the method, the object that takes the reply, the url,
    // then the count 3.
    Run(lv + "Push \"t\", 0\nInitObject\nSetVariable\n" + "Push \"lv.mine\", 1\nSetVariable\n" +
        "Push \"POST\"\n" + Get("t") + "\nPush \"url\", 3\n" + v +
        "\nPush \"sendAndLoad\"\nCallMethod\nPop\nEnd\n");
    // The value has gone through escape and decode once and must come out unchanged, on the object
    // passed and not on the sender.
    EXPECT_EQ(Var("t.v"), tricky);
    EXPECT_EQ(Var("lv.mine"), ""); // the receiver's own members are cleared
    EXPECT_EQ(Var("lv.loaded"), "true");
    ASSERT_EQ(log_.sent.size(), 2u);
    // The target field is empty and the closing 1 asks for a reply; the variables are the
    // receiver's, taken before its members were cleared.
    EXPECT_EQ(log_.sent[1], "url||POST|mine=1|1");
}

} // namespace
