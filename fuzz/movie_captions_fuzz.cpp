// Caption tables: any text parsed as a tab-separated caption table, then every record and the
// caption in effect at a few frames looked up.
#include "sound/movie/captions.h"
#include "sound/movie/movie_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    AV_useHeapHooks();
    const std::vector<char> text(data, data + size);
    AV::CaptionTable table;
    table.Parse(text.data(), int(text.size()));
    uint32_t sum = 0;
    for (int i = 0; i < table.Count(); ++i)
        sum += uint32_t(table.RecordAt(i)->stringId);
    for (uint32_t frame : {0u, 1u, 100u, 0xFFFFFFFFu})
        if (const AV::Caption* c = table.CaptionAt(frame)) sum += uint32_t(c->x);
    if (table.Count() > 0 && !table.CaptionAt(0)) __builtin_trap();
    (void)sum;
    return 0;
}
