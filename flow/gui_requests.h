// Requests to the menus' natives answered at set points of a run without the menus: what a
// player would choose on the team-management screens before a match and in its in-match menu,
// given to a headless run (tests, soak runs, debugging a screen's native). The file is named by
// the setting "GUI_REQUESTS_FILE"; nothing happens without it. One request a line:
//
//   fe <request>       answered each time the front end is entered (before the match is set up), as
//                      the screens would before choosing to play: "fe GuiSetFormation?t=1&s=0&f=1"
//   <step> <request>   answered after that simulation step of each match:
//                      "400 GuiSubPlayers?t=1&s=0&a=7&b=14"
//
// Blank lines and lines starting with "#" are skipped. Each reply is printed as
// "GUIREQUEST - <request> -> <reply>". A file that cannot be read, or a line that is neither, is
// reported and the run goes on without it.
#pragma once

// Reads the file on first use and answers its "fe" requests, with the front end active.
void GUIREQUESTS_frontEnd();
// A match begins: its steps are counted from 0.
void GUIREQUESTS_matchEnter();
// After each simulation step: the requests of that step.
void GUIREQUESTS_afterStep();
// Forgets the file (tests).
void GUIREQUESTS_reset();
