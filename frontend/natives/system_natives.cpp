#include "frontend/natives/system_natives.h"

#include "frontend/native_table.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "platform/error.h"
#include "system/settings_database.h"

#include <cstring>

namespace system_natives_detail {

// The market's answers are read once and kept for the run: -1 not read yet.
int gKoreanOrRoa = -1;
int gRoa = -1;

bool (*gFrontEndActive)() = nullptr;

struct Message {
    SYSTEM::STRING text;
    int parameterCount = 0;
};
constexpr int kMessages = 16;
constexpr int kParameters = 64;
Message gMessages[kMessages];
int gMessageCount = 0;
int gMessageRead = 0;
SYSTEM::STRING gParameters[kParameters];
int gParameterCount = 0;
int gParameterRead = 0;

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

bool isoTypeIs(const char* a, const char* b) {
    const char* iso = settings().Exists("ISO_TYPE") ? settings().GetString("ISO_TYPE") : nullptr;
    if (!iso) return false;
    return std::strcmp(iso, a) == 0 || (b && std::strcmp(iso, b) == 0);
}

// Korea and the rest of Asia, as the first call found them.
bool inAsia() {
    return gIsKoreanOrROA() != 0;
}

SYSTEM::STRING currentTwoLetterCode() {
    return SYSTEM::STRING(LANG_getTwoLetterCode(LanguageManager::getLanguage()));
}

void appendPair(SYSTEM::STRING& text, const SYSTEM::STRING& name, const SYSTEM::STRING& value) {
    if (text.Length()) text.Append(SYSTEM::STRING("&"));
    SYSTEM::STRING n(name), v(value);
    EscapeResultValue(n);
    EscapeResultValue(v);
    text.Append(n);
    text.Append(SYSTEM::STRING("="));
    text.Append(v);
}

} // namespace system_natives_detail

using namespace system_natives_detail;

int GuiGetInt(SYSTEM::STRING key) {
    return settings().GetInt(key.c_str());
}

float GuiGetFloat(SYSTEM::STRING key) {
    return settings().GetFloat(key.c_str());
}

const char* GuiGetString(SYSTEM::STRING key) {
    const char* text = settings().GetString(key.c_str());
    return text ? text : "";
}

void GuiSetInt(SYSTEM::STRING key, int value) {
    settings().SetInt(key.c_str(), value);
}

void GuiSetFloat(SYSTEM::STRING key, float value) {
    settings().SetFloat(key.c_str(), value);
}

void GuiSetString(SYSTEM::STRING key, SYSTEM::STRING value) {
    settings().SetString(key.c_str(), value.c_str());
}

SYSTEM::STRING GuiGetLanguageString(int textId, const GuiCommaList& arguments) {
    SYSTEM::STRINGFORMAT format(LANG_getManager()->getText(textId));
    // Items beyond the list are the empty text.
    for (int k = 0; k < 6; ++k)
        format.ArgText(k < arguments.count() ? arguments.item(k) : "");
    return format.Result();
}

SYSTEM::STRING GuiGetLanguageString2(int textId, SYSTEM::STRING a, SYSTEM::STRING b,
                                     SYSTEM::STRING c, SYSTEM::STRING d, SYSTEM::STRING e) {
    SYSTEM::STRINGFORMAT format(LANG_getManager()->getText(textId));
    format.ArgString(a).ArgString(b).ArgString(c).ArgString(d).ArgString(e);
    return format.Result();
}

SYSTEM::STRING gLanguage() {
    const char* option = settings().GetString("OPTIONS/TEXT_LANGUAGE");
    const auto is = [option](const char* code) {
        return option && LANG_compareStrings(option, code) == 0;
    };
    if (is("FRE")) return SYSTEM::STRING("fr");
    if (is("GER")) return SYSTEM::STRING("de");
    if (inAsia()) return SYSTEM::STRING("ko");
    if (is("ENG") || settings().GetInt("TITLE_MODE") == 1) return SYSTEM::STRING("en");
    return SYSTEM::STRING("eu");
}

