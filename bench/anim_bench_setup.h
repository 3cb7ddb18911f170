// Shared start of the animation benchmarks: the game's memory, then the default data set's bank
// and motion sources built from the catalogue of the source tree and handed to the animation
// system.
#pragma once
#include "anim/bank/sequence_bank.h"
#include "anim/motion/motion_source.h"
#include "anim/pose/animation_manager.h"
#include "platform/mem/mem.h"
#include "system/game_allocator.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace anim_bench_setup {

// Loads the bank and the motion sources into `motions`; false where any step fails.
inline bool loadDefaultAnimations(Animation::ProceduralMotionLibrary* motions) {
    if (!System::TufaMemory::Start(64 << 20)) return false;
    Tools::AnimCatalogue catalogue;
    std::string error;
    if (!Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt", &catalogue,
                                  &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    std::vector<uint8_t> bank, sources;
    if (!Tools::buildAnimBank(catalogue.bank, &bank, nullptr, &error)) return false;
    Tools::buildMotionSources(catalogue.motions, &sources);
    void* block = MEM_alloc("bench animlist", int(bank.size()), 0);
    std::memcpy(block, bank.data(), bank.size());
    Animation::Init(nullptr, nullptr, nullptr, nullptr, block, bank.size());
    if (!motions->Load(sources.data(), sources.size())) return false;
    Animation::SetMotionLibrary(motions);
    return Animation::MainBank() != nullptr;
}

} // namespace anim_bench_setup
