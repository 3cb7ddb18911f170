/*
 * Builds, empties and frees display instances, and runs the single player that holds them in
 * numbered levels. Step counts the interval slots down and advances the levels. Action lists and
 * function calls wait in a ring until RunQueuedActions walks it, running the InitList between
 * action lists so that newly placed instances get their first frame. The ring, the lists and the
 * input tables hold counted references, which GCRootCount and GCRootAt show to the collector.
 * Since a release can run other code, entries are generally taken out of their table before their
 * reference is given up.
 */
#include "ui/runtime/vex_player.h"

#include "ui/interp/vex_interpreter.h"
#include "ui/runtime/vex_movie.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/runtime/vex_text_field.h"
#include "ui/values/vex_host.h"

#include <new>

namespace {
VexPlayer* g_vexPlayer = nullptr;
}

// Only sprites and movies start with a member table. IsObject tests hash_, so if the host cannot
// allocate it the instance still exists but is no object to scripts.
VexCIH::VexCIH(uint32_t kind, int depth, int number)
    : VexCollectableValue(kind, CIH_ONLY), number_(number), depth_(depth) {
    if (kind == VEX_KIND_CIH_SPRITE || kind == VEX_KIND_CIH_MOVIE) {
        hash_ = static_cast<VexHash*>(VexHost_allocate(sizeof(VexHash)));
        // The storage comes from the host, so the table is built in place; the destructor must
        // call ~VexHash itself and hand back the same size.
        if (hash_) new (hash_) VexHash(8);
    }
}

VexCIH::~VexCIH() {
    VexTextField_destroy(this);
    // Untagged references and the storage of the member table and child list.
    if (cache_) {
        VexHost_freeSized(cache_, 12 * sizeof(float));
        cache_ = nullptr;
    }
    if (movie_) {
        // The field is cleared before the release, because a count of 0 destroys the entry and
        // unloads its image; code reached from there then finds no movie.
        VexMovieEntry* entry = movie_;
        movie_ = nullptr;
        entry->Release();
    }
    if (hash_) {
        hash_->~VexHash();
        VexHost_freeSized(hash_, sizeof(VexHash));
        hash_ = nullptr;
    }
    if (children_) {
        delete children_;
        children_ = nullptr;
    }
}

// The numbering must match GetMemberAt: the parent first, then the table's slots, then the
// children. With 8 slots and 2 children the count is 11: index 0, indexes 1 to 8, and indexes 9
// and 10.
int VexCIH::GetMemberCount() {
    return 1 + (hash_ ? hash_->SlotCount() : 0) + ChildCount();
}

VexValue* VexCIH::GetMemberAt(int index) {
    // Index 0 is kept for the parent even when there is none to report; it then gives null and the
    // later indexes do not shift.
    if (index == 0) return VexTagged_isCollectable(parent_) ? VexTagged_value(parent_) : nullptr;
    --index;
    const int slots = hash_ ? hash_->SlotCount() : 0;
    if (index < slots) return hash_->CollectableAt(index);
    index -= slots;
    return index < ChildCount() ? ChildAt(index) : nullptr;
}

void VexCIH::ReleaseMembers() {
    if (hash_) hash_->ReleaseMembers();
    if (children_) {
        while (children_->GetNumValues() > 0) {
            // The child leaves the list and stops being live before its release, so anyone still
            // holding it sees IsLive() false.
            VexValue* child = children_->PopValue();
            child->setIsDefined(0);
            child->Release();
        }
    }
    // The values 0 and 1 carry no reference. Clearing the field first means a second call does not
    // release the parent twice.
    if (parent_ > 1) {
        VexValue* parent = VexTagged_value(parent_);
        parent_ = 0;
        parent->Release();
    }
}

const VexMovieDef* VexCIH::Movie() const {
    return movie_ ? movie_->Movie() : nullptr;
}

void VexCIH::ClearContents() {
    // Children go first, while the member table and the movie are still there: their names must
    // leave that table, and releasing the movie may unload the image their actions lie in.
    VexDisplayList::RemoveAll(this);
    if (hash_) {
        hash_->ReleaseMembers();
        // The table is rebuilt in the same storage, so hash_ stays valid and the emptied instance
        // is still an object to scripts.
        hash_->~VexHash();
        new (hash_) VexHash(8);
    }
    if (movie_) {
        VexMovieEntry* entry = movie_;
        movie_ = nullptr;
        entry->Release();
    }
    definition_ = VexCharacterRef();
    clipActions_ = VexClipActions();
    // -1 stands for no frame yet, so that a later GotoFrame(0) is not taken for a jump to the
    // current frame.
    currentFrame_ = -1;
    stateFlags_ = 0;
    remainder_ = 0.0f;
    setVtblIndex(VEX_KIND_CIH_EMPTY_LEVEL);
    setIsDefined(1);
}

