// The record databases of the default data set, with a small generated world: leagues of eight
// teams, squads of twenty players with every attribute the team sheet reads, stadiums and kits.
// Names are made from syllables with a fixed seed, so every build makes the same world.
#include "tools/lib/data_set.h"
#include "tools/lib/db_text_tables.h"
#include "tools/lib/db_writer.h"
#include "tools/lib/formation_writer.h"
#include "tools/lib/tournament_writer.h"
#include "career/tournament/tournament.h"
#include "career/tournament/tournament_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Tools {

namespace data_databases_detail {

using Table = DbWriter::Table;

// A small deterministic generator (the world must not change between builds).
struct Dice {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int range(int low, int high) { return low + int(next() % uint32_t(high - low + 1)); }
};

const char* const kStarts[] = {"Ka",  "Lo", "Ber", "Mi",   "Tor", "Sa", "Vel", "Dru", "An",  "Pe",
                               "Gra", "Ho", "Ri",  "Sten", "Ul",  "Fa", "Zo",  "Ne",  "Cor", "Ba"};
const char* const kMiddles[] = {"ra", "li", "no", "ve", "ta", "mo", "ri", "se", "du", "ka"};
const char* const kEnds[] = {"n", "s", "ck", "ro", "ton", "mar", "lin", "vik", "da", "ford"};
const char* const kPlaces[] = {"ford", "wick", "burg", "mouth", "haven", "stead", "field", "dale"};
const char* const kClubWords[] = {"Athletic", "Rovers", "United", "Town", "City", "Wanderers"};

// A name in at most 15 characters, as lists and results show it: the club word abbreviated as
// football does ("Velwick Ath."), never a name cut in the middle of a word.
std::string shortName15(const std::string& town, const std::string& word) {
    std::string name = town + " " + word;
    if (name.size() <= 15) return name;
    static const std::pair<const char*, const char*> kShort[] = {{"Athletic", "Ath."},
                                                                 {"Wanderers", "Wdrs."},
                                                                 {"Rovers", "Rov."},
                                                                 {"United", "Utd"},
                                                                 {"League", "Lge"}};
    std::string shortWord = word;
    for (const auto& [full, abbreviation] : kShort)
        if (word == full) shortWord = abbreviation;
    name = town + " " + shortWord;
    if (name.size() <= 15) return name;
    // A long town keeps its first letters.
    return town.substr(0, 15 - 1 - shortWord.size()) + " " + shortWord;
}

template <size_t N> const char* pick(Dice& dice, const char* const (&list)[N]) {
    return list[dice.next() % N];
}

std::string personName(Dice& dice, int syllables) {
    std::string name = pick(dice, kStarts);
    for (int i = 1; i < syllables; ++i)
        name += pick(dice, kMiddles);
    return name + pick(dice, kEnds);
}

std::string placeName(Dice& dice) {
    // The ending is drawn first: the two draws are separate statements, so that every compiler
    // makes the same names (the operands of + are evaluated in no fixed order).
    const char* place = pick(dice, kPlaces);
    return std::string(pick(dice, kStarts)) + place;
}

// Attributes of the players tables, each 0-100.
const char* const kAttributes[] = {
    "acceleration",  "aggression",      "balance",   "ballcontrol", "crossing", "dribbling",
    "heading",       "longballs",       "marking",   "pace",        "passing",  "reflexes",
    "rushing",       "shotaccuracy",    "shotpower", "stamina",     "strength", "tackling",
    "injuryprone",   "playercomposure", "handling",  "form",        "morale",   "fatigue",
    "gkpositioning", "anticipation",    "creativity"};

const char* const kAppearance[] = {
    "facetypeid", "haircolorid",  "hairtypeid",     "facialhairstyleid", "legtypeid",
    "shoecolor",  "sleevelength", "specificfaceid", "lowmedhairtypeid",  "speechcountryid"};

// The career state of a player lives in his "playerstats" row, which a finished match rewrites:
// these three of his drawn values go there rather than into the players tables.
bool isCareerValue(const char* a) {
    return std::string(a) == "form" || std::string(a) == "morale" || std::string(a) == "fatigue";
}

void playerFields(Table& t) {
    t.addInt("playerid").addString("firstname").addString("surname").addString("commonname");
    for (const char* a : kAttributes)
        if (!isCareerValue(a)) t.addPacked(a, 0, 100);
    for (const char* a : kAppearance)
        t.addPacked(a, 0, 255);
    for (int i = 1; i <= 5; ++i) {
        t.addPacked(("accessoryid" + std::to_string(i)).c_str(), 0, 63);
        t.addPacked(("accessorycolor" + std::to_string(i)).c_str(), 0, 63);
    }
    t.addPacked("birthdate", 0, 0x3FFFFF)
        .addPacked("height", 150, 210)
        .addPacked("weight", 50, 110)
        .addPacked("preferredfoot", 0, 1)
        .addPacked("preferredposition1", 0, 33)
        .addPacked("jerseynumber", 0, 99)
        .addPacked("starattribute", 0, 15)
        .addPacked("disablestarhead", 0, 1)
        .addPacked("captain", 0, 1);
}

struct World {
    static constexpr int kLeagues = 2; // leagues 1 and 2
    static constexpr int kTeamsPerLeague = 8;
    static constexpr int kSquad = 20;
    // The league a career plays (id 13, the teams 21-28): squads of 22 with two goalkeepers, and
    // three reserves after the rest of the world's players (one more goalkeeper).
    static constexpr int kCareerLeague = 13;
    static constexpr int kCareerSquad = 22;
    static constexpr int kCareerReserves = 3;
    // The user's managers: the tournament screens give each of them a team.
    static constexpr int kManagers = 4;
    // League l's tournament (l counts the leagues in the order they are made): tournament number
    // l + 1, a domestic one, with one group.
    static int leagueTournament(int l) { return (l + 1) << 24; }
};

// Position codes of a squad of twenty: keeper, four defenders, four midfielders, two forwards,
// then the bench.
const int kSquadPositions[World::kSquad] = {0,  3,  5,  6,  8,  12, 15, 17, 20, 27,
                                            29, 32, 32, 32, 32, 32, 32, 32, 33, 33};

using Texts = std::vector<std::pair<int, std::string>>;

// The names the commentary speaks, recorded as the world is made.
std::vector<WorldName> gPlayerNames, gTeamNames;
// Every club's starting players as the story's list of top players offers them: club, player,
// position group (1 goalkeeper, 2 defender, 3 midfielder, 4 forward) and the club's quality, by
// which the players scatter.
struct TopPlayer {
    int teamId, playerId, group, overall;
};
std::vector<TopPlayer> gTopPlayers;
// Every stadium of the world, as buildMain makes them: the front-end data gives each its models.
std::vector<int> gStadiumIds;
// The colours kits are made of, by colour id ("coloridtorgb"): the colours football kits are
// seen in. Ids past the list keep a spread of other colours for whatever else names them.
enum KitColour : int {
    kWhite = 1,
    kBlack,
    kRed,
    kRoyalBlue,
    kNavy,
    kSkyBlue,
    kYellow,
    kDarkGreen,
    kClaret,
    kOrange,
    kPurple,
    kLime,
    kSilver,
    kGold,
    kMaroon,
    kTeal,
    kPink,
    kAnthracite,
    kKitColourCount
};
const uint8_t kKitColourRgb[kKitColourCount][3] = {
    {0, 0, 0},     {240, 240, 236}, {22, 22, 24},   {200, 16, 36},   {24, 72, 184},
    {20, 32, 64},  {128, 184, 230}, {252, 206, 0},  {0, 110, 58},    {150, 28, 62},
    {245, 124, 0}, {112, 56, 168},  {70, 210, 60},  {192, 196, 200}, {226, 176, 64},
    {108, 16, 28}, {0, 110, 110},   {232, 84, 154}, {58, 62, 68}};

// A kit: shirt, shorts and socks, and the colour its name and numbers are written in.
struct KitDesign {
    int shirt, shorts, socks, lettering;
};
// Home kits are strong colours and away kits light ones, so that any two sides of the world
// are told apart when the visitors change; goalkeepers wear colours no outfield kit has, and no
// kit is black, navy or maroon, near the referee's black.
const KitDesign kHomeKits[] = {{kRed, kWhite, kRed, kWhite},
                               {kRoyalBlue, kWhite, kRoyalBlue, kWhite},
                               {kClaret, kWhite, kSkyBlue, kWhite},
                               {kDarkGreen, kWhite, kDarkGreen, kWhite},
                               {kPurple, kWhite, kPurple, kWhite},
                               {kTeal, kWhite, kTeal, kWhite},
                               {kClaret, kSkyBlue, kClaret, kWhite},
                               {kRed, kBlack, kBlack, kWhite},
                               {kRoyalBlue, kRoyalBlue, kWhite, kWhite},
                               {kDarkGreen, kBlack, kDarkGreen, kWhite},
                               {kClaret, kClaret, kClaret, kWhite},
                               {kPurple, kPurple, kWhite, kWhite},
                               {kRed, kRed, kWhite, kWhite},
                               {kTeal, kBlack, kTeal, kWhite},
                               {kRed, kWhite, kWhite, kWhite},
                               {kRoyalBlue, kBlack, kRoyalBlue, kWhite}};
const KitDesign kAwayKits[] = {
    {kWhite, kNavy, kWhite, kNavy},      {kYellow, kBlack, kYellow, kBlack},
    {kSkyBlue, kWhite, kSkyBlue, kNavy}, {kWhite, kBlack, kWhite, kBlack},
    {kSilver, kNavy, kSilver, kNavy},    {kWhite, kWhite, kWhite, kRed},
    {kYellow, kNavy, kNavy, kNavy},      {kSkyBlue, kNavy, kSkyBlue, kNavy}};
const KitDesign kKeeperKits[] = {{kLime, kBlack, kLime, kBlack},
                                 {kOrange, kBlack, kOrange, kBlack},
                                 {kPink, kBlack, kPink, kBlack}};
// The officials' kits, by the ids the match set-up asks for (kit type 5): black, with yellow or
// red in some leagues; and the managers' dark suit (kit type 20 of id 0).
const int kRefereeKitIds[] = {6000, 6001, 6003, 6005, 6006, 6007, 6008, 6069, 6077, 6100, 6700};
constexpr int kRefereeKitType = 5, kManagerKitType = 20;

// A kit's average colour as the kit-clash test compares them: hue in radians, saturation and
// value from 0 to 1, each times 100. The shirt is most of what is seen of a player, then the
// shorts, then the socks.
struct KitClashColour {
    int hue, saturation, value;
};
KitClashColour kitClashColour(const KitDesign& d) {
    double rgb[3];
    for (int c = 0; c < 3; ++c)
        rgb[c] = (0.7 * kKitColourRgb[d.shirt][c] + 0.2 * kKitColourRgb[d.shorts][c] +
                  0.1 * kKitColourRgb[d.socks][c]) /
                 255.0;
    const double hi = std::max({rgb[0], rgb[1], rgb[2]});
    const double lo = std::min({rgb[0], rgb[1], rgb[2]});
    const double range = hi - lo;
    double degrees = 0.0;
    if (range > 0.0) {
        if (hi == rgb[0])
            degrees = 60.0 * std::fmod((rgb[1] - rgb[2]) / range + 6.0, 6.0);
        else if (hi == rgb[1])
            degrees = 60.0 * ((rgb[2] - rgb[0]) / range + 2.0);
        else
            degrees = 60.0 * ((rgb[0] - rgb[1]) / range + 4.0);
    }
    const double radians = degrees * 3.14159265358979 / 180.0;
    return {int(std::lround(radians * 100.0)),
            int(std::lround(hi > 0.0 ? range / hi * 100.0 : 0.0)), int(std::lround(hi * 100.0))};
}

// The colour ids of a kit row in the eleven colour columns' order: jersey 1-3, number, name,
// shorts 1-3, shorts number, socks 1-2.
void addKitRow(Table& kits, int teamId, int kit, int t, const KitDesign& d) {
    const KitClashColour average = kitClashColour(d);
    kits.addRow()
        .set("kitclashavrhsv_h", average.hue)
        .set("kitclashavrhsv_s", average.saturation)
        .set("kitclashavrhsv_v", average.value)
        .set("teamid", teamId)
        .set("kittype", kit)
        .set("jerseycolor1", d.shirt)
        .set("jerseycolor2", d.shirt)
        .set("shortscolor", d.shorts)
        .set("sockscolor", d.socks)
        .set("wetkit", kit == 0 ? 1 : 0)
        .set("jerseycolor3", d.shirt)
        .set("numbercolor", d.lettering)
        .set("namecolor", d.lettering)
        .set("shortcolor1", d.shorts)
        .set("shortcolor2", d.shorts)
        .set("shortcolor3", d.shorts)
        .set("shortnumbercolor", d.lettering)
        .set("sockcolor1", d.socks)
        .set("sockcolor2", d.socks)
        .set("collargeometry", 1 + (t + kit) % 5)
        .set("numberplacementback", 1)
        .set("numberplacementfront", kit == 2 ? 0 : t % 2)
        .set("nameplacement", 1 + t % 2)
        .set("shortnumberplacement", t % 3)
        .set("jerseynumbercolorid", d.lettering)
        .set("shortsnumbercolorid", d.lettering)
        .set("shortsnumberhotspotid", t % 2);
}

// False (the reason on the standard error) when a league's season cannot be scheduled.
bool buildMain(DbWriter& db, Texts* texts, const std::vector<std::string>& formationList) {
    gPlayerNames.clear();
    gTeamNames.clear();
    gTopPlayers.clear();
    gStadiumIds.clear();
    Dice worldDice{20240611u};
    // The career league draws from a generator of its own, so the other leagues stay as they were.
    Dice careerDice{13u * 7919u};
    // The writable tables come first: a cached table's directory position must stay below 31.
    Table& teams = db.table("teams");
    teams.addInt("teamid").addString("teamname").addString("teamname15").addString("teamname5");
    teams.addPacked("leagueid", 0, 255)
        .addPacked("assetid", 0, 0xFFFFF)
        .addPacked("stadiumid", 0, 1023)
        .addPacked("formationid", 0, 63)
        .addPacked("attack", 0, 100)
        .addPacked("offsidetrap", 0, 1)
        .addPacked("withoutball", 0, 100)
        .addPacked("generickitid", 0, 255)
        .addPacked("genericbanner", 0, 255)
        .addPacked("adboardid", 0, 255)
        .addPacked("balltype", 0, 15)
        .addPacked("prestige", 0, 100)
        // The club's rival: the other club of its pair in the league (21 and 22, 23 and 24, ...).
        .addPacked("opponent", 0, 1023);
    Table& links = db.table("teamplayerlinks");
    links.addInt("teamid")
        .addInt("playerid")
        .addPacked("position", 0, 33)
        .addPacked("jerseynumber", 0, 99);
    Table& special = db.table("specialteamplayers");
    // One row per team: its captain and set-piece takers (the squad repairs rewrite them).
    special.addInt("teamid");
    for (const char* f : {"captain", "penaltytakerid", "kicktakerid", "leftcornerkicktakerid",
                          "rightcornerkicktakerid"})
        special.addPacked(f, 0, 0xFFFFF);
    Table& stats = db.table("playerstats");
    stats.addInt("playerid").addInt("teamid");
    for (const char* f : {"appearances", "appearancescup", "goals", "goalscup", "yellowcards",
                          "redcards", "yellowcardsinternational", "redcardsinternational",
                          "manofmatch", "cleansheets", "totalyellowcards", "totalredcards"})
        stats.addPacked(f, 0, 1023);
    // What a career carries from match to match: form, morale and fatigue (0-100) and injuries.
    for (const char* f : {"form", "morale", "fatigue"})
        stats.addPacked(f, 0, 100);
    stats.addPacked("injurytype", 0, 63).addPacked("injurydaysout", 0, 365);
    // Set once the player has moved club this season (one transfer a season).
    stats.addPacked("transferdone", 0, 1);
    Table& players = db.table("players");
    playerFields(players);
    // How good a player may become (a created player's is drawn when he is made).
    players.addPacked("potential", 0, 99);
    Table& playerwrite = db.table("playerwrite");
    playerFields(playerwrite);
    // A career's progress of the player (a third of it is added to his attributes); a created
    // player starts from 0.
    playerwrite.addPacked("current", 0, 99);
    Table& kits = db.table("teamkits");
    kits.addInt("teamid").addInt("kittype");
    for (const char* f : {"jerseycolor1", "jerseycolor2", "shortscolor", "sockscolor", "wetkit"})
        kits.addPacked(f, 0, 255);
    // The colours and styles the match scene dresses the people with.
    for (const char* f :
         {"jerseycolor3", "numbercolor", "namecolor", "shortcolor1", "shortcolor2", "shortcolor3",
          "shortnumbercolor", "sockcolor1", "sockcolor2", "collargeometry", "numberplacementback",
          "numberplacementfront", "nameplacement", "shortnumberplacement", "jerseynumbercolorid",
          "shortsnumbercolorid", "shortsnumberhotspotid"})
        kits.addPacked(f, 0, 255);
    // The kit's average colour, for telling two teams' kits apart (hue in radians x 100).
    kits.addPacked("kitclashavrhsv_h", 0, 700)
        .addPacked("kitclashavrhsv_s", 0, 100)
        .addPacked("kitclashavrhsv_v", 0, 100);
    Table& dna = db.table("dna");
    dna.addInt("playerid").addString("dna");
    Table& leagueLinks = db.table("leagueteamlinks");
    leagueLinks.addInt("leagueid").addInt("teamid");
    for (const char* f : {"current", "num_wins", "num_draws", "num_losses", "num_goals_for",
                          "num_goals_against", "num_points"})
        leagueLinks.addPacked(f, 0, 1023);
    // The tournament tables: each league is a tournament of one group whose fixtures the league
    // season plays; "team_manager" is the user's bookkeeping, with the manager's name and what
    // his club has spent on each line of the team, in hundreds (morale compares them).
    Tools::TOURNAMENTWRITER_declareTables(db);
    Table& manager = db.table("team_manager");
    manager.addString("firstname").addString("surname");
    for (const char* f : {"upgrade_gk", "upgrade_def", "upgrade_mid", "upgrade_str"})
        manager.addPacked(f, 0, 0xFFFF);
    Tournaments::TournamentTables leagueTournaments;
    // Read-only tables.
    Table& leagues = db.table("leagues");
    leagues.addInt("leagueid")
        .addString("leaguename")
        .addString("leaguename15")
        .addPacked("level", 0, 7)
        .addPacked("num_games_per_team", 0, 63);
    Table& stadiums = db.table("stadiums");
    stadiums.addInt("stadiumid").addString("stadiumname").addPacked("capacity", 0, 200000);
    // 0 open to every match, 1 once unlocked ("UNLOCK/STAD<id>"), 2 never offered: the clubs'
    // grounds are open.
    stadiums.addPacked("stadiumtype", 0, 3);
    Table& modelMap = db.table("stadiummodelmap");
    modelMap.addInt("stadiumid").addPacked("assetid", 0, 1023);
    Table& formations = db.table("teamformationnames");
    formations.addInt("formationid").addString("formationname");
    Table& colors = db.table("coloridtorgb");
    colors.addInt("colorid")
        .addPacked("red", 0, 255)
        .addPacked("green", 0, 255)
        .addPacked("blue", 0, 255);

    // The formation list of the formation data; each team plays one of its normal shapes.
    std::vector<int> normalShapes;
    for (size_t f = 0; f < formationList.size(); ++f) {
        formations.addRow()
            .set("formationid", int(f))
            .setText("formationname", formationList[f].c_str());
        if (f > 0 && formationList[f].back() == 'N') normalShapes.push_back(int(f));
    }
    if (normalShapes.empty()) normalShapes.push_back(0);
    for (int c = 0; c < 64; ++c) {
        const bool kitColour = c < kKitColourCount;
        colors.addRow()
            .set("colorid", c)
            .set("red", kitColour ? kKitColourRgb[c][0] : (c * 53) % 256)
            .set("green", kitColour ? kKitColourRgb[c][1] : (c * 97) % 256)
            .set("blue", kitColour ? kKitColourRgb[c][2] : (c * 151) % 256);
    }
    // The generic goalkeeper kit, worn by a goalkeeper whose team has none of its own; the
    // referees' kits and the managers' suit.
    addKitRow(kits, 5001, 2, 0, kKeeperKits[0]);
    for (const int id : kRefereeKitIds)
        addKitRow(kits, id, kRefereeKitType, 0,
                  id == 6005   ? KitDesign{kYellow, kBlack, kBlack, kBlack}
                  : id == 6069 ? KitDesign{kRed, kBlack, kBlack, kWhite}
                               : KitDesign{kBlack, kBlack, kBlack, kWhite});
    addKitRow(kits, 0, kManagerKitType, 0, {kAnthracite, kAnthracite, kBlack, kWhite});

    int playerId = 1;
    std::vector<int> careerStrengths; // of the story clubs, in order
    // One player of a team: squad slot s (jersey s + 1), his link's position and his preferred
    // one; his attributes scatter around the team's strength.
    auto addPlayer = [&](Dice& dice, int teamId, int strength, int s, int position, int preferred) {
        int statsValues[3] = {0, 0, 0}; // form, morale and fatigue of the player
        std::string first = personName(dice, 1), last = personName(dice, dice.range(1, 2));
        gPlayerNames.push_back({playerId, last});
        for (Table* table : {&players, &playerwrite}) {
            DbWriter::Row& row = table->addRow();
            row.set("playerid", playerId)
                .setText("firstname", first.c_str())
                .setText("surname", last.c_str())
                .setText("commonname", last.c_str());
            Dice stable{uint32_t(playerId) * 7919u}; // same values in both tables
            for (const char* a : kAttributes) {
                const int v = std::min(100, std::max(0, strength + stable.range(-12, 12)));
                if (!isCareerValue(a))
                    row.set(a, v);
                else
                    statsValues[std::string(a) == "form"     ? 0
                                : std::string(a) == "morale" ? 1
                                                             : 2] = v;
            }
            const bool keeper = preferred == 0;
            row.set("handling", keeper ? std::min(100, strength + 10) : 20)
                .set("reflexes", keeper ? std::min(100, strength + 10) : 25)
                .set("injuryprone", stable.range(0, 40));
            for (const char* a : kAppearance)
                row.set(a, stable.range(0, 7));
            row.set("birthdate", 140000 + stable.range(0, 5000))
                .set("height", stable.range(168, 196))
                .set("weight", stable.range(62, 92))
                .set("preferredfoot", stable.range(0, 1))
                .set("preferredposition1", preferred)
                .set("jerseynumber", s + 1)
                .set("captain", s == 5 ? 1 : 0);
        }
        links.addRow()
            .set("teamid", teamId)
            .set("playerid", playerId)
            .set("position", position)
            .set("jerseynumber", s + 1);
        if (position < 32)
            gTopPlayers.push_back({teamId, playerId,
                                   position == 0    ? 1
                                   : position <= 8  ? 2
                                   : position <= 25 ? 3
                                                    : 4,
                                   strength});
        stats.addRow()
            .set("playerid", playerId)
            .set("teamid", teamId)
            .set("form", statsValues[0])
            .set("morale", statsValues[1])
            .set("fatigue", 0);
    };
    for (int l = 0; l <= World::kLeagues; ++l) {
        const bool careerLeague = l == World::kLeagues;
        Dice& dice = careerLeague ? careerDice : worldDice;
        int leagueId = careerLeague ? World::kCareerLeague : l + 1;
        const int squadSize = careerLeague ? World::kCareerSquad : World::kSquad;
        const std::string leagueTown = placeName(dice);
        std::string leagueName = leagueTown + " League";
        const std::string leagueName15 = shortName15(leagueTown, "League");
        leagues.addRow()
            .set("leagueid", leagueId)
            .setText("leaguename", leagueName.c_str())
            .setText("leaguename15", leagueName15.c_str())
            .set("level", l)
            .set("num_games_per_team", 2 * (World::kTeamsPerLeague - 1));
        texts->push_back({10000000 + 10 * leagueId, leagueName});
        texts->push_back({10000000 + 10 * leagueId + 2, leagueName15});
        texts->push_back({10000000 + 10 * leagueId + 5, leagueName.substr(0, 5)});
        Tournaments::GroupRow group;
        group.rtsg = World::leagueTournament(l);
        group.assetId = leagueId;
        group.tournamentType = 1;
        group.stageTournamentIndex = 0;
        group.numGamesPerTeam = 2;
        group.firstPlayedInYear = 2004;
        group.startMonth = 8;
        group.endMonth = 5;
        group.endNextYear = 1;
        group.weekdayPriority[2] = 3; // Wednesday
        group.weekdayPriority[5] = 7; // Saturday
        group.countryId = leagueId;
        group.appearsInTournament = 1;
        leagueTournaments.insertGroup(group);
        for (int t = 0; t < World::kTeamsPerLeague; ++t) {
            int teamId = l * 10 + t + 1; // 1-8, 11-18 and 21-28
            int stadiumId = teamId;
            std::string town = placeName(dice);
            const std::string clubWord = pick(dice, kClubWords);
            std::string teamName = town + " " + clubWord;
            const std::string teamName15 = shortName15(town, clubWord);
            gStadiumIds.push_back(stadiumId);
            stadiums.addRow()
                .set("stadiumid", stadiumId)
                .setText("stadiumname", (town + " Park").c_str())
                .set("capacity", dice.range(8000, 60000));
            modelMap.addRow().set("stadiumid", stadiumId).set("assetid", t % 4);
            int firstPlayer = playerId;
            gTeamNames.push_back({teamId, teamName});
            const int attackDraw = dice.range(0, 2); // settled once the team's quality is known
            DbWriter::Row& team = teams.addRow();
            team.set("teamid", teamId)
                .setText("teamname", teamName.c_str())
                .setText("teamname15", teamName15.c_str())
                .setText("teamname5", town.substr(0, 5).c_str())
                .set("leagueid", leagueId)
                .set("assetid", teamId)
                .set("stadiumid", stadiumId)
                .set("formationid", normalShapes[size_t(t) % normalShapes.size()])
                // Without ball as the CPU team manager reads it: 0 -> 1, 1 -> 0, other -> 2.
                .set("offsidetrap", t % 2)
                .set("withoutball", dice.range(0, 2))
                .set("generickitid", t)
                .set("genericbanner", t)
                .set("adboardid", t % 4)
                .set("balltype", 0)
                .set("prestige", dice.range(20, 90))
                // Only the story's league has rivals: elsewhere a rivalry would change how the
                // presentation weighs a match of the other leagues.
                .set("opponent", !careerLeague ? 0 : (t % 2 == 0 ? teamId + 1 : teamId - 1));
            special.addRow()
                .set("teamid", teamId)
                .set("captain", firstPlayer + 5)
                .set("penaltytakerid", firstPlayer + 9)
                .set("kicktakerid", firstPlayer + 7)
                .set("leftcornerkicktakerid", firstPlayer + 6)
                .set("rightcornerkicktakerid", firstPlayer + 7);
            texts->push_back({30000000 + 10 * teamId, teamName});
            texts->push_back({30000000 + 10 * teamId + 1, town.substr(0, 5)});
            texts->push_back({30000000 + 10 * teamId + 2, teamName15});
            texts->push_back({20000000 + 10 * stadiumId, town + " Park"});
            leagueLinks.addRow().set("leagueid", leagueId).set("teamid", teamId).set("current", 1);
            Tournaments::SlotRow slot;
            slot.rtsgt = group.rtsg + t;
            slot.teamId = teamId;
            slot.moveToRtsgt = slot.rtsgt;
            leagueTournaments.insertSlot(slot);
            // Every club has a manager (the draws stay, so the world stays as it was); the first
            // clubs of the career league give the user's managers, the first of them holding
            // his club and playing its league.
            const std::string managerFirst = personName(dice, 1), managerLast = personName(dice, 2);
            if (careerLeague && t < World::kManagers) {
                Tournaments::ManagerRow m;
                m.managerId = t;
                m.teamId = t == 0 ? teamId : 0;
                m.rt = group.rtsg;
                Tools::TOURNAMENTWRITER_addManager(db, m)
                    .setText("firstname", managerFirst.c_str())
                    .setText("surname", managerLast.c_str())
                    // Spending differs by line from club to club (no draw).
                    .set("upgrade_gk", 100 * (t % 3))
                    .set("upgrade_def", 100 * ((t + 1) % 4))
                    .set("upgrade_mid", 100 * ((t + 2) % 5))
                    .set("upgrade_str", 100 * (t % 6));
            }
            // Home (0) and away (1) kits for every team, a goalkeeper kit (2) for every other
            // team: the others wear the generic goalkeeper kit. Each team of the world has a
            // home kit of its own.
            const size_t world = size_t(l * World::kTeamsPerLeague + t);
            addKitRow(kits, teamId, 0, teamId, kHomeKits[world % std::size(kHomeKits)]);
            addKitRow(kits, teamId, 1, teamId, kAwayKits[(world * 3) % std::size(kAwayKits)]);
            // The first club of the career league also has kits for its cup runs (the first
            // competition kit in two versions, the later one preferred, and the second) and a
            // training kit.
            if (careerLeague && t == 0) {
                addKitRow(kits, teamId, 14, teamId, {kTeal, kWhite, kTeal, kWhite});
                addKitRow(kits, teamId, 17, teamId, {kGold, kBlack, kGold, kBlack});
                addKitRow(kits, teamId, 15, teamId, {kSilver, kNavy, kSilver, kNavy});
                addKitRow(kits, teamId, 6, teamId, {kOrange, kBlack, kOrange, kBlack});
            }
            if (t % 2 == 0)
                addKitRow(kits, teamId, 2, teamId,
                          kKeeperKits[1 + size_t(l + t / 2) % (std::size(kKeeperKits) - 1)]);
            // A team's quality: the first league is the stronger one, and the two overlap, so a
            // league has its leaders and its strugglers and the best of the second would hold
            // its own in the lower half of the first. Players scatter around their team's
            // quality by a dozen points, so a strong side is better man for man, not only on
            // average.
            int strength = l == 0 ? dice.range(55, 88) : dice.range(38, 70);
            // The attacking style, whose code chooses the CPU tuning file (0 dribbling, 1 long
            // ball, 2 passing) and the CPU team manager's base style (0 possession, 1 long ball,
            // other wing play). A side good enough to keep the ball never plays it long (a long-
            // ball draw becomes the passing game) and one too poor to pass its way out never
            // tries (a passing draw becomes the long ball); the rest play as drawn. The style
            // sets most of a side's share of the ball, so this is what lets the stronger side
            // have more of it.
            team.set("attack", strength >= 66 && attackDraw == 1  ? 2
                               : strength < 52 && attackDraw == 2 ? 1
                                                                  : attackDraw);
            if (careerLeague) careerStrengths.push_back(strength);
            for (int s = 0; s < squadSize; ++s, ++playerId) {
                const int position = s < World::kSquad ? kSquadPositions[s] : 33;
                addPlayer(dice, teamId, strength, s, position,
                          position >= 32 ? kSquadPositions[s % 11] : position);
            }
        }
    }
    // Three reserves of every story club (a goalkeeper, a defender and a midfielder), numbered
    // after the rest of the world so that it stays as it was: the transfer market lets a club sell
    // only while it keeps 22 players and two goalkeepers.
    Dice reserveDice{27u * 7919u};
    for (int t = 0; t < World::kTeamsPerLeague; ++t) {
        const int reservePreferred[World::kCareerReserves] = {0, 6, 15};
        for (int r = 0; r < World::kCareerReserves; ++r, ++playerId)
            addPlayer(reserveDice, World::kLeagues * 10 + t + 1, careerStrengths.at(size_t(t)),
                      World::kCareerSquad + r, 33, reservePreferred[r]);
    }
    // Each league's season as the tournament schedules a league: in rounds on the Saturdays from
    // August, every club once a round, home and away in turn.
    Tournaments::Tournament season(&leagueTournaments);
    season.searchFlag = false;
    const std::vector<Tournaments::GroupRow> leagueGroups = leagueTournaments.groups;
    for (const Tournaments::GroupRow& g : leagueGroups) {
        const Tournaments::ScheduleResult r = season.generateGroupFixtures(g, -1);
        if (!r.ok) {
            std::fprintf(stderr, "buildDatabases: league %d cannot be scheduled: %s\n", g.assetId,
                         r.message.c_str());
            return false;
        }
    }
    leagueTournaments.managers.clear(); // written above with their names
    Tools::TOURNAMENTWRITER_addRows(db, leagueTournaments);
    // The appearance codes of created players: none yet. The table keeps one row that is no
    // player, which the count of created players leaves out.
    dna.addRow().set("playerid", 0).setText("dna", "");
    // Two grounds no club plays at: a national stadium the player unlocks ("UNLOCK/STAD90") and a
    // training ground the stadium list never offers.
    const struct {
        int id, type, capacity, asset;
        const char* name;
    } kExtraGrounds[] = {{90, 1, 80000, 0, "National Stadium"}, {91, 2, 500, 1, "Training Ground"}};
    for (const auto& g : kExtraGrounds) {
        gStadiumIds.push_back(g.id);
        stadiums.addRow()
            .set("stadiumid", g.id)
            .setText("stadiumname", g.name)
            .set("capacity", g.capacity)
            .set("stadiumtype", g.type);
        modelMap.addRow().set("stadiumid", g.id).set("assetid", g.asset);
        texts->push_back({20000000 + 10 * g.id, g.name});
    }
    return true;
}

void buildMeta(DbWriter& db) {
    // The face editor's choices per feature (the facial pieces 0..8 and hair styles 9) and skin
    // tone: the default face pieces and models have one of each.
    Table& facial = db.table("facialpiecescount");
    facial.addInt("id")
        .addPacked("featureindex", 0, 15)
        .addPacked("skintone", 0, 3)
        .addPacked("playercount", 0, 255)
        .addPacked("managercount", 0, 255);
    for (int tone = 1; tone <= 2; ++tone)
        for (int feature = 0; feature <= 9; ++feature)
            facial.addRow()
                .set("id", (tone - 1) * 10 + feature)
                .set("featureindex", feature)
                .set("skintone", tone)
                .set("playercount", 1)
                .set("managercount", 1);
    Table& gametype = db.table("gametype");
    gametype.addInt("id").addPacked("textid", 0, 0xFFFFF);
    Table& strings = db.table("gametypestrings");
    strings.addInt("id").addString("string");
    const char* kinds[] = {"Friendly", "League", "Cup", "Story"};
    for (int i = 0; i < 4; ++i) {
        gametype.addRow().set("id", i).set("textid", 1000 + i);
        strings.addRow().set("id", i).setText("string", kinds[i]);
    }
    db.table("store").addInt("id").addPacked("price", 0, 0xFFFFF);
    // Stadium models: each stadium (0 the default, then the teams' grounds) has a model for each
    // lighting (clear day, overcast day, clear night); stadium 19 holds the concrete pitch's model
    // 190.
    Table& modelMap = db.table("stadiummodelmap");
    modelMap.addInt("id");
    // -1: the stadium has no model for that lighting.
    for (const char* f : {"clearday", "overcastday", "clearnight"})
        modelMap.addPacked(f, -1, 1023);
    Table& stadiumData = db.table("stadiumdata");
    stadiumData.addInt("id")
        .addPacked("lighting", 0, 7)
        .addPacked("mowpatterns", 0, 15)
        .addPacked("shadowright", 0, 7)
        .addPacked("shadowleft", 0, 7);
    Table& goalPosts = db.table("goalpostdata");
    goalPosts.addInt("id").addPacked("netcolor", 0, 7);
    auto addModel = [&](int model, int lighting, int id) {
        stadiumData.addRow()
            .set("id", model)
            .set("lighting", lighting)
            .set("mowpatterns", id % 6)
            .set("shadowright", 1)
            .set("shadowleft", 2);
        goalPosts.addRow().set("id", model).set("netcolor", id % 3);
    };
    // A stadium's three models, one a lighting (clear day, overcast day, clear night).
    auto addStadium = [&](int id, int clearDay, int overcastDay, int clearNight) {
        modelMap.addRow()
            .set("id", id)
            .set("clearday", clearDay)
            .set("overcastday", overcastDay)
            .set("clearnight", clearNight);
        addModel(clearDay, 0, id);
        addModel(overcastDay, 1, id);
        addModel(clearNight, 3, id);
    };
    for (int id = 0; id < 19; ++id)
        addStadium(id, 100 + id, 200 + id, 300 + id);
    modelMap.addRow()
        .set("id", 19)
        .set("clearday", 190)
        .set("overcastday", -1)
        .set("clearnight", -1);
    addModel(190, 3, 19);
    // Every other stadium of the world (the career league's grounds, the national stadium and the
    // training ground) has its three models too, numbered from 400, 600 and 800 so that they meet
    // none of the above: a match at any club's ground finds a model the scene can draw.
    for (const int id : gStadiumIds)
        if (id > 19) addStadium(id, 400 + id, 600 + id, 800 + id);
    // Generic banner colours: each kit colour id has a banner colour 0-7, and the banners come
    // in the pairs below.
    Table& bannerColours = db.table("stadiumcolours");
    bannerColours.addInt("id").addPacked("aigenericbannercolours", 0, 7);
    for (int c = 0; c < 64; ++c)
        bannerColours.addRow().set("id", c).set("aigenericbannercolours", c % 8);
    Table& bannerIds = db.table("aigenericbannerids");
    bannerIds.addInt("id").addPacked("primary", 0, 7).addPacked("secondary", 0, 7);
    int bannerRow = 0;
    for (int p = 0; p < 8; ++p)
        for (int q = p + 1; q < 8; q += 2)
            bannerIds.addRow().set("id", bannerRow++).set("primary", p).set("secondary", q);
}

// The English texts: the names of the world's leagues, teams and stadiums by their id bands, the
// collation, and the messages the database services format.
void buildLanguage(DbWriter& db, const Texts& names) {
    Table& language = db.table("language");
    language.addInt("textid").addString("string");
    Texts texts = names;
    texts.push_back({0, ""});
    texts.push_back({1, "OK"});
    texts.push_back({2, "Back"});
    texts.push_back({147, "{1} {0} {2}"}); // day, month's name, year
    const char* const months[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};
    for (int m = 0; m < 12; ++m)
        texts.push_back({168 + m, months[m]});
    // The fewest characters a name typed in the menus may have.
    texts.push_back({2025, "3"});
    texts.push_back({2402, "Friendly"});
    // Collation: every form of a letter (capital, small, accented) has the letter's weight, so
    // names compare by their base letters.
    struct Letter {
        char base;
        const char* accented; // UTF-8 forms beyond the two plain ones
    };
    const Letter letters[] = {
        {'a', "\xC3\x80\xC3\xA0\xC3\x81\xC3\xA1\xC3\x82\xC3\xA2\xC3\x84\xC3\xA4"},
        {'b', ""},
        {'c', "\xC3\x87\xC3\xA7"},
        {'d', ""},
        {'e', "\xC3\x88\xC3\xA8\xC3\x89\xC3\xA9\xC3\x8A\xC3\xAA\xC3\x8B\xC3\xAB"},
        {'f', ""},
        {'g', ""},
        {'h', ""},
        {'i', "\xC3\x8D\xC3\xAD\xC3\x8F\xC3\xAF"},
        {'j', ""},
        {'k', ""},
        {'l', ""},
        {'m', ""},
        {'n', "\xC3\x91\xC3\xB1"},
        {'o', "\xC3\x93\xC3\xB3\xC3\x94\xC3\xB4\xC3\x96\xC3\xB6"},
        {'p', ""},
        {'q', ""},
        {'r', ""},
        {'s', "\xC3\x9F"},
        {'t', ""},
        {'u', "\xC3\x9A\xC3\xBA\xC3\x9C\xC3\xBC"},
        {'v', ""},
        {'w', ""},
        {'x', ""},
        {'y', ""},
        {'z', ""}};
    std::string alphabet, weights;
    for (const Letter& l : letters) {
        alphabet += char(l.base - 'a' + 'A');
        alphabet += l.base;
        weights += std::string(2, l.base);
        for (const char* p = l.accented; *p; p += 2) { // two-byte characters
            alphabet.append(p, 2);
            weights += l.base;
        }
    }
    texts.push_back({5559, alphabet});
    texts.push_back({5560, weights});
    for (const auto& t : texts)
        language.addRow().set("textid", t.first).setText("string", t.second.c_str());
}

bool writeDatabase(const DbWriter& db, const std::string& path) {
    std::string error;
    if (db.write(path.c_str(), &error)) return true;
    std::fprintf(stderr, "buildDatabases: %s: %s\n", path.c_str(), error.c_str());
    return false;
}

} // namespace data_databases_detail

