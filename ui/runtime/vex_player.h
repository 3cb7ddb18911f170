// The least of the player that the values, names, paths and the runtime reach: display instances
// with their parent, number, name, depth and member table; the list of levels; the timeline of a
// level that runs a movie (frames of action lists, labels, the playing flag); the queue of frame
// actions, the interval table and the input queue. The display lists, sprites' own timelines,
// buttons and drawing come with the player proper, behind these same calls.
#pragma once
#include "ui/runtime/vex_clip_event.h"
#include "ui/runtime/vex_character_ref.h"
#include "ui/values/vex_object.h"

#include <cstdint>

class VexMovieEntry;
class VexMovieDef;

class VexDrawHost;
struct VexTextField;

// The kinds of display instances.
namespace VexInstanceKind {
constexpr uint32_t kShape = 12, kSprite = 13, kButton = 14, kEditText = 15, kStaticText = 16,
                   kMorph = 17, kMovie = 18, kPlaceholder = 19;
} // namespace VexInstanceKind

// A clip-action table of a place command: the movie whose image holds it, and its offset (0: none).
struct VexClipActions {
    const VexMovieDef* movie = nullptr;
    uint32_t table = 0;
};

// A display instance: a shape, sprite, button, text, morph, loaded movie (a level or a loadMovie
// target) or placeholder, with its depth, name, matrix, colour transform and the data of its
// kind. Sprites, movies and buttons own a display list of children in ascending depth order.
class VexCIH : public VexCollectableValue {
  public:
    // Bit 0 of the flags word: the script set the instance's prototype.
    static constexpr uint32_t kScriptSetPrototype = 1;
    // Depths from here up belong to instances made by script.
    static constexpr int kScriptDepth = 0x4000;

    int GetMemberCount() override;
    VexValue* GetMemberAt(int index) override;
    VexHash* GetMemberHash() override { return hash_; }
    // Instances with members (sprites and movies) are objects to scripts: targets of paths and
    // of the scope actions.
    bool IsObject() override { return hash_ != nullptr; }
    void ReleaseMembers() override;
    // Instance properties and MovieClip methods.
    VexValue* LookupMember(VexValue* context, const QVStringC& name) override;
    bool SetMember(VexValue* context, const QVStringC& name, VexValue* value) override;
    ~VexCIH() override;

    VexCIH* Parent() const { return static_cast<VexCIH*>(VexTagged_value(parent_)); }
    int Number() const { return number_; }
    int Depth() const { return depth_; }
    const QVStringC& Name() const { return name_; }
    void SetName(const QVStringC& name) { name_ = name; }
    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    // Children in ascending depth order.
    int ChildCount() const { return children_ ? children_->GetNumValues() : 0; }
    VexCIH* ChildAt(int i) const { return static_cast<VexCIH*>(children_->At(i)); }
    uint32_t Kind() const { return getVtblIndex(); }
    bool IsLive() const { return getIsDefined() != 0; }
    bool IsTimeline() const {
        return Kind() == VEX_KIND_CIH_SPRITE || Kind() == VEX_KIND_CIH_MOVIE;
    }

    // Sprite state flags: bits 0-23 the event mask, then the load-pending and playing flags and
    // two bits of custom-control state (0 not yet tested, 1 custom control, 2 ordinary).
    static constexpr uint32_t kEventMask = 0x00FFFFFF;
    static constexpr uint32_t kLoadPending = 0x01000000;
    static constexpr uint32_t kPlaying = 0x02000000;
    static constexpr int kCustomShift = 26;
    uint32_t StateFlags() const { return stateFlags_; }
    uint32_t EventMask() const { return stateFlags_ & kEventMask; }
    VexMovieEntry* MovieEntry() const { return movie_; }
    const VexMovieDef* Movie() const;
    // The character the instance shows (for a movie, its root timeline).
    const VexCharacterRef& Definition() const { return definition_; }
    int CurrentFrame() const { return currentFrame_; }
    int FrameCount() const;
    bool IsPlaying() const { return (stateFlags_ & kPlaying) != 0; }
    void SetPlaying(bool playing) {
        stateFlags_ = playing ? (stateFlags_ | kPlaying) : (stateFlags_ & ~kPlaying);
    }
    bool OwnsDefinition() const { return ownsDefinition_; }
    const VexClipActions& ClipActionTable() const { return clipActions_; }
    int PlacementFrame() const { return placementFrame_; }
    int ClipDepth() const { return clipDepth_; }
    void SetClipDepth(int depth) { clipDepth_ = depth; }
    int ButtonState() const { return buttonState_; }
    const float* Matrix() const { return matrix_; }
    const float* ColourTransform() const { return colour_; }
    void SetMatrix(const float m[6]);
    // Multipliers then offsets (alpha, red, green, blue); the property cache follows.
    void SetColourTransform(const float colour[8]);
    bool TransformSetByScript() const { return transformByScript_; }
    // A script set the transform: frames no longer move or tint the instance.
    void MarkTransformSetByScript() { transformByScript_ = true; }
    // The handler names defined for the instance, as event flags (a button's own mask).
    uint32_t HandlerMask() const;

