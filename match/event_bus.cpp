/*
 * Keeps a fixed table of handler rows in static memory and delivers each posted event
 * synchronously to the handlers of its id. Subscribing fills a row from the front and can raise
 * its payload size; posting finds the same row and walks it to the first empty slot. Both go
 * through one lookup that checks the id and prepares the table on first use, so no start-up call
 * is needed.
 */
#include "match/event_bus.h"

#include <cstdio>
#include <cstring>

#include "match/match_services.h"
#include "match/match_hooks.h"

namespace event_bus_detail {

struct Row {
    int16_t id; // -1 while unused
    int16_t size;
    MatchEventHandler handlers[MatchEventBus::kMaxHandlers];
};

struct Table {
    Row rows[MatchEventBus::kEventCount];
    // The most recent payload posted with a payload.
    unsigned char shared[MatchEventBus::kMaxPayloadBytes];
    // Handed to handlers of a payload-less post, so they never see an earlier post's data.
    unsigned char blank[MatchEventBus::kMaxPayloadBytes];
    // False in static storage, so the first lookup runs clearRows and gives unused rows their id
    // of -1.
    bool ready;
};

Table g_table;

void clearRows() {
    for (Row& row : g_table.rows) {
        row.id = -1;
        row.size = 0;
        for (MatchEventHandler& handler : row.handlers)
            handler = nullptr;
    }
    g_table.ready = true;
}

Row* rowOf(int id) {
    if (id < 0 || id >= MatchEventBus::kEventCount) return nullptr;
    if (!g_table.ready) clearRows();
    return &g_table.rows[id];
}

} // namespace event_bus_detail

int MatchEventBus::Subscribe(int id, int payloadBytes, MatchEventHandler handler) {
    event_bus_detail::Row* row = event_bus_detail::rowOf(id);
    if (!row || !handler) return 0;
    int slot = 0;
    // Stops at the first empty slot or at the same handler, so subscribing twice reuses the slot
    // and the handler is still called once per post.
    while (slot < kMaxHandlers && row->handlers[slot] && row->handlers[slot] != handler)
        ++slot;
    if (slot == kMaxHandlers) {
        // A listener that cannot subscribe never hears its event: say so rather than lose it.
        std::fprintf(stderr, "MatchEventBus: event %d already has %d handlers; one more refused\n",
                     id, kMaxHandlers);
        return 0;
    }
    row->handlers[slot] = handler;
    row->id = static_cast<int16_t>(id);
    int size = payloadBytes < 0 ? 0 : payloadBytes;
    if (size > kMaxPayloadBytes) size = kMaxPayloadBytes;
    // The size can only grow until the rows are cleared: requests for 12, 68 and 12 bytes leave
    // 68, and one for 120 leaves 100.
    if (size > row->size) row->size = static_cast<int16_t>(size);
    return 1;
}

void MatchEventBus::Fire(int id, const void* payload) {
    event_bus_detail::Row* row = event_bus_detail::rowOf(id);
    if (!row) return;
    event_bus_detail::Table& table = event_bus_detail::g_table;
    const void* handed = payload;
    if (payload) {
        if (row->size > 0) std::memcpy(table.shared, payload, static_cast<size_t>(row->size));
    } else if (row->size > 0) {
        handed = table.blank;
    }
    // Slots are read live, so a handler subscribed to this id during the post takes the next slot
    // and is called in the same pass.
    for (int slot = 0; slot < kMaxHandlers; ++slot) {
        MatchEventHandler handler = row->handlers[slot];
        if (!handler) break;
        // A handler may write into what it is handed: each delivery starts from zeros.
        if (!payload && row->size > 0) std::memset(table.blank, 0, static_cast<size_t>(row->size));
        handler(id, handed);
    }
}

void MatchEventBus::Fire(int id, const void* payload, int size) {
    event_bus_detail::Row* row = event_bus_detail::rowOf(id);
    if (!row) return;
    if (!payload || size <= 0) return Fire(id);
    if (size >= row->size) return Fire(id, payload);
    // Zero-filled to the limit: a 12-byte record for a 68-byte row is followed by 56 zero bytes.
    // The copy fits, since size is below row->size, which Subscribe caps at kMaxPayloadBytes.
    alignas(8) unsigned char padded[kMaxPayloadBytes] = {};
    std::memcpy(padded, payload, static_cast<size_t>(size));
    Fire(id, padded);
}

void MatchEventBus::Clear() {
    event_bus_detail::clearRows();
}

void MatchEventBus::FireCommentaryCue(int cueId, int32_t object, int value) {
    CommentaryCuePayload payload = {cueId, object, value};
    Fire(EV_COMMENTARY_CUE, &payload);
}

void MatchEventBus::FireEvent186(int value) {
    int32_t payload = value;
    Fire(EV_VALUE_186, &payload);
}

int MatchEventBus::HandlerCount(int id) {
    const event_bus_detail::Row* row = event_bus_detail::rowOf(id);
    int count = 0;
    while (row && count < kMaxHandlers && row->handlers[count])
        ++count;
    return count;
}

int MatchEventBus::PayloadSize(int id) {
    const event_bus_detail::Row* row = event_bus_detail::rowOf(id);
    return row ? row->size : 0;
}