// False only when the member table cannot be allocated, which leaves an empty level. The caller
// must hold its own reference to the entry: ClearContents gives up the current movie's reference
// before the new one is taken, and both may be the same entry.
bool VexCIH::AttachMovie(VexMovieEntry* entry) {
    ClearContents();
    if (!hash_) {
        hash_ = static_cast<VexHash*>(VexHost_allocate(sizeof(VexHash)));
        if (!hash_) return false;
        new (hash_) VexHash(8);
    }
    entry->AddRef();
    movie_ = entry;
    setVtblIndex(VEX_KIND_CIH_MOVIE);
    if (const VexMovieDef* movie = entry->Movie()) definition_ = movie->Root();
    currentFrame_ = -1;
    // This assignment replaces the whole flags word, so the event mask starts at 0.
    stateFlags_ = kPlaying | kLoadPending;
    // The characters it imports are set up by their own movies' init actions first.
    if (const VexMovieDef* movie = entry->Movie()) movie->RunImportedInitActions(this);
    // Its first frame: the commands run now, the actions are queued.
    GotoFrame(0);
    return true;
}

// Extra references are used up before the count itself. With a count of 1 and extraRefs_ at 2, two
// calls lower extraRefs_ to 0 and the third brings the count to 0 and destroys the level.
void VexLevelCIH::Release() {
    const int count = getRefCount();
    if (extraRefs_ != 0) {
        --extraRefs_;
        return;
    }
    // A release that arrives while Destroy is already running finds the count at 0 and must not
    // start it again.
    if (count == 0) return;
    setRefCount(count - 1);
    if (count - 1 == 0) Destroy();
}

// A second call returns the existing player; null means the host could not allocate the block.
VexPlayer* VexPlayer::Create() {
    if (g_vexPlayer) return g_vexPlayer;
    void* block = VexHost_allocate(sizeof(VexPlayer));
    if (!block) return nullptr;
    g_vexPlayer = new (block) VexPlayer();
    VexGCRoots::Add(g_vexPlayer, &VexPlayer::GCRootCount, &VexPlayer::GCRootAt);
    return g_vexPlayer;
}

VexPlayer* VexPlayer::Get() {
    return g_vexPlayer;
}

void VexPlayer::Destroy() {
    if (!g_vexPlayer) return;
    // The levels are unloaded while g_vexPlayer is still set, so code run by their releases can
    // reach the player through Get().
    g_vexPlayer->UnloadLevels();
    // The root provider must go before the block is freed, or the collector would call into freed
    // memory.
    VexGCRoots::Remove(g_vexPlayer);
    g_vexPlayer->~VexPlayer();
    VexHost_freeSized(g_vexPlayer, sizeof(VexPlayer));
    g_vexPlayer = nullptr;
}

VexCIH* VexPlayer::Level(int number) const {
    for (int i = 0; i < levelCount_; ++i)
        if (levels_[i].number == number) return levels_[i].instance;
    return nullptr;
}

// Takes its own reference to the instance. A number already in the list is replaced in its place,
// which also works when the list is full; only a new number needs room.
bool VexPlayer::InsertLevel(int number, VexCIH* instance) {
    if (number < 0 || !instance) return false;
    for (int i = 0; i < levelCount_; ++i) {
        if (levels_[i].number != number) continue;
        VexCIH* old = levels_[i].instance;
        // The new reference is taken before the old one is released, so inserting the instance
        // already held there does not destroy it.
        instance->AddRef();
        levels_[i].instance = instance;
        old->Release();
        return true;
    }
    if (levelCount_ >= kMaxLevels) return false;
    instance->AddRef();
    levels_[levelCount_++] = {number, instance};
    return true;
}

