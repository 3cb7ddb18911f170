/*
 * Turns match events into effects, crowd reactions and loops. AUDIO_onMatchEvent reads raw
 * payloads by byte offset and hands each request to AUDIO_playMatchSound or the loop functions,
 * while AUDIO_updateMatchSounds runs what needs time to pass: player calls, delayed applause, the
 * boo window and the cooldowns. Both halves share gD, so a flag or countdown set by one event is
 * often used up by a later event or update. AUDIO_subscribeDispatcher has to run before events
 * arrive, and AUDIO_resetDispatcherFlags returns the shared state to its starting values.
 */
#include "audio/sound_dispatcher.h"

#include "audio/match_audio_services.h"
#include "audio/sound_banks.h"
#include "audio/sound_events.h"
#include "gamedb/match_context.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "platform/maths.h"
#include "system/settings_database.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace sound_dispatcher_detail {

// Applause promised for later, counted in calls of AUDIO_updateMatchSounds. The two fields are
// separate because a cancelled entry keeps counting down with pending false and then ends in
// silence.
struct DelayedApplause {
    int countdown;
    bool pending;
};

// The initial values here are also the reset values, since AUDIO_resetDispatcherFlags assigns a
// fresh Dispatcher. A new field needs an initialiser that suits the start of a match.
struct Dispatcher {
    bool keeperKick = false;
    bool skipNextDucker = false;
    bool loopsStarted = false;
    DelayedApplause applause[2] = {};
    // Far enough in the past that the first turnover of a match is not held back by the minimum
    // delay.
    int32_t lastTurnoverTick = -100000;
    int boosLeft = 0, booCountdown = 0;
    int32_t booPlayer = -1, rememberedPlayer = -1;
};
Dispatcher gD;

// These numbers are the crowd cases in the switch of AUDIO_playMatchSound, so the two must change
// together.
enum : int { kCheer = 21, kApplause = 22, kBoos = 23, kOhLong = 24, kOhShort = 25 };
// The order matters: AUDIO_playMatchSound adds the kind to AEV_KICK to find the event, so these
// follow the first fourteen rows of the event table.
enum : int {
    kKick = 0,
    kBounce,
    kChest,
    kHead,
    kCatch,
    kNet,
    kPass,
    kPost,
    kPunch,
    kSlide,
    kTrap,
    kWhistle,
    kCollision,
    kTransition
};

// Copied with memcpy because a payload is plain bytes, and reading it through a cast pointer would
// depend on alignment and type. The offset is in bytes, not words.
int32_t word(const void* p, int at) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + at, 4);
    return v;
}
float real(const void* p, int at) {
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + at, 4);
    return v;
}
uint8_t byteAt(const void* p, int at) {
    return static_cast<const uint8_t*>(p)[at];
}
AI::MatchPlayer* playerAt(const void* p, int at) {
    return AI::REF_playerOfHandle(word(p, at));
}
// With no player the result is -1, neither home nor away. Callers that test only for 0 therefore
// treat a missing player like an away one.
int sideOf(const AI::MatchPlayer* p) {
    return p ? p->side : -1;
}
int phase() {
    return AI::MATCH_state().phase;
}
int ballSpeed() {
    return int(AI::BALL_get().planarSpeed);
}
int dispatchSetting(const char* key) {
    return SettingsDatabase::Instance().GetInt(key);
}
// Read every tick: bound once, looked up by name again only when the settings change.
CachedIntSetting gPlayerCallsFrequency("PLAYER_CALLS_FREQUENCY");

void react(int kind, int level) {
    AUDIO_playMatchSound(kind, level);
}
void fadeChants() {
    CHANTS_fadeOnReaction(1);
}

// The distance a sound is posted with (its events take 0..500) for a distance in pitch units:
// in quarter yards (12 pitch units), so that 500 reaches across the ground from the camera (125
// yards) and a kick on the far touchline sounds further off than one below the camera. (In pitch
// units everything more than 10 yards from the camera would sound alike.)
int32_t heardDistance(int32_t pitchUnits) {
    // The division drops the remainder: 4500 pitch units become 375, and 6000 become 500, the top
    // of the range.
    return pitchUnits / 12;
}

