// The speech library: turns requests for spoken lines into sequences of recorded samples.
//
// A caller posts a speech event (an event id and argument words); the library keeps the request
// in one of 8 queues, and when the caller services a queue it picks the most urgent request,
// chooses one of the event's phrases and one sample for each slot of the phrase (speech banks,
// sound/speech/spch_bank.h), and hands every chosen piece to the caller's data callback, which
// streams it. The library owns only fixed tables; banks and clip headers are the caller's images,
// used and written in place. Main thread only; re-entrancy flags refuse calls made from inside a
// callback. Bank listeners post on the thread that fires their signal: speech banks' signals are
// fired from the main thread only.
#pragma once
#include <cstdint>

struct AemsAllocator;

constexpr int SPCH_QUEUES = 8;
constexpr int SPCH_CHANNELS = 16;
constexpr int SPCH_BANK_SLOTS = 8;
constexpr int SPCH_MAX_SLOTS = 12;
constexpr uint32_t SPCH_RUNNING_MARKER = 0x01789A34u;

// Handed to the data callback for every sample piece.
struct SpeechPlayRecord {
    int32_t clipKey;
    uint32_t offset; // of the piece inside the clip's sample data
    uint32_t bytes;
    int32_t eventId;
    int32_t queue;
    int32_t subId;     // of the clip header
    int32_t group;     // of the bank
    int32_t interrupt; // 1 for the first piece of a phrase whose event interrupts
};

// Filled by the host before SPCH_init; only the tick function is called by the library.
struct SpeechHostCallbacks {
    void (*log)(const char* format, ...) = nullptr;
    void (*print)(const char* format, ...) = nullptr;
    uint32_t (*ticks)() = nullptr;
};

// One clip table entry: the key the library handed out and the clip header it stands for. The
// entry holds a pointer, so SPCH_getClipTableBytes is what a table takes.
struct SpeechClipEntry {
    int32_t key;
    uint8_t* header;
};

using SpchDataCallback = int (*)(const SpeechPlayRecord* record);
using SpchReadyCallback = int (*)(const int32_t* eventId);
// (event id, condition type, argument value or 0, bank group): 0 false, negative does not matter,
// positive true.
using SpchConditionCallback = int (*)(const int32_t* eventId, int type, int32_t value, int group);
using SpchVariableCallback = int (*)(const int32_t* eventId, int type, int32_t value, int group);
// (attempt number, command words: event id then arguments) returning 1 to build again.
using SpchRetryCallback = int (*)(int attempt, int32_t* command);

void SPCH_setMemoryInterface(const AemsAllocator* allocator);
const AemsAllocator* SPCH_getMemoryInterface();
SpeechHostCallbacks* SPCH_getHostCallbacks();
int SPCH_getBufferBytes(int rate, int bits, int format);

int SPCH_init(SpchDataCallback callback, uint32_t seed, uint32_t byteRateUnit);
void SPCH_shutdown();
bool SPCH_isInitialised();
// The data callback the running library was started with (null when it is not running): the
// commentary and the radio station share the one library, and each touches it only while it is
// the one that started it.
SpchDataCallback SPCH_getDataCallback();
void SPCH_setReadyCallback(SpchReadyCallback callback);
void SPCH_setConditionCallbacks(SpchConditionCallback condition, SpchVariableCallback variable);
void SPCH_setRetryCallback(SpchRetryCallback callback);
int SPCH_clearCallbacks();
void SPCH_setOption(uint32_t leadTicks);
void SPCH_setQueueMode(int mode, int queue);
void SPCH_setSeed(uint32_t seed);

int32_t SPCH_makeEventId(int bank, int group, int index);
void SPCH_getBankIds(const void* bank, int* outBank, int* outGroup);
// Banks must have passed SPCH_checkBank (sound/speech/spch_bank.h).
int SPCH_addBank(void* bank, int queue);
int SPCH_addBank0(void* bank);
// Frees the slot holding exactly this image and queue, unlinking its listeners; 1 if found.
int SPCH_removeBank(const void* bank, int queue);

int SPCH_getClipTableBytes(int entries);
int SPCH_setClipTable(int capacity, SpeechClipEntry* entries);
// Headers must have passed SPCH_checkClipHeader. The key, or -1.
int32_t SPCH_addClip(uint8_t* header);
void SPCH_removeClip(int32_t key);
uint8_t* SPCH_findClip(int32_t key);
void SPCH_resetClipHistory(int32_t key);

// At most 15 arguments are read.
int SPCH_postCommand(int32_t eventId, int count, ...);
int SPCH_postCommandArray(int32_t eventId, int count, const int32_t* arguments);
int SPCH_service(int queue);
void SPCH_stopQueue(int queue);
void SPCH_stopAll();
int SPCH_getQueueCount(int queue);
int SPCH_queueHasRequest(int queue);
int SPCH_isReady();

// The library's generator: random(n) with an optional history key (-1 none), for tests.
uint32_t SPCH_random(uint32_t n, int key);
