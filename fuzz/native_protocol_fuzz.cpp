// The menus' native calls: a request text cut into its name and arguments, the arguments
// converted for bodies of every kind, the replies built and escaped, and the same text through
// the host callbacks and the program's settings and language natives.
#include "frontend/native_table.h"
#include "fuzz/support.h"
#include "platform/mem/mem.h"
#include "system/settings_database.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

int twice(int n) {
    return int(unsigned(n) * 2u);
}
float half(SYSTEM::STRING text) {
    return ParseFloatArg(text) / 2.0f;
}
SYSTEM::STRING joined(int n, const GuiCommaList& list) {
    SYSTEM::STRING out(n);
    for (int k = 0; k < list.count(); ++k)
        out.Append(SYSTEM::STRING(list.item(k)));
    return out;
}
void fields(GuiResultHandle& result, const GuiCommaList& names, int index) {
    for (int k = 0; k < names.count(); ++k) {
        result.Field(names.item(k), k % 3 == 0 ? -1 : index + k).SetText(names.item(k));
        result.Element(k).SetFloat(float(index) / 7.0f);
    }
}
void takeAll(int, int, SYSTEM::STRING, int) {}

GuiNativeTable& table() {
    static GuiNativeTable::Row rows[8];
    static GuiNativeTable t(rows, 8);
    static bool filled = false;
    if (!filled) {
        filled = true;
        t.Register("f_twice", &GuiNativeAdapter::IntInt,
                   reinterpret_cast<GuiNativeAdapter::Body>(&twice));
        t.Register("f_half", &GuiNativeAdapter::FloatString,
                   reinterpret_cast<GuiNativeAdapter::Body>(&half));
        t.Register("f_join", &GuiNativeAdapter::StringIntList,
                   reinterpret_cast<GuiNativeAdapter::Body>(&joined));
        t.Register("f_fields", &GuiNativeAdapter::ObjectListInt,
                   reinterpret_cast<GuiNativeAdapter::Body>(&fields));
        t.Register("f_all", &GuiNativeAdapter::VoidIntIntStringInt,
                   reinterpret_cast<GuiNativeAdapter::Body>(&takeAll));
    }
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startCore();
    SettingsDatabase::Instance().ResetForTests();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The text as sent (up to its first NUL), under each of the private natives' names.
    const std::string body = text.c_str();
    const GuiNativeRequest request(body.c_str());
    table().Call(request);
    for (const char* name : {"f_twice?", "f_half?", "f_join?", "f_fields?", "f_all?"}) {
        const GuiNativeRequest named((name + body).c_str());
        table().Call(named);
    }
    // The program's natives that touch nothing but the settings and the texts.
    for (const char* name : {"GuiGetInt?", "GuiSetString?", "GuiGetFloat?", "GuiGetLanguageString?",
                             "GuiGetString?"}) {
        char* reply = GUI::onLoadVariables((name + body).c_str());
        MEM_free(reply);
    }
    return 0;
}
