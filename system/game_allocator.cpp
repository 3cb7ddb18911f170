/*
 * Hands the game's memory requests to the platform's memory classes through one process-wide
 * allocator, and keeps a separate small pool for callback blocks. TufaMemory::Start has to succeed
 * first: it makes class 0 when that is absent and builds the instance and its allocator there, and
 * the SYSMEM functions then reach them through GameAllocator. The callback pool is built by the
 * first Memory call, with its class number kept in the table that GetMemType reads. Shutdown takes
 * down the pool, then the instance, then the allocator.
 */
#include "system/game_allocator.h"

#include "platform/error.h"
#include "platform/mem/mem.h"

#include <cstdio>
#include <mutex>
#include <new>

namespace game_allocator_detail {

System::TufaMemory* gInstance = nullptr;
size_t gStartSize = 0;
bool gInitialised = false;

// Memtypes by use; the last is the callback pool's class once it exists.
int32_t gUseTable[System::MEMUSE_COUNT] = {0, 0x100, 0x400, -1};

// Held while the pool is made or torn down, so two first callers cannot each create a class.
std::mutex gCallbackLock;
void* gCallbackPoolBlock = nullptr;

} // namespace game_allocator_detail

namespace System {

using game_allocator_detail::gInstance;

void* Allocator::Alloc(const char* name, int size) {
    return Alloc(name, size, GetMemType(MEMUSE_DEFAULT));
}

void* Allocator::Alloc(int size) {
    return Alloc("unnamed block", size, GetMemType(MEMUSE_DEFAULT));
}

int Allocator::LargestFree() {
    return MEM_largestfree(GetMemType(MEMUSE_DEFAULT));
}

int Allocator::TotalFree() {
    return MEM_totalfree(GetMemType(MEMUSE_DEFAULT));
}

// The cast turns the callback entry's -1 into 0xFFFFFFFF while no pool exists.
uint32_t Allocator::GetMemType(int use) const {
    if (use < 0 || use >= MEMUSE_COUNT) return 0;
    return uint32_t(game_allocator_detail::gUseTable[use]);
}

Allocator* Allocator::Global() const {
    return GameAllocator();
}

// Class 0 is left alone here, so destroying the game allocator does not take the heap with it. The
// class goes before the block it was built over.
MemClassAllocator::~MemClassAllocator() {
    const int number = int(memtype_ & MEMTYPE_CLASSMASK);
    if (number != 0) MEMCLASS_destroy(number);
    if (poolBlock_) MEM_free(poolBlock_);
}

void* MemClassAllocator::Alloc(const char* name, int size, uint32_t memtype) {
    // The OR merges bits and does not replace them: class 2 asked of an allocator for class 1
    // would give 3.
    return MEM_alloc(name, size, memtype | memtype_);
}

void MemClassAllocator::Free(void* block) {
    if (block) MEM_free(block);
}

int MemClassAllocator::LargestFree() {
    return MEM_largestfree(memtype_);
}

int MemClassAllocator::TotalFree() {
    return MEM_totalfree(memtype_);
}

void* MemClassAllocator::AllocAligned(const char* name, int size, uint32_t memtype, int alignment,
                                      int headerBytes) {
    return MEM_allocalign(name, size, alignment, headerBytes, memtype | memtype_);
}

bool TufaMemory::Start(size_t size) {
    using namespace game_allocator_detail;
    if (gInitialised) return true;
    gStartSize = size;
    // Class 0 outlives Shutdown, so a restart finds it and skips the region set-up.
    if (!MEMCLASS_get(0) && !MEM_initmalloc(size)) return false;
    void* instanceBlock = MEM_alloc("System::TufaMemory Instance", int(sizeof(TufaMemory)), 0);
    void* allocatorBlock =
        MEM_alloc("System::KoruAllocator Instance", int(sizeof(KoruAllocator)), 0);
    if (!instanceBlock || !allocatorBlock) {
        MEM_free(instanceBlock);
        MEM_free(allocatorBlock);
        return false;
    }
    // Built in place in MEM_alloc blocks, which is why Shutdown calls the destructors by hand and
    // uses MEM_free.
    gInstance = new (instanceBlock) TufaMemory(new (allocatorBlock) KoruAllocator());
    gInitialised = true;
    return true;
}

void TufaMemory::Shutdown() {
    using namespace game_allocator_detail;
    {
        std::lock_guard<std::mutex> lock(gCallbackLock);
        if (gUseTable[MEMUSE_CALLBACK] >= 0) MEMCLASS_destroy(gUseTable[MEMUSE_CALLBACK]);
        if (gCallbackPoolBlock) MEM_free(gCallbackPoolBlock);
        gCallbackPoolBlock = nullptr;
        // Back to -1 so that the next Memory call builds a new pool.
        gUseTable[MEMUSE_CALLBACK] = -1;
    }
    if (gInstance) {
        // Read before the instance dies, because its destructor does not release the allocator.
        Allocator* allocator = gInstance->allocator_;
        gInstance->~TufaMemory();
        MEM_free(gInstance);
        gInstance = nullptr;
        if (allocator) {
            allocator->~Allocator();
            MEM_free(allocator);
        }
    }
    gInitialised = false;
    gStartSize = 0;
}

TufaMemory* TufaMemory::Instance() {
    return gInstance;
}

bool TufaMemory::IsStarted() {
    return game_allocator_detail::gInitialised;
}

size_t TufaMemory::StartSize() {
    return game_allocator_detail::gStartSize;
}

bool TufaMemory::Validate() const {
    return MEM_validateall();
}

Allocator* GameAllocator() {
    return gInstance ? gInstance->allocator() : nullptr;
}

} // namespace System

