// What the game flow asks of the game database: load class, modes, match context, shut-down.
#pragma once

void GAMEDB_init();
void GAMEDB_setDefaultLoadClass();
void GAMEDB_enterFrontEndMode();
void GAMEDB_enterMatchMode();
void GAMEDB_shutdown();
void MATCHCONTEXT_fill();
