#include "career/career_services.h"

// Least bodies until career and tournaments are built.
void RESULTSIM_init() {}
void UNLOCK_init() {}
void UNLOCK_clearSelections() {}
