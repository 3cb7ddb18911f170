/*
 * Resets the state human control keeps for a match and hands the HUD a power-bar source whose last
 * three entries are left null.
 */
#include "teamai/human/human_control.h"

#include "match/hud_feed.h"
#include "teamai/human/human_facts.h"
#include "teamai/human/power_bar.h"
#include "teamai/human/sniper.h"
#include "teamai/human/user_actions.h"
#include "teamai/team_services.h"

namespace AI {

void HUMAN_initForMatch() {
    HUMAN_resetPlayerData();
    PASS_resetSniper();
    POWERBAR_resetAll();
    CONTROL_resetSceneHold();
}

void HUMAN_installHooks() {
    // Static storage keeps the address passed on below valid after this function returns.
    static constexpr PowerBarSource source = {
        .takeLevel = &POWERBAR_takeLevel,
        .kind = &POWERBAR_getKind,
        .setPieceValue = nullptr,
        .shotWindowWidth = nullptr,
        .isDirectFreeKick = nullptr,
    };
    POWERBAR_setSource(&source);
}

void POWERBAR_stopAll() {
    POWERBAR_setCharging(0, false);
    POWERBAR_setCharging(1, false);
}

} // namespace AI
