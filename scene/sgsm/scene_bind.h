// The scene binding table: every name a compiled scene may use, with its address (the fields of
// the scene world record, the render-manager entry points, the load callbacks), and the name
// resolver the scene loader binds through while the table's hash exists.
#pragma once
#include <cstddef>

struct SceneBindRow {
    const char* name;
    void* address;
};

// The rows in table order (built on first use; the text stays for the life of the process).
const SceneBindRow* SCENEBIND_rows(size_t* count);
// Puts the rows into a hash (replacing an earlier one); false when it cannot be made.
bool SCENEBIND_build();
void SCENEBIND_destroy();
bool SCENEBIND_isBuilt();
// The address of a name. A name the table lacks (or whose row has no address) is reported
// ("WARNING: couldn't bind '%s' to a variable!") and gives null; so does any name while no hash
// is built. Lookups compare the whole text, never the hash alone.
void* SCENEBIND_resolve(const char* name);
// The same for the node functions the scene runner calls: only the rows of render-manager entry
// points; any other name is reported ("WARNING: '%s' is not a render-manager function!") and
// gives null.
void* SCENEBIND_resolveFunction(const char* name);
// Only the load callbacks' rows ("WARNING: '%s' is not a load callback!" for any other).
void* SCENEBIND_resolveCallback(const char* name);
