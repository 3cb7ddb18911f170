/*
 * Turns the option settings into one escaped KEY=VALUE text and applies such a text back to the
 * settings database. BuildText produces the text for the defaults, the saved copy and the user's
 * file; ApplyText and LoadUserFile let a GuiNativeRequest split it and pass pairs to applyPair,
 * which writes each by the type its key has at that moment. The snapshots, the working text and
 * the bound flag share one static Store. SaveDefaults and Save must have run before
 * ResetToDefaults and Restore have a text to apply.
 */
#include "frontend/natives/options_natives.h"

#include "audio/audio.h"
#include "audio/music/music_player.h"
#include "frontend/game_state_queries.h"
#include "frontend/native_table.h"
#include "pres/camera_control.h"
#include "platform/error.h"
#include "port/os/registry.h"
#include "pres/match_pres_services.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace options_natives_detail {

// The field text is BuildText's working buffer and is overwritten by each call; defaults and saved
// are separate copies that outlast it.
struct Store {
    std::string text;
    std::string defaults;
    std::string saved;
    bool callbacksBound = false;
};
// Built on the first call, so its use does not depend on the order in which static objects are
// initialised.
Store& store() {
    static Store s;
    return s;
}
SettingsDatabase& db() {
    return SettingsDatabase::Instance();
}

// A float is cut towards zero (2.9 gives 2, -2.9 gives -2). A type other than int and float gives
// 0, which is why onCamera reads such values through the database.
int intOf(SettingsValue value, int type) {
    if (type == SETTINGS_TYPE_FLOAT) return int(value.f);
    return type == SETTINGS_TYPE_INT ? value.i : 0;
}
// The volume is read back by key instead of from the passed value, so this relies on the database
// holding the new value when the callback runs. The other volume callbacks that act do the same.
int onCommentaryVolume(const char* key, SettingsValue, int) {
    AUDIO_setCommentaryVolume(db().GetInt(key));
    return 0;
}
int onGameSfxVolume(const char* key, SettingsValue, int) {
    AUDIO_setSfxVolume(db().GetInt(key));
    return 0;
}
// The menus' own effects read their volume when they play.
int onMenuSfxVolume(const char*, SettingsValue, int) {
    return 0;
}
int onMusicVolume(const char* key, SettingsValue, int) {
    Audio::MusicPlayer::Instance().SetBaseLevel(db().GetInt(key));
    return 0;
}
int onSfxMix(const char*, SettingsValue, int) {
    AUDIO_applySfxMix();
    return 0;
}
// An int or float comes from the passed value; for another type the database's int reading of the
// key decides.
int onCamera(const char* key, SettingsValue value, int type) {
    const int scheme = type == SETTINGS_TYPE_INT || type == SETTINGS_TYPE_FLOAT ? intOf(value, type)
                                                                                : db().GetInt(key);
    // Writing the scheme already in use leaves the camera untouched.
    if (scheme != CAMERA_getScheme()) CAMERA_setScheme(scheme);
    return 0;
}

// BindOptionCallbacks walks this table, so a key added here is also reset to the int 0 when the
// callbacks are bound.
const struct {
    const char* key;
    SettingsDatabase::WriteCallback callback;
} kOptionCallbacks[] = {
    {"OPTIONS/COMMENTARYVOLUME", &onCommentaryVolume},
    {"OPTIONS/GAMESFXVOLUME", &onGameSfxVolume},
    {"OPTIONS/MENUSFXVOLUME", &onMenuSfxVolume},
    {"OPTIONS/MUSICVOLUME", &onMusicVolume},
    {"OPTIONS/SFXMIX", &onSfxMix},
    {"OPTIONS/CAMERA", &onCamera},
};

// SaveDefaults and SaveUserFile have BuildText leave these keys out, so resetting to the defaults
// does not change them.
bool isVideoKey(const char* key) {
    return std::strcmp(key, "OPTIONS/PAL60") == 0 ||
           std::strcmp(key, "OPTIONS/PROGRESSIVE_SCAN") == 0;
}

// The text of a key's value as the store renders it, whatever its length.
std::string valueText(const char* key) {
    // Strings skip the buffer below, which has room for only 63 characters and the terminator. A
    // null string reads as empty.
    if (db().GetType(key) == SETTINGS_TYPE_STRING) {
        const char* s = db().GetString(key);
        return s ? s : "";
    }
    char buffer[64];
    db().FormatValue(key, buffer, int(sizeof buffer));
    return buffer;
}

