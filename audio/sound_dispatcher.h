// The game-event sound dispatcher: one handler on the match event bus turns ball contacts,
// whistles, possession changes, shots, goals and scripted-sequence cues into sound events and
// crowd reactions; a per-frame step adds player calls, the crowd loops, delayed reactions and the
// crowd-loop intensity. Side 0 is the home team, whose supporters fill the stadium.
#pragma once

void AUDIO_onMatchEvent(int id, const void* payload);
// Subscribes the handler to its match events (the bank set does it when the match banks load).
void AUDIO_subscribeDispatcher();
void AUDIO_updateMatchSounds();
// Clears the countdowns, delayed reactions, flags and cooldowns.
void AUDIO_resetDispatcherFlags();
void AUDIO_playContactSound(const void* payload);
void AUDIO_playNisCue(int code);
void AUDIO_crowdBoo();
void AUDIO_crowdApplause();
bool AUDIO_isHomeLeading();
// A new holder of the ball (the run-of-play step tells the crowd): the player the supporters are
// booing hears it again once the window allows, and an away player on the ball cancels the
// applause still waiting to come. `handle` is his player handle, `side` his side.
void AUDIO_crowdLearnsHolder(int handle, int side);
