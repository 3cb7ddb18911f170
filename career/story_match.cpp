/*
 * Keeps a single shared copy of the coming match's record and a flag that says whether it is
 * valid. Readers go through one accessor, which gives null while no match is set up; the ids then
 * read as 0.
 */
#include "career/story_match.h"

#include "gamedb/story_record.h"

#include <algorithm>

namespace story_match {

StoryRecord gRecord{};
bool gSetUp = false;

} // namespace story_match

void STORY_setUpMatch(const StoryRecord& record) {
    story_match::gRecord = record;
    int32_t& count = story_match::gRecord.objectiveCount;
    // The index check in STORY_setObjectiveHolds relies on this bound to stay inside the
    // objectives array.
    count = std::clamp<int32_t>(count, 0, STORY_MAX_OBJECTIVES);
    story_match::gSetUp = true;
}

void STORY_clearMatch() {
    story_match::gRecord = StoryRecord{};
    story_match::gSetUp = false;
}

const StoryRecord* STORY_getMatchRecord() {
    return story_match::gSetUp ? &story_match::gRecord : nullptr;
}

bool STORY_setObjectiveHolds(int index, bool holds) {
    StoryRecord& r = story_match::gRecord;
    if (!story_match::gSetUp || index < 0 || index >= r.objectiveCount) return false;
    r.objectives[index].holds = holds ? 1 : 0;
    return true;
}

int STORY_getCurrentEventId() {
    const StoryRecord* r = STORY_getMatchRecord();
    return r ? r->eventId : 0;
}

int STORY_getUserTeamId() {
    const StoryRecord* r = STORY_getMatchRecord();
    return r ? r->userTeam : 0;
}
