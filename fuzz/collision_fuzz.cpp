// Stadium collision files: the objects read from the image and their ground segments built.
#include "match/environment_collision.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (AI::FIELD_setCollisionImage(data, size) == 0) AI::FIELD_buildGroundSegments();
    AI::FIELD_freeGroundSegments();
    AI::FIELD_freeCollisionObjects();
    return 0;
}
