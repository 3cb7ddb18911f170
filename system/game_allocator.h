// The game's allocator interface over the memory classes, the process-wide memory instance and
// the callback pool.
#pragma once
#include <cstddef>
#include <cstdint>

namespace System {

// Uses of GetMemType.
enum MemTypeUse : int {
    MEMUSE_DEFAULT = 0,
    MEMUSE_HIGH = 1,
    MEMUSE_ALTALIGN = 2,
    MEMUSE_CALLBACK = 3, // the callback pool's class, -1 until the pool exists
    MEMUSE_COUNT = 4,
};

class Allocator {
  public:
    virtual ~Allocator() = default;
    virtual void* Alloc(const char* name, int size, uint32_t memtype) = 0;
    // With the memtype of use 0.
    virtual void* Alloc(const char* name, int size);
    // Named "unnamed block", with the memtype of use 0.
    virtual void* Alloc(int size);
    virtual void Free(void* block) = 0;
    virtual bool IsValid() const { return true; }
    virtual int LargestFree();
    virtual int TotalFree();
    // The memtype of a use (MemTypeUse); 0 for a use outside the table.
    virtual uint32_t GetMemType(int use) const;
    // The process-wide game allocator, null before start-up.
    virtual Allocator* Global() const;
    virtual void* AllocAligned(const char* name, int size, uint32_t memtype, int alignment,
                               int headerBytes) = 0;
};

// An allocator over one memory class; its memtype bits are ORed into every request.
class MemClassAllocator : public Allocator {
  public:
    explicit MemClassAllocator(uint32_t memtype = 0, void* poolBlock = nullptr)
        : poolBlock_(poolBlock), memtype_(memtype) {}
    // Destroys the class and frees its pool block when it owns one.
    ~MemClassAllocator() override;
    using Allocator::Alloc;
    void* Alloc(const char* name, int size, uint32_t memtype) override;
    void Free(void* block) override;
    int LargestFree() override;
    int TotalFree() override;
    void* AllocAligned(const char* name, int size, uint32_t memtype, int alignment,
                       int headerBytes) override;
    uint32_t memtype() const { return memtype_; }

  private:
    void* poolBlock_;
    uint32_t memtype_;
};

// The game allocator: class 0 with no extra bits.
class KoruAllocator : public MemClassAllocator {
  public:
    KoruAllocator() : MemClassAllocator(0) {}
};

// The process-wide memory instance: owns the game allocator.
class TufaMemory {
  public:
    // Creates class 0 over a heap region of the size and the instance with its allocator.
    // False when the region could not be had. A second call while started returns true.
    static bool Start(size_t size);
    // Frees the instance, its allocator and the callback pool (for tests and the final teardown;
    // the memory classes themselves stay).
    static void Shutdown();
    static TufaMemory* Instance();
    static bool IsStarted();
    static size_t StartSize();

    Allocator* allocator() const { return allocator_; }
    bool Validate() const;

  private:
    explicit TufaMemory(Allocator* allocator) : allocator_(allocator) {}
    Allocator* allocator_;
};

// The game allocator, or null before start-up.
Allocator* GameAllocator();

} // namespace System

// The global allocation and release of the game: through the game allocator ("unnamed block").
void* SYSMEM_alloc(size_t size);
void SYSMEM_free(void* block);

namespace Redux::Callback {
// A block named "Redux::Callback Item" from the callback pool (made on first use). An exhausted
// pool is a fatal error.
void* Memory(size_t size);
// Releases a block of the pool.
void Release(void* block);
constexpr int kPoolSize = 10240;
} // namespace Redux::Callback
