// The menus' music and the score of the match just played: starting the menu music (the story's
// radio station or the music player's playlist), the song playing now, and the names and score
// the screens after a match show.
#pragma once

class GuiResultHandle;

// Whether the season story's current event was won by the user (its "winnerifwon" set and the
// match won by the user's side). The story engine installs it; until then no event counts as
// won.
using GuiStoryEventWonQuery = bool (*)();
void GUI_setStoryEventWonQuery(GuiStoryEventWonQuery query);

void GuiStartMusic();
void GuiGetSongInfo(GuiResultHandle& result);
void GuiGetNameAndScore(GuiResultHandle& result);
