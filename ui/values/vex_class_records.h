// The records that `new` makes for the built-in classes Date, TextFormat, Sound and Color: the
// object base and the fields the classes' members (which come with the built-in classes) read.
#pragma once
#include "ui/values/vex_object.h"

#include <cstdint>

// Date fields in the order the host's date callback fills them.
struct VexDateRecord {
    int32_t second, minute, hour, weekDay, day, month, year, millisecond;
};

class VexDate : public VexObject {
  public:
    // Local and universal time from the host (slot 35); then each of the seven arguments that is
    // not -1 (year, month, day, hour, minute, second, millisecond) replaces a local field, and
    // the universal record is brought in line. Months count from 0.
    static VexDate* Create(const int32_t arguments[7]);
    const VexDateRecord& Local() const { return local_; }
    const VexDateRecord& Universal() const { return universal_; }
    VexDateRecord& MutableLocal() { return local_; }
    VexDateRecord& MutableUniversal() { return universal_; }
    int TimeZoneHours() const { return zoneHours_; }
    // One record from the other, shifted by the zone offset in hours. Fields are kept as set
    // (no range check); only the hour shift carries into the day, month and year.
    void Recompute(bool fromLocal = true);

  private:
    VexDate() : VexObject(VEX_KIND_DATE, 8) {}
    VexDateRecord local_{};
    VexDateRecord universal_{};
    int zoneHours_ = 0;
};

class VexTextFormat : public VexObject {
  public:
    // Font text (empty when undefined), size (-1 when absent), colour (-1 when absent) and the
    // alignment mode: 0 left, 1 right, 2 centre, 3 none.
    static VexTextFormat* Create(const QVStringC& font, float size, int32_t colour, int32_t mode);
    const QVStringC& Font() const { return font_; }
    float Size() const { return size_; }
    int32_t Colour() const { return colour_; }
    int32_t Mode() const { return mode_; }
    void SetFont(const QVStringC& font) { font_ = font; }
    void SetSize(float size) { size_ = size; }
    void SetColour(int32_t colour) { colour_ = colour; }
    void SetMode(int32_t mode) { mode_ = mode; }

  private:
    VexTextFormat() : VexObject(VEX_KIND_TEXT_FORMAT, 8) {}
    QVStringC font_;
    float size_ = -1.0f;
    int32_t colour_ = -1;
    int32_t mode_ = 3;
};

// Sound and Color objects: bound to a display instance (Sound to the movie of the instance that
// made it, Color to a clip given as its argument) or to nothing.
class VexBoundObject : public VexObject {
  public:
    static VexBoundObject* Create(uint32_t kind, VexValue* bound);
    ~VexBoundObject() override;
    VexValue* Bound() const { return VexTagged_value(bound_); }
    // Sound: the host handle of the attached sound and its export name (none at first).
    void* SoundHandle() const { return soundHandle_; }
    const QVStringC& SoundName() const { return soundName_; }
    void AttachSound(void* handle, const QVStringC& name) {
        soundHandle_ = handle;
        soundName_ = name;
    }
    int GetMemberCount() override { return hash_.SlotCount() + 1; }
    VexValue* GetMemberAt(int index) override;
    void ReleaseMembers() override;

  private:
    explicit VexBoundObject(uint32_t kind) : VexObject(kind, 8) {}
    VexTagged bound_ = 0;
    void* soundHandle_ = nullptr;
    QVStringC soundName_;
};
