/*
 * Formats controller layout records as text, saves that text to a file, and supplies the built-in
 * set of records. The writer asks the formatter for the complete text and puts it in the file with
 * one write, so the layout of a line is decided in one place. The default records are a separate
 * source that a caller passes to the writer. No state is shared between the functions.
 */
#include "tools/lib/controller_config_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <system_error>

namespace Tools {

// A nine-button record with the twelve-button table comes out as "LogitechWingManGamepad" 9 "-" 0
// 1 2 3 4 5 10 7 8 9 6 11 0 0 0 0 0.
std::string controllerConfigText(const std::vector<ControllerLayoutRecord>& records) {
    std::string text;
    // Appended piece by piece: "literal" + std::string temporaries trip GCC 12's -Wrestrict
    // false positive in optimised builds.
    for (const ControllerLayoutRecord& r : records) {
        // Names go between the quotes as they stand, so they must hold no quote or line end of
        // their own.
        text.append("\"").append(r.name).append("\" ").append(std::to_string(r.buttonCount));
        text.append(" \"").append(r.second).append("\" ").append(std::to_string(r.secondValue));
        // All sixteen values are written whatever buttonCount says, which gives each line the same
        // number of fields.
        for (int v : r.values)
            text.append(" ").append(std::to_string(v));
        text += "\n";
    }
    return text;
}

bool writeControllerConfig(const std::string& path,
                           const std::vector<ControllerLayoutRecord>& records) {
    std::error_code ec;
    const std::filesystem::path file(path);
    // A bare file name has no parent to create. A folder that could not be made shows up as a
    // failed open below, so ec is not examined.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string text = controllerConfigText(records);
    out.write(text.data(), std::streamsize(text.size()));
    // A stream that failed to open is already in a failed state here, so this test reports that
    // too.
    if (!out) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

namespace controller_config_writer_detail {
// Fills values from index 0; the rest stay 0, and second and secondValue keep their defaults. The
// index is not checked, so the list may hold at most 16 numbers.
ControllerLayoutRecord record(const char* name, int buttons, std::initializer_list<int> values) {
    ControllerLayoutRecord r;
    r.name = name;
    r.buttonCount = buttons;
    int i = 0;
    for (int v : values)
        r.values[i++] = v;
    return r;
}
} // namespace controller_config_writer_detail

std::vector<ControllerLayoutRecord> defaultControllerLayouts() {
    using controller_config_writer_detail::record;
    // Logical buttons 0-11: four face buttons, two shoulder pairs, Start (8), the sprint and
    // right-stick modifier (9) and two spare buttons. The values are chosen for each pad's
    // physical button order; models not listed keep their buttons as reported.
    const std::initializer_list<int> twelveButton = {1, 2, 3, 4, 5, 10, 7, 8, 9, 6, 11, 0};
    // Differs from the twelve-button table at four indices: 4 and 5 trade places at 3 and 4, and 9
    // and 10 at 5 and 8.
    const std::initializer_list<int> gravis = {1, 2, 3, 5, 4, 9, 7, 8, 10, 6, 11, 0};
    const std::initializer_list<int> eightButton = {1, 2, 3, 4, 5, 6, 7, 0, 8, 0, 0, 0};
    return {
        record("LogitechWingManGamepad", 9, twelveButton),
        record("LogitechWingManRumblePad", 11, twelveButton),
        record("LogitechCordlessRumblePad2", 12, twelveButton),
        record("LogitechDualActionUSB", 12, twelveButton),
        record("LogitechRumblePad2USB", 12, twelveButton),
        record("MicrosoftSideWindergamepad", 10, twelveButton),
        record("MicrosoftSideWinderDualStrike", 9, twelveButton),
        record("GravisGamePadPro", 10, gravis),
        record("EliminatorGamePadPro", 10, gravis),
        record("2axis8buttongamepad", 8, eightButton),
        record("USB2-Axis8-ButtonGamepad", 8, eightButton),
        record("SaitekP880PadUSB", 11, twelveButton),
        record("DualPSX-USBAdaptor", 12, twelveButton),
    };
}

} // namespace Tools
