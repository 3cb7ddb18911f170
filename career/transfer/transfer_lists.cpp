#include "career/transfer/transfer_lists.h"

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/transfer/transfer_market.h"
#include "gamedb/query.h"

namespace transfer_lists_detail {

int gCurrentEvent = 0;

std::vector<int> listOf(int eventId, int side, const int* position) {
    std::vector<int> out;
    const int user = STORY_state().userTeam;
    const DB::FieldEquals block("eventid", TRANSFER_blockOf(eventId));
    STORYDB_forEach(STORYDB_STORY, "transferredplayers", &block, [&](const DB::Row& row) {
        const int club = row.getInt(side == TRANSFER_SOLD ? "oldteamid" : "newteamid");
        if (club != user) return;
        if (position && row.getInt("position") != *position) return;
        out.push_back(row.getInt("playerid"));
    });
    return out;
}

} // namespace transfer_lists_detail

void TRANSFER_setCurrentEvent(int eventId) {
    transfer_lists_detail::gCurrentEvent = eventId;
    TRANSFER_registerDefaults();
}

int TRANSFER_getCurrentEvent() {
    return transfer_lists_detail::gCurrentEvent;
}

int TRANSFER_blockOf(int eventId) {
    return eventId - eventId % 10;
}

bool TRANSFER_isPlayerTransferred(int playerId) {
    const DB::FieldEquals player("playerid", playerId);
    return STORYDB_count(STORYDB_STORY, "transferredplayers", &player) > 0;
}

std::vector<int> TRANSFER_getEventTransfers(int eventId, int side) {
    return transfer_lists_detail::listOf(eventId, side, nullptr);
}

std::vector<int> TRANSFER_getEventTransfersByPosition(int eventId, int side, int position) {
    return transfer_lists_detail::listOf(eventId, side, &position);
}
