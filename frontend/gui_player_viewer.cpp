#include "frontend/gui_player_viewer.h"

#include "scene/people/fe_player_viewer.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

namespace gui_player_viewer_detail {

constexpr int kPlayerRecord = 0, kManagerRecord = 1;

struct ViewerNatives {
    int current = kPlayerRecord;
    int team = 0;
    int view = FEVIEWER_FULL_BODY;
    int toggle = 1;
};
ViewerNatives gViewerNatives;

void setView(int view) {
    gViewerNatives.view = view;
    FEPLAYER_setViewMode(view);
}

} // namespace gui_player_viewer_detail

using namespace gui_player_viewer_detail;

void GuiInit3DPlayer() {
    gViewerNatives.team = SettingsDatabase::Instance().GetInt("OPTIONS/MYTEAM");
    gViewerNatives.current = kPlayerRecord;
    gWVWorld.player[kPlayerRecord].iTeam = 0;
    gWVWorld.player[kManagerRecord].iTeam = 1;
    FEPLAYER_init(FEVIEWER_PLAYER);
}

void GuiInit3DManager() {
    gViewerNatives.current = kManagerRecord;
    gWVWorld.player[kPlayerRecord].iTeam = 1;
    gWVWorld.player[kManagerRecord].iTeam = 2;
    FEPLAYER_init(FEVIEWER_MANAGER);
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
    gViewerNatives.toggle = (gViewerNatives.toggle + 1) % 2;
    setView(gViewerNatives.toggle);
}

void GuiPortraMenuOnEnter(int menu) {
    if (menu == 0)
        setView(FEVIEWER_FULL_BODY);
    else if (menu == 6)
        setView(FEVIEWER_FACE);
}

int GUIPLAYERVIEWER_team() {
    return gViewerNatives.team;
}

int GUIPLAYERVIEWER_view() {
    return gViewerNatives.view;
}

void GUIPLAYERVIEWER_reset() {
    gViewerNatives = ViewerNatives{};
}
