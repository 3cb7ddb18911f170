// UI action lists: the input's first byte chooses raw bytes or assembler text. The list is
// copied into a cage block and loaded (raw images use a fixed constant file with an item of every
// type, invalid ones included); the interpreter runs it as it stands and, when it loaded, as an
// action list and as a function body; then it is unloaded and must be byte for byte the input
// again. Malformed lists must be refused or stop with a trace line, never read outside their
// bytes.
#include "gfx/core/cage.h"
#include "tools/lib/vex_action_asm.h"
#include "ui/interp/vex_action_load.h"
#include "ui/interp/string_pool.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/runtime/vex_builtins.h"
#include "ui/runtime/vex_player.h"
#include "ui/values/vex_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
// Items 0 to 11: every type, the invalid ones 0, 2 and 9 among them.
const uint32_t kRawItems[] = {1, 1, 3, 0, 4, 1, 5, 1, 6, 0x3F000000, 7, 0xFFFFFFFF,
                              8, 0, 0, 0, 2, 5, 9, 9, 1, 3,          4, 77};
const char kRawTexts[] = "\0a\0b c\0";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    startRuntime();
    if (size == 0) return 0;
    std::vector<uint8_t> code;
    VexAssembledMovie movie;
    if (data[0] & 1) {
        std::string error;
        if (!VexAssembleMovie(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                              &movie, &error))
            return 0;
        code = movie.image;
    } else {
        code.assign(data + 1, data + size);
    }
    if (code.empty()) return 0;
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    // The list first as it stands, in a buffer of its own exact size, so that any read past it
    // is caught; its relocated operands name nothing and stop it.
    {
        std::vector<uint8_t> list(code);
        interp->SetImage(nullptr);
        interp->RunActions(list.data(), list.data() + list.size(), nullptr, -1);
        interp->RunActions(list.data(), list.data() + list.size(), nullptr,
                           static_cast<int>(list.size()));
        interp->stackPop(interp->StackDepth());
        VexReleaseAtEndList()->ReleaseAll();
    }
    VexConstantFile file;
    if (data[0] & 1) {
        file.items = movie.items.data();
        file.itemCount = static_cast<uint32_t>(movie.items.size() / 2);
        file.texts = reinterpret_cast<const char*>(movie.texts.data());
        file.textSize = movie.texts.size();
    } else {
        file.items = kRawItems;
        file.itemCount = sizeof kRawItems / sizeof kRawItems[0] / 2;
        file.texts = kRawTexts;
        file.textSize = sizeof kRawTexts;
    }
    auto* block = static_cast<uint8_t*>(CAGE_alloc(code.size()));
    if (!block) return 0;
    std::memcpy(block, code.data(), code.size());
    {
        VexMovieConstants constants;
        VexActionImage image{block, static_cast<uint32_t>(code.size()), &constants};
        int counter = 0;
        if (VexPrepareActionList(image, 0, &file, &counter)) {
            interp->SetImage(&image);
            interp->RunActions(block, block + code.size(), nullptr, -1);
            interp->RunActions(block, block + code.size(), nullptr, static_cast<int>(code.size()));
            interp->stackPop(interp->StackDepth());
            interp->SetImage(nullptr);
            const int loaded = counter;
            counter = 0;
            // Unloading puts every byte back and gives up every row.
            if (!VexPrepareActionList(image, 0, nullptr, &counter) || counter != loaded ||
                std::memcmp(block, code.data(), code.size()) != 0 || constants.LiveRows() != 0)
                std::abort();
        } else if (std::memcmp(block, code.data(), code.size()) != 0) {
            std::abort(); // a refused list is left as it was
        }
        VexReleaseAtEndList()->ReleaseAll();
    }
    CAGE_free(block);
    return 0;
}
