// Measuring runs of the match: files that a headless run writes so that runs can be compared
// with each other, and a recorded command stream played back in place of live input. Each file
// is named by a setting and nothing happens without it:
//
//   "STATE_HASH_FILE"            one line per simulation step, "<step> <state hash in hex>", each
//                                match of the run under a line "match <n>"; two runs with the same
//                                seed and commands write the same file.
//   "CONTROL_TRACE_FILE"         one line per simulation step, each match under a line
//                                "match <n>": "<step> <player> <x> <z> <last kicker> <passes>", the
//                                player bound to control record 0 (as "<side>/<team-sheet slot>",
//                                "-" for none) and his position on the ground, the ball's last
//                                kicker, and the home side's pass attempts so far.
//   "COMMAND_STREAM_RECORD_FILE" every match's command stream (the frames of the AI command
//                                stream, each closed by its end-of-frame code), appended match by
//                                match, written as each match ends.
//   "COMMAND_STREAM_PLAY_FILE"   a recording made as above, played back: each match start and
//                                each step take their commands from it, and live input (controller
//                                states, bindings and the start's seed) is not written. A file that
//                                cannot be read or that ends early is reported; the match then goes
//                                on with live input.
//   "OUTSIDE_TRACE_FILE"         one line per simulation step, each match under a line
//                                "match <n>": "<step> <phase> <players outside> <players sent
//                                outside> <ball x> <ball z> <ball owner>", then each player more
//                                than a metre and a half beyond a touch or goal line as
//                                "<side>/<slot>:<state>:<x>:<z>" and, while a restart is set, each
//                                player but its taker whose place lies as far beyond one as
//                                "T<side>/<slot>:<state>:<x>:<z>" (metres).
//   "MATCH_STATS_FILE"           one comma-separated line per match played (a header line first
//                                when the file is new): the teams and their strength, whether the
//                                match was completed, its steps, each side's statistics from the
//                                team sheet and the process's resident memory after the match,
//                                then measures of the play (dribbles, crosses, throw-ins and goal
//                                kicks each side took, and faults that must not happen, such as
//                                the longest spell in play of a player off the pitch and the
//                                restarts that sent one there).
#pragma once

// Match enter, before the simulation's first start: opens the files of this run on its first
// match and starts this match's recording or playback.
void MATCHTRACE_matchEnter();
// The simulation start: true when the playback fed the start's frame (its seed among it), so the
// caller writes no seed of its own.
bool MATCHTRACE_playStartFrame();
// Before each simulation step: true when the playback fed this step's commands, so the caller
// samples no input.
bool MATCHTRACE_playStepFrame();
// After each simulation step: its hash line.
void MATCHTRACE_afterStep();
// After the match has been left: the statistics line and the recording; playback ends for the
// match (a later match continues the same playback file where this one stopped).
void MATCHTRACE_matchFinished();
// Closes every file (program shut-down; tests).
void MATCHTRACE_shutdown();
// The simulation steps of the current match so far (the step numbers of "STATE_HASH_FILE").
int MATCHTRACE_stepsPlayed();
