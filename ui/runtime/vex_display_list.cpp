// Display lists, placement, removal, the merge after a frame jump, timelines and clip events.
#include "ui/interp/vex_interpreter.h"
#include "ui/interp/vex_script_function.h"
#include "ui/runtime/vex_builtins.h"
#include "ui/runtime/vex_movie.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_runtime.h"
#include "ui/runtime/vex_text_field.h"
#include "ui/values/vex_host.h"

#include <strings.h>

#include <cstring>
#include <new>

namespace {

// The handler table of dispatch, in its search order.
struct DlHandler {
    // Tested with a bitwise AND against the event flag, so a dispatch that carries several bits
    // can match several rows.
    uint32_t flag;
    const char* name;
};
// Dispatch goes through every row for an event, while ApplyRegisteredClass stops at the first name
// it finds. There is no row for kInitialise or kKeyPress, so those two reach only a clip's action
// records, not a named handler.
constexpr DlHandler kDlHandlers[] = {
    {VexClipEvent::kEnterFrame, "onEnterFrame"},
    {VexClipEvent::kPress, "onPress"},
    {VexClipEvent::kRelease, "onRelease"},
    {VexClipEvent::kReleaseOutside, "onReleaseOutside"},
    {VexClipEvent::kMouseDown, "onMouseDown"},
    {VexClipEvent::kMouseUp, "onMouseUp"},
    {VexClipEvent::kMouseMove, "onMouseMove"},
    {VexClipEvent::kKeyUp, "onKeyUp"},
    {VexClipEvent::kKeyDown, "onKeyDown"},
    {VexClipEvent::kLoad, "onLoad"},
    {VexClipEvent::kUnload, "onUnload"},
    {VexClipEvent::kData, "onData"},
    {VexClipEvent::kRollOver, "onRollOver"},
    {VexClipEvent::kRollOut, "onRollOut"},
};

// The instance kind that shows a character type; 0 for types that are not placed.
uint32_t DlKindOf(uint32_t type) {
    // Zero makes PlaceOrModify refuse a new placement. For a live instance the result must equal
    // its present kind before the definition may be swapped.
    switch (type) {
    case VEX_CHAR_SHAPE:
        return VEX_KIND_CIH_FIRST;
    case VEX_CHAR_SPRITE:
        return VEX_KIND_CIH_SPRITE;
    case VEX_CHAR_BUTTON:
        return VexInstanceKind::kButton;
    case VEX_CHAR_EDIT_TEXT:
        return VexInstanceKind::kEditText;
    case VEX_CHAR_STATIC_TEXT:
        return VEX_KIND_CIH_FIRST + 4;
    case VEX_CHAR_MORPH:
        return VEX_KIND_CIH_FIRST + 5;
    default:
        return 0;
    }
}

bool DlHoldsChildren(uint32_t kind) {
    return kind == VEX_KIND_CIH_SPRITE || kind == VEX_KIND_CIH_MOVIE ||
           kind == VexInstanceKind::kButton;
}

// Takes an instance out of the player's tables without any event (a rebuilt instance whose
// content another instance takes over).
void DlForget(VexCIH* instance) {
    VexPlayer* player = VexPlayer::Get();
    if (!player) return;
    player->RemoveFromInitList(instance);
    player->Buttons().Remove(instance);
    player->InputClips().Remove(instance);
    player->RemoveDrawnButton(instance);
}

// The position at which an instance of the depth goes (after every instance of smaller depth).
int DlInsertIndex(const VexValueVector* list, int depth) {
    // An equal depth counts as not smaller, so the newcomer goes in front of an instance already
    // there. With depths 1, 3, 7 in the list, depth 3 gives index 1 and depth 8 gives index 3, the
    // end.
    int i = 0;
    while (i < list->GetNumValues() && static_cast<VexCIH*>(list->At(i))->Depth() < depth)
        ++i;
    return i;
}

bool DlIsFunction(VexValue* value) {
    return value && (value->isScriptFunction() || value->isNativeFunction());
}
} // namespace

// ---- Display list ----

VexCIH* VexDisplayList::Find(VexCIH* parent, int depth) {
    // A missing list means no children. Liveness is not tested here, so an unloaded instance still
    // linked at the depth is returned too, and PlaceOrModify checks IsLive on what it gets.
    if (!parent || !parent->children_) return nullptr;
    for (int i = 0; i < parent->ChildCount(); ++i)
        if (parent->ChildAt(i)->Depth() == depth) return parent->ChildAt(i);
    return nullptr;
}

// Compares names by exact case and skips instances that are no longer live. The list is in depth
// order, so of two live children with the same name the one at the lower depth is found.
VexCIH* VexDisplayList::FindByName(VexCIH* parent, const QVStringC& name) {
    if (!parent || !parent->children_) return nullptr;
    for (int i = 0; i < parent->ChildCount(); ++i) {
        VexCIH* child = parent->ChildAt(i);
        if (child->IsLive() && std::strcmp(child->Name().c_str(), name.c_str()) == 0) return child;
    }
    return nullptr;
}

// Creates a bare instance and links it under the parent in depth order. Definition, transform and
// registration are left to the caller. The returned pointer carries no reference of its own; the
// one taken here belongs to the child list.
VexCIH* VexDisplayList::Place(VexCIH* parent, int depth, const QVStringC& name, uint32_t kind,
                              int number) {
    if (!parent || !DlHoldsChildren(parent->Kind()) || kind < VEX_KIND_CIH_FIRST ||
        kind > VEX_KIND_CIH_EMPTY_LEVEL)
        return nullptr;
    // A sprite that shows itself would nest without end: the tree is bounded.
    int nesting = 0;
    // The count includes the parent itself, so a parent with two ancestors gives 3.
    for (VexCIH* p = parent; p; p = p->Parent())
        ++nesting;
    if (nesting > kMaxNesting) {
        VexHost_trace("Vex: display list nested deeper than %d: not placed\n", kMaxNesting);
        return nullptr;
    }
    // The list is made at the first placement. GotoFrame relies on this: it sets children_ to null
    // and lets the replayed commands build a separate list.
    if (!parent->children_) {
        parent->children_ = new VexValueVector(4);
        if (!parent->children_) return nullptr;
        parent->children_->SetGrowable(true);
    }
    auto* instance = new VexCIH(kind, depth, number);
    if (!instance) return nullptr;
    // Nothing else refers to the instance yet, so on failure it is deleted outright instead of
    // released.
    if (!parent->children_->InsertAt(DlInsertIndex(parent->children_, depth), instance)) {
        instance->DeleteThis();
        return nullptr;
    }
    // This is the list's reference. The list's Remove does not drop it, so whoever takes an
    // instance off for good must call Release, while MoveTo and Merge carry it along unchanged.
    instance->AddRef();
    VexTagged_store(instance->parent_, parent);
    if (!name.IsEmpty()) {
        instance->name_ = name;
        // A later child of the same name takes over the table entry. RemoveInstance therefore
        // checks whose entry it is before deleting it.
        if (parent->hash_) parent->hash_->Set(name, instance);
    }
    return instance;
}

