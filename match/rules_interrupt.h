// The rules module's per-side permission to interrupt the running presentation.
#pragma once

// Per side (0 home, 1 away): non-zero when that side's controller may interrupt.
extern int RULES_mayInterrupt[2];
