// An empty hook called after named load steps, so that a debugger or profiler can attach to it.
#pragma once

void DEBUG_trace(const char* label = nullptr);
