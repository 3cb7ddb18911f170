#include "net/net_hooks.h"

#include "gamedb/game_mode_hooks.h"
#include "net/comm.h"

void NET_installHooks() {
    GAMEDB_modeHooks().networkGame = &COMM_isNetworkGame;
}