// The instance leaves the list before its new index is worked out, or it would be counted itself.
// With A at 1, B at 5 and C at 9, moving A to 6 searches 5, 9 and gets index 1, between B and C.
// The list's reference stays as it is, and an instance already at the target depth is not
// displaced.
void VexDisplayList::MoveTo(VexCIH* instance, int depth) {
    VexCIH* parent = instance ? instance->Parent() : nullptr;
    if (!parent || !parent->children_) return;
    parent->children_->Remove(instance);
    instance->depth_ = depth;
    parent->children_->InsertAt(DlInsertIndex(parent->children_, depth), instance);
}

// Works in one of three ways. Given an existing instance, it leaves its definition and clip depth
// alone. With none given, it updates a live instance found at the depth, or else places a new one.
// The steps after that, from the transform on, are shared by all three.
VexCIH* VexDisplayList::PlaceOrModify(VexCIH* parent, VexCIH* existing, const VexPlaceArgs& args) {
    if (!parent) return nullptr;
    VexCIH* instance = existing;
    bool placed = false;
    if (!instance) {
        VexCIH* found = Find(parent, args.depth);
        // The old instance is removed completely, unload events included, before the new one is
        // created, so the two never share the depth.
        if (found && args.replace) {
            RemoveInstance(found);
            found = nullptr;
        }
        if (found && found->IsLive()) {
            // A live instance keeps its data and name; only its definition and mask change. A
            // character of another kind would be read as this kind's record: it is refused.
            instance = found;
            if (args.character) {
                // The first word of a character's record is its type.
                const uint32_t type = args.character.movie->Word(args.character.offset);
                if (DlKindOf(type) == instance->Kind() && !instance->ownsDefinition_)
                    instance->definition_ = args.character;
                else if (!(args.character == instance->definition_))
                    VexHost_trace("Vex: character %d is not of the kind shown at depth %d\n",
                                  args.character.index, args.depth);
            }
            instance->clipDepth_ = args.clipDepth;
        } else {
            if (!args.character) return nullptr;
            const uint32_t type = args.character.movie->Word(args.character.offset);
            // An owned definition is shown as a sprite whatever its type word says.
            const uint32_t kind = args.ownsDefinition ? VEX_KIND_CIH_SPRITE : DlKindOf(type);
            if (kind == 0) {
                VexHost_trace("Vex: character %d of type %u cannot be placed\n",
                              args.character.index, type);
                return nullptr;
            }
            instance = Place(parent, args.depth, args.name, kind);
            if (!instance) {
                VexHost_trace("Vex: no memory to place at depth %d\n", args.depth);
                return nullptr;
            }
            // The definition must be in place before the steps below: SetButtonState returns at
            // once without one, and FrameCount is 0 until it is set.
            instance->definition_ = args.character;
            instance->clipDepth_ = args.clipDepth;
            instance->ownsDefinition_ = args.ownsDefinition;
            // Merge uses this frame to tell whether two instances come from the same placement. If
            // a clip was placed on frame 3 and the parent jumps from 8 to 5, the replay places it
            // again on frame 3 and the numbers match. A parent without a timeline gives -1.
            instance->placementFrame_ = parent->IsTimeline() ? parent->CurrentFrame() : -1;
            // With the load pending, the first step in Advance sends a sprite the load event in
            // place of enterFrame.
            if (kind == VEX_KIND_CIH_SPRITE)
                instance->stateFlags_ = VexCIH::kPlaying | VexCIH::kLoadPending;
            if (VexPlayer* player = VexPlayer::Get())
                if (kind == VEX_KIND_CIH_SPRITE || kind == VexInstanceKind::kButton)
                    player->AddToInitList(instance);
            // Leaving the initial state places the children that the button shows for state 1.
            if (kind == VexInstanceKind::kButton) instance->SetButtonState(1);
            placed = true;
        }
    }
    // Once script has taken over the transform, the timeline no longer overwrites it. Unregister
    // clears the flag again.
    if (!instance->transformByScript_) {
        if (args.matrix) std::memcpy(instance->matrix_, args.matrix, sizeof instance->matrix_);
        if (args.colour) std::memcpy(instance->colour_, args.colour, sizeof instance->colour_);
        if (args.matrix || args.colour) instance->RefreshPropertyCache();
    }
    // Without a table in the arguments the instance keeps the clip actions it already has.
    if (args.clipActions.table) instance->clipActions_ = args.clipActions;
    if (instance->Kind() == VexInstanceKind::kMorph) instance->ratio_ = args.ratio;
    // Has to follow the storing of the clip actions, because registration runs the initialise
    // records and searches the table for input events.
    if (placed) RegisterForInput(instance, true);
    // A new field takes its text from its variable (or gives the variable its text) now.
    if (placed && instance->Kind() == VexInstanceKind::kEditText) VexTextField_bind(instance);
    if (instance->IsTimeline()) {
        // The given members are copied before the registered class is applied, so a constructor
        // run by ApplyRegisteredClass already finds them.
        if (args.members && args.members->GetMemberHash() && instance->hash_) {
            const VexHash* from = args.members->GetMemberHash();
            const VexHashItem* items = from->table.Items();
            // Walks the raw slots of the table, so unused ones turn up and are skipped. The
            // prototype names are skipped as well, so that copying members cannot replace the
            // instance's prototype link.
            for (int s = 0; items && s < from->table.Capacity(); ++s) {
                const QVStringC& key = items[s].key;
                if (!key.IsValid() || key.IsEmpty() || VexIsProtoName(key) ||
                    VexIsPrototypeName(key))
                    continue;
                VexValue* value = VexTagged_value(items[s].value);
                // SetMember gets the first chance at the name; what it does not accept is stored
                // as a plain member.
                if (!instance->SetMember(instance, key, value)) instance->hash_->Set(key, value);
            }
        }
        if (!instance->ownsDefinition_) ApplyRegisteredClass(instance);
    }
    return instance;
}

