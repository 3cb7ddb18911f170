// Custom 3-D views inside the menus: a movie places a placeholder control whose type names a
// draw hook ("3D_player", "3D_manager"), and each time the host draws that control it calls the
// hook of that name with the control's rectangle on the stage.
#pragma once

using GuiRegionCallback = void (*)(float left, float top, float right, float bottom);

// Up to 32 named hooks, registered by static objects before the game starts. A registration
// beyond the last row is counted but not stored.
class GuiRegionCallbackTable {
  public:
    static constexpr int kRows = 32;
    struct Row {
        const char* name;
        GuiRegionCallback callback;
    };
    void Register(const char* name, GuiRegionCallback callback);
    int count() const { return count_; }
    int stored() const { return count_ < kRows ? count_ : kRows; }
    // The hook of that name (the name as it stands), or null.
    GuiRegionCallback Find(const char* name) const;
    // Calls every hook registered under the name with the rectangle; the number called.
    int Call(const char* name, float left, float top, float right, float bottom) const;

  private:
    Row rows_[kRows] = {};
    int count_ = 0;
};

// The program's table.
GuiRegionCallbackTable& GUI_regionCallbacks();

struct GuiRegionCallbackRegistration {
    GuiRegionCallbackRegistration(const char* name, GuiRegionCallback callback) {
        GUI_regionCallbacks().Register(name, callback);
    }
};

namespace GUI {
// A custom control of the given type drawn at a rectangle already in stage coordinates: every
// hook of that name called; the number called (0 for a type with no hook).
int renderCustomControl(const char* type, float left, float top, float right, float bottom);
} // namespace GUI
