// What a clip of a scripted sequence sends out to the rest of the match presentation: its timed
// events (scripted cues, score banners, match events 27 and 147, the body-scaling switch) and its
// setting members (".set": full-screen pass, luminosity overlay, camera values, stadium lighting).
#pragma once
#include <cstddef>
#include <cstdint>

namespace PRES {

// The presentation effects a sequence changes. Each entry is the owner's function; the owners
// that are not built yet leave theirs null and the change is skipped (and counted, so tests and
// the debug text can tell).
struct SequenceEffects {
    void (*screenFxParam)(int slot, float value);
    void (*colourQuadEnabled)(int on);
    void (*colourQuadColour)(int alpha, int red, int green, int blue);
    void (*pitchDetail)(int value);
    // The four render floats a "pline" member carries, by index 0..3.
    void (*renderFloat)(int index, float value);
    // Scripted stadium lighting from a member's values (40 or more).
    void (*sequenceLight)(const float* values, int count);
    void (*bodyScaling)(int on);
    void (*showBanner)(int type, int ticks, int fadeIn, int fadeOut);
    // The scene refresh that makes changed props and switches of the people take effect.
    void (*playerReload)();
};
SequenceEffects& SEQ_effects();
// Back to the built-in owners' functions.
void SEQ_resetEffects();
// Effect changes skipped because their owner is not built (since the last reset).
int SEQ_skippedEffects();

// The cue codes of scripted cue number a (event 186 each); returns how many (0, 1 or 2).
// `firstFoulTeam` is the team of the first player of the last foul, -1 without him.
int SEQ_cueCodes(int a, int firstFoulTeam, int codes[2]);

// The match as the banner conditions read it.
struct BannerFacts {
    int modeWord = 0, legWord = 0, word3 = 0, word4 = 0; // the match context
    bool sheetWordsBoth2 = false;
    bool hasStar = false;
    bool hasPlayer = false;
    bool playerPlaying = false;
};
bool SEQ_bannerShown(int type, const BannerFacts& facts);

// Dispatches one event (kind, a, b, c) of a clip track or a script step, keeping the cue flags.
class ClipEventDispatch {
  public:
    void Dispatch(int kind, int a, int b, int c);
    // Switches off a cue flag still on (the sequence ends or is stopped).
    void SwitchOffCues();
    bool CueA() const { return cueA_; }
    bool CueB() const { return cueB_; }
    int firstFoulTeam = -1;
    BannerFacts banner;

  private:
    bool cueA_ = false;
    bool cueB_ = false;
};

// The figure a card or an actor plays: side x 11 + slot for a player; the referee, the two
// assistants and the touchline manager (roles 3, 8, 9 and 13) are 22 to 25.
int SEQ_figureOfActor(int role, int side, int slot);

// A card tag (36): the frames it is held for, the hand (0 left, other right) and the colour
// (0 red, 1 yellow).
struct CardTag {
    int firstFrame, lastFrame, hand, colour;
};

// The one card prop a sequence shows at a time, held up by a figure of the scene world record.
class CardProps {
  public:
    // The colour is the tag's in a script of sub-kind 1; otherwise yellow unless the referee's
    // card decision is 2 (red). A mirrored clip swaps the hand.
    void Set(const CardTag& tag, int figure, bool mirrored, int scriptSubKind, int refereeDecision);
    void Clear();
    // Once per clip update: the card goes when its countdown falls below 0.
    void CountDown();
    int Figure() const { return figure_; }
    int Countdown() const { return countdown_; }

  private:
    int figure_ = -1;
    int countdown_ = 0;
};

// A setting member's numbers: the text split at blanks, tabs, new lines, colons and semicolons,
// each piece read as a float. At most 2047 characters and 256 numbers; -1 (with the reason) for a
// longer text, more numbers or a piece that is not a number.
constexpr int kSetMaxChars = 2047;
constexpr int kSetMaxValues = 256;
int SEQ_parseSetValues(const char* text, size_t size, float* values, char* error, size_t errorSize);

// The kind of a member name ("goal.nl12.set" is "nl" for stadium 12): the word after the first
// dot found from the second character on. `stadium` is -1 without a number.
enum SetKind { SET_UNKNOWN, SET_DOF, SET_LUM, SET_KVAL, SET_PLINE, SET_NL, SET_OL, SET_DL };
SetKind SEQ_setKind(const char* memberName, int* stadium);

// What applying the members of one clip knows and keeps.
struct SetFileState {
    bool night = false;
    int lightingType = 0; // general.nLightingType
    int stadium = 0;      // the "STADIUM" setting
    int stadiumModel = 0; // the stadium model row
    bool lightingAllowed = true;
    bool luminositySmokeOff = false; // "SCRIPT_LUMINOSITY_SMOKE" non-zero
    bool smoke = false;
    float cutoff = 60.0f, multiplier = 3.0f, red = 1.0f, green = 1.0f, blue = 1.0f;
    bool stadiumSetApplied = false; // reset at every clip start
    float lastLuminosity = 0.0f;
    int alpha = 0;
};

enum SetApplyResult { SET_APPLIED, SET_IGNORED, SET_TOO_FEW, SET_DAMAGED };
SetApplyResult SEQ_applySetMember(const char* memberName, const char* text, size_t size,
                                  SetFileState* state, char* error, size_t errorSize);

// Applies every ".set" member of a clip archive in archive order. The number applied (members of
// other kinds and unknown settings do not count), or -1 with the reason for a damaged archive or
// member (members before the damaged one have applied).
int SEQ_applyArchiveSettings(const void* image, size_t size, SetFileState* state, char* error,
                             size_t errorSize);

} // namespace PRES
