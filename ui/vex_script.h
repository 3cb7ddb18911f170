// Calls into the scripts of the loaded UI movies.
#pragma once
#include "ui/runtime/vex_api.h"
