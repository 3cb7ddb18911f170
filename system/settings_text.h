// The settings text reader: "[SECTION]" headers, KEY = value assignments, "//" comments.
//
// One Step reads one assignment. The section named by the last header stays in force across
// steps. A "//" outside double quotes starts a comment (also in the middle of a value, which it
// ends); inside double quotes it is part of the value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class SettingsTokenizer {
  public:
    // Forgets the section in force.
    void Reset() { section_.clear(); }
    // Reads one assignment from `position`. Returns the position after it when a key was found,
    // else -1 (the rest of the text holds no key).
    long long Step(const char* text, size_t length, size_t position);

    const std::string& Key() const { return key_; }
    const std::string& Value() const { return value_; }
    const std::string& Section() const { return section_; }

  private:
    std::string section_;
    std::string pending_; // a section name being read
    std::string key_;
    std::string value_;
};

// A value of the number forms of settings text: an optional leading "-", then "0x" and
// hexadecimal digits, or decimal digits with at most one "." (a float). "-" alone is int 0.
struct SettingsNumber {
    bool isFloat = false;
    int32_t i = 0;
    float f = 0.0f;
    // The text's number lies beyond what an int holds: i is held at the int's end.
    bool heldAtLimit = false;
};
// False when the text (blanks at either end ignored) is not a number.
bool SETTINGS_parseNumber(const char* text, SettingsNumber* out);
