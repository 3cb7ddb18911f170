/*
 * Checks how script values become integers, floats and text, and how query text is built, escaped
 * and split into pairs. The conversion tests walk tables that pair an input with its expected
 * result, and a failing row prints its input. Inputs that don't fit a table, or whose output
 * varies from run to run, get checks of their own below it.
 */
#include "ui/tests/vex_test_host.h"

#include "ui/values/vex_convert.h"

#include <cmath>
#include <cstring>

namespace {

class VexConvertTest : public VexTestHost {
  protected:
    static VexString* Str(const char* text) { return VexString::Create(QVStringC(text)); }
};

// Text gives the number it starts with: leading blanks are skipped and the rest is dropped, so
// "12abc" is 12 and "abc" is 0. Integers are cut toward zero, so -7.9 becomes -7 and not -8.
TEST_F(VexConvertTest, NumbersFromEveryKind) {
    const struct {
        VexValue* value;
        int32_t integer;
        float number;
    } cases[] = {
        {VexNone::Get(), 0, 0.0f},
        {Str("12abc"), 12, 12.0f},
        {Str("abc"), 0, 0.0f},
        {Str("  -7.9"), -7, -7.9f},
        {Str("99999999999"), INT32_MAX, 99999999999.0f}, // held to the 32-bit range
        {VexBoolean::Create(true), 1, 1.0f},
        {VexFloat::Create(-2.75f), -2, -2.75f},
        {VexFloat::Create(1e20f), INT32_MIN, 1e20f}, // beyond the range: the processor's value
        {VexInteger::Create(-5), -5, -5.0f},
        {VexObject::Create(), 0, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VexValue::ToInteger(c.value), c.integer) << Text(c.value).c_str();
        // The comparison is exact, so the parsed "  -7.9" has to be the very float that the
        // literal -7.9f is.
        EXPECT_EQ(VexValue::ToFloat(c.value), c.number) << Text(c.value).c_str();
    }
    // NaN stays out of the table because it never equals itself, so the float check would fail on
    // it.
    EXPECT_EQ(VexValue::ToInteger(VexFloat::Create(std::nanf(""))), INT32_MIN);
}

TEST_F(VexConvertTest, TextForms) {
    const struct {
        VexValue* value;
        const char* text;
    } cases[] = {
        {VexNone::Get(), ""},
        {VexFloat::Create(3.0f), "3"},
        {VexFloat::Create(3.5f), "3.500000"},
        {VexFloat::Create(-0.25f), "-0.250000"},
        {VexFloat::Create(1e10f), "10000000000"}, // whole but beyond 32 bits: its own digits
        {VexInteger::Create(-42), "-42"},
        {VexBoolean::Create(true), "true"},
        {VexBoolean::Create(false), "false"},
        {VexObject::Create(), "[object]"},
        {VexObject::Create(VEX_KIND_PROTOTYPE), "[object (prototype)]"},
        // Kinds without a text of their own print a fixed text, never a display path.
        {VexObject::Create(VEX_KIND_FRAME_STACK), "[object]"},
        {VexBuiltins().mouse, "[object]"},
        {VexObject::Create(VEX_KIND_LOAD_VARS), "[object]"},
        {VexBuiltins().globalExtension, "[object]"},
        {VexExtern::Get(), "[extern]"},
        {VexRegister::Create(1), "[register]"},
        {VexLookup::Create(1), "[lookup]"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Text(c.value).c_str(), c.text);
    const QVStringC native = Text(VexNativeFunction::Create(nullptr));
    // The address differs between runs, so only the prefix and the total length are fixed. The
    // sample text counts for its length alone.
    EXPECT_EQ(native.Find("[native function 0x", 0), 0);
    EXPECT_EQ(native.Size(), static_cast<int>(std::strlen("[native function 0x12345678]")));
    VexString* s = Str("same");
    // Comparing records and not characters shows that a string value hands out its own text, not
    // an equal copy.
    EXPECT_EQ(Text(s).Record(), s->GetString().Record());
}

// The text goes into a caller's buffer of a given size, cut at a character boundary.
TEST_F(VexConvertTest, ToTextIsBounded) {
    char buffer[6];
    // The filler makes a missing terminator show, where leftover zero bytes could hide it.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_TRUE(VexValue::ToText(Str("abc"), buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "abc");
    // Six bytes hold five characters and the terminator. "abcd" takes four, and the three-byte
    // character after it doesn't fit in the one left, so it is dropped whole and false reports the
    // cut.
    EXPECT_FALSE(VexValue::ToText(Str("abcd\xE2\x82\xAC"), buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_FALSE(VexValue::ToText(Str("abc"), buffer, 0));
}

// This test is stricter than the conversion: "12abc" and " 1" convert to 12 and 1 but count as not
// numeric here. Beginnings of a number such as "1e" and "+" still pass.
TEST_F(VexConvertTest, NumericTextTest) {
    const struct {
        const char* text;
        bool notNumeric;
    } cases[] = {{"1.5e+3", false}, {"-.5", false},  {"7", false},    {"1e", false},
                 {".5.", false},    {"1.2.3", true}, {"12abc", true}, {"e5", true},
                 {" 1", true},      {"", true},      {"1e5x", true},  {"+", false}};
    for (const auto& c : cases)
        EXPECT_EQ(VexValue::IsNotNumeric(Str(c.text)), c.notNumeric) << c.text;
    EXPECT_FALSE(VexValue::IsNotNumeric(VexNone::Get()));
    EXPECT_FALSE(VexValue::IsNotNumeric(VexFloat::Create(1.0f)));
    EXPECT_TRUE(VexValue::IsNotNumeric(VexObject::Create()));
    // A boolean is not numeric here, although ToInteger turns true into 1.
    EXPECT_TRUE(VexValue::IsNotNumeric(VexBoolean::Create(true)));
}

TEST_F(VexConvertTest, MembersAsQueryText) {
    VexObject* o = VexObject::Create();
    o->Set(QVStringC("a"), VexInteger::Create(1));
    o->Set(QVStringC("b"), Str("x"));
    // The proto object is set so that the expected text proves it adds no pair.
    o->setProto(VexObject::Create());
    const QVStringC text = VexObject::MembersToText(o);
    // Slot order decides the order of the pairs.
    EXPECT_TRUE(text == "a=1&b=x" || text == "b=x&a=1") << text.c_str();
    EXPECT_TRUE(VexObject::MembersToText(VexNone::Get()).IsEmpty());
    EXPECT_TRUE(VexObject::MembersToText(VexInteger::Create(1)).IsEmpty());

    VexObject* component = VexObject::Create();
    component->Set(QVStringC("_label"), Str("Go"));
    component->Set(QVStringC("_type"), Str("button"));
    component->Set(QVStringC("_press"), VexNativeFunction::Create(nullptr));
    component->Set(QVStringC("plain"), Str("no"));
    // Only "_label" remains: "_type", the function held by "_press" and the name without an
    // underscore are all left out.
    EXPECT_STREQ(VexObject::ComponentParamsToText(component).c_str(), "_label=Go");
}

TEST_F(VexConvertTest, UrlEscapingAndQueryPairs) {
    QVStringC s("a b\n9!");
    VexUrlEscape(s);
    EXPECT_STREQ(s.c_str(), "a%20b%A9%21");
    QVStringC u("a+b%21%4");
    VexUrlUnescape(u);
    // The "%4" at the end lacks its second digit, so it stays as it is.
    EXPECT_STREQ(u.c_str(), "a b!%4");

    QVStringC name, value;
    const char* rest = VexParseQueryPair("x=1&y=2", name, value);
    EXPECT_STREQ(name.c_str(), "x");
    EXPECT_STREQ(value.c_str(), "1");
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, "y=2");
    rest = VexParseQueryPair(rest, name, value);
    // After the last pair the result points at the closing zero and is not null, which lets a
    // caller tell the end of the text from a failed parse.
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(*rest, 0);
    EXPECT_STREQ(value.c_str(), "2");
    // The "=" of the second pair doesn't count for the first, so a pair without its own gives
    // null.
    EXPECT_EQ(VexParseQueryPair("novalue&y=2", name, value), nullptr);
    EXPECT_EQ(VexParseQueryPair(nullptr, name, value), nullptr);
    VexParseQueryPair("k=a%20b=c", name, value); // the last "=" splits
    EXPECT_STREQ(name.c_str(), "k=a b");
    EXPECT_STREQ(value.c_str(), "c");
}

} // namespace
