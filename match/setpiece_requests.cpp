#include "match/setpiece_requests.h"

namespace AI {
void SETPIECE_restartKick(MatchPlayer*, float) {}
void SETPIECE_restartPass(MatchPlayer*, float) {}
void SETPIECE_throwIn(MatchPlayer*, float) {}
void SETPIECE_throwInLong(MatchPlayer*, float) {}
void SETPIECE_throwInShort(MatchPlayer*) {}
void SETPIECE_wallJump(MatchPlayer*, int) {}
void SETPIECE_freeKickShot(MatchPlayer*, float) {}
void SETPIECE_freeKickPass(MatchPlayer*) {}
void SETPIECE_freeKickLofted(MatchPlayer*, float) {}
ThrowInRecord* SETPIECE_getThrowIn() {
    return nullptr;
}
} // namespace AI
