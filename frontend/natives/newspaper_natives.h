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

// The owner's messages: "to", "from", "subj" and "body" of his objectives before a match
// (GuiGetOwnerMessage builds them anew, GuiGetBEBonusObjectiveMessage too, for the in-match menu;
// GuiGetBEObjectiveMessage gives those last built), and after it the bonus the match earned, with
// "cumulativeBonus", its lines ("reward"[i], "desc"[i], at most 15) and "numRewards".
void GuiGetOwnerMessage(GuiResultHandle& result);
void GuiGetBEBonusObjectiveMessage(GuiResultHandle& result);
void GuiGetBEObjectiveMessage(GuiResultHandle& result);
void GuiGetBonusMessage(GuiResultHandle& result);
// A won season adds the story's best cumulative bonus to the won seasons' points; anything else
// adds nothing.
void GuiSetWonSeasonTotalPoints();

// The scrapbook's two papers back to 0 (tests).
void GUI_resetNewspaperState();
