// The scripted sequences' library "script.bin": built, and every script it keeps unpacked and
// evaluated under two match situations.
#include "pres/sequence/script_library.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<PRES::ScriptLibrary> library;
    if (!library) library = std::make_unique<PRES::ScriptLibrary>();
    char error[200];
    if (!library->Build(data, size, error, sizeof error)) return 0;
    PRES::ScriptContext quiet;
    PRES::ScriptContext busy;
    busy.hasSubject = busy.hasStar = busy.night = true;
    busy.subjectSlotFlag = 1;
    busy.stadium = 12;
    busy.managerOutfit = 20;
    busy.intensity[0] = busy.averageIntensity = 2.0f;
    for (int i = 0; i < library->Count(); ++i) {
        PRES::ScriptDescriptor* d = library->Expand(library->Entry(i));
        library->Evaluate(d, quiet);
        library->Evaluate(d, busy);
    }
    return 0;
}