// An effect (kinds 0..13) at a pitch point, with up to two arguments of its own.
void effectAt(int kind, float x, float z, int32_t c = 0, int32_t d = 0) {
    int32_t direction = 0, distance = 0;
    AUDIO_soundPosition(x, z, &direction, &distance);
    // Direction and distance take the first two argument places, so c and d become the third and
    // fourth. Arguments beyond the event's own count are dropped when the event is created.
    AUDIO_playMatchSound(kind, direction, heardDistance(distance), c, d);
}
void effectAtPayload(int kind, const void* p, int at, int32_t c = 0, int32_t d = 0) {
    // The point is stored as consecutive floats. Only the first and third are used, hence the step
    // of 8 bytes.
    effectAt(kind, real(p, at), real(p, at + 8), c, d);
}
void effectAtPlayer(int kind, const AI::MatchPlayer* player, int32_t c = 0, int32_t d = 0) {
    if (player) effectAt(kind, player->body.position.x, player->body.position.z, c, d);
}

int momentFlag() {
    return STORY_getMomentType() != 0 ? 1 : 0;
}

void startHomeGoalLoop() {
    if (!AUDIO_loopRunning(27)) AUDIO_startLoop(27, 2);
}

void fireDelayedNow() {
    for (DelayedApplause& a : gD.applause) {
        // The countdown is tested as well as pending, so applause cancelled by an away holder
        // still sounds if its time has not run out. When both entries qualify, the second request
        // falls inside the applause cooldown and is dropped.
        if (a.countdown != 0 || a.pending) react(kApplause, 2);
        a = DelayedApplause{};
    }
}

// A ball stopped at the end of the pitch (events 78 and 135): the crowd reacts by where the
// player stands. L is the line of his own third; a stop on his side of it (inside equal to his
// direction) is a defender's relief, a stop on the far side of the mirrored line a lesser one,
// and anything between passes without a sound.
void endLineReaction(const AI::MatchPlayer* player, bool strong) {
    // Suppose d is 1 and the line is at 2000. A player at z 3000 is in his own third and gets the
    // first reaction; at 0 he is past the line but not past -2000, so nothing sounds; at -2500 he
    // gets the lesser one. With d at 0 the comparisons are reversed.
    const int d = AI::MATCH_team(player->side).direction != 0 ? 1 : 0;
    const float line = AI::FIELD_get().thirdLineZs[d];
    const float z = player->body.position.z;
    const int inside = z - line >= 0.0f ? 1 : 0;
    if (d == inside) {
        if (player->side == 0)
            react(kCheer, strong ? 2 : 1);
        else
            react(kOhShort, 0);
        return;
    }
    const int inside2 = z + line >= 0.0f ? 1 : 0;
    if (d == inside2) return;
    if (player->side == 0)
        react(kCheer, 1);
    else
        react(kOhShort, 0);
}

// A result that decides the tie for the home side: one of its three goal thresholds (leading,
// level, trailing) is 0, so its supporters celebrate whenever the home side is played by a person.
bool homeTieDecided() {
    if (AI::MATCH_team(0).humanCount <= 0) return false;
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c) return false;
    for (const auto& row : c->outcome)
        if (row[0] == 0) return true;
    return false;
}

// Each slot is tested by itself, so a repeated call starts only what is missing. The rain loop
// also needs the weather setting to be 1.
void startLoops() {
    if (!AUDIO_loopRunning(17)) AUDIO_startLoop(17, EXCITE_pickInRange(0, 2));
    if (!AUDIO_loopRunning(18)) AUDIO_startLoop(18, EXCITE_pickInRange(0, 2));
    if (dispatchSetting("OPTIONS/WEATHER") == 1 && !AUDIO_loopRunning(19)) AUDIO_startLoop(19);
}

// A turnover sounds only with bit 0x1000 set, no role 0 player on the ball, and more than the
// configured delay since the last one that sounded. With a delay of 300 and a last tick of 1000,
// tick 1300 is silent and 1301 may sound.
void turnover(const void* p) {
    const AI::MatchPlayer* owner = AI::BALL_get().owner;
    if (owner && owner->role == 0) return;
    const int32_t flags = word(p, 16);
    if (!(flags & 0x1000)) return;
    const int32_t now = AI::MATCH_state().tick;
    if (now - gD.lastTurnoverTick <= SOUNDBANKS_turnoverDelay()) return;
    // Bit 0x400 is tested before 0x800, so a payload carrying both gets applause rather than a
    // cheer.
    if (flags & 0x400) {
        if (word(p, 20) == 0)
            react(kApplause, 2);
        else
            react(kOhShort, 1);
    } else if (flags & 0x800) {
        if (word(p, 20) == 0)
            react(kCheer, 2);
        else
            react(kOhShort, 1);
    } else {
        // Leaving here keeps lastTurnoverTick as it was, so a turnover that made no sound does not
        // delay the next one.
        return;
    }
    gD.lastTurnoverTick = now;
}

