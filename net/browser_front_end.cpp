#include "net/browser_front_end.h"

// Least body: the online service's front end is not built yet.
void FEB_runFrontEnd() {}
