#include "flow/game_main.h"
#include "port/os/memory_status.h"

int main(int argc, char** argv) {
    // A drawn match frees and makes large blocks as it goes: taken from the heap, they raise its
    // resident size through the match (see keepLargeBlocksApart). From 1 MiB: the renderer's
    // blocks of a few hundred KiB made every frame would cost a mapping and its page faults each.
    // The heap keeps up to 64 MiB free at its top: a drawn frame's renderer frees and makes again
    // some 30 MB of blocks (the binned triangles), which would otherwise go back to the system
    // and be faulted in again every frame; the peak is the same either way.
    port::keepLargeBlocksApart(1024u * 1024u, 64u * 1024u * 1024u);
    return Flow_main(argc, argv);
}