SYSTEM::STRING gRegion() {
    return inAsia() ? SYSTEM::STRING("ko") : currentTwoLetterCode();
}

SYSTEM::STRING gKeyboardLayout() {
    if (!inAsia()) return currentTwoLetterCode();
    return SYSTEM::STRING(gIsROA() ? "ko" : "en");
}

SYSTEM::STRING gPlatform() {
    return SYSTEM::STRING("PC");
}

SYSTEM::STRING minChars() {
    return LANG_getManager()->getText(2025);
}

int gIsKoreanOrROA() {
    if (gKoreanOrRoa < 0) gKoreanOrRoa = isoTypeIs("kor", "roa") ? 1 : 0;
    return gKoreanOrRoa;
}

int gIsROA() {
    if (gRoa < 0) gRoa = isoTypeIs("roa", nullptr) ? 1 : 0;
    return gRoa;
}

bool gGameInBE() {
    return gFrontEndActive ? !gFrontEndActive() : false;
}

void GuiGetFunctionList(GuiResultHandle& result) {
    GuiNativeTable& table = GUI_nativeTable();
    for (int i = 0; i < table.stored(); ++i)
        result.Element(i).SetText(table.SortedRow(i).name);
}

SYSTEM::STRING aplash_msg_dispatcher() {
    SYSTEM::STRING text;
    const int n = gMessageCount;
    for (int k = 0; k < n; ++k) {
        const Message& m = gMessages[gMessageRead];
        gMessageRead = (gMessageRead + 1) % kMessages;
        --gMessageCount;
        const SYSTEM::STRING index(k);
        SYSTEM::STRING name("aplash_msg");
        name.Append(index);
        appendPair(text, name, m.text);
        name = "aplash_nparams";
        name.Append(index);
        appendPair(text, name, SYSTEM::STRING(m.parameterCount));
        for (int j = 0; j < m.parameterCount && gParameterCount > 0; ++j) {
            SYSTEM::STRINGFORMAT paramName(SYSTEM::STRING("aplash_param{0}_{1}"));
            paramName.ArgInt(k).ArgInt(j);
            appendPair(text, paramName.Result(), gParameters[gParameterRead]);
            gParameterRead = (gParameterRead + 1) % kParameters;
            --gParameterCount;
        }
    }
    appendPair(text, SYSTEM::STRING("aplash_nmsgs"), SYSTEM::STRING(n));
    return text;
}

bool GuiCareerIsUnemployed() {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return false;
    DB::Query q = db->table("team_manager");
    DB::ResultSet* rs = q.execute();
    bool unemployed = false;
    if (rs) {
        if (rs->count() > 0) unemployed = rs->row(0).getInt("team_id") < 0;
        rs->release();
    }
    q.release();
    return unemployed;
}

bool GUI_postMessage(const char* text, int parameterCount, const char* const* parameters) {
    if (parameterCount < 0 || gMessageCount >= kMessages ||
        gParameterCount + parameterCount > kParameters) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - the menus' message queue is full: \"%s\" is not posted\n",
                      text ? text : "");
        return false;
    }
    Message& m = gMessages[(gMessageRead + gMessageCount) % kMessages];
    m.text = text ? text : "";
    m.parameterCount = parameterCount;
    ++gMessageCount;
    for (int j = 0; j < parameterCount; ++j) {
        gParameters[(gParameterRead + gParameterCount) % kParameters] =
            parameters && parameters[j] ? parameters[j] : "";
        ++gParameterCount;
    }
    return true;
}

void GUI_resetSystemNatives() {
    gKoreanOrRoa = gRoa = -1;
    gMessageCount = gMessageRead = gParameterCount = gParameterRead = 0;
}

bool GUI_isFrontEndActive() {
    return gFrontEndActive ? gFrontEndActive() : true;
}

void GUI_setFrontEndActiveQuery(bool (*query)()) {
    gFrontEndActive = query;
}
