// The file table ("data/koru.fat"), archive header files (".bh") and the fixed-capacity name
// hash they are looked up with.
//
// The file table lists every archived file of the game by a key of its lower-cased name: which
// archive holds it, its position in that archive's header file, its size after loading and
// whether it is packed. A header file lies next to each archive (same path, ".bh" in place of
// ".big") and gives each position's offset and stored size in the archive.
//
// File table layout (little-endian): 8 bytes unused, archive count A, A NUL-terminated archive
// names (each may be followed by zero bytes), at the first nonzero byte T after them 8 unused
// bytes, the entry count N at T + 8 and N entries of 20 bytes from T + 12:
//   {key h, key check, header position, size, archive number (1 byte), packed (1 byte), 2 unused}.
// Our writer adds a name section after the entries: "NAME" and the N lower-cased member names,
// NUL-terminated, in entry order. With it a lookup compares the stored name as well as the key,
// so two names with equal keys are never mistaken for each other. Tables without the section
// match on the key alone.
//
// Archive header file (big-endian): 8 bytes unused, record count, 4 unused, then one record
// {offset, stored size} per position.
#pragma once
#include <cstddef>
#include <cstdint>

namespace System {

struct HashKey {
    uint32_t h;
    uint32_t check; // 0..255
};

// Fixed-capacity hash from name keys to values. The table does not own its values.
class Hash {
  public:
    using KeyFunction = void (*)(HashKey* out, const char* text, uint32_t seed);
    // Decides between entries of equal keys: true when the value is the one looked for.
    using Accept = bool (*)(const void* value, const void* context);

    // The name key: h = seed, g = seed + 12345; for every byte c of the text and its NUL (as a
    // signed byte), h = h * 33 + c and g = g * 32 + c + h; the key is {h, g & 0xFF}.
    static void HashName(HashKey* out, const char* text, uint32_t seed);

    // False (and nothing made) when the blocks cannot be had or the sizes are not positive.
    bool Init(int buckets, int capacity, uint32_t seed);
    // Gives every entry back and frees the blocks.
    void Destroy();
    // Gives every entry back; the values are left alone.
    void Clear();

    // False when every entry is in use (nothing stored).
    bool Insert(const HashKey& key, void* value);
    // The value of the newest entry with the key (and that accept takes, when given), or null.
    void* Find(const HashKey& key, Accept accept = nullptr, const void* context = nullptr) const;
    bool FindName(const char* name, void** outValue) const;
    // Removes the newest entry with the key and, when value is given, that value.
    bool Remove(const HashKey& key, const void* value = nullptr);

    uint32_t Seed() const { return seed_; }
    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    bool IsMade() const { return buckets_ != nullptr; }

  private:
    struct Entry {
        uint32_t h;
        uint32_t check;
        void* value;
        Entry* next;
    };
    uint32_t seed_ = 0;
    int keepValues_ = 1;
    KeyFunction key_ = &HashName;
    Entry** buckets_ = nullptr;
    void* allocator_ = nullptr; // null: the global allocator
    int capacity_ = 0;
    int count_ = 0;
    int bucketCount_ = 0;
    Entry* entries_ = nullptr;
    Entry* free_ = nullptr;
};

enum : uint32_t {
    FAT_SEED = 142434,
    FAT_BUCKETS = 1024,
    FAT_CAPACITY = 10500,
    FAT_ENTRY_SIZE = 20,
    // Spare bytes behind a packed member's loaded size, where its packed input waits while it
    // is unpacked in place.
    FAT_PACKED_SPARE = 16,
    // Largest entry size: the loader keeps sizes signed, packed ones with the spare added.
    FAT_MAX_ENTRY_SIZE = 0x7FFFFFFFu - FAT_PACKED_SPARE,
};

// One entry of the file table, as read from the file.
struct FatEntry {
    uint32_t h;
    uint32_t check;
    uint32_t position; // record index in the archive's header file
    uint32_t size;     // size after loading (unpacked size of a packed member)
    uint8_t archive;
    uint8_t packed;
};

class FAT {
  public:
    // The form names are looked up in: lower case, every "\\" turned into "/". False when the
    // name does not fit in outSize bytes (out is then empty).
    static bool NormaliseName(char* out, size_t outSize, const char* name);
    // NormaliseName and the name keys (Hash::HashName) of the result under two seeds, in one pass
    // over the name; keyB may be null. The length of the normalised name goes to outLength.
    static bool NormaliseAndKey(char* out, size_t outSize, const char* name, size_t* outLength,
                                uint32_t seedA, HashKey* keyA, uint32_t seedB, HashKey* keyB);
    // Reads the table from a raw image (the image is copied). False with a message on the alert
    // channel for a malformed or truncated table; the table is then empty.
    bool Parse(const void* raw, size_t size);
    void Destroy();

    // The entry of a lower-cased name, or null. Sets the busy marker.
    const FatEntry* Find(const char* lowerName);
    // The same with the name's key under FAT_SEED already made.
    const FatEntry* Find(const char* lowerName, const HashKey& key);
    int ArchiveCount() const { return archiveCount_; }
    const char* ArchiveName(int archive) const;
    int EntryCount() const { return entryCount_; }
    // The stored name of an entry; null when the table carries no names.
    const char* EntryName(const FatEntry* entry) const;
    bool HasNames() const { return names_ != nullptr; }

    uint8_t busy = 0;

  private:
    Hash hash_;
    int archiveCount_ = 0;
    const char** archiveNames_ = nullptr;
    unsigned char* raw_ = nullptr;
    size_t rawSize_ = 0;
    FatEntry* entries_ = nullptr;
    int entryCount_ = 0;
    const char** names_ = nullptr;
};

// An archive's header file and the archive itself, open for member reads.
class BigHeader {
  public:
    // "data/gui/a.big" -> "data\gui\a.bh" (into out, which holds outSize bytes). False when the
    // path is shorter than ".big" or does not fit.
    static bool HeaderPath(char* out, size_t outSize, const char* archivePath);
    // Loads the header file whole and opens the archive (both mode 0x81, priority 100). False with a message on the alert channel when
    // either is missing or the header is malformed.
    bool Open(const char* archivePath);
    // The archive file is closed at once when its device is idle; otherwise wait = false leaves
    // it to be closed by the device in the background.
    void Close(bool wait = true);
    bool IsOpen() const { return file_ != 0; }
    int Count() const { return count_; }
    // The member's offset and stored size; false for a position outside the header or a member
    // that does not lie wholly inside the archive file.
    bool Record(uint32_t position, uint32_t* outOffset, uint32_t* outSize) const;
    int ArchiveFile() const { return file_; }
    uint32_t ArchiveSize() const { return archiveSize_; }

  private:
    unsigned char* block_ = nullptr;
    size_t blockSize_ = 0;
    int count_ = 0;
    int file_ = 0;
    uint32_t archiveSize_ = 0;
};

} // namespace System
