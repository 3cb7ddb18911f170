#include "frontend/gui_region_callbacks.h"

#include <cstring>

// Defined beside the program's natives and hooks: calling it keeps their registrations linked in.
void GUI_linkNativeRegistry();

void GuiRegionCallbackTable::Register(const char* name, GuiRegionCallback callback) {
    if (count_ < kRows) rows_[count_] = {name, callback};
    ++count_;
}

GuiRegionCallback GuiRegionCallbackTable::Find(const char* name) const {
    if (!name) return nullptr;
    for (int i = 0; i < stored(); ++i)
        if (rows_[i].name && std::strcmp(rows_[i].name, name) == 0) return rows_[i].callback;
    return nullptr;
}

int GuiRegionCallbackTable::Call(const char* name, float left, float top, float right,
                                 float bottom) const {
    if (!name) return 0;
    int called = 0;
    for (int i = 0; i < stored(); ++i) {
        const Row& row = rows_[i];
        if (!row.name || std::strcmp(row.name, name) != 0) continue;
        if (row.callback) row.callback(left, top, right, bottom);
        ++called;
    }
    return called;
}

GuiRegionCallbackTable& GUI_regionCallbacks() {
    // Made on first use: registrations run from static objects of other files.
    static GuiRegionCallbackTable table;
    return table;
}

namespace GUI {
int renderCustomControl(const char* type, float left, float top, float right, float bottom) {
    // The program's hooks are registered beside its natives.
    GUI_linkNativeRegistry();
    return GUI_regionCallbacks().Call(type, left, top, right, bottom);
}
} // namespace GUI
