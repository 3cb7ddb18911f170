// The registry text file that stands in for the registry values the game reads.
#include "port/os/registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<port::RegistryValue> values;
    port::registryParseKey(text, port::RegistryRoot::CurrentUser, "Software\\Pitchside", &values);
    port::registryParseKey(text, port::RegistryRoot::LocalMachine, "", &values);
    return 0;
}