void VexDisplayList::RemoveAt(VexCIH* parent, int depth) {
    if (VexCIH* found = Find(parent, depth)) RemoveInstance(found);
}

// Script may remove only what sits at kScriptDepth or deeper. For an instance at a lower depth, or
// one without a parent, it returns false and nothing changes.
bool VexDisplayList::RemoveByScript(VexCIH* instance) {
    if (!instance || !instance->Parent() || instance->depth_ < kScriptDepth) return false;
    RemoveInstance(instance);
    return true;
}

void VexDisplayList::RemoveInstance(VexCIH* instance) {
    VexCIH* parent = instance ? instance->Parent() : nullptr;
    if (!parent) return;
    // The entry may by now belong to a later sibling of the same name, and that one must stay
    // reachable.
    if (!instance->name_.IsEmpty() && parent->hash_ &&
        parent->hash_->Lookup(instance->name_) == instance)
        parent->hash_->Delete(instance->name_);
    Unlink(instance);
}

// Needs a non-null instance. The unload events run while it is still linked and defined; only then
// is it marked undefined, taken off the list and stripped of its definition. The extra reference
// keeps the object valid while handlers run and the list's reference goes.
void VexDisplayList::Unlink(VexCIH* instance) {
    VexCIH* parent = instance->Parent();
    VexMovieRegistry::CancelRequest(instance);
    VexPlayer* player = VexPlayer::Get();
    if (player && player->Focus() == instance) player->SetFocus(nullptr);
    instance->AddRef();
    Unregister(instance, true);
    instance->setIsDefined(0);
    if (parent && parent->children_) {
        // An unload handler may already have removed this instance in a nested call, which
        // released the list's reference. Only a list that really got shorter here has a reference
        // left to drop.
        const int before = parent->children_->GetNumValues();
        parent->children_->Remove(instance);
        if (parent->children_->GetNumValues() < before) instance->Release();
    }
    // Clearing the definition also stops a ForEachCommand loop that is still visiting a frame of
    // this instance.
    instance->definition_ = VexCharacterRef();
    instance->clipActions_ = VexClipActions();
    instance->Release();
}

// Takes the instance out of the player's tables first, then runs its unload events, then removes
// its children. It does not touch the parent's list, which is why Merge can use it on an instance
// it goes on using. An instance that is not live is left alone, so its unload events are not sent
// again.
void VexDisplayList::Unregister(VexCIH* instance, bool releaseChildren) {
    if (!instance->IsLive()) return;
    if (VexPlayer* player = VexPlayer::Get()) {
        player->Buttons().Remove(instance);
        player->InputClips().Remove(instance);
        if (player->Pressed() == instance) player->SetPressed(nullptr);
        if (player->RolledOver() == instance) player->SetRolledOver(nullptr);
        player->KeyListeners().Remove(instance);
        if (VexRuntime_mouseEnabled()) player->MouseListeners().Remove(instance);
        player->RemoveDrawnButton(instance);
        player->RemoveFromInitList(instance);
        if (instance->Kind() == VEX_KIND_CIH_MOVIE) {
            // A movie's intervals stop with it.
            for (int i = 0; i < VexPlayer::kIntervalSlots; ++i) {
                VexIntervalSlot* slot = player->IntervalSlot(i);
                VexValue* function = slot && slot->inUse ? slot->function : nullptr;
                // A slot is matched by the instance its script function belongs to, so intervals
                // that call native functions are left running.
                if (function && function->isScriptFunction() &&
                    static_cast<VexScriptFunction*>(function->c_object())->Instance() == instance)
                    player->ClearIntervalSlot(i);
            }
        }
    }
    // Unload is carried out at once and not queued, since the clip is about to lose its content.
    // The action records run first, then an onUnload found in the clip's own member table.
    if (instance->IsTimeline() && instance->definition_) {
        instance->Dispatch(VexClipEvent::kUnload, 0, false);
        VexValue* handler =
            instance->hash_ ? instance->hash_->Lookup(QVStringC("onUnload")) : nullptr;
        if (handler && handler->isScriptFunction()) {
            // The handler may delete or replace its own onUnload member, so it is held for the
            // length of the call.
            handler->AddRef();
            VexActionInterpreter::CallFunctionValue(instance, handler, 0, nullptr);
            // The call leaves its result on the interpreter's stack. It is popped to keep the
            // stack balanced, and RemoveAll looks for a depth of zero.
            VexActionInterpreter::Get()->stackPop();
            handler->Release();
        }
    }
    if (releaseChildren) {
        // Children go after the parent's unload, so its handler can still reach them and its
        // variables.
        RemoveAll(instance);
        if (instance->hash_) instance->hash_->ReleaseMembers();
    }
    instance->transformByScript_ = false;
}

// Removes from the top depth down. The count is read anew each round, because unload handlers can
// change the list between two removals.
void VexDisplayList::RemoveAll(VexCIH* parent) {
    if (!parent || !parent->children_) return;
    while (parent->ChildCount() > 0) {
        const int before = parent->ChildCount();
        VexCIH* child = parent->ChildAt(before - 1);
        RemoveInstance(child);
        if (parent->ChildCount() == before) {
            // Not linked under this parent after all: taken off this list all the same.
            parent->children_->Remove(child);
            child->setIsDefined(0);
            child->Release();
        }
        VexActionInterpreter* interp = VexActionInterpreter::Get();
        // The end-of-run list is emptied only while the interpreter's stack is empty, because a
        // value on the stack could still be one waiting there.
        if (interp->StackDepth() == 0) VexReleaseAtEndList()->ReleaseAll();
    }
}

