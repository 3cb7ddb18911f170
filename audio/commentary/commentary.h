// Match commentary: the request queues and usage counts the analysers fill, the single entry
// through which a line reaches the speech library, the speech set-up and the playback of clips
// on the "PBP Stream", and the per-match assembly of the clip archives.
#pragma once
#include <cstdint>

struct AUDIO_StreamChannel;

// The match-audio state this part shares with the analysers.
struct AiAudioState {
    uint8_t deferredLinePending;
    uint32_t deferredLineBits;
    int32_t announceTick;
    // Commentary subject history: the pending subject becomes the current one when his naming
    // line plays.
    int32_t pendingSubject, currentSubject, previousSubject;
    uint8_t pendingSubjectFlag, currentSubjectFlag;
    uint32_t sentenceStartTick;
};
AiAudioState& AiAUDIO_state();

// Request queues 1..8 of 20 requests; usage counters of speech ids 0..1886.
constexpr int AIAUDIO_QUEUES = 8;
constexpr int AIAUDIO_QUEUE_SLOTS = 20;
constexpr int AIAUDIO_SPEECH_IDS = 1887;

struct SpeechRequest {
    uint16_t speechId;
    int32_t type;
    uint16_t argCount;
    int32_t args[7];
};

struct SpeechRequestQueue {
    SpeechRequest requests[AIAUDIO_QUEUE_SLOTS];
    uint16_t count;
};

void AiAUDIO_clearQueue(int queue);
void AiAUDIO_clearQueues();
bool AiAUDIO_queueSpeech(int speechId, int queue, int type, int count, ...);
int AiAUDIO_getQueueCount(int queue);
bool AiAUDIO_markSpeechUsed(int speechId);
bool AiAUDIO_playFromQueue(int queueIndex);
bool AiAUDIO_flushQueues();
void AiAUDIO_resetSpeechUsage();
void AiAUDIO_getScores(int* first, int* second);
uint16_t AiAUDIO_speechUsage(int speechId);
uint16_t AiAUDIO_lastSpeechId();
uint32_t AiAUDIO_lastSpeechTick();

// The commentary speech entry.
void AUDIO_postSpeechEvent(int type, int count, ...);
void AUDIO_postSpeechEventArray(int type, int count, const int32_t* args);
bool AUDIO_isCommentarySuppressed();

// Speech set-up and playback (AUDIO_initSpeech is declared with the facade).
void AUDIO_shutdownSpeech();
int AUDIO_onSpeechClip(const struct SpeechPlayRecord* record);
void AUDIO_serviceSpeech();
void AUDIO_pauseCommentary();
void AUDIO_resumeCommentary();
void AUDIO_resetCommentary();
void AUDIO_setSpeechVolume(int percent);
bool AUDIO_isPlayerNameClip(const char* name);

// Clip archives.
void AUDIO_loadCommentaryClips();
void AUDIO_releaseCommentaryClips();

// What the commentary holds, for the facade and tests.
struct CommentaryStatus {
    bool speechOn;
    bool bankLoaded;
    const char* language; // the commentary language code
    int clips;            // clip table entries holding a key
    int32_t silenceOffset;
    uint32_t seed;
    int earlyWindow;
    int lastType, lastFirstArgument;
    bool clipPlaying, paused;
    int volume;
};
CommentaryStatus AUDIO_commentaryStatus();
AUDIO_StreamChannel& AUDIO_commentaryStream();
// Forgets every commentary state (a test's clean start); frees nothing the speech library holds.
void AUDIO_resetCommentaryForTests();
