/*
 * Assembles short action lists from text, runs them through the interpreter and checks what they
 * leave on its value stack, in objects and in the trace lines. Operands mostly travel through the
 * constant pool: a test puts values in the pool, the list pushes them by index, and the result is
 * taken off the stack afterwards. The stack, the pool and the settings belong to the interpreter
 * and outlast a single run, so a test has to take off what one run left before it counts on the
 * depth of the next. Values that a test looks at after a run are kept by references of its own,
 * given back in TearDown. A second fixture adds runs on a this target, for variables, members,
 * scope and calls.
 */
#include "ui/tests/vex_test_host.h"

#include "tools/lib/vex_action_asm.h"
#include "ui/interp/vex_actions.h"

#include <cmath>
#include <climits>
#include <string>
#include <vector>

namespace {

class VexInterpTest : public VexTestHost {
  protected:
    // The pool is taken from the interpreter because it was given the address of pool_'s storage,
    // which goes away with the fixture. Both steps come before the base class's TearDown.
    void TearDown() override {
        for (VexValue* v : held_)
            v->Release();
        VexActionInterpreter::Get()->SetConstantPool(nullptr, 0);
        VexTestHost::TearDown();
    }

    // A source that does not assemble fails the test with the assembler's message but does not
    // stop it: the caller goes on with whatever bytes were written.
    std::vector<uint8_t> Assemble(const std::string& source) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(VexAssembleActions(source, &bytes, &error)) << error;
        return bytes;
    }
    // Runs an action list; the bytes live in a buffer of their own exact size.
    const uint8_t* Run(const std::vector<uint8_t>& bytes, int length = -1) {
        code_ = bytes;
        // The default length of -1 is for action lists, which end at their end code. A length of 0
        // or more stands for a function body, as in RunEndsAndResults, which runs 10 bytes. The
        // this target is null here; tests that need one call RunActions themselves or use RunOn.
        return VexActionInterpreter::Get()->RunActions(code_.data(), code_.data() + code_.size(),
                                                       nullptr, length);
    }
    // The values of the tables are held by the test, so that runs do not free them.
    VexValue* Hold(VexValue* v) {
        // Each call takes one reference and adds one entry, so a value held twice, say by Int and
        // again by SetPool, is released twice in TearDown and the count stays balanced.
        v->AddRef();
        held_.push_back(v);
        return v;
    }
    void SetPool(std::vector<VexValue*> values) {
        for (VexValue* v : values)
            Hold(v);
        pool_ = values;
        // This has to follow the assignment to pool_, which can move the vector's storage. For the
        // same reason pool_ must not be changed without registering it again.
        VexActionInterpreter::Get()->SetConstantPool(pool_.data(), static_cast<int>(pool_.size()));
    }
    // Applies a binary action to two values and returns the result (held by the test).
    VexValue* Binary(const char* op, VexValue* a, VexValue* b) {
        // The pool is replaced on each call. The first value is pushed first, so the second lies
        // on top: Subtract on 12 and 2 gives 10.
        SetPool({a, b});
        Run(Assemble(std::string("PushConstant 0\nPushConstant 1\n") + op + "\nEnd\n"));
        return Result();
    }
    VexValue* Unary(const char* op, VexValue* a) {
        SetPool({a});
        Run(Assemble(std::string("PushConstant 0\n") + op + "\nEnd\n"));
        return Result();
    }
    VexValue* Result() {
        VexActionInterpreter* interp = VexActionInterpreter::Get();
        // A depth other than 1 means that an earlier run left something behind or that the action
        // pushed too much or too little.
        EXPECT_EQ(interp->StackDepth(), 1);
        VexValue* v = interp->stackAt(0);
        // Held before the pop, so that the value outlives its place on the stack and the caller
        // can still read it.
        Hold(v);
        interp->stackPop();
        return v;
    }
    VexValue* Str(const char* text) { return Hold(VexString::Create(QVStringC(text))); }
    VexValue* Int(int v) { return Hold(VexInteger::Create(v)); }
    VexValue* Flt(float v) { return Hold(VexFloat::Create(v)); }
    VexValue* Bool(bool v) { return Hold(VexBoolean::Create(v)); }

