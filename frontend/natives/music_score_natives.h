// The menus' music and the score of the match just played: starting the menu music (the story's
// radio station or the music player's playlist), the song playing now, and the names and score
// the screens after a match show.
#pragma once

class GuiResultHandle;

// Whether the season story's current event was won by the user (its "winnerifwon" set and the
// match won by the user's side): the story engine's answer unless a test sets another; null
// brings the story engine's back.
using GuiStoryEventWonQuery = bool (*)();
void GUI_setStoryEventWonQuery(GuiStoryEventWonQuery query);

void GuiStartMusic();
void GuiGetSongInfo(GuiResultHandle& result);
void GuiGetNameAndScore(GuiResultHandle& result);
