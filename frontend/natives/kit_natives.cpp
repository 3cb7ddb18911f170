/*
 * Chooses the kits two teams wear and prepares a fixture's stadium, lighting and team sheet. For a
 * match, each team id becomes an asset id, whose candidate kits are listed in order of preference
 * and given colours from the "teamkits" table; the away side then looks for a candidate far enough
 * in colour from the home side's first. The practice native applies the same distance to kits 0, 1
 * and 6. Results go out as reply fields or into the settings database, from which the fixture
 * set-up also reads its teams, stadium and lighting.
 */
#include "frontend/natives/kit_natives.h"

#include "frontend/game_state_queries.h"
#include "frontend/gui_host.h"
#include "frontend/native_table.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/pick_list_natives.h"

#include "career/tournament/tournament.h"
#include "career/tournament_queries.h"
#include "gamedb/game_database.h"
#include "gamedb/db_database.h"
#include "gamedb/team_sheet.h"
#include "platform/error.h"
#include "system/settings_database.h"

#include <cmath>
#include <cstdio>

namespace kit_natives_detail {

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

// The field of the meta database's "stadiummodelmap" row of the stadium: the model of one
// lighting, -1 when the stadium has none (and when it has no row at all: no model to light).
int stadiumModel(int stadium, const char* field) {
    // Without a loaded meta database the answer is -1, the same as for a stadium that lacks the
    // model, so GuiInitializeDodaz then falls back to lighting 0.
    REDUX::Database* meta = GAMEDB_getMetaDatabase();
    if (!meta || !meta->isLoaded()) return -1;
    GuiQueryRows rows(meta->getInterface(), "stadiummodelmap");
    rows.query().where(DB::FieldEquals("id", stadium)).setOption(1);
    return rows.count() > 0 ? rows.row(0).getInt(field) : -1;
}

// The home ground of the home team: its asset's "teams" row names the stadium (the training
// ground in practice). -1 when the team or its asset has no row.
int homeGround(int homeTeam, bool practice) {
    const int asset = GUI::getTeamAssetId(homeTeam);
    GuiQueryRows rows(GAMEDB_getInterface(), "teams");
    rows.query().where(DB::FieldEquals("teamid", asset)).setOption(1);
    if (rows.count() == 0) return -1;
    return rows.row(0).getInt(practice ? "trainingstadiumid" : "stadiumid");
}

// The colour id's red, green and blue as 0xRRGGBB; -1 when the colour has no row.
int colourRgb(int colourId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "coloridtorgb");
    rows.query().where(DB::FieldEquals("colorid", colourId)).setOption(1);
    if (rows.count() == 0) return -1;
    const DB::Row row = rows.row(0);
    return (row.getInt("red") & 0xFF) << 16 | (row.getInt("green") & 0xFF) << 8 |
           (row.getInt("blue") & 0xFF);
}

} // namespace kit_natives_detail

namespace knd = kit_natives_detail;

