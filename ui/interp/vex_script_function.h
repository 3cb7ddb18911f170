// Functions written in script: a definition record in a loaded movie image (name, parameter
// names, body), the local frame they close over and the display instance that defined them.
#pragma once
#include "ui/interp/vex_action_load.h"
#include "ui/values/vex_object.h"

#include <cstdint>

struct ActionFrame;

class VexScriptFunction : public VexObject {
  public:
    // `record` is the cage word of the definition's six words in the image; the closure frame
    // may be none. A fresh plain object becomes the function's prototype.
    static VexScriptFunction* Create(const VexActionImage& image, uint32_t record,
                                     VexValue* closure, VexValue* instance);
    ~VexScriptFunction() override;
    // The same function (body, closure) bound to another clip.
    VexScriptFunction* BoundTo(VexValue* instance) const {
        return Create(image_, record_, Closure(), instance);
    }
    // Cuts the function loose from its movie, which is going away.
    void Detach() { image_ = VexActionImage(); }

    int GetMemberCount() override { return hash_.SlotCount() + 2; }
    VexValue* GetMemberAt(int index) override;
    void ReleaseMembers() override;

    VexValue* Closure() const { return VexTagged_value(closure_); }
    VexValue* Instance() const { return VexTagged_value(instance_); }
    // The definition record: the same for the function and every copy bound to another clip.
    uint32_t Record() const { return record_; }

    // Runs the body with `self` on the this stack and `count` arguments from the value stack
    // (the first on top): consumes them and leaves exactly one result. A frame, when given, is
    // stopped when the result finds the stack full.
    void Call(VexValue* self, int32_t count, ActionFrame* frame);

  private:
    VexScriptFunction(const VexActionImage& image, uint32_t record)
        : VexObject(VEX_KIND_SCRIPT_FUNCTION, 8), image_(image), record_(record) {}

    VexActionImage image_; // the movie's image, empty once the movie has gone
    uint32_t record_;
    VexTagged closure_ = 0;
    VexTagged instance_ = 0;
};
