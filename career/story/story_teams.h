// The story's team slots and the set-up of a story match. The story names its games by slot;
// at a story start the slots are filled for the user's club (slot 0) and its rival (slot 1) so
// that no other slot holds either. Before a story match the match settings come from the event:
// teams, rules, venue, weather, lighting, the story game type and chapter, and the kits of an
// intersquad game.
#pragma once

enum : int { STORY_SLOTS = 35, STORY_CONSTRAINED_SLOTS = 11 };

// Fills the season's cached "storyteams" rows; bit 4 of the random bits picks the alternate
// teams of the rows numbered 35 and above. A slot whose club would be placed twice takes the
// alternate of a free slot from 11 on (0 when none is free), so no club holds two slots.
void STORY_assignStoryTeams(int randomBits);
// The cached "storyteams" rows back to the file's.
void STORY_restoreStoryTeams();

struct StoryVenue {
    int stadium, weather, lighting;
};
StoryVenue STORY_getEventVenue();

// The kit decision of a match (the front end's), used for the intersquad game.
using StoryKitChooser = void (*)(int homeTeamId, int awayTeamId, int* homeKit, int* awayKit);
// The match settings of the current event; an intersquad game without a kit chooser keeps the
// kits it has and says so.
void STORY_setupEventMatch(StoryKitChooser chooseKits);
