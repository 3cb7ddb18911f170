// Line-by-line reading of the small stadium setting texts (lighting, screen effects, sub-surface).
// A loaded text ends at its size or at the first 0 or 0xFF byte, whichever comes first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class StadiumTextLines {
  public:
    StadiumTextLines(const char* text, size_t length) {
        size_t n = 0;
        while (text && n < length && text[n] != '\0' && uint8_t(text[n]) != 0xFF)
            ++n;
        text_.assign(text ? text : "", n);
    }
    // The next line without its line feed; false when the text has ended before it.
    bool Next(std::string* line) {
        if (at_ >= text_.size()) return false;
        const size_t end = text_.find('\n', at_);
        const size_t stop = end == std::string::npos ? text_.size() : end;
        line->assign(text_, at_, stop - at_);
        at_ = stop + 1;
        return true;
    }

  private:
    std::string text_;
    size_t at_ = 0;
};

// Why a stadium setting text its reader needs `linesNeeded` lines of is damaged, or null: empty,
// holding bytes that are no text, stopping inside a line, or shorter than the lines read.
const char* STADIUMTEXT_damage(const char* text, size_t length, int linesNeeded);

// Says on the standard error that a file of the stadium's drawing could not be used (missing or
// damaged, with the reason) and what is drawn instead; the name is shown with "/" separators.
void STADIUMFILE_report(const char* owner, const char* name, const char* what, const char* instead);
