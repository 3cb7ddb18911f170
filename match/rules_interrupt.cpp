#include "match/rules_interrupt.h"

// Least form until the rules module is built: either side may interrupt.
int RULES_mayInterrupt[2] = {1, 1};