// EscapeResultValue changes its argument in place, so it works on a copy and the caller's text
// stays as it was.
std::string escaped(const std::string& text) {
    SYSTEM::STRING s(text.c_str());
    EscapeResultValue(s);
    return s.c_str();
}

// The terminating zero also gives -1; unescaped relies on that to stop at the end of the text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// "%XX" back to its byte; a "%" not followed by two hex digits stays as it is.
std::string unescaped(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        // For "%41" hi is 4 and lo is 1, giving 4 * 16 + 1 = 65, the letter "A", and p skips the
        // two digits. The second digit is looked at only when the first is valid, so a text ending
        // in "%" or "%4" is not read past its terminator.
        const int hi = p[0] == '%' ? hexDigit(p[1]) : -1;
        const int lo = hi >= 0 ? hexDigit(p[2]) : -1;
        if (lo >= 0) {
            out += char(hi * 16 + lo);
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

// Both sides are escaped before joining, so an "&" or "=" inside a value cannot be taken for a
// separator. The first pair gets no leading "&".
void appendPair(std::string& text, const char* key, const std::string& value) {
    if (!text.empty()) text += '&';
    text += escaped(key);
    text += '=';
    text += escaped(value);
}

// A decimal number from the start of the text: white space, a sign, digits (0 without any).
int leadingInt(const char* text) {
    return int(std::strtol(text, nullptr, 10));
}
// "-5" and "5 a" count as numbers; "-", "+5" and " 5" do not. The cast is needed because isdigit
// is undefined for negative char values.
bool startsWithNumber(const char* text) {
    const char* p = text[0] == '-' ? text + 1 : text;
    return std::isdigit(static_cast<unsigned char>(*p)) != 0;
}

// The request has already decoded the value (once: a saved "%41" is the text "%41"); only the
// name comes as it was written.
void applyPair(const char* rawKey, const char* value) {
    // Decoding comes before upper-casing so that escaped letters are raised too:
    // "options%2fcamera" becomes "OPTIONS/CAMERA".
    std::string key = unescaped(rawKey);
    for (char& c : key)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (key.empty()) return;
    // The type the key already has picks the setter, so "7.9" written to an int key stores 7 and
    // the key stays an int.
    switch (db().GetType(key.c_str())) {
    case SETTINGS_TYPE_STRING:
        db().SetString(key.c_str(), value);
        break;
    case SETTINGS_TYPE_INT:
        db().SetInt(key.c_str(), leadingInt(value));
        break;
    case SETTINGS_TYPE_FLOAT:
        // Floats are saved with four decimals; they come back as they went.
        db().SetFloat(key.c_str(), std::strtof(value, nullptr));
        break;
    case SETTINGS_TYPE_NONE:
        // The key does not exist yet, so the value decides its type: "-3" creates the int -3,
        // "1.5" the int 1, and "high" a string.
        if (startsWithNumber(value))
            db().SetInt(key.c_str(), leadingInt(value));
        else
            db().SetString(key.c_str(), value);
        break;
    default:
        break; // function and pointer keys are not the options' to change
    }
}

} // namespace options_natives_detail

void OptionsStore::BindOptionCallbacks() {
    using namespace options_natives_detail;
    for (const auto& option : kOptionCallbacks) {
        // The int 0 is written before the callback is attached, so on the first binding this reset
        // does not run the option's own callback.
        db().SetInt(option.key, 0);
        db().SetWriteCallback(option.key, option.callback);
        db().SetReadCallback(option.key, nullptr);
    }
    store().callbacksBound = true;
}

bool OptionsStore::CallbacksBound() {
    using namespace options_natives_detail;
    return store().callbacksBound;
}

// The returned reference is to the shared buffer, so a caller that needs the text beyond the next
// call must copy it, as the callers here do.
const std::string& OptionsStore::BuildText(bool excludeVideoKeys, bool allFamilies) {
    using namespace options_natives_detail;
    // In season mode the season holds its own difficulty and half length; the user's are the
    // values kept when it began.
    const bool season = GuiIsInSeasonMode();
    std::string& text = store().text;
    text.clear();
    static const char* const kFamilies[] = {"OPTIONS*", "ACCOMP*", "UNLOCK*"};
    // Without allFamilies only the first entry is walked, so "OPTIONS*" has to stay first in the
    // list.
    for (int f = 0; f < (allFamilies ? 3 : 1); ++f) {
        SettingsDatabase::KeyIterator keys(kFamilies[f]);
        while (const char* key = keys.Next()) {
            if (excludeVideoKeys && isVideoKey(key)) continue;
            std::string value = valueText(key);
            // If the season plays at difficulty 3 and the kept value is 1, the text says 1. Each
            // text built during a season, the user's file included, thus carries the user's own
            // choice.
            if (season && std::strcmp(key, "OPTIONS/DIFFICULTY_LEVEL") == 0)
                value = std::to_string(db().GetInt("OPTIONS/PREVIOUS_DIFFICULTY"));
            else if (season && std::strcmp(key, "OPTIONS/HALF_LENGTH") == 0)
                value = std::to_string(db().GetInt("OPTIONS/PREVIOUS_HALF_LENGTH"));
            appendPair(text, key, value);
        }
    }
    return text;
}

void OptionsStore::SaveDefaults() {
    using namespace options_natives_detail;
    store().defaults = BuildText(true, false);
}

void OptionsStore::Save() {
    using namespace options_natives_detail;
    // A local copy takes the two extra keys, which belong to none of the three families, without
    // adding them to the shared buffer.
    std::string text = BuildText(false, true);
    appendPair(text, "GUI/NEW_ACCOMP", std::to_string(db().GetInt("GUI/NEW_ACCOMP")));
    appendPair(text, "LIGHTING", std::to_string(db().GetInt("LIGHTING")));
    store().saved = text;
}

void OptionsStore::Restore() {
    using namespace options_natives_detail;
    // The saved copy is not cleared, so it can be applied again until the next Save replaces it.
    if (!store().saved.empty()) ApplyText(store().saved);
}

void OptionsStore::ResetToDefaults() {
    using namespace options_natives_detail;
    // The resolution is set after the text because the defaults may hold "OPTIONS/RESOLUTION"
    // themselves; the later write wins. It is also set when no defaults were kept.
    ApplyText(store().defaults);
    if (db().Exists("OPTIONS/DEFAULTRESOLUTION"))
        db().SetInt("OPTIONS/RESOLUTION", db().GetInt("OPTIONS/DEFAULTRESOLUTION"));
}

void OptionsStore::ApplyText(const std::string& text) {
    using namespace options_natives_detail;
    if (text.empty()) return;
    // The prefix gives the text the form of a native call with arguments, so the request parser
    // does the splitting and decodes the values. Pairs are applied in index order.
    const std::string call = "OPTIONS?" + text;
    GuiNativeRequest request(call.c_str());
    for (int k = 0; k < request.filledCount(); ++k)
        applyPair(request.ArgName(k), request.Value(k));
}

void OptionsStore::ClearUnlocks() {
    using namespace options_natives_detail;
    SettingsDatabase::KeyIterator keys("UNLOCK*");
    // Only keys that already exist as ints are written, so the set of keys being walked does not
    // change during the loop.
    while (const char* key = keys.Next())
        if (db().GetType(key) == SETTINGS_TYPE_INT) db().SetInt(key, 0);
}

bool OptionsStore::SaveUserFile(const std::string& path, std::string* error) {
    using namespace options_natives_detail;
    namespace fs = std::filesystem;
    if (path.empty()) {
        if (error) *error = "no configuration folder to keep the options in";
        return false;
    }
    std::error_code ec;
    const fs::path target(path);
    // The error code is not examined here: if the folder could not be made, opening the file below
    // fails and is reported there.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    const std::string text = BuildText(true, false);
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // LoadUserFile takes this final line end as the sign that the whole line was written.
        out << text << '\n';
        // Closing flushes the buffered bytes, so a failure such as a full disk may show only now;
        // the stream must be tested after it.
        out.close();
        if (!out) {
            fs::remove(temporary, ec);
            if (error) *error = "cannot write " + temporary;
            return false;
        }
    }
    // The old file stays in place until this rename. Success clears the error code, so an earlier
    // failure to create folders is not mistaken for one here.
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        if (error) *error = "cannot replace " + path;
        return false;
    }
    return true;
}

