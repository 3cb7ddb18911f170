/*
 * Brings the UI runtime up over the host's memory table, steps the movie of level 0 in whole
 * frames and takes everything down again. One global state holds the flags, the clock, the
 * transform stack, the class registry and the built-in functions. Start-up builds on the host
 * table first, and a failure after that point goes through the same shut-down as a normal end. In
 * between, an advance handles queued input and then steps frames, while drawing pushes and pops
 * transforms and registerClass fills the registry.
 */
#include "ui/runtime/vex_runtime.h"
#include "ui/runtime/vex_text_field.h"

#include "ui/classes/vex_classes.h"
#include "ui/classes/vex_input_events.h"
#include "ui/interp/string_pool.h"
#include "ui/interp/vex_global_functions.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/runtime/vex_builtins.h"
#include "ui/runtime/vex_display_services.h"
#include "ui/runtime/vex_movie.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/runtime/vex_player.h"
#include "ui/values/vex_gc.h"
#include "ui/values/vex_host.h"
#include "ui/values/vex_object.h"

#include <cstring>
#include <new>

namespace {
constexpr const char* kVexClassNames[] = {"Array",      "Sound",     "Color", "Date",
                                          "TextFormat", "movieclip", "XML",   "LoadVars"};

// The member defaults describe a runtime that is down: shut-down assigns a fresh object of this
// type, so a new field needs a default that is right for that state.
struct VexRuntimeState {
    bool active = false;
    bool mouseEnabled = true;
    int32_t clockMs = 0;
    VexTransformStack::Entry* transforms = nullptr;
    int transformDepth = 0;
    VexHash* classRegistry = nullptr;
    VexNativeFunction* registerClass = nullptr;
    VexNativeFunction* natives[VexGlobalFunctions::kCount] = {};
    VexUserFunctions host{}; // the host table with the runtime's default sized free
    const VexUserFunctions* installedBy = nullptr;
};
VexRuntimeState g_vexRuntime;

// The sized free is given only a block and a size, so the host table it forwards to has to be kept
// in a global.
const VexUserFunctions* g_vexHostForSizedFree = nullptr;
void RtFreeIgnoringSize(void* block, size_t) {
    if (g_vexHostForSizedFree && g_vexHostForSizedFree->Free) g_vexHostForSizedFree->Free(block);
}

// These two callbacks let the collector walk the registered classes as roots. They read the
// current registry, and report no slots and null while there is none.
int RtClassRootCount(void*) {
    return g_vexRuntime.classRegistry ? g_vexRuntime.classRegistry->SlotCount() : 0;
}
VexValue* RtClassRootAt(void*, int index) {
    return g_vexRuntime.classRegistry ? g_vexRuntime.classRegistry->CollectableAt(index) : nullptr;
}

VexValue* RtUndefinedConstructor(VexValue*, int) {
    return VexExtObject::GetUndefinedValue();
}

// Makes a function that is a collector root and starts with the given reference count: 1 for
// registerClass, 100 for the global functions. Null when it cannot be created.
VexNativeFunction* RtNative(VexNativeCall call, int count) {
    VexNativeFunction* native = VexNativeFunction::Create(call);
    if (!native) return nullptr;
    native->setRefCount(count);
    native->setGCRoot(1);
    return native;
}

VexObject* RtPrototype() {
    VexObject* prototype = VexObject::Create(VEX_KIND_PROTOTYPE);
    if (prototype) prototype->setGCRoot(1);
    return prototype;
}

// Stops at the first object that cannot be made and returns false with the earlier ones still in
// place; the shut-down run by the caller clears them. The object prototype has to exist before the
// class loop, because each class constructor takes it as its proto.
bool RtMakeBuiltins() {
    if (!VexBuiltins_create()) return false;
    VexBuiltinObjects& b = VexBuiltinsMutable();
    VexValueVector* list = VexReleaseAtEndList();
    list->ReleaseAll();
    VexNativeFunction* objectConstructor = VexNativeFunction::Create(RtUndefinedConstructor);
    if (!objectConstructor) return false;
    b.global->Set(QVStringC("object"), objectConstructor);
    b.objectPrototype = RtPrototype();
    if (!b.objectPrototype) return false;
    objectConstructor->setPrototype(b.objectPrototype);
    for (const char* name : kVexClassNames) {
        VexNativeFunction* constructor = VexNativeFunction::Create(RtUndefinedConstructor);
        VexObject* prototype = RtPrototype();
        if (!constructor || !prototype) return false;
        b.global->Set(QVStringC(name), constructor);
        constructor->setPrototype(prototype);
        constructor->setProto(b.objectPrototype);
        constructor->setGCRoot(1);
        // Besides hanging on its constructor, this prototype is kept in the shared built-ins
        // record. The match is exact and case-sensitive, so renaming the table entry would leave
        // the member unset here.
        if (std::strcmp(name, "movieclip") == 0) b.movieClipPrototype = prototype;
    }
    g_vexRuntime.registerClass = RtNative(VexRuntime_registerClass, 1);
    if (!g_vexRuntime.registerClass) return false;
    list->ReleaseAll();
    // The order must match VexGlobalFunctions::kNames, since function i is published under name i
    // below.
    const VexNativeCall calls[VexGlobalFunctions::kCount] = {
        VexGlobalFunctions::SetInterval, VexGlobalFunctions::ClearInterval,
        VexGlobalFunctions::IsNaN,       VexGlobalFunctions::Unescape,
        VexGlobalFunctions::Escape,      VexGlobalFunctions::Boolean};
    for (int i = 0; i < VexGlobalFunctions::kCount; ++i) {
        g_vexRuntime.natives[i] = RtNative(calls[i], 100);
        if (!g_vexRuntime.natives[i]) return false;
    }
    // Publishing waits for a second loop, so a failed creation above leaves none of these
    // functions registered by name.
    for (int i = 0; i < VexGlobalFunctions::kCount; ++i)
        VexBuiltins_setNative(VexGlobalFunctions::kNames[i], g_vexRuntime.natives[i]);
    VexBuiltins_setNative("registerClass", g_vexRuntime.registerClass);
    VexClasses_install();
    VexTextFormat_installMembers();
    return true;
}

// What RtMakeBuiltins made stops being a root; the shut-down collection deletes it.
void RtForgetBuiltins() {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    interp->ResetRegisters();
    VexClasses_shutdown();
    // The root goes first, so the collector cannot call back into a destroyed hash. The hash was
    // built by placement new in a host block, hence the explicit destructor call followed by a
    // sized free.
    if (g_vexRuntime.classRegistry) {
        VexGCRoots::Remove(&g_vexRuntime.classRegistry);
        g_vexRuntime.classRegistry->~VexHash();
        VexHost_freeSized(g_vexRuntime.classRegistry, sizeof(VexHash));
        g_vexRuntime.classRegistry = nullptr;
    }
    VexBuiltins_clearNatives();
    VexBuiltins_forget();
    for (VexNativeFunction*& native : g_vexRuntime.natives)
        native = nullptr;
    g_vexRuntime.registerClass = nullptr;
}
} // namespace