void kicked(const void* p) {
    const int32_t flags = word(p, 8);
    const float x = real(p, 24), z = real(p, 32);
    // The bits are tested in order of priority: a header wins over a pass, and a plain kick is
    // what remains. The last test compares the whole word, so 0x100 or 0x200 silences the kick
    // only when no other bit is set.
    if (flags & 8) {
        effectAt(kHead, x, z, 50, ballSpeed());
    } else if (flags & 2) {
        effectAt(kPass, x, z, word(p, 12));
    } else if (flags != 0x200 && flags != 0x100 && phase() != AI::PHASE_THROW_IN) {
        effectAt(kKick, x, z, word(p, 12), momentFlag());
        // Remembered for event 82, which stays quiet after a kick by a role 0 player. Headers,
        // passes and kicks without a known player leave the earlier value in place.
        if (const AI::MatchPlayer* kicker = playerAt(p, 0)) gD.keeperKick = kicker->role == 0;
    }
}

} // namespace sound_dispatcher_detail

using namespace sound_dispatcher_detail;

// At 1-1 with 900 zone ticks against 700 the home side counts as leading. When the ticks are equal
// too, the answer is false.
bool AUDIO_isHomeLeading() {
    const AI::MatchState& s = AI::MATCH_state();
    // Level scores: the side that has had more of the ball leads in the crowd's eyes.
    return s.goals[0] > s.goals[1] ||
           (s.goals[0] == s.goals[1] &&
            AI::STATS_side(0).zoneTicks[0] > AI::STATS_side(1).zoneTicks[0]);
}

void AUDIO_crowdBoo() {
    react(kBoos, 0);
    fadeChants();
}

void AUDIO_crowdLearnsHolder(int handle, int side) {
    sound_dispatcher_detail::Dispatcher& d = sound_dispatcher_detail::gD;
    // All four conditions are needed: a real handle, the player being booed, a boo left, and the
    // window run down to 0. The handle test keeps an unknown holder of -1 from matching the empty
    // booPlayer.
    if (handle >= 0 && handle == d.booPlayer && d.boosLeft > 0 && d.booCountdown == 0) {
        AUDIO_crowdBoo();
        --d.boosLeft;
        d.booCountdown = 360;
        // After the last boo both handles are forgotten, so a later decision needs a new event 59
        // before it can name a player.
        if (d.boosLeft == 0) d.booPlayer = d.rememberedPlayer = -1;
    }
    if (side != 1) return;
    // Only pending is cleared. The countdown runs on, and fireDelayedNow still accepts the entry
    // until it reaches 0.
    for (sound_dispatcher_detail::DelayedApplause& a : d.applause)
        if (a.countdown > 0) a.pending = false;
}

void AUDIO_crowdApplause() {
    react(kApplause, 2);
}

// Loops already playing are left alone. With loopsStarted false again, the next update that gets
// past its early return calls startLoops, which fills only the empty slots.
void AUDIO_resetDispatcherFlags() {
    gD = Dispatcher{};
    SOUNDBANKS_playerCallsCountdown() = 0;
    AUDIO_clearPauseHold();
    AUDIO_clearReactionCooldowns();
}

