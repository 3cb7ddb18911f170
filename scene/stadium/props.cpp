/*
 * Keeps the small moving parts of the match scene up to date: each init or bind call stores
 * borrowed scene pointers or resets cached values, and the matching update or pre-render call
 * turns world, clock or timer values into texture offsets, shadow matrices, digit texts and frame
 * tags. The boards need ADBOARD_bindParts before an update has any effect, and ADBOARD_free drops
 * every pointer into the models. The clock and the flags cache what they last produced, so they
 * rewrite their output only when a value changes or a wait runs out.
 */
#include "scene/stadium/props.h"

#include "gfx/model/model.h"
#include "match/match_state.h"
#include "platform/maths.h"
#include "platform/small_helpers.h"
#include "platform/timer.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/stadium/light_man.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

// Copies of the slots' pointers, index for index. They point into model data that is not owned
// here, and ADBOARD_free sets them back to null.
float* gRmadUVOffset0[kAdboardSlots];
float* gRmadUVOffset1[kAdboardSlots];

namespace props {

// Owned array of kAdboardSlots entries, or null. Null is also how ADBOARD_updateAt knows that
// nothing is bound.
AdboardSlot* gSlots = nullptr;

SGRObject* gBallNode = nullptr;
TextureGroup* gBallTextures = nullptr;

// The buffers have room for three minute digits or two digits of seconds or score, plus the end
// mark. The last values tell RMCLOCK_preRender whether a text is stale; -1 can't match the clamped
// seconds, so it forces a rebuild.
struct ClockStrings {
    char minutes[4], seconds[3], homeScore[3], awayScore[3];
    int32_t lastSeconds = -1, lastHomeScore = -1, lastAwayScore = -1;
};
ClockStrings gClock = {"0", "00", "0", "0"};

struct CornerState {
    int32_t frame = 0;
    uint32_t nextChange = 0;
    // Set at start-up: nothing animates before a scene has placed the flags.
    uint8_t gate = 1;
};
CornerState gCorner;

// Decimal digits (0..9 each) into text; the caller's buffer holds them and the end.
void digitsText(char* out, std::initializer_list<int> digits) {
    for (int d : digits)
        *out++ = char('0' + d);
    *out = '\0';
}

// Negative scores show as 0 and only the last two digits are kept, so the text fits three bytes:
// 12 gives "12", while 107 leaves 7 and gives "7".
void scoreText(int score, char* out) {
    const int s = std::max(score, 0) % 100;
    if (s / 10 > 0)
        digitsText(out, {s / 10, s % 10});
    else
        digitsText(out, {s});
}

} // namespace props

// ---- Advertising boards ----------------------------------------------------------------------

void ADBOARD_bindParts(SGRPart* const* parts, int count) {
    // Freeing first lets the boards be bound again without leaking the old array or leaving old
    // pointers in the two global tables.
    ADBOARD_free();
    // The empty parentheses zero the array, so a slot that finds no coordinate keeps null pointers
    // and is skipped by the update.
    props::gSlots = new AdboardSlot[kAdboardSlots]();
    int taken0 = 0, taken1 = 0;
    for (int p = 0; p < count; ++p) {
        const QVGL::Model* model = parts[p] ? parts[p]->model : nullptr;
        const QVGL::ModelObject* list = model ? model->objects.get() : nullptr;
        // Only the low 28 bits of objectCount are taken as the number of entries.
        const uint32_t n = list ? model->objectCount & 0x0FFFFFFFu : 0;
        for (uint32_t i = 0; i < n; ++i) {
            const char* name = list[i].name.get();
            float* value = static_cast<float*>(list[i].object.get());
            if (!name || !value) continue;
            // The two counters advance separately across all parts: the third UVOffset0 found
            // shares slot 2 with the third UVOffset1 found, whatever their full names. Matches
            // beyond the last slot are ignored.
            if (taken0 < kAdboardSlots && SYS_wildcardmatch(name, "Coordinate4::*::UVOffset0"))
                props::gSlots[taken0++].uv0 = value;
            else if (taken1 < kAdboardSlots && SYS_wildcardmatch(name, "Coordinate4::*::UVOffset1"))
                props::gSlots[taken1++].uv1 = value;
        }
    }
    for (int i = 0; i < kAdboardSlots; ++i) {
        AdboardSlot& s = props::gSlots[i];
        s.enabled = 1;
        s.frameCount = 3;
        s.frame = 0;
        s.state = 0;
        gRmadUVOffset0[i] = s.uv0;
        gRmadUVOffset1[i] = s.uv1;
    }
}

void ADBOARD_init(SGRObject* stadium) {
    ADBOARD_bindParts(stadium ? stadium->parts : nullptr, stadium ? stadium->partCount : 0);
}

