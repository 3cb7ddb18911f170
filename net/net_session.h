// What every network session does once its machines are linked: agree on one random seed and
// take the host's (or the other machine's) match settings, so that the lockstep match starts
// from the same state everywhere. The online connection set-up and the LAN session share it.
#pragma once
#include <cstdint>

// What a session asks of the layers above the network. The program installs them at start-up;
// a hook left null is skipped.
struct NetSessionHooks {
    // Applies the saved copy of the match options again.
    void (*restoreOptions)();
    // Installs the game flow's disconnect and out-of-sync handlers.
    void (*installCommCallbacks)();
};
void NETSESSION_setHooks(const NetSessionHooks* hooks);
const NetSessionHooks& NETSESSION_hooks();

// Barrier, the host's next game random value sent to all and used to seed the game, core and UI
// generators, barrier. Prints the seed. False, said, when a barrier or the transfer failed: the
// machines then do not share a seed and must not play.
bool NETSESSION_shareSeed(uint32_t* seed = nullptr);

// Where a setting's value comes from in an exchange.
enum NetSettingSource : uint8_t { NETSET_HOST, NETSET_OTHER };
enum NetSettingKind : uint8_t { NETSET_INT, NETSET_TEXT64 };
struct NetSetting {
    const char* key;
    NetSettingKind kind;
    NetSettingSource source;
};
// Every machine ends with the same value of each key: the host's, or the other machine's. Text
// settings travel as 64-byte zero-padded blocks. False, said, at the first transfer that failed.
bool NETSESSION_exchangeSettings(const NetSetting* settings, int count);

// Sets every int setting whose key begins with "UNLOCK" to 0 (a network match plays without a
// single player's unlocked extras).
void NETSESSION_clearUnlocks();

// The settings a network match takes from its machines, in the order they are exchanged:
// "IS_ONLINE_FLOW" 1, the teams and leagues (the home side's from the host, the away side's from
// the other machine, or all from the host on LAN), the player names, the saved options applied
// again with the unlocks cleared, then the match options. With matchOptions false (a game set up
// by the online service's page) the half length, difficulty, speed, injuries, offside and
// bookings are left as they are. False when a transfer failed.
bool NETSESSION_exchangeMatchSettings(bool lan, bool matchOptions);