// Buttons are entered without conditions; a sprite is entered only if one of its action records
// names an event in kInputMask. Pass initialise as false when the initialise actions have already
// run for this content, as Merge does.
void VexDisplayList::RegisterForInput(VexCIH* instance, bool initialise) {
    VexPlayer* player = VexPlayer::Get();
    if (!player) return;
    if (instance->Kind() == VexInstanceKind::kButton) {
        if (!player->Buttons().Contains(instance)) player->Buttons().Insert(instance);
        return;
    }
    if (instance->Kind() != VEX_KIND_CIH_SPRITE || player->InputClips().Contains(instance)) return;
    if (initialise) instance->Dispatch(VexClipEvent::kInitialise, 0, false);
    const VexClipActions& actions = instance->clipActions_;
    if (!actions.table) return;
    const uint32_t count = actions.movie->Word(actions.table);
    const uint32_t entries = actions.movie->Word(actions.table + 4);
    for (uint32_t e = 0; e < count; ++e) {
        // One matching record is enough, since the list holds the clip and not its separate
        // events.
        if (actions.movie->Word(entries + 12 * e) & VexClipEvent::kInputMask) {
            player->InputClips().Insert(instance);
            return;
        }
    }
}

// Gives the clip a fresh prototype object linked to the built-in movie clip prototype. If its
// exported symbol has a registered class, that class's prototype takes the place of the fresh one
// and the class is called as constructor on the clip.
void VexDisplayList::ApplyRegisteredClass(VexCIH* instance) {
    if (!instance->hash_) return;
    const VexBuiltinObjects& b = VexBuiltins();
    VexObject* proto = VexObject::Create();
    if (!proto) return;
    proto->setProto(b.movieClipPrototype);
    VexTagged_store(instance->hash_->proto, proto);
    const VexCharacterRef& def = instance->definition_;
    const char* symbol = def ? def.movie->ExportNameOf(def) : nullptr;
    VexValue* cls = symbol ? VexRuntime_registeredClass(symbol) : nullptr;
    if (cls && cls->GetMemberHash()) {
        VexValue* prototype = cls->GetMemberHash()->Prototype();
        if (prototype) VexTagged_store(instance->hash_->proto, prototype);
        // The clip takes one step before the constructor runs, so the constructor can already find
        // the children which that step placed.
        instance->Advance();
        cls->AddRef();
        VexActionInterpreter::CallFunctionValue(instance, cls, 0, nullptr);
        VexActionInterpreter::Get()->stackPop();
        cls->Release();
    }
    // A handler anywhere on the prototype chain makes the clip take part in input.
    VexPlayer* player = VexPlayer::Get();
    int guard = 0;
    // The limit of 4096 links ends the walk even if script has made the prototype chain circular.
    for (VexValue* p = instance->hash_->Proto(); p && player && guard < 4096; ++guard) {
        VexHash* hash = p->GetMemberHash();
        if (!hash) break;
        for (const DlHandler& h : kDlHandlers) {
            if (!hash->Lookup(QVStringC(h.name))) continue;
            if (!player->InputClips().Contains(instance)) player->InputClips().Insert(instance);
            return;
        }
        p = hash->Proto();
    }
}

// Tells whether a is drawn over b. The first level at which the two chains differ in depth
// decides. If a has depths 0, 5, 2 from the root and b has 0, 3, 9, then 5 against 3 gives true
// and the 9 is not looked at. An instance compared with itself or with its own ancestor or
// descendant gives false.
bool VexDisplayList::IsAbove(VexCIH* a, VexCIH* b) {
    // Ancestor chains from the root down, compared level by level.
    VexCIH* chainA[64];
    VexCIH* chainB[64];
    int na = 0, nb = 0;
    for (VexCIH* i = a; i && na < 64; i = i->Parent())
        chainA[na++] = i;
    for (VexCIH* i = b; i && nb < 64; i = i->Parent())
        chainB[nb++] = i;
    while (na > 0 && nb > 0) {
        // The chains were filled from the leaf up, so counting the indices down starts at the
        // root.
        const int da = chainA[--na]->Depth(), db = chainB[--nb]->Depth();
        if (db < da) return true;
        if (db > da) return false;
    }
    return false;
}

// ---- Timelines ----

int VexCIH::FrameCount() const {
    // A clip that owns its definition counts as having no frames, so the frame functions find
    // nothing to run for it.
    if (!definition_ || ownsDefinition_ || !IsTimeline()) return 0;
    return static_cast<int>(definition_.movie->Word(definition_.offset + 8));
}

// Frame records are 8 bytes each, a command count and the offset of the command array, so frame 3
// starts 24 bytes into the table. Neither the definition nor the range is checked; ForEachCommand
// does that before calling.
uint32_t VexCIH::FrameRecord(int frame) const {
    return definition_.movie->Word(definition_.offset + 12) + 8u * static_cast<uint32_t>(frame);
}

int VexCIH::FrameOfLabel(const char* label) const {
    if (!definition_) return -1;
    return definition_.movie->FrameOfLabel(static_cast<uint32_t>(definition_.index), label);
}

// Visits the commands of a frame of the definition in record order, while the instance still
// shows that definition (a command may unload it); the instance is held meanwhile.
template <class Visit> void VexCIH::ForEachCommand(int frame, Visit visit) {
    // This also covers a missing definition, for which FrameCount is 0.
    if (frame < 0 || frame >= FrameCount()) return;
    const VexMovieDef* movie = definition_.movie;
    const uint32_t record = FrameRecord(frame);
    const uint32_t count = movie->Word(record), array = movie->Word(record + 4);
    AddRef();
    for (uint32_t c = 0; c < count && definition_.movie == movie; ++c) {
        // The array holds offsets of commands, and the first word of each command is its kind.
        const uint32_t command = movie->Word(array + 4 * c);
        visit(movie, command, movie->Word(command));
    }
    Release();
}

