/*
 * Turns the "unlockables" rows into a reward list and keeps its flags and effects in the settings
 * database. build() reads the rows with their stored flags and re-applies kit packs, the
 * created-player value and stadiums; evaluate() compares points with thresholds and writes the
 * flags back. evaluate() applies no effect itself, so such a reward takes effect at the next
 * build(). Play modes and balls are switched by select() instead. Flags and selections are keyed
 * by row position, so reordering the table's rows would hand them to other rewards.
 */
#include "career/story/story_unlocks.h"

#include <cstdio>

#include "career/story/story_db.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "system/settings_database.h"

namespace story_unlocks_detail {

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

// Formats a numbered settings key into its own buffer. As a temporary it lives until the end of
// the full expression, long enough for the call it is passed to, but the pointer must not be
// stored.
struct Key {
    char text[64];
    Key(const char* format, int value) { std::snprintf(text, sizeof text, format, value); }
    operator const char*() const { return text; }
};

// Only a stored 1 counts as set; a missing key or another value reads as 0.
int readFlag(const char* format, int index) {
    return settings().GetIntDefault(Key(format, index), 0) == 1 ? 1 : 0;
}

UnlockList gList;

} // namespace story_unlocks_detail

namespace sud = story_unlocks_detail;

// Types without a case, such as 0, 6, 9 and 10, share the default key, so applying one of them
// writes that key and no real mode.
const char* UNLOCK_playModeKey(int aiType) {
    switch (aiType) {
    case 1:
        return "AI_UNLOCK/BEACH_BALL";
    case 2:
        return "AI_UNLOCK/NO_REF";
    case 3:
        return "AI_UNLOCK/INVISIBLE_WALLS";
    case 4:
        return "FPS_VIEW/FPS_MODE";
    case 5:
        return "AI_UNLOCK/CONCRETE_PITCH";
    case 7:
        return "AI_UNLOCK/TURBO_MODE";
    case 8:
        return "USE_FUNNY_SOUNDS_UNLOCKABLE";
    case 11:
        return "AI_UNLOCK/SEVEN_ON_SEVEN";
    default:
        return "AI_UNLOCK/NO_UNLOCK";
    }
}

// Types count from 1, hence the shift: type 1 gives 51, type 8 gives 17, type 12 gives 16, while 0
// and 13 fall through to 9.
int UNLOCK_ballId(int ballType) {
    static const int kIds[] = {51, 52, 53, 54, 55, 56, 57, 17, 58, 12, 8, 16};
    if (ballType >= 1 && ballType <= int(sizeof kIds / sizeof kIds[0])) return kIds[ballType - 1];
    return 9;
}

void UNLOCK_applyPlayMode(int aiType, int on) {
    SettingsDatabase& s = sud::settings();
    // Mode 1 shares the two ball keys with UNLOCK_applyBall and claims them only while no special
    // ball is in use. With ball 53 in use both keys keep their values, and just the mode's own key
    // is written below.
    if (aiType == 1) {
        const bool ballInUse = s.GetIntDefault("BALL_UNLOCK/IS_BALL_UNLOCKED", 0) != 0;
        const int ballId = s.GetIntDefault("BALL_UNLOCK/UNLOCKED_BALL_ID", 0);
        if (ballInUse) {
            // Another special ball chosen for the match stays; only the beach ball goes.
            if (ballId == UNLOCK_BEACH_BALL_ID) s.SetInt("BALL_UNLOCK/IS_BALL_UNLOCKED", 0);
        } else if (on) {
            s.SetInt("BALL_UNLOCK/IS_BALL_UNLOCKED", 1);
            s.SetInt("BALL_UNLOCK/UNLOCKED_BALL_ID", UNLOCK_BEACH_BALL_ID);
        }
    }
    s.SetInt(UNLOCK_playModeKey(aiType), on ? 1 : 0);
}

