// The story's newspapers, scrapbook and chapter card: the few values the screens exchange (the
// scrapbook's open paper and the paper it opens on), the second paper's type by the story game's
// type, the pages and the scrapbook from the story engine, and the list of the newspaper screens'
// mock-up movies.
#pragma once

class GuiResultHandle;

int GuiGetSecondNewspaperType();
void GuiScrapbookOpenThisPaper(int eventId);
int GuiScrapbookGetThisPaper();
void GuiSetNewspaperToDefaultToOnScrapbook(int eventId);
void GuiGetNewspaperToDefaultToOnScrapbook(GuiResultHandle& result);
void GuiGetMockupList(GuiResultHandle& result);
void GuiGetChapterTransition(GuiResultHandle& result);
// The state the story's newspaper builder reads (3: a fired event's headline).
void GuiSetNewspaperState(int state);
int GuiGetNewspaperState();
// The page of the event: a transfer window's (date and title only) or a match's, the match just
// replayed after a single rewind, else the event's stored result.
void GuiGetNewspaper(GuiResultHandle& result, int eventId);
// The pages of the chapter's events the story has reached (at most 50).
void GuiGetScrapbook(GuiResultHandle& result, int chapter);

// The season's end: "isSeasonWon" (the story's title objective met) and "isMoreUnlockables" (a
// reward of the rebuilt unlock list still locked).
void GuiIsSeasonWon(GuiResultHandle& result);

// The scrapbook's two papers back to 0 (tests).
void GUI_resetNewspaperState();
