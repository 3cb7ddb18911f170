// Speech set-up and commentary playback: the speech library started with the game's clock and
// memory, each clip piece it chooses streamed from the data archive with silence around it on
// the "PBP Stream", the per-frame service, and pause, resume and reset.
#include "audio/audio.h"
#include "audio/commentary/commentary.h"
#include "audio/commentary/commentary_state.h"

#include "match/event_bus.h"
#include "match/match_state.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "platform/mem/mem.h"
#include "platform/timer.h"
#include "sound/snd/aems.h"
#include "sound/speech/spch.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <strings.h>

namespace commentary {

namespace {

Speech gSpeech;
AiAudioState gAiState;
// Null means the platform timer, as AUDIO_speechClock resolves it.
uint32_t (*gSpeechClock)() = nullptr;
SpeechClipObserver gClipObserver = nullptr;
char gLastLog[256];

void* speechAlloc(void*, uint32_t size, uint32_t, int32_t) {
    return MEM_allocquiet("Audio::speech command", int(size), 0);
}
void speechFree(void*, void* block) {
    MEM_free(block);
}

// The library's log that keeps only the last message.
void keepLastLog(const char* format, ...) {
    va_list list;
    va_start(list, format);
    // Longer messages are cut to 255 characters and the terminator.
    std::vsnprintf(gLastLog, sizeof gLastLog, format, list);
    va_end(list);
}
void printLog(const char* format, ...) {
    va_list list;
    va_start(list, format);
    std::vsnprintf(gLastLog, sizeof gLastLog, format, list);
    va_end(list);
    // Passed through "%s" so that a percent sign in the finished message is not read as a format
    // again.
    PRINT_printf("%s", gLastLog);
}

int alwaysReady(const int32_t*) {
    return 1;
}

bool clockHeld() {
    return (AI::MATCH_state().rulesFlags & AI::RULESF_CLOCK_HELD) != 0;
}

} // namespace

Speech& speech() {
    return gSpeech;
}

} // namespace commentary

using commentary::speech;

void AUDIO_setSpeechClipObserver(SpeechClipObserver observer) {
    commentary::gClipObserver = observer;
}

// Call it before AUDIO_initSpeech, which copies the clock into the library's callbacks; a later
// change takes effect only at the next start.
void AUDIO_setSpeechClock(uint32_t (*ticks)()) {
    commentary::gSpeechClock = ticks;
}
uint32_t (*AUDIO_speechClock())() {
    return commentary::gSpeechClock ? commentary::gSpeechClock : &TIMER_getcount;
}

AiAudioState& AiAUDIO_state() {
    return commentary::gAiState;
}

// With the switch off nothing is started and initialised is left as it was; the service and
// shutdown functions test both before touching the library.
void AUDIO_initSpeech() {
    commentary::Speech& sp = speech();
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.BindInt("SPEECH", &sp.speechSwitch);
    if (sp.speechSwitch == 0) return;
    const int bufferBytes = SPCH_getBufferBytes(22050, 16, 1);
    SpeechHostCallbacks* host = SPCH_getHostCallbacks();
    host->ticks = AUDIO_speechClock();
    host->log = commentary::keepLastLog;
    host->print = commentary::printLog;
    // Static because the library is handed its address and goes on allocating after this function
    // has returned.
    static AemsAllocator allocator;
    allocator.alloc = commentary::speechAlloc;
    allocator.free = commentary::speechFree;
    SPCH_setMemoryInterface(&allocator);
    // Requests of an earlier run hold command copies; the library starts afresh.
    if (SPCH_isInitialised()) SPCH_stopAll();
    sp.seed = RAND_next() % 1000;
    SPCH_init(AUDIO_onSpeechClip, sp.seed, uint32_t(bufferBytes));
    SPCH_setReadyCallback(commentary::alwaysReady);
    SPCH_setOption(0);
    // The level stays what the commentary volume option last made it: starting the library
    // again for the next match does not undo a player's choice.
    sp.initialised = true;
}

// The stream is closed and outstanding requests are stopped while the library is still running;
// only then is it shut down.
void AUDIO_shutdownSpeech() {
    commentary::Speech& sp = speech();
    if (sp.speechSwitch == 0 || !sp.initialised) return;
    sp.stream.close();
    SPCH_stopAll();
    SPCH_shutdown();
    sp.initialised = false;
}

