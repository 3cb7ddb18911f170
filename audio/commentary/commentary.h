// Match commentary: the request queues and usage counts the analysers fill, the single entry
// through which a line reaches the speech library, the speech set-up and the playback of clips
// on the "PBP Stream", and the per-match assembly of the clip archives.
#pragma once
#include <cstdint>

struct AUDIO_StreamChannel;
namespace AI {
struct MatchPlayer;
} // namespace AI

// The per-player commentary counters of one team-sheet slot.
struct AiAudioPlayerCounters {
    uint16_t a, b, c; // goals; off-target attempts and blocks; attempts saved
    uint8_t flag;     // came on as a substitute
};
// A team's block of counters.
struct AiAudioTeamCounters {
    uint16_t words[3]; // words[0]: players on the pitch at kick-off
    uint8_t area[10];
    AiAudioPlayerCounters players[18];
};

// The match-audio state shared by the match-audio logic and the analysers (see
// audio/commentary/match_audio.h). Cleared at match load.
struct AiAudioState {
    uint8_t deferredLinePending;
    uint32_t deferredLineBits;
    int32_t announceTick;
    // Commentary subject history: the pending subject becomes the current one when his naming
    // line plays.
    int32_t pendingSubject, currentSubject, previousSubject;
    uint8_t pendingSubjectFlag, currentSubjectFlag;
    uint32_t sentenceStartTick;
    uint8_t deferredLineReady;
    AI::MatchPlayer* deferredSubject;

    // Ball-holder tracker.
    AI::MatchPlayer* lastHolder;
    AI::MatchPlayer* proposedPasser;
    AI::MatchPlayer* completedPasser;
    int32_t gainPosition;
    int32_t zoneTime;
    int32_t zone; // kept from step to step: 0 attacking, 1 own, 2 middle third
    uint8_t holderSeen;
    uint8_t goalBoundFlag, sideFlagA, sideFlagB, farFlag;
    uint16_t attackPassCount, groundPassCount;

    AiAudioTeamCounters teams[2];

    // Pending check: one delayed analyser callback.
    uint32_t pendingStart;
    uint32_t pendingPeriod;
    bool (*pendingCheck)();

    // Tackle record and referee award.
    AI::MatchPlayer* tackler;
    AI::MatchPlayer* tackledPlayer;
    uint32_t foulTick;
    int16_t tackleOutcome, foulSeverity, restartKind, awardKind;
    AI::MatchPlayer* restartPlayer;
    uint8_t victimHadBall, victimInjured, foulCount, event122Seen, awardPending;
    uint32_t awardTick;
    uint8_t shotPending;
    uint8_t nearMiss, secondNearMiss;
    uint8_t periodStartMenuFlag;
    int32_t substitutionReason;
    uint8_t firstHalfLineSaid, secondHalfLineSaid; // the period-end highlight lines
    uint8_t addedTimeFlag;
    uint8_t matchEndFlag;
    uint8_t introPosted;
    AI::MatchPlayer* keeperFouledBy;
    AI::MatchPlayer* defenderFouledBy;

    // Kick record.
    AI::MatchPlayer* lastKicker;
    int32_t kickKind;
    float kickStart[3];
    uint32_t kickTick;

    // When the pass analysers last saw a move of passes, a long pass forward and a goalkeeper
    // lose the ball (read by the goal's build-up word).
    uint32_t attackPassTick, longForwardPassTick, keeperLostBallTick;

    // Start values of other analysers' words.
    int32_t milestoneRandom, milestoneMark, subRemarkMinute;
    int32_t mentalityClass[2];
    int16_t flightSide, previousFlightSide;
    int16_t lastSaveTeam, goalPendingTeam, lastScoringTeam, routTeam;
    int16_t earlyLeadTeam, lateLeadTeam, fewerMenLeadTeam, moreMenLeadTeam, ownGoalLeadTeam,
        penaltyLeadTeam;
    int16_t scoreLineId, goalLineId;
    uint8_t clockFlags[4];
    int16_t wideShotWord;
    uint32_t lastSaveTick, lastPostHitTick, lastBarHitTick;
    uint32_t keepBallLineTick;

