// The match event bus: one fixed table of event ids, each with a registered payload size and up
// to seven handlers called in the order they subscribed. The match posts synchronously; the bus
// allocates nothing and knows nothing of payloads except their size.
#pragma once
#include <cstdint>
#include <type_traits>

namespace AI {
struct MatchPlayer;
} // namespace AI

// A handler gets the event id and the payload (the poster's own record, valid only during the
// call), or null for an id without a registered size.
typedef void (*MatchEventHandler)(int id, const void* payload);

// The match event record carried by the 68-byte events: word 0 main player, 1 second player or
// object, 2 kind, 3 value, 4 flags, 5 side, 6-8 a position, 9-16 poster-specific.
namespace AI {
struct MatchEventRecord {
    int32_t words[17];
};
static_assert(sizeof(MatchEventRecord) == 68, "the match event record is 17 words");
} // namespace AI

class MatchEventBus {
  public:
    static constexpr int kEventCount = 201; // ids 0..200
    static constexpr int kMaxHandlers = 7;  // per id
    static constexpr int kMaxPayloadBytes = 100;

    enum : int {
        EV_PERIOD_INTRO = 29,
        EV_PERIOD_STARTED = 30,
        EV_CORNER_SETUP = 43,
        EV_SCRIPT_HOLD = 47,
        EV_DIRECT_FREE_KICK = 159,
        EV_COMMENTARY_CUE = 180,
        EV_MENU_OPENED = 184,
        EV_MENU_CLOSED = 185,
        EV_VALUE_186 = 186,
    };

    // Adds a handler to an id's row: 1 when added (or already there), 0 when the row is full, the
    // id is outside 0..200 or the handler is null. The row's size becomes the larger of the two,
    // capped at 100 bytes.
    static int Subscribe(int id, int payloadBytes, MatchEventHandler handler);
    // Posts an event to the id's handlers in subscription order. An id outside 0..200 reaches
    // nobody. A post without payload to an id with a registered size hands the handlers a zeroed
    // buffer of that size, never the payload of an earlier post.
    static void Fire(int id, const void* payload = nullptr);
    // Posts a payload of `size` bytes that may be shorter than the size the id's handlers
    // registered: the handlers are handed a copy padded with zeros to the registered size, so
    // none reads past the poster's record.
    static void Fire(int id, const void* payload, int size);
    // A record (a struct) posts with its own size, so a record shorter than what the id's
    // handlers registered is padded rather than read past. Arrays and plain words go through the
    // untyped form, or the sized one.
    template <class T>
    requires std::is_class_v<T>
    static void Fire(int id, const T* payload) {
        Fire(id, static_cast<const void*>(payload), static_cast<int>(sizeof(T)));
    }
    // Empties every row (the match is left).
    static void Clear();
    // Event 180 {int32 cue id, object, int32 value}. The object is a 32-bit handle (a player or
    // team index, -1 for none) so the payload keeps its 12 bytes.
    static void FireCommentaryCue(int cueId, int32_t object, int value);
    // Event 186 {int32 value}.
    static void FireEvent186(int value);

    // Inspection (tests, debug): handlers in use and registered size of an id (0 when outside
    // the table).
    static int HandlerCount(int id);
    static int PayloadSize(int id);
};

// The 12-byte payload of event 180.
struct CommentaryCuePayload {
    int32_t cueId;
    int32_t object;
    int32_t value;
};
