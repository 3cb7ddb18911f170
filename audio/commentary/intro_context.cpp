// The introduction of the match: twelve context words (the tie so far, the competition and its
// round, the sides' strength, the kind of stage, the floodlights) from which the speech bank
// picks the opening phrases; and the scripted commentary cues of event 186.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"

#include "gamedb/game_mode_hooks.h"
#include "gamedb/match_context.h"
#include "match/event_bus.h"
#include "match/match_state.h"

#include <cstring>

namespace intro_context {

// AiAUDIO_buildIntro clears the whole array and then fills every word except 3 and 4, which
// therefore stay 0. AiAUDIO_introWords hands out a pointer to this same storage, so a reader sees
// the values of the latest build.
int32_t gIntro[AIAUDIO_INTRO_WORDS];

const MatchContext* context() {
    return MATCHCONTEXT_get();
}

// A first-leg goal count the context does not know.
constexpr int kUnknownGoals = 255;

} // namespace intro_context

bool AiAUDIO_isKnockoutMatch() {
    const MatchContext* c = intro_context::context();
    return c && c->stageKind == 2;
}

// One bit per outcome of the first leg: 1 when the home count is higher, 2 when the away count is,
// and for a draw 16 at 0-0, 4 at 1-1 and 8 from 2-2 up. So 2-1 gives 1 and 3-3 gives 8. It is 0
// outside a second leg.
uint32_t AiAUDIO_ctxEarlierResult() {
    const MatchContext* c = intro_context::context();
    if (!c || !(AiAUDIO_isKnockoutMatch() || AiAUDIO_isGameMode7()) || c->legs != 2) return 0;
    int a = c->homeFirstLegGoals, b = c->awayFirstLegGoals;
    // A story's own record of the earlier match stands in for the context's when it has both.
    if (STORY_isActive()) {
        // Both start at -1, so a missing hook, or one that fills only one score, leaves the
        // context's goals in use.
        int first = -1, second = -1;
        const GameModeHooks& h = GAMEDB_modeHooks();
        if (h.storyLegScores) h.storyLegScores(&first, &second);
        // The story's pair goes in crosswise: first 1 and second 3 become a = 3, b = 1, which
        // gives word 1.
        if (first >= 0 && second >= 0) a = second, b = first;
    }
    // Tested after the story's scores have had their turn, so these can still give a result when
    // the context's goals are unknown.
    if (a < 0 || b < 0 || a == intro_context::kUnknownGoals || b == intro_context::kUnknownGoals)
        return 0;
    uint32_t w = b < a ? 0x1 : a < b ? 0x2 : 0;
    if (a == b) w |= a == 1 ? 0x4 : a == 0 ? 0x10 : 0x8;
    return w;
}

uint32_t AiAUDIO_ctxCompetition() {
    const MatchContext* c = intro_context::context();
    // Answered before the null check on the context, so mode 7 without a context still yields 512.
    if (AiAUDIO_isGameMode7()) return c && c->legs == 2 ? 1024 : 512;
    if (!c || !AiAUDIO_isKnockoutMatch()) return 0;
    const int opening = AiAUDIO_getUserSide() == 1 ? c->awayOpening : c->homeOpening;
    // The round values added below are all even, which keeps bit 0 free for the opening: round 4,
    // leg 2 with opening 2 gives 1 + 8192 = 8193.
    uint32_t w = opening == 2 ? 1 : 0;
    const int leg = c->legs;
    switch (c->round) {
    case 1:
        return w + 2;
    case 2: {
        static constexpr uint32_t kGame[] = {4, 8, 16, 32, 64, 128};
        const int g = c->homeGamesPlayed;
        // Three games played picks 32; a count outside 0..5 adds nothing rather than reading past
        // the table.
        return w + (g >= 0 && g <= 5 ? kGame[g] : 0);
    }
    case 3:
        return w + (leg == 1 ? 512 : leg == 2 ? 1024 : 256);
    case 4:
        return w + (leg == 1 ? 4096 : leg == 2 ? 8192 : 2048);
    case 5:
        return w + (leg == 1 ? 0x8000 : leg == 2 ? 0x10000 : 0x4000);
    case 6:
        return w + (leg == 1 ? 0x40000 : leg == 2 ? 0x80000 : 0x20000);
    default:
        return w + 256;
    }
}

