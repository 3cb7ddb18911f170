/*
 * Loads module images, checks them and runs the small programs they carry. SND_loadModule
 * registers the sample banks, places the resident part, resolves names to handles and hangs
 * startInstance on each handler's event. When that event comes, startInstance copies the handler's
 * template into the library heap; listeners then write parameters, signals and arguments into the
 * copy, and SND_runModuleTicks runs the program over it once per tick. Player nodes in the copy
 * turn requested states into bank or stream sounds through playerHook. The lists of modules and
 * running instances are guarded by the library lock.
 */
#include "sound/snd/snd_module.h"

#include "sound/snd/aems.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_backend.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_ops.h"
#include "sound/snd/snd_stream_players.h"
#include "sound/snd/snd_voice.h"

#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace snd_modules {

// An opcode is one byte, followed by nothing for END, two 32-bit words for CALL and one for the
// others. checkProgram, the import walk in checkImage and runInstance each rely on these lengths,
// so a new instruction has to be added to all three.
enum : uint8_t { OP_END, OP_CALL, OP_LOAD, OP_STORE, OP_CONST, OP_JZ, OP_JMP };
// Jumps may go backwards, so this bound on the steps of one tick is what stops a loop that does
// not reach END.
constexpr int kStepLimit = 4096;
constexpr uint32_t kHeaderBytes = 0x58;
constexpr uint32_t kInputsArea = 0x18;

// Reads little-endian, byte by byte, so image offsets need no alignment and the host's byte order
// does not matter.
uint32_t modRd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t modRd16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void modWr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void modWr16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Compares the width with the space left instead of adding, so offset 0xFFFFFFF0 with width 0x20
// is refused rather than wrapping round to 0x10.
bool fits(uint32_t at, uint32_t width, uint32_t bytes) {
    return at <= bytes && width <= bytes - at;
}

struct Module;
struct Handler;

// bytes is the instance's own copy of the template, in the library heap, and the place where its
// program's values last between ticks; the fields ending in At are offsets into it. The listeners
// are registered by address, so their vectors must not be resized while the instance lives.
struct Instance {
    Handler* handler = nullptr;
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    AemsEventInstance* event = nullptr;
    AemsListener release, arguments;
    uint32_t releaseAt = 0, argumentsAt = 0;
    std::vector<AemsListener> parameters, signals;
    std::vector<uint32_t> parameterAt, signalAt;
    bool ending = false;
};

// entry, program and templateAt are offsets from the module's memory, while players, posts and
// backReference are offsets within an instance. The handler's address is the context of its event
// listener, so it must not move; the unique_ptr in Module keeps it in place.
struct Handler {
    Module* module = nullptr;
    uint32_t entry = 0; // offset in the resident part
    uint16_t maxLive = 0, parameterCount = 0, signalCount = 0;
    bool watchesRelease = false, takesArguments = false;
    std::vector<uint32_t> players, posts;
    uint32_t program = 0, programBytes = 0;
    uint32_t templateAt = 0, instanceSize = 0, backReference = 0;
    AudioHandle event;
    AemsListener listener;
    std::list<Instance*> live;
};

// memory is the block the caller's allocator returned. Nothing here frees it, and it must stay
// valid until the module is unloaded. A bank id of -1 means there is no bank.
struct Module {
    int key = 0;
    uint8_t* memory = nullptr;
    uint32_t residentBytes = 0;
    int banks[2] = {-1, -1};
    std::string streamFile;
    uint32_t streamArgument = 0;
    std::vector<std::unique_ptr<Handler>> handlers;
};

struct Modules {
    std::list<std::unique_ptr<Module>> list; // newest first
    std::list<Instance*> running;            // the instance list, in start order
    int lastKey = 0;
    bool runner = false;
    int held = 0;     // the service holding the ticks (nested holds count)
    int deferred = 0; // ticks that arrived while held
    // The tick's copy of the running list, kept between ticks so that a tick allocates nothing.
    std::vector<Instance*> tickOrder;
};

Modules& mods() {
    static Modules m;
    return m;
}

struct Lock {
    Lock() { SND_lock(); }
    ~Lock() { SND_unlock(); }
};

// ---- Checking an image --------------------------------------------------------------------

struct Check {
    const uint8_t* p;
    uint32_t bytes;
    const char* message = nullptr;
    bool fail(const char* why) {
        if (!message) message = why;
        return false;
    }
};

// Walks a program: every instruction inside it, known, with slots below 40 and jumps to
// instruction starts; it must end in END.
bool checkProgram(Check& c, uint32_t at, uint32_t resident, uint32_t* length) {
    if (!fits(at, 4, resident)) return c.fail("module: a program lies outside the resident part");
    const uint32_t n = modRd32(c.p + at);
    if (n == 0 || !fits(at + 4, n, resident))
        return c.fail("module: a program runs past the resident part");
    const uint8_t* code = c.p + at + 4;
    std::vector<uint8_t> start(n, 0);
    std::vector<uint32_t> jumps;
    uint32_t pc = 0;
    uint8_t last = 0xFF;
    while (pc < n) {
        // start marks the bytes where an instruction begins. Jump targets are tested after the
        // walk, since a forward jump names an offset that is not marked yet.
        start[pc] = 1;
        last = code[pc];
        const uint32_t operands = last == OP_END    ? 0
                                  : last == OP_CALL ? 8
                                  : last <= OP_JMP  ? 4
                                                    : 99;
        if (operands == 99) return c.fail("module: a program holds an unknown instruction");
        if (!fits(pc + 1, operands, n))
            return c.fail("module: an instruction runs past its program");
        if (last == OP_CALL && modRd32(code + pc + 1) >= SND_OPERATION_COUNT)
            return c.fail("module: a call names an operation past slot 39");
        if (last == OP_JZ || last == OP_JMP) jumps.push_back(modRd32(code + pc + 1));
        pc += 1 + operands;
    }
    // Execution can run off the end only after the final instruction, so requiring END there keeps
    // pc inside the program.
    if (last != OP_END) return c.fail("module: a program does not end in END");
    for (uint32_t target : jumps)
        if (target >= n || !start[target])
            return c.fail("module: a jump lands outside its program's instructions");
    *length = n;
    return true;
}

