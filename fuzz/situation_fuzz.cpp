// Situation settings: the text loaded into the settings database, the situation record read from
// it and its period table built. Counts and lengths from the text must neither loop for long nor
// overflow.
#include "match/match_setup.h"
#include "match/situation.h"
#include "platform/error.h"
#include "system/settings_database.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.ResetForTests();
    const std::string text = "[SITUATION]\nSITUATION_MODE = 1\n" +
                             std::string(reinterpret_cast<const char*>(data), size);
    db.LoadText(text.c_str(), text.size(), "");
    AI::SituationMode record{};
    AI::SITUATION_load(&record);
    AI::PeriodTable table{};
    AI::SITUATION_fillPeriodTable(&record, &table);
    AI::SITUATION_release();
    return 0;
}
