// The natives the program registers, each by its own registration object. The registrations run
// before the game starts; the table sorts them on the first call.
#include "audio/music/jukebox.h"
#include "frontend/gui_face_edit.h"
#include "frontend/gui_player_viewer.h"
#include "frontend/gui_preloader.h"
#include "frontend/gui_region_callbacks.h"
#include "frontend/gui_video.h"
#include "frontend/native_table.h"

namespace native_registry_detail {

void playVideoNative(SYSTEM::STRING name) {
    GuiPlayVideo(name.c_str());
}

void setPersonalInfoNative(int item, SYSTEM::STRING text) {
    GuiSetPersonalInfo(item, text.c_str());
}

SYSTEM::STRING songStateNative() {
    return SYSTEM::STRING(JUKEBOX_songStateText());
}

// The jukebox's commands act on their own name; the request's arguments are not used.
void jukeboxCommand(const GuiNativeRequest& request) {
    JUKEBOX_command(request.name().c_str());
}

// The 3-D viewer of the create-a-player and create-a-manager screens.
const GuiNativeRegistration gInit3DPlayer = GUI_NATIVE("GuiInit3DPlayer", Void, &GuiInit3DPlayer);
const GuiNativeRegistration gInit3DManager =
    GUI_NATIVE("GuiInit3DManager", Void, &GuiInit3DManager);
const GuiNativeRegistration gPZModelIsLoaded =
    GUI_NATIVE("GuiPZModelIsLoaded", Int, &GuiPZModelIsLoaded);
const GuiNativeRegistration gShutdown3DPlayer =
    GUI_NATIVE("GuiShutdown3DPlayer", Void, &GuiShutdown3DPlayer);
const GuiNativeRegistration gToggleView =
    GUI_NATIVE("GuiCreatedPlayerToggleView", Void, &GuiCreatedPlayerToggleView);
const GuiNativeRegistration gPortraMenuOnEnter =
    GUI_NATIVE("GuiPortraMenuOnEnter", VoidInt, &GuiPortraMenuOnEnter);
const GuiNativeRegistration gSetTeamAttrib =
    GUI_NATIVE("GuiSetTeamAttrib", VoidIntInt, &GuiSetTeamAttrib);
const GuiNativeRegistration gSetAccessory =
    GUI_NATIVE("GuiSetAccessory", VoidIntInt, &GuiSetAccessory);
const GuiNativeRegistration gSetPersonalInfo =
    GUI_NATIVE("GuiSetPersonalInfo", VoidIntString, &setPersonalInfoNative);
const GuiNativeRegistration gSetManagerClothing =
    GUI_NATIVE("GuiSetManagerClothing", VoidIntInt, &GuiSetManagerClothing);
// The face editor and the created player shown in the viewer.
const GuiNativeRegistration gGetDNAString =
    GUI_NATIVE("GuiGetDNAString", StringCommaList, &GuiGetDNAString);
const GuiNativeRegistration gSetDNAString =
    GUI_NATIVE("GuiSetDNAString", ObjectString, &GuiSetDNAString);
const GuiNativeRegistration gViewDNAString =
    GUI_NATIVE("GuiViewDNAString", VoidStringInt, &GuiViewDNAString);
const GuiNativeRegistration gSetFaceParam =
    GUI_NATIVE("GuiSetFaceParam", VoidIntIntIntInt, &GuiSetFaceParam);
const GuiNativeRegistration gSetPortraBulk =
    GUI_NATIVE("GuiSetPortraBulk", VoidCommaListCommaList, &GuiSetPortraBulk);
const GuiNativeRegistration gSetFaceTexture =
    GUI_NATIVE("GuiSetFaceTexture", VoidIntInt, &GuiSetFaceTexture);
const GuiNativeRegistration gNumFaceTextures =
    GUI_NATIVE("GuiGetNumFaceTextures", ObjectInt, &GuiGetNumFaceTextures);
const GuiNativeRegistration gNumManagerFaceTextures =
    GUI_NATIVE("GuiGetNumManagerFaceTextures", ObjectInt, &GuiGetNumManagerFaceTextures);
const GuiNativeRegistration gHairStylesToExclude = GUI_NATIVE(
    "GuiGetHairStylesToExcludeForManager", ObjectInt, &GuiGetHairStylesToExcludeForManager);
const GuiNativeRegistration gLoadCreatedPlayer =
    GUI_NATIVE("GuiLoadCreatedPlayer", ObjectInt, &GuiLoadCreatedPlayer);
// The menus' placeholders for the viewer; both draw whichever person the viewer was started for.
const GuiRegionCallbackRegistration g3DPlayer("3D_player", &GUIPLAYERVIEWER_drawHook);
const GuiRegionCallbackRegistration g3DManager("3D_manager", &GUIPLAYERVIEWER_drawHook);

// The loading indicator kept moving by long work.
const GuiNativeRegistration gUpdatePreloader =
    GUI_NATIVE("GuiUpdatePreloader", Void, &GuiUpdatePreloader);

// Full-screen videos.
const GuiNativeRegistration gPlayVideo = GUI_NATIVE("GuiPlayVideo", VoidString, &playVideoNative);
const GuiNativeRegistration gAvailableVideos =
    GUI_NATIVE("GuiAvailableVideos", Object, &GuiAvailableVideos);

// The jukebox.
const GuiNativeRegistration gSongState =
    GUI_NATIVE("data_getsongstate", TextOfString, &songStateNative);
const GuiCommandRegistration gSongNext("game_songnext", &jukeboxCommand);
const GuiCommandRegistration gSongPrev("game_songprev", &jukeboxCommand);
const GuiCommandRegistration gSongStop("game_songstop", &jukeboxCommand);
const GuiCommandRegistration gSongStart("game_songstart", &jukeboxCommand);
const GuiCommandRegistration gSongImport("game_songimport", &jukeboxCommand);

} // namespace native_registry_detail

void GUI_linkNativeRegistry() {}
