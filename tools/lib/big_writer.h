// Writes .big archives in every form the archive reader accepts (platform/big_archive.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

enum class BigForm {
    Short, // 0xC0 0xFB: 3-byte fields, directory up to 64 KiB, members below 16 MiB
    BigF,  // "BIGF": 4-byte fields
    Width, // "BIG" and a digit 1-9: fields of that many bytes (sizes at most 4)
};

struct BigMember {
    std::string name;
    std::vector<uint8_t> data;
};

struct BigWriteOptions {
    BigForm form = BigForm::BigF;
    int width = 4; // the digit of BigForm::Width
    // The 8-byte trailer closing the directory: a letter, a number 0-999 and a 32-bit value.
    // Without one, a directory whose last 8 bytes happen to read as a trailer is refused.
    bool trailer = true;
    char trailerLetter = 'L';
    int trailerNumber = 0;
    uint32_t trailerValue = 0;
};

// Lays out the directory (entries in the order given), then the members back to back. False
// with a message when a member, name or size does not fit the form.
bool buildBigArchive(const std::vector<BigMember>& members, const BigWriteOptions& options,
                     std::vector<uint8_t>* out, std::string* error);
bool writeBigArchive(const std::string& path, const std::vector<BigMember>& members,
                     const BigWriteOptions& options, std::string* error);
// Writes the members into the archive at path, keeping the members it already holds (one of the
// same name is replaced): several builders share one archive. False with a message when the
// existing file is not an archive that reads whole.
bool addToBigArchive(const std::string& path, const std::vector<BigMember>& members,
                     const BigWriteOptions& options, std::string* error);

} // namespace Tools
