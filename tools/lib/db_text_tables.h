// Record-database tables written as readable text (the story's script and its season's games):
//
//   # a comment
//   table storyevents
//   fields id chapter:0..15 gametype:0..31 stadiumtype:-1..7
//   10 1 1 0
//
// A field without a range is an int field (the key fields, rows are ordered by them); one with
// "lo..hi" is packed into that range. A value may be a date "2004-08-07", stored as the game's
// day number (Julian day minus 2299160). A table with no rows is written empty.
#pragma once
#include <string>

namespace Tools {

class DbWriter;

// Adds the tables of the text to the writer. False with "line N: what is wrong" (a row of the
// wrong width, a value that is no number or date or lies outside its field's range, a row
// before any table, an unknown directive).
bool parseTextTables(const std::string& text, DbWriter* out, std::string* error);
// The same for a file; the error names the file.
bool readTextTables(const std::string& path, DbWriter* out, std::string* error);
// The game's day number of a calendar date.
int textTablesDayNumber(int year, int month, int day);

} // namespace Tools
