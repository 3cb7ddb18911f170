// The natives that give the menus the settings store, localized texts, the installation's
// language, region and platform, the list of natives itself and the game's message queue.
#pragma once
#include "system/string.h"

class GuiCommaList;
class GuiResultHandle;

int GuiGetInt(SYSTEM::STRING key);
float GuiGetFloat(SYSTEM::STRING key);
const char* GuiGetString(SYSTEM::STRING key);
void GuiSetInt(SYSTEM::STRING key, int value);
void GuiSetFloat(SYSTEM::STRING key, float value);
void GuiSetString(SYSTEM::STRING key, SYSTEM::STRING value);
// The localized text of the id with the list's items 0-5 as {0} to {5}.
SYSTEM::STRING GuiGetLanguageString(int textId, const GuiCommaList& arguments);
// The localized text of the id with the five texts as {0} to {4}.
SYSTEM::STRING GuiGetLanguageString2(int textId, SYSTEM::STRING a, SYSTEM::STRING b,
                                     SYSTEM::STRING c, SYSTEM::STRING d, SYSTEM::STRING e);
SYSTEM::STRING gLanguage();
SYSTEM::STRING gRegion();
SYSTEM::STRING gKeyboardLayout();
SYSTEM::STRING gPlatform();
SYSTEM::STRING minChars();
int gIsKoreanOrROA();
int gIsROA();
bool gGameInBE();
void GuiGetFunctionList(GuiResultHandle& result);
SYSTEM::STRING aplash_msg_dispatcher();
bool GuiCareerIsUnemployed();

// The game's message queue for the menus' scripts (16 messages, 64 parameters in all); a message
// that does not fit is refused (false) and named on the error channel.
bool GUI_postMessage(const char* text, int parameterCount, const char* const* parameters);
// Empties the queue and forgets the market answers (tests).
void GUI_resetSystemNatives();

// Whether the front end is running, as the outer flow knows it; installed by the flow (without
// it the front end counts as running).
void GUI_setFrontEndActiveQuery(bool (*query)());
bool GUI_isFrontEndActive();

// ---- Display, system, option and debug natives ----

// What these natives need of the program's shell and the game flow, installed by the flow at
// start. A native whose hook is absent says so on the error channel and does nothing.
struct GuiSystemHooks {
    void (*showCursor)(bool show, bool centre) = nullptr;
    // The match ended before its end (the exit code is not "completed").
    bool (*matchUnfinished)() = nullptr;
    // Completes the common data files when they are still pending.
    void (*finishCommonFiles)() = nullptr;
};
GuiSystemHooks& GUI_systemHooks();

// How the team choices travel between the machines of a network game (the comm layer's blocking
// send and receive of a 4-byte block; tests install their own). send and receive return 1 on
// success; the receive gives up after the comm layer's wait limit.
struct GuiTeamExchange {
    bool (*networkGame)();
    bool (*isHost)();
    int (*send)(const void* block, int length);
    int (*receive)(void* block, int length);
};
GuiTeamExchange& GUI_teamExchange();
void GUI_resetTeamExchange();

void GuiUpdateOptions();
void GuiGarbageCollect();
void GuiSetSpecialVideoMode(int width, int height);
// Reloads the main menu movie on the 1st, 3rd, 5th ... call.
void ReloadMainBE();
void GuiHideMouse();
void GuiShowMouse();
int gIsSlowMachine();
// Core timer counts since the previous call (the first counts from 0).
int GuiGetElapsedTime();
void GuiSetInternalGlobalCWD();
void GuiGetCWD(GuiResultHandle& result);
void GuiResetToDefaultHooks();
void GuiDebugChangeScreen(SYSTEM::STRING from, SYSTEM::STRING to);
int checkVarInit();
int GuiDidUserQuit();
float GuiGetSimRand();
void GuiLoadCmnFiles();
void GuiResetRosters();
// Home and away as agreed with the other machines, then "HOME_TEAM" and "AWAY_TEAM". When the
// exchange fails (a lost link, or no answer within the comm layer's wait) the settings are left
// as they were and the failure is named.
void GuiExchangeTeamInfo(int home, int away);
void GuiGlobalReset();
void GuiGetResolutionOptions(GuiResultHandle& result);
void GuiPopulateCamera(GuiResultHandle& result);
void GuiSetPieces(const GuiCommaList& first, const GuiCommaList& second, const GuiCommaList& third);
void GuiGetPieces(GuiResultHandle& result);
void GuiSetQADebug1Audio(int on);
void GuiSetQADebug1ProbBadCall(int value);
void GuiSetQADebug1InjuryType(SYSTEM::STRING type);
// The career test commands change the user's manager (the first "team_manager" row in key order)
// only.
void GuiCareerCheatUpgrade();
void GuiCareerCheatMoney();
void GuiCareerCheatPrestige(int prestige);
// The call counter of ReloadMainBE and the elapsed-time mark back to the start (tests).
void GUI_resetSystemOptionNatives();

// A completion callback holding one plain function, in a block of the callback pool. The pool
// reports its exhaustion itself (a fatal report naming it), so a holder is never waited for.
class FunctionCallback {
  public:
    using Function = void (*)();
    static FunctionCallback* Create(Function function);
    FunctionCallback* Clone() const;
    void Invoke() const;
    static void Destroy(FunctionCallback* callback);
    Function function() const { return function_; }

  private:
    explicit FunctionCallback(Function function) : function_(function) {}
    Function function_;
};
