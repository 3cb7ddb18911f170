/*
 * Turns queued input words into script events. VexInput::ProcessQueue hands each word to
 * IeDispatch, which splits pointer moves from key and button changes; the latter reach the visible
 * clips first, then the listeners, and last the focused button and its grid navigation. g_ie keeps
 * the hold state and pointer position between words, while the player holds the pressed,
 * rolled-over and focus instances. Display work goes through the installed VexInputWorld, so
 * SetWorld must come before ProcessQueue can deliver anything.
 */
#include "ui/classes/vex_input_events.h"

#include "ui/classes/vex_input_state.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/interp/vex_script_function.h"
#include "ui/interp/vex_variables.h"
#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_runtime.h"
#include "ui/values/vex_host.h"
#include "ui/values/vex_object.h"

#include <cstdlib>

namespace {
using namespace VexClipEvent;

// releasePending marks that the pressed instance was let go but is still recorded until the queue
// is finished. focusHeld follows the pointer button, with or without a focused button.
// tracedNoWorld keeps the dropped-input trace from repeating for every queue.
struct IeState {
    VexInputWorld* world = nullptr;
    bool releasePending = false;
    bool focusHeld = false;
    int x = 0, y = 0;
    bool tracedNoWorld = false;
};
IeState g_ie;

// The pressed, rolled-over and focus instances are the player's: it holds them with references
// and forgets each one that leaves the display list.
VexValue* IePressed() {
    VexPlayer* player = VexPlayer::Get();
    return player ? player->Pressed() : nullptr;
}
VexValue* IeRolled() {
    VexPlayer* player = VexPlayer::Get();
    return player ? player->RolledOver() : nullptr;
}
VexValue* IeFocus() {
    VexPlayer* player = VexPlayer::Get();
    return player ? player->Focus() : nullptr;
}
void IeSetPressed(VexValue* value) {
    if (VexPlayer* player = VexPlayer::Get()) player->SetPressed(value);
}
void IeSetRolled(VexValue* value) {
    if (VexPlayer* player = VexPlayer::Get()) player->SetRolledOver(value);
}
void IeSetFocus(VexValue* value) {
    if (VexPlayer* player = VexPlayer::Get()) player->SetFocus(value);
}

// Button transitions: condition bits, the clip-event flag of their handler, its name, the state
// field of the handler's code word, and the sound they play (-1 none).
struct IeTransition {
    uint32_t condition;
    uint32_t flag;
    const char* handler;
    int state;
    int sound;
};
// IeFire compares the condition for equality, so a caller passes one bit, not a mask. Drag and
// release-outside rows carry -1 and stay silent.
constexpr IeTransition kIeTransitions[] = {
    {8, kRelease, "onRelease", 1, 3},
    {4, kPress, "onPress", 0, 2},
    {0x40, kReleaseOutside, "onReleaseOutside", 1, -1},
    {1, kRollOver, "onRollOver", 1, 1},
    {2, kRollOut, "onRollOut", 1, 0},
    {0x20, kDragOver, "onDragOver", 0, -1},
    {0x10, kDragOut, "onDragOut", 0, -1},
};

struct IeListenerEvent {
    uint32_t flag;
    const char* method;
};
constexpr IeListenerEvent kIeListenerEvents[] = {{kKeyUp, "onKeyUp"},
                                                 {kKeyDown, "onKeyDown"},
                                                 {kMouseDown, "onMouseDown"},
                                                 {kMouseUp, "onMouseUp"},
                                                 {kMouseMove, "onMouseMove"}};

bool IeIsKind(VexValue* v, uint32_t kind) {
    return v && v->kindDefined(kind);
}
constexpr uint32_t kIeButtonKind = VEX_KIND_CIH_FIRST + 2;
bool IeIsNavigable(VexValue* v) {
    return IeIsKind(v, VEX_KIND_CIH_SPRITE) || IeIsKind(v, kIeButtonKind) ||
           IeIsKind(v, VEX_KIND_CIH_MOVIE);
}
bool IeGridOf(VexValue* v, int* column, int* row) {
    return v && v->isCIH(false) && VexInput::GridName(v->c_cih(false)->Name().c_str(), column, row);
}

// The object's own members come first, then each prototype's, so an own handler hides an inherited
// one. The step limit ends the walk if the prototype chain loops.
VexValue* IeLookupChain(VexValue* object, const char* name) {
    const QVStringC key(name);
    int guard = 0;
    for (VexValue* v = object; v && guard < 4096; ++guard) {
        VexHash* hash = v->GetMemberHash();
        if (!hash) return nullptr;
        if (VexValue* found = hash->Lookup(key)) return found;
        v = hash->Proto();
    }
    return nullptr;
}

void IeNotifyListener(VexValue* listener, uint32_t flags, uint32_t word) {
    for (const IeListenerEvent& e : kIeListenerEvents) {
        if (!(flags & e.flag)) continue;
        VexValue* method = IeLookupChain(listener, e.method);
        if (!method || !method->isScriptFunction()) continue;
        // The method runs with the listener as its own: a copy bound to it is queued (the
        // queue holds it, so the collector sees it until it has run).
        auto* function = static_cast<VexScriptFunction*>(method->c_object());
        VexValue* bound = nullptr;
        if (function->Instance() != listener) {
            bound = function->BoundTo(listener);
            if (!bound) {
                VexHost_trace("Vex: no memory to bind %s to its listener\n", e.method);
                continue;
            }
            bound->AddRef();
            method = bound;
        }
        g_ie.world->QueueCall(listener, method, word, false);
        if (bound) bound->Release();
    }
}
void IeNotifyTable(VexSlotTable& table, uint32_t flags, uint32_t word) {
    for (int k = 0; k < table.Slots(); ++k)
        if (VexValue* listener = table.At(k)) IeNotifyListener(listener, flags, word);
}

void IePlaySound(VexValue* button, int which) {
    void* sound = which >= 0 ? g_ie.world->ButtonSound(button, which) : nullptr;
    if (!sound) return;
    const VexUserFunctions* host = VexHost_table();
    if (host && host->PlaySound) host->PlaySound(sound, nullptr);
}

// Carries one transition through to its end: the button's own actions are queued first, then the
// script handler, and the queue is run before returning. Callers that change the button state do
// so beforehand, so scripts run with the new state in place.
void IeFire(VexValue* button, uint32_t condition, bool withSound = true) {
    VexInputWorld& w = *g_ie.world;
    w.QueueButtonActions(button, condition);
    for (const IeTransition& t : kIeTransitions) {
        if (t.condition != condition) continue;
        // The handler is a member of the button's parent, and it is queued only if the button's
        // handler mask has the flag as well. The code word is 1029 for state 1 and 5 for state 0.
        if (w.HandlerMask(button) & t.flag) {
            VexValue* parent = w.Parent(button);
            VexHash* hash = parent ? parent->GetMemberHash() : nullptr;
            if (VexValue* handler = hash ? hash->Lookup(QVStringC(t.handler)) : nullptr)
                w.QueueCall(button, handler, static_cast<uint32_t>(t.state) * 1024u + 5u, true);
        }
        if (withSound) IePlaySound(button, t.sound);
    }
    w.RunQueue();
}

void IeSetState(VexValue* button, int state) {
    g_ie.world->SetButtonState(button, state);
}

// The candidate rule of roll-over and press: the first one, or one drawn above the current
// candidate that is not its ancestor.
void IeConsiderCandidate(VexValue*& candidate, VexValue* instance) {
    if (!candidate ||
        (!g_ie.world->IsAncestor(instance, candidate) && g_ie.world->IsAbove(instance, candidate)))
        candidate = instance;
}

template <typename F> void IeForEachVisibleClip(F f) {
    VexPlayer* player = VexPlayer::Get();
    if (!player) return;
    VexSlotTable& clips = player->InputClips();
    for (int k = 0; k < clips.Slots(); ++k) {
        VexValue* instance = clips.At(k);
        if (instance && g_ie.world->IsVisible(instance)) f(instance);
    }
}

// The pointer position is taken from the word first, so that roll-over tests where the pointer
// is now, not where it was.
void IeHandlePointerMove(uint32_t word) {
    VexInputWorld& w = *g_ie.world;
    // The word holds x in bits 17-31, y in bits 2-16 and the kind in the low two bits: 13107400 is
    // 100 * 131072 + 50 * 4, which gives x 100 and y 50.
    g_ie.x = static_cast<int>(word >> 17);
    g_ie.y = static_cast<int>((word >> 2) & 0x7FFF);
    if (VexPlayer* player = VexPlayer::Get()) player->SetPointer(g_ie.x, g_ie.y);
    VexValue* candidate = nullptr;
    IeForEachVisibleClip([&](VexValue* instance) {
        w.Dispatch(instance, kMouseMove, word);
        // While an instance is pressed nothing new may become rolled over, unless its release came
        // earlier in this same queue and only the clearing is outstanding.
        if ((!IePressed() || g_ie.releasePending) && w.HandlesEvent(instance, kRollOver) &&
            w.Contains(instance, g_ie.x, g_ie.y))
            IeConsiderCandidate(candidate, instance);
    });
    if (candidate && candidate != IeRolled()) {
        if (IeRolled() && IeRolled() != IePressed()) w.Dispatch(IeRolled(), kRollOut, word);
        IeSetRolled(candidate);
        w.Dispatch(candidate, kRollOver, word);
    } else if (IeRolled() && IeRolled() != candidate && !w.Contains(IeRolled(), g_ie.x, g_ie.y)) {
        // Without a candidate the old instance is left only when the pointer is outside it; having
        // no candidate for another reason, such as a press, keeps it rolled over.
        w.Dispatch(IeRolled(), kRollOut, word);
        IeSetRolled(nullptr);
    }
    VexValue* s = w.HitTestButtons(g_ie.x, g_ie.y);
    // While the pointer button is held the focus stays where it is: dragging off sets its state to
    // over and fires drag-out, dragging back restores down and fires drag-over. With no focus,
    // each move over a button fires drag-over without a state change.
    if (g_ie.focusHeld) {
        if (!IeFocus()) {
            if (s) IeFire(s, 0x20, false);
        } else if (s == IeFocus() && w.ButtonState(s) == VexButtonState::kOver) {
            IeSetState(s, VexButtonState::kDown);
            IeFire(s, 0x20, false);
        } else if (s != IeFocus() && w.ButtonState(IeFocus()) == VexButtonState::kDown) {
            IeSetState(IeFocus(), VexButtonState::kOver);
            IeFire(IeFocus(), 0x10, false);
        }
    } else if (s != IeFocus()) {
        // Otherwise the focus follows the pointer. The old button is rolled out completely before
        // the new one becomes the focus, and a null hit clears it.
        if (IeFocus()) {
            IeSetState(IeFocus(), VexButtonState::kUp);
            IeFire(IeFocus(), 2);
        }
        IeSetFocus(s);
        if (s) {
            IeSetState(s, VexButtonState::kOver);
            IeFire(s, 1);
        }
    }
}

// c is the key code, 0 for the pointer button, and s is 0 for down and 1 for up. Each visible clip
// gets its own event in the loop, but the press of the topmost clip and the release of the pressed
// one wait until the loop has settled which clip is topmost.
void IeHandleKeyOrButton(int c, int s, uint32_t word) {
    VexInputWorld& w = *g_ie.world;
    VexValue* pressCandidate = nullptr;
    bool keyPressMatched = false, pointerPress = false, pressedReleased = false;
    IeForEachVisibleClip([&](VexValue* instance) {
        if (VexRuntime_mouseEnabled() && w.HandlesEvent(instance, kPress) &&
            w.Contains(instance, g_ie.x, g_ie.y))
            IeConsiderCandidate(pressCandidate, instance);
        if (s == 0 && c != 0) {
            w.Dispatch(instance, kKeyDown, word);
            // Key-down goes to each visible clip, while key-press stops at the first clip that
            // reports a match; a match also keeps the key from the buttons below.
            if (!keyPressMatched) keyPressMatched = w.Dispatch(instance, kKeyPress, word);
        } else if (s == 0) {
            w.Dispatch(instance, kMouseDown, word);
            pointerPress = true;
        } else if (c != 0) {
            w.Dispatch(instance, kKeyUp, word);
        } else {
            w.Dispatch(instance, kMouseUp, word);
            if (instance == IePressed())
                pressedReleased = true;
            else if (!IePressed() && w.Contains(instance, g_ie.x, g_ie.y))
                w.Dispatch(instance, kRelease, word);
        }
    });
    if (pressedReleased) {
        // The release counts as inside only if the pressed clip is still the topmost press
        // candidate; when the mouse is disabled there is no candidate, and it ends as a release
        // outside.
        const bool inside =
            w.Contains(IePressed(), g_ie.x, g_ie.y) && IePressed() == pressCandidate;
        w.Dispatch(IePressed(), inside ? kRelease : kReleaseOutside, word);
        // The pressed instance is not cleared yet: later moves in the queue use this flag to allow
        // roll-over, and ProcessQueue clears both.
        g_ie.releasePending = true;
    }
    if (pointerPress && pressCandidate) {
        w.Dispatch(pressCandidate, kPress, word);
        IeSetPressed(pressCandidate);
    }
    // Key actions of buttons answer keys only: a record without a key code is not a match for
    // the pointer button.
    if (s == 1 || keyPressMatched || c == 0) return;
    VexPlayer* player = VexPlayer::Get();
    VexSlotTable& buttons = player->Buttons();
    for (int k = 0; k < buttons.Slots(); ++k)
        if (VexValue* button = buttons.At(k); button && w.QueueKeyAction(button, c)) return;
}

// The override of a direction key: the parent's member "_left", "_right", "_up" or "_down", a
// target path or a function. Consumed when the function answers something that is not a
// display instance.
VexValue* IeFocusOverride(int c, int s, bool* consumed) {
    *consumed = false;
    if (!IeFocus() || s != 0) return nullptr;
    const char* name = c == 1    ? "_left"
                       : c == 2  ? "_right"
                       : c == 14 ? "_up"
                       : c == 15 ? "_down"
                                 : nullptr;
    VexValue* parent = name ? g_ie.world->Parent(IeFocus()) : nullptr;
    VexHash* hash = parent ? parent->GetMemberHash() : nullptr;
    VexValue* member = hash ? hash->Lookup(QVStringC(name)) : nullptr;
    VexValue* result = nullptr;
    if (member && member->isString()) {
        result = VexVariables::LookupVariablePath(parent, nullptr, member->c_string()->GetString(),
                                                  false);
    } else if (member && member->isScriptFunction()) {
        VexActionInterpreter* interp = VexActionInterpreter::Get();
        // The depth before the call shows whether the function left anything: with 3 before and 4
        // after, the top entry is the answer and one entry is popped. The interpreter stack must
        // leave here as deep as it came.
        const int depth = interp->StackDepth();
        VexActionInterpreter::CallFunctionValue(parent, member, 0, nullptr);
        if (interp->StackDepth() > depth) {
            result = interp->stackAt(0);
            if (!result->isCIH(false)) *consumed = true;
            interp->stackPop(interp->StackDepth() - depth);
        }
    }
    return IeIsNavigable(result) ? result : nullptr;
}

// Searches one container at a time. With a from instance the closest grid-named member in the
// direction wins; without one the first found is taken, in table order. A winning sprite is
// entered as the next container, and a container with no match is left for its parent, with itself
// as the new from. The step limit bounds this walking in and out.
VexValue* IeFindGridNeighbour(int direction, VexValue* container, VexValue* from) {
    for (int guard = 0; container && guard < 256; ++guard) {
        int fc = 0, fr = 0;
        const bool hasFrom = from && IeGridOf(from, &fc, &fr);
        VexValue* best = nullptr;
        int bestScore = 1000000000;
        VexHash* hash = container->GetMemberHash();
        const int n = hash && !hash->table.IsEmpty() ? hash->table.Capacity() : 0;
        for (int k = 0; k < n; ++k) {
            const VexHashItem& item = hash->table.Items()[k];
            if (!item.key.IsValid() || item.key.IsEmpty()) continue;
            VexValue* v = VexTagged_value(item.value);
            int column = 0, row = 0;
            if (!IeIsNavigable(v) || v == from || !IeGridOf(v, &column, &row)) continue;
            if (!from) {
                best = v;
                break;
            }
            const int score = hasFrom ? VexInput::GridDistance(direction, column, row, fc, fr) : -1;
            if (score >= 0 && score < bestScore) {
                bestScore = score;
                best = v;
            }
        }
        if (best && IeIsKind(best, VEX_KIND_CIH_SPRITE)) {
            container = best;
            from = nullptr;
        } else if (best) {
            return best;
        } else {
            from = container;
            container = g_ie.world->Parent(container);
        }
    }
    return nullptr;
}

// Needs a current focus. The old button is finished while it is still the focus; the new one is
// recorded only after its roll-over has run.
void IeMoveFocus(VexValue* target) {
    IeSetState(IeFocus(), VexButtonState::kUp);
    IeFire(IeFocus(), 2);
    IeSetState(target, VexButtonState::kOver);
    IeFire(target, 1);
    IeSetFocus(target);
}

// A focus without a grid name is given up for the first button that has one. The focus can still
// be null afterwards, so the caller tests it again.
void IeEnsureGridFocus() {
    int column, row;
    if (IeFocus() && IeGridOf(IeFocus(), &column, &row)) return;
    if (IeFocus()) {
        IeSetState(IeFocus(), VexButtonState::kUp);
        IeFire(IeFocus(), 2);
        IeSetFocus(nullptr);
    }
    VexSlotTable& buttons = VexPlayer::Get()->Buttons();
    for (int k = 0; k < buttons.Slots(); ++k) {
        VexValue* button = buttons.At(k);
        if (!button || !IeGridOf(button, &column, &row)) continue;
        IeSetFocus(button);
        IeSetState(button, VexButtonState::kOver);
        IeFire(button, 1);
        return;
    }
}

void IeHandleFocusedButton(VexValue* override, int c, int s) {
    VexInputWorld& w = *g_ie.world;
    if (c == 0) {
        if (!IeFocus()) {
            g_ie.focusHeld = s == 0;
        } else if (s == 0 && !g_ie.focusHeld) {
            g_ie.focusHeld = true;
            IeSetState(IeFocus(), VexButtonState::kDown);
            IeFire(IeFocus(), 4);
        } else if (s == 1 && g_ie.focusHeld) {
            g_ie.focusHeld = false;
            VexValue* button = IeFocus();
            // The over state during a hold means that the pointer was dragged off, so this is a
            // release outside; the button then returns to over, still focused.
            if (w.ButtonState(button) == VexButtonState::kOver) {
                IeSetState(button, VexButtonState::kUp);
                IeFire(button, 0x40);
                IeSetState(button, VexButtonState::kOver);
                IeFire(button, 1);
            } else {
                IeSetState(button, VexButtonState::kOver);
                IeFire(button, 8);
            }
        }
        return;
    }
    // Direction keys act on the press, not the release, and not while the pointer button is held.
    if ((c != 1 && c != 2 && c != 14 && c != 15) || s != 0 || g_ie.focusHeld) return;
    IeEnsureGridFocus();
    if (!IeFocus()) return;
    VexValue* target = nullptr;
    // A sprite or movie override is searched for its first grid-named member, whereas a button
    // override becomes the target itself.
    if (IeIsKind(override, VEX_KIND_CIH_SPRITE) || IeIsKind(override, VEX_KIND_CIH_MOVIE))
        target = IeFindGridNeighbour(c, override, nullptr);
    else if (override)
        target = override;
    else
        target = IeFindGridNeighbour(c, w.Parent(IeFocus()), IeFocus());
    if (target && target != IeFocus()) IeMoveFocus(target);
}

void IeDispatch(uint32_t word) {
    const uint32_t kind = word & 3;
    if (kind == 0) {
        IeHandlePointerMove(word);
        return;
    }
    if (kind != 1) return;
    VexPlayer* player = VexPlayer::Get();
    const int c = VexInput::KeyCode(word);
    const int s = VexInput::State(word);
    if (c == VexInput::kAnalogStick1 || c == VexInput::kAnalogStick2) {
        IeForEachVisibleClip(
            [&](VexValue* instance) { g_ie.world->Dispatch(instance, kKeyDown, word); });
        IeNotifyTable(player->KeyListeners(), kKeyDown, word);
        return;
    }
    IeHandleKeyOrButton(c, s, word);
    if (c != 0) IeNotifyTable(player->KeyListeners(), s == 0 ? kKeyDown : kKeyUp, word);
    if (c == 0 && VexRuntime_mouseEnabled())
        IeNotifyTable(player->MouseListeners(), s == 0 ? kMouseDown : kMouseUp, word);
    bool consumed = false;
    VexValue* override = IeFocusOverride(c, s, &consumed);
    if (!consumed) IeHandleFocusedButton(override, c, s);
}
} // namespace

