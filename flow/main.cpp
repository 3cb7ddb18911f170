#include "flow/game_main.h"
#include "port/os/memory_status.h"

int main(int argc, char** argv) {
    // A drawn match frees and makes the renderer's large blocks every frame: taken from the heap,
    // they would raise its resident size match after match (see keepLargeBlocksApart).
    port::keepLargeBlocksApart(128u * 1024u);
    return Flow_main(argc, argv);
}