namespace GUI {

int getStadiumModel(int stadium, const char* lightingField) {
    return kit_natives_detail::stadiumModel(stadium, lightingField);
}

bool isKitUnlocked(int id) {
    char key[32];
    std::snprintf(key, sizeof key, "UNLOCK/KIT%d", id);
    return knd::settings().GetIntDefault(key, 0) != 0;
}

int getNumKits(int id) {
    return isKitUnlocked(id) ? 3 : 2;
}

bool teamHasKitType(int assetId, int kitType) {
    GuiQueryRows rows(GAMEDB_getInterface(), "teamkits");
    rows.query().where(
        DB::And(DB::FieldEquals("teamid", assetId), DB::FieldEquals("kittype", kitType)));
    return rows.count() > 0;
}

// The order is a ranking: place 0 is what the home side wears, and the away search favours earlier
// places. Outside season mode an unlocked asset with types 14 and 18 gives 14, 18, 0, 1, 3. Five
// is the longest list, so kMaxKitCandidates must be at least that. Kits 0 and 1 go in without a
// look at the table, so the list is never empty but may name a kit that has no row.
void getKitList(int assetId, int* count, int list[kMaxKitCandidates]) {
    int n = 0;
    if (teamHasKitType(assetId, 17))
        list[n++] = 17;
    else if (teamHasKitType(assetId, 14))
        list[n++] = 14;
    if (teamHasKitType(assetId, 18))
        list[n++] = 18;
    else if (teamHasKitType(assetId, 15))
        list[n++] = 15;
    list[n++] = 0;
    list[n++] = 1;
    if (GuiIsInSeasonMode()) {
        const int type = STORY_getEventGameType();
        // For event types outside 12 to 26 the kits found above are dropped and the list starts
        // again with 0 and 1. Season mode does not offer kit 3 even when it is unlocked.
        if (type < 12 || type > 26) {
            n = 0;
            list[n++] = 0;
            list[n++] = 1;
        }
    } else if (isKitUnlocked(assetId)) {
        list[n++] = 3;
    }
    *count = n;
}

void getKitColours(int assetId, int count, const int list[], float hue[], float saturation[],
                   float value[]) {
    for (int i = 0; i < count; ++i) {
        // A hue of -1 marks a kit without a row, and kitColourDistance tests for exactly this
        // value; zero saturation and value alone would look like a real black kit.
        hue[i] = -1.0f;
        saturation[i] = value[i] = 0.0f;
    }
    GuiQueryRows rows(GAMEDB_getInterface(), "teamkits");
    rows.query().where(DB::FieldEquals("teamid", assetId));
    const int n = rows.count();
    for (int r = 0; r < n; ++r) {
        const DB::Row row = rows.row(r);
        const int type = row.getInt("kittype");
        // A type listed twice takes the later place.
        int at = -1;
        for (int i = 0; i < count; ++i)
            if (list[i] == type) at = i;
        if (at < 0) continue;
        // The table stores hundredths: 157 becomes 1.57, an angle that kitColourDistance hands to
        // cos and sin as radians.
        hue[at] = float(row.getInt("kitclashavrhsv_h")) * 0.01f;
        saturation[at] = float(row.getInt("kitclashavrhsv_s")) * 0.01f;
        value[at] = float(row.getInt("kitclashavrhsv_v")) * 0.01f;
    }
}

float kitColourDistance(const float hueP[], const float satP[], const float valP[], int i,
                        const float hueQ[], const float satQ[], const float valQ[], int j) {
    if (hueP[i] == -1.0f || hueQ[j] == -1.0f) return -1.0f;
    const float dv = valQ[j] - valP[i];
    // Hue is an angle and saturation a radius, so hues on either side of the wrap-around come out
    // close and a grey's hue has no effect. With equal values, saturations of 1 and hues 0 and pi,
    // dx is -2 and the distance 2.
    const float dx = satQ[j] * std::cos(hueQ[j]) - satP[i] * std::cos(hueP[i]);
    const float dy = satQ[j] * std::sin(hueQ[j]) - satP[i] * std::sin(hueP[i]);
    return std::sqrt(dv * dv + dx * dx + dy * dy);
}

KitCandidates::KitCandidates(int assetId) {
    getKitList(assetId, &count, kits);
    getKitColours(assetId, count, kits, hue, saturation, value);
}

int chooseAwayKitIndex(const KitCandidates& home, const KitCandidates& away) {
    int chosen = 0;
    float best = 0.0f;
    // Each place costs 0.01: distances 0.30 and 0.305 score 0.30 and 0.295, so if both are under
    // the limit place 0 stays. The first score over kKitClashDistance ends the search even if a
    // later one would be higher. Kits without colours score below 0 and cannot win; when no score
    // is above 0 the answer is place 0.
    for (int i = 0; i < away.count; ++i) {
        const float x = kitColourDistance(home.hue, home.saturation, home.value, 0, away.hue,
                                          away.saturation, away.value, i) -
                        0.01f * float(i);
        if (x > kKitClashDistance) return i;
        if (x > best) {
            chosen = i;
            best = x;
        }
    }
    return chosen;
}

void chooseMatchKits(int homeTeamId, int awayTeamId, int* homeKit, int* awayKit) {
    const int homeAsset = getTeamAssetId(homeTeamId);
    const KitCandidates home(homeAsset);
    const KitCandidates away(getTeamAssetId(awayTeamId));
    *homeKit = home.kits[0];
    // The team of asset 236 always plays its first kit against the visitors' first.
    *awayKit = away.kits[homeAsset == 236 ? 0 : chooseAwayKitIndex(home, away)];
}

bool getKitRgb(int assetId, int kitType, int* shirt, int* trim) {
    *shirt = *trim = -1;
    GuiQueryRows rows(GAMEDB_getInterface(), "teamkits");
    rows.query()
        .where(DB::And(DB::FieldEquals("teamid", assetId), DB::FieldEquals("kittype", kitType)))
        .setOption(1);
    if (rows.count() == 0) return false;
    const DB::Row row = rows.row(0);
    const int jersey = row.getInt("jerseycolor1");
    int other = jersey;
    // The trim is the first of these colours that differs from the shirt: shirt 4, shorts 4 and
    // socks 7 give 7. When none differs, the trim equals the shirt.
    for (const char* field : {"shortcolor1", "sockcolor1", "numbercolor"})
        if (row.getInt(field) != jersey) {
            other = row.getInt(field);
            break;
        }
    *shirt = knd::colourRgb(jersey);
    *trim = knd::colourRgb(other);
    return true;
}

} // namespace GUI

