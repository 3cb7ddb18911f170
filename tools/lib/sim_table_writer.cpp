/*
 * Turns the readable text of the result simulator's tables into a fixed-size binary image and
 * writes it to disk. parseSimTables checks the text and flattens it to 735 words (35 x 7 x 3),
 * from which simTableImage makes 2940 bytes. simTableImageFromSource joins the two for a data
 * folder, and buildSimTableData writes the result and prints any error it gets back. sampleSimTeam
 * stands apart from this path and fills in a team from one rating.
 */
#include "tools/lib/sim_table_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Tools {

bool parseSimTables(const std::string& text, std::vector<int32_t>* words, std::string* error) {
    std::vector<std::vector<std::vector<int32_t>>> rows(SIM_TABLE_COUNT);
    std::vector<int> seen(SIM_TABLE_COUNT, 0);
    std::vector<bool> weights(SIM_TABLE_COUNT, false);
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    int current = -1;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        // Without a '#', find gives npos and substr keeps the whole line. A line left blank is
        // skipped but still counted, so the number in a message matches the source text.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string first;
        if (!(fields >> first)) continue;
        if (first == "table") {
            int n = -1;
            std::string kind;
            if (!(fields >> n >> kind) || n < 0 || n >= SIM_TABLE_COUNT)
                return fail("expected \"table N weights|values\" with N from 0 to 34");
            if (kind != "weights" && kind != "values")
                return fail("a table holds \"weights\" or \"values\", not \"" + kind + "\"");
            // The count is raised as it is tested: the first header passes on 0, a second one for
            // the same table fails. A header with no rows under it is caught after the loop.
            if (seen[size_t(n)]++) return fail("table " + std::to_string(n) + " is given twice");
            weights[size_t(n)] = kind == "weights";
            current = n;
            continue;
        }
        if (current < 0) return fail("a row before the first table");
        // Read again from the start of the line, since fields has already given up its first token
        // as text.
        std::istringstream values(line);
        std::vector<int32_t> row;
        long long v;
        while (values >> v)
            row.push_back(int32_t(v));
        // Reading also stops at a token that is not a number; eof is then not set, so "1 2 3 x" is
        // refused although it gave three integers.
        if (!values.eof() || row.size() != SIM_TABLE_COLUMNS)
            return fail("a row holds three integers");
        if (rows[size_t(current)].size() == SIM_TABLE_ROWS)
            return fail("table " + std::to_string(current) + " has more than 7 rows");
        if (weights[size_t(current)] && row[0] + row[1] + row[2] != 10000)
            return fail("the weights of a row of table " + std::to_string(current) + " add up to " +
                        std::to_string(row[0] + row[1] + row[2]) + ", not 10000");
        rows[size_t(current)].push_back(row);
    }
    words->clear();
    for (int t = 0; t < SIM_TABLE_COUNT; ++t) {
        if (rows[size_t(t)].empty()) {
            *error = "table " + std::to_string(t) + " is missing or has no rows";
            return false;
        }
        for (int r = 0; r < SIM_TABLE_ROWS; ++r) {
            // Clamping the index repeats the last listed row: with two rows listed, r = 0 takes
            // the first and r = 1 to 6 the second. The check for an empty table above keeps size()
            // - 1 from wrapping round.
            const auto& row =
                rows[size_t(t)][std::min<size_t>(size_t(r), rows[size_t(t)].size() - 1)];
            words->insert(words->end(), row.begin(), row.end());
        }
    }
    return true;
}

// Shifting the unsigned value gives the low byte first whatever the host's byte order: 10000
// (0x2710) becomes 10 27 00 00.
std::vector<uint8_t> simTableImage(const std::vector<int32_t>& words) {
    std::vector<uint8_t> image;
    for (int32_t w : words)
        for (int b = 0; b < 4; ++b)
            image.push_back(uint8_t(uint32_t(w) >> (8 * b)));
    return image;
}

bool simTableImageFromSource(const char* sourceFolder, std::vector<uint8_t>* image,
                             std::string* error) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(sourceFolder) / "sim" / "result_tables.txt";
    std::ifstream in(source);
    if (!in) {
        *error = "cannot read " + source.string();
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<int32_t> words;
    // The parser's message has only a line number, so the path is put in front of it. The caller's
    // image is assigned only once parsing has succeeded.
    if (!parseSimTables(text.str(), &words, error)) {
        *error = source.string() + ": " + *error;
        return false;
    }
    *image = simTableImage(words);
    return true;
}

bool buildSimTableData(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    std::vector<uint8_t> image;
    std::string error;
    if (!simTableImageFromSource(sourceFolder, &image, &error)) {
        std::fprintf(stderr, "buildSimTableData: %s\n", error.c_str());
        return false;
    }
    const fs::path folder = fs::path(outputFolder) / "data" / "cmn" / "be";
    std::error_code made;
    // The error code is not tested here: if the folder cannot be made, opening the file fails and
    // the stream check below reports it.
    fs::create_directories(folder, made);
    std::ofstream out(folder / "sim.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (!out) {
        std::fprintf(stderr, "buildSimTableData: cannot write %s\n",
                     (folder / "sim.bin").string().c_str());
        return false;
    }
    return true;
}

ResultSim::TeamInput sampleSimTeam(int rating, int firstPlayerId) {
    static const int positions[11] = {0, 2, 4, 5, 7, 12, 15, 17, 20, 27, 29};
    ResultSim::TeamInput t;
    for (int s = 0; s < ResultSim::SLOTS; ++s) {
        ResultSim::SlotInput& p = t.slots[s];
        p.present = true;
        p.playerId = firstPlayerId + s;
        p.matchPosition = s < 11 ? positions[s] : 32;
        // Slots from 11 on share match position 32 and borrow a preferred position from the
        // eleven. The leading 1 skips entry 0: slot 11 gives 33 % 10 = 3, so positions[4] = 7.
        p.preferredPosition = s < 11 ? positions[s] : positions[1 + (s * 3) % 10];
        p.overall = p.passing = p.tackling = p.aggression = rating;
        p.fatigue = 10 + s;
    }
    t.penaltyTakerId = firstPlayerId + 10;
    return t;
}

} // namespace Tools
