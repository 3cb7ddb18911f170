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
// Queues one resident file: its size from the loader's file table; below 1 the pointer is set to
// null (the file is absent and its users test the pointer); else a tagged block of that size is
// allocated and a load into it queued at priority 10.
void LoadResidentFile(const char* tag, const char* name, void** out, int alignment, int flags);

// The data files kept in memory for the whole run (null when absent or not loaded yet).
struct ResidentData {
    void* aiEbo;
    void* sklEbo;
    void* skinSklEbo;
    void* aicpuBig;
    void* camkickDat;
    void* partclsBig;
    void* formdataBig;
    void* scriptBin;
    void* cExciteBin;
    void* taciconBig;
    void* setplaysBin;
    void* setplaysBig;
    int motionArchive; // mount handle of "data\cmn\be\motion.big"; 0 when not mounted
};
const ResidentData& RESIDENT_get();
// True between LoadResidentData and the wait for its loads.
bool RESIDENT_isPending();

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
