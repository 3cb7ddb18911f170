// The squad screens' tables: one row per player with the injury and card icons, the jersey
// number, name, position, age (and, for the story's objectives, overall and price) and one column
// per attribute; the table of the best players of other clubs; the player's biography card; and
// the date text of the coming match.
#pragma once
#include "gamedb/record_helpers.h"
#include "system/string.h"

class GuiResultHandle;
class GuiCommaList;

enum : int { GUI_ATTRIBUTE_COLUMNS = 24 };

// An attribute column: the player row's computed field and the text id of its title.
struct GuiAttributeColumn {
    const char* field;
    int titleText;
};
extern const GuiAttributeColumn GuiAttributeColumns[GUI_ATTRIBUTE_COLUMNS];

namespace GUI {
// The date of the coming match: the current story event's in the season story, else the active
// tournament's current game's.
GameDate getCurrentMatchDate();
} // namespace GUI

// Outside the season story: 30 columns without a price; in it 31, with the price of each player
// as text in data (r, 6) and as a float in cellid (r, 6). The list names players to leave out;
// players the story has injured and who are still injured are left out too.
void GuiGetSquadDataByObjective(GuiResultHandle& result, int teamId, int type, int playerId,
                                const GuiCommaList& leaveOut);
// The best players of other clubs by the story's list ("topplayers"), of the objective's
// position group (types 508 to 511), at most maxRows of them, with their buying price.
void GuiGetTopPlayers(GuiResultHandle& result, int teamId, int maxRows, int type,
                      const GuiCommaList& leaveOut);
// Nothing for a player the database does not hold; "value" -1 outside the season story.
void GuiGetPlayerBio(GuiResultHandle& result, int playerId);

void GuiGetSquadData(GuiResultHandle& result, int teamId);
SYSTEM::STRING GuiGetCurrentMatchDate();
