/*
 * Checks that VexPrepareActionList rewrites an action list in place into the form the interpreter
 * runs, and that the same function with no constant file puts the list back byte for byte. Make
 * assembles a script, lets a test patch the result, copies it into a cage block and fills in the
 * image and file records; Load and Unload then work on that block, and Run executes it and returns
 * the stack. The usual order is Make, Bytes, Load, Run, Unload, since the bytes taken before
 * loading are what unloading has to restore.
 */
#include "ui/tests/vex_test_host.h"

#include "gfx/core/cage.h"
#include "tools/lib/vex_action_asm.h"
#include "ui/interp/vex_action_load.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A movie of one assembled list, its image copied into a cage block.
class VexLoadTest : public VexTestHost {
  protected:
    // The interpreter drops the image first and the held values are released next, while the
    // constants and the block they may depend on still exist. The base class comes last because
    // the steps before it still use the interpreter and the values.
    void TearDown() override {
        VexActionInterpreter::Get()->SetImage(nullptr);
        for (VexValue* v : held_)
            v->Release();
        constants_.reset();
        CAGE_free(block_);
        VexTestHost::TearDown();
    }

    void Make(const std::string& source,
              const std::function<void(VexAssembledMovie&)>& patch = nullptr) {
        std::string error;
        ASSERT_TRUE(VexAssembleMovie(source, &movie_, &error)) << error;
        // The patch is applied to the assembled copy, before the block is filled, so patched words
        // count as the file's own bytes in later comparisons.
        if (patch) patch(movie_);
        // Tests call Make several times, so the former block is given up here; on the first call
        // block_ is null.
        CAGE_free(block_);
        // The image has to lie in the cage because loading writes 32-bit cage words into it; the
        // end of MalformedListsAreRefusedUnchanged shows an ordinary heap image being refused.
        block_ = static_cast<uint8_t*>(CAGE_alloc(movie_.image.size()));
        ASSERT_NE(block_, nullptr);
        std::memcpy(block_, movie_.image.data(), movie_.image.size());
        // A new object for each list, so LiveRows counts the rows of the current list alone.
        constants_ = std::make_unique<VexMovieConstants>();
        image_.base = block_;
        image_.size = static_cast<uint32_t>(movie_.image.size());
        image_.constants = constants_.get();
        file_.items = movie_.items.data();
        // Two vector elements make one item.
        file_.itemCount = static_cast<uint32_t>(movie_.items.size() / 2);
        file_.texts = reinterpret_cast<const char*>(movie_.texts.data());
        file_.textSize = movie_.texts.size();
    }
    bool Load(int* counter = nullptr) { return VexPrepareActionList(image_, 0, &file_, counter); }
    // A null constant file is what tells the function to unload.
    bool Unload(int* counter = nullptr) {
        return VexPrepareActionList(image_, 0, nullptr, counter);
    }
    std::vector<uint8_t> Bytes() const { return {block_, block_ + image_.size}; }
    // Copied out with memcpy, so the offset need not be aligned.
    uint32_t WordAt(size_t at) const {
        uint32_t w;
        std::memcpy(&w, block_ + at, 4);
        return w;
    }
    // Runs the list on a this target; the stack after the run, bottom first (held by the test).
    std::vector<VexValue*> Run(VexValue* self = nullptr) {
        VexActionInterpreter* interp = VexActionInterpreter::Get();
        // The image must be set before the run, as the words of the list are resolved through it.
        interp->SetImage(&image_);
        interp->RunActions(block_, block_ + image_.size, self, -1);
        std::vector<VexValue*> stack;
        while (interp->StackDepth() > 0) {
            // stackAt(0) is the top, so inserting at the front gives bottom-first order. The value
            // is held before the pop, which may give up the last other reference to it.
            stack.insert(stack.begin(), Hold(interp->stackAt(0)));
            interp->stackPop();
        }
        return stack;
    }
    VexValue* Hold(VexValue* v) {
        // The reference taken here is released in TearDown, so a test may use the value after the
        // list has been unloaded.
        v->AddRef();
        held_.push_back(v);
        return v;
    }
    static void PatchWord(VexAssembledMovie& m, size_t at, uint32_t w) {
        std::memcpy(m.image.data() + at, &w, 4);
    }
    // A member's value; the undefined value when there is none.
    static VexValue* Member(VexObject* o, const char* name) {
        VexValue* v = o->Lookup(QVStringC(name));
        return v ? v : VexNone::Get();
    }
    bool Traced(const char* words) const {
        for (const std::string& line : TraceLines())
            if (line.find(words) != std::string::npos) return true;
        return false;
    }

