/*
 * Fills a DbWriter with tables read from line-based text. readTextTables loads a file and hands
 * its content to parseTextTables, which keeps the current table and its fields while it goes
 * through the lines: "table" opens a table, "fields" declares its columns, and other lines become
 * rows checked against them. Messages gain the line number in the parser and the path in the file
 * reader. Lines take effect as they are read, so after a failure the writer still holds what came
 * before the faulty line.
 */
#include "tools/lib/db_text_tables.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "tools/lib/db_writer.h"

namespace Tools {

namespace db_text_tables_detail {

// One declared column; minimum and maximum count only when packed is set.
struct Field {
    std::string name;
    bool packed = false;
    long minimum = 0, maximum = 0;
};

bool parseLong(const std::string& word, long* out) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 10);
    // The end test refuses words with a tail, such as "12x" or a date. The explicit limits matter
    // where long is wider than 32 bits, as values are stored as int32_t.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *out = v;
    return true;
}

// "YYYY-MM-DD" as a day number; false for anything else.
bool parseDate(const std::string& word, long* out) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The length forces leading zeros ("2004-8-7" is refused), and a result of 4 would mean that a
    // character follows the day.
    if (word.size() != 10 || std::sscanf(word.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return false;
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    *out = textTablesDayNumber(y, m, d);
    return true;
}

// "chapter:0..15" gives the name chapter and the range 0 to 15; a word without a colon is all name
// and stays unpacked. On false, *f may be partly filled.
bool parseField(const std::string& word, Field* f) {
    const size_t colon = word.find(':');
    f->name = word.substr(0, colon);
    if (f->name.empty()) return false;
    if (colon == std::string::npos) return true;
    const std::string range = word.substr(colon + 1);
    const size_t dots = range.find("..");
    if (dots == std::string::npos) return false;
    f->packed = true;
    return parseLong(range.substr(0, dots), &f->minimum) &&
           parseLong(range.substr(dots + 2), &f->maximum) && f->minimum <= f->maximum;
}

} // namespace db_text_tables_detail

int textTablesDayNumber(int year, int month, int day) {
    // The Julian day number of a Gregorian date (Fliegel and Van Flandern).
    const int a = (14 - month) / 12;
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the end of the counted year.
    const int y = year + 4800 - a;
    const int m = month + 12 * a - 3;
    // For 2004-08-07, a is 0, y 6804 and m 5, so jdn is 2453225 and the result 154065.
    const int jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    return jdn - 2299160;
}

bool parseTextTables(const std::string& text, DbWriter* out, std::string* error) {
    namespace d = db_text_tables_detail;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    DbWriter::Table* table = nullptr;
    std::vector<d::Field> fields;
    auto fail = [&](const std::string& what) {
        *error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        // Splitting at white space also drops the '\r' that a file with CRLF line ends leaves on
        // each line.
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty()) continue;
        if (w[0] == "table") {
            if (w.size() != 2) return fail("\"table\" takes one name");
            // Must come before the table is requested below; it also catches a name the writer
            // held before this call.
            if (out->findTable(w[1].c_str())) return fail("table " + w[1] + " is given twice");
            table = &out->table(w[1].c_str());
            // Forces the new table to declare its own fields before its first row.
            fields.clear();
            continue;
        }
        if (!table) return fail("a row before any table");
        if (w[0] == "fields") {
            if (!fields.empty()) return fail("the fields of " + table->name() + " are given twice");
            for (size_t i = 1; i < w.size(); ++i) {
                d::Field f;
                if (!d::parseField(w[i], &f)) return fail("not a field: " + w[i]);
                if (f.packed)
                    table->addPacked(f.name.c_str(), int32_t(f.minimum), int32_t(f.maximum));
                else
                    table->addInt(f.name.c_str());
                fields.push_back(f);
            }
            continue;
        }
        if (fields.empty()) return fail("a row of " + table->name() + " before its fields");
        if (w.size() != fields.size())
            return fail(table->name() + " has " + std::to_string(fields.size()) +
                        " fields, the row " + std::to_string(w.size()) + " values");
        DbWriter::Row& row = table->addRow();
        for (size_t i = 0; i < w.size(); ++i) {
            const d::Field& f = fields[i];
            long v = 0;
            // The two forms cannot be confused: parseLong stops at a date's first '-' and leaves v
            // untouched.
            if (!d::parseLong(w[i], &v) && !d::parseDate(w[i], &v))
                return fail(f.name + ": not a number or a date: " + w[i]);
            // Dates are checked too, by their day number, so a packed date field needs its range
            // given in day numbers.
            if (f.packed && (v < f.minimum || v > f.maximum))
                return fail(f.name + ": " + w[i] + " lies outside " + std::to_string(f.minimum) +
                            ".." + std::to_string(f.maximum));
            row.set(f.name.c_str(), int32_t(v));
        }
    }
    return true;
}

bool readTextTables(const std::string& path, DbWriter* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (parseTextTables(text, out, error)) return true;
    *error = path + ": " + *error;
    return false;
}

} // namespace Tools