// The pointer is kept, not a copy, so the world must stay alive until another or null is set; null
// makes ProcessQueue drop its input.
void VexInput::SetWorld(VexInputWorld* world) {
    g_ie.world = world;
    g_ie.tracedNoWorld = false;
}

void VexInput::ProcessQueue() {
    VexPlayer* player = VexPlayer::Get();
    if (!player || player->InputCount() == 0) return;
    if (!g_ie.world) {
        if (!g_ie.tracedNoWorld)
            VexHost_trace("Vex: %d input events dropped: no display list takes input\n",
                          player->InputCount());
        g_ie.tracedNoWorld = true;
        player->FlushInput();
        return;
    }
    // A word may run scripts that queue more input: only the words queued before are handled.
    const int count = player->InputCount();
    for (int k = 0; k < count && k < player->InputCount(); ++k)
        IeDispatch(player->InputAt(k));
    // Cleared only now so that words after the release still see which instance was pressed.
    if (g_ie.releasePending) {
        IeSetPressed(nullptr);
        g_ie.releasePending = false;
    }
    player->FlushInput();
}

VexValue* VexInput::Focus() {
    return IeFocus();
}
VexValue* VexInput::Pressed() {
    return IePressed();
}
VexValue* VexInput::RolledOver() {
    return IeRolled();
}
bool VexInput::FocusHeld() {
    return g_ie.focusHeld;
}

