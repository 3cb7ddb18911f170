/*
 * Turns the lists the create-a-player screens send into a CreatedPlayerRecord, stores it, and
 * turns a stored record back into the same lists. Insert and edit both go through cpBuildRecord,
 * which checks the input before anything is written. The player's rows are then written by the
 * CREATEDPLAYER_ functions, his appearance code goes to the "dna" table here, and his potential is
 * drawn last because it is read from the stored rows. Deleting runs the other way and has the
 * squad roles chosen again. The remaining functions answer the screens' questions by counting
 * rows, with no state kept between calls.
 */
#include "frontend/natives/created_player_natives.h"

#include "frontend/gui_player_viewer.h"
#include "frontend/native_table.h"
#include "frontend/natives/pick_list_natives.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "gamedb/squad_selection.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "scene/people/dna_code.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace created_player_natives_detail {

using CpRecord = CreatedPlayerRecord;
// The attributes in the order of the screens' list.
int CpRecord::*const kCpScreenAttributes[23] = {
    &CpRecord::acceleration,  &CpRecord::aggression,  &CpRecord::anticipation,
    &CpRecord::balance,       &CpRecord::ballControl, &CpRecord::composure,
    &CpRecord::creativity,    &CpRecord::crossing,    &CpRecord::dribbling,
    &CpRecord::handling,      &CpRecord::heading,     &CpRecord::longBalls,
    &CpRecord::marking,       &CpRecord::pace,        &CpRecord::passing,
    &CpRecord::gkPositioning, &CpRecord::reflexes,    &CpRecord::rushing,
    &CpRecord::shotAccuracy,  &CpRecord::shotPower,   &CpRecord::stamina,
    &CpRecord::strength,      &CpRecord::tackling};

// Item counts the lists must reach; an edit needs one personal item more, the player id. The team
// count also sizes the reply of GuiLoadCreatedPlayer, so the two directions stay in step.
constexpr int kCpAttributeItems = 23, kCpPersonalItems = 8, kCpTeamItems = 5;
// An accessory pair the screen did not send is no accessory.
constexpr int kCpNoAccessory = 15;
constexpr int kCpMaxShoeColour = 5;
// A created player joins his team outside the line-up.
constexpr int kCpNewPlayerPosition = 33;
constexpr int kCpFullSquad = 30;
// The smallest squad GuiPortraIsTeamShortHanded accepts, counted after the player in question is
// taken away.
constexpr int kCpMinOutfield = 18, kCpMinGoalkeepers = 2;

