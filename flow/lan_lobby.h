// A LAN game from the command line, with no screens: the lobby is driven through the LAN
// screens' natives as the lobby movie would drive them. -LAN_HOST=<name> hosts a game of that
// name and waits for -LAN_PLAYERS machines (default 2); -LAN_JOIN=<name> waits for a game of that
// name in the list and joins it. Every machine sends one chat line (-LAN_CHAT, else a greeting
// with its name) and waits to see every machine's, then all start together.
#pragma once

class SettingsDatabase;

// True when no LAN game was asked for, or when the game was started; false, said, when it could
// not be (no such game listed, no one joined, the start failed) within -LAN_TIMEOUT_MS.
bool FE_runLanLobby(SettingsDatabase& db);

// A direct-IP game set up through the peer-to-peer natives: -P2P_HOST=1 creates it, -P2P_JOIN=
// <address> calls the creator; both wait for the set-up (its link, the shared seed, controllers
// and settings) to end. True when none was asked for or it connected; false, said, when it failed.
bool FE_runPeerToPeer(SettingsDatabase& db);
