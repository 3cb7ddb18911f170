// The result simulator's table file "sim.bin": 35 tables of 7 rows x 3 little-endian int32
// values, from the readable source data/sim/result_tables.txt.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "career/resultsim/result_simulator.h"

namespace Tools {

constexpr int SIM_TABLE_COUNT = 35;
constexpr int SIM_TABLE_ROWS = 7;
constexpr int SIM_TABLE_COLUMNS = 3;
constexpr int SIM_TABLE_WORDS = SIM_TABLE_COUNT * SIM_TABLE_ROWS * SIM_TABLE_COLUMNS;

// Source: "table N weights|values" headers followed by rows of three integers; '#' starts a
// comment; rows not listed repeat the last listed row. Every table must appear once, with 1-7
// rows; every row of a weights table must add up to 10000. False with the line and the fault.
bool parseSimTables(const std::string& text, std::vector<int32_t>* words, std::string* error);
// The file image of the words (4 bytes each, little-endian).
std::vector<uint8_t> simTableImage(const std::vector<int32_t>& words);
// The file image of the source folder's data/sim/result_tables.txt (sourceFolder is the data
// folder); false with the file and the fault.
bool simTableImageFromSource(const char* sourceFolder, std::vector<uint8_t>* image,
                             std::string* error);
// data/sim/result_tables.txt to data/cmn/be/sim.bin.
bool buildSimTableData(const char* sourceFolder, const char* outputFolder);

// A plain team for simulator fixtures: a 4-4-2 of eleven and five substitutes, every attribute
// at the rating, player ids from firstPlayerId.
ResultSim::TeamInput sampleSimTeam(int rating, int firstPlayerId);

} // namespace Tools