    // Bytes of the latest run. They stay here until the next run replaces them.
    std::vector<uint8_t> code_;
    std::vector<VexValue*> pool_;
    // One entry for each reference taken by Hold, with repeats.
    std::vector<VexValue*> held_;
};

// The kind of the sum depends on both operands: an integer with an integer or a boolean stays an
// integer, a float operand gives a float, a string joins the texts, and two booleans give a float.
// The text of a whole float has no decimals, so 1 + 1 from two booleans reads "2", while 2.5 reads
// "2.500000".
TEST_F(VexInterpTest, Add2KeepsKindsAsTheTableSays) {
    const struct {
        VexValue *a, *b;
        uint32_t kind;
        const char* text;
    } cases[] = {
        {Int(2), Int(3), VEX_KIND_INTEGER, "5"},
        {Int(2), Flt(0.5f), VEX_KIND_FLOAT, "2.500000"},
        {Int(2), Bool(true), VEX_KIND_INTEGER, "3"},
        {Str("a"), Int(1), VEX_KIND_STRING, "a1"},
        {Bool(true), Bool(true), VEX_KIND_FLOAT, "2"},
        {Int(INT_MAX), Int(1), VEX_KIND_INTEGER, "-2147483648"}, // wraps at 32 bits
    };
    for (const auto& c : cases) {
        VexValue* r = Binary("Add2", c.a, c.b);
        // The text alone would not do: "2" from two booleans would read the same if the result
        // were an integer.
        EXPECT_EQ(r->getVtblIndex(), c.kind) << c.text;
        EXPECT_STREQ(Text(r).c_str(), c.text);
    }
}

// The rows pin results that the action names do not suggest. Numbers count as equal within a small
// tolerance, so 3 and 3.0005 are equal under both actions, although one is an integer and the
// other a float. Strings differ by case under Equals2 but not under StrictEquals, and a number
// equals a numeric string only under Equals2.
TEST_F(VexInterpTest, Equals2AndStrictEqualsTables) {
    const struct {
        VexValue *a, *b;
        bool equals2;
        bool strict;
    } cases[] = {
        {Int(5), Str("5"), true, false},         {Int(5), Str("5.0004"), true, false},
        {VexNone::Get(), Int(0), false, false},  {Int(1), Bool(true), true, false},
        {Bool(true), Int(1), true, false},       {Bool(true), Str("true"), false, false},
        {Str("true"), Bool(true), false, false}, {VexNone::Get(), VexNone::Get(), true, true},
        {Str("Abc"), Str("aBC"), false, true},   {Flt(0.1f), Flt(0.1f), true, true},
        {Int(3), Flt(3.0005f), true, true},      {Flt(1.5f), Str("1.5"), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Binary("Equals2", c.a, c.b)->c_boolean()->GetBool(), c.equals2)
            << Text(c.a).c_str() << " == " << Text(c.b).c_str();
        EXPECT_EQ(Binary("StrictEquals", c.a, c.b)->c_boolean()->GetBool(), c.strict)
            << Text(c.a).c_str() << " === " << Text(c.b).c_str();
    }
    // Objects compare by identity: one object equals itself, while two separate empty objects are
    // not equal.
    VexValue* o = Hold(VexObject::Create());
    EXPECT_TRUE(Binary("Equals2", o, o)->c_boolean()->GetBool());
    EXPECT_FALSE(Binary("Equals2", o, Hold(VexObject::Create()))->c_boolean()->GetBool());
}