void UNLOCK_applyBall(int ballType, int on) {
    SettingsDatabase& s = sud::settings();
    const int id = UNLOCK_ballId(ballType);
    if (on) {
        s.SetInt("BALL_UNLOCK/IS_BALL_UNLOCKED", 1);
        s.SetInt("BALL_UNLOCK/UNLOCKED_BALL_ID", id);
    } else if (s.GetIntDefault("BALL_UNLOCK/IS_BALL_UNLOCKED", 0) != 0 &&
               s.GetIntDefault("BALL_UNLOCK/UNLOCKED_BALL_ID", 0) == id) {
        // Only the ball in use is cleared: with ball 53 set, clearing type 1 (ball 51) changes
        // nothing, but clearing type 3 does. The id stays behind, so it means something only while
        // the flag is non-zero.
        s.SetInt("BALL_UNLOCK/IS_BALL_UNLOCKED", 0);
    }
}

// The two keys are opposites and must be written together, or a stadium would read as both locked
// and unlocked.
void UNLOCK_setStadium(int stadium, int unlocked) {
    sud::settings().SetInt(sud::Key("UNLOCK/STAD%d", stadium), unlocked ? 1 : 0);
    sud::settings().SetInt(sud::Key("UNLOCK/LOCKED_STAD%d", stadium), unlocked ? 0 : 1);
}

void UNLOCK_applyKitPack(int kitPackId) {
    const DB::FieldEquals pack("kitpackid", kitPackId);
    STORYDB_forEach(STORYDB_META, "kitpacks", &pack, [](const DB::Row& row) {
        sud::settings().SetInt(sud::Key("UNLOCK/KIT%d", row.getInt("teamid")), 1);
    });
}

void UnlockList::build() {
    struct Row {
        UnlockItem item;
        int kitPack, createPlayer, stadium;
    };
    Row rows[UNLOCK_MAX_ITEMS];
    int n = 0;
    // Rows past the list's size are left out.
    STORYDB_forEach(
        STORYDB_META, "unlockables", nullptr,
        [&](const DB::Row& row) {
            // There is no bound check here: the row limit passed as the last argument keeps n
            // inside the array.
            Row& r = rows[n];
            r.item = UnlockItem();
            r.item.points = row.getInt("points");
            r.item.title = row.getInt("titlestringid");
            r.item.description = row.getInt("descriptionstringid");
            r.item.playMode = row.getInt("aitype");
            r.item.ball = row.getInt("balltype");
            r.kitPack = row.getInt("kitpackid");
            r.createPlayer = row.getInt("createplayer");
            r.stadium = row.getInt("stadium");
            ++n;
        },
        UNLOCK_MAX_ITEMS);
    count_ = n;
    // The effects run after the table has been read, so the "kitpacks" query of
    // UNLOCK_applyKitPack is not nested in the "unlockables" one.
    for (int i = 0; i < n; ++i) {
        Row& r = rows[i];
        UnlockItem& item = r.item;
        item.unlocked = static_cast<unsigned char>(sud::readFlag("UNLOCK/UNLOCKABLE_TYPE_%d", i));
        item.isNew = static_cast<unsigned char>(sud::readFlag("TEMPUNLOCK/NEW_UNLOCK_%d", i));
        item.kind = UNLOCK_KIND_NONE;
        if (item.unlocked) {
            // The first non-zero column decides the kind, in this order. A row with both a ball
            // and a kit pack is a ball, and its kit pack is not applied.
            if (item.playMode != 0) {
                item.kind = UNLOCK_KIND_PLAY_MODE;
            } else if (item.ball != 0) {
                item.kind = UNLOCK_KIND_BALL;
            } else if (r.kitPack != 0) {
                item.kind = UNLOCK_KIND_KIT_PACK;
                UNLOCK_applyKitPack(r.kitPack);
            } else if (r.createPlayer != 0) {
                item.kind = UNLOCK_KIND_CREATE_PLAYER;
                // All such rewards write this one key, so the last unlocked row in table order
                // sets the value.
                sud::settings().SetInt("UNLOCK/CREATE_PLAYER", r.createPlayer);
            } else if (r.stadium != 0) {
                item.kind = UNLOCK_KIND_STADIUM;
                UNLOCK_setStadium(r.stadium, 1);
            }
        } else if (r.stadium != 0) {
            // A locked reward gets a kind only if it has a stadium; the others stay
            // UNLOCK_KIND_NONE until a build() finds them unlocked.
            item.kind = UNLOCK_KIND_STADIUM;
            UNLOCK_setStadium(r.stadium, 0);
        }
        items_[i] = item;
    }
}

