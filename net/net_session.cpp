/*
 * Brings the machines of a network game to one common starting point: the same program and data,
 * the same random seed and the same match settings. The full path checks the peers, shares the
 * seed, exchanges the settings and then installs the comm callbacks, stopping at the first step
 * that fails. Questions about all machines are gathered by the host, and its answer goes back out
 * as one block; settings travel one block each. The blocks carry values without naming what they
 * are, so the machines must make the same calls in the same order. Results land in the settings
 * database, which later steps read again.
 */
#include "net/net_session.h"

#include "net/comm.h"
#include "net/comm_layer.h"
#include "net/input_comm.h"
#include "platform/byte_order.h"
#include "platform/maths.h"
#include "port/os/clock.h"
#include "port/os/file.h"
#include "port/os/process.h"
#include "system/data_paths.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "ui/runtime/vex_random.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace net_session_detail {

// Starts empty, so each hook is tested for null before it is called.
NetSessionHooks gHooks{};

SettingsDatabase& sessionSettings() {
    return SettingsDatabase::Instance();
}

// One block of an exchange, little-endian on the wire whatever the machine.
bool exchangeInt(const char* key, bool hostSends) {
    // Both sides load their own value, but the sender's is the one that stays: the exchange
    // overwrites the buffer on the receiver. 0x01020304 goes out as the bytes 04 03 02 01. If the
    // exchange fails, the setting keeps its old value.
    const uint32_t value = uint32_t(sessionSettings().GetInt(key));
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    if (!COMM_exchangeBlock(bytes, 4, hostSends)) return false;
    const uint32_t taken = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                           uint32_t(bytes[3]) << 24;
    sessionSettings().SetInt(key, int32_t(taken));
    return true;
}

// Sends a fixed block of 64 bytes whatever the text's length, so a text holds at most 63
// characters. The buffer is zeroed first, which keeps stray stack bytes off the wire. The sender
// stores its text back as well, so a longer one is cut on its side too and both machines hold the
// same.
bool exchangeText(const char* key, bool hostSends) {
    char text[64] = {};
    std::snprintf(text, sizeof text, "%s", sessionSettings().GetStringDefault(key, ""));
    if (!COMM_exchangeBlock(text, sizeof text, hostSends)) return false;
    text[sizeof text - 1] = 0; // whatever the other machine sent, the text ends inside the block
    sessionSettings().SetString(key, text);
    return true;
}

// Returns true once the command reports that the machines have met. The name serves the failure
// message alone and takes no part in the matching.
bool barrier(const char* what) {
    if (CommCommand(16, nullptr, 0)) return true;
    std::printf("Network session: the machines did not meet at the %s barrier\n", what);
    return false;
}

// ---- The data check ----

// Mixes a word into a 64-bit hash (a multiply-xorshift step: fast, and every input bit reaches
// every output bit).
uint64_t mix(uint64_t h, uint64_t w) {
    h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 33);
}

// Takes whole 8-byte words first, then the 0 to 7 bytes left over as one last word. The length's
// low byte sits in that word's top byte, which the tail can never reach, so trailing zero bytes
// still change the hash. For n = 11 there is one full word, then three bytes at shifts 0, 8 and
// 16, with 11 in bits 56 to 63. Empty input still mixes in one zero word.
uint64_t mixBytes(uint64_t h, const uint8_t* bytes, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // The copy allows a word to be read at any alignment.
        std::memcpy(&w, bytes + i, 8);
        h = mix(h, w);
    }
    uint64_t tail = 0;
    for (size_t k = 0; i < n; ++i, ++k)
        tail |= uint64_t(bytes[i]) << (8 * k);
    return mix(h, tail ^ (uint64_t(n) << 56));
}

