// The commentary request queues and the usage counters: an analyser queues every fitting line,
// and the flush plays, per queue, one of the lines spoken least often in this match.
#include "audio/commentary/commentary.h"

#include "match/match_state.h"
#include "match/rules/tie_rules.h"
#include "platform/maths.h"

#include <cstdarg>
#include <cstring>

namespace {

SpeechRequestQueue gQueues[AIAUDIO_QUEUES];
uint16_t gUsage[AIAUDIO_SPEECH_IDS];
uint16_t gLastSpeechId = AIAUDIO_SPEECH_IDS;
uint32_t gLastSpeechTick = 0;
// When each line was last played from a queue (0 never): a line is not played again within
// kReplayGap ticks, however many analysers queue it.
uint32_t gPlayedTick[AIAUDIO_SPEECH_IDS];
constexpr uint32_t kReplayGap = 100;

bool playedRecently(uint16_t speechId) {
    if (speechId >= AIAUDIO_SPEECH_IDS || gPlayedTick[speechId] == 0) return false;
    return uint32_t(AI::MATCH_state().tick) - gPlayedTick[speechId] < kReplayGap;
}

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
    if (q.count >= AIAUDIO_QUEUE_SLOTS) return false;
    // The record holds 7 arguments; more are not read.
    if (count < 0) count = 0;
    if (count > 7) count = 7;
    SpeechRequest& r = q.requests[q.count];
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

bool AiAUDIO_markSpeechUsed(int speechId) {
    countUse(speechId);
    return true;
}

bool AiAUDIO_playFromQueue(int queueIndex) {
    if (queueIndex < 0 || queueIndex >= AIAUDIO_QUEUES) return false;
    const SpeechRequestQueue& q = gQueues[queueIndex];
    if (q.count == 0) return true;
    auto usage = [](const SpeechRequest& r) {
        return r.speechId < AIAUDIO_SPEECH_IDS ? gUsage[r.speechId] : uint16_t(0);
    };
    int candidates[AIAUDIO_QUEUE_SLOTS];
    int n = 0;
    uint16_t least = 0;
    for (int i = 0; i < q.count && i < AIAUDIO_QUEUE_SLOTS; ++i) {
        if (playedRecently(q.requests[i].speechId)) continue;
        const uint16_t u = usage(q.requests[i]);
        if (n == 0 || u < least) {
            least = u;
            n = 0;
            candidates[n++] = i;
        } else if (u == least) {
            candidates[n++] = i;
        }
    }
    // The draw is made whatever is left, so that what was said a moment ago does not shift the
    // shared random sequence; with every queued line played a moment ago nothing is said.
    const uint32_t draw = RAND_next();
    if (n == 0) return true;
    const SpeechRequest& pick = q.requests[candidates[draw % uint32_t(n)]];
    countUse(pick.speechId);
    if (pick.speechId < AIAUDIO_SPEECH_IDS)
        gPlayedTick[pick.speechId] = uint32_t(AI::MATCH_state().tick);
    AUDIO_postSpeechEventArray(pick.type, pick.argCount, pick.args);
    return true;
}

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
    std::memset(gPlayedTick, 0, sizeof gPlayedTick);
    AiAUDIO_clearQueues();
}

void AiAUDIO_getScores(int* first, int* second) {
    const AI::MatchState& m = AI::MATCH_state();
    *first = m.goals[0];
    *second = m.goals[1];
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
