// The end of a network match that cannot go on: a machine lost or no longer answering, this
// machine stood still longer than the others wait, or machines whose matches have come apart.
// The presentation's online check hears of it through the comm layer's handlers and reports it
// here on the match's thread: the loss is described (who, at which step, why), said on the
// standard output and error and on the in-match menu, told to the other machines, and the
// network game is left. The match's result is then marked abandoned.
#pragma once

#include <string>

// The presentation's network hooks (its link handlers and the reports below).
void NETMATCH_installHooks();
// Match enter: the last match's loss is forgotten.
void NETMATCH_matchEnter();
// Match leave: a network game still connected gets the front end's link handlers back.
void NETMATCH_matchLeave();
// The network game was gone before the match began (its loading's barriers failed): the match
// ends at once, abandoned.
void NETMATCH_lostBeforeKickOff();
void NETMATCH_reportDisconnect();
void NETMATCH_reportOutOfSync();
// The network match was abandoned, and the one-line report of why ("" when it was not).
bool NETMATCH_abandoned();
const std::string& NETMATCH_report();