// The record the screens' lists describe; false (with a line naming the native) when a list is
// shorter than the screens send or the appearance code is not whole.
bool cpBuildRecord(const char* native, const GuiCommaList& attributes,
                   const GuiCommaList& accessories, const GuiCommaList& personal,
                   const GuiCommaList& team, const SYSTEM::STRING& dna, bool edit, CpRecord* r) {
    // An insert needs 8 personal items and an edit 9. The accessory list is not checked, since
    // missing pairs get defaults further down.
    const int personalItems = kCpPersonalItems + (edit ? 1 : 0);
    if (attributes.count() < kCpAttributeItems || personal.count() < personalItems ||
        team.count() < kCpTeamItems) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - %s: %d attributes, %d personal and %d team items where %d, %d and %d "
                      "are needed; the player is not stored\n",
                      native, attributes.count(), personal.count(), team.count(), kCpAttributeItems,
                      personalItems, kCpTeamItems);
        return false;
    }
    // The code is checked before the record is filled, so a refused player leaves no row behind in
    // either insert or edit.
    if (!DNA_isWellFormed(dna.c_str())) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - %s: the appearance code \"%.40s\" is not %d code characters; the "
                      "player is not stored\n",
                      native, dna.c_str(), kDnaSymbols);
        return false;
    }
    // The position in the list picks the field through kCpScreenAttributes. GuiLoadCreatedPlayer
    // walks the same table, so reordering it changes both what is stored and what is shown, and
    // the two still match each other but no longer the screens.
    for (int i = 0; i < kCpAttributeItems; ++i)
        r->*kCpScreenAttributes[i] = attributes.intItem(i);
    r->injuryProne = 0;
    for (int a = 0; a < CREATEDPLAYER_ACCESSORIES; ++a) {
        // A pair counts as sent when its id item exists. With 3 items, pair 0 (items 0 and 1) and
        // pair 1 (item 2) are sent, while pair 2 would start at item 4 and gets id 15 and colour
        // 0.
        const bool sent = accessories.count() > 2 * a;
        r->accessoryId[a] = sent ? accessories.intItem(2 * a) : kCpNoAccessory;
        // An odd list gives its last pair no colour item: colour 0.
        r->accessoryColour[a] = sent ? accessories.intItem(2 * a + 1) : 0;
    }
    // Both names are cut to the byte limit here, so insert and edit store the same length of text.
    r->firstName = CREATEDPLAYER_boundedText(personal.item(0));
    r->surname = CREATEDPLAYER_boundedText(personal.item(1));
    r->height = personal.intItem(2);
    r->weight = personal.intItem(3);
    // The three date items become one day number; GuiLoadCreatedPlayer splits it again with toYMD.
    r->birthDate =
        GameDate::fromYMD(personal.intItem(4), personal.intItem(5), personal.intItem(6)).day;
    r->preferredFoot = personal.intItem(7);
    // An insert leaves the id at 0 here; the record has its real id only after
    // CREATEDPLAYER_create.
    if (edit) r->playerId = personal.intItem(8);
    r->preferredPosition = team.intItem(0);
    r->sleeveLength = team.intItem(1);
    // A colour above the highest is brought down to it: 9 is stored as 5, while 3 stays 3.
    r->shoeColour = std::min(team.intItem(2), kCpMaxShoeColour);
    r->jerseyNumber = team.intItem(3);
    r->teamId = team.intItem(4);
    // The look lives in the appearance code.
    r->faceTypeId = r->hairColourId = r->hairTypeId = r->facialHairStyleId = 0;
    r->specificFaceId = r->legTypeId = 0;
    r->position = kCpNewPlayerPosition;
    return true;
}

// Counts the rows that meet the condition, or the whole table when `where` is null.
int cpCountRows(const char* table, const DB::Predicate* where) {
    GuiQueryRows rows(GAMEDB_getInterface(), table);
    if (where) rows.query().where(*where);
    return rows.count();
}

// Adds a row without looking for an existing one, so the caller must know the player has no code
// yet. False means no database or no room for the row.
bool cpAppendDna(int playerId, const SYSTEM::STRING& dna) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return false;
    DB::TextFieldValue text("dna", dna.c_str());
    DB::RowInserter inserter = db->openWriter(DB::RowKey("playerid", playerId)).insertInto("dna");
    return inserter.insert({&text});
}

// The player's code replaced, or given to him when he has none.
bool cpStoreDna(int playerId, const SYSTEM::STRING& dna) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return false;
    DB::TextFieldValue text("dna", dna.c_str());
    DB::Query q = db->table("dna");
    q.where(DB::FieldEquals("playerid", playerId));
    // The update reports how many rows it changed. One or more means the code was replaced, 0
    // means the player had no row and one is appended, and a negative count is passed on as a
    // failure without trying to append.
    const int changed = q.update({&text});
    q.release();
    return changed > 0 || (changed == 0 && cpAppendDna(playerId, dna));
}

void cpDeleteDna(int playerId) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return;
    DB::Query q = db->table("dna");
    q.where(DB::FieldEquals("playerid", playerId));
    q.deleteRows();
    q.release();
}

// Changes a field of rows that exist already; a player with no row in the table gets none.
void cpWriteInt(const char* table, int playerId, const char* field, int value) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return;
    DB::IntFieldValue v(field, value);
    DB::Query q = db->table(table);
    q.where(DB::FieldEquals("playerid", playerId));
    q.update({&v});
    q.release();
}

