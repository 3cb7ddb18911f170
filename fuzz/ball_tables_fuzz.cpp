// Ball table files: the three tables read from a file's bytes.
#include "match/ball_tables.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    AI::BallTables tables{};
    AI::BALL_tablesFromBytes(bytes.data(), int(bytes.size()), &tables);
    return 0;
}
