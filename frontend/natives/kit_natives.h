// Kits, kit clash and the match set-up: which kit each side wears (the away side takes its first
// candidate far enough in colour from the home kit), the natives that offer the decision to the
// menus, and the last step of the front end before a match (teams, stadium, lighting, team
// sheet).
#pragma once

class GuiResultHandle;

namespace GUI {
// At most this many candidate kits per team.
constexpr int kMaxKitCandidates = 23;
// An away candidate this far in colour from the home kit (after 0.01 per place down the list)
// is taken at once.
constexpr float kKitClashDistance = 0.23f;

// The model of one lighting ("clearday", "overcastday", "clearnight") of the stadium in the meta
// database's "stadiummodelmap"; -1 when it has none.
int getStadiumModel(int stadium, const char* lightingField);

// The extra kit of the id is unlocked ("UNLOCK/KIT" followed by the id).
bool isKitUnlocked(int id);
// 3 when the extra kit is unlocked, else 2.
int getNumKits(int id);
bool teamHasKitType(int assetId, int kitType);
// The team's candidate kit types in order of preference: the first competition kit (17, else 14),
// the second (18, else 15), 0 and 1; in the season story outside its competition matches only 0
// and 1; outside the story the unlocked extra kit 3 last.
void getKitList(int assetId, int* count, int list[kMaxKitCandidates]);
// The average colour (hue in radians, saturation, value) of each listed kit, at its place in the
// list; a kit without a colour row has hue -1.
void getKitColours(int assetId, int count, const int list[], float hue[], float saturation[],
                   float value[]);
// The straight distance between the two colours as points (s cos h, s sin h, v) of the colour
// cone; -1 when either hue is -1.
float kitColourDistance(const float hueP[], const float satP[], const float valP[], int i,
                        const float hueQ[], const float satQ[], const float valQ[], int j);
// A team's candidate kits with their colours.
struct KitCandidates {
    int count = 0;
    int kits[kMaxKitCandidates] = {};
    float hue[kMaxKitCandidates] = {};
    float saturation[kMaxKitCandidates] = {};
    float value[kMaxKitCandidates] = {};
    KitCandidates() = default;
    // The asset's list and colours from the game database.
    explicit KitCandidates(int assetId);
};
// The place in the away list of the away kit against the home list's first kit: the first
// candidate more than kKitClashDistance away after 0.01 per place down the list, else the one
// with the largest such margin above 0, else the first.
int chooseAwayKitIndex(const KitCandidates& home, const KitCandidates& away);
// The kit decision of a match.
void chooseMatchKits(int homeTeamId, int awayTeamId, int* homeKit, int* awayKit);
// The colours a club is shown in on the menus, as 0xRRGGBB, from the asset's kit of that type:
// its shirt, and its trim (the first of the shorts, socks and lettering that differs from the
// shirt; the shirt again when all are alike). False, and -1 in both, when the kit has no row.
bool getKitRgb(int assetId, int kitType, int* shirt, int* trim);
} // namespace GUI

void GuiGetNumKits(GuiResultHandle& result, int id);
void GuiGetVLKits(GuiResultHandle& result, int teamId);
void GuiGetKitClash(GuiResultHandle& result, int homeTeamId, int awayTeamId);
void GuiGetPracticeKitClash(GuiResultHandle& result, int homeTeamId, int awayTeamId);
// The match set-up; also called by the game flow (declared for it in frontend/gui_host.h).
void GuiInitializeDodaz();
void GuiUninitializeDodaz();
