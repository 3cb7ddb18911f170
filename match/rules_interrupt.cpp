#include "match/rules_interrupt.h"

// Either side may interrupt until a foul given or a goal hands the restart to one side and
// bars the other when the first has a person on it.
int RULES_mayInterrupt[2] = {1, 1};
