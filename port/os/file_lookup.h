// Finding and reading whole files by game paths.
//
// Game paths use backslashes and any letter case ("data\cmn\Ini.big"). These calls accept either
// separator and find existing files and folders without regard to case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace port {

// The path as messages show it and users write it: every backslash turned into "/" (a null
// path reads as empty). Nothing else of it changes.
std::string shownPath(const char* path);
// The path with every backslash turned into "/" and repeated separators folded into one.
std::string normaliseSeparators(const std::string& path);
// The existing file or folder the path names, spelled as it is stored; empty when it does not
// exist. Relative paths are taken from the working folder and stay relative.
std::string resolveCaseInsensitive(const std::string& path);
// True when the path (found without regard to case) names an existing file or folder.
bool pathExists(const std::string& path);
// Size of the regular file the path names, -1 when there is none.
int64_t wholeFileSize(const std::string& path);
// Reads the whole regular file into a block from new[] (free with delete[]). The block has one
// zero byte past the data, so text can be read as a C string; the data size goes to outSize.
// Null when the file cannot be found or read.
unsigned char* readWholeFile(const std::string& path, size_t* outSize);
// Creates or replaces the file with the data; false on failure.
bool writeWholeFile(const std::string& path, const void* data, size_t size);
// Creates the folder and every missing folder above it; true when it exists afterwards.
bool makeFolders(const std::string& path);
// The process's working folder (absolute).
std::string workingFolder();
// The folder holding the program file: the one set by setProgramFolder, else the folder of the
// running executable.
std::string programFolder();
void setProgramFolder(const std::string& folder);

} // namespace port