bool checkTable(Check& c, uint32_t at, uint32_t entryBytes, uint32_t* count) {
    if (!fits(at, 4, c.bytes)) return c.fail("module: a table lies outside the image");
    *count = modRd32(c.p + at);
    // The product is taken in 64 bits: 0x40000000 entries of 4 bytes would come to 0 in 32 bits.
    if (uint64_t(*count) * entryBytes > c.bytes - at - 4)
        return c.fail("module: a table runs past the end of the image");
    return true;
}

// Builds the handler records while it checks, and writes nothing to the image. Order matters: the
// resident length is settled first because later tests measure against it, and an offset is tested
// before anything is read through it.
bool checkImage(Check& c, std::vector<std::unique_ptr<Handler>>* handlers) {
    if (c.bytes < kHeaderBytes) return c.fail("module: shorter than its header");
    const uint8_t* p = c.p;
    const uint32_t resident = modRd32(p + 0x18);
    if (resident < kHeaderBytes || resident > c.bytes)
        return c.fail("module: the resident length is outside the image");
    for (int b = 0; b < 2; ++b) {
        const uint32_t off = modRd32(p + 0x20 + 8 * b), len = modRd32(p + 0x24 + 8 * b);
        if (off != 0 && (off < resident || !fits(off, len, c.bytes) || len == 0))
            return c.fail("module: a sample bank lies outside the image or in the resident part");
    }
    uint32_t count;
    // Imports: each names the slot operand of a CALL (checked again with the programs).
    if (!checkTable(c, modRd32(p + 0x30), 4, &count)) return false;
    std::vector<uint32_t> imports;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = modRd32(p + modRd32(p + 0x30) + 4 + 4 * i);
        if (!fits(at, 4, resident) || modRd32(p + at) >= SND_OPERATION_COUNT)
            return c.fail("module: an import names no operation");
        imports.push_back(at);
    }
    if (!checkTable(c, modRd32(p + 0x34), 4, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = modRd32(p + modRd32(p + 0x34) + 4 + 4 * i);
        if (!fits(at, 4, resident) || modRd32(p + at) >= resident)
            return c.fail("module: a relocation lies outside the resident part");
    }
    if (!checkTable(c, modRd32(p + 0x38), 12, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = p + modRd32(p + 0x38) + 4 + 12 * i;
        const uint32_t handle = modRd32(e), name = modRd32(e + 4);
        if (!fits(handle, 8, resident)) return c.fail("module: a binding's handle lies outside");
        if (!fits(name, 5, c.bytes) || !std::memchr(p + name + 4, 0, c.bytes - name - 4))
            return c.fail("module: a binding's name runs past the end");
    }
    // Handler entries.
    uint32_t at = modRd32(p + 0x1C);
    // Entries lie back to back, each 0x3C bytes plus 4 per node offset, so one with two players
    // and one post is 0x48 long. The byte at +0x24 counts the players and the one at +0x27 the
    // posts, and the players come first in the list.
    const uint16_t handlerCount = modRd16(p + 0x0A);
    for (uint16_t i = 0; i < handlerCount; ++i) {
        if (!fits(at, 0x3C, resident)) return c.fail("module: a handler entry runs past the end");
        const uint8_t* e = p + at;
        auto h = std::make_unique<Handler>();
        h->entry = at;
        h->maxLive = modRd16(e + 0x1E);
        h->parameterCount = modRd16(e + 0x20);
        h->signalCount = modRd16(e + 0x22);
        h->watchesRelease = e[0x25] == 1;
        h->takesArguments = e[0x26] == 1;
        h->templateAt = modRd32(e + 0x2C);
        h->instanceSize = modRd32(e + 0x30);
        h->backReference = modRd32(e + 0x34);
        const uint32_t nodes = uint32_t(e[0x24]) + e[0x27];
        if (!fits(at + 0x3C, 4 * nodes, resident))
            return c.fail("module: a handler's node offsets run past the end");
        if (h->instanceSize < kInputsArea || !fits(h->templateAt, h->instanceSize, resident))
            return c.fail("module: an instance template lies outside the resident part");
        if (!fits(h->backReference, 16, h->instanceSize))
            return c.fail("module: a back-reference block lies outside its instance");
        for (uint32_t k = 0; k < nodes; ++k) {
            const uint32_t node = modRd32(e + 0x3C + 4 * k);
            if (!fits(node, k < e[0x24] ? 0x1C : 0x10, h->instanceSize))
                return c.fail("module: a node lies outside its instance");
            (k < e[0x24] ? h->players : h->posts).push_back(node);
        }
        if (!checkProgram(c, modRd32(e + 0x28), resident, &h->programBytes)) return false;
        h->program = modRd32(e + 0x28) + 4;
        // The inputs area must fit its instance.
        const uint8_t* t = p + h->templateAt;
        // Walks the input blocks in the order startInstance uses later: release, parameters,
        // arguments, signals. The two walks must stay in step. With a release block and two
        // parameters the arguments begin at 24 + 20 + 56 = 100, and three argument words put the
        // first signal at 100 + 20 + 12 = 132.
        uint32_t in = kInputsArea + (h->watchesRelease ? 0x14 : 0) + 28u * h->parameterCount;
        if (in > h->instanceSize) return c.fail("module: the inputs area overruns its instance");
        if (h->takesArguments) {
            if (!fits(in, 0x14, h->instanceSize) ||
                !fits(in + 0x14, 4u * t[in + 0x10], h->instanceSize))
                return c.fail("module: the argument block overruns its instance");
            in += 0x14 + 4u * t[in + 0x10];
        }
        for (uint16_t s = 0; s < h->signalCount; ++s) {
            if (!fits(in, 0x1C, h->instanceSize) ||
                !fits(in + 0x1C, 4u * t[in + 0x18], h->instanceSize))
                return c.fail("module: a signal input overruns its instance");
            in += 0x1C + 4u * t[in + 0x18];
        }
        handlers->push_back(std::move(h));
        at += 0x3C + 4 * nodes;
    }
    // Every import names a CALL's slot operand in some program.
    for (uint32_t imp : imports) {
        bool found = false;
        for (const auto& h : *handlers)
            for (uint32_t pc = 0; pc < h->programBytes && !found;) {
                const uint8_t op = p[h->program + pc];
                if (op == OP_CALL && h->program + pc + 1 == imp) found = true;
                pc += op == OP_END ? 1 : op == OP_CALL ? 9 : 5;
            }
        if (!found) return c.fail("module: an import is not the operand of a call");
    }
    return true;
}

// ---- Instances -----------------------------------------------------------------------------

void endInstance(Instance* in);

// The running program still uses the instance's bytes, so the instance is only marked here and
// SND_runModuleTicks does the ending.
int32_t endHook(SndOpContext& c, uint32_t node) {
    auto* in = static_cast<Instance*>(c.runner);
    if (SND_opRead(c, node + 0x0C, 4) != 0) in->ending = true; // ended when its tick returns
    return 0;
}

int32_t playerHook(SndOpContext& c, uint32_t node);

SndOpContext contextOf(Instance* in) {
    SndOpContext c;
    c.memory = in->bytes;
    c.bytes = in->size;
    c.resident = in->handler->module->memory;
    c.residentBytes = in->handler->module->residentBytes;
    const float period = SND_settingsInForce().moduleTickPeriod;
    // Settings that were never filled in hold a period of 0, which falls back to 20 here so that
    // operations get a positive tick length.
    c.period = period > 0 ? period : 20.0f;
    c.runner = in;
    c.endInstance = endHook;
    c.player = playerHook;
    return c;
}

// Raises a word that the program can LOAD. The instance is not ended here: what a release leads to
// is up to its program.
void onRelease(void*, const void*, void* context) {
    auto* in = static_cast<Instance*>(context);
    modWr32(in->bytes + in->releaseAt + 0x10, 1);
}

// Each parameter or signal listener's context is its slot in a small record.
struct InputRef {
    Instance* instance;
    uint32_t at;
};

// The first 8 bytes of a parameter block are the parameter's handle; its current value is the last
// word of the 28, at +0x18.
void parameterChanged(void* what, const void*, void* context) {
    auto* r = static_cast<InputRef*>(context);
    modWr32(r->instance->bytes + r->at + 0x18, uint32_t(*static_cast<const int32_t*>(what)));
}

// The byte at +0x18 is the number of words and the one at +0x19 the fired mark. A null argument
// still raises the mark but leaves the words as they were.
void signalFired(void* what, const void*, void* context) {
    auto* r = static_cast<InputRef*>(context);
    uint8_t* s = r->instance->bytes + r->at;
    const auto* words = static_cast<const int32_t*>(what);
    for (uint32_t i = 0; words && i < s[0x18]; ++i)
        modWr32(s + 0x1C + 4 * i, uint32_t(words[i]));
    s[0x19] = 1;
}

void argumentsSent(void* what, const void*, void* context) {
    auto* in = static_cast<Instance*>(context);
    uint8_t* b = in->bytes + in->argumentsAt;
    const auto* words = static_cast<const int32_t*>(what);
    for (uint32_t i = 0; words && i < b[0x10]; ++i)
        modWr32(b + 0x14 + 4 * i, uint32_t(words[i]));
}

struct InstanceRecord {
    Instance instance;
    std::vector<InputRef> refs;
};

// Runs under the registry lock of the post; the library lock is taken inside it. The game
// installs the registry's mutex as the library lock, so the two are one.
void startInstance(void* what, const void* arguments, void* context) {
    auto* h = static_cast<Handler*>(context);
    Lock lock;
    // A handler at its limit drops the event: it is not queued, and no older instance is ended to
    // make room.
    if (h->live.size() >= h->maxLive) return;
    auto* bytes = static_cast<uint8_t*>(SND_heapAlloc(h->instanceSize));
    if (!bytes) return; // a full heap: the event plays nothing
    auto* rec = new InstanceRecord;
    Instance* in = &rec->instance;
    in->handler = h;
    in->bytes = bytes;
    in->size = h->instanceSize;
    // SND_loadModule patches the template before it adds the event listener, so the copy already
    // carries the module key in its player nodes and whatever handles the bindings resolved inside
    // it.
    std::memcpy(bytes, h->module->memory + h->templateAt, h->instanceSize);
    in->event = static_cast<AemsEventInstance*>(what);
    modWr32(bytes + h->backReference + 0x00, h->entry);
    h->live.push_back(in);
    mods().running.push_back(in);
    uint32_t at = kInputsArea;
    if (h->watchesRelease) {
        in->releaseAt = at;
        in->release = AemsListener{nullptr, nullptr, onRelease, in};
        AEMS_addReleaseListenerUnlocked(in->event, &in->release);
        at += 0x14;
    }
    // The listeners below get pointers to elements of refs, so the room is reserved before the
    // first push_back; a reallocation would leave those pointers dangling.
    rec->refs.reserve(size_t(h->parameterCount) + h->signalCount);
    in->parameters.resize(h->parameterCount);
    for (uint16_t i = 0; i < h->parameterCount; ++i, at += 28) {
        rec->refs.push_back({in, at});
        in->parameterAt.push_back(at);
        in->parameters[i] = AemsListener{nullptr, nullptr, parameterChanged, &rec->refs.back()};
        AudioHandle handle{modRd32(bytes + at), int32_t(modRd32(bytes + at + 4))};
        AEMS_addParameterListenerUnlocked(&handle, &in->parameters[i]);
    }
    if (h->takesArguments) {
        in->argumentsAt = at;
        in->arguments = AemsListener{nullptr, nullptr, argumentsSent, in};
        AEMS_addArgumentListenerUnlocked(in->event, &in->arguments);
        // The listener hears only of later sends, so the words that came with the event itself are
        // copied at once.
        if (arguments) argumentsSent(const_cast<void*>(arguments), nullptr, in);
        at += 0x14 + 4u * bytes[at + 0x10];
    }
    in->signals.resize(h->signalCount);
    for (uint16_t i = 0; i < h->signalCount; ++i) {
        rec->refs.push_back({in, at});
        in->signalAt.push_back(at);
        in->signals[i] = AemsListener{nullptr, nullptr, signalFired, &rec->refs.back()};
        AudioHandle handle{modRd32(bytes + at), int32_t(modRd32(bytes + at + 4))};
        AEMS_addListenerUnlocked(&handle, &in->signals[i]);
        at += 0x1C + 4u * bytes[at + 0x18];
    }
    modWr16(h->module->memory + h->entry + 0x1C, uint32_t(h->live.size()));
}

void stopPlayer(Instance* in, uint32_t node);

// The order matters. The listeners live inside the record, so they are taken off the registry
// before it is deleted. Stopping the players and releasing the held posts reads the nodes, so both
// come before the heap block is freed.
void endInstance(Instance* in) {
    Handler* h = in->handler;
    mods().running.remove(in);
    h->live.remove(in);
    if (h->watchesRelease) AEMS_removeReleaseListenerUnlocked(in->event, &in->release);
    for (AemsListener& l : in->parameters)
        AEMS_removeParameterListenerUnlocked(nullptr, &l);
    if (h->takesArguments) AEMS_removeArgumentListenerUnlocked(in->event, &in->arguments);
    for (AemsListener& l : in->signals)
        AEMS_removeListenerUnlocked(nullptr, &l);
    SndOpContext c = contextOf(in);
    for (uint32_t node : h->players)
        stopPlayer(in, node);
    for (uint32_t node : h->posts)
        SND_opReleaseHeld(c, node);
    modWr16(h->module->memory + h->entry + 0x1C, uint32_t(h->live.size()));
    SND_heapFree(in->bytes);
    delete reinterpret_cast<InstanceRecord*>(in); // the instance is the record's first member
}

// Runs one instance's program; a fault (a node outside the instance, too many steps) ends it.
void runInstance(Instance* in) {
    // Each tick starts at offset 0 with acc at 0, so a value that must last has to be written to
    // the instance with STORE. pc is not tested here: checkProgram has shown that steps and jumps
    // stay on instruction starts.
    const Handler* h = in->handler;
    const uint8_t* code = h->module->memory + h->program;
    SndOpContext c = contextOf(in);
    int32_t acc = 0;
    uint32_t pc = 0;
    // Example: LOAD 0x28, JZ 19, CALL, END lie at offsets 0, 5, 10 and 19. With a release block at
    // 0x18 the LOAD reads the release flag, and while that is 0 the jump skips the call.
    for (int steps = 0; steps < kStepLimit && !c.fault; ++steps) {
        const uint8_t op = code[pc];
        const uint32_t a = op == OP_END ? 0 : modRd32(code + pc + 1);
        if (op == OP_END) return;
        switch (op) {
        case OP_CALL:
            // checkProgram keeps the index a below SND_OPERATION_COUNT. The second word is the
            // offset of the node to work on, and the result lands in acc for a JZ or STORE that
            // follows.
            acc = SndExportTable[a](c, modRd32(code + pc + 5));
            pc += 9;
            continue;
        case OP_LOAD:
            acc = int32_t(SND_opRead(c, a, 4));
            break;
        case OP_STORE:
            SND_opWrite(c, a, 4, uint32_t(acc));
            break;
        case OP_CONST:
            acc = int32_t(a);
            break;
        case OP_JZ:
            if (acc == 0) {
                pc = a;
                continue;
            }
            break;
        case OP_JMP:
            pc = a;
            continue;
        default:
            c.fault = true;
            continue;
        }
        pc += 5;
    }
    in->ending = true; // a program that faults or never ends is ended
}

// ---- Player nodes (bank sounds of kind 0; stream choices of kinds 1 and 2) ------------------

Module* moduleByKey(int key) {
    for (auto& m : mods().list)
        if (m->key == key) return m.get();
    return nullptr;
}

// 0xFF reads back as kind -1, no sound. The states at +0x0C and +0x0D are left alone, so a sound
// that ended by itself is not started again while the request stays at 1.
void resetNode(SndOpContext& c, uint32_t n) {
    SND_opWrite(c, n + 0x10, 1, 0xFF);
    const uint32_t items = SND_opRead(c, n + 0x0E, 1);
    if (SND_opRead(c, n + 0x0F, 1)) {
        SND_opWrite(c, n + 0x1C + 12 * items, 4, 0);
        SND_opWrite(c, n + 0x20 + 12 * items, 4, 0);
    }
}

// Items start at +0x1C of the node, 12 bytes each: the parameter index at +0, the value last sent
// at +4 and the wanted value at +8. The fallback serves a node that has no item for that index.
int32_t item(SndOpContext& c, uint32_t n, uint32_t index, int32_t fallback) {
    const uint32_t items = SND_opRead(c, n + 0x0E, 1);
    for (uint32_t i = 0; i < items; ++i)
        if (SND_opRead(c, n + 0x1C + 12 * i, 1) == index)
            return int32_t(SND_opRead(c, n + 0x1C + 12 * i + 8, 4));
    return fallback;
}

std::vector<SndPlayerItem> itemsOf(SndOpContext& c, uint32_t n) {
    std::vector<SndPlayerItem> out(SND_opRead(c, n + 0x0E, 1));
    for (uint32_t i = 0; i < out.size(); ++i)
        out[i] = {SND_opRead(c, n + 0x1C + 12 * i, 1),
                  int32_t(SND_opRead(c, n + 0x1C + 12 * i + 8, 4))};
    return out;
}

// Marks every item as sent (a stream player applied what differed from its own record).
void markSent(SndOpContext& c, uint32_t n) {
    for (uint32_t i = 0, items = SND_opRead(c, n + 0x0E, 1); i < items; ++i)
        SND_opWrite(c, n + 0x1C + 12 * i + 4, 4, SND_opRead(c, n + 0x1C + 12 * i + 8, 4));
}

// The two words behind the last item are there only when the byte at +0x0F is set, so without it
// nothing may be written. With three items they lie at +0x40 and +0x44.
void writePositions(SndOpContext& c, uint32_t n, int32_t left, int32_t played) {
    if (!SND_opRead(c, n + 0x0F, 1)) return;
    const uint32_t out = n + 0x1C + 12 * SND_opRead(c, n + 0x0E, 1);
    SND_opWrite(c, out, 4, uint32_t(left));
    SND_opWrite(c, out + 4, 4, uint32_t(played));
}

int32_t startStream(SndOpContext& c, uint32_t n, Module* m, const uint8_t* entry) {
    const std::vector<SndPlayerItem> items = itemsOf(c, n);
    int32_t left = 0, played = 0;
    const int32_t h = SND_streamPlayerStart(
        entry[0], entry[1], modRd32(entry + 4), modRd32(entry + 8), m->streamFile.c_str(),
        m->streamArgument, items.data(), int(items.size()), &left, &played);
    if (h >= 0) {
        markSent(c, n);
        writePositions(c, n, left, played);
    }
    return h;
}

// SndPlayParamSetters: applies parameter index i to play parameters.
void applyPlayParam(SndPlayParams& p, uint32_t index, int32_t v) {
    auto clamp = [](int32_t x, int32_t lo, int32_t hi) { return x < lo ? lo : x > hi ? hi : x; };
    switch (index) {
    case 0:
        p.pitchFactor = uint16_t(v);
        break;
    case 1:
        p.stretchFactor = uint16_t(v);
        break;
    case 2:
        // Scales 15 bits down to 7: 0x7FFF gives 127, 0x4000 gives 64 and a negative value 0. send
        // and level are scaled the same way.
        p.volume = uint8_t(clamp(v, 0, 0x7FFF) >> 8);
        break;
    case 3:
        p.panAngle = uint16_t(v);
        break;
    case 4:
        p.elevation = int16_t(clamp(v, -0x4000, 0x3FFF));
        break;
    case 5:
        p.send = uint8_t(clamp(v, 0, 0x7FFF) >> 8);
        break;
    case 6:
        p.lowPass = uint16_t(clamp(v, 0, 0xFFFF));
        break;
    case 7:
        p.filter = uint16_t(clamp(v, 0, 0xFFFF));
        break;
    case 8:
        p.level = uint8_t(clamp(v, 0, 0x7FFF) >> 8);
        break;
    default:
        break;
    }
}

int32_t startBankSound(SndOpContext& c, uint32_t n, Module* m, uint32_t sound) {
    SndPlayParams params;
    SND_initPlayParams(&params);
    // The send starts at 0 whatever SND_initPlayParams put there, so only an item with index 5
    // gives the sound one.
    params.send = 0;
    const uint32_t items = SND_opRead(c, n + 0x0E, 1);
    for (uint32_t i = 0; i < items; ++i) {
        const uint32_t at = n + 0x1C + 12 * i;
        const int32_t v = int32_t(SND_opRead(c, at + 8, 4));
        applyPlayParam(params, SND_opRead(c, at, 1), v);
        SND_opWrite(c, at + 4, 4, uint32_t(v));
    }
    if (m->banks[0] < 0) return SND_ERR_BAD_HANDLE;
    return SND_playBankSound(m->banks[0], int(sound), &params);
}

// Compares the requested state at +0x18 (0 stop, 1 play, 2 pause) with the current one at +0x0C
// and acts on a change, then looks after the sound that is playing. The byte at +0x10 tells what
// that is: 0 a bank sound, 1 or 2 a stream, negative nothing. It is read again after each stage,
// since a start, a stop or the sound's own end changes it. The result is 0 when no sound is left,
// otherwise the state.
int32_t playerHook(SndOpContext& c, uint32_t n) {
    auto* in = static_cast<Instance*>(c.runner);
    Module* m = in->handler->module;
    int32_t r = int32_t(SND_opRead(c, n + 0x18, 4));
    r = r < 0 ? 0 : r > 2 ? 2 : r;
    const int32_t s = int8_t(SND_opRead(c, n + 0x0C, 1));
    int32_t kind = int8_t(SND_opRead(c, n + 0x10, 1));
    const int32_t handle = int32_t(SND_opRead(c, n + 0x08, 4));
    if (r != s) {
        if (r == 0 && kind >= 0) {
            if (kind == 0) SND_stopHandle(handle);
            if (kind == 1 || kind == 2) SND_streamPlayerStop(handle);
            resetNode(c, n);
        } else if (r == 1 && (kind == 1 || kind == 2)) {
            SND_streamPlayerResume(handle, item(c, n, 0, 4096), item(c, n, 2, 0x7FFF));
        } else if (r == 1 && kind == 0) {
            const int32_t pitch = item(c, n, 0, 4096);
            SND_resumeHandle(handle,
                             pitch < 0        ? 0
                             : pitch > 0xFFFF ? 0xFFFF
                                              : pitch,
                             item(c, n, 2, 0x7FFF));
        } else if (r == 1 && !(s == 2 && int8_t(SND_opRead(c, n + 0x0D, 1)) == 1)) {
            // Reached with no sound on the node. Going from 2 back to 1 starts nothing if the
            // state before the pause was 1, because that sound is already over and resuming must
            // not play it again. If the pause came first, with nothing played yet, the sound does
            // start.
            const uint32_t list = SND_opRead(c, n + 0x04, 4);
            const uint8_t* res = c.resident;
            if (fits(list, 4, c.residentBytes) && modRd32(res + list) > 0) {
                const uint32_t choices = modRd32(res + list);
                // The choice is clamped to the list: of three entries, 7 picks the last and -1 the
                // first. Entry 2 lies at list + 4 + 24.
                int32_t choice = int32_t(SND_opRead(c, n + 0x14, 4));
                choice = choice < 0                   ? 0
                         : choice >= int32_t(choices) ? int32_t(choices) - 1
                                                      : choice;
                const uint32_t e = list + 4 + 12 * uint32_t(choice);
                if (fits(e, 12, c.residentBytes)) {
                    const int32_t k = int8_t(res[e]);
                    SND_opWrite(c, n + 0x10, 1, uint32_t(k));
                    const int32_t h = k == 0 ? startBankSound(c, n, m, modRd32(res + e + 4))
                                             : startStream(c, n, m, res + e);
                    SND_opWrite(c, n + 0x08, 4, uint32_t(h));
                    // A failed start wipes the kind, yet the state below still becomes 1. It is
                    // therefore not tried again on the next tick, but only after the request has
                    // gone through 0.
                    if (h < 0) resetNode(c, n);
                }
            }
        } else if (r == 2 && kind == 0) {
            SND_pauseHandle(handle);
        } else if (r == 2 && (kind == 1 || kind == 2)) {
            SND_streamPlayerPause(handle);
        }
        SND_opWrite(c, n + 0x0D, 1, uint32_t(s));
        SND_opWrite(c, n + 0x0C, 1, uint32_t(r));
    }
    kind = int8_t(SND_opRead(c, n + 0x10, 1));
    if (r == 1 && kind == 0) {
        const int32_t h = int32_t(SND_opRead(c, n + 0x08, 4));
        // A handle that no longer resolves means the voice is gone, which is how the end of a bank
        // sound is noticed.
        const int voice = SND_resolveHandle(h);
        if (voice < 0) {
            resetNode(c, n);
            r = 0;
        } else {
            const uint32_t items = SND_opRead(c, n + 0x0E, 1);
            for (uint32_t i = 0; i < items; ++i) {
                const uint32_t at = n + 0x1C + 12 * i;
                const uint32_t index = SND_opRead(c, at, 1);
                const uint32_t v = SND_opRead(c, at + 8, 4);
                // Only values that differ from the last one sent reach the voice, and the bound of
                // 12 keeps the index inside the setter table.
                if (v != SND_opRead(c, at + 4, 4) && index < 12) {
                    SndVoiceParamSetters[index](voice, int(v));
                    SND_opWrite(c, at + 4, 4, v);
                }
            }
            if (SND_opRead(c, n + 0x0F, 1)) {
                // Positions in ms: played so far, and what is left (none for a looping zone).
                const SndVoice* v = SND_voice(voice);
                // At 44100 samples a second, a zone of 88200 samples with 22050 played gives 500
                // ms played and 1500 ms left. The 64-bit types leave room for the factor of 1000,
                // and a rate of 0 yields 0 for both instead of a division by zero.
                const int64_t rate = v && v->sampleRate ? v->sampleRate : 0;
                const int64_t frames = v && v->backend && v->backend->framesPlayed
                                           ? v->backend->framesPlayed(voice)
                                           : 0;
                const bool loops = v && v->loopEnd != 0xFFFFFFFFu;
                const int64_t remaining = v && !loops ? int64_t(v->sampleLength) - frames : 0;
                const uint32_t out = n + 0x1C + 12 * items;
                SND_opWrite(c, out, 4,
                            uint32_t(rate ? (remaining > 0 ? remaining : 0) * 1000 / rate : 0));
                SND_opWrite(c, out + 4, 4, uint32_t(rate ? frames * 1000 / rate : 0));
            }
            r = 1;
        }
    }
    kind = int8_t(SND_opRead(c, n + 0x10, 1));
    if (r == 1 && (kind == 1 || kind == 2)) {
        const std::vector<SndPlayerItem> items = itemsOf(c, n);
        int32_t left = 0, played = 0;
        // The poll's result takes the place of the state: 0 is taken as the end of the stream and
        // clears the node, any other value goes back to the program.
        r = SND_streamPlayerPoll(int32_t(SND_opRead(c, n + 0x08, 4)), items.data(),
                                 int(items.size()), &left, &played);
        if (r == 0) {
            resetNode(c, n);
        } else {
            markSent(c, n);
            writePositions(c, n, left, played);
        }
    }
    kind = int8_t(SND_opRead(c, n + 0x10, 1));
    return kind < 0 ? 0 : r;
}

// Called from endInstance while the node's bytes still exist. It goes by the kind alone and
// ignores the requested state, so an instance can end in the middle of a sound.
void stopPlayer(Instance* in, uint32_t node) {
    SndOpContext c = contextOf(in);
    const int32_t kind = int8_t(SND_opRead(c, node + 0x10, 1));
    if (kind == 0) SND_stopHandle(int32_t(SND_opRead(c, node + 0x08, 4)));
    if (kind == 1 || kind == 2) SND_streamPlayerStop(int32_t(SND_opRead(c, node + 0x08, 4)));
    if (kind >= 0) resetNode(c, node);
}

// The handler stops listening before its instances end, so no event can start another one
// meanwhile. The banks are released only after that, once the players that use them have been
// stopped. The erase destroys the module and its handlers, so m and it are invalid afterwards.
void unloadModule(std::list<std::unique_ptr<Module>>::iterator it) {
    Module* m = it->get();
    for (auto& h : m->handlers) {
        AEMS_removeListenerUnlocked(&h->event, &h->listener);
        while (!h->live.empty())
            endInstance(h->live.front());
    }
    for (int b : m->banks)
        if (b >= 0) SND_releaseBank(b);
    mods().list.erase(it);
    if (mods().list.empty()) mods().runner = false;
}

} // namespace snd_modules

