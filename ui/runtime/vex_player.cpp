#include "ui/runtime/vex_player.h"

#include "ui/interp/vex_interpreter.h"
#include "ui/runtime/vex_movie.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/values/vex_host.h"

#include <new>

namespace {
VexPlayer* g_vexPlayer = nullptr;
}

VexCIH::VexCIH(uint32_t kind, int depth, int number)
    : VexCollectableValue(kind, CIH_ONLY), number_(number), depth_(depth) {
    if (kind == VEX_KIND_CIH_SPRITE || kind == VEX_KIND_CIH_MOVIE) {
        hash_ = static_cast<VexHash*>(VexHost_allocate(sizeof(VexHash)));
        if (hash_) new (hash_) VexHash(8);
    }
}

VexCIH::~VexCIH() {
    // Untagged references and the storage of the member table and child list.
    if (movie_) {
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

int VexCIH::GetMemberCount() {
    return 1 + (hash_ ? hash_->SlotCount() : 0) + ChildCount();
}

VexValue* VexCIH::GetMemberAt(int index) {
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
        while (children_->GetNumValues() > 0)
            children_->PopValue()->Release();
    }
    if (parent_ > 1) {
        VexValue* parent = VexTagged_value(parent_);
        parent_ = 0;
        parent->Release();
    }
}

const VexMovieDef* VexCIH::Movie() const {
    return movie_ ? movie_->Movie() : nullptr;
}

int VexCIH::FrameCount() const {
    const VexMovieDef* movie = Movie();
    return movie ? movie->FrameCount() : 0;
}

bool VexCIH::GotoFrame(int frame) {
    if (frame < 0 || frame >= FrameCount() || frame == currentFrame_) return false;
    currentFrame_ = frame;
    if (VexPlayer* player = VexPlayer::Get()) player->QueueFrameActions(this, frame);
    return true;
}

int VexCIH::FrameOfLabel(const char* label) const {
    const VexMovieDef* movie = Movie();
    return movie ? movie->FrameOfLabel(label) : -1;
}

void VexCIH::RunFrameActions(int frame) {
    if (const VexMovieDef* movie = Movie()) movie->RunFrameActions(this, frame);
}

void VexCIH::ClearContents() {
    if (children_) {
        while (children_->GetNumValues() > 0) {
            VexCIH* child = static_cast<VexCIH*>(children_->PopValue());
            // A removed instance that is still referenced lives on, no longer defined.
            child->setIsDefined(0);
            child->Release();
        }
    }
    if (hash_) hash_->ReleaseMembers();
    if (hash_) {
        hash_->~VexHash();
        new (hash_) VexHash(8);
    }
    if (movie_) {
        VexMovieEntry* entry = movie_;
        movie_ = nullptr;
        entry->Release();
    }
    currentFrame_ = 0;
    stateFlags_ = 0;
    remainder_ = 0.0f;
    setVtblIndex(VEX_KIND_CIH_EMPTY_LEVEL);
    setIsDefined(1);
}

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
    currentFrame_ = 0;
    SetPlaying(true);
    // The characters it imports are set up by their own movies' init actions first.
    if (const VexMovieDef* movie = entry->Movie()) movie->RunImportedInitActions(this);
    if (VexPlayer* player = VexPlayer::Get()) player->QueueFrameActions(this, 0);
    return true;
}

void VexLevelCIH::Release() {
    const int count = getRefCount();
    if (extraRefs_ != 0) {
        --extraRefs_;
        return;
    }
    if (count == 0) return;
    setRefCount(count - 1);
    if (count - 1 == 0) Destroy();
}

VexCIH* VexDisplayList::Place(VexCIH* parent, int depth, const QVStringC& name, uint32_t kind,
                              int number) {
    if (!parent || !parent->hash_ || kind < VEX_KIND_CIH_FIRST || kind > VEX_KIND_CIH_EMPTY_LEVEL)
        return nullptr;
    if (!parent->children_) {
        parent->children_ = new VexValueVector(4);
        if (!parent->children_) return nullptr;
        parent->children_->SetGrowable(true);
    }
    auto* instance = new VexCIH(kind, depth, number);
    if (!instance) return nullptr;
    if (!parent->children_->PushValue(instance)) {
        instance->DeleteThis();
        return nullptr;
    }
    instance->AddRef();
    VexTagged_store(instance->parent_, parent);
    if (!name.IsEmpty()) {
        instance->name_ = name;
        parent->hash_->Set(name, instance);
    }
    return instance;
}