void* SYSMEM_alloc(size_t size) {
    System::Allocator* allocator = System::GameAllocator();
    // The line after this relies on SYS_error not returning.
    if (!allocator) SYS_error("SYSMEM_alloc - MEMORY NOT STARTED\n");
    return allocator->Alloc(int(size));
}

void SYSMEM_free(void* block) {
    System::Allocator* allocator = System::GameAllocator();
    if (!allocator) SYS_error("SYSMEM_free - MEMORY NOT STARTED\n");
    allocator->Free(block);
}

namespace Redux::Callback {

void* Memory(size_t size) {
    using namespace game_allocator_detail;
    int number = -1;
    {
        std::lock_guard<std::mutex> lock(gCallbackLock);
        number = gUseTable[System::MEMUSE_CALLBACK];
        if (number < 0) {
            void* block = MEM_alloc("System::Redux::Callback Class Pool", kPoolSize, 0);
            const int free = MEMCLASS_getfree();
            if (block && free < MEM_CLASSES &&
                MEMCLASS_create(free, "System::Redux::Callback Class", block, kPoolSize, 16, 128, 0,
                                false, false, true)) {
                gCallbackPoolBlock = block;
                gUseTable[System::MEMUSE_CALLBACK] = number = free;
                MEM_validateall();
            } else {
                // The table keeps its -1 on failure, so a later call tries again.
                MEM_free(block);
            }
        }
    }
    // The size is compared before it is narrowed to int; 10241 bytes is refused without asking the
    // pool.
    void* item = number >= 0 && size <= size_t(kPoolSize)
                     ? MEM_allocquiet("Redux::Callback Item", int(size), MemType(number))
                     : nullptr;
    if (item) return item;
    // Callers hold no fallback for a lost callback: end the run with a clear report rather than
    // stop in place.
    std::printf("Redux::Callback::Memory : Ran out of memory. Increase callbackMemSize.\n");
    std::fflush(stdout);
    SYS_error("REDUX::CALLBACK::MEMORY - CALLBACK POOL EXHAUSTED, %d BYTES ASKED\n", int(size));
}

void Release(void* block) {
    if (block) MEM_free(block);
}

} // namespace Redux::Callback
