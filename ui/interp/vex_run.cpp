/*
 * Runs action lists and function bodies by looking up each code byte in a handler table that is
 * filled once from the installers of the action groups. The handlers share an ActionFrame, which
 * holds the position, the limits and the done and stopped flags, and they read operands, branch
 * and push through the helpers here. A helper that fails calls Stop, and the loop in RunActions
 * sees the flags and leaves. Temporaries wait on the release-at-end list until a statement or a
 * run ends with the stack in a fit state.
 */
#include "ui/interp/vex_actions.h"

#include "ui/interp/string_pool.h"
#include "ui/interp/vex_action_load.h"
#include "ui/values/vex_host.h"
#include "ui/values/vex_object.h"

#include <cstdio>
#include <cstring>

namespace {
struct VexActionTable {
    ActionHandler handlers[VexActions::kTableSize] = {};
    VexActionTable() {
        // The installers write into the same array, so if two of them set the same code, the later
        // one wins.
        VexActions::InstallArithmetic(handlers);
        VexActions::InstallPushes(handlers);
        VexActions::InstallVariables(handlers);
        VexActions::InstallCalls(handlers);
        VexActions::InstallFunctions(handlers);
        VexActions::InstallMovieControl(handlers);
    }
};

const VexActionTable& VexTable() {
    // Built at the first lookup and constant from then on.
    static const VexActionTable table;
    return table;
}
} // namespace

ActionHandler VexActions::Handler(uint8_t code) {
    return code < kTableSize ? VexTable().handlers[code] : nullptr;
}

void VexActions::Stop(ActionFrame& frame, const char* reason) {
    // Only the first reason is traced; later failures in the same frame usually follow from it.
    if (!frame.stopped) {
        const long offset =
            frame.pc && frame.start ? static_cast<long>(frame.pc - frame.start) : -1;
        VexHost_trace("Vex: action list stopped at offset %ld: %s\n", offset, reason);
    }
    frame.stopped = true;
    frame.done = true;
}

