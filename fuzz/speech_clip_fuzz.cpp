// Clip headers: a damaged header is refused by the check with a reason; one that passes is
// registered and played through phrases that name it by id, sub id and variant, with use-once
// parts re-chosen by a new seed, and no read outside the header.
#include "sound/snd/aems.h"
#include "sound/speech/spch.h"
#include "sound/speech/spch_bank.h"
#include "tools/lib/speech_bank_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void* speechClipFuzzAlloc(void*, uint32_t size, uint32_t, int32_t) {
    return std::malloc(size);
}
void speechClipFuzzFree(void*, void* block) {
    std::free(block);
}
int speechClipFuzzData(const SpeechPlayRecord*) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> header(data, data + size);
    const char* why = nullptr;
    if (!SPCH_checkClipHeader(header.data(), header.size(), &why)) {
        if (!why || !*why) std::abort(); // a refusal always says why
        return 0;
    }
    const uint16_t id = uint16_t(header[0] | header[1] << 8);
    // One event whose phrases take the clip plainly, by sub id, by variant, and with an
    // attribute constraint from an argument and a phrase variable.
    Tools::SpeechEventDesc e;
    e.index = 1;
    e.argCount = 2;
    for (uint8_t kind = 0; kind < 3; ++kind) {
        Tools::SpeechPhraseDesc p;
        p.slots = {Tools::SpeechSlotDesc{id, 1, kind, {}}};
        e.phrases.push_back(p);
    }
    Tools::SpeechPhraseDesc constrained;
    constrained.variables = 1;
    constrained.slots = {
        Tools::SpeechSlotDesc{id, 0, 0, {{0xFFFFFFFFu, 2, 255, 0}, {0xFFFFFFFFu, 254, 255, 0x80}}},
        Tools::SpeechSlotDesc{id, 0, 0, {{0xFFFFFFFFu, 0, 255, 0}, {0xFFFFFFFFu, 255, 255, 0x80}}}};
    e.phrases.push_back(constrained);
    std::vector<uint8_t> bank;
    if (!Tools::writeSpeechBank({1, 0, 0, 0, 0, {e}}, &bank, nullptr)) std::abort();

    AemsAllocator allocator;
    allocator.alloc = speechClipFuzzAlloc;
    allocator.free = speechClipFuzzFree;
    SPCH_setMemoryInterface(&allocator);
    SPCH_init(speechClipFuzzData, 5, 4410);
    std::vector<SpeechClipEntry> table(4);
    SPCH_setClipTable(4, table.data());
    SPCH_addBank(bank.data(), 0);
    if (SPCH_addClip(header.data()) >= 0) {
        const int32_t patterns[3][2] = {{0, 0}, {1, -1}, {int32_t(header[2] | header[3] << 8), 3}};
        for (int round = 0; round < 4; ++round) {
            for (const auto& args : patterns) {
                SPCH_postCommandArray(SPCH_makeEventId(1, 0, 1), 2, args);
                SPCH_service(0);
            }
            SPCH_setSeed(uint32_t(round));
        }
    }
    SPCH_stopAll();
    SPCH_shutdown();
    SPCH_setMemoryInterface(nullptr);
    return 0;
}