VexCIH* VexPlayer::LevelOrEmpty(int number) {
    if (VexCIH* level = Level(number)) return level;
    // These limits are tested before allocating, so that InsertLevel cannot refuse the new level
    // and leave it in no list.
    if (number < 0 || levelCount_ >= kMaxLevels) return nullptr;
    auto* level = new VexLevelCIH(VEX_KIND_CIH_EMPTY_LEVEL, number);
    if (!level) return nullptr;
    InsertLevel(number, level);
    return level;
}

VexCIH* VexPlayer::CreateMovieLevel(int number) {
    if (number < 0) return nullptr;
    // A full list is no obstacle when the number exists, since InsertLevel then replaces the old
    // level and releases it.
    if (!Level(number) && levelCount_ >= kMaxLevels) return nullptr;
    auto* level = new VexLevelCIH(VEX_KIND_CIH_MOVIE, number);
    if (!level) return nullptr;
    InsertLevel(number, level);
    return level;
}

// Intervals, queued work, input tables and the focus give up their references before the levels
// go, so they do not keep instances alive beyond them.
void VexPlayer::UnloadLevels() {
    for (int i = 0; i < kIntervalSlots; ++i)
        ClearIntervalSlot(i);
    ClearQueue();
    FlushInput();
    ClearDrawnButtons();
    while (initCount_ > 0)
        initList_[--initCount_]->Release();
    SetFocus(nullptr);
    SetPressed(nullptr);
    SetRolledOver(nullptr);
    buttons_.Clear();
    inputClips_.Clear();
    keyListeners_.Clear();
    mouseListeners_.Clear();
    while (levelCount_ > 0) {
        // The count drops before the release, so a lookup made meanwhile no longer finds this
        // level.
        VexCIH* level = levels_[--levelCount_].instance;
        level->Release();
    }
}

namespace {
// Per slot: the function, its this object and 16 arguments, 18 in all.
constexpr int kVexIntervalRoots = 2 + kVexIntervalMaxArguments;
// The slot counts of the four tables in the order GCRootAt walks them, 1152 in all. They must
// agree with the sizes given to the tables in the class, or the later groups shift.
constexpr int kVexTableRoots = 512 + 512 + 64 + 64;
constexpr int kVexInstanceRoots = 3 + VexPlayer::kInitListSize + VexPlayer::kDrawnButtons;
} // namespace

// The levels, the queued targets, the interval slots, the input tables, then the focus, pressed
// and rolled-over instances, the InitList, the drawn buttons and the queued functions.
int VexPlayer::GCRootCount(void* context) {
    auto* player = static_cast<VexPlayer*>(context);
    // Unused slots are counted too and answer null. The queue counts twice, for targets near the
    // front and functions at the end. One level and two queued entries give 1 + 2 + 1152 + 1152 +
    // 643 + 2 = 2952.
    return player->levelCount_ + player->QueuedActionCount() + kIntervalSlots * kVexIntervalRoots +
           kVexTableRoots + kVexInstanceRoots + player->QueuedActionCount();
}

// Finds the group by subtracting each group's size in turn, in the same order as GCRootCount. With
// one level and two queued entries, index 5 becomes 4, then 2, which is item 2 of interval slot 0:
// its first argument.
VexValue* VexPlayer::GCRootAt(void* context, int index) {
    auto* player = static_cast<VexPlayer*>(context);
    if (index < 0) return nullptr;
    if (index < player->levelCount_) return player->levels_[index].instance;
    index -= player->levelCount_;
    const int queued = player->QueuedActionCount();
    // The index counts from the read end and wraps: with 257 slots and read_ at 255, index 3 is
    // position 1.
    if (index < queued) return player->queue_[(player->read_ + index) % player->queueSlots_].target;
    index -= queued;
    if (index < kIntervalSlots * kVexIntervalRoots) {
        const int slot = index / kVexIntervalRoots;
        const int item = index % kVexIntervalRoots;
        if (!player->intervals_[slot].inUse) return nullptr;
        const VexIntervalSlot& s = player->intervals_[slot];
        if (item == 0) return s.function;
        if (item == 1) return s.self;
        return item - 2 < s.argumentCount ? s.arguments[item - 2] : nullptr;
    }
    index -= kIntervalSlots * kVexIntervalRoots;
    for (VexSlotTable* table : {&player->buttons_, &player->inputClips_, &player->keyListeners_,
                                &player->mouseListeners_}) {
        if (index < table->Slots()) return table->At(index);
        index -= table->Slots();
    }
    if (index < 3)
        return index == 0 ? player->focus_ : index == 1 ? player->pressed_ : player->rolledOver_;
    index -= 3;
    if (index < kInitListSize)
        return index < player->initCount_ ? player->initList_[index] : nullptr;
    index -= kInitListSize;
    if (index < kDrawnButtons)
        return index < player->drawnCount_ ? player->drawn_[index].instance : nullptr;
    index -= kDrawnButtons;
    if (index < queued)
        return player->queue_[(player->read_ + index) % player->queueSlots_].function;
    return nullptr;
}