void GuiGetNumKits(GuiResultHandle& result, int id) {
    result.Field("numKits").SetInt(GUI::getNumKits(id));
}

void GuiGetVLKits(GuiResultHandle& result, int teamId) {
    int count = 0;
    int list[GUI::kMaxKitCandidates];
    const int asset = GUI::getTeamAssetId(teamId);
    GUI::getKitList(asset, &count, list);
    for (int i = 0; i < count; ++i)
        result.Field("kitIds", i).SetInt(list[i]);
    // Here numKits is the length of kitIds, two to five, while GuiGetNumKits answers 2 or 3 under
    // the same field name.
    result.Field("numKits").SetInt(count);
    // Each candidate's colours, so that a screen can show the club in the kit it wears.
    for (int i = 0; i < count; ++i) {
        int shirt = -1, trim = -1;
        GUI::getKitRgb(asset, list[i], &shirt, &trim);
        result.Field("kitShirt", i).SetInt(shirt);
        result.Field("kitTrim", i).SetInt(trim);
    }
}

void GuiGetKitClash(GuiResultHandle& result, int homeTeamId, int awayTeamId) {
    int homeKit = 0, awayKit = 0;
    GUI::chooseMatchKits(homeTeamId, awayTeamId, &homeKit, &awayKit);
    result.Field("homeKit").SetInt(homeKit);
    result.Field("awayKit").SetInt(awayKit);
}

namespace kit_natives_detail {

// The asset of the last "teams" row of the team; -1 when it has none.
int lastAssetOf(int teamId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "teams");
    rows.query().where(DB::FieldEquals("teamid", teamId));
    const int n = rows.count();
    return n > 0 ? rows.row(n - 1).getInt("assetid") : -1;
}

// The colours of kits 0, 1 and 6 of an asset (a kit without a row is black: all 0).
struct PracticeColours {
    float hue[3] = {}, saturation[3] = {}, value[3] = {};
    bool hasPracticeKit = false;
    explicit PracticeColours(int assetId) {
        static const int kKits[3] = {0, 1, 6};
        GUI::getKitColours(assetId, 3, kKits, hue, saturation, value);
        // This has to be read before the loop below turns the -1 marks into 0; after that a kit
        // without a row looks like a black one and distance no longer returns -1.
        hasPracticeKit = hue[2] != -1.0f;
        for (float& h : hue)
            if (h == -1.0f) h = 0.0f;
    }
    float distance(int i, const PracticeColours& other, int j) const {
        return GUI::kitColourDistance(hue, saturation, value, i, other.hue, other.saturation,
                                      other.value, j);
    }
};

} // namespace kit_natives_detail

void GuiGetPracticeKitClash(GuiResultHandle& result, int homeTeamId, int awayTeamId) {
    const int a = knd::lastAssetOf(homeTeamId);
    const int b = knd::lastAssetOf(awayTeamId);
    const knd::PracticeColours home(a), away(b);
    if (!home.hasPracticeKit && !away.hasPracticeKit) {
        GuiGetKitClash(result, homeTeamId, awayTeamId);
        return;
    }
    // Index 2 is kit 6 in PracticeColours. A home side without that kit wears kit 0, and the
    // distances are measured from it.
    const int reference = home.hasPracticeKit ? 2 : 0;
    const float d0 = home.distance(reference, away, 0);
    const float d1 = home.distance(reference, away, 1);
    const float d6 = home.distance(reference, away, 2);
    int awayKit = d0 > d1 ? 0 : 1;
    // Kit 6 replaces the choice between 0 and 1 when it clears the limit or beats both: with d0
    // 0.3, d1 0.5 and d6 0.6 it wins whatever the limit is. When d0 and d1 are equal the line
    // above takes kit 1.
    if (away.hasPracticeKit && (d6 > GUI::kKitClashDistance || (d6 > d0 && d6 > d1))) awayKit = 6;
    result.Field("homeKit").SetInt(home.hasPracticeKit ? 6 : 0);
    result.Field("awayKit").SetInt(awayKit);
}