// Each slot cycles through restart, scroll and hold. With three frames and a start at 1000, time
// 1060 gives p = 0.5 and v = 0.5 / 3 = 0.167. The first update after 1120 snaps v to 1/3, moves on
// to frame 1 and holds; the first one after 1900 sets state 0, and the update after that starts
// the next scroll.
void ADBOARD_updateAt(int32_t time) {
    if (!props::gSlots) return;
    const int storyType = SettingsDatabase::Instance().GetInt("STORY/STORY_GAME_TYPE");
    for (int i = 0; i < kAdboardSlots; ++i) {
        AdboardSlot& s = props::gSlots[i];
        // Both layers move together, so a slot with only one of them bound stays still.
        if (!s.uv0 || !s.uv1) continue;
        // A restart falls through into the scrolling step of the same update, where p is 0 and v
        // is the start of the current frame.
        if (s.state == 0) {
            s.start = time;
            s.scrollTime = 120;
            s.holdTime = 900;
            s.uv0[0] = s.uv1[0] = 0.0f;
            s.state = 1;
        }
        if (s.state == 1) {
            // In the story's special game types the boards stand still.
            if (storyType == 1 || storyType == 2) continue;
            const float p = float(time - s.start) / float(s.scrollTime);
            const float g = 1.0f / float(s.frameCount);
            s.uv0[1] = (p + float(s.frame)) * g;
            // A late update can overshoot the end, so the offset is set to the exact frame
            // boundary. After the last frame v rests at 1 and the index returns to 0, which makes
            // the next scroll start from v = 0.
            if (p > 1.0f) {
                s.uv0[1] = g * float(s.frame + 1);
                s.frame = s.frame + 1 >= s.frameCount ? 0 : s.frame + 1;
                s.state = 2;
            } else if (p < 0.0f) {
                // Time can lie before the start, for instance when the source changes between
                // match tick and replay time. The board then goes back to the beginning of its
                // frame and holds.
                s.uv0[1] = g * float(s.frame);
                s.state = 2;
            }
            s.uv1[1] = s.uv0[1];
        } else if (s.state == 2) {
            // The hold is measured from the start of the scroll, so 900 includes the 120 spent
            // scrolling.
            if (time - s.start > s.holdTime) s.state = 0;
        }
    }
}

void ADBOARD_update() {
    const StadiumHooks& h = STADIUM_hooks();
    // The replay hooks are optional: without replayPlaying the match tick is used, and a replay
    // without replayTime runs at time 0.
    const bool replay = h.replayPlaying && h.replayPlaying();
    ADBOARD_updateAt(replay ? int32_t(h.replayTime ? h.replayTime() : 0.0f)
                            : AI::MATCH_state().tick);
}

void ADBOARD_free() {
    delete[] props::gSlots;
    props::gSlots = nullptr;
    for (int i = 0; i < kAdboardSlots; ++i)
        gRmadUVOffset0[i] = gRmadUVOffset1[i] = nullptr;
}

AdboardSlot* ADBOARD_slots() {
    return props::gSlots;
}

// ---- Ball ------------------------------------------------------------------------------------

void RMBALL_init(SGRObject* node, void*) {
    props::gBallNode = node;
    props::gBallTextures = node ? SGR_getTextureSet(node, 0) : nullptr;
}

void RMBALL_preRender(SGRObject* node, void*) {
    WVBall& ball = gWVWorld.ball;
    const float position[3] = {ball.position.x, ball.position.y, ball.position.z};
    const bool beach = SettingsDatabase::Instance().GetInt("AI_UNLOCK/BEACH_BALL") != 0;
    for (int i = 0; i < 4; ++i) {
        // Each of the four shadows has its own flag, and the matrix of one that is not drawn is
        // left as it was.
        if (!ball.bDrawShadow[i]) continue;
        MATCHSETUP_buildShadowMatrixAt(i, position, &ball.shadowTransform[i]);
        if (beach) {
            // The beach ball is three times the size: so is its shadow.
            Matrix44 scale, shadow = ball.shadowTransform[i];
            // The local copy made above is the input here, so the product can be written to
            // shadowTransform without overwriting its own operand.
            MATRIX_identity(&scale);
            scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = 3.0f;
            MATRIX_multiply(&scale, &shadow, &ball.shadowTransform[i]);
        }
    }
    const float* block = RMLIGHT_lightModel(ball.position, -1.0f, 1);
    if (node) SGR_setObjectLights(node, block, 0.76f, -1);
}

void RMBALL_purge(SGRObject*, void*) {
    props::gBallNode = nullptr;
    props::gBallTextures = nullptr;
}

SGRObject* RMBALL_getNode() {
    return props::gBallNode;
}

void* RMBALL_getNodeModel(int index) {
    return props::gBallNode ? SGR_getPart(props::gBallNode, index) : nullptr;
}

// ---- Clock -----------------------------------------------------------------------------------

void RMCLOCK_init(SGRObject*, void*) {
    // The texts keep their old digits until the next pre-render with the radar shown rebuilds
    // them.
    props::gClock.lastSeconds = props::gClock.lastHomeScore = props::gClock.lastAwayScore = -1;
}

