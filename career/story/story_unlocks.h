// The story's unlockable rewards: play modes, special balls, kit packs, the created-player
// allowance and stadiums, paid out when the story points reach each reward's threshold. The list
// is rebuilt from the front-end database's "unlockables" table and the reward keys of the
// settings (which the options store saves); building it re-applies every unlocked reward.
#pragma once
#include "system/string.h"

enum : int { UNLOCK_MAX_ITEMS = 30, UNLOCK_BEACH_BALL_ID = 50 };

enum UnlockKind : int {
    UNLOCK_KIND_NONE = 0,
    UNLOCK_KIND_PLAY_MODE = 1,
    UNLOCK_KIND_BALL = 2,
    UNLOCK_KIND_KIT_PACK = 3,
    UNLOCK_KIND_CREATE_PLAYER = 4,
    UNLOCK_KIND_STADIUM = 5,
};

struct UnlockItem {
    int points = 0;
    int title = 0;       // text id of the reward's name
    int description = 0; // text id of its description
    int kind = UNLOCK_KIND_NONE;
    int playMode = 0; // "aitype", 0 for no play mode
    int ball = 0;     // "balltype", 0 for no ball
    unsigned char unlocked = 0;
    unsigned char isNew = 0; // unlocked by the latest evaluation
};

// One reward as the front end lists it.
struct UnlockEntry {
    SYSTEM::STRING title, description;
    int kind = UNLOCK_KIND_NONE;
    bool unlocked = false;
    int points = 0;
    bool isNew = false;
};

class UnlockList {
  public:
    // Empties the list.
    void clear() { count_ = 0; }
    // Reads the "unlockables" rows (at most 30, in row order) with their stored flags and
    // applies the effect of every unlocked kit pack, allowance and stadium; a locked stadium is
    // written locked.
    void build();
    // Unlocks, and marks new, every reward whose points the story points (plus the points of won
    // seasons) reach; a reward once unlocked stays unlocked. Saves the flags.
    void evaluate(int storyPoints);
    void saveFlags() const;
    // Selects (on 1) or clears item i for the coming match and applies its play mode or ball.
    void select(int index, int on) const;
    bool hasLockedItem() const;
    // False when there is no item i.
    bool getEntry(int index, UnlockEntry* out) const;
    int count() const { return count_; }
    const UnlockItem& item(int index) const { return items_[index]; }

  private:
    UnlockItem items_[UNLOCK_MAX_ITEMS];
    int count_ = 0;
};

// The process-wide list the front end and the story share.
UnlockList& UNLOCK_list();
// Empties the list and builds it; returns it. Without a list, the process-wide one.
UnlockList* UNLOCK_init(UnlockList* list);
UnlockList* UNLOCK_init();
// Clears every item's selection and its play mode or ball; the number of items.
int UNLOCK_clearSelections();
bool UNLOCK_isSelected(int index);

// The key a play mode ("aitype") sets; "AI_UNLOCK/NO_UNLOCK" for one the game does not know.
const char* UNLOCK_playModeKey(int aiType);
// The game database's ball id of a special ball ("balltype").
int UNLOCK_ballId(int ballType);
void UNLOCK_applyPlayMode(int aiType, int on);
void UNLOCK_applyBall(int ballType, int on);
void UNLOCK_setStadium(int stadium, int unlocked);
// Every team of the kit pack gets its extra kit ("UNLOCK/KIT<team>").
void UNLOCK_applyKitPack(int kitPackId);
