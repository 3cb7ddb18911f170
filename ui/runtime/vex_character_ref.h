// A character of a loaded movie: the movie whose image holds its record, the record's offset and
// its index in that movie's character table.
#pragma once
#include <cstdint>

class VexMovieDef;

struct VexCharacterRef {
    const VexMovieDef* movie = nullptr;
    uint32_t offset = 0;
    int index = -1;
    explicit operator bool() const { return movie != nullptr; }
    bool operator==(const VexCharacterRef& o) const {
        return movie == o.movie && offset == o.offset;
    }
};
