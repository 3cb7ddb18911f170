/*
 * Turns a video name into a table row, the row into candidate file names, and hands the first file
 * that exists to the movie player. The skip test is one shared object, started afresh for each
 * movie and asked through a callback during playback. Playing by name also stops the music and
 * hides the cursor, then puts the cursor back as it was. A flag lets the intro be asked for once
 * until it is reset.
 */
#include "frontend/gui_video.h"

#include "frontend/native_table.h"

#include "audio/audio.h"
#include "gamedb/language_services.h"
#include "platform/error.h"
#include "platform/input.h"
#include "port/os/file_lookup.h"
#include "scene/transitions/video_playback.h"
#include "sound/movie/movie_player.h"
#include "system/controller_mapping.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "ui/runtime/vex_api.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace gui_video_detail {

// The pattern takes the language part, the encoding letter and the extension in that order: "eng",
// "n" and "vp6" make alocale\int_engn.vp6. A row with an empty label can be played by name but is
// left out of the list of available videos.
const GuiVideoRow kVideoRows[] = {
    {"INTRO", 'N', "", "alocale\\int_%s%s.%s", "VIDEO_INTRO", true, 3, 0u},
    {"ATTRACT", 'N', "", "alocale\\attr_%s%s.%s", "", true, 2, 0u},
    {"QV_LOGO", 'N', "", "alocale\\qvl_%s%s.%s", "CURRENT_LANGUAGE", false, 0, 0xFFEDEAEDu},
};

GuiVideoHooks gHooks;
// Global because the callback given to the playback takes no arguments.
GuiVideoSkipTest gSkip;
bool gIntroPlayed = false;

// The counter is read before Ask raises it, so the keyboard and buttons are first looked at on the
// 22nd ask. With automatic presses on they are not looked at here.
int skipAsk() {
    const bool autoPresses = SettingsDatabase::Instance().GetInt("AUTO_BUTTON_PRESSES") != 0;
    // Only looked at once the first asks are past, so a key left in the queue is not taken early.
    const bool pressed =
        !autoPresses && gSkip.counter > 20 && (KEYBOARD_getkey() != 0 || MAP_anyButtonsHeld() != 0);
    return gSkip.Ask(autoPresses, pressed) ? 1 : 0;
}

// The language part of a row: the current text language (its first 8 characters), none, or the
// text of the settings key the row names.
void languagePart(const GuiVideoRow& row, char* out, size_t size) {
    // Emptied first, so a row without a language source leaves a valid empty string.
    out[0] = 0;
    const char* source = row.languageSource;
    if (!source || !*source) return;
    const char* text = std::strcmp(source, "CURRENT_LANGUAGE") == 0
                           ? LanguageManager::getLanguage()
                           : SettingsDatabase::Instance().GetString(source);
    std::snprintf(out, size, "%.8s", text ? text : "");
}

// A file name as messages show it: with forward slashes, as the user finds it on disk.
std::string shownName(const char* path) {
    return port::normaliseSeparators(path ? path : "");
}

} // namespace gui_video_detail

GuiVideoHooks& GUI_videoHooks() {
    return gui_video_detail::gHooks;
}

// Automatic presses answer true on asks 60, 120 and so on. A real press answers true once: the
// counter then becomes -1, and later asks without automatic presses return false until a new
// object replaces this one.
bool GuiVideoSkipTest::Ask(bool autoPresses, bool pressed) {
    if (autoPresses) return ++autoAsks % 60 == 0;
    if (counter < 0) return false;
    ++counter;
    if (pressed && counter > 20) {
        counter = -1;
        return true;
    }
    return false;
}

const GuiVideoRow* GuiFindVideoRow(const char* name) {
    if (!name) return nullptr;
    for (const GuiVideoRow& row : gui_video_detail::kVideoRows)
        if (strcasecmp(row.name, name) == 0) return &row;
    return nullptr;
}

// With "fre" and "n" the INTRO row gives int_fren, int_engn, int_n twice, int_frep and int_engp.
// The order is the order of preference, as the caller stops at the first file found. A letter
// other than n, in either case, has "n" as its alternative.
int GuiVideoCandidates(const GuiVideoRow& row, const char* language, const char* encoding,
                       char out[6][64]) {
    const char* enc = encoding ? encoding : "";
    const char* alt = strcasecmp(enc, "n") == 0 ? "p" : "n";
    const char* lang = language ? language : "";
    const char* forms[6][2] = {{lang, enc}, {"eng", enc}, {"", enc},
                               {"", enc},   {lang, alt},  {"eng", alt}};
    for (int i = 0; i < 6; ++i)
        std::snprintf(out[i], 64, row.pattern, forms[i][0], forms[i][1], "vp6");
    return 6;
}

