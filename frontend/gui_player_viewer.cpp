/*
 * Drives the 3-D viewer by editing the person records in the shared world and then telling the
 * viewer to load, redraw or reload textures. An init call picks the current record, and later
 * edits go to that record until the other init call or a reset. Most edits write the record first
 * and reload the textures last, so the viewer picks up the finished values. Each drawn frame
 * gathers menu input through a replaceable source and hands it to the viewer with the screen size.
 */
#include "frontend/gui_player_viewer.h"

#include "frontend/gui_preloader.h"
#include "frontend/native_table.h"
#include "scene/sgr/sgr.h"
#include "scene/world/match_setup.h"
#include "scene/people/fe_player_viewer.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/controller_mapping.h"
#include "system/input_record.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <cstdio>

namespace gui_player_viewer_detail {

constexpr int kPlayerRecord = 0, kManagerRecord = 1;

// The selection shared by the natives: the record being edited, the team for kit choices, the last
// view set, and the toggle's own count, which setView does not change.
struct ViewerNatives {
    int current = kPlayerRecord;
    int team = 0;
    int view = FEVIEWER_FULL_BODY;
    int toggle = 1;
};
ViewerNatives gViewerNatives;
// The menus' own input: the machine driving the menus, its controllers' right sticks (axis 2,
// 127 at rest) and its pointer (0..2047 a side) with the left button.
void readMenuInput(FEViewerInput* input) {
    const int machine = INPUTSYS_command(INPUTCMD_GET_UI_MACHINE);
    // With no valid menu machine the input is left as the caller filled it, so the caller must set
    // resting values first.
    if (machine < 0 || machine >= kInputFrameRecords) return;
    const InputPadRecord& record = INPUTSYS_frameRecords()[machine];
    for (int c = 0; c < 8 && c < kInputControllers; ++c) {
        input->connected[c] = INPUTSYS_isDeviceSlotConnected(c) != 0;
        input->axis2[c] = record.controllers[c].stick[2];
    }
    int x = 0, y = 0;
    INPUTSYS_getMouse(machine, &x, &y);
    input->pointerX = x;
    input->pointerY = y;
    // Bit 24 of the mouse word is the left button, giving 0 or 1.
    input->button = (record.mouse >> 24) & 1u;
}

void (*gViewerInputSource)(FEViewerInput*) = &readMenuInput;

// The viewer shows the front end's loading indicator while it loads and shuts down.
void initViewer(int kind) {
    // The indicator's callbacks are handed over before the init call, so they are in place when
    // loading begins.
    FEPLAYER_setPreloader(&GuiShowPreloader, &GuiUpdatePreloader);
    FEPLAYER_init(kind);
}

void setView(int view) {
    gViewerNatives.view = view;
    FEPLAYER_setViewMode(view);
}

} // namespace gui_player_viewer_detail

using namespace gui_player_viewer_detail;

// The team is read afresh from the settings at each start; the manager's start leaves the stored
// team as it was.
void GuiInit3DPlayer() {
    gViewerNatives.team = SettingsDatabase::Instance().GetInt("OPTIONS/MYTEAM");
    gViewerNatives.current = kPlayerRecord;
    gWVWorld.player[kPlayerRecord].iTeam = 0;
    gWVWorld.player[kManagerRecord].iTeam = 1;
    initViewer(FEVIEWER_PLAYER);
}

void GuiInit3DManager() {
    gViewerNatives.current = kManagerRecord;
    gWVWorld.player[kPlayerRecord].iTeam = 1;
    gWVWorld.player[kManagerRecord].iTeam = 2;
    initViewer(FEVIEWER_MANAGER);
}

void GuiSetTeamAttrib(int attribute, int value) {
    WVPlayer& r = gWVWorld.player[gViewerNatives.current];
    WVPlayer& player = gWVWorld.player[kPlayerRecord];
    switch (attribute) {
    case 0: {
        const int g = value == 0 ? 1 : 0;
        // When the player is current, r and player are the same record, so the old flag must be
        // read before the writes below. With the manager current, the player's flag does not
        // change and no team kit is selected.
        const int before = player.bGoalkeeper;
        r.nKitIndex = g;
        r.bGoalkeeper = g;
        // Value 0 gives g = 1 and rendering kit 2; any other value gives g = 0 and rendering kit
        // 0.
        r.iRenderingKit = 2 * g;
        r.bGlovesEnabled = g;
        if (player.bGoalkeeper != before)
            FEPLAYER_selectTeamKit(player.bGoalkeeper != 0, gViewerNatives.team, gWVWorld.kit);
        break;
    }
    case 1:
        MATCHSETUP_setSleeves(&r, value);
        break;
    case 2:
        r.iCleatID = value;
        break;
    case 3:
        r.nJerseyNumber = value;
        break;
    case 4:
        FEPLAYER_selectTeamKit(player.bGoalkeeper != 0, value, gWVWorld.kit);
        MATCHSETUP_setPlacements(&r);
        // Kept for attribute 0, which selects the kit of this team when the goalkeeper flag
        // changes.
        gViewerNatives.team = value;
        break;
    default:
        break;
    }
    FEPLAYER_reloadPlayerTextures();
}