    // Goes to a 0-based frame: a frame outside the timeline or the current one changes nothing;
    // the next frame runs its commands; any other frame rebuilds the display list from frame 0
    // and merges it into the current one. Then the frame's actions are queued. True when moved.
    bool GotoFrame(int frame);
    // The frame of a label of the instance's timeline, or -1.
    int FrameOfLabel(const char* label) const;
    // Runs the action lists of a frame now, without changing the current frame.
    void RunFrameActions(int frame);
    // One frame step of a sprite, movie or button.
    void Advance();
    // Delivers a clip event: the clip actions carrying it, and (with handlers) the handler
    // functions of its name. True when anything ran or was queued.
    bool Dispatch(uint32_t flag, uint32_t eventWord, bool withHandlers);
    // A button's state: its children are rebuilt from the records shown in the state.
    void SetButtonState(int state);
    // Changes the sprite's or button's event mask for a handler name assigned (set) or deleted.
    void ChangeEventMask(const QVStringC& name, bool set);
    // The property cache (twelve floats), made from the transforms on first need; null when the
    // host cannot allocate.
    float* PropertyCache();
    // Remakes the cache's transform entries after the transforms changed.
    void RefreshPropertyCache();
    // Writes entry i of the cache and rebuilds the matrix and colour transform from it.
    void WriteProperty(int i, float value, bool markScript);
    bool IsVisible() const;
    // Bounds (min x, min y, max x, max y) in the parent's space (own matrix applied) or, with
    // stage, in the stage's.
    void Bounds(float out[4], bool stage = false);

    // Removes the children, the variables and the movie: an empty level (kind 19).
    void ClearContents();
    // Starts a movie (kind 18): its first frame becomes current, playing, its actions queued.
    bool AttachMovie(VexMovieEntry* entry);
    // Time left over from the last frames stepped (kept with the running movie).
    float Remainder() const { return remainder_; }
    void SetRemainder(float remainder) { remainder_ = remainder; }
    // An edit text's state (ui/runtime/vex_text_field.h), made on first need.
    VexTextField*& TextField();

  protected:
    VexCIH(uint32_t kind, int depth, int number);
    friend class VexPlayer;
    friend struct VexDisplayList;
    friend class VexDrawTraversal;
    void RunFrameCommands(int frame);
    void QueueFrameActions(int frame);
    void PlaceFromCommand(uint32_t command);
    // Takes over another instance's content (the merge of a frame jump).
    void TakeContentOf(VexCIH* other);
    // Merges a list rebuilt by a frame jump (and its member table) into the current one.
    void Merge(VexValueVector* rebuilt, VexHash* rebuiltHash);
    // The record of a frame of the definition.
    uint32_t FrameRecord(int frame) const;
    template <class Visit> void ForEachCommand(int frame, Visit visit);

    VexTagged parent_ = 0;
    int number_;
    int depth_;
    QVStringC name_;
    VexHash* hash_ = nullptr;            // instances that hold a timeline (sprites, movies)
    VexValueVector* children_ = nullptr; // counted references, in depth order
    VexMovieEntry* movie_ = nullptr;     // counted
    VexCharacterRef definition_;
    VexClipActions clipActions_;
    float* cache_ = nullptr; // property cache
    VexTextField* textField_ = nullptr;
    float matrix_[6] = {1, 0, 0, 1, 0, 0};
    float colour_[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    float ratio_ = 0.0f;
    float remainder_ = 0.0f;
    uint32_t flags_ = 0;
    uint32_t stateFlags_ = 0;
    uint32_t buttonMask_ = 0;
    int currentFrame_ = -1;
    int placementFrame_ = -1;
    int clipDepth_ = -1;
    int frameMarker_ = 0;
    int buttonState_ = 0;
    bool ownsDefinition_ = false;
    bool transformByScript_ = false;
};

// A level's root: a count reaching 0 destroys it at once, without the release-at-end list.
class VexLevelCIH : public VexCIH {
  public:
    void Release() override;