// The ring is emptied first because its positions only hold for the old size. One slot more than
// the entries is used: 256 entries take 257 slots. A value outside 1 to 1023 gives the largest
// ring, 1024 slots for 1023 entries.
void VexPlayer::SetQueueCapacity(int entries) {
    ClearQueue();
    queueSlots_ = entries > 0 && entries < kMaxQueue ? entries + 1 : kMaxQueue;
}

bool VexPlayer::QueueFull() {
    // read_ == write_ means empty, so the ring counts as full one slot early; otherwise the two
    // states would look alike.
    if (Next(write_) != read_) return false;
    if (!queueFullReported_)
        VexHost_trace("Vex: action queue full (%d entries): queued work dropped\n",
                      queueSlots_ - 1);
    queueFullReported_ = true;
    return true;
}

void VexPlayer::Enqueue(const QueueEntry& entry, bool first) {
    // A refused entry returns before any reference is taken, so there is nothing to give back.
    if (!entry.target || QueueFull()) return;
    entry.target->AddRef();
    if (entry.function) entry.function->AddRef();
    if (first) {
        // Moving the read end back puts every queued entry one place further from it. A walk at
        // offset 2 goes to 3 and so still points at the entry it is running.
        read_ = Prev(read_);
        queue_[read_] = entry;
        if (walking_) ++walkOffset_;
    } else {
        queue_[write_] = entry;
        write_ = Next(write_);
    }
}

void VexPlayer::QueueActions(const VexMovieDef* movie, uint32_t list, VexCIH* instance,
                             uint32_t eventWord, int marker) {
    Enqueue({0, eventWord, marker, movie, list, instance, nullptr, 0}, false);
}

void VexPlayer::QueueActionsFirst(const VexMovieDef* movie, uint32_t list, VexCIH* instance,
                                  uint32_t eventWord, int marker) {
    Enqueue({0, eventWord, marker, movie, list, instance, nullptr, 0}, true);
}

void VexPlayer::QueueCall(VexValue* self, VexValue* function, int argumentCount,
                          uint32_t eventWord) {
    if (!function) return;
    // A null this becomes the undefined value, since Enqueue refuses an entry without a target.
    // Only the argument count is stored; RunEntry pushes no arguments.
    Enqueue({1, eventWord, 0, nullptr, 0, self ? self : VexNone::Get(), function, argumentCount},
            false);
}

void VexPlayer::QueueCallFirst(VexValue* self, VexValue* function, int argumentCount,
                               uint32_t eventWord) {
    if (!function) return;
    Enqueue({1, eventWord, 0, nullptr, 0, self ? self : VexNone::Get(), function, argumentCount},
            true);
}

void VexPlayer::ReleaseEntry(const QueueEntry& entry) {
    if (entry.function) entry.function->Release();
    if (entry.target) entry.target->Release();
}

// During a walk, removing an entry at or before the walk's position lowers the offset. If the
// entry at offset 0 removes itself, the offset becomes -1 and the loop's increment brings it to 0,
// where the next entry now lies.
bool VexPlayer::RemoveQueuedActions(VexCIH* instance) {
    for (int i = read_; i != write_; i = Next(i)) {
        if (queue_[i].kind != 0 || queue_[i].target != instance) continue;
        // The copy keeps the references while the slots are overwritten. They are released last,
        // when the ring is whole again, as a release may run code that uses the queue.
        const QueueEntry held = queue_[i];
        // A walk under way keeps its place among the entries that remain.
        if (walking_ && Count(read_, i) <= walkOffset_) --walkOffset_;
        // Example with 5 slots, read_ 3 and write_ 2, live positions 3, 4, 0, 1. Removing 0 moves
        // 1 into it and write_ becomes 1; removing 4 moves 3 into it and read_ becomes 4. Either
        // way the order of the rest is kept.
        if (i < write_) {
            // The entries after it, up to the write end, move back one place.
            for (int j = i; Next(j) != write_; j = Next(j))
                queue_[j] = queue_[Next(j)];
            write_ = Prev(write_);
        } else {
            // The live entries wrap round the array's end and this one lies before it: the
            // entries from the read end up to it move forward one place.
            for (int j = i; j != read_; j = Prev(j))
                queue_[j] = queue_[Prev(j)];
            read_ = Next(read_);
        }
        ReleaseEntry(held);
        return true;
    }
    return false;
}

