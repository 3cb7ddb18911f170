/*
 * Builds a table of contact clips at load and answers kick requests from it.
 * CONTACT_loadRequestTable walks the bank, lets CONTACT_requestFlagsOf derive each clip's flags
 * from its lookup column and contact tag, and stores the clip with its own speed and contact
 * direction. CONTACT_lookupRequest then scans that file-wide table, so it finds nothing until a
 * load has run.
 */
#include "players/contact/contact_requests.h"

#include "anim/bank/bank_stream.h"
#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "platform/maths.h"

namespace contact_requests_detail {

constexpr int kCapacity = 256;
constexpr uint16_t kFootColumn = 4;
constexpr uint16_t kHeadColumn = 5;
constexpr uint16_t kTouchColumn = 14;
constexpr float kSpeedWindow = 3.1f;

struct Entry {
    const Animation::Sequence* clip;
    uint32_t flags;
    float speed;
    float direction;
};

// The entries hold clip pointers taken from the bank without owning them, so the table has to be
// rebuilt or emptied when that bank goes.
Entry g_entries[kCapacity];
int g_count = 0;

float absf(float v) {
    return v < 0.0f ? -v : v;
}

float speedOf(const Animation::Sequence* s) {
    const Animation::FollowOnRecord* info = s->GetMotionInfo();
    return info ? info->Speed() : 0.0f;
}

} // namespace contact_requests_detail

namespace AI {

namespace crq = contact_requests_detail;

uint32_t CONTACT_requestFlagsOf(const Animation::Sequence* clip) {
    if (!clip || clip->TypeCode() != Animation::BankStream::TYPE_CLIP) return 0;
    const uint16_t column = clip->Column();
    if (column != crq::kFootColumn && column != crq::kHeadColumn && column != crq::kTouchColumn)
        return 0;
    const Animation::SequenceTag* tag = nullptr;
    if (!clip->GetContactFrameTag(&tag)) return 0;
    // A foot or head clip with none of the three kind bits serves no request and stays out of the
    // table.
    uint32_t flags = column == crq::kTouchColumn ? uint32_t(CRF_PASS) : clip->Flags() & 0xEu;
    if (!flags) return 0;
    const float height = Animation::ContactTagHeight(tag);
    const float reach = Animation::ContactTagDistance(tag);
    const int frame = tag->Frame();
    // Example: a pass clip met straight ahead at height 6, reach 20 and frame 5 answers 0x15B2.
    // Frames 7 to 9 count as neither a full swing nor quick.
    if (crq::absf(Animation::ContactTagDirection(tag)) <= 1.0f / 16.0f) flags |= CRF_FRONT;
    if (height <= 8.0f) flags |= CRF_GROUND;
    if (height <= 16.0f) flags |= CRF_LOW;
    if (reach <= 24.0f) flags |= CRF_CLOSE;
    if (frame >= 10) flags |= CRF_FULL_SWING;
    if (height <= 8.0f && frame <= 6) flags |= CRF_SOFT;
    if (frame <= 6) flags |= CRF_QUICK;
    return flags;
}

int CONTACT_loadRequestTable(Animation::SequenceBank* bank) {
    crq::g_count = 0;
    if (!bank) return 0;
    for (int32_t i = 0; i < bank->Count() && crq::g_count < crq::kCapacity; ++i) {
        const Animation::Sequence* s = bank->Get(uint32_t(i));
        const uint32_t flags = CONTACT_requestFlagsOf(s);
        if (!flags) continue;
        const Animation::SequenceTag* tag = nullptr;
        // The tag is found here, because non-zero flags already required one.
        s->GetContactFrameTag(&tag);
        crq::g_entries[crq::g_count++] = {s, flags, crq::speedOf(s),
                                          Animation::ContactTagDirection(tag)};
    }
    return crq::g_count;
}

int CONTACT_requestTableCount() {
    return crq::g_count;
}

const Animation::Sequence* CONTACT_lookupRequest(uint32_t flags, float speed,
                                                 float relativeDirection, int foot) {
    const crq::Entry* best = nullptr;
    float bestGap = 0.0f, bestTurn = 0.0f;
    for (int i = 0; i < crq::g_count; ++i) {
        const crq::Entry& e = crq::g_entries[i];
        if ((e.flags & flags) != flags) continue;
        if (e.direction > 0.0f && foot != 0) continue;
        if (e.direction < 0.0f && foot != 1) continue;
        const float gap = crq::absf(e.speed - speed);
        if (gap > crq::kSpeedWindow) continue;
        const float turn = crq::absf(GEOM_wrapTurns(relativeDirection - e.direction));
        // Speed decides first and direction only breaks an exact tie: at speed 5, a clip of speed
        // 4 beats one of 6.5 whatever their turns. On a full tie the earlier entry stays.
        if (!best || gap < bestGap || (gap == bestGap && turn < bestTurn)) {
            best = &e;
            bestGap = gap;
            bestTurn = turn;
        }
    }
    return best ? best->clip : nullptr;
}

} // namespace AI
