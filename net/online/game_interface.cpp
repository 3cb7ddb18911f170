/*
 * Carries the lobby page's calls to the rest of the online code. Most of what the page sets goes
 * to the matchmaking state, while the key and server names go to the connection set-up and the
 * tournament flag to the settings database. Texts the page asks for are converted to UTF-16, kept
 * in a cache slot and copied out. Play moves the session on and sets the matchmaking status to
 * PLAY, without which FEB_setUpOnlineMatch does nothing, so roles, teams and peer address must be
 * set before that function runs.
 */
#include "net/online/game_interface.h"

#include "gamedb/language_services.h"
#include "net/comm.h"
#include "net/connection_setup.h"
#include "net/online/browser_host.h"
#include "net/online/matchmaking.h"
#include "system/settings_database.h"
#include "system/text_conversion.h"

#include <cstdio>

namespace game_interface_detail {

SettingsDatabase& db() {
    return SettingsDatabase::Instance();
}
// fputs adds no line end, so the texts passed in carry their own.
void log(const char* text) {
    std::fputs(text, stdout);
}

// Cache slots of the texts the object keeps.
enum Slot {
    // The slots index cached_, whose size kCachedTexts (13) must equal the number of names here:
    // SLOT_LEAGUES is 0 and SLOT_SERVER 12. A new slot needs a larger kCachedTexts, or its writes
    // land past the array.
    SLOT_LEAGUES,
    SLOT_TEAMS,
    SLOT_PLAYER_IP,
    SLOT_MY_ID,
    SLOT_OPPONENT_ID,
    SLOT_PEER_IP,
    SLOT_PEER_LOCAL_IP,
    SLOT_LANGUAGE,
    SLOT_INSTALL_LANGUAGE,
    SLOT_USER_NAME,
    SLOT_OPPONENT_NAME,
    SLOT_KEY,
    SLOT_SERVER,
};

} // namespace game_interface_detail

// Decodes UTF-8 into UTF-16 units; a null pointer gives an empty text.
std::u16string ONLINE_utf16(const char* utf8) {
    std::u16string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
    while (*p) {
        uint32_t c = *p++;
        // The number of continuation bytes the lead byte announces.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Strips the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two
        // or three more bytes. E2 82 AC starts as 0x02 and ends as 0x20AC.
        if (more) c &= 0x3Fu >> more;
        // Stops at the first byte that is no continuation, the terminator included, so a sequence
        // cut short never reads past the end of the text.
        for (; more > 0 && (*p & 0xC0) == 0x80; --more)
            c = (c << 6) | (*p++ & 0x3F);
        // Values beyond 16 bits need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
        // 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// The reverse of ONLINE_utf16, used for the key, server names, player ids and names.
std::string ONLINE_utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // Joins a high surrogate with the low one after it and steps over both: 0xD83D 0xDE00
        // becomes 0x1F600. A surrogate without its partner is passed to the encoder as it stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        char bytes[4];
        char* end = bytes;
        Utf8EncodeCodePoint(&end, c);
        out.append(bytes, size_t(end - bytes));
    }
    return out;
}

CFEBGameInterface::CFEBGameInterface() {
    game_interface_detail::log("CFEBGameInterface::CFEBGameInterface()\n");
    // The song callback is held outside this object, so one registered through an earlier object
    // would still be called if it were not cleared here.
    FEB_setSongCallback(nullptr);
}

CFEBGameInterface::~CFEBGameInterface() {
    game_interface_detail::log("CFEBGameInterface::~CFEBGameInterface()\n");
}

void CFEBGameInterface::SetGame(FEBGame* game) {
    game_interface_detail::log("CFEBGameInterface::SetGame()\n");
    // Keeps a bare pointer that this class does not delete. The game must outlive its use here or
    // be replaced by null, which Play, Ready and Quit check for.
    game_ = game;
}

// The count starts at 0, so an owner calls AddRef first: AddRef makes it 1 and the matching
// Release brings it to 0 and deletes. The object must therefore come from new.
int CFEBGameInterface::Release() {
    // Held in a local because references_ is gone once the object is deleted.
    const int left = --references_;
    if (left <= 0) delete this;
    return left;
}

