/*
 * Loads a record database file into an owned memory block, validates it and puts an engine
 * interface on top. Load opens the reader, allocates the buffer, checks the file and then creates
 * or reloads the interface; a failure at any of these steps is printed and ends in Unload. The
 * reader stays open after loading because a file larger than the buffer is read page by page.
 * SetPath swaps the file under a live interface while keeping its buffer.
 */
#include "gamedb/db_database.h"

#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_device.h"
#include "platform/open_files.h"
#include "system/alloc_tagged.h"
#include "system/data_paths.h"
#include "system/game_allocator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace REDUX {

namespace db_database_detail {

constexpr size_t PATH_LIMIT = 512;
constexpr size_t HEADER = 16; // keeps blocks 16-byte aligned and says where they came from
// Stored at the start of each block's header so that freeBlock can tell which allocator gave it.
constexpr uint32_t FROM_GAME = 0x47414D45u;
constexpr uint32_t FROM_HEAP = 0x48454150u;

// Blocks come from the game allocator once it runs, else from the C heap (tools and tests).
void* allocBlock(const char* name, size_t size, uint32_t memtype) {
    System::Allocator* game = System::GameAllocator();
    uint8_t* block = nullptr;
    uint32_t source = FROM_HEAP;
    // AllocAligned takes an int size, so larger requests go straight to the C heap, as does one
    // the game allocator refuses.
    if (game && size + HEADER < 0x7FFFFFFF) {
        block = static_cast<uint8_t*>(game->AllocAligned(name, int(size + HEADER), memtype, 16, 0));
        source = FROM_GAME;
    }
    if (!block) {
        // The size is rounded up to a multiple of the alignment: 100 bytes plus the header becomes
        // 128.
        block = static_cast<uint8_t*>(std::aligned_alloc(16, (size + HEADER + 15) & ~size_t(15)));
        source = FROM_HEAP;
    }
    if (!block) return nullptr;
#if defined(__SANITIZE_ADDRESS__)
    // Whatever a reader takes from a database block without writing it first reads as junk in
    // every sanitizer build, not only where the allocator happens to hand out fresh memory.
    std::memset(block + HEADER, 0xBE, size);
#endif
    std::memcpy(block, &source, sizeof source);
    return block + HEADER;
}

void freeBlock(void* data) {
    if (!data) return;
    uint8_t* block = static_cast<uint8_t*>(data) - HEADER;
    uint32_t source;
    std::memcpy(&source, block, sizeof source);
    if (source == FROM_GAME && System::GameAllocator())
        System::GameAllocator()->Free(block);
    else
        std::free(block);
}

// Paths compare as the language's text comparison does for ASCII: without regard to case.
bool samePath(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

} // namespace db_database_detail

bool Database::FileReader::open(const char* path) {
    close();
    // The limit leaves room for the terminator, so the copies of path below fit.
    if (!path || std::strlen(path) >= db_database_detail::PATH_LIMIT) {
        DB::setError("record database: path too long");
        return false;
    }
    char name[db_database_detail::PATH_LIMIT];
    std::strcpy(name, path);
    char found[db_database_detail::PATH_LIMIT];
    if (!DATAFILE_searchPath(found, sizeof found, name)) std::strcpy(found, name);
    int file = 0;
    if (FILE_open(found, FILEMODE_READONLY, FILESYS_defaultpriority(), &file) != 1 || !file) {
        DB::setError("record database: cannot open \"%s\"", path);
        return false;
    }
    int size = FILE_opensize(file, FILESYS_defaultpriority());
    file_ = file;
    // A size of 0 or a negative result leaves 0, and read then returns nothing.
    size_ = size > 0 ? uint32_t(size) : 0;
    return true;
}

void Database::FileReader::close() {
    if (file_) FILE_close(file_, FILESYS_defaultpriority());
    file_ = 0;
    size_ = 0;
}

uint32_t Database::FileReader::read(uint32_t offset, uint32_t length, void* destination) {
    if (!file_ || offset >= size_) return 0;
    // Clips to the end of the file without adding offset and length, which could wrap: at offset
    // 90 of 100, a request for 20 reads 10.
    uint32_t n = length < size_ - offset ? length : size_ - offset;
    int got = FILE_read(file_, int(offset), destination, int(n), FILESYS_defaultpriority());
    return got > 0 ? uint32_t(got) : 0;
}

// Uses the owner's class at the time of the call, so Load sets memoryClass_ before it makes the
// interface.
void* Database::TaggedAllocator::alloc(size_t size) {
    return db_database_detail::allocBlock("DB::REDUX::Database", size, owner_->memoryClass_);
}

void Database::TaggedAllocator::free(void* block) {
    db_database_detail::freeBlock(block);
}

Database::Database(const char* path, uint32_t memoryClass)
    : path_(path), memoryClass_(memoryClass) {}

Database::~Database() {
    Unload();
}

// Needs an open reader and an allocated buffer_, since a file that fits is read straight into it.
// Success also leaves the table count in tableCount_, which the callers pass on to the interface.
bool Database::checkFile() {
    uint32_t size = reader_.size();
    if (size >= DB::FILE_HANDLE_LIMIT) {
        DB::setError("record database \"%s\": file of %u bytes is too large", path(), size);
        return false;
    }
    // Whole files are checked in the buffer they are about to fill; larger ones in a scratch
    // copy, since the engine later reads them page by page.
    std::vector<uint8_t> scratch;
    const uint8_t* image = nullptr;
    if (size <= bufferSize_) {
        image = buffer_;
    } else {
        scratch.resize(size);
        image = scratch.data();
    }
    uint8_t* target = const_cast<uint8_t*>(image);
    if (size && reader_.read(0, size, target) != size) {
        DB::setError("record database \"%s\": short read", path());
        return false;
    }
    char reason[200];
    if (!DB::validateImage(image, size, reason, sizeof reason, &tableCount_)) {
        DB::setError("record database \"%s\": %s", path(), reason);
        return false;
    }
    return true;
}

bool Database::Load(uint32_t memoryClass, uint32_t chunkSize, int32_t size) {
    DB::clearError();
    if (!reader_.open(path())) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "ERROR: %s\n", DB::lastError());
        Unload();
        return false;
    }
    db_database_detail::freeBlock(buffer_);
    buffer_ = nullptr;
    memoryClass_ = memoryClass;
    // A negative size asks for a buffer that holds the whole file; an empty file still gets one
    // byte.
    bufferSize_ = size < 0 ? reader_.size() : uint32_t(size);
    if (bufferSize_ == 0) bufferSize_ = 1;
    chunkSize_ = chunkSize ? chunkSize : 256;
    // A chunk may not exceed the buffer: with 100 bytes, 256 is halved to 128 and then to 64.
    while (bufferSize_ < chunkSize_ && chunkSize_ > 1)
        chunkSize_ /= 2;
    char tag[600];
    std::snprintf(tag, sizeof tag, "DB::REDUX::Database%s", path());
    buffer_ = static_cast<uint8_t*>(db_database_detail::allocBlock(tag, bufferSize_, memoryClass_));
    if (!buffer_) {
        DB::setError("record database \"%s\": out of memory for %u bytes", path(), bufferSize_);
    } else if (checkFile()) {
        // An existing interface object is kept and handed the new buffer, since the one it had was
        // freed above.
        if (interface_)
            interface_->reload(buffer_, bufferSize_, chunkSize_);
        else
            interface_ =
                DB::Interface::create(&reader_, &allocator_, buffer_, bufferSize_, chunkSize_);
        if (interface_) {
            interface_->setTableCount(int(tableCount_));
            return true;
        }
    }
    PRINT_channel(PRINT_CHANNEL_ALERT, "ERROR: %s\n", DB::lastError());
    Unload();
    return false;
}

// The interface is released before the buffer it was given is freed. Pointers are cleared, so a
// second call finds nothing to free, and path_ stays for another Load.
void Database::Unload() {
    reader_.close();
    if (interface_) interface_->release();
    interface_ = nullptr;
    db_database_detail::freeBlock(buffer_);
    buffer_ = nullptr;
    bufferSize_ = 0;
}

bool Database::SetPath(const char* path) {
    if (!path || db_database_detail::samePath(this->path(), path)) return true;
    path_ = SYSTEM::STRING(path);
    if (!interface_) return true; // the next Load opens it
    // The buffer keeps its size, so a new file that fits is read over the old contents. path_
    // keeps the new path even when this step fails.
    if (!reader_.open(this->path()) || !checkFile()) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "ERROR: %s\n", DB::lastError());
        Unload();
        return false;
    }
    interface_->setReader(&reader_);
    interface_->setTableCount(int(tableCount_));
    return true;
}

} // namespace REDUX