// Carries out the frame's display, sound and init commands but passes over its ordinary actions.
// Those are left to QueueFrameActions or RunFrameActions, so the frame's display list is complete
// before its scripts see it.
void VexCIH::RunFrameCommands(int frame) {
    ForEachCommand(frame, [this](const VexMovieDef* movie, uint32_t command, uint32_t kind) {
        switch (kind) {
        case VEX_CMD_PLACE:
            PlaceFromCommand(command);
            break;
        case VEX_CMD_REMOVE:
            VexDisplayList::RemoveAt(this, static_cast<int32_t>(movie->Word(command + 4)));
            break;
        case VEX_CMD_BACKGROUND: {
            VexPlayer* player = VexPlayer::Get();
            const VexUserFunctions* host = VexHost_table();
            // The flag lives in the player, so the first background command reached by any clip is
            // the one delivered and later ones are ignored while the flag stays set.
            if (player && !player->BackgroundDelivered()) {
                player->SetBackgroundDelivered(true);
                if (host && host->FrameCommandHook)
                    host->FrameCommandHook(movie->Word(command + 4));
            }
            break;
        }
        case VEX_CMD_START_SOUND: {
            // The host's sound of the character (its own or an imported one), no name given.
            const VexCharacterRef sound = movie->Character(int32_t(movie->Word(command + 4)));
            void* handle = sound ? sound.movie->HostObject(sound.index) : nullptr;
            const VexUserFunctions* host = VexHost_table();
            if (handle && host && host->PlaySound)
                host->PlaySound(handle, nullptr);
            else
                VexHost_trace("Vex: sound character %u not started: the host has no sound\n",
                              movie->Word(command + 4));
            break;
        }
        case VEX_CMD_INIT_ACTIONS:
            // Init actions run once while the bytes stay in memory.
            if (static_cast<int32_t>(movie->Word(command + 4)) < 0) break;
            // The mark, which reads as -1 in the test above, is written before the list runs, so a
            // script that enters the same frame again does not repeat it. It sits in the movie's
            // data and so counts for all instances of the definition.
            movie->SetWord(command + 4, 0xFFFFFFFFu);
            movie->RunList(this, movie->Word(command + 8));
            break;
        default:
            break;
        }
    });
}

void VexCIH::PlaceFromCommand(uint32_t command) {
    using namespace VexPlaceCommand;
    const VexMovieDef* movie = definition_.movie;
    const uint32_t flags = movie->Word(command + kFlagsAt);
    const int depth = static_cast<int32_t>(movie->Word(command + kDepthAt));
    // The arguments only point at these arrays. That is enough because PlaceOrModify copies their
    // content before it returns.
    float matrix[6], colour[8];
    VexPlaceArgs args;
    args.depth = depth;
    if (flags & kHasMatrix) {
        for (int k = 0; k < 6; ++k)
            matrix[k] = movie->Float(command + kMatrixAt + 4 * static_cast<uint32_t>(k));
        args.matrix = matrix;
    }
    if (flags & kHasColour) {
        // Each word holds alpha, red, green and blue from its high byte down.
        for (int w = 0; w < 2; ++w) {
            // The first word fills colour[0] to colour[3] and the second colour[4] to colour[7].
            // The word 0x80FF4000 gives 128/255, 1, 64/255 and 0, that is about 0.502, 1, 0.251
            // and 0.
            const uint32_t word = movie->Word(command + kColourAt + 4 * static_cast<uint32_t>(w));
            for (int k = 0; k < 4; ++k)
                colour[4 * w + k] = static_cast<float>((word >> (24 - 8 * k)) & 0xFF) / 255.0f;
        }
        args.colour = colour;
    }
    args.ratio = movie->Float(command + kRatioAt);
    if (flags & kHasClipActions) args.clipActions = {movie, movie->Word(command + kClipActionsAt)};
    if (flags & kHasCharacter) {
        args.character =
            movie->CharacterForPlace(static_cast<int32_t>(movie->Word(command + kCharacterAt)));
        // A character that cannot be resolved drops the whole command, and whatever is at the
        // depth stays.
        if (!args.character) return;
        if (flags & kHasName) args.name = QVStringC(movie->Text(movie->Word(command + kNameAt)));
        args.clipDepth = static_cast<int32_t>(movie->Word(command + kClipDepthAt));
        VexDisplayList::PlaceOrModify(this, nullptr, args);
    } else if (flags & kModify) {
        // The found instance is handed over directly, so PlaceOrModify takes the matrix, colour,
        // clip actions and ratio from the command and leaves clip depth and character as they
        // were. An empty depth makes the command do nothing.
        if (VexCIH* found = VexDisplayList::Find(this, depth)) {
            args.clipDepth = -1;
            args.character = found->definition_;
            VexDisplayList::PlaceOrModify(this, found, args);
        }
    }
}

// The actions are queued in record order with the current frameMarker_, which Advance sets for
// just this call.
void VexCIH::QueueFrameActions(int frame) {
    VexPlayer* player = VexPlayer::Get();
    if (!player) return;
    ForEachCommand(frame, [&](const VexMovieDef* movie, uint32_t command, uint32_t kind) {
        if (kind == VEX_CMD_ACTIONS)
            player->QueueActions(movie, movie->Word(command + 4), this, 0, frameMarker_);
    });
}

// Runs the frame's actions on the spot, where QueueFrameActions leaves them to the player's queue.
void VexCIH::RunFrameActions(int frame) {
    ForEachCommand(frame, [this](const VexMovieDef* movie, uint32_t command, uint32_t kind) {
        if (kind == VEX_CMD_ACTIONS) movie->RunList(this, movie->Word(command + 4));
    });
}

// Returns false and changes nothing when the frame is out of range or already shown. From frame 4,
// going to 5 runs only the commands of 5, while going to 9 or back to 2 replays frames 0 to 9 or 0
// to 2 and merges the result.
bool VexCIH::GotoFrame(int frame) {
    if (!IsTimeline() || frame < 0 || frame >= FrameCount() || frame == currentFrame_) return false;
    AddRef();
    if (frame == currentFrame_ + 1) {
        currentFrame_ = frame;
        RunFrameCommands(frame);
    } else {
        // Rebuild the list from frame 0 into a fresh list and member table, then merge it into
        // the current ones, so instances that both hold keep their identity.
        VexValueVector* kept = children_;
        VexHash* keptHash = hash_;
        // With both members swapped out, the replayed commands find and name only rebuilt
        // instances and cannot touch the current ones.
        children_ = nullptr;
        hash_ = static_cast<VexHash*>(VexHost_allocate(sizeof(VexHash)));
        // Without memory for the table the kept list and table go back, and the clip stays on its
        // old frame.
        if (!hash_) {
            hash_ = keptHash;
            children_ = kept;
            Release();
            return false;
        }
        new (hash_) VexHash(8);
        // currentFrame_ follows the replay because each placement records it as its placement
        // frame. The loop ends early if a command unloads the clip.
        for (int f = 0; f <= frame && definition_; ++f) {
            currentFrame_ = f;
            RunFrameCommands(f);
        }
        currentFrame_ = frame;
        VexValueVector* rebuilt = children_;
        VexHash* rebuiltHash = hash_;
        children_ = kept;
        hash_ = keptHash;
        // The member table's own members (variables) stay with the kept table.
        Merge(rebuilt, rebuiltHash);
    }
    // Only the target frame's actions are queued; those of frames passed during the replay are
    // not.
    QueueFrameActions(frame);
    Release();
    return true;
}

