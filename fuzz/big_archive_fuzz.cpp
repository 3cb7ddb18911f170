// .big archives: the checked open of an image, then every directory reader on an image that
// passed it (the readers trust a checked directory), and the file system's lookup.
#include "platform/big_archive.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past the image is caught.
    std::vector<uint8_t> image(data, data + size);
    uint32_t offset = 0, length = 0;
    BIGFILE_archivelookup(image.data(), uint32_t(image.size()), "a.bin", &offset, &length);
    BigArchive archive;
    if (archive.Open(image.data(), image.size()) != BIGARCHIVE_OK) return 0;
    BigArchiveEntry entry;
    uint32_t cursor = 0;
    std::vector<std::string> names;
    while (archive.Next(&cursor, &entry) && names.size() < 64) {
        names.push_back(entry.name);
        archive.Data(entry);
    }
    const void* directory = image.data();
    BIGFILE_type(directory);
    BIGFILE_headersize(directory);
    const int count = BIGFILE_entrycount(directory);
    int number = 0;
    uint32_t value = 0;
    BIGFILE_trailer(directory, &number, &value);
    char name[BIGFILE_NAME_MAX];
    for (int i = 0; i < count && i < 64; ++i) {
        BIGFILE_entrybyindex(directory, i);
        BIGFILE_entrybyindex2(directory, i);
        BIGFILE_entryname(directory, i, name, sizeof name);
    }
    for (const std::string& n : names) {
        BigArchiveEntry found;
        archive.Find(n.c_str(), &found);
        BIGFILE_entrybyname(directory, n.c_str());
        BIGFILE_entrybyname2(directory, n.c_str());
        BIGFILE_entryoffset(directory, n.c_str());
        BIGFILE_find(directory, n.c_str(), 0, &offset, &length);
        BIGFILE_archivelookup(image.data(), uint32_t(image.size()), n.c_str(), &offset, &length);
    }
    return 0;
}