// Reads the overall rating back from the stored rows and derives the potential from it. It must
// therefore run after the player's rows are written; when the joined query finds no row, neither
// field is touched.
void cpSetPotential(int playerId) {
    int overall = 0;
    {
        // The inner block ends the reading query before the two writes to the same tables begin.
        GuiQueryRows rows(GAMEDB_getInterface(), "players");
        CREATEDPLAYER_selectRated(rows.query(), playerId);
        if (rows.count() == 0) return;
        overall = rows.row(0).getInt("_overall");
    }
    cpWriteInt("players", playerId, "potential", CREATEDPLAYER_potential(overall, RAND_next()));
    cpWriteInt("playerwrite", playerId, "current", 0);
}

// The team of the player's first link row, or 0 when he has no link. Callers treat 0 as no team.
int cpTeamOf(int playerId) {
    GuiQueryRows links(GAMEDB_getInterface(), "teamplayerlinks");
    links.query().where(DB::FieldEquals("playerid", playerId));
    return links.count() > 0 ? links.row(0).getInt("teamid") : 0;
}

void cpChooseSquadRoles(int teamId) {
    SQUAD_chooseSetPieceTakers(teamId);
    SQUAD_chooseCaptain(teamId);
    SQUAD_chooseLineup(teamId);
}

// The first "dna" text of a player; empty when he has none.
SYSTEM::STRING cpStoredDna(int playerId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "dna");
    rows.query().where(DB::FieldEquals("playerid", playerId));
    return rows.count() > 0 ? rows.row(0).getString("dna") : SYSTEM::STRING();
}

} // namespace created_player_natives_detail

using namespace created_player_natives_detail;

// Null gives an empty text, and a text of 63 bytes or fewer passes unchanged.
SYSTEM::STRING CREATEDPLAYER_boundedText(const char* text) {
    std::string s = text ? text : "";
    if (s.size() > size_t(kCreatedPlayerNameBytes)) {
        size_t n = size_t(kCreatedPlayerNameBytes);
        // s[n] is the first byte to be dropped. If it is a UTF-8 continuation byte, the cut would
        // split a character, so n moves back to that character's first byte. With a two-byte
        // character at bytes 62 and 63, n goes from 63 to 62 and the whole character is dropped.
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
        s.resize(n);
    }
    return SYSTEM::STRING(s.c_str());
}

void CREATEDPLAYER_selectRated(DB::Query& query, int playerId) {
    query.where(DB::FieldEquals("playerid", playerId))
        .join("playerwrite")
        .joinSecond("playerstats");
}

// For an overall of 70 the span is 30, so r is 0 to 29. An r of 0 gives 75, an r of 24 gives 94 +
// 5 = 99, and a larger r is held at 99. The guard on span also prevents a remainder by zero.
int CREATEDPLAYER_potential(int overall, unsigned random) {
    const int span = 100 - overall;
    // An overall of 100 leaves no room above it: the top potential.
    const int r = span > 0 ? int(random % unsigned(span)) : 0;
    return overall + r > 94 ? 99 : overall + r + 5;
}

int GuiInsertCreatedPlayer(const GuiCommaList& attributes, const GuiCommaList& accessories,
                           const GuiCommaList& personal, const GuiCommaList& team,
                           SYSTEM::STRING dna) {
    const char* native = "GuiInsertCreatedPlayer";
    CreatedPlayerRecord r{};
    // From here on -1 is the reply of each failing step, and each of them prints its reason.
    if (!cpBuildRecord(native, attributes, accessories, personal, team, dna, false, &r)) return -1;
    // Asked again here, whatever the screen asked earlier, so that the limit and the room in the
    // tables hold at the moment of storing.
    if (!GuiCreatePlayerPossible()) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - %s: %d players are created already or no id is free; none is added\n",
                      native, GuiNumPlayersCreated());
        return -1;
    }
    // The record goes in by pointer and comes back with the new player's id, which the appearance
    // code, the potential and the reply below rely on.
    if (!CREATEDPLAYER_create(r.teamId, &r)) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - %s: the database has no room for the player's rows; none is added\n",
                      native);
        return -1;
    }
    if (!cpAppendDna(r.playerId, dna)) {
        // A player without his code would be lost to the created players' lists: none is kept.
        CREATEDPLAYER_delete(r.playerId);
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - %s: the database has no room for the appearance code; the player is "
                      "not added\n",
                      native);
        return -1;
    }
    // Comes after the rows exist, because the overall rating is read from them.
    cpSetPotential(r.playerId);
    return r.playerId;
}