// The payload holds the player handle at 0, the kind of contact at 8, the flags at 20, the speed
// at 24 and the contact point from 28. The crowd reacts first, then the kind selects the effect.
void AUDIO_playContactSound(const void* p) {
    const AI::MatchPlayer* player = playerAt(p, 0);
    const int side = sideOf(player);
    const int32_t flags = word(p, 20);
    if (word(p, 12) == 0 && !(flags & 0x2000)) {
        if (side == 0) {
            react(kCheer, 0);
            react(kApplause, 2);
        } else if (side == 1) {
            react(kApplause, 0);
        }
    } else if (side != 0) {
        react(kOhShort, 2);
    } else {
        // The goal loop needs both the 0x2000 bit and phase 7. Without them a home contact on this
        // path still gets the cheer and applause.
        if ((flags & 0x2000) && phase() == 7) startHomeGoalLoop();
        react(kCheer, 2);
        react(kApplause, 2);
    }
    const int speed = int(real(p, 24));
    const float x = real(p, 28), z = real(p, 36);
    // Punches and kicks pass a fixed strength of 50 before their last argument, because those
    // events take four arguments. The catch, chest and trap events take the speed as their third.
    switch (word(p, 8)) {
    case 0:
    case 1:
    case 3:
    case 5:
        effectAt(kPunch, x, z, 50, speed);
        break;
    case 2:
    case 4:
        effectAt(kCatch, x, z, speed);
        break;
    case 6:
        effectAt(kKick, x, z, 50, momentFlag());
        break;
    case 7:
        effectAt(kChest, x, z, speed);
        break;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
        effectAt(kTrap, x, z, speed);
        break;
    default:
        break;
    }
}

// Cues for slots 29 and 30 come as start and stop codes. Two start codes share a slot and differ
// only in the variant, so 47 has no effect while the loop begun by 45 is still running.
void AUDIO_playNisCue(int code) {
    switch (code) {
    case 35:
        react(kCheer, 1);
        break;
    case 36:
        react(kBoos, 2);
        fadeChants();
        break;
    case 45:
    case 47:
        if (!AUDIO_loopRunning(29)) AUDIO_startLoop(29, code == 47 ? 1 : 0);
        break;
    case 46:
    case 48:
        AUDIO_stopLoop(29);
        break;
    case 49:
    case 51:
        if (!AUDIO_loopRunning(30)) AUDIO_startLoop(30, code == 51 ? 1 : 0);
        break;
    case 50:
    case 52:
        AUDIO_stopLoop(30);
        break;
    case 61:
        if (!AUDIO_loopRunning(32)) AUDIO_startLoop(32);
        break;
    case 62:
        // No running test is needed here, because AUDIO_startLoop returns the existing event when
        // the slot is occupied.
        AUDIO_startLoop(33);
        break;
    case 63:
        AUDIO_startLoop(34);
        break;
    case 64:
        AUDIO_startLoop(35);
        break;
    default:
        break;
    }
}