uint64_t mixText(uint64_t h, const std::string& text) {
    return mixBytes(h, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Lowers the name but not the ending, so the ending must be passed in lower case: "Game.INI"
// matches ".ini". The cast matters because tolower is undefined for negative char values.
bool lowerEnds(const std::string& name, const char* end) {
    const size_t n = std::strlen(end);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != end[i])
            return false;
    return true;
}

// The data set's files under a folder (recursively), as paths relative to the root.
void listFiles(const std::string& root, const std::string& folder, bool recurse,
               std::vector<std::string>& out) {
    // A folder that cannot be opened adds no files and raises no error; its absence shows in the
    // data check through the missing names and the smaller file count.
    port::FolderSearch* search = port::folderOpen((root + folder).c_str());
    if (!search) return;
    port::FolderEntry entry;
    while (port::folderNext(search, &entry)) {
        const std::string path = folder + entry.name;
        if (entry.folder) {
            if (recurse) listFiles(root, path + "/", true, out);
            continue;
        }
        // Beside the data folders the data set is its settings and picture files; the program,
        // libraries and build files share the folder and are no part of it.
        if (recurse || lowerEnds(path, ".ini") || lowerEnds(path, ".fsh") ||
            lowerEnds(path, ".shd") || lowerEnds(path, ".dat") || lowerEnds(path, ".big"))
            out.push_back(path);
    }
    port::folderClose(search);
}

// Continues the hash h over a file's contents. A file that cannot be opened mixes in a fixed
// marker, while an empty one leaves h as it was, so the two differ.
uint64_t hashFile(uint64_t h, const std::string& path) {
    const port::FileHandle f =
        port::fileOpen(path.c_str(), port::kFileRead | port::kFileSequential);
    if (f == port::kNoFile) return mix(h, 0xDEAD);
    // The buffer size is part of the result: mixBytes closes each read with a tail word, so a file
    // longer than 64 KB hashes differently if it is split elsewhere. Changing the size changes the
    // data check, and machines with different sizes would refuse each other.
    std::vector<uint8_t> buffer(1 << 16);
    int64_t got;
    while ((got = port::fileRead(f, buffer.data(), buffer.size())) > 0)
        h = mixBytes(h, buffer.data(), size_t(got));
    port::fileClose(f);
    return h;
}

// Hashes names relative to the root, so two machines may keep the same data set in different
// folders and still agree. Mixing the name before the contents makes a renamed file count as a
// difference.
uint64_t computeDataCheck() {
    std::string root = DATAPATH_getFolder(DATAPATH_INSTALL);
    if (!root.empty() && root.back() != '/') root += '/';
    std::vector<std::string> files;
    listFiles(root, "", false, files);
    listFiles(root, "data/", true, files);
    listFiles(root, "alocale/", true, files);
    // Folder listings come in no fixed order, and the hash depends on order; without the sort,
    // equal data sets could give different checks.
    std::sort(files.begin(), files.end());
    uint64_t h = 0x50697463685369ull;
    for (const std::string& f : files) {
        h = mixText(h, f);
        h = hashFile(h, root + f);
    }
    return mix(h, files.size());
}

// ---- The machines' check ----

constexpr int kRevisionBytes = 64;
// 64 + 8 + 4 = 76 bytes, so a verdict takes 12 + 2 * 76 = 164. putCheck and getCheck rely on this
// same layout.
constexpr int kCheckBytes = kRevisionBytes + 8 + 4;
// The host's verdict: agreement, the machine that differs, what differs, then the host's check
// and that machine's.
constexpr int kVerdictBytes = 12 + 2 * kCheckBytes;
// Bits that may be combined: 3 means that both program and data differ.
enum : uint32_t { DIFFERS_PROGRAM = 1, DIFFERS_DATA = 2, DIFFERS_SETTINGS = 4 };
// How long the host gathers the others' checks (the comm layer's own limit for a transfer).
constexpr uint64_t kGatherNs = 30ull * 1000000000ull;

// What one machine states about itself. Bit i of present says that optional run setting i exists
// there.
struct Check {
    char revision[kRevisionBytes] = {};
    uint64_t data = 0;
    uint32_t present = 0;
};

// Records whether the optional settings exist, not their values; those are taken from the host
// later, in NETSESSION_exchangeMatchSettings. With just the second one given, present is 2. A
// revision longer than 63 characters is cut, so a difference beyond that point goes unseen.
Check ownCheck() {
    Check c;
    std::snprintf(c.revision, sizeof c.revision, "%s", NETSESSION_programRevision());
    c.data = NETSESSION_dataCheck();
    for (int i = 0; i < NETSESSION_OPTIONAL_RUN_SETTINGS; ++i)
        if (sessionSettings().Exists(NETSESSION_optionalRunSettings[i])) c.present |= 1u << i;
    return c;
}

// Writes kCheckBytes bytes at out, the 64-bit hash as its low word and then its high word.
// getCheck must read the same order.
void putCheck(uint8_t* out, const Check& c) {
    std::memcpy(out, c.revision, kRevisionBytes);
    BYTES_putLe32(out + kRevisionBytes, uint32_t(c.data));
    BYTES_putLe32(out + kRevisionBytes + 4, uint32_t(c.data >> 32));
    BYTES_putLe32(out + kRevisionBytes + 8, c.present);
}

Check getCheck(const uint8_t* in) {
    Check c;
    std::memcpy(c.revision, in, kRevisionBytes);
    c.revision[kRevisionBytes - 1] = 0; // whatever came, the text ends inside its field
    c.data = uint64_t(BYTES_getLe32(in + kRevisionBytes)) |
             uint64_t(BYTES_getLe32(in + kRevisionBytes + 4)) << 32;
    c.present = BYTES_getLe32(in + kRevisionBytes + 8);
    return c;
}

// Zero means that the two machines may play together. The revisions are compared as text, which
// needs both to be terminated; ownCheck and getCheck see to that.
uint32_t differences(const Check& a, const Check& b) {
    uint32_t d = 0;
    if (std::strcmp(a.revision, b.revision) != 0) d |= DIFFERS_PROGRAM;
    if (a.data != b.data) d |= DIFFERS_DATA;
    if (a.present != b.present) d |= DIFFERS_SETTINGS;
    return d;
}

// Turns the bits back into names for the message: 3 gives "HALF_SECONDS, AUTOSMOKE_90MIN". Bits
// beyond the known settings are passed over.
std::string settingsText(uint32_t present) {
    std::string text;
    for (int i = 0; i < NETSESSION_OPTIONAL_RUN_SETTINGS; ++i) {
        if (!(present & (1u << i))) continue;
        if (!text.empty()) text += ", ";
        text += NETSESSION_optionalRunSettings[i];
    }
    return text.empty() ? "none of them" : text;
}

// A difference in program or data is reported first, and differing settings are named only when
// both of those agree. The line goes to the error stream and to the normal output.
void sayRefused(int machine, uint32_t what, const Check& host, const Check& other) {
    char line[512];
    if (what & (DIFFERS_PROGRAM | DIFFERS_DATA)) {
        std::snprintf(line, sizeof line,
                      "Network game refused: machine %d runs %s on data set %016llx, the host "
                      "runs %s on data set %016llx: machines play together only with the same "
                      "program and data",
                      machine, other.revision, static_cast<unsigned long long>(other.data),
                      host.revision, static_cast<unsigned long long>(host.data));
    } else {
        std::snprintf(line, sizeof line,
                      "Network game refused: machine %d gives %s and the host gives %s of the "
                      "settings %s, %s: every machine must give the same",
                      machine, settingsText(other.present).c_str(),
                      settingsText(host.present).c_str(), NETSESSION_optionalRunSettings[0],
                      NETSESSION_optionalRunSettings[1]);
    }
    std::fprintf(stderr, "%s\n", line);
    std::printf("%s\n", line);
}

using CheckBlock = std::array<uint8_t, kCheckBytes>;

// Fills blocks and ids in order of arrival, so ids[i] tells whose check blocks[i] is; both arrays
// need room for expected entries. The time limit covers the whole gathering and does not restart
// with each block. It returns false when the limit passes or the network game ends, and the arrays
// may then be partly filled.
bool gatherOthers(int expected, CheckBlock* blocks, int* ids) {
    const uint64_t deadline = port::clockNowNs() + kGatherNs;
    int got = 0;
    while (got < expected) {
        uint8_t buffer[kCheckBytes];
        int link = -1, sender = -1;
        if (COMM_takeBlockFrom(1, buffer, sizeof buffer, &link, &sender)) {
            std::memcpy(blocks[got].data(), buffer, sizeof buffer);
            ids[got++] = sender;
            continue;
        }
        if (!COMM_isNetworkGame() || port::clockNowNs() > deadline) return false;
        COMM_waitForPeers(20);
    }
    return true;
}

} // namespace net_session_detail