void VexPlayer::ClearQueue() {
    // Releasing may run destructors that queue nothing, but take each entry out first.
    while (read_ != write_) {
        const QueueEntry entry = queue_[read_];
        read_ = Next(read_);
        ReleaseEntry(entry);
    }
    read_ = write_ = 0;
    // The next overflow is reported again.
    queueFullReported_ = false;
}

void VexPlayer::RunEntry(const QueueEntry& entry) {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    // The word is current only while this entry runs. Afterwards it is set to 0, not back to the
    // word that was there before.
    eventWord_ = entry.eventWord;
    if (entry.kind == 0) {
        VexCIH* instance = static_cast<VexCIH*>(entry.target);
        // A marker of -5 runs only while the instance is on frame 5. A marker of 0 or more skips
        // the test, and so does minus frame 0.
        const bool onFrame = entry.marker >= 0 || -entry.marker == instance->CurrentFrame();
        if (onFrame && instance->isCIH(false) && instance->Kind() != VEX_KIND_CIH_EMPTY_LEVEL &&
            entry.movie && instance->Definition()) {
            entry.movie->RunList(instance, entry.list);
            // Instances the list has just placed get their first frame before the next queued
            // entry runs.
            RunInitList();
        }
    } else {
        // The call leaves exactly one result, which nobody takes.
        VexActionInterpreter::CallFunctionValue(entry.target, entry.function, entry.argumentCount,
                                                nullptr);
        interp->stackPop();
    }
    eventWord_ = 0;
}

void VexPlayer::RunQueuedActions() {
    // A run started from inside a running entry leaves the entries to the walk under way.
    if (walking_) return;
    // The walk goes by position from the read end, which stays put; entries queued meanwhile
    // run in this pass. Removing an entry at or before the walk's position, or queueing one at
    // the read end, moves the position with the entries (see RemoveQueuedActions).
    walking_ = true;
    // The count is read afresh on each turn, which is how entries appended by a running entry get
    // their turn in this pass.
    for (walkOffset_ = 0; walkOffset_ < QueuedActionCount(); ++walkOffset_) {
        // A copy is needed because the run may shift or overwrite the slots.
        const QueueEntry entry = queue_[(read_ + walkOffset_) % queueSlots_];
        // The run may remove its own entry.
        entry.target->AddRef();
        if (entry.function) entry.function->AddRef();
        RunEntry(entry);
        // Gives up only the walk's own references; those of the ring stay until it is emptied.
        ReleaseEntry(entry);
    }
    walking_ = false;
    RunInitList();
    // Entries stay in the ring until here, so its capacity has to cover what was queued before the
    // pass and what was added during it.
    ClearQueue();
}

bool VexPlayer::AddToInitList(VexCIH* instance) {
    if (!instance) return false;
    if (initCount_ >= kInitListSize) {
        VexHost_trace("Vex: init list full (%d): an instance's first frame is late\n",
                      kInitListSize);
        return false;
    }
    instance->AddRef();
    initList_[initCount_++] = instance;
    return true;
}

// Takes off the first match and closes the gap, keeping the order in which RunInitList takes the
// instances.
void VexPlayer::RemoveFromInitList(VexCIH* instance) {
    for (int i = 0; i < initCount_; ++i) {
        if (initList_[i] != instance) continue;
        for (int j = i; j + 1 < initCount_; ++j)
            initList_[j] = initList_[j + 1];
        --initCount_;
        instance->Release();
        return;
    }
}

