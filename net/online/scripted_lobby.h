// The scripted lobby: a stand-in for the online service's browser engine and its lobby pages.
// It reads a file of automation calls, one a line, and makes them on the game's automation
// object one per pumped message, as the lobby page would:
//
//   # a comment
//   service 127.0.0.1:8123      where the match report and interim scores go (HTTP POST)
//   SetIsGameHost -1            an int argument
//   SetUserName "Ann"           a text argument (quoted, or one bare word)
//   GetTeams 1                  answers are printed: "Lobby: GetTeams = ..."
//   SetAudioCallback            the lobby's song display: "Lobby: ShowNewSong ..."
//   wait                        no message this time (the game's music step runs)
//   Play                        (or Ready, or Quit)
//
// A script that ends without Play, Ready or Quit quits the lobby. The service object posts
// "/report" with the report text as its body, and "/score" with
// "local=<id>&score=<n>&opponent=<id>&opponentScore=<n>&period=<n>"; with no service line both are
// printed only.
#pragma once

class OnlineEngineProvider;

// The provider of the scripted lobby, reading the file the setting "QVSO_LOBBY_SCRIPT" names.
// Without the setting, or when the file cannot be read, no engine is made.
OnlineEngineProvider* LOBBY_scriptedProvider();
