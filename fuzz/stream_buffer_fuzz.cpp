// The stream buffer fed a memory stream of packets: routed to two readers, taken and released
// until the request ends, then stopped. A stream that never ends its request would hang here.
#include "platform/stream_buffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // The first four bytes pick the end key; the rest is the stream.
    const int32_t endKey = int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 |
                                   uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
    std::vector<uint8_t> stream(data + 4, data + size);
    const int ring = 8192;
    std::vector<uint8_t> block(size_t(STRM_memsize(4, 2, 2) + ring));
    StreamReader* readers = STRM_create(4, 2, 2, block.data(), int(block.size()));
    if (!readers) return 0;
    STRM_setroute(readers, 1, 0xFF, 0x41, 2);
    STRM_setroute(readers, 2, 0, 0, 1);
    const int handle =
        stream.empty() ? 0 : STRM_queuememory(readers, stream.data(), int(stream.size()), endKey);
    for (int round = 0; handle && round < 10000; ++round) {
        bool took = false;
        for (int r = 1; r <= 2; ++r)
            while (uint8_t* p = STRM_nextpacket(STRM_getreader(readers, r))) {
                STRM_packetid(p);
                STRM_packetsize(p);
                STRM_releasepacket(readers, p);
                took = true;
            }
        const int state = STRM_requeststate(readers, handle);
        if (!took && (state == STRM_REQUEST_DONE || state == STRM_REQUEST_FAILED ||
                      state == STRM_REQUEST_FREE))
            break;
    }
    STRM_stop(readers);
    STRM_destroy(readers);
    return 0;
}