// Takes one frame step for this instance and then for its children. The extra reference keeps it
// valid if a command or handler removes it on the way.
void VexCIH::Advance() {
    if (!IsLive()) return;
    AddRef();
    // A button has no frames of its own and only passes the step on to its children.
    if (Kind() == VexInstanceKind::kButton) {
        for (int i = 0; i < ChildCount(); ++i)
            if (ChildAt(i)->IsTimeline() || ChildAt(i)->Kind() == VexInstanceKind::kButton)
                ChildAt(i)->Advance();
        Release();
        return;
    }
    frameMarker_ = 0;
    bool wrapped = false;
    const int count = FrameCount();
    // A clip with a single frame rests on it and does not go back to frame 0 at every step.
    const bool oneFrame = count == 1 && currentFrame_ == 0;
    if (IsPlaying() && !oneFrame) {
        const int next = ownsDefinition_ ? 0 : currentFrame_ + 1;
        if (next >= count) {
            GotoFrame(0);
            wrapped = true;
        } else {
            currentFrame_ = next;
            RunFrameCommands(next);
            // Asked again because the frame's commands can include init actions, which run script
            // and may stop the clip.
            if (IsPlaying()) {
                // The marker is negative only while the frame's actions are being queued. For
                // frame 5 they are queued with -5, and the marker is 5 afterwards.
                frameMarker_ = -next;
                QueueFrameActions(next);
                frameMarker_ = next;
            }
        }
    }
    if (!wrapped && IsLive()) {
        // A new sprite gets load on its first step and enterFrame from the next one. A movie gets
        // both in the same step.
        if (!(stateFlags_ & kLoadPending) || Kind() == VEX_KIND_CIH_MOVIE)
            Dispatch(VexClipEvent::kEnterFrame, 0, true);
        if (stateFlags_ & kLoadPending) {
            Dispatch(VexClipEvent::kLoad, 0, true);
            stateFlags_ &= ~kLoadPending;
        }
    }
    // The children step in depth order; one removed meanwhile is held until its step is done.
    for (int i = 0; i < ChildCount(); ++i) {
        VexCIH* child = ChildAt(i);
        if (!child->IsTimeline() && child->Kind() != VexInstanceKind::kButton) continue;
        child->AddRef();
        child->Advance();
        const bool stayed = i < ChildCount() && ChildAt(i) == child;
        child->Release();
        if (!stayed) {
            // The list changed under the step: carry on after the child's depth.
            int j = 0;
            while (j < ChildCount() && ChildAt(j)->Depth() <= child->Depth())
                ++j;
            // The loop's own increment then lands on j. With depths 1, 4, 7, if 4 vanishes during
            // its step the list is 1, 7; j becomes 1, i becomes 0, and the next child is 7.
            i = j - 1;
        }
    }
    Release();
}

// ---- Merge ----

void VexCIH::TakeContentOf(VexCIH* other) {
    // Swap the per-kind data; the other instance is discarded with what this one held.
    std::swap(children_, other->children_);
    std::swap(hash_, other->hash_);
    std::swap(definition_, other->definition_);
    std::swap(clipActions_, other->clipActions_);
    std::swap(cache_, other->cache_);
    std::swap(ratio_, other->ratio_);
    std::swap(stateFlags_, other->stateFlags_);
    std::swap(buttonMask_, other->buttonMask_);
    std::swap(currentFrame_, other->currentFrame_);
    std::swap(placementFrame_, other->placementFrame_);
    std::swap(buttonState_, other->buttonState_);
    std::swap(ownsDefinition_, other->ownsDefinition_);
    std::swap(clipDepth_, other->clipDepth_);
    // Copied one way only, since the other instance is about to be discarded and its transform is
    // no longer needed.
    std::memcpy(matrix_, other->matrix_, sizeof matrix_);
    std::memcpy(colour_, other->colour_, sizeof colour_);
    // The kind travels with the data, because each object must be read and torn down as the kind
    // whose content it now holds. Name, depth and parent are not exchanged here; Merge sets the
    // name itself.
    const uint32_t kind = Kind();
    setVtblIndex(other->Kind());
    other->setVtblIndex(kind);
    // If the content came from a kind without a member table, a timeline still needs one for its
    // variables and the names of its children.
    if (!hash_ && IsTimeline()) {
        hash_ = static_cast<VexHash*>(VexHost_allocate(sizeof(VexHash)));
        if (hash_) new (hash_) VexHash(8);
    }
    // The children that came over belong to this instance now.
    for (int i = 0; i < ChildCount(); ++i) {
        VexCIH* child = ChildAt(i);
        VexTagged_store(child->parent_, this);
    }
}

