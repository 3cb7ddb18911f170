/*
 * Lets the host drive the UI with plain C calls. Entry points that need the player get it through
 * one lookup that gives null while the runtime is inactive, and then give up early. Calls by
 * script path start at the root of level 0, turn C text into script strings and finish by draining
 * the release-at-end list, so a result's text is copied to the caller's buffer before that. The
 * VexExtObject functions hand script values over directly and leave the list alone.
 */
#include "ui/runtime/vex_api.h"

#include "platform/error.h"

#include "ui/interp/vex_interpreter.h"
#include "ui/interp/vex_variables.h"
#include "ui/runtime/vex_movie.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_runtime.h"
#include "ui/runtime/vex_text_field.h"
#include "ui/values/vex_host.h"
#include "ui/values/vex_object.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
VexPlayer* ApiPlayer() {
    return VexRuntime_isActive() ? VexPlayer::Get() : nullptr;
}
VexPrintCallback gPrintCallback = nullptr;
VexCIH* ApiRoot() {
    VexPlayer* player = ApiPlayer();
    return player ? player->LevelOrEmpty(0) : nullptr;
}
} // namespace

void VEX_setPrintHook(VexPrintCallback callback) {
    gPrintCallback = callback;
}

void VEX_printHook(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PRINT_vlistener(
        gPrintCallback, [](const char* line) { std::fputs(line, stdout); }, format, args);
    va_end(args);
}

int VEX_loadMovie(const char* name, const char* target) {
    if (!ApiPlayer()) return 0;
    // The first background colour met after a load request reaches the host.
    ApiPlayer()->SetBackgroundDelivered(false);
    VexMovieRegistry::LoadInto(name ? name : "", target);
    return 1;
}

namespace {
// Borrowed, not owned: whoever installs a host must keep it alive or install null before it goes.
VexDrawHost* g_vexApiDrawHost = nullptr;
}

void VEX_setDrawHost(VexDrawHost* host) {
    g_vexApiDrawHost = host;
}

void VEX_render() {
    VexPlayer* player = ApiPlayer();
    if (!player) return;
    // A failed push leaves nothing to pop, so the frame is skipped whole.
    if (!VexTransformStack::Push()) return;
    if (g_vexApiDrawHost) player->Draw(g_vexApiDrawHost);
    VexTransformStack::Pop();
}

void VEX_queueMouseEvent(int x, int y) {
    VexPlayer* player = ApiPlayer();
    if (player && VexRuntime_mouseEnabled()) player->QueueMouse(x, y);
}

void VEX_queueKeyEvent(int key, int button, int controller) {
    if (VexPlayer* player = ApiPlayer()) player->QueueKey(key, button, controller);
}

void VEX_flushInput() {
    if (VexPlayer* player = ApiPlayer()) player->FlushInput();
}

void VEX_releaseTextRenderings() {
    VexPlayer* player = ApiPlayer();
    // The walk ends at the first level number with no instance.
    for (int i = 0; player && player->LevelAt(i); ++i)
        ReleaseAllTextRenderings(player->LevelAt(i));
}

void VEX_getStageSize(int* width, int* height) {
    int w = 0, h = 0;
    VexPlayer* player = ApiPlayer();
    VexCIH* level = player ? player->Level(0) : nullptr;
    // Only a movie root has a movie to ask; the casts cut fractions, so 639.5 gives 639.
    if (level && level->getVtblIndex() == VEX_KIND_CIH_MOVIE && level->Movie()) {
        w = static_cast<int>(level->Movie()->StageWidth());
        h = static_cast<int>(level->Movie()->StageHeight());
    }
    if (width) *width = w;
    if (height) *height = h;
}

// A null value stores an empty string here; it does not delete the variable as a null passed to
// AssignVariablePath would.
int VEX_setVariable(const char* path, const char* value) {
    VexCIH* root = ApiRoot();
    if (!root || !path) return 0;
    VexString* text = VexString::Create(QVStringC(value ? value : ""));
    if (!text) return 0;
    const int done =
        VexVariables::AssignVariablePath(root, nullptr, QVStringC(path), text, true, true) ? 1 : 0;
    VexReleaseAtEndList()->ReleaseAll();
    return done;
}