void VexPlayer::RunInitList() {
    // Advancing may place further instances: they join the list and are taken in this pass.
    if (initRunning_) return;
    initRunning_ = true;
    while (initCount_ > 0) {
        // The list's reference passes to this local and is released only after the step, so the
        // instance outlives its own Advance.
        VexCIH* instance = initList_[0];
        for (int j = 0; j + 1 < initCount_; ++j)
            initList_[j] = initList_[j + 1];
        --initCount_;
        if (instance->IsLive()) {
            // Only what is still due is done: a button in state 0 goes to state 1, a timeline on
            // frame -1 takes its first step. An instance that has moved on meanwhile is left as it
            // is.
            if (instance->Kind() == VEX_KIND_CIH_FIRST + 2 && instance->ButtonState() == 0)
                instance->SetButtonState(1);
            else if (instance->IsTimeline() && instance->CurrentFrame() == -1)
                instance->Advance();
        }
        instance->Release();
    }
    initRunning_ = false;
}

// Swaps a counted reference. The slot already shows the new value when the old one is released, so
// code run by that release does not find the old one there.
void VexPlayer::Hold(VexValue** slot, VexValue* value) {
    if (*slot == value) return;
    if (value) value->AddRef();
    VexValue* old = *slot;
    *slot = value;
    if (old) old->Release();
}

void VexPlayer::SetFocus(VexValue* instance) {
    Hold(&focus_, instance);
}

void VexPlayer::SetPressed(VexValue* instance) {
    Hold(&pressed_, instance);
}

void VexPlayer::SetRolledOver(VexValue* instance) {
    Hold(&rolledOver_, instance);
}

// The instance must not be null. The matrix is copied, so the caller may reuse its array.
bool VexPlayer::AddDrawnButton(VexCIH* instance, const float matrix[6]) {
    if (drawnCount_ >= kDrawnButtons) {
        VexHost_trace("Vex: drawn-button list full (%d): a button is not hit-tested\n",
                      kDrawnButtons);
        return false;
    }
    instance->AddRef();
    DrawnButton& entry = drawn_[drawnCount_++];
    entry.instance = instance;
    for (int k = 0; k < 6; ++k)
        entry.matrix[k] = matrix[k];
    return true;
}

void VexPlayer::RemoveDrawnButton(VexCIH* instance) {
    for (int i = 0; i < drawnCount_; ++i) {
        if (drawn_[i].instance != instance) continue;
        // The gap is closed in order, because hit tests depend on the drawing order.
        for (int j = i; j + 1 < drawnCount_; ++j)
            drawn_[j] = drawn_[j + 1];
        --drawnCount_;
        instance->Release();
        return;
    }
}

void VexPlayer::ClearDrawnButtons() {
    while (drawnCount_ > 0)
        drawn_[--drawnCount_].instance->Release();
}

void VexPlayer::Step(float duration) {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    for (int n = 0; n < kIntervalSlots; ++n) {
        VexIntervalSlot& slot = intervals_[n];
        if (!slot.inUse || !slot.function) continue;
        slot.timeLeft -= duration;
        if (slot.timeLeft > 0.0f) continue;
        // The overshoot carries over: with interval 100, 10 left and a step of 30, the time goes
        // to -20 and then to 80.
        slot.timeLeft += slot.interval;
        // A step longer than the interval still makes one call. With interval 10, 5 left and a
        // step of 30, -15 remains after the addition and is reset to 10. An interval of 0 stays at
        // 0 and is called on every step.
        if (slot.timeLeft <= 0.0f) slot.timeLeft = slot.interval > 0.0f ? slot.interval : 0.0f;
        // The call may clear this very slot: what it needs is held across it.
        VexValue* function = slot.function;
        VexValue* self = slot.self ? slot.self : VexNone::Get();
        function->AddRef();
        self->AddRef();
        const int count = slot.argumentCount;
        bool pushed = true;
        // The last argument is pushed first, which leaves the first one on top of the stack.
        for (int a = count - 1; a >= 0 && pushed; --a)
            pushed = interp->stackPush(slot.arguments[a]);
        if (pushed) {
            VexActionInterpreter::CallFunctionValue(self, function, count, nullptr);
            interp->stackPop();
        } else {
            VexHost_trace("Vex: interval %d not called: value stack full\n", n);
        }
        self->Release();
        function->Release();
    }
    // Every level advances; one that an advance replaces or removes is held until it is done.
    VexCIH* levels[kMaxLevels];
    // The count is fixed here, so a level added by an advance waits for the next step.
    const int count = levelCount_;
    for (int i = 0; i < count; ++i) {
        levels[i] = levels_[i].instance;
        levels[i]->AddRef();
    }
    for (int i = 0; i < count; ++i) {
        // Empty levels have no timeline to advance, and a level removed by an earlier one's
        // advance is no longer live.
        if (levels[i]->IsTimeline() && levels[i]->IsLive()) levels[i]->Advance();
        levels[i]->Release();
    }
    // No buttons or key listeners play in this player: the input of the frame is consumed.
    FlushInput();
}

