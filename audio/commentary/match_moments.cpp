// The match moment: one shared value, the setting "MOMENT_TYPE", that marks the next seconds as
// special (a story objective, a set piece). Whoever changes it, through these calls or by
// writing the key, the rest of the game hears of it: event 198 with the new type, or event 199
// when the moment is over.
#include "audio/commentary/match_audio.h"
#include "audio/match_audio_services.h"

#include "gamedb/game_mode_hooks.h"
#include "gamedb/story_record.h"
#include "match/event_bus.h"
#include "match/rules/referee.h"
#include "match/match_state.h"
#include "platform/maths.h"
#include "system/settings_database.h"

#include <cstring>

namespace match_moments {

int gMomentType = 0;
int gAnnouncedMoment = 0; // the type the game was last told of
bool gMomentBound = false;
uint8_t gMomentGiven[7];

void announceMoment(int value) {
    if (value == gAnnouncedMoment) return;
    gAnnouncedMoment = value;
    if (value == 0) {
        MatchEventBus::Fire(199);
    } else {
        const int32_t payload = value;
        MatchEventBus::Fire(198, &payload, int(sizeof payload));
    }
}

int onMomentWritten(const char*, SettingsValue, int) {
    announceMoment(gMomentType);
    return 0;
}

void bindMoment() {
    if (gMomentBound) return;
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.BindInt("MOMENT_TYPE", &gMomentType);
    db.SetWriteCallback("MOMENT_TYPE", &onMomentWritten);
    gAnnouncedMoment = gMomentType;
    gMomentBound = true;
}

// The current set piece, from the presentation (none: open play of nobody, class 0).
void noSetPiece(int* side, int* value, int* kind) {
    *side = *value = 0;
    *kind = -1;
}
void (*gSetPieceSource)(int*, int*, int*) = &noSetPiece;

void setMomentClass(int cls) {
    STORY_setMomentType(cls);
    gMomentGiven[cls] = 1;
}

// A replay or a set piece about to be shown: a moment for the focus team now and then, and in a
// story the moment an open objective is waiting for.
void checkMoment() {
    int side = 0, value = 0, kind = -1;
    gSetPieceSource(&side, &value, &kind);
    const int cls = AiAUDIO_momentClass(kind, side);
    if (cls <= 0 || cls > 6) return;
    if (!STORY_isActive()) {
        // The commentary's own generator: the match's replay-safe one must not depend on what
        // the presentation shows.
        if (RAND_next() % 100 < 10) setMomentClass(cls);
        return;
    }
    const GameModeHooks& h = GAMEDB_modeHooks();
    const int eventKind = h.storyCurrentEventType ? h.storyCurrentEventType() : 0;
    if (eventKind == 26 && cls == 1) {
        setMomentClass(cls);
        return;
    }
    if (gMomentGiven[cls]) return;
    const StoryRecord* r = h.storyRecord ? h.storyRecord() : nullptr;
    if (!r) return;
    // Classes 2, 4 and 5 wait for an objective whose condition does not hold yet (a chance to
    // meet it); the others for one that holds (a chance to keep it).
    const int32_t holds = cls == 2 || cls == 4 || cls == 5 ? 0 : 1;
    for (int i = 0; i < r->objectiveCount && i < STORY_MAX_OBJECTIVES; ++i) {
        const StoryObjective& o = r->objectives[i];
        if (STORY_objectiveMomentClass(o.kind, cls) == cls && (o.holds != 0) == (holds != 0)) {
            setMomentClass(cls);
            return;
        }
    }
}

void onMomentEvents(int id, const void* payload) {
    int32_t value = 0;
    if (payload) std::memcpy(&value, payload, sizeof value);
    switch (id) {
    case 29:
        std::memset(gMomentGiven, 0, sizeof gMomentGiven);
        break;
    case 141:
        checkMoment();
        break;
    case 142:
        STORY_setMomentType(0);
        break;
    case 186:
        if (value == 'D') STORY_setMomentType(0);
        if (value == 'C') STORY_setMomentType(6);
        break;
    default:
        break;
    }
}

} // namespace match_moments

int STORY_getMomentType() {
    match_moments::bindMoment();
    return match_moments::gMomentType;
}

void STORY_setMomentType(int value) {
    match_moments::bindMoment();
    if (value == match_moments::gMomentType) return;
    // The write reaches the bound variable and then the key's callback, which announces it.
    SettingsDatabase::Instance().SetInt("MOMENT_TYPE", value);
}

bool STORY_isMomentActive() {
    return STORY_getMomentType() != 0;
}

void STORY_registerMomentListeners() {
    AiAUDIO_subscribe(29, 0, &match_moments::onMomentEvents);
    AiAUDIO_subscribe(141, 0, &match_moments::onMomentEvents);
    AiAUDIO_subscribe(142, 0, &match_moments::onMomentEvents);
    AiAUDIO_subscribe(186, 4, &match_moments::onMomentEvents);
}

int AiAUDIO_momentClass(int kind, int side) {
    const bool focus = side == AiAUDIO_getUserSide();
    const bool marker = (AI::MATCH_state().holdFlags & AI::HOLD_RESTART_PENDING) != 0;
    if (kind == 0) return 5;
    if (kind == 5) return (focus != marker) ? 1 : 2;
    return 0;
}

void STORY_resetMomentsForTests() {
    match_moments::gMomentBound = false;
    match_moments::gMomentType = match_moments::gAnnouncedMoment = 0;
    std::memset(match_moments::gMomentGiven, 0, sizeof match_moments::gMomentGiven);
}

void STORY_setSetPieceSource(void (*source)(int* side, int* value, int* kind)) {
    match_moments::gSetPieceSource = source ? source : &match_moments::noSetPiece;
}