void UnlockList::evaluate(int storyPoints) {
    const int won = sud::settings().GetIntDefault("UNLOCK/WON_SEASON_POINTS", 0);
    for (int i = 0; i < count_; ++i) {
        UnlockItem& item = items_[i];
        // The threshold is inclusive: with 7 story points and 3 won, a reward of 10 unlocks. The
        // next evaluation with the same points finds it unlocked and drops its new mark.
        if (storyPoints + won < item.points) {
            // Rewards are never taken away: below the threshold the stored flag holds.
            item.unlocked =
                static_cast<unsigned char>(sud::readFlag("UNLOCK/UNLOCKABLE_TYPE_%d", i));
            item.isNew = 0;
        } else if (!item.unlocked) {
            item.unlocked = 1;
            item.isNew = 1;
        } else {
            item.isNew = 0;
        }
    }
    saveFlags();
}

void UnlockList::saveFlags() const {
    for (int i = 0; i < count_; ++i) {
        sud::settings().SetInt(sud::Key("UNLOCK/UNLOCKABLE_TYPE_%d", i),
                               items_[i].unlocked ? 1 : 0);
        sud::settings().SetInt(sud::Key("TEMPUNLOCK/NEW_UNLOCK_%d", i), items_[i].isNew ? 1 : 0);
    }
}

void UnlockList::select(int index, int on) const {
    if (index < 0 || index >= count_) {
        std::fprintf(stderr, "UNLOCK: no reward %d to select (the list holds %d)\n", index, count_);
        return;
    }
    sud::settings().SetInt(sud::Key("TEMPUNLOCK/UNLOCK_SELECTED_%d", index), on == 1 ? 1 : 0);
    const UnlockItem& item = items_[index];
    // Tests the table columns, not kind, because kind is set in build() and is still
    // UNLOCK_KIND_NONE for a reward evaluate() has just unlocked.
    if (item.playMode != 0)
        UNLOCK_applyPlayMode(item.playMode, on == 1);
    else if (item.ball != 0)
        UNLOCK_applyBall(item.ball, on == 1);
}

bool UnlockList::hasLockedItem() const {
    for (int i = 0; i < count_; ++i)
        if (!items_[i].unlocked) return true;
    return false;
}

bool UnlockList::getEntry(int index, UnlockEntry* out) const {
    if (!out || index < 0 || index >= count_) return false;
    const UnlockItem& item = items_[index];
    LanguageManager* lang = LANG_getManager();
    // Without a language manager the texts are empty, but the entry still counts as found.
    out->title = lang ? lang->getText(item.title) : SYSTEM::STRING();
    out->description = lang ? lang->getText(item.description) : SYSTEM::STRING();
    out->kind = item.kind;
    out->unlocked = item.unlocked != 0;
    out->points = item.points;
    out->isNew = item.isNew != 0;
    return true;
}

UnlockList& UNLOCK_list() {
    return sud::gList;
}

UnlockList* UNLOCK_init(UnlockList* list) {
    if (!list) list = &sud::gList;
    list->clear();
    list->build();
    return list;
}

UnlockList* UNLOCK_init() {
    return UNLOCK_init(nullptr);
}

int UNLOCK_clearSelections() {
    // Works on the shared list only, so that list must have been built; while it is empty no
    // selection is cleared and the result is 0.
    const UnlockList& list = sud::gList;
    for (int i = 0; i < list.count(); ++i)
        list.select(i, 0);
    return list.count();
}

// Reads the settings and not the list, so it needs no built list, and an index without a stored
// key is simply not selected.
bool UNLOCK_isSelected(int index) {
    return sud::settings().GetIntDefault(sud::Key("TEMPUNLOCK/UNLOCK_SELECTED_%d", index), 0) == 1;
}