    // Kept by the kick, pass, save and goal analysers. The holder's start z of a run is the
    // tracker's gainPosition.
    AI::MatchPlayer* previousKicker;
    int32_t shotDetail;
    uint32_t longBallTick;
    uint16_t longBallKind, longBallTurn;
    uint32_t lastPassLineTick;
    uint32_t boxPassTicks[3];
    uint32_t beatenPlayerTick, throughOnKeeperTick, clearRunTick, beatenKeeperTick;
    AI::MatchPlayer* dribbler;
    float runLastZ;
    int32_t standTicks;
    AI::MatchPlayer* trackedDefender;
    uint8_t keeperRunSpoken;
    AI::MatchPlayer* lastNamedRunner;
    uint8_t event83Seen;
    uint16_t saveStreak;
    int32_t lastSaveStatCount;
    uint8_t lastSaveSpilled;
    uint16_t threatsFaced[2];
    uint32_t lastGoalTick;
    int32_t lastGoalPeriodTime;
    AI::MatchPlayer* lastScorer;
    uint8_t ownGoal;
    int16_t maxGoalDifference;
    int16_t teamShootoutGoals[2];
    uint32_t lastAnnounceTick;
    int32_t lastClockLineTime;
    uint32_t lastPraiseTick;
    // The shoot-out line the result lines owe (0 none, 1 a goal, 2 a save).
    uint8_t pendingShootoutLine;
    // Kept by the foul and off-target analysers.
    uint32_t lastFoulLineTick;
    // When the free-kick set-up check last spoke.
    uint32_t foulSetupLineTick;
    uint32_t longKickLineTick; // the last long-kick line (a tap and its strike share one)
    int16_t shotStreak;
    // The outcome of the last shoot-out kick as the result lines read it (0 none; 1 goal, 2
    // save, 3 a miss or the woodwork).
    int16_t shootoutLineKind;

    // Fouls, cards and free kicks.
    int16_t sentOffCount[2], straightRedCount[2], bookingCount[2], penaltiesConceded[2];
    uint8_t cardLinePending, advantageLinePending;
    // Period and result summaries.
    uint8_t titleLineSaid;
    uint32_t periodEndLineTick;
    // Restarts, substitutions and the clock.
    int16_t subsMade[2], subsPending[2];
    AI::MatchPlayer* firstSubstitute;
    int16_t substituteKind;
    int32_t shootoutRound;
    uint8_t cornerLineToggle;
    uint8_t subRemarkSaid;
    // Shots off target and the woodwork.
    int16_t lastShotTeam, missClass;
    uint8_t nearPostFlag;
};
AiAudioState& AiAUDIO_state();

// Request queues 1..8 of 20 requests; usage counters of speech ids 0..1886.
constexpr int AIAUDIO_QUEUES = 8;
constexpr int AIAUDIO_QUEUE_SLOTS = 20;
constexpr int AIAUDIO_SPEECH_IDS = 1887;

struct SpeechRequest {
    uint16_t speechId;
    int32_t type;
    uint16_t argCount;
    int32_t args[7];
};

struct SpeechRequestQueue {
    SpeechRequest requests[AIAUDIO_QUEUE_SLOTS];
    uint16_t count;
};

void AiAUDIO_clearQueue(int queue);
void AiAUDIO_clearQueues();
bool AiAUDIO_queueSpeech(int speechId, int queue, int type, int count, ...);
int AiAUDIO_getQueueCount(int queue);
bool AiAUDIO_markSpeechUsed(int speechId);
bool AiAUDIO_playFromQueue(int queueIndex);
bool AiAUDIO_flushQueues();
void AiAUDIO_resetSpeechUsage();
void AiAUDIO_getScores(int* first, int* second);
uint16_t AiAUDIO_speechUsage(int speechId);
uint16_t AiAUDIO_lastSpeechId();
uint32_t AiAUDIO_lastSpeechTick();

// The commentary speech entry.
// Every request that reaches the entry, before it decides whether to speak it, is shown to the
// observer (the match trace, tests); null removes it.
typedef void (*SpeechRequestObserver)(int type, int count, const int32_t* args);
void AUDIO_setSpeechRequestObserver(SpeechRequestObserver observer);
// Every clip piece the speech library has the commentary stream play (the line's speech type
// and the clip key) goes to one observer (the match trace); null removes it.
typedef void (*SpeechClipObserver)(int type, int32_t key);
void AUDIO_setSpeechClipObserver(SpeechClipObserver observer);
void AUDIO_postSpeechEvent(int type, int count, ...);
void AUDIO_postSpeechEventArray(int type, int count, const int32_t* args);
bool AUDIO_isCommentarySuppressed();

// Speech set-up and playback (AUDIO_initSpeech is declared with the facade).
void AUDIO_shutdownSpeech();
int AUDIO_onSpeechClip(const struct SpeechPlayRecord* record);
void AUDIO_serviceSpeech();
void AUDIO_pauseCommentary();
void AUDIO_resumeCommentary();
void AUDIO_resetCommentary();
void AUDIO_setSpeechVolume(int percent);
bool AUDIO_isPlayerNameClip(const char* name);

// Clip archives.
void AUDIO_loadCommentaryClips();
void AUDIO_releaseCommentaryClips();

// What the commentary holds, for the facade and tests.
struct CommentaryStatus {
    bool speechOn;
    bool bankLoaded;
    const char* language; // the commentary language code
    int clips;            // clip table entries holding a key
    int32_t silenceOffset;
    uint32_t seed;
    int earlyWindow;
    int lastType, lastFirstArgument;
    bool clipPlaying, paused;
    int volume;
};
CommentaryStatus AUDIO_commentaryStatus();
AUDIO_StreamChannel& AUDIO_commentaryStream();
// Forgets every commentary state (a test's clean start); frees nothing the speech library holds.
void AUDIO_resetCommentaryForTests();
