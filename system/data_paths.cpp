#include "system/data_paths.h"

#include "platform/error.h"
#include "port/os/file_lookup.h"
#include "system/settings_database.h"

#include <cstring>
#include <string>

namespace data_paths_detail {

std::string gProgramFolder;
std::string gUserFolder;
std::string gFolders[3];
bool gReady = false;
// The install folder is not searched while the game runs from a read-only CD; that cannot
// happen on this platform, so the flag stays clear.
bool gRunningFromCd = false;

std::string asFolder(const std::string& path) {
    std::string folder = port::normaliseSeparators(path);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string dataRoot() {
    const char* root = SettingsDatabase::Instance().GetString("DATA_ROOT");
    if (root && *root) return root;
    if (!gProgramFolder.empty()) return gProgramFolder;
    return port::workingFolder();
}

bool copyOut(const std::string& text, char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    if (text.size() >= outSize) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

bool takenAsWritten(const char* name) {
    return name[0] == '/' || name[0] == '\\' || (name[0] != 0 && name[1] == ':');
}

// 8-bit codec byte and the 0xFB marker open every packed block.
bool looksPacked(const unsigned char* data, size_t size) {
    if (size < 2 || data[1] != 0xFB) return false;
    return data[0] == 0x10 || data[0] == 0x11 || data[0] == 0x90 || data[0] == 0x91;
}

} // namespace data_paths_detail

void DATAPATH_setProgramFolder(const char* folder) {
    data_paths_detail::gProgramFolder = folder ? folder : "";
}

void DATAPATH_setUserFolder(const char* folder) {
    data_paths_detail::gUserFolder = folder ? folder : "";
}

void DATAPATH_init() {
    using namespace data_paths_detail;
    std::string root = asFolder(dataRoot());
    for (std::string& folder : gFolders)
        folder = root;
    if (!gUserFolder.empty()) gFolders[DATAPATH_USER] = asFolder(gUserFolder);
    SettingsDatabase& db = SettingsDatabase::Instance();
    const char* install = db.GetString("INSTALL DIR");
    if (install && *install) gFolders[DATAPATH_INSTALL] = asFolder(install);
    const char* cd = db.GetString("CD DRIVE");
    if (cd && *cd) {
        gFolders[DATAPATH_CD] = asFolder(cd);
        gRunningFromCd = false;
    }
    gReady = true;
}

void DATAPATH_reset() {
    using namespace data_paths_detail;
    gProgramFolder.clear();
    gUserFolder.clear();
    for (std::string& folder : gFolders)
        folder.clear();
    gReady = false;
    gRunningFromCd = false;
}

const char* DATAPATH_getFolder(int which) {
    if (which < DATAPATH_INSTALL || which > DATAPATH_USER) return "";
    return data_paths_detail::gFolders[which].c_str();
}

bool DATAFILE_searchPath(char* out, size_t outSize, const char* name) {
    using namespace data_paths_detail;
    if (!out || outSize == 0) return false;
    if (!name) {
        out[0] = 0;
        return false;
    }
    if (takenAsWritten(name)) {
        std::string found = port::resolveCaseInsensitive(name);
        return copyOut(found.empty() ? std::string(name) : found, out, outSize);
    }
    if (!gReady) DATAPATH_init();
    std::string relative = port::normaliseSeparators(name);
    for (int which = DATAPATH_INSTALL; which <= DATAPATH_USER; ++which) {
        if (which == DATAPATH_INSTALL && gRunningFromCd) continue;
        std::string found = port::resolveCaseInsensitive(gFolders[which] + relative);
        if (!found.empty()) return copyOut(found, out, outSize);
    }
    copyOut(gFolders[DATAPATH_USER] + relative, out, outSize);
    return false;
}

bool DATAFILE_resolveName(char* out, const char* name, size_t outSize) {
    if (!out || outSize == 0) return false;
    if (!name) {
        out[0] = 0;
        return false;
    }
    if (std::strchr(name, '|')) return data_paths_detail::copyOut(name, out, outSize);
    std::string asWritten = port::resolveCaseInsensitive(name);
    if (!asWritten.empty()) return data_paths_detail::copyOut(asWritten, out, outSize);
    return DATAFILE_searchPath(out, outSize, name);
}

void DATAFILE_resolvePath(char* path, size_t maxLength) {
    if (!path || maxLength == 0) return;
    char resolved[1024];
    DATAFILE_resolveName(resolved, path, sizeof resolved);
    if (resolved[0] == 0) return;
    std::strncpy(path, resolved, maxLength - 1);
    path[maxLength - 1] = 0;
}

bool DATAFILE_exists(const char* name) {
    char resolved[1024];
    if (!name || std::strchr(name, '|')) return false; // archive members are the loader's
    return DATAFILE_resolveName(resolved, name, sizeof resolved) && port::pathExists(resolved);
}

void* DATAFILE_loadWithSize(const char* blockName, const char* path, int flags, size_t* outSize,
                            bool unpack) {
    (void)blockName; // the memory classes take these over; until then new[] serves
    (void)flags;
    char resolved[1024];
    if (!path || std::strchr(path, '|')) return nullptr;
    if (!DATAFILE_resolveName(resolved, path, sizeof resolved)) return nullptr;
    size_t size = 0;
    unsigned char* data = port::readWholeFile(resolved, &size);
    if (!data) return nullptr;
    if (size == 0) {
        delete[] data;
        return nullptr;
    }
    if (unpack && data_paths_detail::looksPacked(data, size)) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "DATAFILE_loadWithSize - PACKED DATA CANNOT BE READ YET: %s\n", resolved);
        delete[] data;
        return nullptr;
    }
    if (outSize) *outSize = size;
    return data;
}

void* DATAFILE_load(const char* blockName, const char* path, int flags, bool unpack) {
    return DATAFILE_loadWithSize(blockName, path, flags, nullptr, unpack);
}

void DATAFILE_free(void* block) {
    delete[] static_cast<unsigned char*>(block);
}
