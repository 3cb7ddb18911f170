// CPU tuning files: the text loaded into the settings under an attitude's section, and the
// tuning record of every attitude read from it.
#include "system/settings_database.h"
#include "teamai/cpu/cpu_tuning.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.ResetForTests();
    const std::string text(reinterpret_cast<const char*>(data), size);
    db.LoadText(text.c_str(), text.size(), "");
    for (int attitude = 0; attitude < AI::CPU_ATTITUDES; ++attitude) {
        AI::CpuTuning record{};
        AI::CPU_readTuningRecord(&record, 1, attitude);
    }
    db.ResetForTests();
    return 0;
}
