// What every network session does once its machines are linked: agree on one random seed and
// take the host's (or the other machine's) match settings, so that the lockstep match starts
// from the same state everywhere. The online connection set-up and the LAN session share it.
#pragma once
#include <cstddef>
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

// Barrier, the host's seed ("SIMRAND_SEED" when it has one, else its next game random value)
// sent to all and used to seed the game, core and UI generators, barrier. Prints the seed and
// keeps it as "NET/MATCH_SEED", which the match takes as its start's seed (one more at every
// later match of the session). False, said, when a barrier or the transfer failed: the machines
// then do not share a seed and must not play.
bool NETSESSION_shareSeed(uint32_t* seed = nullptr);

// ---- Agreeing on the machines before a match ----

// "Pitchside" and the revision of the sources the program was built from.
const char* NETSESSION_programRevision();
// A check of the data set under the data root: every file of its "data" and "alocale" folders
// and the settings and picture files beside them, by name, size and contents. Read once a run.
uint64_t NETSESSION_dataCheck();
// The settings a command line may give that change the match and that a machine either gives or
// not ("HALF_SECONDS", "AUTOSMOKE_90MIN"): all machines must give the same ones (the host's
// values are played); the others' values are exchanged with the match settings.
extern const char* const NETSESSION_optionalRunSettings[];
constexpr int NETSESSION_OPTIONAL_RUN_SETTINGS = 2;
// Every machine runs the same program on the same data set and gives the same optional settings:
// each machine but the host sends the host its check, the host compares them with its own and
// tells every machine. False, said on every machine (which machine differs from the host, and in
// what), when they differ or the check could not be made; the machines must not play then.
bool NETSESSION_checkPeers();
// The smallest of the machines' values (each gives its own; the host gathers them and tells
// all); -1 when a transfer failed.
int NETSESSION_agreeMinimum(int value);
// The name this machine plays under: "ONLINE_MACHINE_NAME" when given, else its host name (at
// most 32 characters).
void NETSESSION_machineName(char* out, size_t room);
// A direct game's agreement once its two machines are linked: the check of programs and data,
// the seed, the players and the host's match settings (as a direct-IP game takes them). False,
// said, when they could not agree.
bool NETSESSION_agreeDirectMatch();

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
