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
// Writes the bytes to a file in the scratch folder; its path.
std::string writeScratch(const char* name, const uint8_t* data, size_t size);
// The bytes as text with a terminator.
std::string textOf(const uint8_t* data, size_t size);
// Once per process: the sound library on a heap of its own, shut down again when the process
// exits so that its mixer thread is not left running while the process tears down what it reads.
// False when it cannot start.
bool startSound();

} // namespace fuzz_support
