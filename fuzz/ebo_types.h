// The record types of the .ebo fuzz target and its seeds: linked records, counted arrays and
// pointers, so that every kind of value an object can hold is fixed by the linker.
#pragma once

namespace fuzz_ebo {

constexpr const char kTypes[] = "Node { i32 value; Node* next; String label; AssetName tag; }\n"
                                "Counted { i32 n; i16 v[n]; }\n"
                                "Slot { ptr target; }\n";

} // namespace fuzz_ebo