void GuiEditCreatedPlayer(const GuiCommaList& attributes, const GuiCommaList& accessories,
                          const GuiCommaList& personal, const GuiCommaList& team,
                          SYSTEM::STRING dna) {
    const char* native = "GuiEditCreatedPlayer";
    CreatedPlayerRecord r{};
    if (!cpBuildRecord(native, attributes, accessories, personal, team, dna, true, &r)) return;
    // The record is saved before the appearance code. A failed save stops here, so the old code
    // and the old potential remain as well.
    if (!CREATEDPLAYER_save(&r)) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - %s: player %d could not be written; he is kept as he was\n", native,
                      r.playerId);
        return;
    }
    if (!cpStoreDna(r.playerId, dna))
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - %s: no room for player %d's appearance code; he keeps his old face\n",
                      native, r.playerId);
    // Runs even when the code could not be stored, since the attributes have changed by then. The
    // random part is drawn anew, so two edits with the same attributes can give different
    // potentials.
    cpSetPotential(r.playerId);
}

void GuiLoadCreatedPlayer(GuiResultHandle& result, int playerId) {
    CreatedPlayerRecord c{};
    c.playerId = playerId;
    // Returning before the first Field call is what makes the reply empty for an unknown player.
    if (!CREATEDPLAYER_load(&c)) return;
    for (int i = 0; i < kCpAttributeItems; ++i)
        result.Field("aAttrib", i).SetInt(c.*kCpScreenAttributes[i]);
    for (int a = 0; a < CREATEDPLAYER_ACCESSORIES; ++a) {
        // Pair a takes entries 2a and 2a + 1, the layout cpBuildRecord reads: pair 3 is at entries
        // 6 and 7.
        result.Field("aAccessory", 2 * a).SetInt(c.accessoryId[a]);
        result.Field("aAccessory", 2 * a + 1).SetInt(c.accessoryColour[a]);
    }
    int year = 0, month = 0, day = 0;
    GameDate{c.birthDate}.toYMD(&year, &month, &day);
    result.Field("aPlayerInfo", 0).SetString(c.firstName);
    result.Field("aPlayerInfo", 1).SetString(c.surname);
    // Follows personal items 2 to 8 in order, after the two names. The player id lands at entry 8,
    // where cpBuildRecord expects it when the screen sends the lists back for an edit.
    const int info[7] = {c.height, c.weight, year, month, day, c.preferredFoot, playerId};
    for (int i = 0; i < 7; ++i)
        result.Field("aPlayerInfo", 2 + i).SetInt(info[i]);
    // The same order as team items 0 to 4 in cpBuildRecord; change one and the other must follow.
    const int teamInfo[kCpTeamItems] = {c.preferredPosition, c.sleeveLength, c.shoeColour,
                                        c.jerseyNumber, c.teamId};
    for (int i = 0; i < kCpTeamItems; ++i)
        result.Field("aTeamInfo", i).SetInt(teamInfo[i]);
    result.Field("dnaString").SetString(cpStoredDna(playerId));
    WVPlayer* r = GUIPLAYERVIEWER_currentPerson();
    // Height and weight are set before the body scale is computed for this person, so that the
    // viewer shows the loaded player's build.
    r->nHeightCm = c.height;
    r->nWeightKg = c.weight;
    PLAYERSCALE_computeBodyScale(r);
}