    VexAssembledMovie movie_;
    uint8_t* block_ = nullptr;
    std::unique_ptr<VexMovieConstants> constants_;
    VexActionImage image_;
    VexConstantFile file_;
    std::vector<VexValue*> held_;
};

TEST_F(VexLoadTest, LoadThenUnloadRestoresEveryByte) {
    // GetURL first: its words lie at offsets 4 and 8.
    Make(R"(
        GetURL "page" 0
        ConstantPool "x" "y"
        Push "a" 1 2.5 true undefined reg:1 pool:0
        Push
        PushString "hi"
        SetTarget "/menu"
        GoToLabel "intro"
        GetNamedVariable "v"
        DefineFunction "f" "p" "q" fend
        Push "inner"
        DefineFunction "g" gend
        PushString "deep"
        gend:
        fend:
        PushOne
        With wend
        wend:
        End
    )");
    const std::vector<uint8_t> file = Bytes();
    // Starts at 7 and not 0 to show that entries are added to the counter. The pool has 2, the
    // outer Push 7, the empty Push 0 and the inner Push 1: 7 + 10 = 17. Unloading adds its ten as
    // well, giving 27.
    int counter = 7;
    ASSERT_TRUE(Load(&counter));
    EXPECT_EQ(counter, 17); // ten entries
    // Loading must change the block, or the comparison after the unload would prove nothing.
    EXPECT_NE(Bytes(), file);
    // A text word names its text through the cage; a word of 0 stays 0.
    ASSERT_NE(image_.Text(WordAt(4)), nullptr);
    EXPECT_STREQ(image_.Text(WordAt(4)), "page");
    EXPECT_EQ(WordAt(8), 0u);
    // The pool, the outer Push and the Push inside the function body have rows; an empty Push
    // has none.
    EXPECT_EQ(constants_->LiveRows(), 3);

    ASSERT_TRUE(Unload(&counter));
    EXPECT_EQ(counter, 27);
    EXPECT_EQ(Bytes(), file);
    EXPECT_EQ(constants_->LiveRows(), 0);
    // A list that loads and unloads properly writes no trace lines.
    EXPECT_TRUE(TraceLines().empty());
}

TEST_F(VexLoadTest, PushesTheLoadedConstants) {
    Make(R"(
        ConstantPool "p0" 42
        Push 7 -2.5 true "s" undefined reg:2 pool:1 item:2:5 item:9:0
        PushConstant 0
        End
    )");
    ASSERT_TRUE(Load());
    // Set after loading and before running: reg:2 is read when the Push runs, not when the list is
    // loaded.
    VexActionInterpreter::Get()->SetRegister(2, VexInteger::Create(9));
    const std::vector<VexValue*> stack = Run();
    struct Want {
        uint32_t kind;
        const char* text;
    };
    // Registers and lookups push what they refer to; items of no known type are undefined.
    const Want want[] = {{VEX_KIND_INTEGER, "7"},    {VEX_KIND_FLOAT, "-2.500000"},
                         {VEX_KIND_BOOLEAN, "true"}, {VEX_KIND_STRING, "s"},
                         {VEX_KIND_NONE, ""},        {VEX_KIND_INTEGER, "9"},
                         {VEX_KIND_INTEGER, "42"},   {VEX_KIND_NONE, ""},
                         {VEX_KIND_NONE, ""},        {VEX_KIND_STRING, "p0"}};
    ASSERT_EQ(stack.size(), std::size(want));
    for (size_t i = 0; i < stack.size(); ++i) {
        EXPECT_EQ(stack[i]->getVtblIndex(), want[i].kind) << i;
        EXPECT_EQ(Text(stack[i]), QVStringC(want[i].text)) << i;
    }
    // Unloading takes the pool's values away; the interpreter no longer names them.
    ASSERT_TRUE(Unload());
    // The ConstantPool action left the interpreter pointing at the rows just given up, so
    // unloading has to clear that pointer too.
    EXPECT_EQ(VexActionInterpreter::Get()->ConstantPoolEntry(0), nullptr);
}

