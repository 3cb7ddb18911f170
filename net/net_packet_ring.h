// A ring of fixed-size packet entries, as the transports keep for what they received and what
// they still have to send. The counters only grow; an entry's index is the counter modulo the
// count, so full and empty need no spare entry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/net_socket.h"

struct NetPacketRing {
    int entrySize = 0;
    int count = 0;
    uint32_t write = 0;    // next entry to fill
    uint32_t read = 0;     // oldest entry (receive: unread; send: unacknowledged)
    uint32_t transmit = 0; // send rings: next entry to put on the line
    uint8_t* buffer = nullptr;

    uint8_t* at(uint32_t n) const {
        return buffer + size_t(n % uint32_t(count)) * size_t(entrySize);
    }
    int used() const { return int(write - read); }
    bool empty() const { return write == read; }
    bool full() const { return write - read >= uint32_t(count); }
    void reset() { write = read = transmit = 0; }
    void allocate(int size, int entries) {
        entrySize = size;
        count = entries;
        buffer = static_cast<uint8_t*>(NET_alloc(size * entries));
        reset();
    }
    void release() {
        if (buffer) NET_free(buffer);
        buffer = nullptr;
    }
};