void GuiInitializeDodaz() {
    SettingsDatabase& db = knd::settings();
    int stadium = db.GetIntDefault("STADIUM", 0);
    // The soak runs' choice of teams, then the teams named for them.
    TEAMSHEET_chooseSoakTeams();
    const int homeTeam = db.GetIntDefault("HOME_TEAM", 0);
    const int awayTeam = db.GetIntDefault("AWAY_TEAM", 0);
    const bool practice = db.GetIntDefault("PRACTICE_MODE", 0) != 0;
    // A chosen stadium is kept only with a non-zero CURRENT_GAME_MODE, a STADIUM other than -1 and
    // no practice; an absent game mode counts as 0 and so asks for the home ground.
    if (db.GetIntDefault("CURRENT_GAME_MODE", 0) == 0 || stadium == -1 || practice) {
        const int ground = knd::homeGround(homeTeam, practice);
        if (ground >= 0) {
            stadium = ground;
            // The online game has no use of stadium 14's model: it plays in 27.
            if (!practice && db.GetIntDefault("IS_ONLINE_FLOW", 0) && stadium == 14) stadium = 27;
        } else {
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "GUI - home team %d has no row to name its stadium; stadium %d kept\n",
                          homeTeam, stadium);
        }
        db.SetInt("STADIUM", stadium);
    }
    // A lighting the stadium has no model for falls back to the clear day, and its weather to
    // the dry one (the screenshot and automatic runs keep the weather they asked for).
    const int lighting = db.GetIntDefault("LIGHTING", 0);
    if ((lighting == 2 && knd::stadiumModel(stadium, "clearnight") == -1) ||
        (lighting == 1 && knd::stadiumModel(stadium, "overcastday") == -1)) {
        db.SetInt("OPTIONS/WEATHER_RAW", 2);
        if (db.GetIntDefault("ENABLE_STADIUM_SCREENSHOTS", 0) != 1 &&
            db.GetIntDefault("AUTO_EXIT_ENABLED", 0) != 1)
            db.SetInt("OPTIONS/WEATHER", 0);
        db.SetInt("LIGHTING", 0);
    }
    // A tournament with no game loaded (the league season of mode 2 plays none) has no knockout.
    const int mode = GUI::getGameMode();
    const Tournaments::Tournament& tournament = *GUI::getTournament();
    const bool knockout = (mode == 1 || mode == 2) && tournament.currentGame().groupId >= 0 &&
                          tournament.isKnockoutGame();
    // A stadium still at -1, because no home ground was found, goes to the team sheet as 0 while
    // the setting keeps -1.
    TEAMSHEET_setupFixture(homeTeam, awayTeam, stadium < 0 ? 0 : stadium, knockout ? 1 : 0, 0);
    if (db.GetIntDefault("TANDEM_MODE", 0) == 1) GUI::chooseMatchKits();
}

namespace GUI {
// Unlike GuiInitializeDodaz this takes the match ground even in practice, and it sets the weather
// to 0 whether or not a ground was found.
void setHomeStadium() {
    SettingsDatabase& db = knd::settings();
    const int homeTeam = db.GetIntDefault("HOME_TEAM", 0);
    const int ground = knd::homeGround(homeTeam, false);
    if (ground >= 0)
        db.SetInt("STADIUM", ground);
    else
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - home team %d has no row to name its stadium; stadium %d kept\n",
                      homeTeam, db.GetIntDefault("STADIUM", 0));
    db.SetInt("OPTIONS/WEATHER", 0);
}

// This overload takes both teams from the settings and stores the kits there, so HOME_TEAM and
// AWAY_TEAM must be set before the call; an absent team counts as 0.
void chooseMatchKits() {
    SettingsDatabase& db = knd::settings();
    int homeKit = 0, awayKit = 0;
    chooseMatchKits(db.GetIntDefault("HOME_TEAM", 0), db.GetIntDefault("AWAY_TEAM", 0), &homeKit,
                    &awayKit);
    db.SetInt("HOME_TEAM_KIT", homeKit);
    db.SetInt("AWAY_TEAM_KIT", awayKit);
}
} // namespace GUI

// Does nothing unless a team sheet is set up, so a call with no fixture prepared leaves the sheet
// as it is.
void GuiUninitializeDodaz() {
    if (TEAMSHEET_isSetUp()) TEAMSHEET_markFinished();
}
