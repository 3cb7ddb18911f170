// Frames of a headless match as pictures: the match plays with the renderer under EGL, and at
// chosen moments (a step, the kick-off, the first corner, the first goal and its replay) the
// frame just drawn is read back from the graphics device and written as a PNG, with a text file
// beside it that says where the camera projected the people and the ball. Tests read both back with
// the same code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools::FrameShot {

// Rows from the top, 0xAARRGGBB.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t at(int x, int y) const { return argb[size_t(y) * size_t(width) + size_t(x)]; }
};

bool writePng(const std::string& path, const Image& image, std::string* error);
bool readPng(const std::string& path, Image* image, std::string* error);

// The frame the match drew last (the device's colour buffer); false without an OpenGL device.
bool grabFrame(Image* out);

// A world point through the camera of the last frame drawn: screen pixels from the top left.
// False when the point lies behind the camera.
bool projectPoint(float x, float y, float z, float* screenX, float* screenY);

// What a shot remembers of the match beside its picture.
struct Person {
    int index = 0, team = 0, kit = 0;
    float world[3] = {0, 0, 0};
    float screen[2] = {0, 0};
    bool inFront = false; // projected in front of the camera
    bool drawn = false;   // the renderer drew the model this frame
};
// A known point of the pitch (the centre spot, a penalty spot, a corner, the foot of a post)
// where the camera of the frame put it.
struct Landmark {
    std::string name;
    float screen[2] = {0, 0};
    bool inFront = false;
    float pixelsPerMetre = 0; // how large a metre of the ground there shows (0: not in front)
};
struct ShotInfo {
    int width = 0, height = 0;
    int step = 0, phase = 0, goals[2] = {0, 0};
    float ball[2] = {0, 0};
    bool ballInFront = false;
    uint32_t shirtColour[6] = {}; // 0xRRGGBB per kit record as the players wear it
    std::vector<Person> people;
    int clockSeconds = 0; // the match clock at the step (held at the period's end in added time)
    std::vector<std::string> hudTexts; // the texts the HUD asked to draw in the frame, in order
    float ballRadius = 0;              // the ball's radius on the screen, in pixels
    std::vector<Landmark> landmarks;
};
// Fills the record from the world record of the frame just drawn.
void describeFrame(ShotInfo* info);
bool writeShotInfo(const std::string& path, const ShotInfo& info, std::string* error);
bool readShotInfo(const std::string& path, ShotInfo* info, std::string* error);

// A moment to take: "kickoff", "corner", "goal", "replay" (the first replay shown after the first
// goal), "panel" (the replay panel's playback going forwards, after its Play) or "step", `delay`
// simulation steps after it (frames drawn for "replay" and "panel", during which the match stands
// still; the step itself for "step"). A panel's playback that stops first is taken as it stops.
struct Moment {
    std::string kind;
    int delay = 0;
    std::string name; // file name without extension
};
// "kickoff", "corner:25", "step:300", "goal:10=goal" (an optional "=NAME"); false when the text
// names no moment.
bool parseMoment(const std::string& text, Moment* out);
// The game settings of a run: headless (offscreen, no front end, and one match, so that a moment
// the match never had is reported when it ends rather than waited for through match after match,
// unless the caller gives -AUTO_EXIT_ settings of its own) or in a window as given.
std::vector<std::string> runSettings(bool window, const std::vector<std::string>& given);

// Watches the match (a periodic task run every frame) and takes each moment once, into
// <folder>/<name>.png and <name>.txt; once every moment is taken the run is asked to end. What
// cannot be written is reported on the standard error and counted as a failure. With
// `withoutBall`, each moment's frame is drawn a second time, the same in everything but the ball
// left out, into <name>.noball.png: what differs between the two pictures is the ball's pixels.
void install(const std::string& folder, const std::vector<Moment>& moments,
             bool withoutBall = false);
void uninstall();
int shotsTaken();
int failures();
// Moments still waiting (named on the standard error at the end of a run).
std::vector<std::string> pendingMoments();

// Runs the frameshot program (its path) in the current folder (or in `workFolder` when one is
// given, so that runs at the same time keep their files apart), its configuration folder inside
// it, writing the moments into `folder`, with further game settings; its standard output and
// error go to *output. The exit status, -1 when it did not exit normally.
int runTool(const std::string& program, const std::string& folder,
            const std::vector<std::string>& moments, const std::string& settings,
            std::string* output, const std::string& workFolder = "");

} // namespace Tools::FrameShot
