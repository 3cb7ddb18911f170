// The natives of the online, direct-IP and start screens: what kind of network game runs, who is
// host, who is blamed for a disconnection, the screens' flags, the online pause menu and camera,
// the start marker of an online game, the online service's entry, and the two small texts the
// screens keep between runs (the PC name and the direct-IP directory).
#pragma once
#include "system/string.h"

#include <cstddef>
#include <cstdint>

#include <string>
#include <vector>

class GuiResultHandle;
struct OnlineHostHooks;

// What these natives ask of the game flow above them; installed at start. Unset ones do nothing
// (the online service's entry then answers 0).
struct OnlineNativeHooks {
    // Makes the online service's engine and marks the game as inside its front end; false when
    // the engine cannot be made.
    bool (*launchOnlineService)() = nullptr;
    bool (*isInOnlineService)() = nullptr;
    // Ends the front end's run so that the match starts.
    void (*startGame)() = nullptr;
    // Leaves the program (front end off, quit, exit code 4).
    void (*quitProgram)() = nullptr;
};
void GUI_setOnlineNativeHooks(const OnlineNativeHooks& hooks);
// Forgets the screens' flags (tests).
void GUI_resetOnlineFlags();

// The lobby's lists and the match set-up that the online service's host takes from the front
// end: teams of a league in plain UTF-16 code order, leagues under the language's collation.
void ONLINE_fillFrontEndHooks(OnlineHostHooks& hooks);
std::u16string ONLINE_teamListText(int leagueId);
struct OnlineTeamItem {
    int id;
    std::u16string name;
};
// "id,name;..." ordered by the names' UTF-16 units (equal names keep the sort's order).
std::u16string ONLINE_formatTeamList(std::vector<OnlineTeamItem> items);
std::u16string ONLINE_leagueListText();

namespace GUI {
// Saved user texts in the user folder: {u32 CRC-16, u32 length, text}.
bool SaveText(const char* fileName, const char* text);
// The text, or false when the file is missing, short or damaged.
bool LoadText(const char* fileName, std::string* text);
// The check word over the length field and the text.
uint16_t savedTextCrc(const uint8_t* lengthAndText, size_t size);
} // namespace GUI

// Natives.
void GuiBlameYourselfForDisconnection();
void GuiBlameOtherPlayerForDisconnection();
int GuiGetNumberOfMachines();
void GuiSetIsCrossGameInvite(int on);
int GuiGetIsCrossGameInvite();
void GuiSetGoBackToNetworkConfig(int on);
int GuiGetGoBackToNetworkConfig();
void GuiEnteredOnline(int on);
int GuiGetEnteredOnline();
void GuiSetLeagueAndTeamAndLanguageFromParams(int league, int team, SYSTEM::STRING language);
int GuiGetLeagueFromParams();
int GuiGetTeamFromParams();
int GuiIsLocalMachineTheHost();
void GuiWaitForCheckPoint();
int GuiIsLocalControllerUnplugged();
int GuiIsRemoteControllerUnplugged();
void GuiCheckOnlineControllerUnplugging(GuiResultHandle& result);
void GuiStartOnlineGame();
int GuiOnlineGameStarted();
void GuiGetOnlineState(GuiResultHandle& result);
void GuiGetOptionsValues(GuiResultHandle& result);
void GuiGetOnlinePauseMenuInfo(GuiResultHandle& result);
void GuiSetCamera(int scheme, int height, int zoom);
int MainMenu_LaunchQvso();
int GuiGetInQvsoFe();
void GuiStartGame();
void GuiExitToWindows();
int Hub_SavePcName(SYSTEM::STRING name);
void Hub_LoadPcName(GuiResultHandle& result);
int DirectIP_SaveDirectory(SYSTEM::STRING names, SYSTEM::STRING addresses, int ignored);
void DirectIP_LoadDirectory(GuiResultHandle& result);
