#include "career/career_services.h"

#include "career/resultsim/result_simulator.h"

// The front end's start: the result simulator's tables are read once here, so that the first
// simulated game does not read them in the middle of a screen.
void RESULTSIM_init() {
    ResultSim::RESULTSIM_loadDefaultTables();
}
