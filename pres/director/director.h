// The presentation director: match events queue presentation scripts on two channels; every
// match tick runs the current step of each channel's first script. Also the services the steps
// reach (replay manager and scripted sequences), replaceable by tests.
#pragma once
#include <cstdint>

namespace AI {
struct MatchPlayer;
}

namespace PRES {

enum PresMode { MODE_BLACK = 0, MODE_MATCH = 1, MODE_GRABBED = 2 };

// Sequence states as the steps read them.
enum SequenceState {
    SEQ_IDLE = 0,
    SEQ_LOADING = 1,
    SEQ_READY = 2,
    SEQ_ON_SCREEN = 3,
    SEQ_FAILED = 4
};

struct SequenceEntry {
    int32_t kind, subKind, plays;
};

// The scripted-sequence player and its library.
struct DirectorSequenceServices {
    int (*entryCount)();
    bool (*entry)(int index, SequenceEntry* out);
    bool (*request)(int index); // false when refused
    int (*state)();             // SequenceState
    void (*go)(int flag);
    void (*stop)();
    void (*restoreMatchScene)();
};

struct HighlightInfo {
    int32_t rating, kind, plays, endTick;
};

// The replay manager, highlight store and replay director.
struct ReplayServices {
    int (*recordedFrames)();
    bool (*isRecording)();
    bool (*isPlaying)();
    void (*setPaused)(int paused);
    void (*reset)();
    void (*storeHighlight)(int frames, int rating, int kind, int direction, int side, int key);
    int (*highlightCount)();
    bool (*highlightInfo)(int index, HighlightInfo* out);
    // The first highlight of the kind played fewer than maxPlays times; -1 when none.
    int (*findHighlight)(int kind, int maxPlays);
    // Moves the highlights of the kind to the front of the list.
    void (*gatherHighlights)(int kind);
    // Makes the highlight current and loads it for playback.
    void (*playHighlight)(int index);
    bool (*highlightLoaded)();
    void (*addHighlightPlay)(int index);
    // The director: prepared from the live situation (0) or the current highlight (1).
    void (*directorPrepare)(int fromHighlight);
    void (*directorStart)();
    int (*directorStep)(); // 1 when the replay has ended
    void (*directorStop)();
    int (*directorKey)(); // the chosen director script's key
    int (*directorSpeed16)();
};

// Null restores the program's own.
void setDirectorSequenceServices(const DirectorSequenceServices* services);
void setReplayServices(const ReplayServices* services);
const DirectorSequenceServices& sequences();
const ReplayServices& replays();

// The parts of the presentation state the steps share with the listeners.
struct DirectorState {
    int32_t mode;
    uint8_t ticking;
    uint8_t setPieceMenu;
    uint8_t restartCamera;
    uint8_t interruptAllowed;
    uint8_t subsChoiceRun; // the substitution sequence's choice has run (never cleared)
    int32_t kickSerial;
    int32_t pitchDetail;
    int32_t pendingBanners;
    int32_t bannerChangeIndex;
    int32_t passCount;
    int32_t currentHighlight;
    int32_t cueGiven;
    int32_t cue162Given;
    int32_t lateBoard[2];
    int32_t intensityState;
    int32_t sequenceSubject;
    int32_t pendingChanges;
    uint8_t goalBehindUsed;
    uint8_t side1FirstGoalDrawn;
    int32_t chosenKind, chosenSubKind;
    int32_t takerTick; // the match tick at which the set piece's taker was named
    // Ticks the close-up keeps the camera after it took the shot; whoever holds the play past
    // the close-up sets it, and the focus step spends it before it may finish.
    int32_t holdCounter;
};
DirectorState& directorState();

// The pending highlight set by the listeners and stored by the STORE_HIGHLIGHT step.
void setPendingHighlight(int frames, int rating, int kind, int direction, int side, int key);

// The taker the listeners named for the set piece being set up; null when none.
AI::MatchPlayer* designatedTaker();

// The oldest change waiting for the substitution sequence, taken off its queue; false when none.
bool takeSequenceChange(int* side, int* leaving, int* entering);

// The side and player id of the newest goal's scorer, and how many of the match's goals are his
// own (own goals not counted), and whether the newest goal was an own goal (the side is then the
// player's, the conceding side); false when no goal is recorded.
bool newestScorer(int* side, int* playerId, int* goals, bool* ownGoal = nullptr);

// Drops every presentation state for a fresh match (tests).
void resetDirectorForTests();

// The season story's match as the presentation sees it: the record of the story match set up
// (null without a story), whether this is the story's opening match (its first event: its own
// start and end scripts, no banners, no goal highlight), its chapter (the game type of the
// current event) and whether an open objective of the kind waits on the user's side.
bool storyOpeningMatch();
int storyChapter();
bool storyObjectiveOpen(int kind);
// The user's side in the story match (0 or 1); -1 without a story.
int storyUserSide();
// The story's two readings of the result that its match-end sequence follows: the user's side
// has won by the rules, and the result keeps the story on course (the event fires on a
// condition of its own or is of the kind that always goes on, or the points of this result and
// the user's points in the group reach 8). Both false without a story.
bool storyUserWon();
bool storyResultOnCourse();

} // namespace PRES

bool PRES_init();
void PRES_resetMatch();
void PRES_update();
void PRES_clearQueues();
int PRES_isPaused();
bool PRES_isScriptRunning();
uint8_t PRES_isHighlightsShow();
int PRES_getPitchDetail();
void PRES_setPitchDetail(int value);
bool PRES_isIdle();
bool PRES_isModeTwo();
void PRES_setMode(int mode);
void PRES_setModeTwo();
void PRES_setModeOne();
int PRES_getReplayFrames();
bool PRES_canInterrupt();
int32_t PRES_getDirectorSpeed16();
// The script at the head of channel 0; -1 when none runs.
int PRES_getHeadScript(int channel);
// The set-play menu a person's side is offered (screen side 0 left, 1 right): four text ids
// (-1 none) and the buttons (6..9) that pick them; false while no menu is offered.
bool PRES_getSetPlayMenu(int screenSide, int textIds[4], int buttons[4]);