using namespace net_session_detail;

// Copies the table, so the caller need not keep its own alive. Null clears all hooks.
void NETSESSION_setHooks(const NetSessionHooks* hooks) {
    gHooks = hooks ? *hooks : NetSessionHooks{};
}

const NetSessionHooks& NETSESSION_hooks() {
    return gHooks;
}

// The order here fixes the bits of Check::present, so it must be the same on all machines. A
// further name also needs the count raised and the text in sayRefused extended, since that spells
// out the first two entries.
const char* const NETSESSION_optionalRunSettings[] = {"HALF_SECONDS", "AUTOSMOKE_90MIN"};

// Reads and hashes the whole data set on the first call, which can take a while, and answers from
// memory afterwards. Files changed later in the run are not noticed. A separate flag marks the
// work as done, because any hash value, zero included, is a possible result.
uint64_t NETSESSION_dataCheck() {
    static bool done = false;
    static uint64_t check = 0;
    if (!done) {
        check = computeDataCheck();
        done = true;
    }
    return check;
}

// Writes at most 32 characters and the terminator, less when room is smaller. The setting wins
// over the system's host name, which is used when the setting is missing or empty.
void NETSESSION_machineName(char* out, size_t room) {
    if (!out || room == 0) return;
    const char* given = sessionSettings().GetStringDefault("ONLINE_MACHINE_NAME", "");
    const std::string name = given && *given ? std::string(given) : port::hostName();
    std::snprintf(out, room < 33 ? room : 33, "%s", name.c_str());
}