TEST_F(VexLoadTest, OneStringItemInTwoEntriesIsOneValueAndItsNumbersComeBack) {
    // Both entries name item 0 (the array follows the code, at offset 16): the items are not
    // consecutive, so counting them again would not give the stored numbers back.
    Make("Push \"s\" \"t\"\nEnd\n", [](VexAssembledMovie& m) { PatchWord(m, 20, 0); });
    const std::vector<uint8_t> file = Bytes();
    ASSERT_TRUE(Load());
    const std::vector<VexValue*> stack = Run();
    ASSERT_EQ(stack.size(), 2u);
    // The same address, not merely equal text: one item makes one value however many entries name
    // it.
    EXPECT_EQ(stack[0], stack[1]);
    EXPECT_EQ(Text(stack[0]), QVStringC("s"));
    // Run held the value twice, once for each stack slot, so it outlives the unload and its count
    // can still be read.
    const int uses = stack[0]->getRefCount();
    ASSERT_TRUE(Unload());
    EXPECT_EQ(stack[0]->getRefCount(), uses - 3); // two entries and the movie's own
    EXPECT_EQ(Bytes(), file);
}

TEST_F(VexLoadTest, NamedTextsAndWithBlocks) {
    VexObject* self = static_cast<VexObject*>(Hold(VexObject::Create()));
    VexObject* kid = VexObject::Create();
    self->Set(QVStringC("kid"), kid);
    kid->Set(QVStringC("v"), VexInteger::Create(5));
    // Stores and reads a variable and a member by name, then enters two With blocks. The first
    // runs on kid, where v is 5. The second is given the undefined value, so its body is jumped
    // over.
    Make(R"(
        PushString "a"
        SetVariableString "hello"
        GetNamedVariable "a"
        PushThis
        PushString "m"
        SetMemberString "mv"
        PushThis
        GetNamedMember "m"
        GetNamedVariable "kid"
        With done
        GetNamedVariable "v"
        done:
        GetNamedVariable "v"
        PushUndefined
        With skip
        PushOne
        skip:
        End
    )");
    ASSERT_TRUE(Load());
    const std::vector<VexValue*> stack = Run(self);
    // Four values, not five: the PushOne in the skipped With block must not run.
    ASSERT_EQ(stack.size(), 4u);
    EXPECT_EQ(Text(stack[0]), QVStringC("hello"));
    EXPECT_EQ(Text(stack[1]), QVStringC("mv"));
    EXPECT_EQ(Text(stack[2]), QVStringC("5")); // inside the block: the kid's v
    EXPECT_TRUE(stack[3]->isUndefined());      // after it: this target's v
    ASSERT_TRUE(Unload());
}

