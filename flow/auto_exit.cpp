/*
 * Ends an unattended run after a set number of front-end or match passes, and holds the frame-time
 * logging and pinned scores used by such runs. AUTOEXIT_configure fills one shared record, each
 * pass start takes one from its count and restarts the frame count, and AUTOEXIT_countFrame
 * advances it. AUTOEXIT_checkFrame then tests that record and, once due, writes the reports and a
 * marker file and requests the quit. A pass must be announced before its frames are counted,
 * because the announcement sets the count to zero.
 */
#include "flow/auto_exit.h"

#include "flow/debug_trace.h"
#include "flow/front_end.h"
#include "match/match_stats.h"
#include "platform/error.h"
#include "platform/exit_list.h"
#include "platform/timer.h"
#include "system/memory_log.h"
#include "system/settings_database.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace auto_exit_detail {
// The kind of pass announced last. With kNoPass the exit can't fall due, even when both counts
// start at zero.
enum Mode { kNoPass = 0, kFrontEndPass = 1, kMatchPass = 2 };
struct Record {
    bool enabled = false;
    int frameCount = 0;
    int timeout = 0;
    int frontEndPassesLeft = 0;
    int matchPassesLeft = 0;
    int mode = kNoPass;
    // Set once the exit has fired: the remaining frames of the ending loop do not repeat it.
    bool fired = false;
};
Record gRecord;
uint32_t gLastFrameTimerCount = 0;
// Read at every frame: looked up only after the settings changed.
CachedIntSetting gNightRunInfo("DISPLAY_NIGHTRUN_INFO", 1);
CachedIntSetting gDumpFrameRate("DUMP_FRAMERATE_INFO", 1);
CachedIntSetting gSuperSoak("SUPER_SOAK");
CachedIntSetting gSuperSoakNilNil("SUPER_SOAK_NIL_NIL");
CachedIntSetting gSuperSoakRealScore("SUPER_SOAK_REAL_SCORE");
CachedIntSetting gRandomInput("RANDOM_INGAME_INPUT");
CachedIntSetting gSoakLooping("SOAK_LOOPING");
CachedIntSetting gSoakNeverending("SOAK_NEVERENDING_GAME");
} // namespace auto_exit_detail

using auto_exit_detail::gRecord;

void AUTOEXIT_configure(bool enabled, int frontEndPasses, int matchPasses, int timeoutFrames) {
    // Clears the mode, frame count and fired flag too, so a second configuration starts afresh.
    gRecord = {};
    gRecord.enabled = enabled;
    gRecord.frontEndPassesLeft = frontEndPasses;
    gRecord.matchPassesLeft = matchPasses;
    gRecord.timeout = timeoutFrames;
}

void AUTOEXIT_frontEndPass() {
    if (!gRecord.enabled) return;
    // Taken at the start of the pass, so 0 left means the last one is now running; further passes
    // go negative, hence the <= 0 tests.
    gRecord.frontEndPassesLeft -= 1;
    gRecord.mode = auto_exit_detail::kFrontEndPass;
    gRecord.frameCount = 0;
}

void AUTOEXIT_matchPass() {
    if (!gRecord.enabled) return;
    gRecord.matchPassesLeft -= 1;
    gRecord.mode = auto_exit_detail::kMatchPass;
    gRecord.frameCount = 0;
}

bool AUTOEXIT_countFrame() {
    if (gRecord.enabled) gRecord.frameCount += 1;
    return gRecord.enabled;
}

bool AUTOEXIT_isDue() {
    if (!gRecord.enabled || gRecord.fired) return false;
    bool passUsedUp =
        (gRecord.mode == auto_exit_detail::kFrontEndPass && gRecord.frontEndPassesLeft <= 0) ||
        (gRecord.mode == auto_exit_detail::kMatchPass && gRecord.matchPassesLeft <= 0);
    // Strictly greater: with a timeout of 2 the exit falls due on the third counted frame, with 0
    // on the first.
    return passUsedUp && gRecord.frameCount > gRecord.timeout;
}

bool AUTOEXIT_endsFrontEndPass() {
    return gRecord.enabled && gRecord.mode == auto_exit_detail::kFrontEndPass &&
           gRecord.frontEndPassesLeft <= 0;
}

bool AUTOEXIT_endsNextMatchPassAtOnce() {
    // Asked before AUTOEXIT_matchPass has taken its one, so a count of 1 here becomes 0 in the
    // coming pass.
    return gRecord.enabled && !gRecord.fired && gRecord.matchPassesLeft <= 1 &&
           gRecord.timeout <= 0;
}

void AUTOEXIT_writeFile(const char* fileName) {
    char path[256];
    std::snprintf(path, sizeof path, "%s", fileName);
    // An empty marker file, which whoever started the run waits for: a run that cannot leave it
    // says so and fails.
    std::FILE* f = std::fopen(path, "wb");
    // The close is tested as well, since buffered file errors can surface there; a null handle
    // never reaches fclose.
    if (!f || std::fclose(f) != 0) {
        PRINT_printf("AUTOEXIT - the marker %s cannot be written in the run folder: %s\n", path,
                     std::strerror(errno));
        SYS_setfailure(1);
    }
}

void AUTOEXIT_finish(const char* fileName) {
    // Set first, so AUTOEXIT_isDue answers false from here on.
    gRecord.fired = true;
    AUTOEXIT_writeFile(fileName);
    MEMLOG_end();
    BE_setQuitRequested();
}

void AUTOEXIT_checkFrame() {
    if (!AUTOEXIT_isDue()) return;
    MEMLOG_end();
    NIGHTRUN_report();
    DEBUG_trace("Autoexit shutdown");
    AUTOEXIT_finish("finished.txt");
}

void APP_logFrameTime() {
    using namespace auto_exit_detail;
    if (gNightRunInfo.Get() != 1 && gDumpFrameRate.Get() != 1) return;
    uint32_t now = TIMER_getcount();
    // Zero means no earlier frame, so the first call just stores its time. The unsigned difference
    // stays right when the counter wraps once.
    if (auto_exit_detail::gLastFrameTimerCount != 0)
        NIGHTRUN_record(now - auto_exit_detail::gLastFrameTimerCount);
    auto_exit_detail::gLastFrameTimerCount = now;
}

bool SOAK_pinScore() {
    using namespace auto_exit_detail;
    int home, away;
    // A soak run that asks for the matches' own scores exercises every score path (draws, extra
    // time, shoot-outs) instead of one pinned result.
    if (gSuperSoak.Get() && gSuperSoakRealScore.Get()) return false;
    // Tested before the general soak case, which would otherwise pin 1-0 instead of 0-0.
    if (gSuperSoak.Get() && gSuperSoakNilNil.Get()) {
        home = 0;
        away = 0;
    } else if (gSuperSoak.Get() ||
               (gRandomInput.Get() && (gSoakLooping.Get() || gSoakNeverending.Get()))) {
        home = 1;
        away = 0;
    } else {
        return false;
    }
    AI::MatchStatsBlock& stats = AI::STATS_get();
    stats.goals[0] = home;
    stats.goals[1] = away;
    return true;
}