using namespace snd_modules;

int SND_loadModule(void* image, uint32_t bytes, const char* streamFile, uint32_t streamArgument,
                   SndModuleAllocator allocate, const char** message) {
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    // The whole check runs before the lock is taken or a bank registered, so a refused image
    // leaves the library as it was.
    Check c{static_cast<const uint8_t*>(image), bytes};
    std::vector<std::unique_ptr<Handler>> handlers;
    if (!image || !allocate)
        c.fail("module: no image");
    else
        checkImage(c, &handlers);
    if (c.message) {
        if (message) *message = c.message;
        return SND_ERR_BAD_HANDLE;
    }
    auto* p = static_cast<uint8_t*>(image);
    // The bindings as the check saw them: loading writes words into the image (the key, the banks,
    // the handles resolved), and those may lie on the binding table or its names.
    struct Binding {
        uint32_t handle;
        std::string name;
        uint16_t first, second;
        uint8_t kind;
    };
    std::vector<Binding> bindings;
    {
        const uint32_t at = modRd32(p + 0x38);
        for (uint32_t i = 0, n = modRd32(p + at); i < n; ++i) {
            const uint8_t* e = p + at + 4 + 12 * i;
            const uint8_t* rec = p + modRd32(e + 4);
            bindings.push_back({modRd32(e), reinterpret_cast<const char*>(rec + 4), modRd16(rec),
                                modRd16(rec + 2), e[8]});
        }
    }
    Lock lock;
    Modules& ms = mods();
    auto m = std::make_unique<Module>();
    // Keys run from 1 to 0x7FFFFFFF and then start again at 1, so a key is never 0 or negative.
    m->key = ms.lastKey >= 0x7FFFFFFF ? 1 : ms.lastKey + 1;
    ms.lastKey = m->key;
    const uint32_t resident = modRd32(p + 0x18);
    // A resident part of 0x400 with banks of 0x1000 and 0x800 asks for 0x1C00. A bank that fails
    // to register keeps the id -1, but its bytes are still counted here and copied below, so the
    // place of the next bank does not shift.
    uint32_t total = resident;
    for (int b = 0; b < 2; ++b) {
        const uint32_t off = modRd32(p + 0x20 + 8 * b), len = modRd32(p + 0x24 + 8 * b);
        if (off == 0) continue;
        total += len;
        int id = -1;
        if (SND_registerBank(&id, p + off, len) == 8) m->banks[b] = id;
    }
    auto* memory = static_cast<uint8_t*>(allocate(image, total, modRd32(p + 0x14)));
    if (!memory) {
        for (int b : m->banks)
            if (b >= 0) SND_releaseBank(b);
        return SND_ERR_NO_MEMORY;
    }
    // The allocator may return the image itself; then nothing moves and the banks stay where they
    // lie. In any other block they are packed straight behind the resident part, whatever their
    // offsets in the image were.
    if (memory != p) {
        std::memmove(memory, p, resident);
        uint32_t at = resident;
        for (int b = 0; b < 2; ++b) {
            const uint32_t off = modRd32(p + 0x20 + 8 * b), len = modRd32(p + 0x24 + 8 * b);
            if (off == 0) continue;
            if (m->banks[b] >= 0)
                SND_moveBank(m->banks[b], memory + at);
            else
                std::memmove(memory + at, p + off, len);
            at += len;
        }
    }
    m->memory = memory;
    m->residentBytes = resident;
    modWr32(memory + 0x3C, uint32_t(m->key));
    modWr32(memory + 0x40, uint32_t(m->banks[0]));
    modWr32(memory + 0x44, uint32_t(m->banks[1]));
    // Bindings: resolve each handle by name (an unknown name leaves the handle as it stands).
    for (const Binding& b : bindings) {
        AemsName name{b.name.c_str(), b.first, b.second};
        AudioHandle h{modRd32(memory + b.handle), int32_t(modRd32(memory + b.handle + 4))};
        const int found = b.kind == 0   ? AEMS_findParameterUnlocked(&h, &name)
                          : b.kind == 1 ? AEMS_findEventUnlocked(&h, &name)
                                        : AEMS_findSignalUnlocked(&h, &name);
        if (found == 0) {
            modWr32(memory + b.handle, h.entry);
            modWr32(memory + b.handle + 4, uint32_t(h.stamp));
        }
    }
    SND_addShutdown(SND_unloadAllModules); // once: the list keeps one of each
    for (auto& h : handlers) {
        h->module = m.get();
        // Read after the bindings, because one of them may just have resolved the handle that lies
        // in this entry.
        h->event =
            AudioHandle{modRd32(memory + h->entry + 4), int32_t(modRd32(memory + h->entry + 8))};
        h->listener = AemsListener{nullptr, nullptr, startInstance, h.get()};
        AEMS_addListenerUnlocked(&h->event, &h->listener);
        // Written into the template, so that each later copy has the key in the first word of its
        // player nodes.
        for (uint32_t node : h->players)
            modWr32(memory + h->templateAt + node, uint32_t(m->key));
    }
    // Moving the vector, and the module further down, moves only the unique_ptrs. The Handler and
    // Module addresses handed out above stay good.
    m->handlers = std::move(handlers);
    if (streamFile && *streamFile) m->streamFile = streamFile;
    m->streamArgument = streamArgument;
    const int key = m->key;
    ms.list.push_front(std::move(m));
    ms.runner = true;
    return key;
}