// Each case breaks one rule of the format. Besides being refused with its own reason, the list
// must keep its bytes and leave no rows, so a fault found late in the list must not leave earlier
// words rewritten.
TEST_F(VexLoadTest, MalformedListsAreRefusedUnchanged) {
    using Patch = std::function<void(VexAssembledMovie&)>;
    struct Case {
        const char* name;
        const char* source;
        Patch patch;
        const char* reason;
    };
    // "Push 1 / Push 2 / End": words at 4, 8 and 16, 20; arrays at 28 and 32.
    const char* twoPushes = "Push 1\nPush 2\nEnd\n";
    // In a Push operand the first word is the count and the second the array's offset. Writing 4
    // at 8 lays the first array over its own operand, and 28 at 20 gives both operands one array.
    // The count 0x40000000 times 4 bytes is 2^32, which is 0 in 32 bits, so the bounds check must
    // not multiply in that width. The texts are last in the image, so changing its last byte
    // removes a terminator.
    const Case cases[] = {
        {"text beyond the image", "PushString 4000\nEnd\n", nullptr, "text without its end"},
        {"text without its end", "PushString \"ab\"\nEnd\n",
         [](VexAssembledMovie& m) { m.image.back() = 'x'; }, "text without its end"},
        {"no end code", "PushOne\nPushOne\n", nullptr, "without its end code"},
        {"operand cut short", "PushOne\n.byte 0x96 0 0\n", nullptr, "operand beyond the image"},
        {"array of no address", twoPushes, [](VexAssembledMovie& m) { PatchWord(m, 8, 0); },
         "value array beyond"},
        {"array over the code", twoPushes, [](VexAssembledMovie& m) { PatchWord(m, 8, 4); },
         "overlaps"},
        {"two operands on one array", twoPushes, [](VexAssembledMovie& m) { PatchWord(m, 20, 28); },
         "overlaps"},
        {"array count beyond the image", twoPushes,
         [](VexAssembledMovie& m) { PatchWord(m, 4, 0x40000000); }, "value array beyond"},
        {"item beyond the file", twoPushes, [](VexAssembledMovie& m) { PatchWord(m, 28, 99); },
         "item number beyond"},
        {"string item of no text", "Push item:1:999\nEnd\n", nullptr, "string item without"},
        {"parameter array beyond", "DefineFunction \"f\" \"p\" e\ne:\nEnd\n",
         [](VexAssembledMovie& m) { PatchWord(m, 12, 5000); }, "parameter array beyond"},
        {"function without its pool marks", "DefineFunction \"f\" e\ne:\nEnd\n",
         [](VexAssembledMovie& m) { PatchWord(m, 20, 0); }, "without its pool marks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Traced searches all the lines collected, and some cases share a reason, so a former
        // case's line would satisfy this one.
        TraceLines().clear();
        Make(c.source, c.patch);
        const std::vector<uint8_t> file = Bytes();
        EXPECT_FALSE(Load());
        EXPECT_TRUE(Traced(c.reason));
        EXPECT_EQ(Bytes(), file);
        EXPECT_EQ(constants_->LiveRows(), 0);
    }
    // An image outside the cage cannot hold cage words.
    Make("PushOne\nEnd\n");
    // The same well-formed list at an address outside the cage, so the address alone is the ground
    // for the refusal.
    std::vector<uint8_t> heap(movie_.image);
    VexActionImage outside{heap.data(), static_cast<uint32_t>(heap.size()), constants_.get()};
    EXPECT_FALSE(VexPrepareActionList(outside, 0, &file_, nullptr));
}

TEST_F(VexLoadTest, ListsNotLoadedStopWithATraceLine) {
    // The three lists hold a constant operand, a text word and a With; run as the file has them,
    // they must stop the interpreter and not be followed as loaded words.
    for (const char* source :
         {"Push 1\nEnd\n", "PushString \"a\"\nEnd\n", "PushOne\nWith 0\nEnd\n"}) {
        SCOPED_TRACE(source);
        TraceLines().clear();
        Make(source);
        // The third list pushes its 1 before the With stops it, so one value may be left.
        EXPECT_TRUE(Run().size() <= 1);
        EXPECT_TRUE(Traced("stopped"));
    }
    // A loaded Push whose array was changed to name no row stops too.
    Make("Push 1\nEnd\n");
    ASSERT_TRUE(Load());
    // "Push 1" takes 12 bytes and End is padded to 16, where the array begins; its one entry
    // becomes 0x7F7F7F7F, which names no row.
    std::memset(block_ + 16, 0x7F, 4);
    TraceLines().clear();
    EXPECT_TRUE(Run().empty());
    EXPECT_TRUE(Traced("constant operand not loaded"));
}

// Script functions: parameters, results, the frames they run in and the locals they declare.
TEST_F(VexLoadTest, FunctionsClosuresAndDeclaredLocals) {
    VexObject* self = static_cast<VexObject*>(Hold(VexObject::Create()));
    // outer(41) sets its local x to 41 and calls inner, which finds that x through the outer frame
    // and makes it 42, and sets its own local y to 7. r1 takes inner's result and r2 the value of
    // y afterwards; neither name is a local, so both land on the this target. pair is given 3
    // arguments pushed last first, so a is 1, b is 2 and the 3 is dropped. A function defined
    // without a name is left on the stack, where SetVariable stores it as "anonymous".
    Make(R"(
        DefineFunction "outer" "a" oend
          PushString "x"
          GetNamedVariable "a"
          DefineLocal
          DefineFunction "inner" iend
            PushString "y"
            DefineLocal2
            PushString "y"
            PushLong 7
            SetVariable
            PushString "x"
            GetNamedVariable "x"
            PushOne
            Add2
            SetVariable
            GetNamedVariable "y"
            Return
          iend:
          PushString "r1"
          PushZero
          PushString "inner"
          CallFunction
          SetVariable
          PushString "r2"
          GetNamedVariable "y"
          SetVariable
          GetNamedVariable "x"
          Return
        oend:
        DefineFunction "pair" "a" "b" pend
          PushString "gotB"
          GetNamedVariable "b"
          SetVariable
          GetNamedVariable "a"
          Return
        pend:
        PushString "anonymous"
        DefineFunction "" nend
          PushOne
        nend:
        SetVariable
        PushByte 41
        PushOne
        PushString "outer"
        CallFunction
        GetNamedVariable "x"
        PushByte 3
        PushByte 2
        PushByte 1
        PushByte 3
        PushString "pair"
        CallFunction
        PushZero
        PushString "anonymous"
        CallFunction
        End
    )");
    ASSERT_TRUE(Load());
    const std::vector<VexValue*> stack = Run(self);
    ASSERT_EQ(stack.size(), 4u);
    // The nested function ran in the outer call's frame: it changed the outer local x, and the
    // local y it declared there was gone once it returned.
    EXPECT_EQ(Text(stack[0]), QVStringC("42"));
    EXPECT_EQ(Text(Member(self, "r1")), QVStringC("7"));
    EXPECT_TRUE(Member(self, "r2")->isUndefined());
    // The outer locals end with the call.
    EXPECT_TRUE(stack[1]->isUndefined());
    // Arguments beyond the parameters are dropped, missing ones are undefined.
    EXPECT_EQ(Text(stack[2]), QVStringC("1"));
    EXPECT_EQ(Text(Member(self, "gotB")), QVStringC("2"));
    // A body that ends without Return gives the undefined value (the value it left is dropped).
    EXPECT_TRUE(stack[3]->isUndefined());
    EXPECT_TRUE(Member(self, "anonymous")->isScriptFunction());
    // Each call must take its frame and locals away again; a frame left behind would answer later
    // name lookups.
    EXPECT_EQ(VexActionInterpreter::Get()->DeclaredLocalCount(), 0);
    EXPECT_EQ(VexActionInterpreter::Get()->TopLocalFrame(), nullptr);
    ASSERT_TRUE(Unload());
}

TEST_F(VexLoadTest, CallAndApplyTakeTheirThisObjectFromTheFirstArgument) {
    VexObject* self = static_cast<VexObject*>(Hold(VexObject::Create()));
    VexObject* objects[3];
    const char* names[3] = {"o1", "o2", "o3"};
    for (int k = 0; k < 3; ++k) {
        objects[k] = VexObject::Create();
        self->Set(QVStringC(names[k]), objects[k]);
    }
    // The arguments lie under their count, pushed last first, so the topmost one is the this
    // object. The body marks that object: "ran" shows that it was called, "seen" what the
    // parameter held. "APPLY" is matched without regard to case.
    Make(R"(
        DefineFunction "f" "a" fend
          PushThis
          PushString "seen"
          GetNamedVariable "a"
          SetMember
          PushThis
          PushString "ran"
          PushOne
          SetMember
        fend:
        ; f.call(o1, 5)
        PushByte 5
        GetNamedVariable "o1"
        PushByte 2
        GetNamedVariable "f"
        PushString "call"
        CallMethodPop
        ; f.apply(o2)
        GetNamedVariable "o2"
        PushOne
        GetNamedVariable "f"
        PushString "APPLY"
        CallMethodPop
        ; f.apply(o3, 9): only an array is spread
        PushByte 9
        GetNamedVariable "o3"
        PushByte 2
        GetNamedVariable "f"
        PushString "apply"
        CallMethodPop
        End
    )");
    ASSERT_TRUE(Load());
    // CallMethodPop drops the result, so nothing may remain.
    EXPECT_TRUE(Run(self).empty());
    EXPECT_EQ(Text(Member(objects[0], "seen")), QVStringC("5"));
    EXPECT_EQ(Text(Member(objects[1], "ran")), QVStringC("1"));
    // apply with no second argument still runs the body, with its parameter undefined.
    EXPECT_TRUE(Member(objects[1], "seen")->isUndefined());
    EXPECT_EQ(Text(Member(objects[2], "seen")), QVStringC("9"));
    // Nothing may land on the running target: within the calls, this is the object that was
    // passed.
    EXPECT_TRUE(Member(self, "ran")->isUndefined());
    ASSERT_TRUE(Unload());
}

TEST_F(VexLoadTest, NewRunsTheConstructorOnAnObjectOfTheClassPrototype) {
    VexObject* self = static_cast<VexObject*>(Hold(VexObject::Create()));
    VexObject* holder = VexObject::Create();
    self->Set(QVStringC("holder"), holder);
    // The prototype is given its member before the first new, so it must be the same object that
    // later instances link to. The body returns 99, which must not replace the new object. The
    // second new finds its class through a member of holder, and the third names nothing that can
    // be called.
    Make(R"(
        DefineFunction "Foo" "a" fend
          PushThis
          PushString "a"
          GetNamedVariable "a"
          SetMember
          PushByte 99
          Return
        fend:
        ; Foo.prototype.kind = "foo" before the first new
        GetNamedVariable "Foo"
        PushString "prototype"
        GetMember
        PushString "kind"
        SetMemberString "foo"
        PushString "made"
        PushByte 5
        PushOne
        PushString "Foo"
        NewObject
        SetVariable
        ; new holder.Foo(6), the class a member of holder
        GetNamedVariable "holder"
        PushString "Foo"
        GetNamedVariable "Foo"
        SetMember
        PushString "viaMethod"
        PushByte 6
        PushOne
        GetNamedVariable "holder"
        PushString "Foo"
        NewMethod
        SetVariable
        ; new of what is no function
        PushZero
        PushString "Nothing"
        NewObject
        End
    )");
    ASSERT_TRUE(Load());
    const std::vector<VexValue*> stack = Run(self);
    // A new that fails still leaves one value, the undefined one, so the code after it finds the
    // stack depth it expects.
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_TRUE(stack[0]->isUndefined());
    VexValue* made = Member(self, "made");
    ASSERT_TRUE(made->isObject());
    EXPECT_EQ(Text(Member(made->c_object(), "a")), QVStringC("5"));
    // The constructor's result is dropped; the prototype link reaches the class's members.
    VexValue* foo = Member(self, "Foo");
    // Compared by address: the instance links to the class's prototype itself, not to a copy.
    EXPECT_EQ(made->GetMemberHash()->Proto(), foo->GetMemberHash()->Prototype());
    EXPECT_EQ(Text(VexObject::ResolveName(made, QVStringC("kind"))), QVStringC("foo"));
    EXPECT_EQ(made->c_object()->Flags() & 3u, 1u); // marked, no longer running
    VexValue* viaMethod = Member(self, "viaMethod");
    ASSERT_TRUE(viaMethod->isObject());
    EXPECT_EQ(Text(Member(viaMethod->c_object(), "a")), QVStringC("6"));
    ASSERT_TRUE(Unload());
}

TEST_F(VexLoadTest, AFunctionThatOutlivesItsMovieGivesTheUndefinedValue) {
    VexObject* self = static_cast<VexObject*>(Hold(VexObject::Create()));
    Make("DefineFunction \"f\" e\nPushByte 3\nReturn\ne:\nEnd\n");
    ASSERT_TRUE(Load());
    EXPECT_TRUE(Run(self).empty());
    // Held, so the function value lives on after its movie's constants are gone.
    VexValue* f = Hold(Member(self, "f"));
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    VexActionInterpreter::CallFunctionValue(self, f, 0, nullptr);
    EXPECT_EQ(Text(interp->stackAt(0)), QVStringC("3"));
    interp->stackPop();
    // The movie goes without its unload (its rows are given up with it).
    constants_.reset();
    interp->SetImage(nullptr);
    VexActionInterpreter::CallFunctionValue(self, f, 0, nullptr);
    // A refused call leaves one value like any other, so a caller can pop its result without
    // asking whether the body ran.
    EXPECT_EQ(interp->StackDepth(), 1);
    EXPECT_TRUE(interp->stackAt(0)->isUndefined());
    interp->stackPop();
}

TEST_F(VexLoadTest, AFunctionRunsWithThePoolItWasDefinedUnder) {
    VexObject* self = static_cast<VexObject*>(Hold(VexObject::Create()));
    // Both pools have an entry 0, so PushConstant 0 tells which pool is current: "defined" within
    // the function, "caller" around it.
    const std::string source = R"(
        ConstantPool "defined"
        DefineFunction "f" e
          PushConstant 0
          Return
        e:
        ConstantPool "caller"
        PushZero
        PushString "f"
        CallFunction
        PushConstant 0
        End
    )";
    Make(source);
    const std::vector<uint8_t> file = Bytes();
    ASSERT_TRUE(Load());
    const std::vector<VexValue*> stack = Run(self);
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(Text(stack[0]), QVStringC("defined"));
    EXPECT_EQ(Text(stack[1]), QVStringC("caller")); // the caller's pool is back after the call
    // Defining the function filled its pool words; unloading puts the file's marks back.
    ASSERT_TRUE(Unload());
    EXPECT_EQ(Bytes(), file);
}

} // namespace
