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

// The scrapbook's two papers back to 0 (tests).
void GUI_resetNewspaperState();