  private:
    VexLevelCIH(uint32_t kind, int number) : VexCIH(kind, 0, number) {}
    friend class VexPlayer;
};

// What a place puts on a display list.
struct VexPlaceArgs {
    int depth = 0;
    VexCharacterRef character;
    QVStringC name;
    int clipDepth = -1;
    const float* matrix = nullptr; // six floats, or none
    const float* colour = nullptr; // eight floats, or none
    VexClipActions clipActions;
    float ratio = 0.0f;
    bool replace = false;        // remove what the depth holds first
    VexValue* members = nullptr; // an object whose members are copied onto a sprite
    bool ownsDefinition = false; // a sprite made by script with no frames of its own
};

struct VexDisplayList {
    // Places a new instance of the kind under the parent at the depth; a non-empty name enters it
    // into the parent's member table. Null when the parent cannot hold children or on failure.
    static VexCIH* Place(VexCIH* parent, int depth, const QVStringC& name, uint32_t kind,
                         int number = 0);
    // Places (or modifies what the depth holds) with a character, as a frame's place command
    // and the script's creation do. Null when the character cannot be shown.
    static VexCIH* PlaceOrModify(VexCIH* parent, VexCIH* existing, const VexPlaceArgs& args);
    // The child at exactly the depth, or null.
    static VexCIH* Find(VexCIH* parent, int depth);
    // The first live child of the name (bytes compared), or null.
    static VexCIH* FindByName(VexCIH* parent, const QVStringC& name);
    // Re-links a child at a new depth.
    static void MoveTo(VexCIH* instance, int depth);
    // Removes the child at a depth (a frame's remove command).
    static void RemoveAt(VexCIH* parent, int depth);
    // Removes an instance that a script placed (depth 0x4000 or more). False for others.
    static bool Remove(VexCIH* instance) { return RemoveByScript(instance); }
    static bool RemoveByScript(VexCIH* instance);
    // Removes any instance: its name leaves the parent's members, then it is unlinked.
    static void RemoveInstance(VexCIH* instance);
    // Takes an instance off its parent's list: it stops taking part in input, runs its unload
    // event and is no longer live; the list's reference is released.
    static void Unlink(VexCIH* instance);
    // Takes an instance out of every table of the player and runs its unload event.
    static void Unregister(VexCIH* instance, bool releaseChildren);
    // Removes every child.
    static void RemoveAll(VexCIH* parent);
    // Enters a sprite into the input tables (a button always; a sprite with input clip actions).
    static void RegisterForInput(VexCIH* instance, bool initialise);
    // Whether a lies above b: their ancestors' depths compared level by level from the root.
    static bool IsAbove(VexCIH* a, VexCIH* b);
    // Finishes a sprite's placement: the class registered for its exported symbol.
    static void ApplyRegisteredClass(VexCIH* instance);
    static constexpr int kScriptDepth = VexCIH::kScriptDepth;
    // Levels of the display tree at most (a level's own children are at level 2).
    static constexpr int kMaxNesting = 64;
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
    // The i-th level in the list (any order), null past the end.
    VexCIH* LevelAt(int i) const {
        return i >= 0 && i < levelCount_ ? levels_[i].instance : nullptr;
    }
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
    // every level advances one frame (its sprites with it).
    void Step(float duration);

    // The action queue: a ring of entries, each either an action list to run on an instance
    // (kind 0: the movie holding the list, the instance, an event word and a frame marker) or a
    // function to call (kind 1: this, the function, an argument count, an event word). An entry
    // queued by a frame advance carries minus the frame's number as its marker and runs only if
    // the instance is still on that frame when the queue runs; others always run. A full ring
    // drops the entry, with one trace line until the ring is next emptied.
    //
    // RunQueuedActions walks the ring from its read end, running the entries queued meanwhile in
    // the same pass, skips instances that are no longer live and placeholders, runs the InitList
    // after each action list and at the end, and empties the ring.
    void RunQueuedActions();
    void QueueActions(const VexMovieDef* movie, uint32_t list, VexCIH* instance, uint32_t eventWord,
                      int marker = 0);
    // The same at the read end: it runs before everything queued.
    void QueueActionsFirst(const VexMovieDef* movie, uint32_t list, VexCIH* instance,
                           uint32_t eventWord, int marker = 0);
    void QueueCall(VexValue* self, VexValue* function, int argumentCount, uint32_t eventWord);
    void QueueCallFirst(VexValue* self, VexValue* function, int argumentCount, uint32_t eventWord);
    // Removes the first action-list entry (from the read end) for the instance; false when there
    // is none.
    bool RemoveQueuedActions(VexCIH* instance);
    void ClearQueue();
    int QueuedActionCount() const { return Count(read_, write_); }
    // Entries the ring holds at most (one array slot always stays empty).
    // (Empties the ring first.)
    void SetQueueCapacity(int entries);
    // The event word of the entry running (0 outside the queue).
    uint32_t CurrentEventWord() const { return eventWord_; }
    // Outside the queue the host may make a word current (the queue sets its own while it runs).
    void SetCurrentEventWord(uint32_t word) { eventWord_ = word; }
    // The pointer's last position in stage space, as the input words move it (_xmouse, _ymouse).
    int PointerX() const { return pointerX_; }
    int PointerY() const { return pointerY_; }
    void SetPointer(int x, int y) {
        pointerX_ = x;
        pointerY_ = y;
    }