TEST_F(VexInterpTest, FloatArithmeticAndComparisons) {
    // Compared exactly: in single precision 0.1f + 0.2f rounds to the same value as 0.3f, whereas
    // the double sum 0.1 + 0.2 is not equal to 0.3.
    EXPECT_EQ(Binary("Add", Flt(0.1f), Flt(0.2f))->c_float()->GetFloat(), 0.3f);
    // Rows worth a trace: 1.0009 is within the tolerance of 1 and 1.002 is not; dividing by 0, or
    // taking the remainder by 0, gives a value with empty text; -7 modulo 3 is -1, with the sign
    // of the left side; "12abc" counts as 12; a shift by 33 acts as a shift by 1, so 1 becomes 2;
    // -8 shifted right keeps its sign and gives -4. "apple" sorts before "Banana" because case is
    // ignored: by character code 'B' (66) would come before 'a' (97).
    const struct {
        const char* op;
        VexValue *a, *b;
        const char* text;
    } cases[] = {
        {"Equals", Flt(1.0f), Flt(1.0009f), "true"},
        {"Equals", Flt(1.0f), Flt(1.002f), "false"},
        {"Divide", Int(1), Int(0), ""},
        {"Modulo", Int(5), Int(0), ""},
        {"Modulo", Int(-7), Int(3), "-1"},
        {"Subtract", Str("12abc"), Int(2), "10"},
        {"Multiply", Flt(1.5f), Int(3), "4.500000"},
        {"Less", Int(1), Str("2"), "true"},
        {"And", Int(1), Int(0), "false"},
        {"Or", Int(1), Int(0), "true"},
        {"Less2", Str("apple"), Str("Banana"), "true"},
        {"Greater", Int(3), Flt(2.5f), "true"},
        {"StringEquals", Int(1), Str("1"), "true"},
        {"StringAdd", Int(1), Bool(false), "1false"},
        {"BitRShift", Int(-8), Int(1), "-4"},
        {"BitLShift", Int(1), Int(33), "2"},
        {"BitXor", Int(6), Int(3), "5"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Text(Binary(c.op, c.a, c.b)).c_str(), c.text) << c.op;
    // The inner Binary has finished and its result is held before the outer one replaces the pool,
    // so calls can be nested like this.
    EXPECT_EQ(
        Binary("Equals", Binary("Add", Flt(0.1f), Flt(0.2f)), Flt(0.3f))->c_boolean()->GetBool(),
        true);
}

// ToNumber gives undefined for text that is no number and for a boolean, but 0 for undefined
// itself. ToInteger cuts towards zero, so -2.75 becomes -2. AsciiToChar uses the low byte: 0x141
// gives 0x41, which is "A".
TEST_F(VexInterpTest, ConversionsAndStringActions) {
    const struct {
        const char* op;
        VexValue* a;
        uint32_t kind;
        const char* text;
    } cases[] = {
        {"ToNumber", Str("12"), VEX_KIND_INTEGER, "12"},
        {"ToNumber", Str("1.5"), VEX_KIND_FLOAT, "1.500000"},
        {"ToNumber", Str("abc"), VEX_KIND_NONE, ""},
        {"ToNumber", Bool(true), VEX_KIND_NONE, ""},
        {"ToNumber", VexNone::Get(), VEX_KIND_INTEGER, "0"},
        {"ToString", Flt(2.0f), VEX_KIND_STRING, "2"},
        {"ToInteger", Flt(-2.75f), VEX_KIND_INTEGER, "-2"},
        {"Not", Str("0"), VEX_KIND_BOOLEAN, "true"},
        {"Increment", Int(INT_MAX), VEX_KIND_INTEGER, "-2147483648"},
        {"Decrement", Str("1.5"), VEX_KIND_FLOAT, "0.500000"},
        {"TypeOf", Int(1), VEX_KIND_STRING, "number"},
        {"TypeOf", Hold(VexObject::Create()), VEX_KIND_STRING, "object"},
        {"TypeOf", Hold(VexNativeFunction::Create(nullptr)), VEX_KIND_STRING, "function"},
        {"TypeOf", VexNone::Get(), VEX_KIND_STRING, "undefined"},
        {"TypeOf", Hold(VexObject::Create(VEX_KIND_DATE)), VEX_KIND_STRING, ""},
        {"AsciiToChar", Int(0x141), VEX_KIND_STRING, "A"},
        {"AsciiToChar", VexNone::Get(), VEX_KIND_NONE, ""},
    };
    for (const auto& c : cases) {
        VexValue* r = Unary(c.op, c.a);
        // The kind tells undefined from an empty string, since both have empty text: ToNumber of
        // "abc" is undefined, while TypeOf of the date kind is a string.
        EXPECT_EQ(r->getVtblIndex(), c.kind) << c.op << " " << c.text;
        EXPECT_STREQ(Text(r).c_str(), c.text) << c.op;
    }
    // The index counts from 1, so 2 with a count of 3 takes "ell" from "hello". An index of 0 acts
    // like 1, a count of -1 takes the rest, and an index past the end gives an empty string.
    const struct {
        int index, count;
        const char* text;
    } extracts[] = {{2, 3, "ell"}, {0, 3, "hel"}, {2, -1, "ello"}, {2, 0, ""}, {9, 2, ""}};
    for (const auto& e : extracts) {
        SetPool({Str("hello"), Int(e.index), Int(e.count)});
        Run(Assemble("PushConstant 0\nPushConstant 1\nPushConstant 2\nStringExtract\nEnd\n"));
        EXPECT_STREQ(Text(Result()).c_str(), e.text);
    }
}

TEST_F(VexInterpTest, NoEffectCodesLeaveTheStack) {
    SetPool({Str("ab"), Int(1)});
    Run(Assemble("PushConstant 0\nPushConstant 1\nStackSwap\nStringLength\nBitURShift\nEnd\n"));
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    ASSERT_EQ(interp->StackDepth(), 2);
    // stackAt counts from the top, so the value pushed last is at 0. The pointers are compared,
    // which shows that these are the very values pushed, still in their order.
    EXPECT_EQ(interp->stackAt(0), pool_[1]);
    EXPECT_EQ(interp->stackAt(1), pool_[0]);
    interp->stackPop(2);
}

TEST_F(VexInterpTest, BranchesTakeTheIntegerOfTheCondition) {
    // BranchIfFalse on 0.5 branches (its integer is 0); If on 0.5 does not.
    Run(Assemble(
        "PushFloat 0.5\nBranchIfFalse skip\nPushByte 1\nskip:\nPushFloat 0.5\nIf out\nPushByte 2\n"
        "out:\nEnd\n"));
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    // A depth of 1 shows that both conditions were taken off the stack and that PushByte 1 was
    // jumped over.
    ASSERT_EQ(interp->StackDepth(), 1);
    EXPECT_EQ(VexValue::ToInteger(interp->stackAt(0)), 2);
    interp->stackPop();

    // A loop: count to 1000 on the stack. Its temporaries do not pile up while the counter
    // stays on the stack.
    Run(Assemble(
        "PushZero\nloop:\nIncrement\nPushDuplicate\nPushShort 1000\nLess2\nIf loop\nEnd\n"));
    // Each pass makes new temporaries, so without a sweep during the run this list would grow with
    // the 1000 passes. The loop ends when the counter reaches 1000, as 1000 is not less than 1000.
    EXPECT_LE(VexReleaseAtEndList()->GetNumValues(), VexActions::kStatementSweep + 4);
    EXPECT_EQ(VexValue::ToInteger(Result()), 1000);
}

TEST_F(VexInterpTest, RunEndsAndResults) {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    // An action list that ends with code 0 pushes nothing of its own.
    Run(Assemble("PushOne\nPop\nEnd\n"));
    EXPECT_EQ(interp->StackDepth(), 0);
    // A function body of 10 bytes without Return pushes one undefined value at offset 10, even
    // though the bytes after it are not 0.
    std::vector<uint8_t> body =
        Assemble("PushOne\nPop\nPushOne\nPop\nPushOne\nPop\nPushOne\nPop\nPushOne\nPop\n"
                 "PushOne\nPushOne\nEnd\n");
    // Each PushOne and Pop is one byte, so the five pairs fill offsets 0 to 9. The PushOne at
    // offset 10 lies past the length and must not run; if it did, the top would be 1 and not
    // undefined.
    Run(body, 10);
    ASSERT_EQ(interp->StackDepth(), 1);
    EXPECT_TRUE(interp->stackAt(0)->isNone());
    interp->stackPop();
    // Return stops the run before the next code; the this stack is popped all the same.
    VexValue* self = Hold(VexObject::Create());
    code_ = Assemble("PushByte 7\nReturn\nPushByte 8\nEnd\n");
    // Called directly because Run passes no this target, and the check of CurrentThis below needs
    // one that was really pushed.
    interp->RunActions(code_.data(), code_.data() + code_.size(), self, -1);
    EXPECT_EQ(VexValue::ToInteger(Result()), 7);
    EXPECT_EQ(interp->CurrentThis(), nullptr);
}

TEST_F(VexInterpTest, AlignedOperandsStartOnTheNextWord) {
    // The code byte at offset 3: the operand starts at 4 without padding.
    std::vector<uint8_t> a =
        Assemble("PushOne\nPushOne\nPushOne\nStoreRegister 1\nPop\nPop\nPop\nEnd\n");
    // Three pushes at 0 to 2, the code at 3, a four-byte operand at 4 to 7, three pops at 8 to 10
    // and the end code at 11 make 12 bytes.
    ASSERT_EQ(a.size(), 12u);
    EXPECT_EQ(a[3], 0x87);
    EXPECT_EQ(a[4], 1);
    // The code byte at offset 0: three padding bytes, the operand at 4.
    std::vector<uint8_t> b = Assemble("StoreRegister 2\nEnd\n");
    // The code at 0, padding at 1 to 3, the operand at 4 to 7 and the end code at 8 make 9 bytes.
    ASSERT_EQ(b.size(), 9u);
    EXPECT_EQ(b[4], 2);
    SetPool({Int(9)});
    Run(Assemble("PushConstant 0\nStoreRegister 3\nPop\nEnd\n"));
    EXPECT_EQ(VexValue::ToInteger(VexActionInterpreter::Get()->Register(3)), 9);
}

TEST_F(VexInterpTest, TemporariesGoAtTheEndOfTheRun) {
    // Emptied first so that the length checked below counts only this run's integers: 1, 2 and
    // their sum, three in all. The undefined value left on the stack is no integer and does not
    // add to it.
    VexInteger::EmptyFreeList();
    Run(Assemble("PushByte 1\nPushByte 2\nAdd2\nPop\nPushUndefined\nEnd\n"));
    EXPECT_EQ(VexReleaseAtEndList()->GetNumValues(), 0);
    EXPECT_EQ(VexInteger::FreeListLength(), 3);
    VexActionInterpreter::Get()->stackPop();
}

// Malformed lists are stopped with a trace line; nothing is read outside the list.
TEST_F(VexInterpTest, MalformedListsStopWithATraceLine) {
    // Each list breaks one rule, and the reason is matched as part of the trace line. Register 4
    // is refused while register 3 is accepted in the test of aligned operands. Jump 100 leaves the
    // list past its end and Jump -12 before its start.
    const struct {
        const char* source;
        const char* reason;
    } cases[] = {
        {".byte 0x01 0x00", "no handler for code 0x01"},
        {".byte 0xC0 0x00", "no handler for code 0xC0"},
        {"PushOne\nPop", "list without its end code"},
        {".byte 0xB7 0x01 0x02", "operand beyond the end of the list"},
        {".byte 0x99 0 0 0 0x10 0 0", "operand beyond the end of the list"},
        {"Jump 100\nEnd", "branch outside the list"},
        {"Jump -12\nEnd", "branch outside the list"},
        {"PushConstant 5\nEnd", "constant pool index out of range"},
        {"StoreRegister 4\nEnd", "register number out of range"},
        {"PushDuplicate\nEnd", "nothing to duplicate"},
    };
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    for (const auto& c : cases) {
        // Cleared for each list, so that the check for exactly one line counts this run alone.
        TraceLines().clear();
        Run(Assemble(c.source));
        ASSERT_EQ(TraceLines().size(), 1u) << c.source;
        EXPECT_NE(TraceLines()[0].find(c.reason), std::string::npos) << TraceLines()[0];
        // A stopped list can leave values behind, and they would still lie under those of the next
        // list. The count is 0 when nothing was left.
        interp->stackPop(interp->StackDepth());
    }
    // Popping an empty stack gives the undefined value.
    Run(Assemble("Add2\nPop\nEnd\n"));
    EXPECT_EQ(interp->StackDepth(), 0);

    // A budget of codes stops a run that loops for ever; without one it would not end.
    interp->SetOperationBudget(1000);
    TraceLines().clear();
    Run(Assemble("loop:\nJump loop\nEnd\n"));
    ASSERT_EQ(TraceLines().size(), 1u);
    EXPECT_NE(TraceLines()[0].find("operation budget spent"), std::string::npos);
    // Set back before the last part, whose endless loop has to be ended by the full stack and not
    // by the budget.
    interp->SetOperationBudget(0);

    // A full value stack stops the run.
    VexInterpreterCapacities small;
    small.valueStack = 4;
    // The small capacities stay in force for the runs that follow, so this part comes last in the
    // test.
    ASSERT_TRUE(interp->Setup(small));
    TraceLines().clear();
    Run(Assemble("loop:\nPushOne\nJump loop\nEnd\n"));
    // The loop pushes one value per pass: four fit, and the fifth ends the run without going in.
    EXPECT_EQ(interp->StackDepth(), 4);
    EXPECT_FALSE(TraceLines().empty());
}

// Runs a list on a this target with a pool of names and values; the stack after the run.
class VexVariableTest : public VexInterpTest {
  protected:
    // Unlike Run, this gives the list a this target, which may be null, and empties the value
    // stack afterwards, so the next run starts from depth 0.
    std::vector<VexValue*> RunOn(VexValue* self, const std::string& source) {
        code_ = Assemble(source);
        VexActionInterpreter* interp = VexActionInterpreter::Get();
        interp->RunActions(code_.data(), code_.data() + code_.size(), self, -1);
        std::vector<VexValue*> stack;
        while (interp->StackDepth() > 0) {
            // Values come off from the top and go in at the front, so the result reads from bottom
            // to top: stack[0] is what the list pushed first.
            stack.insert(stack.begin(), Hold(interp->stackAt(0)));
            interp->stackPop();
        }
        return stack;
    }
    VexObject* Object() { return static_cast<VexObject*>(Hold(VexObject::Create())); }
};

TEST_F(VexVariableTest, VariablesOnTheThisTargetAndByPath) {
    VexObject* self = Object();
    VexObject* a = Object();
    a->Set(QVStringC("b"), Int(7));
    self->Set(QVStringC("a"), a);
    SetPool({Str("score"), Int(5), Str("a.b"), Str("$abc"), Str("nothing.b"), Str("a.c")});
    auto stack = RunOn(self, "PushConstant 0\nPushConstant 1\nSetVariable\n"
                             "PushConstant 0\nGetVariable\nPushConstant 2\nGetVariable\n"
                             "PushConstant 3\nGetVariable\nPushConstant 4\nGetVariable\n"
                             "PushConstant 5\nPushConstant 1\nSetVariable\nEnd\n");
    // The SetVariable codes leave nothing, so the four reads remain: score is 5, the path a.b
    // gives 7, $abc, which is not set, gives its own name as text, and nothing.b is undefined.
    ASSERT_EQ(stack.size(), 4u);
    EXPECT_EQ(VexValue::ToInteger(stack[0]), 5);
    EXPECT_EQ(VexValue::ToInteger(stack[1]), 7);
    EXPECT_STREQ(Text(stack[2]).c_str(), "$abc");
    EXPECT_TRUE(stack[3]->isNone());
    // Written as "score" and found as "SCORE": member names match without case.
    EXPECT_EQ(VexValue::ToInteger(self->Lookup(QVStringC("SCORE"))), 5);
    EXPECT_EQ(VexValue::ToInteger(a->Lookup(QVStringC("c"))), 5);
}

TEST_F(VexVariableTest, LocalsInsideAndOutsideFunctions) {
    VexObject* self = Object();
    // Held by the test, so that its members can still be read after the frame is popped.
    VexValue* frame = Hold(VexObject::Create(VEX_KIND_FRAME_STACK, 4));
    SetPool({Str("x"), Str("y"), Str("z"), Int(3)});
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    interp->PushLocalFrame(frame);
    // x is declared first, so SetVariable writes it to the frame. y is not declared and goes to
    // the this target. z gets its value from DefineLocal and lands in the frame.
    RunOn(self, "PushConstant 0\nDefineLocal2\nPushConstant 0\nPushConstant 3\nSetVariable\n"
                "PushConstant 1\nPushConstant 3\nSetVariable\n"
                "PushConstant 2\nPushConstant 3\nDefineLocal\nEnd\n");
    interp->PopLocalFrame();
    VexHash* locals = frame->GetMemberHash();
    EXPECT_EQ(VexValue::ToInteger(locals->Lookup(QVStringC("x"))), 3);
    EXPECT_EQ(VexValue::ToInteger(locals->Lookup(QVStringC("z"))), 3);
    EXPECT_EQ(self->Lookup(QVStringC("x")), nullptr);
    EXPECT_EQ(VexValue::ToInteger(self->Lookup(QVStringC("y"))), 3);
    // The count is 1 although the frame ends with two members, x and z.
    EXPECT_EQ(interp->DeclaredLocalCount(), 1);
    // Outside a function DefineLocal makes a member of the this target.
    RunOn(self, "PushConstant 2\nPushConstant 3\nDefineLocal\nEnd\n");
    EXPECT_EQ(VexValue::ToInteger(self->Lookup(QVStringC("z"))), 3);
}

TEST_F(VexVariableTest, MembersProtoMarkDeleteAndEnumerate) {
    VexObject* o = Object();
    VexObject* proto = Object();
    // Gives the prototype a name of its own, so that the enumeration below can show an inherited
    // member.
    proto->Set(QVStringC("z"), Int(1));
    SetPool(
        {o, Str("__proto__"), proto, Str("__PROTO__"), Str("x"), Str("y"), Int(2), Str("gone")});
    RunOn(nullptr, "PushConstant 0\nPushConstant 3\nPushConstant 2\nSetMember\nEnd\n");
    EXPECT_EQ(o->GetMemberHash()->Proto(), proto);
    EXPECT_EQ(o->Flags() & 1, 0u); // names match without case, but only the exact name marks
    RunOn(nullptr, "PushConstant 0\nPushConstant 1\nPushConstant 2\nSetMember\nEnd\n");
    EXPECT_EQ(o->Flags() & 1, 1u);

    auto stack = RunOn(nullptr, "PushConstant 0\nPushConstant 4\nPushConstant 6\nSetMember\n"
                                "PushConstant 0\nPushConstant 5\nPushConstant 6\nSetMember\n"
                                "PushConstant 0\nPushConstant 4\nGetMember\n"
                                "PushConstant 0\nPushConstant 7\nDelete\n"
                                "PushConstant 0\nEnumerate2\nEnd\n");
    // From the bottom: the value of x, the result of Delete, then what Enumerate2 pushed, which is
    // the undefined end marker and the names x, y and z. The prototype link itself is not listed.
    ASSERT_EQ(stack.size(), 6u);
    EXPECT_EQ(VexValue::ToInteger(stack[0]), 2);
    EXPECT_EQ(VexValue::ToInteger(stack[1]), 1); // Delete of a missing member
    EXPECT_TRUE(stack[2]->isNone());             // the end marker of the enumeration
    // The order of an object's own names is not fixed here, so both are accepted; the prototype's
    // name lies above them, on top of the stack.
    const std::string own = std::string(Text(stack[3]).c_str()) + Text(stack[4]).c_str();
    EXPECT_TRUE(own == "xy" || own == "yx") << own;
    EXPECT_STREQ(Text(stack[5]).c_str(), "z");
}

TEST_F(VexVariableTest, ScopeTargetAndTargetPath) {
    VexCIH* level0 = VexPlayer::Get()->CreateMovieLevel(0);
    VexCIH* m = VexDisplayList::Place(level0, 1, QVStringC("m"), VEX_KIND_CIH_SPRITE);
    m->GetMemberHash()->Set(QVStringC("v"), Int(4));
    SetPool({Str("m"), Str("v"), Str(""), Int(13), Int(40)});
    // The first SetTarget2 points the lookup of v at the sprite m, which gives 4. The second takes
    // it away from m again, so the same name is then undefined. TargetPath gives the full dotted
    // path of m.
    auto stack = RunOn(level0, "PushConstant 0\nSetTarget2\nPushConstant 1\nGetVariable\n"
                               "PushConstant 2\nSetTarget2\nPushConstant 1\nGetVariable\n"
                               "PushConstant 0\nTargetPath\nEnd\n");
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(VexValue::ToInteger(stack[0]), 4);
    EXPECT_TRUE(stack[1]->isNone());
    EXPECT_STREQ(Text(stack[2]).c_str(), "_level0.m");
    TraceLines().clear();
    stack = RunOn(level0, "PushConstant 0\nPushConstant 4\nGetProperty\nEnd\n");
    ASSERT_EQ(TraceLines().size(), 1u);
    EXPECT_NE(TraceLines()[0].find("property number out of range"), std::string::npos);
}

// A native that adds its two arguments and counts the receivers it was called with.
VexValue* VexTestAddNative(VexValue* self, int count) {
    // The count lives as long as the test program and is shared by every object that gets it, so
    // the test below checks only that "calls" exists, not its number.
    static int calls = 0;
    ++calls;
    if (self && self->isObject())
        self->c_object()->Set(QVStringC("calls"), VexInteger::Create(calls));
    // Leaves before the second argument is read when the caller passed fewer than two.
    if (count < 2) return nullptr;
    return VexInteger::Create(VexValue::ToInteger(VexExtObject::GetParam(0)) +
                              VexValue::ToInteger(VexExtObject::GetParam(1)));
}

TEST_F(VexVariableTest, CallsOfNativesAndObjectLiterals) {
    VexBuiltins().global->Set(QVStringC("add"), VexNativeFunction::Create(VexTestAddNative));
    VexObject* self = Object();
    VexObject* o = Object();
    o->Set(QVStringC("plus"), VexNativeFunction::Create(VexTestAddNative));
    SetPool({Str("add"), Str("plus"), o, Str("sum"), Str("a"), Str("b"), Str("nothing")});
    // A function call pushes its arguments, their count and then the name; a method call pushes
    // the object and the name after the count. CallFunctionSetVariable also needs the variable's
    // name underneath and stores 1 + 1 = 2 in sum. CallConstantFunctionPop names its function by
    // pool index and drops the result. These two leave nothing, so four values remain: 5, 30,
    // undefined and the object.
    auto stack = RunOn(
        self, "PushByte 3\nPushByte 2\nPushByte 2\nPushConstant 0\nCallFunction\n"
              "PushByte 10\nPushByte 20\nPushByte 2\nPushConstant 2\nPushConstant 1\nCallMethod\n"
              "PushConstant 3\nPushByte 1\nPushByte 1\nPushByte 2\nPushConstant 0\n"
              "CallFunctionSetVariable\n"
              "PushByte 1\nPushByte 1\nPushByte 2\nCallConstantFunctionPop 0\n"
              "PushByte 1\nPushByte 1\nPushConstant 6\nCallFunction\n"
              "PushConstant 4\nPushByte 1\nPushConstant 5\nPushByte 2\nPushByte 2\nInitObject\n"
              "End\n");
    ASSERT_EQ(stack.size(), 4u);
    EXPECT_EQ(VexValue::ToInteger(stack[0]), 5);
    EXPECT_EQ(VexValue::ToInteger(stack[1]), 30);
    EXPECT_TRUE(stack[2]->isNone()); // not a function: its arguments go, undefined comes
    ASSERT_TRUE(stack[3]->isObject());
    EXPECT_EQ(VexValue::ToInteger(stack[3]->c_object()->Lookup(QVStringC("a"))), 1);
    EXPECT_EQ(VexValue::ToInteger(stack[3]->c_object()->Lookup(QVStringC("b"))), 2);
    EXPECT_EQ(VexValue::ToInteger(self->Lookup(QVStringC("sum"))), 2);
    // The method's receiver is the object; a plain call's is the this target.
    EXPECT_NE(o->Lookup(QVStringC("calls")), nullptr);
    EXPECT_NE(self->Lookup(QVStringC("calls")), nullptr);
}

TEST_F(VexInterpTest, AssemblerRefusesBadText) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(VexAssembleActions("Frobnicate\n", &bytes, &error));
    // The message counts lines from 1: the unknown name stands on the first line here, and the
    // PushByte without its operand on the second line of the next source.
    EXPECT_NE(error.find("line 1"), std::string::npos);
    EXPECT_FALSE(VexAssembleActions("End\nPushByte\n", &bytes, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos);
    // The other refusals: a label defined twice, a value too large for one byte, a jump to a label
    // that is not defined, and a zero character inside the text.
    EXPECT_FALSE(VexAssembleActions("a:\na:\n", &bytes, &error));
    EXPECT_FALSE(VexAssembleActions("PushByte 300\n", &bytes, &error));
    EXPECT_FALSE(VexAssembleActions("Jump nowhere\n", &bytes, &error));
    // The length of 14 is passed because a string made from the literal alone would end at the
    // zero character and leave the valid text "PushShort 5".
    EXPECT_FALSE(VexAssembleActions(std::string("PushShort 5\0L\n", 14), &bytes, &error));
    EXPECT_EQ(VexActionCode("BranchIfFalse"), 0xB8);
}

} // namespace
