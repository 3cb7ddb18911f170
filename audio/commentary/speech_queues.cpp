// The commentary request queues and the usage counters: an analyser queues every fitting line,
// and the flush plays, per queue, one of the lines spoken least often in this match.
#include "audio/commentary/commentary.h"

#include "match/match_state.h"
#include "match/rules/tie_rules.h"
#include "platform/maths.h"

#include <cstdarg>
#include <cstring>

namespace {

// Callers number the queues from 1, so queue 1 is element 0; AiAUDIO_playFromQueue alone takes the
// zero-based index.
SpeechRequestQueue gQueues[AIAUDIO_QUEUES];
uint16_t gUsage[AIAUDIO_SPEECH_IDS];
// One past the last valid id, meaning that no line has been counted yet.
uint16_t gLastSpeechId = AIAUDIO_SPEECH_IDS;
uint32_t gLastSpeechTick = 0;

// An id outside the table is not counted but still becomes the last one, cut to 16 bits: -1 is
// kept as 65535.
void countUse(int speechId) {
    if (speechId >= 0 && speechId < AIAUDIO_SPEECH_IDS) ++gUsage[speechId];
    gLastSpeechId = uint16_t(speechId);
    gLastSpeechTick = uint32_t(AI::MATCH_state().tick);
}

} // namespace

void AiAUDIO_clearQueue(int queue) {
    if (queue < 1 || queue > AIAUDIO_QUEUES) return;
    std::memset(&gQueues[queue - 1], 0, sizeof gQueues[queue - 1]);
}

void AiAUDIO_clearQueues() {
    for (int q = 1; q <= AIAUDIO_QUEUES; ++q)
        AiAUDIO_clearQueue(q);
}

bool AiAUDIO_queueSpeech(int speechId, int queue, int type, int count, ...) {
    if (queue < 1 || queue > AIAUDIO_QUEUES) return false;
    SpeechRequestQueue& q = gQueues[queue - 1];
    // A full queue refuses the new line and keeps those it has.
    if (q.count >= AIAUDIO_QUEUE_SLOTS) return false;
    // The record holds 7 arguments; more are not read.
    if (count < 0) count = 0;
    if (count > 7) count = 7;
    SpeechRequest& r = q.requests[q.count];
    // Slots are reused, so the record is blanked first and arguments that are not given read as
    // zero.
    r = SpeechRequest{};
    r.speechId = uint16_t(speechId);
    r.type = type;
    r.argCount = uint16_t(count);
    va_list list;
    va_start(list, count);
    for (int i = 0; i < count; ++i)
        r.args[i] = va_arg(list, int32_t);
    va_end(list);
    ++q.count;
    return true;
}

int AiAUDIO_getQueueCount(int queue) {
    return queue >= 1 && queue <= AIAUDIO_QUEUES ? gQueues[queue - 1].count : 0;
}

// Counts a line without posting anything, so that later choices from the queues take it into
// account.
bool AiAUDIO_markSpeechUsed(int speechId) {
    countUse(speechId);
    return true;
}

// Returns false only for a bad index; an empty queue counts as success. The queue keeps its lines,
// and AiAUDIO_flushQueues does the clearing.
bool AiAUDIO_playFromQueue(int queueIndex) {
    if (queueIndex < 0 || queueIndex >= AIAUDIO_QUEUES) return false;
    const SpeechRequestQueue& q = gQueues[queueIndex];
    if (q.count == 0) return true;
    auto usage = [](const SpeechRequest& r) {
        // An id outside the table ranks as never spoken.
        return r.speechId < AIAUDIO_SPEECH_IDS ? gUsage[r.speechId] : uint16_t(0);
    };
    int candidates[AIAUDIO_QUEUE_SLOTS];
    int n = 1;
    candidates[0] = 0;
    uint16_t least = usage(q.requests[0]);
    for (int i = 1; i < q.count && i < AIAUDIO_QUEUE_SLOTS; ++i) {
        const uint16_t u = usage(q.requests[i]);
        if (u < least) {
            least = u;
            // A new minimum discards the candidates so far. Usages 3, 1, 2, 1 leave requests 1 and
            // 3, and one of them is drawn at random.
            n = 0;
            candidates[n++] = i;
        } else if (u == least) {
            candidates[n++] = i;
        }
    }
    const SpeechRequest& pick = q.requests[candidates[RAND_next() % uint32_t(n)]];
    // Counted before posting, so an observer called from the post already sees this id as the last
    // one. The line counts even if the speech entry then drops it.
    countUse(pick.speechId);
    AUDIO_postSpeechEventArray(pick.type, pick.argCount, pick.args);
    return true;
}

// Plays at most one line from each queue, in queue order, and discards the rest. True means that
// something was queued, not that it was heard.
bool AiAUDIO_flushQueues() {
    bool any = false;
    for (int q = 1; q <= AIAUDIO_QUEUES; ++q)
        if (gQueues[q - 1].count != 0) {
            AiAUDIO_playFromQueue(q - 1);
            any = true;
        }
    AiAUDIO_clearQueues();
    return any;
}

void AiAUDIO_resetSpeechUsage() {
    gLastSpeechId = AIAUDIO_SPEECH_IDS;
    gLastSpeechTick = 0;
    AiAUDIO_state().announceTick = 0;
    std::memset(gUsage, 0, sizeof gUsage);
    AiAUDIO_clearQueues();
}

// Gives the higher score first, whichever side has it: 0-2 comes back as 2 and 0.
void AiAUDIO_getScores(int* first, int* second) {
    const AI::MatchState& m = AI::MATCH_state();
    *first = m.goals[0];
    *second = m.goals[1];
    // A decided shoot-out adds one to the first figure and skips the swap, so 1-1 is reported as
    // 2-1 whichever side won.
    if (m.periodKind == 4 && (AI::SHOOTOUT_get().flags & AI::SHOOTOUT_DECIDED)) {
        *first += 1;
        return;
    }
    if (*first < *second) {
        const int t = *first;
        *first = *second;
        *second = t;
    }
}

uint16_t AiAUDIO_speechUsage(int speechId) {
    return speechId >= 0 && speechId < AIAUDIO_SPEECH_IDS ? gUsage[speechId] : 0;
}

uint16_t AiAUDIO_lastSpeechId() {
    return gLastSpeechId;
}

uint32_t AiAUDIO_lastSpeechTick() {
    return gLastSpeechTick;
}
