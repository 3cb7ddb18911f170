// The connection set-up of a two-machine online or direct-IP game: the creator listens, the
// other machine calls it by address; when that fails both ask the peer-address service for the
// address under which the other is reached and call again. Once linked, the machines share a
// random seed, their controllers and the match settings (the game-state exchange). The set-up
// runs as a periodic task, one step per tick, and the front end's peer-to-peer natives drive it.
#pragma once
#include <cstddef>
#include <cstdint>

// States of the set-up.
enum ConnectionSetupState : int {
    CONNSETUP_IDLE = 0,
    CONNSETUP_DIRECT = 1,           // calling or listening directly
    CONNSETUP_DIRECT_EXCHANGE = 2,  // linked directly: game-state exchange
    CONNSETUP_ASK_ADDRESS = 3,      // asking the peer-address service for the other machine
    CONNSETUP_AWAIT_ADDRESS = 4,    // waiting for its answer
    CONNSETUP_RELAYED = 5,          // calling the address it gave
    CONNSETUP_RELAYED_EXCHANGE = 6, // linked so: game-state exchange
    CONNSETUP_VOICE_START = 7,
    CONNSETUP_VOICE_ASK = 8,
    CONNSETUP_VOICE_AWAIT = 9,
    CONNSETUP_VOICE_FAILED = 10,
    CONNSETUP_FINAL = 11,
    CONNSETUP_CONNECTED = 12,
    CONNSETUP_FAILED = 13,
};

// The port game connections use.
constexpr int CONNSETUP_PORT = 3658;
// The product text the peer-address service is told.
constexpr const char* CONNSETUP_PRODUCT = "KORU2005";

// Makes the set-up record when there is none and adds its step as a periodic task; selects the
// online transport and starts the comm layer.
void CONNSETUP_init();
// This machine creates the game and waits for the other.
void CONNSETUP_host();
// This machine calls the creator at the address (dotted text).
void CONNSETUP_client(const char* address);
// Creates the game expecting the other machine at the address.
void CONNSETUP_hostWithClientIp(const char* address);
// Shuts the links, starts the comm layer again and goes back to idle.
void CONNSETUP_reset();
// Shuts the links, deselects the transport and cleans up.
void CONNSETUP_exit();
// Switches link inactivity checking on, drops the peer-address client, removes the periodic task
// and frees the record.
void CONNSETUP_cleanup();
// 1 connected (and "IS_PC_DIRECT_IP" set to 1), -1 failed, 0 while the set-up runs or before.
int CONNSETUP_isConnected();

// The peer-address service's key: a text longer than 26 characters is used from its 11th on.
void CONNSETUP_setDemanglerKey(const char* key);
const char* CONNSETUP_demanglerKey();
// The peer-address service's host; empty for the built-in one.
void CONNSETUP_setDemanglerServer(const char* server);
const char* CONNSETUP_demanglerServer();
// The online service's test host that the connection probe pings.
void CONNSETUP_setLobbyServer(const char* server);
void CONNSETUP_setMachineAddrs(const char* first, const char* second);

// The record, for the screens' state queries and tests; -1 when there is none.
int CONNSETUP_state();
bool CONNSETUP_isHost();
uint32_t CONNSETUP_peerAddress();
// One step of the set-up (the periodic task runs it every tick).
void CONNSETUP_step();
// The clock the set-up measures its deadlines by (core-timer ticks, 100 a second); null restores
// the core timer. Tests drive it.
void CONNSETUP_setClock(uint32_t (*ticks)());

// The game-state exchange: both machines run it at the same point, so that their blocking
// transfers pair up. False when the machines could not agree on everything: a transfer that ran
// out of time fails the set-up rather than letting the match start from whatever values the
// buffers held.
bool CONNSETUP_exchangeGameState();