std::vector<WorldName> worldPlayerNames() {
    return data_databases_detail::gPlayerNames;
}

std::vector<WorldName> worldTeamNames() {
    return data_databases_detail::gTeamNames;
}

int worldStadiumCount() {
    using data_databases_detail::World;
    return World::kLeagues * World::kTeamsPerLeague;
}

std::vector<int> worldStadiumModels() {
    // As buildMain lays them out: 100, 200 and 300 plus each stadium's number for its clear day,
    // overcast day and clear night, and the concrete pitch's 190.
    std::vector<int> models;
    for (int id = 0; id < 19; ++id)
        for (int base : {100, 200, 300})
            models.push_back(base + id);
    models.push_back(190);
    return models;
}

int worldStadiumNumber(int i) {
    // Each team plays at the stadium of its own number (see buildMain).
    using data_databases_detail::World;
    return (i / World::kTeamsPerLeague) * 10 + i % World::kTeamsPerLeague + 1;
}

bool parseLanguageTexts(const std::string& text, std::vector<std::pair<int, std::string>>* out,
                        std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    std::set<int> seen;
    for (const auto& t : *out)
        seen.insert(t.first);
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        char* end = nullptr;
        const long id = std::strtol(line.c_str() + start, &end, 10);
        if (end == line.c_str() + start || (*end != ' ' && *end != '\t') || id < 0 ||
            id > 0x7FFFFFFF) {
            *error = "line " + std::to_string(number) + ": not a text id and its text";
            return false;
        }
        std::string value(end);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (value.empty()) {
            *error =
                "line " + std::to_string(number) + ": text " + std::to_string(id) + " is empty";
            return false;
        }
        if (!seen.insert(int(id)).second) {
            *error = "line " + std::to_string(number) + ": text " + std::to_string(id) +
                     " is given twice";
            return false;
        }
        out->push_back({int(id), value});
    }
    return true;
}

