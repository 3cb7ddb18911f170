// A word for a perfect quality: the commentator notices a player whose shooting, tackling,
// passing, heading or pace is as good as it gets, now and then, in the middle of a period.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/play_analysers.h"
#include "audio/commentary/situations/play_common.h"

#include "match/match_player.h"

namespace praise {

struct Quality {
    int kind, attribute, speechId;
    int32_t flag;
    int followId;
    int32_t followFlag;
};
constexpr Quality kQualities[] = {
    {0, AI::ATTR_SHOT_POWER, 684, 8, 1522, 0x2000}, {2, AI::ATTR_TACKLING, 686, 32, 1524, 0x8000},
    {4, AI::ATTR_PASSING, 683, 4, 1521, 0x1000},    {8, AI::ATTR_HEADING, 682, 2, 1520, 0x800},
    {9, AI::ATTR_PACE, 685, 16, 1523, 0x4000},
};

} // namespace praise

bool AiAUDIO_praiseAttribute(const AI::MatchPlayer* player, int kind) {
    using namespace play_common;
    AiAudioState& s = AiAUDIO_state();
    const int clock = AiAUDIO_scaledClock();
    if (!player || clock < 301 || clock > 2399 || within(s.lastPraiseTick, 500)) return false;
    for (const praise::Quality& q : praise::kQualities) {
        if (q.kind != kind) continue;
        if (AI::PLAYER_getAttribute(player, q.attribute, false) != 100) return false;
        say(q.speechId, 42, {1, q.flag, 0, 0});
        s.lastPraiseTick = now();
        if (percent() >= 50) return true;
        say(1344, 9, {1});
        say(q.followId, 17, {2, q.followFlag, 0});
        return true;
    }
    return false;
}
