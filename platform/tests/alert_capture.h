// Collects what is printed on the alert channel while it lives.
#pragma once
#include "platform/error.h"

#include <string>

namespace platform_test {

// Registers a print device whose callback appends alert lines to one function-local static string,
// which saw() searches for a fragment. The text belongs to no instance, so captures must not
// overlap: a second one clears what the first gathered, and destroying either unregisters the
// shared device number.
class AlertCapture {
  public:
    AlertCapture() {
        text() = "";
        PRINT_registerdevice(kDevice, "alerts", &collect);
        PRINT_setdevice(kDevice, true);
        PRINT_setchannel(PRINT_CHANNEL_ALERT, true);
    }
    ~AlertCapture() {
        PRINT_setdevice(kDevice, false);
        PRINT_registerdevice(kDevice, nullptr, nullptr);
    }
    AlertCapture(const AlertCapture&) = delete;
    AlertCapture& operator=(const AlertCapture&) = delete;
    bool saw(const char* part) const { return text().find(part) != std::string::npos; }

  private:
    static constexpr int kDevice = 6;
    static std::string& text() {
        static std::string t;
        return t;
    }
    static void collect(int channel, const char* line) {
        if (channel == PRINT_CHANNEL_ALERT) text() += line;
    }
};

} // namespace platform_test
