// What the game flow asks of the UI runtime: loading movies into levels and reading their
// script variables.
#pragma once
#include "ui/runtime/vex_api.h"