int VEX_getVariable(const char* path, char* buffer, size_t bufferSize) {
    // Cleared first so that the failing returns below leave an empty text behind.
    if (buffer && bufferSize) buffer[0] = 0;
    VexCIH* root = ApiRoot();
    if (!root || !path) return 0;
    VexValue* value = VexVariables::LookupVariablePath(root, nullptr, QVStringC(path), true);
    const bool found = value && !value->isNone();
    // The text is copied before the list is drained; with no buffer the call just tells whether
    // the variable exists.
    if (found && buffer) VexValue::ToText(value, buffer, bufferSize);
    VexReleaseAtEndList()->ReleaseAll();
    return found ? 1 : 0;
}

// The arguments become script strings on the interpreter's stack, the function is looked up from
// the target, and a value the call leaves above the starting depth is taken as its result. A count
// out of range is refused before the variable arguments are read.
int VEX_callScriptFunction(const char* path, char* buffer, size_t bufferSize, const char* target,
                           int count, ...) {
    if (buffer && bufferSize) buffer[0] = 0;
    VexCIH* root = ApiRoot();
    if (!root || !path) return 0;
    if (count < 0 || count > kVexMaxScriptArguments) {
        VexHost_trace("Vex: %s called with %d arguments, at most %d are passed\n", path, count,
                      kVexMaxScriptArguments);
        return 0;
    }
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    VexValue* self = root;
    if (target) {
        self = VexVariables::LookupVariablePath(root, nullptr, QVStringC(target), true);
        if (!self || self->isNone()) return 0;
    }
    // Held because the script called below may remove the very target it runs on.
    self->AddRef();
    VexValue* arguments[kVexMaxScriptArguments];
    va_list list;
    va_start(list, count);
    for (int i = 0; i < count; ++i) {
        const char* text = va_arg(list, const char*);
        arguments[i] = VexString::Create(QVStringC(text ? text : ""));
        if (!arguments[i]) arguments[i] = VexNone::Get();
    }
    va_end(list);
    const int depth = interp->StackDepth();
    int pushed = 0;
    // Pushed last to first so that argument 0 ends on top: for "a", "b" the stack gets "b", then
    // "a", and stackAt(0) is "a". A refused push stops the loop with pushed below count.
    for (int i = count - 1; i >= 0 && interp->stackPush(arguments[i]); --i)
        ++pushed;
    int called = 0;
    if (pushed == count) {
        VexValue* function = VexVariables::LookupVariablePath(self, nullptr, QVStringC(path), true);
        function->AddRef();
        VexActionInterpreter::CallFunctionValue(self, function, count, nullptr);
        function->Release();
        if (interp->StackDepth() > depth) {
            if (buffer) VexValue::ToText(interp->stackAt(0), buffer, bufferSize);
            interp->stackPop();
        }
        called = 1;
    } else {
        // Takes back just the arguments that went in, so the stack returns to its earlier depth.
        interp->stackPop(pushed);
    }
    self->Release();
    // Frames the call went to run their actions now, within the host's call.
    if (VexPlayer* player = ApiPlayer()) player->RunQueuedActions();
    // Drained after the queued actions, so that values they put on the list go too.
    VexReleaseAtEndList()->ReleaseAll();
    return called;
}

int VEX_callScriptFunction(const char* path) {
    return VEX_callScriptFunction(path, nullptr, 0, nullptr, 0);
}

VexCIH* VexLevel::Get(int number) {
    VexPlayer* player = ApiPlayer();
    return player ? player->LevelOrEmpty(number) : nullptr;
}

// Undefined is turned into null, so native callers need a single test.
VexValue* VexExtObject::GetVariable(VexValue* object, const char* name) {
    if (!object || !name) return nullptr;
    VexValue* v = VexVariables::LookupVariablePath(object, nullptr, QVStringC(name), true);
    return v && !v->isUndefined() ? v : nullptr;
}

bool VexExtObject::SetVariable(VexValue* object, const char* name, VexValue* value) {
    if (!object || !name) return false;
    return VexVariables::AssignVariablePath(object, nullptr, QVStringC(name), value, true, true);
}

VexValue* VexExtObject::CreateNewVexObject(int capacity) {
    return VexObject::Create(VEX_KIND_OBJECT, capacity > 0 ? capacity : 8);
}

VexValue* VexExtObject::CreateNewVexFunction(VexNativeCall function) {
    return VexNativeFunction::Create(function);
}
