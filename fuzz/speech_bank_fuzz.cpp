// Speech banks: a damaged image is refused by the check with a reason; one that passes is
// registered, each of its events is posted with a few argument patterns and played, and the bank
// leaves again, with no read outside the image.
#include "sound/snd/aems.h"
#include "sound/speech/spch.h"
#include "sound/speech/spch_bank.h"
#include "tools/lib/speech_bank_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <vector>

namespace {

void* speechBankFuzzAlloc(void*, uint32_t size, uint32_t, int32_t) {
    return std::malloc(size);
}
void speechBankFuzzFree(void*, void* block) {
    std::free(block);
}
int speechBankFuzzData(const SpeechPlayRecord*) {
    return 0;
}

// Clips the events may name: ids 0..3, name clips with sub ids 0 and 5, variants, history and
// attributes.
std::list<std::vector<uint8_t>> speechBankFuzzClips() {
    std::list<std::vector<uint8_t>> out;
    for (uint16_t id = 0; id < 4; ++id)
        for (uint16_t sub : {0, 5}) {
            Tools::SpeechClipDesc c;
            c.id = id;
            c.subId = sub;
            c.attributes = 2;
            c.history = 2;
            c.variants = 2;
            c.presence = {true, true, false, true, true, true};
            for (uint32_t j = 0; j < 3; ++j)
                c.samples.push_back({j, {uint8_t(j), uint8_t(j + 1)}});
            c.end = 3;
            out.emplace_back();
            Tools::writeClipHeader(c, &out.back(), nullptr);
        }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    const char* why = nullptr;
    if (!SPCH_checkBank(image.data(), image.size(), &why)) {
        if (!why || !*why) std::abort(); // a refusal always says why
        return 0;
    }
    AemsAllocator allocator;
    allocator.alloc = speechBankFuzzAlloc;
    allocator.free = speechBankFuzzFree;
    SPCH_setMemoryInterface(&allocator);
    SPCH_init(speechBankFuzzData, 3, 4410);
    std::vector<SpeechClipEntry> table(16);
    SPCH_setClipTable(16, table.data());
    std::list<std::vector<uint8_t>> clips = speechBankFuzzClips();
    for (std::vector<uint8_t>& c : clips)
        SPCH_addClip(c.data());
    if (SPCH_addBank(image.data(), 0) == 1) {
        const int events = image[16] | image[17] << 8;
        const int32_t patterns[3][4] = {{0, 0, 0, 0}, {5, -1, 1, 0x7FFFFFFF}, {-1, 5, 3, 2}};
        for (int e = 0; e < events; ++e) {
            const size_t at = size_t(image[24 + 2 * e] | image[25 + 2 * e] << 8) * 4;
            const int index = image[at] | image[at + 1] << 8;
            for (int p = 0; p < 3; ++p) {
                SPCH_postCommandArray(SPCH_makeEventId(image[8], image[9], index), p + 1,
                                      patterns[p]);
                SPCH_service(0);
            }
        }
        SPCH_stopAll();
        SPCH_removeBank(image.data(), 0);
    }
    SPCH_shutdown();
    SPCH_setMemoryInterface(nullptr);
    return 0;
}
