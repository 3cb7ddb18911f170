// Writers of the file table ("koru.fat") and of the archive header files (".bh") that the
// asynchronous loader reads (system/file_table.h describes both layouts).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct FileTableMember {
    std::string name;  // looked up lower-cased with "/" separators; the writer normalises it
    int archive;       // index into the archive names
    uint32_t position; // record index in the archive's header file
    uint32_t size;     // size after loading (the unpacked size of a packed member)
    bool packed;
};

struct ArchiveHeaderRecord {
    uint32_t offset;
    uint32_t storedSize;
};

// Writes the file table: the archive names (paths relative to the data folder, such as
// "cmn/ini.big"), the entries and the name section. False with a message on stderr when an
// entry names a missing archive, two entries have the same name, there are more entries than the
// loader's table takes, or the file cannot be written.
bool writeFileTable(const std::string& path, const std::vector<std::string>& archives,
                    const std::vector<FileTableMember>& members);

// The header file's path of an archive: ".big" replaced by ".bh".
std::string archiveHeaderPath(const std::string& archivePath);
bool writeArchiveHeader(const std::string& path, const std::vector<ArchiveHeaderRecord>& records);

// Reads a .big archive from disk, writes its header file next to it and appends one member per
// directory entry (position = entry index; packed and unpacked size from the member's packed
// header) with the given archive number. False with a message on stderr for a damaged archive.
bool addArchive(const std::string& archivePath, int archive, std::vector<FileTableMember>* members);

} // namespace Tools