void GuiGetCreatedPlayers(GuiResultHandle& result) {
    GuiQueryRows rows(GAMEDB_getInterface(), "playerwrite");
    // The join drops players without an appearance code, which is why insert does not keep a
    // player whose code could not be stored.
    rows.query().join("dna");
    const int n = rows.count();
    result.Field("numPlayers").SetInt(n);
    for (int i = 0; i < n; ++i) {
        const DB::Row row = rows.row(i);
        const int id = row.getInt("playerid");
        std::string name = row.getString("firstname").c_str();
        name += " ";
        name += row.getString("surname").c_str();
        result.Field("name", i).SetString(SYSTEM::STRING(name.c_str()));
        result.Field("id", i).SetInt(id);
        result.Field("teamId", i).SetInt(cpTeamOf(id));
        result.Field("dna", i).SetString(row.getString("dna"));
    }
}

void GuiDeleteCreatedPlayer(int playerId, int teamId) {
    // Read before the deletion, because his link row goes with his other rows and cpTeamOf would
    // then reply 0.
    const int ownTeam = cpTeamOf(playerId);
    // The code goes only after his rows are gone; if they could not be deleted, he keeps it and
    // stays in the lists.
    if (CREATEDPLAYER_delete(playerId)) cpDeleteDna(playerId);
    cpChooseSquadRoles(teamId);
    // The team he was really in loses him too, whatever team the screen named.
    if (ownTeam != 0 && ownTeam != teamId) cpChooseSquadRoles(ownTeam);
}

int GuiNumPlayersCreated() {
    // The table keeps one row that is no player.
    const int rows = cpCountRows("dna", nullptr);
    // With 4 rows in "dna" there are 3 players. An empty table gives 0, not -1.
    return rows > 0 ? rows - 1 : 0;
}

int GuiCreatePlayerPossible() {
    // The screens offer a new player only when he can be stored: a free id, fewer than the most
    // players, and a row more in each of his tables.
    for (const char* table : {"players", "playerwrite", "teamplayerlinks", "dna"}) {
        // Room for one more row is needed in each of the four tables, since storing a player adds
        // to all of them; a table that is not cached counts as having none.
        const DB::CachedTable* cached = GAMEDB_getCachedTable(table);
        if (!cached || !cached->hasRoom(1)) return 0;
    }
    // With 49 players a further one may be made, with 50 not. The && binds tighter than the ?:, so
    // the whole condition decides between 1 and 0.
    return CREATEDPLAYER_canCreate() && GuiNumPlayersCreated() < kCreatedPlayersMax ? 1 : 0;
}

bool GuiPortraIsTeamFull(int teamId) {
    const DB::FieldEquals team("teamid", teamId);
    return cpCountRows("teamplayerlinks", &team) >= kCpFullSquad;
}

// A preferred position of 0 counts as a goalkeeper and a higher one as an outfield player. The
// player is taken to belong to teamId: his link to that team is not checked before he is
// subtracted.
bool GuiPortraIsTeamShortHanded(int teamId, int playerId) {
    DB::Interface* db = GAMEDB_getInterface();
    int position = 0;
    {
        GuiQueryRows player(db, "players");
        player.query().where(DB::FieldEquals("playerid", playerId));
        if (player.count() == 0) return true;
        position = player.row(0).getInt("preferredposition1");
    }
    GuiQueryRows squad(db, "teamplayerlinks");
    squad.query().where(DB::FieldEquals("teamid", teamId)).join("players");
    int outfield = 0, goalkeepers = 0;
    for (int i = 0; i < squad.count(); ++i)
        ++(squad.row(i).getInt("preferredposition1") > 0 ? outfield : goalkeepers);
    // One is taken from the kind the player belongs to. With 18 outfield players, losing one
    // leaves 17 and the team is short; with 19 it is not. Losing one of 2 goalkeepers makes it
    // short too.
    return outfield - (position > 0 ? 1 : 0) < kCpMinOutfield ||
           goalkeepers - (position == 0 ? 1 : 0) < kCpMinGoalkeepers;
}