void VexRuntime_defaultRecord(VexRuntimeRecord* record) {
    static const int32_t kDefaults[17] = {512, 512, 64, 256, 64,   256,  384, 64, 384,
                                          32,  32,  32, 32,  1024, 1024, 256, 1};
    std::memcpy(record->words, kDefaults, sizeof kDefaults);
}

// A call while the runtime is active returns true and ignores the record. A host table without
// Allocate or Free is refused before anything is changed, so that path needs no shut-down.
bool VexRuntimeInit(const VexRuntimeRecord* given) {
    if (g_vexRuntime.active) return true;
    VexRuntimeRecord record;
    VexRuntime_defaultRecord(&record);
    if (given) record = *given;
    const VexUserFunctions* host = VexHost_table();
    if (!host || !host->Allocate || !host->Free) return false;
    // Only the low byte counts: 1 turns the mouse on, 256 leaves it off.
    g_vexRuntime.mouseEnabled = (record.words[16] & 0xFF) != 0;
    // A host without the sized free gets one that ignores the size.
    g_vexRuntime.installedBy = host;
    // Working on a copy lets the missing entry be filled in without altering the host's own table.
    g_vexRuntime.host = *host;
    if (!g_vexRuntime.host.FreeSized) {
        g_vexHostForSizedFree = host;
        g_vexRuntime.host.FreeSized = RtFreeIgnoringSize;
    }
    VexHost_install(&g_vexRuntime.host);
    VexInterpreterCapacities capacities;
    capacities.valueStack = record.words[8];
    capacities.frameStack = record.words[9];
    capacities.methodContextStack = record.words[10];
    capacities.reservedStack = record.words[11];
    capacities.thisStack = record.words[12];
    capacities.declaredLocals = record.words[15];
    // From here on, ok carries the first failure forward and the steps chained to it are skipped.
    // String memory, the root list and the movie registry are set up regardless, and the shut-down
    // takes them down regardless.
    bool ok = VexActionInterpreter::Get()->Setup(capacities);
    QVStringC::MemInitialize(&g_vexRuntime.host);
    VexGCRoots::Clear();
    ok = ok && VexValues_init(record.words[13]);
    ok = ok && StringPool::Build(record.words[14]);
    ok = ok && RtMakeBuiltins();
    VexMovieRegistry::Create();
    VexPlayer* player = ok ? VexPlayer::Create() : nullptr;
    if (player) player->SetInputCapacity(record.words[7]);
    if (player) player->SetQueueCapacity(record.words[3]);
    ok = ok && player;
    g_vexRuntime.transforms =
        ok ? static_cast<VexTransformStack::Entry*>(
                 VexHost_allocate(sizeof(VexTransformStack::Entry) * VexTransformStack::kEntries))
           : nullptr;
    ok = ok && g_vexRuntime.transforms;
    // Set before the failure check because the shut-down returns at once while this flag is false,
    // which would leave the partial set-up standing.
    g_vexRuntime.active = true;
    if (!ok) {
        VexHost_trace("Vex: runtime could not start: out of memory\n");
        VexRuntimeShutdown();
        return false;
    }
    g_vexRuntime.transformDepth = 0;
    // Entry 0 is the identity base of the stack; Pop keeps it, so the depth stays at least 1 while
    // the runtime is up.
    VexTransformStack::Push();
    g_vexRuntime.clockMs = 0;
    VexDisplayServices_install();
    return true;
}

