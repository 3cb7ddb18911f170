// The single door through which commentary lines reach the speech library: whether commentary
// may speak, the event id of the loaded bank, which lines may cut off the current speech, and
// the deferred line that holds back ordinary ones.
#include "audio/commentary/commentary.h"
#include "audio/commentary/commentary_state.h"

#include "audio/stream_channel.h"
#include "gamedb/game_mode_hooks.h"
#include "match/match_state.h"
#include "sound/speech/spch.h"
#include "system/settings_database.h"

#include <cstdarg>
#include <initializer_list>

namespace {

// Has to equal the 1600 at which AUDIO_serviceSpeech stops counting. With a larger value here the
// count would never reach it, and the short urgent list would stay in force until an urgent line
// closed the window.
constexpr int kEarlyWindow = 1600;

bool isOneOf(int value, std::initializer_list<int> list) {
    for (int v : list)
        if (v == value) return true;
    return false;
}

// While the early window is open, type 2 is urgent but types such as 6, 68 and 119 are not; once
// it has closed this is reversed. Types 10, 16, 21, 84, 88, 101 and 115 are urgent in both.
bool isUrgent(int type, int earlyWindow) {
    if (earlyWindow < kEarlyWindow) return isOneOf(type, {2, 10, 16, 21, 84, 88, 101, 115});
    return isOneOf(type, {6, 10, 16, 21, 68, 69, 71, 72, 73, 75, 84, 88, 101, 115, 119, 120});
}

// The second argument must equal one of the three values exactly; a combination of their bits does
// not match.
bool isDeferredLine(int type, int count, const int32_t* a) {
    return type == 28 && count >= 2 && a[0] == 1 && isOneOf(a[1], {16, 0x20000, 0x4000000});
}

SpeechRequestObserver gSpeechObserver = nullptr;

} // namespace

void AUDIO_setSpeechRequestObserver(SpeechRequestObserver observer) {
    gSpeechObserver = observer;
}

bool AUDIO_isCommentarySuppressed() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (AI::MATCH_state().practiceMode != 0) return true;
    if (db.GetInt("SEASON_STORY_INITIALIZED") != 0 &&
        GAMEDB_modeHooks().storyCurrentEventType() == 1)
        return true;
    const int stadium = db.GetInt("STADIUM");
    return stadium == 38 || stadium == 39;
}

void AUDIO_postSpeechEventArray(int type, int count, const int32_t* args) {
    // The observer is told before the switch, bank and suppression checks, so it also sees
    // requests that are never spoken.
    if (gSpeechObserver) gSpeechObserver(type, count < 0 ? 0 : count > 15 ? 15 : count, args);
    commentary::Speech& sp = commentary::speech();
    if (sp.speechSwitch == 0 || !sp.bank) return;
    if (AUDIO_isCommentarySuppressed()) return;
    int bank = 0, group = 0;
    SPCH_getBankIds(sp.bank, &bank, &group);
    const int32_t eventId = SPCH_makeEventId(bank, group, type);
    if (count < 0) count = 0;
    if (count > 15) count = 15;
    // Zero-filled, so a[0] can be read below even when the line has no arguments.
    int32_t a[15] = {};
    for (int i = 0; i < count; ++i)
        a[i] = args[i];
    int posted = count;
    // Type 17 is posted without its last argument: three given, two posted.
    if (type == 17 && posted > 0) --posted;

    bool cutDue = false;
    const bool urgent = isUrgent(type, sp.earlyWindow);
    if (urgent) {
        // The first urgent line closes the window early, so the next line is already judged by the
        // longer list.
        if (sp.earlyWindow < kEarlyWindow) sp.earlyWindow = kEarlyWindow;
        // Speech that is about to end is left to finish and only the library is stopped; otherwise
        // the stream is to be cut as well.
        if (sp.stream.isEnding(1100))
            SPCH_stopAll();
        else
            cutDue = true;
    }

    AiAudioState& ai = AiAUDIO_state();
    // The next line to get this far uses up the pending state, whatever its type. The deferred
    // line itself keeps the bits and is posted; an ordinary line clears them and is dropped.
    if (ai.deferredLinePending == 1) {
        ai.deferredLinePending = 0;
        if (!isDeferredLine(type, count, a)) {
            ai.deferredLineBits = 0;
            // An urgent line is not swallowed by the deferred one it cancels: it goes on to be
            // posted, so a goal never cuts the speech and then stays silent.
            if (!urgent) return;
        }
    }

    bool cut = cutDue;
    if (type == 28) {
        if (sp.lastType == 102 && (sp.lastFirstArgument & (0x10 | 0x40 | 0x20000))) {
            sp.lastType = -1;
            cut = true;
        }
    } else if (type == 1 && count >= 2 && a[0] == 1 && (a[1] == 0x1000 || a[1] == 0x2000)) {
        // Type 1 is on neither urgent list, yet with these arguments it still cuts the speech.
        cut = true;
    } else if ((type == 2 && count >= 2 && a[0] == 0x100 && a[1] == 0x800000) ||
               (type == 21 && count >= 2 && a[0] == 1 && a[1] == 0x40) ||
               (type == 10 && count >= 1 &&
                isOneOf(a[0], {2, 4, 8, 0x10, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000}))) {
        // These urgent lines wait their turn instead. Type 10 with first argument 8 leaves the
        // stream running, while with 1 it cuts.
        cut = false;
    }
    if (cut) {
        // The stop has to come before the post below, or it would take the new line with it.
        sp.stream.stop();
        SPCH_stopAll();
    }
    SPCH_postCommandArray(eventId, posted, a);
    sp.lastType = type;
    if (posted != 0) sp.lastFirstArgument = a[0];
}

// Each argument is read as an int32_t, so callers must pass 32-bit integers, and at least as many
// as count says, up to 15.
void AUDIO_postSpeechEvent(int type, int count, ...) {
    int32_t a[15] = {};
    if (count > 15) count = 15;
    va_list list;
    va_start(list, count);
    for (int i = 0; i < count; ++i)
        a[i] = va_arg(list, int32_t);
    va_end(list);
    AUDIO_postSpeechEventArray(type, count, a);
}