void GuiSetAccessory(int type, int value) {
    WVPlayer& r = gWVWorld.player[gViewerNatives.current];
    WVAccessories& a = r.accessories;
    // The position in this table is the accessory type the menus pass, so the order must stay:
    // type 2 is the goggles, type 13 the right bracelet.
    int32_t* const words[14] = {
        &a.nAccsHeadbandColourAndEnable,    &a.nAccsNecklaceColourAndEnable,
        &a.nAccsGogglesColourAndEnable,     &a.nAccsAnklesockColourAndEnable,
        &a.nAccsKneesockLColourAndEnable,   &a.nAccsKneesockRColourAndEnable,
        &a.nAccsWristtapeLColourAndEnable,  &a.nAccsWristtapeRColourAndEnable,
        &a.nAccsFingertapeLColourAndEnable, &a.nAccsFingertapeRColourAndEnable,
        &a.nAccsEarringLColourAndEnable,    &a.nAccsEarringRColourAndEnable,
        &a.nAccsBraceletLColourAndEnable,   &a.nAccsBraceletRColourAndEnable};
    if (type >= 0 && type < 14) {
        *words[type] = value;
    } else if (type == 14) {
        // One pair of glasses at most; a style the models do not have shows none rather than
        // writing past the switches.
        for (int32_t& on : r.bAccsGlassesEnable)
            on = 0;
        if (value >= 0 && value < 5) r.bAccsGlassesEnable[value] = 1;
    } else if (type == 15) {
        r.nAccsGlassesColour = value;
    }
    FEPLAYER_reloadPlayerTextures();
}

void GuiSetManagerClothing(int clothing, int team) {
    WVKit& entry = gWVWorld.kit[WV_KIT_MANAGER];
    // The kit entry stores what the search returns, while the person below gets the kind itself:
    // clothing 3 searches for and wears 23.
    entry.nRenderKit = MATCHSETUP_findKit(&entry, nullptr, team, clothing + 20);
    gWVWorld.player[gViewerNatives.current].iRenderingKit = clothing + 20;
    FEPLAYER_reloadPlayerTextures();
}

void GuiSetPersonalInfo(int item, const char* text) {
    WVPlayer& r = gWVWorld.player[gViewerNatives.current];
    // Null counts as empty text, so item 1 with null clears the shirt name.
    if (!text) text = "";
    if (item == 1) {
        // The shirt holds what its field holds; a longer name is cut there.
        std::snprintf(r.szJerseyName, sizeof r.szJerseyName, "%s", text);
    } else if (item == 2 || item == 3) {
        const int v = ParseIntArg(SYSTEM::STRING(text));
        (item == 2 ? r.nHeightCm : r.nWeightKg) = v;
        // The scale is recomputed after either measure changes, so that it matches the record
        // before the reload.
        PLAYERSCALE_computeBodyScale(&r);
    }
    FEPLAYER_reloadPlayerTextures();
}

int GuiPZModelIsLoaded() {
    return FEPLAYER_isLoaded() ? 1 : 0;
}

void GuiShutdown3DPlayer() {
    WVPlayer& r = gWVWorld.player[gViewerNatives.current];
    r.nHeightCm = 180;
    r.nWeightKg = 75;
    PLAYERSCALE_computeBodyScale(&r);
    FEPLAYER_shutdown();
}

void GuiCreatedPlayerToggleView() {
    // From the starting 1 the calls show views 0, 1, 0 and so on.
    gViewerNatives.toggle = (gViewerNatives.toggle + 1) % 2;
    setView(gViewerNatives.toggle);
}

void GuiPortraMenuOnEnter(int menu) {
    if (menu == 0)
        setView(FEVIEWER_FULL_BODY);
    else if (menu == 6)
        setView(FEVIEWER_FACE);
}

void GUIPLAYERVIEWER_drawHook(float, float, float, float) {
    FEViewerInput input{};
    // The axes start at rest because 127, not 0, is the centre; a source that returns without
    // writing then leaves the sticks untouched.
    for (int& axis : input.axis2)
        axis = 127;
    if (gViewerInputSource) gViewerInputSource(&input);
    FEPLAYER_draw(int(SGR_getScreenWidth()), int(SGR_getScreenHeight()), input);
}

// Reads the default source even when another is installed, so a replacement can call it and then
// adjust the result. It does not preset the axes.
void GUIPLAYERVIEWER_readMenuInput(FEViewerInput* input) {
    if (input) readMenuInput(input);
}

void GUIPLAYERVIEWER_setInputSource(void (*read)(FEViewerInput*)) {
    gViewerInputSource = read ? read : &readMenuInput;
}

int GUIPLAYERVIEWER_team() {
    return gViewerNatives.team;
}

// Only stores the number: no kit is selected and no texture reloaded until a later edit does so.
void GUIPLAYERVIEWER_setTeam(int team) {
    gViewerNatives.team = team;
}

// Points into the shared world's records; a pointer kept across a change of current person still
// refers to the earlier one.
WVPlayer* GUIPLAYERVIEWER_currentPerson() {
    return &gWVWorld.player[gViewerNatives.current];
}

bool GUIPLAYERVIEWER_isManager() {
    return gViewerNatives.current == kManagerRecord;
}

int GUIPLAYERVIEWER_view() {
    return gViewerNatives.view;
}

// Restores the selection only; the person records, the installed input source and the viewer
// itself are not touched.
void GUIPLAYERVIEWER_reset() {
    gViewerNatives = ViewerNatives{};
}
