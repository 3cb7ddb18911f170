// Set plays: an unpacked play stream parsed into the play block, and the same bytes taken as the
// library's index.
#include "match/setplay/set_play_library.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AI::SetPlayLibrary::parse(data, size);
    if (AI::SetPlayLibrary::setLibrary(data, size, nullptr, 0)) {
        for (int row = 0; row < AI::SetPlayLibrary::rowCount() && row < 64; ++row) {
            char name[AI::SETPLAY_MEMBER_NAME_CHARS];
            AI::SetPlayLibrary::memberName(row, name);
            AI::SetPlayLibrary::readFks(row);
        }
        AI::SetPlayLibrary::firstRow(2);
    }
    AI::SetPlayLibrary::reset();
    return 0;
}
