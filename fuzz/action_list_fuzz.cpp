// UI action lists: the input's first byte chooses raw bytes or assembler text; the list runs
// through the interpreter as an action list and as a function body of the input's length.
// Malformed lists must stop with a trace line, never read outside their bytes.
#include "tools/lib/vex_action_asm.h"
#include "ui/interp/string_pool.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/runtime/vex_builtins.h"
#include "ui/runtime/vex_player.h"
#include "ui/values/vex_host.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {
void quietTrace(const char*, ...) {}

void startRuntime() {
    static bool started = false;
    if (started) return;
    started = true;
    static VexUserFunctions table = *VexHost_defaultTable();
    table.Trace = quietTrace;
    VexHost_install(&table);
    QVStringC::MemInitialize(&table);
    VexValues_init(1024);
    VexBuiltins_create();
    VexPlayer::Create();
    StringPool::Build(16);
    VexInterpreterCapacities capacities;
    capacities.valueStack = 64;
    VexActionInterpreter::Get()->Setup(capacities);
    // Scripts may loop for ever; a fuzzed one is stopped after a bounded number of codes.
    VexActionInterpreter::Get()->SetOperationBudget(100000);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    startRuntime();
    if (size == 0) return 0;
    std::vector<uint8_t> code;
    if (data[0] & 1) {
        std::string error;
        if (!VexAssembleActions(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                                &code, &error))
            return 0;
    } else {
        code.assign(data + 1, data + size);
    }
    if (code.empty()) return 0;
    // The list in a buffer of its own exact size, so that any read past it is caught.
    std::vector<uint8_t> list(code);
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    interp->RunActions(list.data(), list.data() + list.size(), nullptr, -1);
    interp->RunActions(list.data(), list.data() + list.size(), nullptr,
                       static_cast<int>(list.size()));
    interp->stackPop(interp->StackDepth());
    VexReleaseAtEndList()->ReleaseAll();
    return 0;
}