int SND_unloadModule(int key) {
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    Lock lock;
    for (auto it = mods().list.begin(); it != mods().list.end(); ++it)
        if ((*it)->key == key) {
            unloadModule(it);
            return SND_OK;
        }
    return SND_ERR_BAD_HANDLE;
}

// Each pass takes one module off the list, so the loop ends. SND_shutdown runs this as a shutdown
// function, before it closes the banks and voices that the modules use.
void SND_unloadAllModules() {
    Lock lock;
    while (!mods().list.empty())
        unloadModule(mods().list.begin());
}

// Holds nest, and ticks that come meanwhile are only counted. With two holds and three ticks, the
// first release just lowers the count and the second runs the three ticks in a row.
void SND_holdModuleTicks(bool hold) {
    Lock lock;
    Modules& ms = mods();
    if (hold) {
        ++ms.held;
        return;
    }
    if (ms.held > 0 && --ms.held > 0) return;
    for (; ms.deferred > 0; --ms.deferred) {
        ms.held = 0;
        SND_runModuleTicks();
    }
}

void SND_runModuleTicks() {
    Lock lock;
    if (mods().held > 0) {
        ++mods().deferred;
        return;
    }
    if (!mods().runner) return;
    // A copy: an instance that ends during its tick leaves the list. Taken out of the record
    // while it is walked, so a tick run from inside one finds it empty and makes its own.
    std::vector<Instance*> order = std::move(mods().tickOrder);
    // An instance started during this tick joins the running list but not this copy, so it runs
    // for the first time on the next tick.
    order.assign(mods().running.begin(), mods().running.end());
    for (Instance* in : order) {
        runInstance(in);
        if (in->ending) endInstance(in);
    }
    mods().tickOrder = std::move(order);
}

int SND_moduleCount() {
    Lock lock;
    return int(mods().list.size());
}

int SND_moduleLiveInstances(int key) {
    Lock lock;
    Module* m = moduleByKey(key);
    if (!m) return SND_ERR_BAD_HANDLE;
    int n = 0;
    for (auto& h : m->handlers)
        n += int(h->live.size());
    return n;
}

bool SND_moduleRunnerActive() {
    Lock lock;
    return mods().runner;
}
