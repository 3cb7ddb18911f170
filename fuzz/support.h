// Shared set-up of the fuzz targets: a scratch folder for readers that take a file, and the
// memory classes and file system the readers allocate and read through.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

// Once per process: the memory classes (64 MiB) and the file system.
void startCore();
// A folder of the process's own under /tmp, made on first use.
const std::string& scratchFolder();
// Writes the bytes to a file in the scratch folder (a relative name with either separator; its
// folders are made); its path.
std::string writeScratch(const char* name, const uint8_t* data, size_t size);
// Removes a file of the scratch folder, if it is there.
void removeScratch(const char* name);
// The bytes as text with a terminator.
std::string textOf(const uint8_t* data, size_t size);
// Once per process: the sound library on a heap of its own, shut down again when the process
// exits so that its mixer thread is not left running while the process tears down what it reads.
// False when it cannot start.
bool startSound();
// Once per process: the core, the settings, and the data root at the scratch folder, so that the
// game's data names ("data/..." and the like) are read from the files written there.
void startData();
// Once per process: startData, and the scene renderer on the recording device in a headless
// window, with the scene's files read from the scratch folder as the loader reads them from the
// data folder. Each call clears the device's call log.
void startScene();

} // namespace fuzz_support
