#include "scene/match_scene_services.h"

#include "platform/mem/mem.h"
#include "scene/world/person_appearance.h"

// Least bodies until scene rendering is built. The shape hooks take their blocks from the
// memory classes so that shapes loaded before the scene system exists still get memory.
void SGSM_setShapeMemorySize(size_t) {}
void* SGSM_allocShape(const char* name, size_t size, int memtype) {
    return MEM_alloc(name, int(size), MemType(memtype));
}
void* SGSM_allocShapeMemory(const char* name, size_t size, int alignment, int headerBytes,
                            int memtype) {
    return MEM_allocalign(name, int(size), alignment, headerBytes, MemType(memtype));
}

int RM_findPersonIndex(int side, int playerId) {
    return MATCHSETUP_findPersonByPlayerId(side, playerId);
}
