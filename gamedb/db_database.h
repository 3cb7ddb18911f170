// REDUX::Database: one record database file held in one memory block, handing out its
// DB::Interface. The game's databases and their modes are built on it (gamedb/game_database.h).
#pragma once
#include <cstdint>

#include "gamedb/db_engine.h"
#include "system/string.h"

namespace REDUX {

class Database {
  public:
    // Reads the file through the synchronous file layer, found on the data search path.
    class FileReader : public DB::Reader {
      public:
        ~FileReader() override { close(); }
        bool open(const char* path);
        void close();
        bool isOpen() const { return file_ != 0; }
        uint32_t size() override { return size_; }
        uint32_t read(uint32_t offset, uint32_t length, void* destination) override;

      private:
        int file_ = 0;
        uint32_t size_ = 0;
    };

    // The allocator of the database's engine objects: tag "DB::REDUX::Database" in the
    // database's memory class, alignment 16.
    class TaggedAllocator : public DB::Allocator {
      public:
        explicit TaggedAllocator(Database* owner) : owner_(owner) {}
        void* alloc(size_t size) override;
        void free(void* block) override;

      private:
        Database* owner_;
    };

    explicit Database(const char* path, uint32_t memoryClass = 0);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file, checks it (magic, version, every record inside the file) and allocates
    // the buffer: the file size for size -1, else size bytes; the chunk size halves until it
    // is not above the buffer size. False with DB::lastError() when the file is missing or bad
    // (the database is then unloaded).
    bool Load(uint32_t memoryClass, uint32_t chunkSize, int32_t size);
    void Unload();
    // Switches to another file of the same kind; nothing when the path is the same. False when
    // the new file is missing or bad (the database is then unloaded).
    bool SetPath(const char* path);

    DB::Interface* getInterface() const { return interface_; }
    void setMemoryClass(uint32_t memoryClass) { memoryClass_ = memoryClass; }
    uint32_t memoryClass() const { return memoryClass_; }
    const char* path() const { return path_.c_str(); }
    bool isLoaded() const { return buffer_ != nullptr; }
    uint32_t bufferSize() const { return bufferSize_; }
    uint32_t chunkSize() const { return chunkSize_; }
    DB::Allocator* allocator() { return &allocator_; }

  private:
    bool checkFile();

    uint8_t* buffer_ = nullptr;
    uint32_t bufferSize_ = 0;
    uint32_t chunkSize_ = 0;
    SYSTEM::STRING path_;
    DB::Interface* interface_ = nullptr;
    TaggedAllocator allocator_{this};
    uint32_t memoryClass_ = 0;
    uint32_t tableCount_ = 0; // as the file's check found it
    FileReader reader_;
};

} // namespace REDUX
