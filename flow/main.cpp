#include "flow/game_main.h"
#include "port/os/memory_status.h"

int main(int argc, char** argv) {
    // A drawn match frees and makes large blocks as it goes: taken from the heap, they raise its
    // resident size through the match (see keepLargeBlocksApart). From 1 MiB: the renderer's
    // blocks of a few hundred KiB made every frame would cost a mapping and its page faults each.
    port::keepLargeBlocksApart(1024u * 1024u);
    return Flow_main(argc, argv);
}