// Walks two lists in depth order, the current one by index and the rebuilt one always from its
// front. Current depths 1, 3, 5 against rebuilt 1, 2, 5 pair the 1s, move 2 in, remove 3 and pair
// the 5s. Both rebuilt arguments are used up and freed here.
void VexCIH::Merge(VexValueVector* rebuilt, VexHash* rebuiltHash) {
    VexPlayer* player = VexPlayer::Get();
    if (!children_ && rebuilt && rebuilt->GetNumValues() > 0) {
        children_ = new VexValueVector(4);
        if (children_) children_->SetGrowable(true);
    }
    auto enterName = [&](VexCIH* instance) {
        // The replay entered names in the rebuilt table, which is destroyed at the end, so each
        // instance taken over is entered again in the kept one.
        if (!instance->name_.IsEmpty() && hash_) hash_->Set(instance->name_, instance);
    };
    // Moves the first rebuilt instance into the current list at a position.
    auto moveIn = [&](int at) {
        VexCIH* r = static_cast<VexCIH*>(rebuilt->At(0));
        // The rebuilt list's reference passes to the current list with the instance, so it is
        // released only if the insertion fails.
        rebuilt->Remove(r);
        if (!children_ || !children_->InsertAt(at, r)) {
            r->setIsDefined(0);
            r->Release();
            return;
        }
        enterName(r);
    };
    // Discards the first rebuilt instance.
    auto discard = [&](VexCIH* r) {
        rebuilt->Remove(r);
        // The rebuilt list's reference is still outstanding, and this second one covers the unload
        // events that Unregister runs.
        r->AddRef();
        VexDisplayList::Unregister(r, true);
        r->setIsDefined(0);
        r->definition_ = VexCharacterRef();
        r->Release(); // the rebuilt list's reference
        r->Release();
    };
    int ci = 0;
    while (rebuilt && (rebuilt->GetNumValues() > 0 || ci < ChildCount())) {
        VexCIH* c = ci < ChildCount() ? ChildAt(ci) : nullptr;
        VexCIH* r = rebuilt->GetNumValues() > 0 ? static_cast<VexCIH*>(rebuilt->At(0)) : nullptr;
        if (c && c->depth_ >= kScriptDepth) {
            // Script depths end the walk: what the timeline rebuilt goes in before them (or in
            // depth order among them, for a place at a script depth).
            if (!r) break;
            // Only in this case does the index move on, because the script instance has shifted up
            // by one. Otherwise the same script instance is met again until the rebuilt list is
            // empty, which ends the walk and leaves script instances in place.
            if (r->depth_ < c->depth_)
                moveIn(ci++);
            else
                moveIn(DlInsertIndex(children_, r->depth_));
            continue;
        }
        if (!r) {
            // The target frame has nothing at this depth, so the instance goes. Removal shortens
            // the list and the index already points at the next one; an instance that is no longer
            // live is stepped over instead, so the walk still advances.
            if (c->IsLive())
                VexDisplayList::RemoveInstance(c);
            else
                ++ci;
            continue;
        }
        if (!c) {
            moveIn(ChildCount());
            ++ci;
            continue;
        }
        if (r->depth_ < c->depth_) {
            moveIn(ci++);
            continue;
        }
        if (c->depth_ < r->depth_) {
            if (c->IsLive())
                VexDisplayList::RemoveInstance(c);
            else
                ++ci;
            continue;
        }
        // The same depth on both sides.
        const uint32_t kind = c->Kind();
        // These kinds can carry state worth keeping across a jump, such as a clip's frame and
        // variables. Shapes, static text and morphs from the same placement frame go to the branch
        // below and take over the rebuilt content.
        const bool keepable = kind == VEX_KIND_CIH_SPRITE || kind == VEX_KIND_CIH_MOVIE ||
                              kind == VexInstanceKind::kButton ||
                              kind == VexInstanceKind::kEditText;
        // A movie at this depth is kept whatever the timeline rebuilt there. Other kinds need the
        // same placement frame, definition and kind, and a rebuilt instance that is still live.
        if (kind == VEX_KIND_CIH_MOVIE ||
            (c->placementFrame_ == r->placementFrame_ && c->definition_ == r->definition_ &&
             r->IsLive() && r->Kind() == kind && keepable)) {
            // The kept instance takes the transform of the target frame unless script controls it.
            if (!c->transformByScript_) {
                std::memcpy(c->matrix_, r->matrix_, sizeof matrix_);
                std::memcpy(c->colour_, r->colour_, sizeof colour_);
            }
            discard(r);
            ++ci;
        } else if (c->placementFrame_ == r->placementFrame_) {
            // The same placement showing other content: the instance object stays (script
            // references to it remain good) and takes the rebuilt one's content.
            VexDisplayList::Unregister(c, true);
            if (player) {
                // Actions still queued for the old content must not run against the new one.
                player->RemoveQueuedActions(c);
                player->RemoveDrawnButton(c);
                player->Buttons().Remove(c);
                player->InputClips().Remove(c);
                if (player->Focus() == c) player->SetFocus(nullptr);
            }
            // The rebuilt instance may have another name, so the old entry goes before the new one
            // is made.
            if (!c->name_.IsEmpty() && hash_ && hash_->Lookup(c->name_) == c)
                hash_->Delete(c->name_);
            rebuilt->Remove(r);
            // Placing the rebuilt instance entered it in the player's tables. It leaves them
            // silently, because its content lives on in the current instance and must not receive
            // an unload.
            DlForget(r);
            c->TakeContentOf(r);
            c->setIsDefined(1);
            c->name_ = r->name_;
            enterName(c);
            r->setIsDefined(0);
            r->definition_ = VexCharacterRef();
            r->Release(); // the rebuilt list's reference
            if (player) player->AddToInitList(c);
            // The initialise actions already ran when the rebuilt instance was placed, hence
            // false.
            VexDisplayList::RegisterForInput(c, false);
            ++ci;
        } else {
            // The depth is the same but the placement is another. The rebuilt instance stays at
            // the front of its list and is moved in on a later round.
            VexDisplayList::RemoveInstance(c);
        }
    }
    if (rebuilt) {
        while (rebuilt->GetNumValues() > 0)
            discard(static_cast<VexCIH*>(rebuilt->At(0)));
        delete rebuilt;
    }
    if (rebuiltHash) {
        // The table was built in raw host memory, so it is destroyed and freed by hand. Members
        // set in it during the replay go with it.
        rebuiltHash->ReleaseMembers();
        rebuiltHash->~VexHash();
        VexHost_freeSized(rebuiltHash, sizeof(VexHash));
    }
}

// ---- Clip events and buttons ----