// The order matters: levels, movie registry and built-ins let go of their values first, then the
// collection sweeps, and only afterwards do the player, the string pool and the value system go. A
// second call does nothing.
void VexRuntimeShutdown() {
    if (!g_vexRuntime.active) return;
    VexDisplayServices_remove();
    if (g_vexRuntime.transforms)
        VexHost_freeSized(g_vexRuntime.transforms,
                          sizeof(VexTransformStack::Entry) * VexTransformStack::kEntries);
    g_vexRuntime.transforms = nullptr;
    g_vexRuntime.transformDepth = 0;
    if (VexPlayer* player = VexPlayer::Get()) player->UnloadLevels();
    VexMovieRegistry::Destroy();
    RtForgetBuiltins();
    VexActionInterpreter::Get()->Shutdown();
    const int swept = VexCollectGarbage(true);
    VexHost_trace("Vex: %d values swept at shut-down\n", swept);
    VexPlayer::Destroy();
    StringPool::Release();
    VexValues_shutdown();
    VexGCRoots::Clear();
    QVStringC::MemUninitialize();
    // The installed table is a member of the state that the next statement wipes, so the host's
    // own table must be back in place before that.
    VexHost_install(g_vexRuntime.installedBy);
    g_vexRuntime = VexRuntimeState();
    g_vexHostForSizedFree = nullptr;
}

bool VexRuntime_isActive() {
    return g_vexRuntime.active;
}

bool VexRuntime_mouseEnabled() {
    return g_vexRuntime.mouseEnabled;
}

int32_t VexRuntime_clock() {
    return g_vexRuntime.clockMs;
}