// Each other machine sends its check to the host, the host compares them with its own, and a
// single verdict goes back to all. True means that all checks were received and agreed. The call
// must run on all machines together, since each side waits for the other's part.
bool NETSESSION_checkPeers() {
    if (!COMM_isNetworkGame()) {
        std::printf("Network session: no other machine to check\n");
        return false;
    }
    const Check own = ownCheck();
    uint8_t verdict[kVerdictBytes] = {};
    if (!COMM_isHost()) {
        uint8_t block[kCheckBytes];
        putCheck(block, own);
        if (!CommCommand(20, block, sizeof block)) {
            std::printf("Network session: this machine's check did not reach the host\n");
            return false;
        }
    } else {
        const int others = CommCommand(12, nullptr, 0);
        // At least one entry keeps the sizes valid when the count of others is zero or negative;
        // gathered is then false and the entries are not read.
        std::vector<CheckBlock> blocks(size_t(std::max(others, 1)));
        std::vector<int> ids(size_t(std::max(others, 1)), -1);
        const bool gathered = others > 0 && gatherOthers(others, blocks.data(), ids.data());
        uint32_t differs = 0;
        int machine = -1;
        Check other = own;
        // Stops at the first machine that differs, so machine and other describe exactly that one
        // in the verdict. Further differing machines are not reported.
        for (int i = 0; gathered && i < others && !differs; ++i) {
            other = getCheck(blocks[size_t(i)].data());
            differs = differences(own, other);
            machine = ids[size_t(i)];
        }
        // A machine whose check never came cannot be vouched for either.
        BYTES_putLe32(verdict, gathered && !differs ? 0 : 1);
        BYTES_putLe32(verdict + 4, uint32_t(machine));
        // Zero beside a refusal tells the receivers that the checks did not all come, which
        // selects the other message below. If machine 2 differs in data alone, the three leading
        // words are 1, 2 and 2.
        BYTES_putLe32(verdict + 8, gathered ? differs : 0);
        putCheck(verdict + 12, own);
        putCheck(verdict + 12 + kCheckBytes, other);
        if (!gathered) std::printf("Network session: the other machines' checks did not come\n");
    }
    // The host gets here even when gathering failed, so that the waiting machines receive a
    // refusal instead of no answer.
    if (!COMM_exchangeBlock(verdict, sizeof verdict, true)) {
        std::printf("Network session: the host's verdict on the machines did not arrive\n");
        return false;
    }
    // The host reads its own verdict back through the same code, so all machines report and return
    // the same result.
    if (BYTES_getLe32(verdict) == 0) {
        std::printf("Network session: every machine runs %s on data set %016llx\n", own.revision,
                    static_cast<unsigned long long>(own.data));
        return true;
    }
    const uint32_t what = BYTES_getLe32(verdict + 8);
    if (what != 0)
        sayRefused(int(BYTES_getLe32(verdict + 4)), what, getCheck(verdict + 12),
                   getCheck(verdict + 12 + kCheckBytes));
    else
        std::printf("Network game refused: the host did not hear from every machine\n");
    return false;
}