void AUDIO_onMatchEvent(int id, const void* p) {
    // Stands in for a missing payload, so each field then reads as 0. It is as large as the
    // biggest payload the bus allows, and offsets read below must stay within that size.
    static const uint8_t kZero[MatchEventBus::kMaxPayloadBytes] = {};
    if (!p) p = kZero;
    switch (id) {
    case 2:
        effectAtPayload(kWhistle, p, 56, 0);
        break;
    case 3:
        effectAtPayload(kWhistle, p, 0, word(p, 12) != 0 ? 1 : 2);
        if (AUDIO_isHomeLeading()) {
            react(kApplause, 2);
            if (word(p, 12) != 0) react(kCheer, 2);
        }
        break;
    case 7:
        if (phase() == AI::PHASE_IN_PLAY) react(kApplause, 2);
        break;
    case 12:
        if (SOUNDBANKS_enabled()) AUDIO_playFrontEndSound(0);
        break;
    case 21: {
        int limit = SOUNDBANKS_shotMissedDistance();
        // A configured distance below 3 is raised and written back. Both payload values must be
        // under the limit: with 3, the pair 2 and 2 draws a groan while 3 and 0 does not.
        if (limit < 3) SOUNDBANKS_setShotMissedDistance(limit = 3);
        if (word(p, 0) < limit && word(p, 4) < limit) {
            react(kOhShort, 2);
            fadeChants();
        }
        break;
    }
    case 28:
        effectAtPlayer(kCollision, playerAt(p, 0));
        break;
    case 30:
        // A non-zero second word starts nothing and leaves loopsStarted alone, so the update step
        // can still start the loops.
        if (word(p, 4) != 0) break;
        startLoops();
        if (SOUNDBANKS_trainingGround() || SOUNDBANKS_practice())
            if (!AUDIO_loopRunning(28))
                AUDIO_startLoop(28, dispatchSetting("STADIUM") == 39 ? 1 : 0);
        react(kApplause, 2);
        gD.loopsStarted = true;
        break;
    case 33:
        react(kApplause, 0);
        fadeChants();
        break;
    case 59:
        // Kept until a decision of 2 in event 114 makes this player the one to boo.
        gD.rememberedPlayer = word(p, 0);
        break;
    case 62:
    case 63:
        effectAtPayload(kWhistle, p, 56, 0);
        // Waiting applause is played now instead of running out its countdown.
        fireDelayedNow();
        if (id == 63) fadeChants();
        break;
    case 64:
        effectAtPayload(kWhistle, p, 56, 0);
        // In phase 7 the restart side decides: 1 starts the home goal loop and 0 draws a groan.
        // Waiting applause is brought forward only when neither case applies.
        if (phase() == 7 && AI::MATCH_state().restartSide == 1)
            startHomeGoalLoop();
        else if (phase() == 7 && AI::MATCH_state().restartSide == 0)
            react(kOhShort, 2);
        else
            fireDelayedNow();
        break;
    case 65:
    case 66:
        effectAtPayload(kPost, p, 4, int(real(p, 0)));
        react(kOhShort, 2);
        fadeChants();
        break;
    case 68:
        if (byteAt(p, 52) == 0)
            effectAtPayload(kBounce, p, 40, int(std::fabs(AI::BALL_get().velocity.y)));
        break;
    case 70:
        effectAtPayload(kNet, p, 4, int(real(p, 0)));
        break;
    case 78:
    case 135: {
        const AI::MatchPlayer* player = playerAt(p, 0);
        // State 44 plays the collision twice: once placed at the player and once at direction 0
        // and distance 0, whatever his position.
        if (player && player->state == 44) {
            effectAtPlayer(kCollision, player);
            AUDIO_playMatchSound(kCollision, 0, 0);
        }
        const int32_t flags = word(p, 8);
        // Either bit 2 or bit 4 brings a reaction, and bit 4 makes it the strong one.
        if (player && (flags & 6)) endLineReaction(player, (flags & 4) != 0);
        break;
    }
    case 79:
    case 80:
    case 81:
        effectAtPayload(kHead, p, 40, 50, int(real(p, 36)));
        break;
    case 82:
        if (!gD.keeperKick) {
            if (sideOf(playerAt(p, 0)) == 0) {
                react(kCheer, 2);
                react(kApplause, 0);
            } else {
                react(kOhShort, 0);
            }
        }
        // Cleared whether or not it was set, so one kick silences at most one of these reactions.
        gD.keeperKick = false;
        break;
    case 83:
        effectAtPayload(kChest, p, 40, int(real(p, 36)));
        break;
    case 84:
        effectAtPayload(kTrap, p, 40, int(real(p, 36)));
        break;
    case 86:
        kicked(p);
        break;
    case 87:
        AUDIO_playContactSound(p);
        fadeChants();
        break;
    case 90:
        if (dispatchSetting("USE_FUNNY_SOUNDS_UNLOCKABLE") != 0) effectAt(kTrap, 0.0f, 0.0f, 50);
        for (int slot : {36, 32, 33, 34, 35})
            AUDIO_stopLoop(slot);
        break;
    case 91:
        // The goal loop is stopped before the reaction. A missing player counts as not home and
        // brings boos.
        AUDIO_stopLoop(27);
        react(sideOf(playerAt(p, 0)) == 0 ? kCheer : kBoos, 2);
        fadeChants();
        break;
    case 93:
        turnover(p);
        break;
    case 102:
        EXCITE_setRiseRate(1);
        break;
    case 109:
        AUDIO_stopLoop(27);
        effectAtPayload(kWhistle, p, 56, 0);
        break;
    case 110:
        react(word(p, 20) == 0 ? kCheer : kOhLong, 2);
        fadeChants();
        break;
    case 114: {
        const Vector3& referee = AI::REF_figurePosition();
        effectAt(kWhistle, referee.x, referee.z, 0);
        // Drops the applause promised by a home slide in event 127, since the referee's decision
        // now settles how the crowd responds.
        gD.applause[1] = DelayedApplause{};
        const int decision = word(p, 48);
        if ((decision == 0 || decision == 1) && word(p, 60) == 1) react(kApplause, 2);
        if (decision == 2) {
            if (word(p, 60) == 1) {
                react(kBoos, 2);
                // The player is booed now and once more later. The window loses 1 per update, so
                // the second boo can come only when he gets the ball after 360 updates have run.
                gD.boosLeft = 1;
                gD.booCountdown = 360;
                gD.booPlayer = gD.rememberedPlayer;
            }
            fadeChants();
        }
        if (decision == 3 || decision == 4) fadeChants();
        break;
    }
    case 117:
        react(word(p, 20) != 0 ? kBoos : kApplause, 2);
        break;
    case 121:
        if (word(p, 36) != 0) {
            if (sideOf(playerAt(p, 0)) == 0)
                react(kOhShort, 0);
            else
                react(kApplause, 0);
        }
        break;
    case 123:
        if (word(p, 44) == 5 || word(p, 44) == 6)
            effectAtPlayer(kTrap, playerAt(p, 0), ballSpeed());
        break;
    case 127: {
        const AI::MatchPlayer* player = playerAt(p, 0);
        effectAtPlayer(kSlide, player);
        // Assigning a whole new entry restarts the wait, so a second home slide within 180 updates
        // postpones the applause instead of adding another.
        if (sideOf(player) == 0) gD.applause[1] = DelayedApplause{180, true};
        break;
    }
    case 128: {
        const bool b12 = byteAt(p, 12) != 0, b13 = byteAt(p, 13) != 0;
        // Both bytes set bring a groan and boos, exactly one starts the home goal loop, and
        // neither brings a long groan with a cheer.
        if (b12 && b13) {
            react(kOhShort, 2);
            react(kBoos, 2);
        } else if (b12 || b13) {
            startHomeGoalLoop();
        } else {
            react(kOhLong, 2);
            react(kCheer, 2);
        }
        fadeChants();
        // Makes the next event 189 pass without starting the ducker. That event then clears the
        // flag, so only one is skipped.
        gD.skipNextDucker = true;
        break;
    }
    case 134: {
        const AI::MatchPlayer* player = playerAt(p, 0);
        // The later applause is separate from the reaction below. The 120-update cooldown that an
        // immediate applause starts is over before these 360 updates are.
        if (sideOf(player) == 0) gD.applause[0] = DelayedApplause{360, true};
        if ((word(p, 8) & 4) && player) {
            if (player->side == 0) {
                react(kCheer, 2);
                react(kApplause, 1);
            } else {
                react(kOhShort, 2);
            }
        }
        break;
    }
    case 151:
        for (int slot : {36, 32, 33, 34, 35})
            AUDIO_stopLoop(slot);
        break;
    case 154:
        // Silent while the pause is held, and also for a first word of 6.
        if (!AUDIO_pauseHeld() && word(p, 0) != 6) AUDIO_playMatchSound(kTransition);
        break;
    case 183:
        if (word(p, 0) != 0) AUDIO_holdPause();
        break;
    case 186:
        AUDIO_playNisCue(word(p, 0));
        break;
    case 189:
        if (gD.skipNextDucker)
            gD.skipNextDucker = false;
        else if (SOUNDBANKS_duckerOn())
            AUDIO_startLoop(14);
        break;
    case 190:
        if (SOUNDBANKS_duckerOn()) AUDIO_stopLoop(14);
        break;
    case 191:
        AUDIO_playFrontEndSound(word(p, 0));
        break;
    case 192:
        if (homeTieDecided()) startHomeGoalLoop();
        break;
    case 197:
        if (!AUDIO_loopRunning(36)) AUDIO_startLoop(36);
        break;
    case 198:
        // Slot 31 takes the place of the streamed crowd loop, and event 199 swaps them back with a
        // freshly picked level.
        AUDIO_stopLoop(18);
        if (!AUDIO_loopRunning(31)) AUDIO_startLoop(31, word(p, 0));
        break;
    case 199:
        AUDIO_stopLoop(31);
        if (!AUDIO_loopRunning(18)) AUDIO_startLoop(18, EXCITE_pickInRange(0, 2));
        break;
    default:
        break;
    }
}

