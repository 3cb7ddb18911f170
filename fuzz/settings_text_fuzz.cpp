// Settings text: sections, keys and values loaded into the settings database, then read back by
// the kinds of lookup the game makes.
#include "system/settings_database.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.ResetForTests();
    const std::string text(reinterpret_cast<const char*>(data), size);
    db.LoadText(text.c_str(), text.size(), "");
    db.LoadText(text.c_str(), text.size(), "PREFIX/");
    for (const char* key : {"HALF_SECONDS", "OPTIONS/HALF_LENGTH", "SITUATION/NUM_SHOTS", "A"}) {
        db.GetInt(key);
        db.GetIntDefault(key, 7);
        db.Exists(key);
    }
    return 0;
}