// Returns the smallest value given by any machine, the same on each: 5, 3 and 7 give 3. Since -1
// also stands for failure, callers should pass values of zero or more to tell the two apart.
int NETSESSION_agreeMinimum(int value) {
    if (!COMM_isNetworkGame()) return -1;
    uint8_t bytes[4];
    BYTES_putLe32(bytes, uint32_t(value));
    if (!COMM_isHost()) {
        if (!CommCommand(20, bytes, sizeof bytes)) return -1;
    } else {
        const int others = CommCommand(12, nullptr, 0);
        const uint64_t deadline = port::clockNowNs() + kGatherNs;
        int lowest = value;
        for (int got = 0; got < others;) {
            uint8_t theirs[4];
            if (COMM_takeBlockFrom(1, theirs, sizeof theirs, nullptr, nullptr)) {
                lowest = std::min(lowest, int(BYTES_getLe32(theirs)));
                ++got;
                continue;
            }
            if (!COMM_isNetworkGame() || port::clockNowNs() > deadline) {
                // Leaves the loop but not the function: the -1 is still sent below, so the others
                // learn of the failure as well.
                lowest = -1;
                break;
            }
            COMM_waitForPeers(20);
        }
        BYTES_putLe32(bytes, uint32_t(lowest));
    }
    if (!COMM_exchangeBlock(bytes, sizeof bytes, true)) return -1;
    return int(BYTES_getLe32(bytes));
}

// Gives all machines the host's seed between two barriers: the first lines them up for the
// exchange, the second holds each back until the others have seeded too. If the last barrier
// fails, the result is false although the generators are already reseeded and seedOut is filled.
bool NETSESSION_shareSeed(uint32_t* seedOut) {
    CommCommand(17, nullptr, 0);
    if (!barrier("seed")) return false;
    // A seed given to the host is the match's: both machines play the match it names.
    SettingsDatabase& db = sessionSettings();
    // Each machine picks a seed, but the exchange replaces all but the host's, so a SIMRAND_SEED
    // given elsewhere has no effect. Drawing from the game's generator does no harm to agreement,
    // as it is reseeded just below.
    uint32_t seed =
        db.Exists("SIMRAND_SEED") ? uint32_t(db.GetInt("SIMRAND_SEED")) : GAMERAND_next();
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(seed >> (8 * i));
    if (!COMM_exchangeBlock(bytes, 4, true)) {
        std::printf("Network session: the host's random seed did not arrive\n");
        return false;
    }
    seed = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
    GAMERAND_seed(seed);
    RAND_seed(seed);
    VEX_seedRandom(seed);
    // Stored as a signed number, so a seed of 4294967295 reads back as -1; a cast to uint32_t
    // restores it.
    db.SetInt("NET/MATCH_SEED", int32_t(seed));
    std::printf("Network session: shared seed %u\n", seed);
    if (seedOut) *seedOut = seed;
    return barrier("seed");
}