// The library's callback for each clip piece it chooses. It returns 0 on every path, also when the
// key is not in the clip table and nothing is played.
int AUDIO_onSpeechClip(const SpeechPlayRecord* record) {
    commentary::Speech& sp = speech();
    if (sp.speechSwitch == 0 || !record) return 0;
    const int32_t key = record->clipKey;
    int entry = -1;
    // A key usually tried first as its own index: key 12 is found at once if slot 12 holds key 12.
    // Otherwise the whole table is searched.
    if (key >= 0 && key < commentary::kClipTableEntries && sp.clips[key].key == key) entry = key;
    for (int i = 0; i < commentary::kClipTableEntries && entry < 0; ++i)
        if (sp.clips[i].key == key) entry = i;
    if (entry < 0) return 0;
    const int type = record->eventId & 0xFFFF;
    // Type 83 gets silence in front as well as behind, and it is the point where the pending
    // subject becomes the current one.
    if (type == 83) {
        sp.stream.play(sp.dataPath, sp.silenceOffset);
        AiAudioState& ai = AiAUDIO_state();
        // The old subject must be saved before the next line overwrites it.
        ai.previousSubject = ai.currentSubject;
        ai.currentSubject = ai.pendingSubject;
        ai.currentSubjectFlag = ai.pendingSubjectFlag;
        ai.sentenceStartTick = uint32_t(AI::MATCH_state().tick);
    }
    // The entry gives the clip's place in the archive and the record the offset of this piece
    // within it.
    sp.stream.play(sp.dataPath, int(uint32_t(sp.clips[entry].dataOffset) + record->offset));
    // Type 94 gets no silence behind it, so whatever is streamed next follows directly.
    if (type != 94) sp.stream.play(sp.dataPath, sp.silenceOffset);
    if (commentary::gClipObserver) commentary::gClipObserver(type, key);
    sp.clipPlaying = true;
    // Event 189 marks the start of a clip and is fired only if the stream can be heard; 190 marks
    // the end.
    if (sp.stream.getVolume() > 0) MatchEventBus::Fire(189);
    return 0;
}

void AUDIO_serviceSpeech() {
    commentary::Speech& sp = speech();
    if (sp.speechSwitch == 0 || !sp.initialised) return;
    // The library is served only when the stream is running out, so at most a little speech is
    // lined up ahead and a new line can still be chosen late.
    if (sp.stream.isNearEnd(500)) {
        if (sp.clipPlaying) {
            MatchEventBus::Fire(190);
            // Cleared so that 190 is fired once per clip, and before SPCH_service, which can start
            // the next clip and set the flag again.
            sp.clipPlaying = false;
        }
        // The radio station runs the same library in the menus; its queue is not ours to serve.
        if (SPCH_getDataCallback() == AUDIO_onSpeechClip) SPCH_service(0);
    }
    if (!sp.paused) {
        // Applied on every call while not paused, which is how a change made by
        // AUDIO_setSpeechVolume reaches the stream.
        sp.stream.setVolume(sp.volume, 0);
    } else if (sp.clipPlaying && sp.stream.getVolume() == 0) {
        // When paused, the stream is stopped only after the fade begun by AUDIO_pauseCommentary
        // has reached zero.
        sp.stream.stop();
    }
    // Counts service calls, not time, and goes on counting during a pause.
    if (sp.earlyWindow < 1600) ++sp.earlyWindow;
}

// With the match clock held, the current speech is neither faded nor stopped; only the paused flag
// is set.
void AUDIO_pauseCommentary() {
    commentary::Speech& sp = speech();
    if (sp.speechSwitch == 0) return;
    if (!commentary::clockHeld()) {
        sp.stream.setVolume(0, 2000);
        SPCH_stopAll();
        MatchEventBus::Fire(190);
    }
    sp.paused = true;
}

void AUDIO_resumeCommentary() {
    commentary::Speech& sp = speech();
    if (sp.speechSwitch == 0) return;
    // With the clock held the clip in the stream may play on, though the library's requests are
    // dropped either way.
    if (!commentary::clockHeld()) sp.stream.stop();
    SPCH_stopAll();
    sp.stream.setVolume(sp.volume, 0);
    sp.paused = false;
}

void AUDIO_resetCommentary() {
    commentary::Speech& sp = speech();
    if (sp.speechSwitch == 0) return;
    sp.clipPlaying = false;
    sp.stream.stop();
    SPCH_stopAll();
    // Moves the seed on so that the choices differ after each reset: 500 becomes 837, then 1174.
    sp.seed += 337;
    SPCH_setSeed(sp.seed);
    // Reopens the early window, so the short urgent list applies again until 1600 service calls or
    // an urgent line.
    sp.earlyWindow = 0;
    sp.lastType = -1;
    sp.lastFirstArgument = -1;
}

void AUDIO_setSpeechVolume(int percent) {
    commentary::Speech& sp = speech();
    // A setting of 90 at 50 percent gives 45. A setting of 127 at 150 percent gives 190, which is
    // clamped to 127.
    const int v =
        int(double(SettingsDatabase::Instance().GetInt("SPEECH_VOLUME")) * percent * 0.01);
    sp.volume = std::clamp(v, 0, 127);
}

// Only the first eight characters count and case is ignored; null gives false.
bool AUDIO_isPlayerNameClip(const char* name) {
    return name && strncasecmp(name, "players/", 8) == 0;
}

CommentaryStatus AUDIO_commentaryStatus() {
    const commentary::Speech& sp = speech();
    CommentaryStatus s{};
    s.speechOn = sp.speechSwitch != 0;
    s.bankLoaded = sp.bank != nullptr;
    s.language = sp.language;
    // A key of -1 marks an empty slot, so only filled ones are counted.
    for (const commentary::ClipEntry& e : sp.clips)
        s.clips += e.key != -1 ? 1 : 0;
    s.silenceOffset = sp.silenceOffset;
    s.seed = sp.seed;
    s.earlyWindow = sp.earlyWindow;
    s.lastType = sp.lastType;
    s.lastFirstArgument = sp.lastFirstArgument;
    s.clipPlaying = sp.clipPlaying;
    s.paused = sp.paused;
    s.volume = sp.volume;
    return s;
}

AUDIO_StreamChannel& AUDIO_commentaryStream() {
    return speech().stream;
}
