// The animation bank stream: a bank built from the bytes (and refused whole when damaged), every
// sequence of a bank that loads looked up by its name and number.
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "system/game_allocator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = System::TufaMemory::Start(64 << 20);
    if (!started) std::abort();
    static char context = 0;
    Animation::SequenceBankList::Reset();
    {
        Animation::SequenceBank bank;
        if (bank.Load(data, size, &context, false) == Animation::BANK_OK) {
            for (int32_t i = 0; i < bank.Count(); ++i)
                if (const Animation::Sequence* s = bank.Get(uint32_t(i)))
                    bank.FindByName(s->Name());
        }
    }
    Animation::SequenceBankList::Reset();
    return 0;
}
