/*
 * Folds chosen simulation values into one running 64-bit number. MATCH_stateHash feeds a local
 * StateHasher in a fixed order: clock and score, ball, players of side 0 then side 1, random
 * generator. The order is part of the result, so moving or adding a field changes the hash of an
 * unchanged state.
 */
#include "match/state_hash.h"

#include <cstring>

#include "match/ball.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "system/game_random.h"

namespace AI {

namespace {

// FNV-1a, fed field by field so that padding never reaches the hash.
class StateHasher {
  public:
    void Bytes(const void* data, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i)
            h_ = (h_ ^ b[i]) * 1099511628211ull;
    }
    void Int(int32_t v) { Bytes(&v, sizeof v); }
    void Word(uint32_t v) { Bytes(&v, sizeof v); }
    // Hashes the bit pattern, not the value: 0.0 and -0.0 compare equal but hash differently, and
    // a difference in the last bit shows.
    void Float(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Word(bits);
    }
    void Vec(const Vector3& v) {
        Float(v.x);
        Float(v.y);
        Float(v.z);
    }
    uint64_t Value() const { return h_; }

  private:
    uint64_t h_ = 1469598103934665603ull;
};

} // namespace

uint64_t MATCH_stateHash() {
    StateHasher h;
    const MatchState& ms = MATCH_state();
    h.Int(ms.tick);
    h.Int(ms.phase);
    h.Int(ms.period);
    h.Int(ms.periodSeconds);
    h.Int(ms.periodSubTicks);
    h.Int(ms.gameSeconds);
    h.Int(ms.goals[0]);
    h.Int(ms.goals[1]);

    const BallState& ball = BALL_get();
    h.Vec(ball.position);
    h.Vec(ball.velocity);
    h.Word(ball.flags);

    for (int side = 0; side < 2; ++side) {
        const int count = PEOPLE_playersOnPitch(side);
        // Fed before the players, so a changed count alters the hash even where a null slot below
        // is skipped.
        h.Int(count);
        for (int i = 0; i < count; ++i) {
            const MatchPlayer* p = PEOPLE_playerAt(side, i);
            if (!p) continue;
            h.Vec(p->body.position);
            h.Float(p->body.facing);
            h.Vec(p->body.velocity);
            h.Int(p->state);
            h.Int(p->subState);
        }
    }

    const GameRandomState* rng = GAMERAND_state();
    for (uint32_t w : rng->w)
        h.Word(w);
    h.Word(rng->last);
    return h.Value();
}

} // namespace AI