// The story's bits are returned even without a knockout match. The round value is added, not ORed,
// so a stage word that already held one of the bits 0x20..0x100 would carry into the next one.
uint32_t AiAUDIO_ctxRound() {
    const MatchContext* c = intro_context::context();
    const uint32_t stage = STORY_isActive() ? uint32_t(STORY_getStageBits()) : 0;
    if (!c || !AiAUDIO_isKnockoutMatch()) return stage;
    return stage + (c->round == 4 ? 0x40 : c->round == 5 ? 0x80 : c->round == 6 ? 0x100 : 0x20);
}

uint32_t AiAUDIO_ctxQualification() {
    const MatchContext* c = intro_context::context();
    if (!c || !AiAUDIO_isKnockoutMatch()) return 0;
    const int side = AiAUDIO_getUserSide() == 1 ? 1 : 0;
    const int status = c->qualificationStatus[side], mode = c->qualificationMode[side];
    // Status fills the low two bits, with anything other than 0 or 1 counted as 2, and mode adds 4
    // or 8 on top: status 3 with mode 1 gives 6.
    uint32_t w = status == 0 || status == 1 ? uint32_t(status) : 2;
    if (mode == 1)
        w += 4;
    else if (mode != 0)
        w += 8;
    return w;
}

uint32_t AiAUDIO_ctxStrength() {
    const MatchContext* c = intro_context::context();
    const int h = c ? c->strength[0] : 0, a = c ? c->strength[1] : 0;
    // A lead of one still counts as even: 5 against 4 gives 1, 5 against 3 gives 2, 3 against 5
    // gives 4. Without a context both are 0, so the answer is 1.
    return a + 1 < h ? 2 : h + 1 < a ? 4 : 1;
}

void AiAUDIO_buildIntro() {
    int32_t* w = intro_context::gIntro;
    std::memset(w, 0, sizeof intro_context::gIntro);
    const MatchContext* c = intro_context::context();
    w[0] = int32_t(AiAUDIO_ctxEarlierResult());
    w[1] = int32_t(AiAUDIO_ctxCompetition());
    w[2] = int32_t(AiAUDIO_ctxQualification());
    w[5] = int32_t(AiAUDIO_ctxRound());
    w[6] = int32_t(AiAUDIO_ctxStrength());
    // The order decides which source wins: an active story comes before mode 7, and only then does
    // the stage kind count. A missing context is treated as kind 0 and gives 1.
    if (STORY_isActive()) {
        w[7] = STORY_getModeBits();
    } else if (AiAUDIO_isGameMode7()) {
        w[7] = 32;
    } else {
        const int kind = c ? c->stageKind : 0;
        w[7] = kind == 0 ? 1 : kind == 1 ? 2 : kind == 2 ? 4 : 8;
    }
    w[8] = STORY_getHomeAwayBits();
    w[9] = STORY_getEventBits();
    w[10] = STORY_getGroupBits();
    w[11] = AiAUDIO_getSetting("LIGHTING", 0) == 2 ? 4 : 1;
}

const int32_t* AiAUDIO_introWords() {
    return intro_context::gIntro;
}

void AiAUDIO_postIntro() {
    AiAudioState& s = AiAUDIO_state();
    if (s.introPosted && AI::MATCH_state().period != 0) return;
    s.introPosted = 1;
    // Goes out ahead of the intro words, and only when the stage asks for a line of its own.
    if (const int line = STORY_getStageLineBit()) AUDIO_postSpeechEvent(118, 1, line);
    AiAUDIO_buildIntro();
    AUDIO_postSpeechEventArray(94, AIAUDIO_INTRO_WORDS, intro_context::gIntro);
}

void AiAUDIO_onScriptedCue(int, const void* payload) {
    int32_t value = 0;
    // Only the payload's first four bytes are read. Without a payload the value stays 0, so the
    // cue acts as case 0 and posts the introduction.
    if (payload) std::memcpy(&value, payload, sizeof value);
    const AiAudioAnalysers& an = AiAUDIO_analysers();
    switch (value) {
    case 0:
        AiAUDIO_postIntro();
        break;
    case 1:
        if (an.onCardShown) an.onCardShown();
        break;
    case 2:
        if (an.onSecondBooking) an.onSecondBooking();
        break;
    case 3:
        AUDIO_postSpeechEvent(69, 4, 1, 16, 0, 0);
        break;
    case 34:
        AUDIO_postSpeechEvent(124, 2, STORY_getSideBits(), int32_t(0x80000000u));
        break;
    default:
        break;
    }
}
