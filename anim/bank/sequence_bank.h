// Sequence banks: every named animation of a data set with the tables that find a sequence by
// name or by (type, column, flags), built in one block from an animation list stream; and the
// list of live banks through which a SequenceId is resolved.
#pragma once
#include <cstddef>
#include <cstdint>

namespace System {
struct HASHTABLE;
}

namespace Animation {

class Sequence;
class ClipSequence;
struct MotionEntry;
struct SequenceSummary;

// Why a stream was refused. The bank keeps what it had (nothing for a first load).
enum BankError : int {
    BANK_OK = 0,
    BANK_TRUNCATED,       // a record runs past the end of the stream
    BANK_BAD_COUNT,       // a count that the stream cannot hold
    BANK_BAD_OFFSET,      // a name or text offset outside its pool
    BANK_BAD_INDEX,       // a lookup, summary or name-order index outside the bank
    BANK_BAD_TYPE,        // a sequence record of unknown type
    BANK_BAD_TAG,         // a tag code without a layout
    BANK_RELOAD_MISMATCH, // a reload whose header sizes differ from the first load
    BANK_NO_MEMORY,       // the block could not be had
    BANK_LIST_FULL,       // five banks are alive already
};

// A readable text for the error ("truncated stream", ...).
const char* BankErrorText(int error);

class SequenceBank {
  public:
    SequenceBank() = default;
    // Loads the stream (reload off). The stream is not referenced afterwards.
    SequenceBank(const void* data, size_t size, void* context);
    ~SequenceBank();
    SequenceBank(const SequenceBank&) = delete;
    SequenceBank& operator=(const SequenceBank&) = delete;

    // Builds the bank, or rebuilds it in place (same bank number) when reloading. On a refusal
    // the bank keeps what it had and the error stays readable through Error(); the byte offset
    // at which the stream went wrong through ErrorOffset().
    int Load(const void* data, size_t size, void* context, bool reload);
    // Leaves the bank list and frees the tables. The object itself stays.
    void Destroy();

    bool IsLoaded() const { return c_.block != nullptr; }
    int Error() const { return error_; }
    size_t ErrorOffset() const { return errorOffset_; }

    int32_t Number() const { return number_; }
    int32_t Count() const { return c_.count; }
    int32_t ColumnCount() const { return c_.columns; }
    int32_t MotionEntryCount() const { return c_.motionCount; }
    bool HasSortedNames() const { return c_.sorted != 0; }

    const Sequence* Get(uint32_t index) const;
    const Sequence* FindByName(const char* name);
    const Sequence* FindFirst(int row, int column, int32_t mask, bool exact);
    const Sequence* FindNext();
    bool GetClip(const ClipSequence** out, uint32_t id) const;
    int32_t LookupEntry(int row, int column) const;
    const MotionEntry* GetMotionEntry(uint32_t i) const;
    const SequenceSummary* GetSummary(uint32_t i) const;
    const char* TextPool() const { return c_.block ? c_.block + c_.textPool : nullptr; }
    uint32_t TextPoolBytes() const { return c_.textBytes; }

    // Records inside the block by their offset (0 is none).
    template <class T> const T* At(uint32_t offset) const {
        return offset ? reinterpret_cast<const T*>(c_.block + offset) : nullptr;
    }
    const char* NameAt(uint32_t offset) const { return c_.block + offset; }

    // Looks the name up and stores the result; whether it was found.
    static bool Lookup(SequenceBank* bank, const Sequence** out, const char* name);

  private:
    friend struct BankBuilder;
    // What a load builds; a reload builds a new one and replaces the old only when it succeeds.
    struct Content {
        int32_t count = 0;
        int32_t columns = 0;
        int32_t motionCount = 0;
        char* block = nullptr;
        uint32_t blockBytes = 0;
        uint32_t textPool = 0;
        uint32_t textBytes = 0;
        uint32_t nameBytes = 0;
        uint32_t lookup = 0;    // 9 rows of N i32
        uint32_t motion = 0;    // M u32 offsets of MotionEntry
        uint32_t summaries = 0; // C SequenceSummary
        uint32_t sequences = 0; // C u32 offsets of Sequence
        uint32_t sorted = 0;    // C u32 offsets sorted by name, 0 for banks of up to 1024
        System::HASHTABLE* index = nullptr;
    };
    static void ReleaseContent(Content* content);
    const Sequence* Search(int32_t from);

    int32_t number_ = -1;
    Content c_;
    uint32_t headerSizes_[6] = {}; // C, N, M, S1, S2, S3 of the first load
    // Cell search.
    int32_t searchRow_ = 0;
    int32_t searchColumn_ = 0;
    int32_t searchMask_ = 0;
    bool searchExact_ = false;
    const Sequence* lastHit_ = nullptr;
    int error_ = BANK_OK;
    size_t errorOffset_ = 0;
};

// Up to five live banks, resolved by bank number.
namespace SequenceBankList {
constexpr int kCapacity = 5;
// Empties the list and restarts bank numbers at 0.
void Reset();
// Registers the bank under the next number; -1 when the list is full.
int32_t Add(SequenceBank* bank);
void Remove(SequenceBank* bank);
bool FindSequence(uint32_t id, const Sequence** out);
SequenceBank* FindBank(int32_t number);
int Count();
} // namespace SequenceBankList

// The context block recorded by the last bank loaded.
void* BankContext();

} // namespace Animation