// The slot comes back cleared, with no function; Step passes over it until the caller fills one
// in.
int VexPlayer::TakeIntervalSlot() {
    for (int i = 0; i < kIntervalSlots; ++i) {
        if (intervals_[i].inUse) continue;
        intervals_[i] = VexIntervalSlot();
        intervals_[i].inUse = 1;
        ++intervalsInUse_;
        return i;
    }
    return -1;
}

bool VexPlayer::ClearIntervalSlot(int index) {
    VexIntervalSlot* slot = IntervalSlot(index);
    if (!slot || !slot->inUse) return false;
    // The slot is emptied before anything is released, so code run by the releases finds it free.
    // Each argument below argumentCount must be non-null.
    VexIntervalSlot held = *slot;
    *slot = VexIntervalSlot();
    --intervalsInUse_;
    if (held.function) held.function->Release();
    for (int a = held.argumentCount - 1; a >= 0; --a)
        held.arguments[a]->Release();
    if (held.self) held.self->Release();
    return true;
}

bool VexPlayer::QueueInput(uint32_t word) {
    if (inputCount_ >= inputCapacity_) {
        if (!inputFullReported_)
            VexHost_trace("Vex: input queue full (%d events): input dropped\n", inputCapacity_);
        inputFullReported_ = true;
        return false;
    }
    input_[inputCount_++] = word;
    return true;
}

void VexPlayer::QueueKey(int key, int button, int controller) {
    // Bit 0 set marks a key word. The controller takes bits 2 to 9, the button bits 10 to 16 and
    // the key the bits from 17 up. Key 13 with button 1 and controller 0 gives 1703936 + 1024 + 1
    // = 1704961.
    QueueInput((static_cast<uint32_t>(key) << 17) | ((static_cast<uint32_t>(button) & 0x7F) << 10) |
               ((static_cast<uint32_t>(controller) & 0xFF) << 2) | 1u);
}

void VexPlayer::QueueMouse(int x, int y) {
    // Bit 0 stays clear, which tells it from a key word. Both coordinates keep their low 15 bits:
    // x = 3, y = 5 gives 393216 + 20 = 393236.
    QueueInput((static_cast<uint32_t>(x) << 17) | ((static_cast<uint32_t>(y) & 0x7FFF) << 2));
}

bool VexSlotTable::Insert(VexValue* value) {
    if (!value) return false;
    if (count_ >= slots_) {
        VexHost_trace("Vex: %s table full (%d): not entered\n", name_, slots_);
        return false;
    }
    // The count rises first because the search starts from the new count. In an empty table of 64
    // the first value goes to slot 1; the 64th starts its search at 64 % 64 = 0.
    ++count_;
    for (int k = 0; k < slots_; ++k) {
        const int slot = (count_ + k) % slots_;
        if (values_[slot]) continue;
        value->AddRef();
        values_[slot] = value;
        return true;
    }
    --count_; // not reached: a count below the slots leaves a free slot
    return false;
}

bool VexSlotTable::Contains(VexValue* value) const {
    for (int i = 0; i < slots_; ++i)
        if (value && values_[i] == value) return true;
    return false;
}

// Takes out one slot, the first that matches, and empties it before the release.
bool VexSlotTable::Remove(VexValue* value) {
    for (int i = 0; i < slots_; ++i) {
        if (!value || values_[i] != value) continue;
        values_[i] = nullptr;
        --count_;
        value->Release();
        return true;
    }
    return false;
}

void VexSlotTable::Clear() {
    for (int i = 0; i < slots_; ++i) {
        VexValue* value = values_[i];
        values_[i] = nullptr;
        if (value) value->Release();
    }
    count_ = 0;
}

// A checked cast that gives null for values of other kinds; it needs the complete VexCIH type,
// which this header provides.
VexCIH* VexValue::c_cih(bool anyState) {
    return isCIH(anyState) ? static_cast<VexCIH*>(this) : nullptr;
}