// A case in AUDIO_onMatchEvent is reached from the bus only if its id has a row here. The
// handler's offsets stay below the second number of the row: event 114 reads a word at 60 and is
// listed with 64.
void AUDIO_subscribeDispatcher() {
    static const int kRows[][2] = {
        {30, 8},   {86, 68},  {68, 68},  {83, 68},  {84, 68},  {79, 68},  {80, 68},  {81, 68},
        {87, 68},  {70, 24},  {65, 24},  {66, 24},  {109, 68}, {28, 68},  {62, 68},  {63, 68},
        {64, 68},  {127, 64}, {123, 64}, {154, 8},  {128, 24}, {21, 12},  {134, 68}, {135, 68},
        {78, 68},  {93, 68},  {104, 68}, {110, 68}, {117, 68}, {114, 64}, {2, 68},   {91, 68},
        {121, 64}, {7, 20},   {186, 4},  {183, 4},  {90, 4},   {3, 16},   {34, 0},   {151, 0},
        {189, 0},  {190, 0},  {198, 12}, {199, 0},  {102, 68}, {59, 64},  {191, 4},  {82, 8},
        {33, 0},   {192, 0},  {193, 0},  {139, 12}, {140, 8},  {106, 68}, {197, 0},  {12, 0},
    };
    for (const auto& row : kRows)
        MatchEventBus::Subscribe(row[0], row[1], &AUDIO_onMatchEvent);
}

