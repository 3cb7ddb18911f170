// The least of the player that the values, names, paths and the runtime reach: display instances
// with their parent, number, name, depth and member table; the list of levels; the timeline of a
// level that runs a movie (frames of action lists, labels, the playing flag); the queue of frame
// actions, the interval table and the input queue. The display lists, sprites' own timelines,
// buttons and drawing come with the player proper, behind these same calls.
#pragma once
#include "ui/values/vex_object.h"

#include <cstdint>

class VexMovieEntry;
class VexMovieDef;

class VexCIH : public VexCollectableValue {
  public:
    // Bit 0 of the flags word: the script set the instance's prototype.
    static constexpr uint32_t kScriptSetPrototype = 1;

    int GetMemberCount() override;
    VexValue* GetMemberAt(int index) override;
    VexHash* GetMemberHash() override { return hash_; }
    // Instances with members (sprites and movies) are objects to scripts: targets of paths and
    // of the scope actions.
    bool IsObject() override { return hash_ != nullptr; }
    void ReleaseMembers() override;
    ~VexCIH() override;

    VexCIH* Parent() const { return static_cast<VexCIH*>(VexTagged_value(parent_)); }
    int Number() const { return number_; }
    int Depth() const { return depth_; }
    const QVStringC& Name() const { return name_; }
    void SetName(const QVStringC& name) { name_ = name; }
    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    int ChildCount() const { return children_ ? children_->GetNumValues() : 0; }
    VexCIH* ChildAt(int i) const { return static_cast<VexCIH*>(children_->At(i)); }

    // Timeline. Bit 25 of the state flags is the playing flag.
    static constexpr uint32_t kPlaying = 1u << 25;
    VexMovieEntry* MovieEntry() const { return movie_; }
    const VexMovieDef* Movie() const;
    int CurrentFrame() const { return currentFrame_; }
    int FrameCount() const;
    bool IsPlaying() const { return (stateFlags_ & kPlaying) != 0; }
    void SetPlaying(bool playing) {
        stateFlags_ = playing ? (stateFlags_ | kPlaying) : (stateFlags_ & ~kPlaying);
    }
    // Goes to a frame: a number outside the frames or equal to the current frame changes
    // nothing; otherwise the frame becomes current and its actions are queued. True when moved.
    bool GotoFrame(int frame);
    // The frame of a label of the instance's movie, or -1.
    int FrameOfLabel(const char* label) const;
    // Runs the actions of a frame now, without changing the current frame.
    void RunFrameActions(int frame);
    // Removes the children, the variables and the movie: an empty level (kind 19).
    void ClearContents();
    // Starts a movie (kind 18): its first frame becomes current, playing, its actions queued.
    bool AttachMovie(VexMovieEntry* entry);
    // Time left over from the last frames stepped (kept with the running movie).
    float Remainder() const { return remainder_; }
    void SetRemainder(float remainder) { remainder_ = remainder; }

  protected:
    VexCIH(uint32_t kind, int depth, int number);
    friend class VexPlayer;
    friend struct VexDisplayList;

    VexTagged parent_ = 0;
    int number_;
    int depth_;
    QVStringC name_;
    VexHash* hash_ = nullptr; // instances that hold a movie (sprites, movies)
    uint32_t flags_ = 0;
    VexValueVector* children_ = nullptr; // counted references, in placement order
    VexMovieEntry* movie_ = nullptr;     // counted
    int currentFrame_ = 0;
    uint32_t stateFlags_ = 0;
    float remainder_ = 0.0f;
};

// A level's root: a count reaching 0 destroys it at once, without the release-at-end list.
class VexLevelCIH : public VexCIH {
  public:
    void Release() override;

  private:
    VexLevelCIH(uint32_t kind, int number) : VexCIH(kind, 0, number) {}
    friend class VexPlayer;
};

struct VexDisplayList {
    // Places a new instance of the kind under the parent at the depth; a non-empty name enters it
    // into the parent's member table. Null when the parent cannot hold children or on failure.
    static VexCIH* Place(VexCIH* parent, int depth, const QVStringC& name, uint32_t kind,
                         int number = 0);
    // Removes an instance that a script placed (depth 16384 or more) from its parent; the
    // instance lives on, no longer defined, while it is referenced. False for other instances.
    static bool Remove(VexCIH* instance);
    static constexpr int kScriptDepth = 16384;
};

// A table of the values that take part in input (buttons, clips with input events, key and
// mouse listeners): a count and slots that hold a reference each, null for a free slot. A value
// goes into the first free slot from the one numbered by the new count upwards, wrapping round
// to slot 0; a full table refuses it with a trace line.
class VexSlotTable {
  public:
    static constexpr int kMaxSlots = 512;
    VexSlotTable(int slots, const char* name)
        : slots_(slots > 0 && slots <= kMaxSlots ? slots : kMaxSlots), name_(name) {}
    bool Insert(VexValue* value);
    bool Contains(VexValue* value) const;
    bool Remove(VexValue* value);
    void Clear();
    int Count() const { return count_; }
    int Slots() const { return slots_; }
    VexValue* At(int slot) const { return slot >= 0 && slot < slots_ ? values_[slot] : nullptr; }

  private:
    int slots_;
    const char* name_;
    int count_ = 0;
    VexValue* values_[kMaxSlots] = {};
};

constexpr int kVexIntervalMaxArguments = 16;

