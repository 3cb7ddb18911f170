/*
 * Forwards set-piece requests to one shared table of function pointers and holds the one throw-in
 * record. Each request checks both the player and its own table entry before calling, so a missing
 * action is dropped silently. The throw-in record is opened with a taker, handed out only while
 * the match and the taker still agree with it, and wiped on closing.
 */
#include "match/setpiece_requests.h"

#include "match/match_player.h"
#include "match/match_state.h"

namespace setpiece_requests_detail {

using AI::MatchPlayer;

// The neutral table: no entries, so every request does nothing.
constexpr AI::SetPieceRequestHooks kNeutral = {};
AI::SetPieceRequestHooks g_hooks = kNeutral;
AI::ThrowInRecord g_throwIn = {};

// The throw-in taker's state.
constexpr int kThrowInState = 10;

} // namespace setpiece_requests_detail

namespace AI {

namespace srd = setpiece_requests_detail;

void SETPIECE_setRequestHooks(const SetPieceRequestHooks* hooks) {
    // The table is copied whole, so later changes to the caller's struct have no effect and
    // entries of the earlier table do not survive.
    srd::g_hooks = hooks ? *hooks : srd::kNeutral;
}
const SetPieceRequestHooks& SETPIECE_requestHooks() {
    return srd::g_hooks;
}

void SETPIECE_restartKick(MatchPlayer* p, float level) {
    if (p && srd::g_hooks.restartKick) srd::g_hooks.restartKick(p, level);
}
void SETPIECE_restartPass(MatchPlayer* p, float level) {
    if (p && srd::g_hooks.restartPass) srd::g_hooks.restartPass(p, level);
}
void SETPIECE_throwIn(MatchPlayer* p, float level) {
    if (p && srd::g_hooks.throwIn) srd::g_hooks.throwIn(p, level);
}
void SETPIECE_throwInLong(MatchPlayer* p, float level) {
    if (p && srd::g_hooks.throwInLong) srd::g_hooks.throwInLong(p, level);
}
void SETPIECE_throwInShort(MatchPlayer* p) {
    if (p && srd::g_hooks.throwInShort) srd::g_hooks.throwInShort(p);
}
void SETPIECE_wallJump(MatchPlayer* p, int on) {
    if (p && srd::g_hooks.wallJump) srd::g_hooks.wallJump(p, on);
}
void SETPIECE_freeKickShot(MatchPlayer* p, float level) {
    if (p && srd::g_hooks.freeKickShot) srd::g_hooks.freeKickShot(p, level);
}
void SETPIECE_freeKickPass(MatchPlayer* p) {
    if (p && srd::g_hooks.freeKickPass) srd::g_hooks.freeKickPass(p);
}
void SETPIECE_freeKickLofted(MatchPlayer* p, float level) {
    if (p && srd::g_hooks.freeKickLofted) srd::g_hooks.freeKickLofted(p, level);
}
bool SETPIECE_isFreeKickTakerReady(const MatchPlayer* p) {
    return p && p->state == 43 && p->subState == 1;
}

ThrowInRecord* SETPIECE_getThrowIn() {
    ThrowInRecord& r = srd::g_throwIn;
    // Validity is tested at each call and the record itself is not cleared here, so callers should
    // fetch it afresh rather than keep the pointer.
    if (!r.taker || MATCH_state().phase != PHASE_THROW_IN || r.taker->state != srd::kThrowInState)
        return nullptr;
    return &r;
}
void SETPIECE_openThrowIn(MatchPlayer* taker, MatchPlayer* const candidates[3]) {
    // Wiping first drops the kind, chosen receiver and power of the previous throw.
    srd::g_throwIn = ThrowInRecord{};
    srd::g_throwIn.taker = taker;
    for (int i = 0; i < 3; ++i)
        srd::g_throwIn.candidates[i] = candidates ? candidates[i] : nullptr;
}
void SETPIECE_closeThrowIn() {
    srd::g_throwIn = ThrowInRecord{};
}

} // namespace AI