// Fills the slot even when out is null, so a caller that passes no target still refreshes the
// cache.
int CFEBGameInterface::answerText(int slot, const std::u16string& text, std::u16string* out) {
    cached_[slot] = text;
    if (out) *out = text;
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetIsGameHost(int host) {
    game_interface_detail::log("CFEBGameInterface::SetIsGameHost()\n");
    // gameHost_ keeps the page's raw value while the record gets 0 or 1: after -1, gameHost()
    // answers -1 and the record holds 1.
    gameHost_ = host;
    // Automation's true is -1; a page that says 1 means it too.
    MM_record().isHost = host != 0 ? 1 : 0;
    return ONLINE_S_OK;
}

int CFEBGameInterface::GetLeagues(std::u16string* out) {
    game_interface_detail::log("CFEBGameInterface::GetLeagues()\n");
    const OnlineHostHooks& hooks = FEB_hostHooks();
    // Without the hook the page gets an empty text and still a success code.
    return answerText(game_interface_detail::SLOT_LEAGUES,
                      hooks.leagueList ? hooks.leagueList() : std::u16string(), out);
}

int CFEBGameInterface::GetTeams(int leagueId, std::u16string* out) {
    game_interface_detail::log("CFEBGameInterface::GetTeams()\n");
    const OnlineHostHooks& hooks = FEB_hostHooks();
    return answerText(game_interface_detail::SLOT_TEAMS,
                      hooks.teamList ? hooks.teamList(leagueId) : std::u16string(), out);
}

int CFEBGameInterface::SetAudioCallback(OnlineScriptObject* callback) {
    game_interface_detail::log("CFEBGameInterface::SetAudioCallback()\n");
    // Null is accepted and stops the announcements, as showNewSong returns early without a
    // callback.
    FEB_setSongCallback(callback);
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetMyPlayerId(const std::u16string& id) {
    // The slot keeps the whole id, whereas the record's field holds at most 31 units and the
    // terminator.
    cached_[game_interface_detail::SLOT_MY_ID] = id;
    MM_setLocalPlayerQVSOID(id.c_str());
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetOpponentPlayerId(const std::u16string& id) {
    cached_[game_interface_detail::SLOT_OPPONENT_ID] = id;
    MM_setPeerPlayerQVSOID(id.c_str());
    return ONLINE_S_OK;
}

int CFEBGameInterface::GetPlayerIP(std::u16string* out) {
    game_interface_detail::log("CFEBGameInterface::GetPlayerIP()\n");
    char text[64] = {};
    COMM_getLocalAddressText(text, sizeof text);
    return answerText(game_interface_detail::SLOT_PLAYER_IP, ONLINE_utf16(text), out);
}

int CFEBGameInterface::SetPeerIP(const std::u16string& address) {
    game_interface_detail::log("CFEBGameInterface::SetPeerIP()\n");
    cached_[game_interface_detail::SLOT_PEER_IP] = address;
    MM_setPeerIP(address.c_str());
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetPeerLocalIP(const std::u16string& address) {
    game_interface_detail::log("CFEBGameInterface::SetPeerLocalIP()\n");
    cached_[game_interface_detail::SLOT_PEER_LOCAL_IP] = address;
    MM_setPeerLocalIP(address.c_str());
    return ONLINE_S_OK;
}

int CFEBGameInterface::GetLanguageAsString(std::u16string* out) {
    game_interface_detail::log("CFEBGameInterface::GetLanguage()\n");
    const char* code = LanguageManager::getLanguage();
    return answerText(game_interface_detail::SLOT_LANGUAGE, ONLINE_utf16(code), out);
}

int CFEBGameInterface::GetInstallLanguageAsString(std::u16string* out) {
    SettingsDatabase& db = game_interface_detail::db();
    // A stored ISO_TYPE wins, even an empty one; "eng" stands in when the setting does not exist.
    const char* code = db.Exists("ISO_TYPE") ? db.GetStringDefault("ISO_TYPE", "") : "eng";
    return answerText(game_interface_detail::SLOT_INSTALL_LANGUAGE, ONLINE_utf16(code), out);
}

int CFEBGameInterface::GetMajorVersion(int* out) {
    if (out) *out = game_interface_detail::db().GetInt("PATCH_VERSION");
    return ONLINE_S_OK;
}

int CFEBGameInterface::GetUserDirectory(std::u16string*) {
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetUserName(const std::u16string& name) {
    game_interface_detail::log("CFEBGameInterface::SetUserName()\n");
    cached_[game_interface_detail::SLOT_USER_NAME] = name;
    // The 25 counts the terminator, so the record keeps up to 24 units of the name.
    MM_copyName(MM_record().localName, 25, name.c_str());
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetOpponentUserName(const std::u16string& name) {
    game_interface_detail::log("CFEBGameInterface::SetOpponentUserName()\n");
    cached_[game_interface_detail::SLOT_OPPONENT_NAME] = name;
    MM_copyName(MM_record().opponentName, 25, name.c_str());
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetTeamId(int teamId) {
    teamId_ = teamId;
    // The record's copy is the one that MM_applyRoles and the settings digest read, not teamId_.
    MM_matchSettings().teamId = teamId;
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetOpponentTeamId(int teamId) {
    opponentTeamId_ = teamId;
    MM_matchSettings().opponentTeamId = teamId;
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetLeagueId(int leagueId) {
    MM_matchSettings().leagueId = leagueId;
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetOpponentLeagueId(int leagueId) {
    MM_matchSettings().opponentLeagueId = leagueId;
    return ONLINE_S_OK;
}

int CFEBGameInterface::Play() {
    game_interface_detail::log("CFEBGameInterface::Play()\n");
    // Without a game neither the state nor the matchmaking status changes, yet the page is still
    // told it succeeded.
    if (game_) {
        game_->setState(FEBGame::PLAY);
        MM_setStatus(MM_STATUS_PLAY);
    }
    return ONLINE_S_OK;
}

int CFEBGameInterface::Quit() {
    game_interface_detail::log("CFEBGameInterface::Quit()\n");
    if (game_) game_->setState(FEBGame::QUIT);
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetQVSOGameType(int type) {
    // Used by MM_applyMatchSettings to choose the tie mode: type 0 is treated differently from all
    // others.
    MM_matchSettings().gameType = type;
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetIsProPlay(int on) {
    game_interface_detail::log("CFEBGameInterface::SetIsProPlay()\n");
    // Values other than 0 and 1 leave proPlay_ as it was, and the record is then written with that
    // kept value.
    if (on == 0 || on == 1) proPlay_ = on;
    MM_record().proPlay = proPlay_;
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetHalfLength(int length) {
    // Like the settings below up to the bookings, this waits in the record until
    // MM_applyMatchSettings copies it to the database after connecting. It also enters the
    // settings digest, so both machines must hold the same value.
    MM_matchSettings().halfLength = length;
    return ONLINE_S_OK;
}
int CFEBGameInterface::SetSkill(int skill) {
    MM_matchSettings().skill = skill;
    return ONLINE_S_OK;
}
int CFEBGameInterface::SetSpeed(int speed) {
    MM_matchSettings().speed = speed;
    return ONLINE_S_OK;
}
int CFEBGameInterface::SetInjuries(int on) {
    MM_matchSettings().injuries = on != 0 ? 1 : 0;
    return ONLINE_S_OK;
}
int CFEBGameInterface::SetBookings(int on) {
    MM_matchSettings().bookings = on != 0 ? 1 : 0;
    return ONLINE_S_OK;
}

int CFEBGameInterface::SetGKey(const std::u16string& key) {
    cached_[game_interface_detail::SLOT_KEY] = key;
    // The converted text is a temporary, so the pointer is good for the length of this call alone.
    CONNSETUP_setDemanglerKey(ONLINE_utf8(key).c_str());
    return ONLINE_S_OK;
}
int CFEBGameInterface::SetLobbyServer(const std::u16string& server) {
    cached_[game_interface_detail::SLOT_SERVER] = server;
    CONNSETUP_setLobbyServer(ONLINE_utf8(server).c_str());
    return ONLINE_S_OK;
}
int CFEBGameInterface::SetDemanglerServer(const std::u16string& server) {
    CONNSETUP_setDemanglerServer(ONLINE_utf8(server).c_str());
    return ONLINE_S_OK;
}
int CFEBGameInterface::SetIsTournament(int on) {
    // Goes straight to the settings database instead of the record, so the record reset in
    // MM_connect does not undo it.
    game_interface_detail::db().SetInt("IS_TOURNAMENT", on != 0 ? 1 : 0);
    game_interface_detail::db().SetInt("TIEMODE", on != 0 ? 1 : 0);
    return ONLINE_S_OK;
}

int CFEBGameInterface::Disconnect() {
    game_interface_detail::log("CFEBGameInterface::Disconnect()\n");
    return ONLINE_S_OK;
}
int CFEBGameInterface::Ready() {
    game_interface_detail::log("CFEBGameInterface::Ready()\n");
    if (game_) game_->setState(FEBGame::PLAY);
    return ONLINE_S_OK;
}
int CFEBGameInterface::PlaySFX() {
    game_interface_detail::log("CFEBGameInterface::PlaySFX()\n");
    return ONLINE_S_OK;
}

// The text's order differs from the parameters' order. A null part becomes empty but keeps its
// separators, so title "A", no album and artist "B" give "A::::B".
void CFEBGameInterface::showNewSong(const char* artist, const char* title, const char* album,
                                    const char*) {
    OnlineScriptObject* callback = FEB_songCallback();
    if (!callback) return;
    std::string text = title ? title : "";
    text += "::";
    text += album ? album : "";
    text += "::";
    text += artist ? artist : "";
    FEB_callScriptFunction(callback, "ShowNewSong", ONLINE_utf16(text.c_str()));
}
