// The credits texts ("data/gui/cred.txt", "fcred.txt"): a UTF-8 byte-order mark, then the body of
// a prepared object reply, the lines of the credits as the array "line" (escaped as replies are),
// then a line end. The sources in data/gui/ hold one credits line per line.
#pragma once
#include <string>
#include <vector>

namespace Tools {

// The file's bytes for the lines.
std::string creditsText(const std::vector<std::string>& lines);
// The source's lines: every line as it stands (a "\r" before its end dropped), blank ones kept as
// spacing; false when the file cannot be read.
bool readCreditsSource(const std::string& path, std::vector<std::string>* lines);
// data/gui/cred.txt and data/gui/fcred.txt written from the sources of the same names.
bool buildCreditsData(const char* sourceFolder, const char* outputFolder);

} // namespace Tools