bool VexDisplayList::Remove(VexCIH* instance) {
    VexCIH* parent = instance ? instance->Parent() : nullptr;
    if (!parent || !parent->children_ || instance->depth_ < kScriptDepth) return false;
    VexMovieRegistry::CancelRequest(instance);
    if (!instance->name_.IsEmpty() && parent->hash_ &&
        parent->hash_->Lookup(instance->name_) == instance)
        parent->hash_->Delete(instance->name_);
    instance->setIsDefined(0);
    parent->children_->Remove(instance);
    instance->Release();
    return true;
}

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
    g_vexPlayer->UnloadLevels();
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

bool VexPlayer::InsertLevel(int number, VexCIH* instance) {
    if (number < 0 || !instance) return false;
    for (int i = 0; i < levelCount_; ++i) {
        if (levels_[i].number != number) continue;
        VexCIH* old = levels_[i].instance;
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
    if (number < 0 || levelCount_ >= kMaxLevels) return nullptr;
    auto* level = new VexLevelCIH(VEX_KIND_CIH_EMPTY_LEVEL, number);
    if (!level) return nullptr;
    InsertLevel(number, level);
    return level;
}

VexCIH* VexPlayer::CreateMovieLevel(int number) {
    if (number < 0) return nullptr;
    if (!Level(number) && levelCount_ >= kMaxLevels) return nullptr;
    auto* level = new VexLevelCIH(VEX_KIND_CIH_MOVIE, number);
    if (!level) return nullptr;
    InsertLevel(number, level);
    return level;
}

void VexPlayer::UnloadLevels() {
    for (int i = 0; i < kIntervalSlots; ++i)
        ClearIntervalSlot(i);
    ClearQueue();
    FlushInput();
    buttons_.Clear();
    inputClips_.Clear();
    keyListeners_.Clear();
    mouseListeners_.Clear();
    while (levelCount_ > 0) {
        VexCIH* level = levels_[--levelCount_].instance;
        level->Release();
    }
}

namespace {
constexpr int kVexIntervalRoots = 2 + kVexIntervalMaxArguments;
constexpr int kVexTableRoots = 512 + 512 + 64 + 64;
} // namespace

// The levels, the queued instances and what the interval slots hold.
int VexPlayer::GCRootCount(void* context) {
    auto* player = static_cast<VexPlayer*>(context);
    return player->levelCount_ + player->QueuedActionCount() + kIntervalSlots * kVexIntervalRoots +
           kVexTableRoots;
}

VexValue* VexPlayer::GCRootAt(void* context, int index) {
    auto* player = static_cast<VexPlayer*>(context);
    if (index < 0) return nullptr;
    if (index < player->levelCount_) return player->levels_[index].instance;
    index -= player->levelCount_;
    const int queued = player->QueuedActionCount();
    if (index < queued)
        return player->queue_[(player->read_ + index) % player->queueSlots_].instance;
    index -= queued;
    if (index >= kIntervalSlots * kVexIntervalRoots) {
        index -= kIntervalSlots * kVexIntervalRoots;
        for (VexSlotTable* table : {&player->buttons_, &player->inputClips_, &player->keyListeners_,
                                    &player->mouseListeners_}) {
            if (index < table->Slots()) return table->At(index);
            index -= table->Slots();
        }
        return nullptr;
    }
    const int slot = index / kVexIntervalRoots;
    const int item = index % kVexIntervalRoots;
    if (slot >= kIntervalSlots || !player->intervals_[slot].inUse) return nullptr;
    const VexIntervalSlot& s = player->intervals_[slot];
    if (item == 0) return s.function;
    if (item == 1) return s.self;
    return item - 2 < s.argumentCount ? s.arguments[item - 2] : nullptr;
}

void VexPlayer::SetQueueCapacity(int entries) {
    ClearQueue();
    queueSlots_ = entries > 0 && entries < kMaxQueue ? entries + 1 : kMaxQueue;
}

bool VexPlayer::QueueFull() {
    if (Next(write_) != read_) return false;
    if (!queueFullReported_)
        VexHost_trace("Vex: action queue full (%d entries): frame actions dropped\n",
                      queueSlots_ - 1);
    queueFullReported_ = true;
    return true;
}

void VexPlayer::QueueFrameActions(VexCIH* instance, int frame, int marker) {
    if (!instance || QueueFull()) return;
    instance->AddRef();
    queue_[write_] = {instance, frame, marker};
    write_ = Next(write_);
}

void VexPlayer::QueueFrameActionsFirst(VexCIH* instance, int frame, int marker) {
    if (!instance || QueueFull()) return;
    instance->AddRef();
    read_ = Prev(read_);
    queue_[read_] = {instance, frame, marker};
    if (walking_) ++walkOffset_;
}

bool VexPlayer::RemoveQueuedActions(VexCIH* instance) {
    for (int i = read_; i != write_; i = Next(i)) {
        if (queue_[i].instance != instance) continue;
        VexCIH* held = queue_[i].instance;
        // A walk under way keeps its place among the entries that remain.
        if (walking_ && Count(read_, i) <= walkOffset_) --walkOffset_;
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
        held->Release();
        return true;
    }
    return false;
}

void VexPlayer::ClearQueue() {
    // Releasing may run destructors that queue nothing, but take each entry out first.
    while (read_ != write_) {
        VexCIH* instance = queue_[read_].instance;
        read_ = Next(read_);
        instance->Release();
    }
    read_ = write_ = 0;
    queueFullReported_ = false;
}

void VexPlayer::RunQueuedActions() {
    // A run started from inside a running entry leaves the entries to the walk under way.
    if (walking_) return;
    // The walk goes by position from the read end, which stays put; entries queued meanwhile
    // run in this pass. Removing an entry at or before the walk's position, or queueing one at
    // the read end, moves the position with the entries (see RemoveQueuedActions).
    walking_ = true;
    for (walkOffset_ = 0; walkOffset_ < QueuedActionCount(); ++walkOffset_) {
        const QueuedFrame item = queue_[(read_ + walkOffset_) % queueSlots_];
        VexCIH* instance = item.instance;
        instance->AddRef(); // the run may remove its own entry
        const bool onFrame = item.marker >= 0 || -item.marker == instance->CurrentFrame();
        if (onFrame && instance->isCIH(false) &&
            instance->getVtblIndex() != VEX_KIND_CIH_EMPTY_LEVEL)
            instance->RunFrameActions(item.frame);
        instance->Release();
    }
    walking_ = false;
    ClearQueue();
}

void VexPlayer::Step(float duration) {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    for (int n = 0; n < kIntervalSlots; ++n) {
        VexIntervalSlot& slot = intervals_[n];
        if (!slot.inUse || !slot.function) continue;
        slot.timeLeft -= duration;
        if (slot.timeLeft > 0.0f) continue;
        slot.timeLeft += slot.interval;
        if (slot.timeLeft <= 0.0f) slot.timeLeft = slot.interval > 0.0f ? slot.interval : 0.0f;
        // The call may clear this very slot: what it needs is held across it.
        VexValue* function = slot.function;
        VexValue* self = slot.self ? slot.self : VexNone::Get();
        function->AddRef();
        self->AddRef();
        const int count = slot.argumentCount;
        bool pushed = true;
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
    for (int i = 0; i < levelCount_; ++i)
        AdvanceTree(levels_[i].instance, 0);
    // No buttons or key listeners play in this player: the input of the frame is consumed.
    FlushInput();
}

// Every playing movie of the tree (levels, and sprites that movies were loaded into) advances
// one frame; the last frame wraps to the first.
void VexPlayer::AdvanceTree(VexCIH* instance, int depth) {
    if (depth > kMaxTreeDepth) return;
    if (instance->getVtblIndex() == VEX_KIND_CIH_MOVIE && instance->IsPlaying()) {
        const int count = instance->FrameCount();
        if (count > 1) {
            const int next =
                instance->CurrentFrame() + 1 < count ? instance->CurrentFrame() + 1 : 0;
            instance->currentFrame_ = next;
            QueueFrameActions(instance, next, -next);
        }
    }
    for (int c = 0; c < instance->ChildCount(); ++c)
        AdvanceTree(instance->ChildAt(c), depth + 1);
}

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
    QueueInput((static_cast<uint32_t>(key) << 17) | ((static_cast<uint32_t>(button) & 0x7F) << 10) |
               ((static_cast<uint32_t>(controller) & 0xFF) << 2) | 1u);
}

void VexPlayer::QueueMouse(int x, int y) {
    QueueInput((static_cast<uint32_t>(x) << 17) | ((static_cast<uint32_t>(y) & 0x7FFF) << 2));
}

bool VexSlotTable::Insert(VexValue* value) {
    if (!value) return false;
    if (count_ >= slots_) {
        VexHost_trace("Vex: %s table full (%d): not entered\n", name_, slots_);
        return false;
    }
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

VexCIH* VexValue::c_cih(bool anyState) {
    return isCIH(anyState) ? static_cast<VexCIH*>(this) : nullptr;
}
