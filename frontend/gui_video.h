// Full-screen videos between screens: the intro, the attract loop and the maker's logo. The
// menus ask for a video by name; the file is searched for by language and encoding letter, played
// through the scene renderer's video playback and can be skipped by a key or button press.
#pragma once
#include <cstdint>

// One row of the video table.
struct GuiVideoRow {
    const char* name;
    char rating;
    const char* label;
    const char* pattern;        // language part, encoding letter, extension
    const char* languageSource; // "CURRENT_LANGUAGE", "" (none) or a settings key
    bool skippable;
    int scaleType;
    uint32_t colour;
};
// The row of that name (any case), or null.
const GuiVideoRow* GuiFindVideoRow(const char* name);

// The file names tried for a row, in order, with the language part and the "VIDEO_ENCODE" letter
// given; returns how many were written (at most 6).
int GuiVideoCandidates(const GuiVideoRow& row, const char* language, const char* encoding,
                       char out[6][64]);

// Plays the named video (the native's body): the first of its files that exists on the data
// search path. Returns the pictures shown, or -1 when nothing was played (no such video, no file,
// "VIDEO" 0, or a file that cannot be opened).
int GuiPlayVideo(const char* name);
// Plays one movie file to its end, or until a press skips it when skippable. Nothing (-1) when
// "VIDEO" is 0; otherwise the pictures shown, or -1 when the file cannot be opened.
int GuiPlayMovieFile(const char* path, bool skippable, int scaleType, uint32_t colour);

// The skip test the playback asks once per frame: with "AUTO_BUTTON_PRESSES" every 60th ask;
// otherwise a press after the first 20 asks (which keeps a press that started the movie from
// ending it at once).
struct GuiVideoSkipTest {
    int counter = 0;
    int autoAsks = 0;
    bool Ask(bool autoPresses, bool pressed);
};

// What the videos need from the program's shell (installed by the game flow): the cursor.
// Absent hooks read as no cursor.
struct GuiVideoHooks {
    bool (*cursorShown)() = nullptr;
    void (*showCursor)(bool show) = nullptr;
};
GuiVideoHooks& GUI_videoHooks();

// "GuiAvailableVideos": for each row with a label whose file exists (language, English or none,
// with the "VIDEO_ENCODE" letter), elements of "video" (the label), "videoName" and "rating";
// then "num", the number listed.
class GuiResultHandle;
void GuiAvailableVideos(GuiResultHandle& result);

namespace GUI {
// Plays a movie file full screen (skippable, fitted by scale type 3 on black); the pictures
// shown, or -1 when it was not played.
int playMovie(const char* path);
// The stand-in for the main menu's first frame: the intro, once per run.
void playIntroOnce();
// Forgets that the intro was played (tests).
void resetIntro();
} // namespace GUI