void RMCLOCK_preRender(SGRObject*, void*) {
    const WVHud& hud = gWVWorld.hud;
    // While the radar is hidden neither the texts nor the last values change, so a score or time
    // change in between is picked up once it shows again.
    if (!hud.bShowRadar) return;
    props::ClockStrings& c = props::gClock;
    // A clock below zero shows zero rather than minus signs in the digits.
    const int secs = std::max(hud.nClockSeconds, 0);
    if (secs != c.lastSeconds) {
        // Leading zeros are dropped from the minutes: 5405 seconds gives digits 0, 9, 0 and the
        // text "90", while 6125 gives 1, 0, 2 and "102". The hundreds digit wraps after 999
        // minutes.
        const int d2 = (secs / 6000) % 10, d1 = (secs / 600) % 10, d0 = (secs / 60) % 10;
        if (d2 >= 1)
            props::digitsText(c.minutes, {d2, d1, d0});
        else if (d1 >= 1)
            props::digitsText(c.minutes, {d1, d0});
        else
            props::digitsText(c.minutes, {d0});
        // The seconds always have two digits. Since 60 is a multiple of ten, secs % 10 is already
        // the right last digit: 5405 gives "05".
        props::digitsText(c.seconds, {secs % 60 / 10, secs % 10});
        c.lastSeconds = secs;
    }
    const int home = hud.team[0].nScore, away = hud.team[1].nScore;
    if (home != c.lastHomeScore || away != c.lastAwayScore) {
        props::scoreText(home, c.homeScore);
        props::scoreText(away, c.awayScore);
        c.lastHomeScore = home;
        c.lastAwayScore = away;
    }
}

// This and the other text getters return the static buffer itself: the pointer stays valid, but
// its contents change with later pre-renders.
const char* RMCLOCK_getHomeScoreText() {
    return props::gClock.homeScore;
}
const char* RMCLOCK_getAwayScoreText() {
    return props::gClock.awayScore;
}
const char* RMCLOCK_getMinutesText() {
    return props::gClock.minutes;
}
const char* RMCLOCK_getSecondsText() {
    return props::gClock.seconds;
}

// ---- Corner flags ----------------------------------------------------------------------------

int32_t RMCORNER_frameTag(int frame) {
    // The mask wraps any frame number into 0..3, so frame 5 gives 'b'. Frame 0 packs to
    // 0x61676C66.
    const char first = char('a' + (frame & 3));
    return int32_t(uint32_t(uint8_t(first)) << 24 | uint32_t('g') << 16 | uint32_t('l') << 8 |
                   uint32_t('f'));
}

void RMCORNER_init(SGRObject*, void*) {
    if (SettingsDatabase::Instance().GetInt("RMCONFIG_DATA/CORNERFLAGS_DISABLED") != 0) {
        // Nothing is placed, so nothing flutters.
        props::gCorner.gate = 1;
        return;
    }
    static const float kSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    // The pitch is centred on the origin, so half the width and half the length, with the signs
    // above, reach the four corners.
    const float hw = gWVWorld.pitch.fFieldWidth / 2.0f, hl = gWVWorld.pitch.fFieldLength / 2.0f;
    for (int i = 0; i < 4; ++i) {
        WVCornerFlag& f = gWVWorld.cornerFlags[i];
        f.position[0] = kSigns[i][0] * hw;
        f.position[1] = 0.0f;
        f.position[2] = kSigns[i][1] * hl;
        f.position[3] = 1.0f;
        f.nAnimationFrame = RMCORNER_frameTag(0);
        Matrix44 identity, turned;
        MATRIX_identity(&identity);
        const float angle = -0.25f;
        MATH_matrixRotateX(&identity, &angle, &turned);
        const Vector3 at{f.position[0], f.position[1], f.position[2]};
        MATH_matrixMulTranslation(&turned, &at, &f.transform);
    }
    props::gCorner.frame = 0;
    props::gCorner.nextChange = 0;
    // The placed flags flutter.
    props::gCorner.gate = 0;
}

void RMCORNER_preRender(SGRObject*, void*) {
    props::CornerState& c = props::gCorner;
    if (c.gate) return;
    const uint32_t now = TIMER_getcount();
    // The signed difference keeps the wait correct when the counter wraps: with nextChange at
    // 0xFFFFFFFB and now at 5, the difference is 10 and the step is due.
    if (int32_t(now - c.nextChange) < 0) return;
    // The next change counts from now and not from the missed time, so a long pause costs one step
    // instead of a burst of them.
    c.nextChange = now + 10;
    c.frame = (c.frame + 1) % 4;
    for (WVCornerFlag& f : gWVWorld.cornerFlags)
        f.nAnimationFrame = RMCORNER_frameTag(c.frame);
}

bool RMCORNER_isAnimating() {
    return props::gCorner.gate == 0;
}

void RMCORNER_resetForTests() {
    props::gCorner = props::CornerState{};
}