bool VexActions::AlignedWord(ActionFrame& frame, int32_t* word) {
    // The memory address is rounded up, not the offset in the list: a position at an address
    // ending in 5 reads the word at 8, and one already at a multiple of 4 stays. Lists must
    // therefore be loaded with the alignment they were written for.
    const uintptr_t address =
        (reinterpret_cast<uintptr_t>(frame.pc) + 3) & ~static_cast<uintptr_t>(3);
    const auto* at = reinterpret_cast<const uint8_t*>(address);
    if (at < frame.pc || at + 4 > frame.end) {
        Stop(frame, "operand beyond the end of the list");
        return false;
    }
    // Assembled from single bytes, lowest first, so the result does not depend on the machine's
    // byte order: 01 02 00 00 gives 513.
    uint32_t v = static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                 (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
    *word = static_cast<int32_t>(v);
    frame.pc = at + 4;
    return true;
}

bool VexActions::InlineBytes(ActionFrame& frame, int count, uint32_t* value) {
    if (frame.pc + count > frame.end) {
        Stop(frame, "operand beyond the end of the list");
        return false;
    }
    // Lowest byte first and without sign: 34 12 gives 0x1234. The count may be at most 4, and
    // callers cast to a signed type where they need one.
    uint32_t v = 0;
    for (int i = 0; i < count; ++i)
        v |= static_cast<uint32_t>(frame.pc[i]) << (8 * i);
    *value = v;
    frame.pc += count;
    return true;
}

bool VexActions::ImageText(VexActionInterpreter& interp, ActionFrame& frame, const char** text) {
    int32_t word;
    if (!AlignedWord(frame, &word)) return false;
    const VexActionImage* image = interp.Image();
    *text = image ? image->Text(static_cast<uint32_t>(word)) : nullptr;
    if (!*text) Stop(frame, image ? "text operand outside the image" : "list not loaded");
    return *text != nullptr;
}

void VexActions::Branch(ActionFrame& frame, int32_t offset) {
    // Worked out as a number, so no pointer outside the list is formed before the check. In a list
    // of 20 bytes at position 10, offset -6 goes to 4, while offset 10 gives 20, which ends a
    // function body but stops an action list.
    const intptr_t position = (frame.pc - frame.start) + static_cast<intptr_t>(offset);
    const intptr_t span = frame.end - frame.start;
    // A function body ends once the next code would start at or beyond its length, so a branch
    // there (the end of an if without an else) ends the call as its last code would.
    if (frame.body && position >= span) {
        frame.pc = frame.end;
        return;
    }
    if (position < 0 || position >= span) {
        Stop(frame, "branch outside the list");
        return;
    }
    frame.pc = frame.start + position;
}

void VexActions::Push(VexActionInterpreter& interp, ActionFrame& frame, VexValue* value) {
    if (!interp.stackPush(value)) Stop(frame, "value stack full");
}

void VexActions::Drop(VexValue* value) {
    // Mirrors stackPush, which takes no reference on release-at-end values; releasing one here
    // would give back a reference that was never taken.
    if (value && !value->IsReleaseAtEnd()) value->Release();
}

void VexActions::EndStatement(VexActionInterpreter& interp) {
    VexValueVector* list = VexReleaseAtEndList();
    if (!list || list->GetNumValues() == 0) return;
    const int depth = interp.StackDepth();
    // With nothing on the stack, no operand can still refer to a temporary, so the whole list goes
    // at once.
    if (depth == 0) {
        list->ReleaseAll();
        return;
    }
    // A loop that keeps a value on the stack ends its statements with the stack not empty; its
    // temporaries are released once they pile up, the values on the stack held meanwhile (they
    // go back onto the list as the temporaries they were).
    if (list->GetNumValues() < kStatementSweep) return;
    for (int i = 0; i < depth; ++i)
        interp.stackAt(i)->AddRef();
    list->ReleaseAll();
    for (int i = 0; i < depth; ++i)
        interp.stackAt(i)->Release();
}

const uint8_t* VexActionInterpreter::RunActions(const uint8_t* code, const uint8_t* end,
                                                VexValue* thisTarget, int length) {
    if (!code || !end || end <= code) return code;
    const bool actionList = length < 0;
    // The this stack must have room before anything else changes, so this exit has nothing to
    // undo.
    if (actionList && !PushThis(thisTarget ? thisTarget : VexNone::Get())) {
        VexHost_trace("Vex: this stack full, action list not run\n");
        return code;
    }
    // Nested runs draw on the budget of the outermost one, so calls cannot renew it.
    if (runDepth_++ == 0) operationsLeft_ = operationBudget_;
    ActionFrame frame;
    frame.pc = code;
    frame.start = code;
    // The length can only shorten the range; a body that claims more than the bytes available ends
    // at end.
    frame.end = end;
    if (!actionList && static_cast<uintptr_t>(length) < static_cast<uintptr_t>(end - code))
        frame.end = code + length;
    frame.body = !actionList;
    frame.thisTarget = thisTarget;
    frame.superValue =
        thisTarget ? VexObject::ResolveName(thisTarget, StringPool::GetString(SC_SUPER)) : nullptr;
    bool pushResult = !actionList;
    for (;;) {
        // A scope ends when the position reaches its end exactly. This comes before the other
        // checks so that the code at that position already runs without the scope target.
        if (frame.scopeEnd && frame.pc == frame.scopeEnd) {
            if (frame.scopeTarget) frame.scopeTarget->Release();
            frame.scopeTarget = nullptr;
            frame.scopeEnd = nullptr;
        }
        // Tested before the end of the range, because a Return may be the last code of a body, and
        // its result must not be followed by an undefined value.
        if (frame.done) {
            pushResult = false;
            break;
        }
        if (frame.pc >= frame.end) {
            // The end of a function body; an action list must end with code 0.
            if (actionList) VexActions::Stop(frame, "list without its end code");
            break;
        }
        // A budget of 5 lets five codes run and stops at the sixth; 0 skips the count.
        if (operationBudget_ > 0 && --operationsLeft_ < 0) {
            VexActions::Stop(frame, "operation budget spent");
            pushResult = false;
            break;
        }
        const uint8_t op = *frame.pc++;
        // Code 0 ends a function body too, and pushResult is then still true, so the call yields
        // the undefined value.
        if (op == 0) break;
        const ActionHandler handler = VexActions::Handler(op);
        if (!handler) {
            // Steps back so that the traced offset is that of the unknown code itself.
            --frame.pc;
            char reason[48];
            std::snprintf(reason, sizeof reason, "no handler for code 0x%02X", op);
            VexActions::Stop(frame, reason);
            pushResult = false;
            break;
        }
        handler(*this, frame);
        if (frame.stopped) {
            pushResult = false;
            break;
        }
    }
    if (pushResult) VexActions::Push(*this, frame, VexNone::Get());
    // A run that leaves inside a scope still holds the scope target's reference.
    if (frame.scopeTarget) frame.scopeTarget->Release();
    if (actionList) PopThis();
    --runDepth_;
    VexValueVector* list = VexReleaseAtEndList();
    // A result left on the stack may itself be a temporary on the list, so the list is emptied
    // only when the stack is empty or holds just the shared undefined value; otherwise a later
    // statement or run releases it.
    if (list && list->GetNumValues() > 0 &&
        (StackDepth() == 0 || (StackDepth() == 1 && stackAt(0) == VexNone::Get())))
        list->ReleaseAll();
    return frame.pc;
}