// Adds the remainder kept on the level to the elapsed time and steps while a full period fits.
// With a period of 40, a remainder of 10 and 100 elapsed, time is 110: two steps run, the clock
// gains 80 and 30 is kept. Input is processed once per call, even when no frame is due.
bool VexRuntimeAdvance(float elapsedMs) {
    VexPlayer* player = VexPlayer::Get();
    if (!g_vexRuntime.active || !player) return false;
    VexCIH* level = player->Level(0);
    // Fetches level 0 again on each check, since input handling and frame actions may unload or
    // replace it; the pointer is used only after a check that succeeded.
    auto running = [&]() {
        level = player->Level(0);
        return level && level->getVtblIndex() == VEX_KIND_CIH_MOVIE && level->getIsDefined() &&
               level->Movie();
    };
    if (!running()) return false;
    VexInput::ProcessQueue();
    if (!running()) return true;
    float time = elapsedMs + level->Remainder();
    const float period = static_cast<float>(level->Movie()->FramePeriodMs());
    if (period <= 0.0f) {
        VexHost_trace("Vex: level 0's movie has no frame period\n");
        return false;
    }
    bool stepped = false;
    while (time >= period) {
        player->Step(period);
        player->RunQueuedActions();
        VexMovieRegistry::Update();
        // The clock wraps as a 32-bit count of milliseconds does.
        g_vexRuntime.clockMs = static_cast<int32_t>(static_cast<uint32_t>(g_vexRuntime.clockMs) +
                                                    static_cast<uint32_t>(period));
        time -= period;
        stepped = true;
        // Without a running level there is nowhere to keep the remainder, so the time left is
        // dropped.
        if (!running()) return true;
    }
    level->SetRemainder(time);
    return stepped;
}

// A null result leaves the depth unchanged, so a caller should pop only after a push that gave an
// entry. With the base entry in place, 169 further pushes fit.
VexTransformStack::Entry* VexTransformStack::Push() {
    if (!g_vexRuntime.transforms) return nullptr;
    if (g_vexRuntime.transformDepth >= kEntries) {
        VexHost_trace("Vex: drawing nested deeper than %d transforms\n", kEntries);
        return nullptr;
    }
    Entry* e = &g_vexRuntime.transforms[g_vexRuntime.transformDepth++];
    std::memset(e, 0, sizeof *e);
    for (int i = 0; i < 4; ++i) {
        // Steps along the diagonal of the 4x4 matrix: elements 0, 5, 10 and 15.
        e->matrix[5 * i] = 1.0f;
        e->multipliers[i] = 1.0f;
    }
    return e;
}

void VexTransformStack::Pop() {
    if (g_vexRuntime.transformDepth > 1) --g_vexRuntime.transformDepth;
}

int VexTransformStack::Depth() {
    return g_vexRuntime.transformDepth;
}

// Also null for a null name and before the first registration, when no registry exists yet.
VexValue* VexRuntime_registeredClass(const char* name) {
    return g_vexRuntime.classRegistry && name ? g_vexRuntime.classRegistry->Lookup(QVStringC(name))
                                              : nullptr;
}

VexValue* VexRuntime_registerClassFunction() {
    return g_vexRuntime.registerClass;
}

// Expects exactly two arguments, the name at stack position 0 and the class at 1. Another count, a
// name that is not a string or a failed allocation gives a false Boolean value.
VexValue* VexRuntime_registerClass(VexValue*, int count) {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    VexValue* name = count == 2 ? interp->stackAt(0) : nullptr;
    if (!name || !name->isString()) return VexBoolean::Create(false);
    VexValue* cls = interp->stackAt(1);
    // The registry is made on first use and announced to the collector at once, so that classes
    // held only by it survive a collection.
    if (!g_vexRuntime.classRegistry) {
        void* block = VexHost_allocate(sizeof(VexHash));
        if (!block) return VexBoolean::Create(false);
        g_vexRuntime.classRegistry = new (block) VexHash(8);
        VexGCRoots::Add(&g_vexRuntime.classRegistry, RtClassRootCount, RtClassRootAt);
    }
    const QVStringC& text = name->c_string()->GetString();
    // A second argument of kind VEX_KIND_NONE unregisters the name, and the call still returns
    // true.
    if (cls->getVtblIndex() == VEX_KIND_NONE)
        g_vexRuntime.classRegistry->Delete(text);
    else
        g_vexRuntime.classRegistry->Set(text, cls);
    return VexBoolean::Create(true);
}