int GuiPlayMovieFile(const char* path, bool skippable, int scaleType, uint32_t colour) {
    using namespace gui_video_detail;
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (!path || db.GetInt("VIDEO") == 0) return -1;
    // The path is resolved in a local copy, which leaves the caller's text for the message below.
    char resolved[256];
    std::snprintf(resolved, sizeof resolved, "%s", path);
    DATAFILE_resolvePath(resolved, sizeof resolved);
    AV::MoviePlayer* player = SGSM_openVideo(resolved, db.GetInt("AUDIO") == 1);
    if (!player) return -1;
    // Must come before playback: a skip in the previous movie leaves the counter at -1, which
    // would make this one ignore presses.
    gSkip = GuiVideoSkipTest{};
    const int shown = SGSM_playVideo(player, skippable ? &skipAsk : nullptr, scaleType, colour);
    // A damaged movie still returns the pictures it showed. Its error text is read before the
    // player is closed.
    if (*player->Error())
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "VIDEO - the movie %s is damaged: %s (stopped after %d pictures)\n",
                      shownName(path).c_str(), player->Error(), shown);
    SGSM_closeVideo(player);
    return shown;
}

// Every path runs through to the end, so "main" is asked for on level 0 and the cursor is put back
// even when the name is unknown or no file exists.
int GuiPlayVideo(const char* name) {
    using namespace gui_video_detail;
    VEX_loadMovie("", "_level0");
    VEX_loadMovie("", "_level10");
    // Taken before the cursor is hidden, so that the same state can be restored at the end.
    const bool cursor = gHooks.cursorShown && gHooks.cursorShown();
    if (gHooks.showCursor) gHooks.showCursor(false);
    AUDIO_stopMusic();
    const char* encoding = SettingsDatabase::Instance().GetString("VIDEO_ENCODE");
    int shown = -1;
    const GuiVideoRow* row = GuiFindVideoRow(name);
    if (row) {
        char language[16];
        languagePart(*row, language, sizeof language);
        char names[6][64];
        const int count = GuiVideoCandidates(*row, language, encoding, names);
        int found = -1;
        for (int i = 0; i < count && found < 0; ++i)
            if (DATAFILE_exists(names[i])) found = i;
        if (found >= 0) {
            shown = GuiPlayMovieFile(names[found], row->skippable, row->scaleType, row->colour);
            if (shown >= 0)
                PRINT_channel(PRINT_CHANNEL_PROGRESS, "VIDEO - %s (%s): %d pictures shown\n",
                              row->name, shownName(names[found]).c_str(), shown);
        } else {
            PRINT_channel(PRINT_CHANNEL_ALERT, "VIDEO - no file of the %s video (%s) was found\n",
                          row->name, shownName(names[0]).c_str());
        }
    } else {
        PRINT_channel(PRINT_CHANNEL_ALERT, "VIDEO - there is no video named %s\n",
                      name ? name : "(none)");
    }
    VEX_loadMovie("main", "_level0");
    if (gHooks.showCursor) gHooks.showCursor(cursor);
    return shown;
}

// The elements are numbered by the videos listed, not by table row, so a row left out makes no
// gap. A video that exists just with the other encoding letter can be played by name but is not
// listed.
void GuiAvailableVideos(GuiResultHandle& result) {
    using namespace gui_video_detail;
    SettingsDatabase& db = SettingsDatabase::Instance();
    const char* iso = db.GetString("ISO_TYPE");
    const char* current = LanguageManager::getLanguage();
    const bool spanishNa = db.GetInt("DISABLE_SPANISH_NA_VIDEOS") != 0 && iso &&
                           std::strcmp(iso, "na") == 0 && current &&
                           std::strcmp(current, "spa") == 0;
    const char* encoding = db.GetString("VIDEO_ENCODE");
    int listed = 0;
    for (const GuiVideoRow& row : kVideoRows) {
        if (!row.label[0]) continue;
        if (spanishNa &&
            (std::strcmp(row.name, "TUTORIAL") == 0 || std::strcmp(row.name, "WHATS_NEW") == 0))
            continue;
        char language[16];
        languagePart(row, language, sizeof language);
        char names[6][64];
        const int count = GuiVideoCandidates(row, language, encoding, names);
        bool found = false;
        // The first three names: the language's, English and none, with the chosen letter.
        for (int i = 0; i < count && i < 3 && !found; ++i)
            found = DATAFILE_exists(names[i]);
        if (!found) continue;
        result.Field("video", listed).SetText(row.label);
        result.Field("videoName", listed).SetText(row.name);
        result.Field("rating", listed).SetChar(row.rating);
        ++listed;
    }
    // Written even when nothing was listed, so the movie reads 0.
    result.Field("num").SetInt(listed);
}

namespace GUI {
int playMovie(const char* path) {
    return GuiPlayMovieFile(path, true, 3, 0u);
}

void playIntroOnce() {
    using namespace gui_video_detail;
    if (gIntroPlayed) return;
    // Set before the "VIDEO" check: with videos off the intro counts as played, and turning them
    // on later in the run does not bring it up.
    gIntroPlayed = true;
    if (SettingsDatabase::Instance().GetInt("VIDEO") == 0) return;
    GuiPlayVideo("INTRO");
}

void resetIntro() {
    gui_video_detail::gIntroPlayed = false;
}
} // namespace GUI
