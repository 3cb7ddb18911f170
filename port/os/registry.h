// The registry values the game reads, kept in a text file.
//
// The file is "registry.ini" in the user's configuration folder, laid out like a registry export:
//
//   [HKEY_LOCAL_MACHINE\Software\QVWORKS\Pitchside]
//   "INSTALL DIR"="/opt/pitchside/"
//   "SOME_FLAG"=dword:0000001f
//
// Key paths and root names are matched without regard to case; value names keep their blanks.
// Inside quotes \\ stands for a backslash and \" for a double quote; ";" starts a comment line.
// A line that has none of these forms makes the file damaged (below). When the user's file does not
// exist it is seeded on first use from a "registry.ini" beside the program.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace port {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users };
enum class RegistryType { String, Dword };

struct RegistryValue {
    std::string name;
    RegistryType type;
    std::string text;    // String values
    uint32_t number = 0; // Dword values
};

// The user's configuration folder for the game: $PITCHSIDE_CONFIG_DIR when set, else
// $XDG_CONFIG_HOME/Pitchside, else ~/.config/Pitchside; empty when none can be named.
std::string configFolder();
// The path of the user's registry file (it may not exist).
std::string registryFilePath();

// The values of one key in registry text, in file order (a name given twice keeps its last
// value). False when the text has no section for the key.
bool registryParseKey(const std::string& text, RegistryRoot root, const std::string& subKey,
                      std::vector<RegistryValue>* values);
// Whether registry text is damaged (empty, holding bytes that are no text, stopping inside a
// line, or holding a line of none of the forms above), with the reason.
bool registryTextDamaged(const std::string& text, std::string* why);
// Opens a key of the user's registry file, seeding the file first when it does not exist. A
// damaged user file is renamed to "registry.ini.damaged" beside it and seeded again, and
// *repaired (when given) says so (it is left empty otherwise). False when the key cannot be opened
// (no file, or no section for it).
bool registryReadKey(RegistryRoot root, const std::string& subKey,
                     std::vector<RegistryValue>* values, std::string* repaired = nullptr);

} // namespace port
