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