// Reads the name backwards: closing digits are the row, then an underscore, then the column's
// digits. "item_3_12" gives column 3 and row 12; "item_12" and "3_" are refused, and a refusal
// leaves the outputs unwritten.
bool VexInput::GridName(const char* name, int* column, int* row) {
    if (!name) return false;
    int end = 0;
    while (name[end])
        ++end;
    int at = end;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9')
        --at;
    if (at == end || at == 0 || name[at - 1] != '_') return false;
    const int rowAt = at;
    int colEnd = at - 1;
    at = colEnd;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9')
        --at;
    if (at == colEnd) return false;
    *column = std::atoi(name + at);
    *row = std::atoi(name + rowAt);
    return true;
}

// Distance across the direction weighs ten times that along it, and -1 rejects a member that does
// not lie in the direction. Going right from column 1, row 2, the member at column 3, row 2 scores
// 2 and beats column 2, row 3, which scores 11.
int VexInput::GridDistance(int direction, int column, int row, int fromColumn, int fromRow) {
    const int dc = column - fromColumn;
    const int dr = row - fromRow;
    switch (direction) {
    case 1:
        return dc < 0 ? 10 * std::abs(dr) + std::abs(dc) : -1;
    case 2:
        return dc > 0 ? 10 * std::abs(dr) + dc : -1;
    case 14:
        return dr < 0 ? 10 * std::abs(dc) + std::abs(dr) : -1;
    case 15:
        return dr > 0 ? 10 * std::abs(dc) + dr : -1;
    default:
        return -1;
    }
}

void VexInput::ForgetState() {
    VexInputWorld* world = g_ie.world;
    g_ie = IeState();
    g_ie.world = world;
}
