#include "flow/game_main.h"

int main(int argc, char** argv) {
    return Flow_main(argc, argv);
}
