// What a story game leaves behind and how the story goes back: the event's scripted injury, the
// squad snapshot after every story game, and the rewind that removes the progress of an event and
// everything after it and puts the players' records back as they stood before it.
#pragma once

// The injury that marks a player hurt by the script.
enum : int { STORY_INJURY_TYPE = 41 };

struct StoryEventInjury {
    int team = 0, line = 0, skill = 0, duration = 0;
};
// The event's scripted injury: its "injury" row with the line of its position (4 forward for 0,
// 3 for 1, 2 for 2, 0 any outfield player otherwise); zeros when it has none.
StoryEventInjury STORY_getEventInjury(int eventId);
// The current event's scripted injury, on the user's player already hurt in the match or on the
// described player; nothing on a detour or for an event without injury script.
void STORY_applyEventInjury();
// The user's squad records after the current event (and the opponent's after the events whose
// opponent comes back).
void STORY_snapshotPlayerStats();
// Removes the progress of the event and every later one and puts the game database's player
// records back as they stood after the last game before it; the event becomes current. Before
// the first game only the user's players lose their records: the other clubs' are not the
// story's to reset.
void STORY_rewindToEvent(int eventId);