// One slot of the interval table: a function called with its this object and arguments each
// time its interval has passed.
struct VexIntervalSlot {
    int inUse = 0;
    VexValue* function = nullptr; // counted
    float interval = 0.0f;
    float timeLeft = 0.0f;
    VexValue* self = nullptr; // counted (the undefined value for a plain function)
    int argumentCount = 0;
    VexValue* arguments[kVexIntervalMaxArguments] = {};
};

class VexPlayer {
  public:
    static constexpr int kMaxLevels = 64;
    static constexpr int kIntervalSlots = 64;
    static constexpr int kDefaultInputCapacity = 64;

    // Makes the player (at most one); registers it as a root provider of the collector.
    static VexPlayer* Create();
    static VexPlayer* Get();
    static void Destroy();

    VexCIH* Level(int number) const;
    // The level, or a new empty level (kind 19) entered under the number; null when the number
    // is negative or the level list is full.
    VexCIH* LevelOrEmpty(int number);
    // Makes a level that runs a movie (kind 18) in place of whatever the number held.
    VexCIH* CreateMovieLevel(int number);
    bool InsertLevel(int number, VexCIH* instance);
    void UnloadLevels();

    static int GCRootCount(void* context);
    static VexValue* GCRootAt(void* context, int index);

    // One frame: the intervals count down by the duration (calling those that are due), then
    // every playing level advances one frame (the last frame wraps to the first) and queues that
    // frame's actions.
    void Step(float duration);
    // The action queue: a ring of frame-action entries {instance, frame, marker}. An entry
    // queued by a frame advance carries minus the frame's number as its marker and runs only if
    // the instance is still on that frame when the queue runs (a jump meanwhile drops it); other
    // entries carry a marker of 0 or more and always run. A full ring drops the entry, with one
    // trace line until the ring is next emptied.
    //
    // RunQueuedActions walks the ring from its read end, running the entries queued meanwhile in
    // the same pass, skips instances that are no longer defined and empty levels, and empties
    // the ring at the end.
    void RunQueuedActions();
    void QueueFrameActions(VexCIH* instance, int frame, int marker = 0);
    // The same at the read end: it runs before everything queued.
    void QueueFrameActionsFirst(VexCIH* instance, int frame, int marker = 0);
    // Removes the first entry (from the read end) for the instance; false when there is none.
    bool RemoveQueuedActions(VexCIH* instance);
    void ClearQueue();
    int QueuedActionCount() const { return Count(read_, write_); }
    // Entries the ring holds at most (one array slot always stays empty).
    // (Empties the ring first.)
    void SetQueueCapacity(int entries);

    // The input tables.
    VexSlotTable& Buttons() { return buttons_; }
    VexSlotTable& InputClips() { return inputClips_; }
    VexSlotTable& KeyListeners() { return keyListeners_; }
    VexSlotTable& MouseListeners() { return mouseListeners_; }

    // Interval table.
    VexIntervalSlot* IntervalSlot(int index) {
        return index >= 0 && index < kIntervalSlots ? &intervals_[index] : nullptr;
    }
    int IntervalsInUse() const { return intervalsInUse_; }
    // A free slot marked in use and counted; -1 when the table is full.
    int TakeIntervalSlot();
    // Gives up what the slot holds and frees it; false when it was not in use.
    bool ClearIntervalSlot(int index);

    // Input queue: words are dropped when it is full, with one trace line until it is emptied.
    void SetInputCapacity(int capacity) {
        inputCapacity_ = capacity > 0 && capacity <= kMaxInput ? capacity : kMaxInput;
    }
    bool QueueInput(uint32_t word);
    void QueueKey(int key, int button, int controller);
    void QueueMouse(int x, int y);
    void FlushInput() {
        inputCount_ = 0;
        inputFullReported_ = false;
    }
    int InputCount() const { return inputCount_; }
    uint32_t InputAt(int i) const { return input_[i]; }

  private:
    static constexpr int kMaxInput = 1024;
    static constexpr int kMaxTreeDepth = 64;
    void AdvanceTree(VexCIH* instance, int depth);
    static constexpr int kMaxQueue = 1024;
    struct QueuedFrame {
        VexCIH* instance; // counted
        int frame;
        int marker;
    };
    // Ring positions run over the first queueSlots_ entries of the array.
    int Next(int i) const { return i + 1 < queueSlots_ ? i + 1 : 0; }
    int Prev(int i) const { return i > 0 ? i - 1 : queueSlots_ - 1; }
    int Count(int from, int to) const { return (to - from + queueSlots_) % queueSlots_; }
    bool QueueFull();
    QueuedFrame queue_[kMaxQueue] = {};
    int queueSlots_ = 257;
    int read_ = 0;
    int write_ = 0;
    bool queueFullReported_ = false;
    bool walking_ = false;
    int walkOffset_ = 0; // the walk's position, counted from the read end
    bool inputFullReported_ = false;
    VexIntervalSlot intervals_[kIntervalSlots] = {};
    int intervalsInUse_ = 0;
    uint32_t input_[kMaxInput] = {};
    int inputCount_ = 0;
    int inputCapacity_ = kDefaultInputCapacity;

    VexSlotTable buttons_{512, "button"};
    VexSlotTable inputClips_{512, "input clip"};
    VexSlotTable keyListeners_{64, "key listener"};
    VexSlotTable mouseListeners_{64, "mouse listener"};

    struct LevelEntry {
        int number;
        VexCIH* instance;
    };
    LevelEntry levels_[kMaxLevels] = {};
    int levelCount_ = 0;
};
