// The game's main function: start-up, the outer loop of front end and match, shut-down.
#pragma once

int Flow_main(int argc, char** argv);
