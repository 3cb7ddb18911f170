// The result of a match as the run prints it at the end of each match: the teams, the score, the
// scorers with their minutes and the main statistics, in one short block.
#pragma once
#include <string>

// The block for the match just left; empty when no minute of it was played.
std::string MATCHRESULT_text();
// Prints the block (when there is one) on the standard output.
void MATCHRESULT_print();