// All machines must pass the same list, with equal order, kinds and sources, because a block does
// not say which setting it holds. On failure the settings already exchanged keep their new values.
bool NETSESSION_exchangeSettings(const NetSetting* settings, int count) {
    for (int i = 0; i < count; ++i) {
        const NetSetting& s = settings[i];
        const bool hostSends = s.source == NETSET_HOST;
        const bool ok =
            s.kind == NETSET_INT ? exchangeInt(s.key, hostSends) : exchangeText(s.key, hostSends);
        if (!ok) {
            std::printf("Network session: the setting %s could not be exchanged\n", s.key);
            return false;
        }
    }
    return true;
}

// Sets the integer entries found under "UNLOCK" to 0, so that unlocks held on one machine do not
// carry into the shared match.
void NETSESSION_clearUnlocks() {
    SettingsDatabase& db = sessionSettings();
    SettingsDatabase::KeyIterator keys;
    keys.Init("UNLOCK", &db);
    // Collected first: writing while walking could move the walk.
    char found[64][64];
    int n = 0;
    // The test on n comes before the copy and keeps it inside the 64 slots; n++ moves on only when
    // a key is stored.
    while (const char* key = keys.Next())
        if (db.GetType(key) == 2 && n < 64) std::snprintf(found[n++], sizeof found[0], "%s", key);
    for (int i = 0; i < n; ++i)
        db.SetInt(found[i], 0);
}

