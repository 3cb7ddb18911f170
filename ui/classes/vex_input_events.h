// Input events: once per runtime update the words the host queued become clip events, button
// state changes with their actions, handlers and sounds, calls of the Key and Mouse listeners,
// and moves of the keyboard focus between buttons named on a grid (prefix, column, "_", row:
// "btn3_12").
#pragma once
#include <cstdint>

#include "ui/runtime/vex_clip_event.h"

class VexValue;

// Button display states.
namespace VexButtonState {
constexpr int kUp = 1, kOver = 2, kDown = 4;
}

// What input processing needs of the display list and of the player's action queue; the display
// list implements it. Instances are display instances (sprites, buttons, loaded movies).
class VexInputWorld {
  public:
    virtual ~VexInputWorld() = default;
    // Delivers a clip event; true when anything ran or was queued.
    virtual bool Dispatch(VexValue* instance, uint32_t flag, uint32_t word) = 0;
    virtual bool HandlesEvent(VexValue* instance, uint32_t flag) = 0;
    virtual bool IsVisible(VexValue* instance) = 0;
    // The point (stage space) lies inside the instance's bounds.
    virtual bool Contains(VexValue* instance, int x, int y) = 0;
    virtual bool IsAncestor(VexValue* ancestor, VexValue* of) = 0;
    // a is drawn above b.
    virtual bool IsAbove(VexValue* a, VexValue* b) = 0;
    virtual VexValue* Parent(VexValue* instance) = 0;
    // The topmost drawn button whose hit area holds the point, or null.
    virtual VexValue* HitTestButtons(int x, int y) = 0;
    virtual int ButtonState(VexValue* button) = 0;
    virtual void SetButtonState(VexValue* button, int state) = 0;
    // The clip-event flags whose handler names are defined for the instance.
    virtual uint32_t HandlerMask(VexValue* instance) = 0;
    // Queues every action record of the button whose condition word has any of the bits (target
    // the button's parent, event word 0).
    virtual void QueueButtonActions(VexValue* button, uint32_t conditions) = 0;
    // Queues the first action record whose key code (condition bits 9-15) is the code; false
    // when the button has none.
    virtual bool QueueKeyAction(VexValue* button, int keyCode) = 0;
    // The host sound of one of the button's four sounds, or null.
    virtual void* ButtonSound(VexValue* button, int which) = 0;
    // Queues a call of a function on an object with its event word (first: at the front).
    virtual void QueueCall(VexValue* self, VexValue* function, uint32_t word, bool first) = 0;
    // Runs the queued work now.
    virtual void RunQueue() = 0;
};

namespace VexInput {
void SetWorld(VexInputWorld* world);
// Handles every queued input word of the player in order, then forgets a released pressed
// instance, and empties the queue.
void ProcessQueue();
// The instances the processing keeps between updates.
VexValue* Focus();
VexValue* Pressed();
VexValue* RolledOver();
bool FocusHeld();
// Grid names and the score of a candidate in a direction (key codes 1 left, 2 right, 14 up,
// 15 down); -1 when the candidate does not lie that way.
bool GridName(const char* name, int* column, int* row);
int GridDistance(int direction, int column, int row, int fromColumn, int fromRow);
// Forgets the state (runtime shutdown, whose collection deletes what it held).
void ForgetState();
} // namespace VexInput
