// Challenges played as two clips made for each other (the challenger's and, as the next variant
// of its chain, the opponent's): three tables of pairs by where the challenger stands relative to
// the opponent's ball line, the prediction of how a challenge would end, the playing of a pair,
// and state 32, in which the winner takes or plays the ball at his clip's contact frame.
#pragma once

namespace Animation {
class Sequence;
struct SequenceTag;
} // namespace Animation

namespace AI {

struct MatchPlayer;

constexpr int PAIRED_SECTORS = 10;
constexpr int PAIRED_BANDS = 3;
constexpr int PAIRED_ENTRIES = PAIRED_SECTORS * PAIRED_BANDS;

// The three tables (kinds 0-2), each indexed by sector x 3 + band.
struct PairedChallengeTables {
    const Animation::Sequence* table[3][PAIRED_ENTRIES];
};
const PairedChallengeTables& TACKLE_pairedTables();

void TACKLE_initPairedChallenges();
void TACKLE_addPairedChallenge(const Animation::Sequence* clip);
// Sector 0-9 of a relative direction (turns) and band 0-2 of a distance.
void TACKLE_classifyRelative(float angle, float distance, int* outSector, int* outBand);
void TACKLE_findPairedChallenge(const MatchPlayer* challenger, const MatchPlayer* opponent,
                                const Animation::Sequence** outClip,
                                const Animation::Sequence** outPartner, int kind);
bool TACKLE_isRunningAt(const MatchPlayer* challenger, const MatchPlayer* opponent);
// 0 the challenge would win the ball cleanly, 1 contested or a foul, 3 no challenge.
int TACKLE_predictChallenge(const MatchPlayer* challenger, const MatchPlayer* opponent, int kind,
                            bool pokeFullWindow);
// Whether the pair was played (never while a team-mate jostles or wins a paired challenge, nor
// against a player holding the ball for a restart not yet taken).
bool TACKLE_playPairedChallenge(MatchPlayer* challenger, MatchPlayer* opponent,
                                const Animation::Sequence* clip,
                                const Animation::Sequence* partner);
void TACKLE_startBallWin(MatchPlayer* winner, MatchPlayer* opponent,
                         const Animation::Sequence* clip, const Animation::Sequence* partner);
// The row-32 handler.
int TACKLE_updateBallWin(MatchPlayer* winner);
bool TACKLE_findPairOffsetTag(const Animation::Sequence* sequence,
                              const Animation::SequenceTag** outTag);

} // namespace AI