bool VexCIH::Dispatch(uint32_t flag, uint32_t eventWord, bool withHandlers) {
    VexPlayer* player = VexPlayer::Get();
    if (!player) return false;
    bool any = false;
    // A copy, because an action list run below may remove the clip, and Unlink then clears
    // clipActions_.
    const VexClipActions actions = clipActions_;
    if (actions.table && IsTimeline()) {
        const uint32_t count = actions.movie->Word(actions.table);
        const uint32_t entries = actions.movie->Word(actions.table + 4);
        for (uint32_t e = 0; e < count; ++e) {
            // Each record is 12 bytes: event bits, key and action list. Record 2 starts at entries
            // + 24 and its list offset is at entries + 32. One record can serve several events.
            const uint32_t at = entries + 12 * e;
            const uint32_t events = actions.movie->Word(at);
            if (!(events & flag)) continue;
            const uint32_t list = actions.movie->Word(at + 8);
            // Unload and initialise run immediately, while the others wait in the player's queue.
            if (flag == VexClipEvent::kEnterFrame) {
                player->QueueActionsFirst(actions.movie, list, this, 0);
            } else if (flag == VexClipEvent::kUnload || flag == VexClipEvent::kInitialise) {
                actions.movie->RunList(this, list);
            } else if (flag == VexClipEvent::kKeyPress) {
                // The key is held in the event word from bit 17 up. An event word of 0x340000
                // shifts down to 26 and matches only records whose second word is 26.
                if (actions.movie->Word(at + 4) != (eventWord >> 17)) continue;
                player->QueueActionsFirst(actions.movie, list, this, eventWord);
            } else {
                player->QueueActions(actions.movie, list, this, eventWord);
            }
            any = true;
        }
    }
    if (!withHandlers || !hash_) return any;
    for (const DlHandler& h : kDlHandlers) {
        if (!(h.flag & flag)) continue;
        const QVStringC name(h.name);
        VexValue* handler = nullptr;
        int guard = 0;
        // The search begins with the clip's own members and then follows the prototypes, so an own
        // handler hides an inherited one.
        for (VexValue* v = this; v && !handler && guard < 4096; ++guard) {
            VexHash* hash = v->GetMemberHash();
            if (!hash) break;
            handler = hash->Lookup(name);
            v = hash->Proto();
        }
        if (!DlIsFunction(handler)) continue;
        VexValue* held = nullptr;
        if (handler->isScriptFunction() && hash_->Lookup(name) != handler) {
            // A function met on a prototype runs as this clip's own: one that another clip
            // defined is bound to this one first.
            auto* function = static_cast<VexScriptFunction*>(handler->c_object());
            if (function->Instance() != this) {
                held = function->BoundTo(this);
                // If no bound function can be made, this handler is skipped and the remaining rows
                // are still tried.
                if (!held) continue;
                held->AddRef();
                handler = held;
            }
        }
        if (h.flag == VexClipEvent::kRollOver || h.flag == VexClipEvent::kRollOut)
            player->QueueCall(this, handler, 0, eventWord);
        else
            player->QueueCallFirst(this, handler, 0, eventWord);
        if (held) held->Release();
        any = true;
    }
    return any;
}

// Rebuilds the button's children for the given state. It does nothing if the state is unchanged,
// so asking again does not restart the children.
void VexCIH::SetButtonState(int state) {
    if (Kind() != VexInstanceKind::kButton || state == buttonState_ || !definition_) return;
    // Stored before the children go, so a nested call for the same state from an unload handler
    // returns at once.
    buttonState_ = state;
    VexDisplayList::RemoveAll(this);
    const VexMovieDef* movie = definition_.movie;
    const uint32_t count = movie->Word(definition_.offset + 44);
    const uint32_t records = movie->Word(definition_.offset + 48);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = records + 68 * i;
        // The state is used as a bit: state 2 shows a record whose mask is 6 but not one whose
        // mask is 1.
        if (!(movie->Word(at) & static_cast<uint32_t>(state))) continue;
        float matrix[6], colour[8];
        for (uint32_t k = 0; k < 6; ++k)
            matrix[k] = movie->Float(at + 12 + 4 * k);
        for (uint32_t k = 0; k < 8; ++k)
            colour[k] = movie->Float(at + 36 + 4 * k);
        VexPlaceArgs args;
        // The record number serves as the depth, so later records lie on top. If only records 0
        // and 2 are shown, depths 0 and 2 are used and 1 stays empty.
        args.depth = static_cast<int>(i);
        args.character = movie->CharacterForPlace(static_cast<int32_t>(movie->Word(at + 4)));
        // A record whose character cannot be resolved is left out, and the rest are still placed.
        if (!args.character) continue;
        args.matrix = matrix;
        args.colour = colour;
        VexDisplayList::PlaceOrModify(this, nullptr, args);
    }
}

// Keeps the event bits in step with a handler member being set or cleared. Buttons use buttonMask_
// and other kinds stateFlags_; a name not in the table changes nothing.
void VexCIH::ChangeEventMask(const QVStringC& name, bool set) {
    static constexpr struct {
        const char* name;
        uint32_t sprite, button;
    } kMasks[] = {
        {"onData", 0x100, 0},
        {"onEnterFrame", 0x2, 0},
        {"onKeyDown", 0x40, 0},
        {"onKeyUp", 0x80, 0},
        {"onLoad", 0x1, 0x1},
        {"onMouseDown", 0x10, 0},
        {"onMouseMove", 0x8, 0},
        {"onMouseUp", 0x20, 0},
        {"onPress", 0x400, 0x400},
        {"onRelease", 0x800, 0x800},
        {"onReleaseOutside", 0x1000, 0x1000},
        {"onRollOut", 0x4000, 0x4000},
        {"onRollOver", 0x2000, 0x2000},
        {"onUnload", 0x4, 0x4},
        {"onDragOut", kEventMask, 0x10000},
        {"onDragOver", kEventMask, 0x8000},
        {"onKillFocus", kEventMask, 0},
        {"onSetFocus", kEventMask, 0},
    };
    for (const auto& m : kMasks) {
        if (Kind() == VexInstanceKind::kButton) {
            // Buttons match names regardless of case, other kinds exactly. A zero in the button
            // column means buttons ignore that name.
            if (!m.button || strcasecmp(name.c_str(), m.name) != 0) continue;
            buttonMask_ = set ? (buttonMask_ | m.button) : (buttonMask_ & ~m.button);
            return;
        }
        if (std::strcmp(name.c_str(), m.name) != 0) continue;
        stateFlags_ = set ? (stateFlags_ | m.sprite) : (stateFlags_ & ~m.sprite);
        VexPlayer* player = VexPlayer::Get();
        // Setting a handler also enters the clip for input. Clearing one leaves it in the list,
        // where other handlers or action records may still need it.
        if (set && player && !player->InputClips().Contains(this))
            player->InputClips().Insert(this);
        return;
    }
}