// Settles sides, player names and options in that order. With matchOptions false it ends after the
// first five options; with it true, the remaining options, the teams and the optional run settings
// follow. A false return can leave part of the settings already changed.
bool NETSESSION_exchangeMatchSettings(bool lan, bool matchOptions) {
    SettingsDatabase& db = sessionSettings();
    db.SetInt("IS_ONLINE_FLOW", 1);
    if (lan) db.SetInt("IS_PC_LAN_GAME", 1);
    // Each machine enters its own pick for both sides, and the exchange then keeps the right one.
    // Online, with team 5 at the host and 9 at the other machine, both end with home 5 and away 9.
    const int team = db.GetInt("OPTIONS/MYTEAM");
    const int league = db.GetInt("OPTIONS/MYLEAGUE");
    db.SetInt("ONLINE/HOMETEAM", team);
    db.SetInt("ONLINE/AWAYTEAM", team);
    db.SetInt("ONLINE/HOMELEAGUE", league);
    db.SetInt("ONLINE/AWAYLEAGUE", league);
    // On LAN every value is the host's; online the away side is the other machine's.
    const NetSettingSource away = lan ? NETSET_HOST : NETSET_OTHER;
    const NetSetting sides[] = {
        {"ONLINE/HOMETEAM", NETSET_INT, NETSET_HOST},
        {"ONLINE/HOMELEAGUE", NETSET_INT, NETSET_HOST},
        {"ONLINE/AWAYTEAM", NETSET_INT, away},
        {"ONLINE/AWAYLEAGUE", NETSET_INT, away},
    };
    if (!NETSESSION_exchangeSettings(sides, 4)) return false;
    if (!lan) {
        // Each machine names its own player: with no name given, the machine's own.
        const char* own = COMM_isHost() ? "HOME_PLAYER_NAME" : "AWAY_PLAYER_NAME";
        const char* given = db.GetStringDefault(own, "");
        if (!given || !*given) {
            char name[33];
            NETSESSION_machineName(name, sizeof name);
            db.SetString(own, name);
        }
        const NetSetting names[] = {
            {"HOME_PLAYER_NAME", NETSET_TEXT64, NETSET_HOST},
            {"AWAY_PLAYER_NAME", NETSET_TEXT64, NETSET_OTHER},
        };
        if (!NETSESSION_exchangeSettings(names, 2)) return false;
    }
    // Must come before the options are exchanged, so that whatever the hook restores is what gets
    // sent and is not put back over the agreed values.
    if (gHooks.restoreOptions) gHooks.restoreOptions();
    NETSESSION_clearUnlocks();
    // The order carries meaning: the first five go out in either case, the last six only with
    // matchOptions. A new entry must go into the right part, and the counts 11 and 5 below must
    // follow.
    const NetSetting options[] = {
        {"OPTIONS/HOME_AUTO_SWITCH_LEVEL", NETSET_INT, NETSET_HOST},
        {"OPTIONS/AWAY_AUTO_SWITCH_LEVEL", NETSET_INT, away},
        {"OPTIONS/WEATHER", NETSET_INT, NETSET_HOST},
        {"OPTIONS/WEATHER_RAW", NETSET_INT, NETSET_HOST},
        {"LIGHTING", NETSET_INT, NETSET_HOST},
        {"OPTIONS/HALF_LENGTH", NETSET_INT, NETSET_HOST},
        {"OPTIONS/DIFFICULTY_LEVEL", NETSET_INT, NETSET_HOST},
        {"OPTIONS/GAME_SPEED", NETSET_INT, NETSET_HOST},
        {"OPTIONS/INJURIES", NETSET_INT, NETSET_HOST},
        {"OPTIONS/OFFSIDE", NETSET_INT, NETSET_HOST},
        {"OPTIONS/BOOKINGS", NETSET_INT, NETSET_HOST},
    };
    if (!NETSESSION_exchangeSettings(options, matchOptions ? 11 : 5)) return false;
    if (!matchOptions) return true;
    // The teams of a match set up from the command line, and the settings given there that
    // shape it (every machine gives the same ones: NETSESSION_checkPeers).
    const NetSetting teams[] = {
        {"HOME_TEAM", NETSET_INT, NETSET_HOST},
        {"AWAY_TEAM", NETSET_INT, NETSET_HOST},
    };
    if (!NETSESSION_exchangeSettings(teams, 2)) return false;
    for (int i = 0; i < NETSESSION_OPTIONAL_RUN_SETTINGS; ++i) {
        const NetSetting run = {NETSESSION_optionalRunSettings[i], NETSET_INT, NETSET_HOST};
        // Each machine decides from its own database whether to exchange, so a setting present on
        // just one side would leave the two out of step. The comparison of present bits in the
        // peer check rules that out beforehand.
        if (db.Exists(run.key) && !NETSESSION_exchangeSettings(&run, 1)) return false;
    }
    return true;
}

// The check comes first, so machines that differ never get as far as sharing a seed or settings.
// The callbacks are installed only after everything is agreed. The closing line prints values read
// back after the exchange, which makes it useful for comparing the logs of two machines.
bool NETSESSION_agreeDirectMatch() {
    if (!NETSESSION_checkPeers()) return false;
    if (!NETSESSION_shareSeed()) return false;
    if (!NETSESSION_exchangeMatchSettings(false, true)) return false;
    if (gHooks.installCommCallbacks) gHooks.installCommCallbacks();
    SettingsDatabase& db = sessionSettings();
    std::printf("Network session: the match: team %d v team %d, home player %s, away player %s, "
                "difficulty %d, half length %d\n",
                db.GetInt("HOME_TEAM"), db.GetInt("AWAY_TEAM"),
                db.GetStringDefault("HOME_PLAYER_NAME", ""),
                db.GetStringDefault("AWAY_PLAYER_NAME", ""), db.GetInt("OPTIONS/DIFFICULTY_LEVEL"),
                db.GetInt("OPTIONS/HALF_LENGTH"));
    return true;
}