bool OptionsStore::LoadUserFile(const std::string& path, std::string* error) {
    using namespace options_natives_detail;
    std::error_code ec;
    // An empty path, as UserFilePath gives without a configuration folder, counts as no options
    // and is no error.
    if (path.empty() || !std::filesystem::exists(path, ec)) return true;
    std::ifstream in(path, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    // A stream that did not open is neither good nor at its end, so it is caught here. An empty
    // file marks only the stringstream as failed and goes on to the damage checks.
    if (!in.good() && !in.eof()) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::string text = whole.str();
    // The file is written whole as one line of pairs ending with a line end: one that is empty,
    // stops inside its line or holds bytes that are no text was damaged. It is set aside beside
    // itself, nothing of it is taken, and it is written again from the defaults.
    const char* why =
        text.empty()                           ? "it is empty"
        : text.find('\0') != std::string::npos ? "it holds zero bytes"
        : std::any_of(text.begin(), text.end(),
                      [](char c) {
                          // Bytes from 0x80 up are accepted, so UTF-8 letters do not count as
                          // damage. The cast keeps them from comparing as negative numbers.
                          const auto u = static_cast<unsigned char>(c);
                          return (u < 0x20 && c != '\n' && c != '\r' && c != '\t') || u == 0x7F;
                      })
            ? "it holds bytes that are no text"
        : text.back() != '\n' ? "it stops inside its line"
                              : nullptr;
    if (why) {
        const std::string aside = path + ".damaged";
        std::filesystem::rename(path, aside, ec);
        std::string written;
        // The rewrite is tried only once the damaged file has been moved, so a file that cannot be
        // moved is not overwritten. None of its pairs has been applied, so the current settings
        // are what gets written.
        const bool rewritten = !ec && SaveUserFile(path, &written);
        if (error)
            *error = path + " was damaged (" + why + "): " +
                     (ec ? "it cannot be set aside, and is left as it is"
                         : "it is kept as " + aside +
                               (rewritten ? " and written again from the defaults"
                                          : ", and the defaults cannot be written: " + written));
        return false;
    }
    // A file of nothing but line ends becomes empty here and reads as no options.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty()) return true;
    const std::string call = "OPTIONS?" + text;
    GuiNativeRequest request(call.c_str());
    int foreign = 0;
    for (int k = 0; k < request.filledCount(); ++k) {
        // The file is the user's to edit: it sets options, never the game's other settings.
        if (std::strncmp(request.ArgName(k), "OPTIONS/", 8) != 0 ||
            isVideoKey(request.ArgName(k))) {
            // A foreign entry does not stop the loop: the remaining options are still applied, so
            // a false result at the end does not mean that nothing changed.
            ++foreign;
            continue;
        }
        applyPair(request.ArgName(k), request.Value(k));
    }
    if (foreign > 0 && error)
        *error = path + ": " + std::to_string(foreign) + " entries that are not options left out";
    return foreign == 0;
}

// Without a folder the empty path makes SaveUserFile fail with a message and LoadUserFile succeed
// without reading.
std::string OptionsStore::UserFilePath() {
    const std::string folder = port::configFolder();
    return folder.empty() ? std::string() : folder + "/options.txt";
}

const std::string& OptionsStore::Defaults() {
    using namespace options_natives_detail;
    return store().defaults;
}
const std::string& OptionsStore::Saved() {
    using namespace options_natives_detail;
    return store().saved;
}

// Only the Store is renewed; the settings and the callbacks already attached in the database stay.
void OptionsStore::ResetForTests() {
    using namespace options_natives_detail;
    store() = Store();
}

namespace options_natives_detail {
// The options screen's "Save": the user's options kept for the next runs.
void saveUserOptions(const GuiNativeRequest&) {
    std::string error;
    const std::string path = OptionsStore::UserFilePath();
    if (OptionsStore::SaveUserFile(path, &error))
        PRINT_printf("GUI - options saved to %s\n", path.c_str());
    else
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - the options were not saved: %s\n", error.c_str());
}
const GuiCommandRegistration gSaveUserOptions("options_save", &saveUserOptions);
} // namespace options_natives_detail

void GuiSaveOnlineOptions() {
    using namespace options_natives_detail;
    OptionsStore::Save();
    // This key is in none of the families Save collects, so a later Restore does not touch it.
    db().SetInt("MAINMENU_RELOAD_OPTIONS", 1);
}
void GuiRestoreOnlineOptions() {
    using namespace options_natives_detail;
    OptionsStore::Restore();
}
void GuiResetOptionsToDefaults() {
    using namespace options_natives_detail;
    OptionsStore::ResetToDefaults();
}