bool readLanguageTexts(const std::string& path, std::vector<std::pair<int, std::string>>* out,
                       std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot be read";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseLanguageTexts(text, out, error);
}

bool buildDatabases(const char* sourceFolder, const char* outputFolder) {
    std::string root = std::string(outputFolder) + "/data/cmn/";
    FormationSet formations;
    std::string error;
    if (!loadFormationSet(sourceFolder, &formations, &error)) {
        std::fprintf(stderr, "buildDatabases: %s\n", error.c_str());
        return false;
    }
    DbWriter main, story, meta, language;
    data_databases_detail::Texts names;
    if (!data_databases_detail::buildMain(main, &names, formations.list)) return false;
    data_databases_detail::buildMeta(meta);
    // The season story's script and progress tables and its season, from their readable source.
    DbWriter season;
    const std::string storyFolder = std::string(sourceFolder) + "/story/";
    if (!readTextTables(storyFolder + "story.txt", &story, &error) ||
        !readTextTables(storyFolder + "seas_eng.txt", &season, &error) ||
        !readTextTables(storyFolder + "unlockables.txt", &meta, &error)) {
        std::fprintf(stderr, "buildDatabases: %s\n", error.c_str());
        return false;
    }
    // The story's list of top players: the starting players of the generated clubs.
    DbWriter::Table& top = story.table("topplayers");
    for (const data_databases_detail::TopPlayer& p : data_databases_detail::gTopPlayers)
        top.addRow()
            .set("teamid", p.teamId)
            .set("playerid", p.playerId)
            .set("position", p.group)
            .set("overall", p.overall);
    // The texts the match, the tournament screens and the story show, from their readable sources.
    for (const char* file : {"/language/match.txt", "/language/tournament.txt",
                             "/language/story.txt", "/language/tables.txt"}) {
        const std::string textsPath = std::string(sourceFolder) + file;
        if (!readLanguageTexts(textsPath, &names, &error)) {
            std::fprintf(stderr, "buildDatabases: %s: %s\n", textsPath.c_str(), error.c_str());
            return false;
        }
    }
    data_databases_detail::buildLanguage(language, names);
    bool ok = data_databases_detail::writeDatabase(main, root + "koru.db");
    ok = data_databases_detail::writeDatabase(story, root + "Story.db") && ok;
    ok = data_databases_detail::writeDatabase(season, root + "Seas_eng.db") && ok;
    ok = data_databases_detail::writeDatabase(meta, root + "meta.db") && ok;
    ok = data_databases_detail::writeDatabase(language, root + "fe/eng.db") && ok;
    return ok;
}

} // namespace Tools