void AUDIO_updateMatchSounds() {
    // While the banks are off or the pause loop plays, the whole step is skipped, so countdowns
    // and cooldowns stand still and resume where they were.
    if (!SOUNDBANKS_enabled() || AUDIO_loopRunning(15)) return;
    const AI::MatchState& s = AI::MATCH_state();
    const bool shootOut = s.periodKind == AI::PERIOD_KIND_SHOOT_OUT;
    // A reference, so the count kept by the sound banks is changed directly and survives between
    // calls.
    int& countdown = SOUNDBANKS_playerCallsCountdown();
    const uint32_t frequency = uint32_t(gPlayerCallsFrequency.Get());
    if (s.phase == AI::PHASE_IN_PLAY && !shootOut) {
        ++countdown;
        const AI::MatchPlayer* owner = AI::BALL_get().owner;
        // With a frequency of 600, calls become possible on the 601st update and each one after
        // that has an even chance. The roll comes before the owner test, so a random number is
        // used even when nobody has the ball. As unsigned, a negative setting becomes a huge wait.
        if (uint32_t(countdown) > frequency && RAND_next() % 100 < 50 && owner) {
            int32_t direction = 0, distance = 0;
            AUDIO_soundPosition(owner->body.position.x, owner->body.position.z, &direction,
                                &distance);
            AUDIO_playMatchSound(20, heardDistance(distance), 0,
                                 SOUNDBANKS_voiceGroup(owner->side));
            countdown = 0;
        }
    } else if (s.phase == AI::PHASE_DEAD_BALL && !SOUNDBANKS_trainingGround() &&
               !SOUNDBANKS_practice() && !shootOut) {
        ++countdown;
        // With the ball dead the wait is halved and the chance is 70 in 100, so a frequency of 600
        // allows a call from the 301st update.
        if (uint32_t(countdown) > frequency / 2 && RAND_next() % 100 < 70) {
            const int side = RAND_next() % 100 > 49 ? 1 : 0;
            // No player is placed for this call, so it goes out at 500, the farthest distance the
            // event accepts, with either side's voices equally likely.
            AUDIO_playMatchSound(20, heardDistance(6000), 1, SOUNDBANKS_voiceGroup(side));
            countdown = 0;
        }
    }
    AUDIO_storeMixValue(27, int32_t(EXCITE_getLevel() * 100.0f));
    AUDIO_applyMixValues();
    if (gD.booCountdown > 0) --gD.booCountdown;
    for (DelayedApplause& a : gD.applause) {
        if (a.countdown <= 0) continue;
        // An entry set to 180 sounds on the 180th update. A cancelled one reaches 0 on the same
        // update without a sound.
        if (--a.countdown == 0 && a.pending) {
            react(kApplause, 2);
            a.pending = false;
        }
    }
    // Starts the loops when event 30 has not done so since the last reset.
    if (!gD.loopsStarted) {
        startLoops();
        gD.loopsStarted = true;
    }
    // Runs last, so a cooldown of 120 begun by applause in this same update already stands at 119
    // afterwards.
    AUDIO_tickReactionCooldowns();
}