    // The InitList: instances placed this step whose first frame or button state is due. A full
    // list refuses with a trace line.
    static constexpr int kInitListSize = 384;
    bool AddToInitList(VexCIH* instance);
    void RemoveFromInitList(VexCIH* instance);
    void RunInitList();
    int InitListCount() const { return initCount_; }

    // The instances of input: the focus (dropped when it leaves the display list), and the
    // pressed and rolled-over instances (undefined when none).
    VexValue* Focus() const { return focus_; }
    void SetFocus(VexValue* instance);
    VexValue* Pressed() const { return pressed_; }
    void SetPressed(VexValue* instance);
    VexValue* RolledOver() const { return rolledOver_; }
    void SetRolledOver(VexValue* instance);

    // The buttons drawn in the last frame, with their matrices, in drawing order (hit tests walk
    // it from the last). A full list refuses with a trace line.
    static constexpr int kDrawnButtons = 256;
    struct DrawnButton {
        VexCIH* instance; // counted
        float matrix[6];
    };
    bool AddDrawnButton(VexCIH* instance, const float matrix[6]);
    void RemoveDrawnButton(VexCIH* instance);
    void ClearDrawnButtons();
    int DrawnButtonCount() const { return drawnCount_; }
    const DrawnButton& DrawnButtonAt(int i) const { return drawn_[i]; }

    // Draws every level in ascending level order through the host.
    void Draw(VexDrawHost* host);

    // A background colour reaches the host once after each load request.
    bool BackgroundDelivered() const { return backgroundDelivered_; }
    void SetBackgroundDelivered(bool delivered) { backgroundDelivered_ = delivered; }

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
    static constexpr int kMaxQueue = 1024;
    struct QueueEntry {
        int kind; // 0 action list, 1 function call
        uint32_t eventWord;
        int marker;               // kind 0
        const VexMovieDef* movie; // kind 0
        uint32_t list;            // kind 0
        VexValue* target;         // counted: the instance (kind 0) or this (kind 1)
        VexValue* function;       // counted (kind 1)
        int argumentCount;        // kind 1
    };
    void Enqueue(const QueueEntry& entry, bool first);
    void RunEntry(const QueueEntry& entry);
    static void ReleaseEntry(const QueueEntry& entry);
    // Ring positions run over the first queueSlots_ entries of the array.
    int Next(int i) const { return i + 1 < queueSlots_ ? i + 1 : 0; }
    int Prev(int i) const { return i > 0 ? i - 1 : queueSlots_ - 1; }
    int Count(int from, int to) const { return (to - from + queueSlots_) % queueSlots_; }
    bool QueueFull();
    static void Hold(VexValue** slot, VexValue* value);
    QueueEntry queue_[kMaxQueue] = {};
    int queueSlots_ = 257;
    int read_ = 0;
    int write_ = 0;
    bool queueFullReported_ = false;
    bool walking_ = false;
    int walkOffset_ = 0; // the walk's position, counted from the read end
    uint32_t eventWord_ = 0;
    VexCIH* initList_[kInitListSize] = {};
    int initCount_ = 0;
    bool initRunning_ = false;
    VexValue* focus_ = nullptr;      // counted
    VexValue* pressed_ = nullptr;    // counted
    VexValue* rolledOver_ = nullptr; // counted
    int pointerX_ = 0, pointerY_ = 0;
    DrawnButton drawn_[kDrawnButtons] = {};
    int drawnCount_ = 0;
    bool backgroundDelivered_ = false;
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
