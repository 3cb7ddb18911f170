// System initialisation and the resident data files kept for the whole run.
#pragma once

void SystemInit(int argc, char** argv);
void LoadOptionFiles();
void LoadResidentData();
// Waits for the resident loads queued by LoadResidentData; 1 when anything was waited for.
int WaitResidentData();
void FreeResidentData();
void SetInitialTextLanguage();
int GetPatchVersion();

// The option values bound to settings keys (refreshed on every write of the key).
struct BoundOptions {
    int difficultyLevel;
    int visualIndicators;
    int gameMode;
    int gameSpeed;
    int halfLength;
    int timeDisplay;
    int fatigueIndicator;
    int runIndicators;
    int radar;
    int mlsGame;
    int interpolationOff;
    int playerNumbers;
};
extern BoundOptions gOptions;
