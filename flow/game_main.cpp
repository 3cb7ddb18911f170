#include "flow/game_main.h"

int Flow_main(int, char**) { return 0; }
