/*
 * Takes pictures of a running match at chosen moments and writes each as a PNG beside a text file
 * saying what stood where on the screen; it can also read both files back and start a program that
 * does this. install() arms a task which, once a match runs, puts frameDrawn() into the match's
 * drawing hooks. From then on each drawn frame is tested against the moments still open, and a due
 * one goes through takeShot(): read back, describe, write. All of this shares gShotWatch, which
 * uninstall() clears, so the counts and pending names must be read before it is called.
 */
#include "tools/lib/frame_shot.h"

#include "flow/front_end.h"
#include "flow/game_loop.h"
#include "flow/match_control.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/viewport.h"
#include "match/ball.h"
#include "match/match_setup.h"
#include "match/pitch.h"
#include "match/match_state.h"
#include "pres/replay.h"
#include "platform/timer.h"
#include "port/gpu/gpu_device.h"
#include "scene/core/match_render.h"
#include "scene/hud/hud.h"
#include "scene/overlay/overlay_layers.h"
#include "scene/sgr/sgr.h"
#include "scene/people/kit_colours.h"
#include "scene/people/player_render.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/world/world_view.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <fstream>
#include <sstream>

namespace Tools::FrameShot {

namespace {

// Closes the file on every way out of a function, the error return after a libpng jump included.
// For that it has to be declared before the setjmp call.
struct PngFile {
    FILE* file = nullptr;
    ~PngFile() {
        if (file) std::fclose(file);
    }
};

// libpng reports its errors through a long jump; this keeps the message for the caller.
void pngError(png_structp png, png_const_charp message) {
    // The error pointer is the address of the string that writePng() or readPng() gave when it
    // created the png struct.
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message ? message : "libpng error";
    // libpng requires that an error handler does not return; this goes back to the setjmp in the
    // function that made the call.
    png_longjmp(png, 1);
}
// Given to libpng in place of its default handler, which would print warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

struct Watch {
    std::string folder;
    struct Pending {
        Moment moment;
        int startTick = -1;  // the step the moment happened (-1 not yet)
        int startFrame = -1; // the frame it happened (a replay's delay counts frames)
        bool taken = false;
    };
    std::vector<Pending> moments;
    // The score at the first drawn frame, -1 until then; "goal" and "replay" moments wait for a
    // total above it.
    int goalsAtStart = -1;
    int frames = 0; // match frames drawn
    // Here taken counts finished shots only, while Pending::taken means the moment is over,
    // whether it gave a picture or failed.
    int taken = 0, failures = 0;
    // The task is registered at once but the hooks are replaced only when a match runs, so
    // uninstall() undoes each step by its own flag.
    bool installed = false;
    bool hooked = false;
    bool withoutBall = false; // each shot drawn again without the ball
    bool redrawing = false;   // inside that second drawing
    // The hooks found when frameDrawn() was put in: its uiRender is still called every frame, and
    // uninstall() puts the whole set back.
    RMMatchHooks previousHooks{};
};
Watch gShotWatch;

// Both sides' goals together, so a goal at either end starts a waiting moment.
int goalCount() {
    const AI::MatchState& s = AI::MATCH_state();
    return s.goals[0] + s.goals[1];
}

bool inMatch() {
    return GameLoop::current() && !FE_isActive() && BE_getExitCode() == BE_EXIT_RUNNING &&
           SGR_isInitialised();
}

// Draws the frame just drawn once more with the ball left out (the world, the camera and the
// match stand as they were) and reads it back.
bool grabFrameWithoutBall(Image* out) {
    // The flag is kept and put back rather than set to 1, so a ball that was already hidden stays
    // hidden.
    const int32_t ball = gWVWorld.ball.bRender;
    gWVWorld.ball.bRender = 0;
    // MatchRender() runs the frame hook again. Without this mark frameDrawn() would count the
    // second drawing as a frame and could start further shots from inside this one.
    gShotWatch.redrawing = true;
    MatchRender(1);
    gShotWatch.redrawing = false;
    gWVWorld.ball.bRender = ball;
    // The second drawing has replaced the first in the colour buffer, so the picture with the ball
    // must have been read back before this function is called.
    return grabFrame(out);
}

void takeShot(Watch::Pending& p) {
    // Set before anything can fail, so that a moment is tried once and never again on the next
    // frame.
    p.taken = true;
    Image image;
    std::string error;
    const std::string base = gShotWatch.folder + "/" + p.moment.name;
    if (!grabFrame(&image)) {
        std::fprintf(stderr, "frameshot: %s: the frame cannot be read back (no OpenGL device)\n",
                     p.moment.name.c_str());
        ++gShotWatch.failures;
        BE_setQuitRequested();
        return;
    }
    // A scene whose models could not be had is drawn with stand-ins: its frame is not a picture
    // of the match, and is not kept as one.
    if (SGSM_placeholderModelsUsed() > 0) {
        std::fprintf(stderr,
                     "frameshot: %s: the scene draws stand-ins for models that could not be "
                     "loaded (see above): no frame is kept\n",
                     p.moment.name.c_str());
        ++gShotWatch.failures;
        BE_setQuitRequested();
        return;
    }
    ShotInfo info;
    describeFrame(&info);
    // The text file is written only after the PNG succeeded, so error holds the message of the
    // first write that failed.
    if (!writePng(base + ".png", image, &error) || !writeShotInfo(base + ".txt", info, &error)) {
        std::fprintf(stderr, "frameshot: %s: %s\n", base.c_str(), error.c_str());
        ++gShotWatch.failures;
        // The other moments would be lost the same way: the run ends now rather than after the
        // whole match.
        BE_setQuitRequested();
        return;
    }
    // A failure here leaves the PNG and text file already written in place. The moment counts as a
    // failure and not as a shot taken, but unlike the failures above it does not end the run.
    if (gShotWatch.withoutBall) {
        Image bare;
        if (!grabFrameWithoutBall(&bare) || !writePng(base + ".noball.png", bare, &error)) {
            // The earlier writes succeeded and left error empty, so an empty message here means
            // that the read back failed.
            std::fprintf(stderr, "frameshot: %s: the frame without the ball: %s\n", base.c_str(),
                         error.empty() ? "cannot be read back" : error.c_str());
            ++gShotWatch.failures;
            return;
        }
    }
    ++gShotWatch.taken;
    std::printf("frameshot: %s.png at step %d\n", base.c_str(), info.step);
}

// Runs at the end of every match frame, while the frame is still open: the colour buffer holds
// the whole frame and the camera is the one it was drawn with.
void frameDrawn() {
    // Called in the second drawing too, so that both pictures carry what the earlier hook draws.
    if (gShotWatch.previousHooks.uiRender) gShotWatch.previousHooks.uiRender();
    if (gShotWatch.redrawing) return;
    const AI::MatchState& s = AI::MATCH_state();
    if (gShotWatch.goalsAtStart < 0) gShotWatch.goalsAtStart = goalCount();
    const int frame = gShotWatch.frames++;
    // The starting score is never moved on, so this stays true after the first goal; several
    // "goal" moments all count their delays from that same goal.
    const bool scored = goalCount() > gShotWatch.goalsAtStart;
    bool allTaken = true;
    for (Watch::Pending& p : gShotWatch.moments) {
        if (p.taken) continue;
        const std::string& kind = p.moment.kind;
        // Speed 0 or below, a panel that stands still or runs backwards, does not count as
        // playing.
        const bool panelPlays = BE_isReplayControlActive() && BE_getReplaySpeed() > 0;
        // The start is fixed once: a second corner does not move a moment that the first one
        // began.
        if (p.startTick < 0) {
            const bool begins = kind == "kickoff" || kind == "step" ||
                                (kind == "corner" && s.phase == AI::PHASE_CORNER) ||
                                (kind == "goal" && scored) ||
                                (kind == "replay" && scored && REPLAY_isPlaying()) ||
                                (kind == "panel" && panelPlays);
            if (begins) {
                // "kickoff" and "step" count from tick 0 of the match, the others from the tick at
                // which they are first seen. So "step:300" is due at tick 300, while "corner:50"
                // with the corner seen at tick 1200 is due at 1250.
                p.startTick = kind == "kickoff" || kind == "step" ? 0 : s.tick;
                p.startFrame = frame;
            }
        }
        // The match stands still while a replay plays: its delay counts the frames drawn, and a
        // replay that ends before it is a moment that cannot be had.
        if (kind == "replay" && p.startFrame >= 0 && !REPLAY_isPlaying()) {
            std::fprintf(stderr, "frameshot: %s: the replay ended %d frames after it began\n",
                         p.moment.name.c_str(), frame - p.startFrame);
            ++gShotWatch.failures;
            // Closes the moment, so that it neither holds up the end of the run nor shows among
            // the pending ones.
            p.taken = true;
            continue;
        }
        // The replay panel's playback may stop at the recording's end before the delay is
        // over: its last frame is taken then.
        const bool due =
            kind == "replay"
                ? p.startFrame >= 0 && REPLAY_isPlaying() && frame >= p.startFrame + p.moment.delay
            : kind == "panel"
                ? p.startFrame >= 0 && (frame >= p.startFrame + p.moment.delay || !panelPlays)
                : p.startTick >= 0 && s.tick >= p.startTick + p.moment.delay;
        // The tests use "at or after" because a drawn frame need not fall on the exact tick: the
        // first frame past the delay is taken. With a delay of 0 that is the frame in which the
        // moment began.
        if (due) takeShot(p);
        allTaken = allTaken && p.taken;
    }
    // Failed moments count as done here, so they cannot keep the run going. With no moments at all
    // the run is left to end by other means.
    if (allTaken && !gShotWatch.moments.empty()) BE_setQuitRequested();
}

// The frame hook goes in once a match runs (the match's own hooks are in place by then) and is
// chained in front of whatever the frame already drew last.
int watchTask(int, int) {
    // The task stays registered after the hook is in, and this test makes its later runs do
    // nothing.
    if (!inMatch() || gShotWatch.hooked) return 0;
    gShotWatch.previousHooks = RM_getMatchHooks();
    // A copy of the whole set with one entry changed, so the match's other hooks go on working.
    RMMatchHooks hooks = gShotWatch.previousHooks;
    hooks.uiRender = &frameDrawn;
    RM_setMatchHooks(&hooks);
    gShotWatch.hooked = true;
    return 0;
}

} // namespace

// Writes 8-bit RGB; the alpha of the image is dropped.
bool writePng(const std::string& path, const Image& image, std::string* error) {
    // The pixel count must match the size exactly, since the loops below ask for every x and y
    // within it.
    if (image.width <= 0 || image.height <= 0 ||
        image.argb.size() != size_t(image.width) * size_t(image.height)) {
        if (error) *error = "the image is empty";
        return false;
    }
    PngFile out;
    out.file = std::fopen(path.c_str(), "wb");
    if (!out.file) {
        if (error) *error = "cannot create " + path;
        return false;
    }
    // libpng holds this string's address as its error pointer, so it has to live as long as the
    // png struct.
    std::string message;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, pngError, pngWarning);
    // One test of info covers both failures: it is also null when the png struct could not be
    // made, and libpng's destroy call accepts a null struct.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        if (error) *error = "libpng cannot start";
        return false;
    }
    // Made before the setjmp, so that an error jump does not pass over its construction and the
    // error return frees it.
    std::vector<uint8_t> row(size_t(image.width) * 3);
    // Gives 0 on the direct call. Any libpng error further down comes back here with 1, and
    // message then holds the reason.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (error) *error = path + ": " + message;
        return false;
    }
    png_init_io(png, out.file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // zlib's default level: the best one spends several times as long on a noisy picture (the
    // turf's grain) for a file a few per cent smaller.
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.at(x, y);
            // Pixels are 0xAARRGGBB and PNG wants the bytes red, green, blue: 0xFF102030 becomes
            // 10 20 30.
            row[size_t(x) * 3 + 0] = uint8_t(p >> 16);
            row[size_t(x) * 3 + 1] = uint8_t(p >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The image is to be used only when this returns true: an error while reading rows leaves it with
// its new size and only the rows read so far.
bool readPng(const std::string& path, Image* image, std::string* error) {
    PngFile in;
    in.file = std::fopen(path.c_str(), "rb");
    if (!in.file) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    uint8_t signature[8] = {};
    // Checked by hand so that another kind of file gets a clear message before libpng is started.
    if (std::fread(signature, 1, 8, in.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        if (error) *error = path + " is not a PNG file";
        return false;
    }
    std::string message;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        if (error) *error = "libpng cannot start";
        return false;
    }
    // Declared ahead of the setjmp for its destructor's sake, but sized only once the width is
    // known.
    std::vector<uint8_t> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = path + ": " + message;
        return false;
    }
    png_init_io(png, in.file);
    // The signature has been read from the file already; without this libpng would look for it
    // again at byte 8.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    // Whatever the file holds is read as 8-bit RGBA.
    png_set_expand(png);
    // Samples of 16 bits keep their high byte only.
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Adds an opaque alpha byte where the file has no alpha, so that every pixel comes out as four
    // bytes.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Has to follow the conversions above and precede the size queries, so that the row size below
    // is that of the converted rows.
    png_read_update_info(png, info);
    const int width = int(png_get_image_width(png, info));
    const int height = int(png_get_image_height(png, info));
    // The size limit bounds the memory a file can ask for: 16384 x 16384 pixels of four bytes are
    // 1 GiB. The row size test makes sure that libpng writes no more than the row buffer holds.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
        png_get_rowbytes(png, info) != size_t(width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = path + ": an unexpected image layout";
        return false;
    }
    row.resize(size_t(width) * 4);
    image->width = width;
    image->height = height;
    image->argb.assign(size_t(width) * size_t(height), 0u);
    for (int y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < width; ++x) {
            // Four bytes in the order red, green, blue, alpha: 10 20 30 FF is packed as
            // 0xFF102030, the reverse of what writePng() does.
            const uint8_t* p = &row[size_t(x) * 4];
            image->argb[size_t(y) * size_t(width) + size_t(x)] =
                uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Reads the current colour buffer, so it has to run while the wanted frame is still there. False
// without a device or a screen size.
bool grabFrame(Image* out) {
    port::gpu::Device* device = QVGL::Device::Get();
    const int width = int(SGR_getScreenWidth()), height = int(SGR_getScreenHeight());
    if (!device || width <= 0 || height <= 0) return false;
    out->width = width;
    out->height = height;
    out->argb.assign(size_t(width) * size_t(height), 0u);
    return port::gpu::ReadPixels(device, out->argb.data(), uint32_t(width), uint32_t(height));
}

// Gives the screen position of a world point, or false when it has none; the outputs are then left
// as they were. True does not mean visible: a point beyond the picture's edges still gets a
// position.
bool projectPoint(float x, float y, float z, float* screenX, float* screenY) {
    // With the overlay layers on, the main view was drawn into its own viewport (slot 1: the
    // picture between the letterbox bars, with its own field of view); project through that
    // viewport's matrices and rectangle, as the picture was drawn.
    QVGL::ViewPort* main = OVERLAY_isEnabled() ? SGR_getViewport(1) : nullptr;
    // Also taken when the overlay is on but slot 1 has no viewport.
    if (!main) {
        float out[2];
        if (!RMPLAYER_projectPoint(x, y, z, out)) return false;
        *screenX = out[0];
        *screenY = out[1];
        return true;
    }
    // Points are row vectors multiplied from the left, so the translation sits in row 3 of the
    // view matrix.
    const Matrix44& view = *main->GetViewMatrix();
    const Matrix44& projection = main->GetProjectionMatrix();
    const float point[4] = {x, y, z, 1.0f};
    float eye[4], clip[4];
    for (int j = 0; j < 4; ++j)
        eye[j] = point[0] * view.m[0][j] + point[1] * view.m[1][j] + point[2] * view.m[2][j] +
                 point[3] * view.m[3][j];
    for (int j = 0; j < 4; ++j)
        clip[j] = eye[0] * projection.m[0][j] + eye[1] * projection.m[1][j] +
                  eye[2] * projection.m[2][j] + eye[3] * projection.m[3][j];
    // Rejects points behind the camera or so near its plane that the division would blow up.
    // Written with a negation so that a NaN is rejected too.
    if (!(clip[3] > 1e-3f)) return false;
    float left = 0, top = 0, width = 0, height = 0;
    // The divided coordinates run from -1 to 1 with y upwards, the screen's y downwards. In a 640
    // x 480 rectangle at 0, 0 a divided (0.5, 0.5) lands at 480, 120.
    main->GetViewport(&left, &top, &width, &height, nullptr, nullptr);
    *screenX = left + (clip[0] / clip[3] + 1.0f) * width * 0.5f;
    *screenY = top + (1.0f - clip[1] / clip[3]) * height * 0.5f;
    return true;
}

// Reads the live match and world, so it must run before they move on from the frame that was
// grabbed.
void describeFrame(ShotInfo* info) {
    const AI::MatchState& s = AI::MATCH_state();
    info->width = int(SGR_getScreenWidth());
    info->height = int(SGR_getScreenHeight());
    info->step = s.tick;
    info->phase = s.phase;
    info->goals[0] = s.goals[0];
    info->goals[1] = s.goals[1];
    const WVWorld& w = gWVWorld;
    info->ballInFront = projectPoint(w.ball.position.x, w.ball.position.y, w.ball.position.z,
                                     &info->ball[0], &info->ball[1]);
    for (int k = 0; k < WV_KIT_COUNT; ++k)
        info->shirtColour[k] = PEOPLE_worldKitColours(k).shirt & 0xFFFFFFu;
    info->people.clear();
    for (int i = 0; i < kWVPersonCount; ++i) {
        const WVPlayer& p = w.player[i];
        // People off the field are left out, so a place in info->people is not a person's index;
        // that is kept in Person::index.
        if (!p.bOnField) continue;
        Person person;
        person.index = i;
        person.team = p.iTeam;
        person.kit = p.nKitIndex;
        person.world[0] = p.position.x;
        person.world[1] = p.position.y;
        person.world[2] = p.position.z;
        person.inFront = projectPoint(p.position.x, p.position.y, p.position.z, &person.screen[0],
                                      &person.screen[1]);
        person.drawn = p.bDrawn != 0;
        info->people.push_back(person);
    }
    AI::MATCH_getClock(&info->clockSeconds, nullptr);
    info->hudTexts.clear();
    for (const HudTextRequest& r : HUD_textRequests())
        info->hudTexts.push_back(r.text);
    // The ball's size on the screen: its centre and a point a radius above it.
    float top[2] = {0, 0};
    // The radius comes from the match's ball while the centre is the drawn one. The size is 0 when
    // either point cannot be projected.
    const float radius = AI::BALL_get().radius;
    info->ballRadius =
        info->ballInFront && projectPoint(w.ball.position.x, w.ball.position.y + radius,
                                          w.ball.position.z, &top[0], &top[1])
            ? std::hypot(top[0] - info->ball[0], top[1] - info->ball[1])
            : 0.0f;
    // The pitch's known points, by the match's own geometry.
    const AI::PitchGeometry& g = AI::FIELD_get();
    // The middle of a post: half a thickness outside the goal's inner width and, below, half a
    // thickness inside the goal line. With a half-width of 100 and posts 4 thick, x is 102.
    const float postX = g.goalHalfWidth + g.postThickness / 2;
    const float postZ = g.halfLength - g.postThickness / 2;
    const struct {
        const char* name;
        float x, z;
    } points[] = {
        {"centre-spot", 0, 0},
        {"penalty-spot-0", 0, g.penaltySpots[0].z},
        {"penalty-spot-1", 0, g.penaltySpots[1].z},
        {"corner-0", -g.halfWidth, -g.halfLength},
        {"corner-1", g.halfWidth, -g.halfLength},
        {"corner-2", -g.halfWidth, g.halfLength},
        {"corner-3", g.halfWidth, g.halfLength},
        {"post-0", -postX, -postZ},
        {"post-1", postX, -postZ},
        {"post-2", -postX, postZ},
        {"post-3", postX, postZ},
    };
    // Landmarks are all projected at ground level, y = 0. One behind the camera is still listed,
    // marked as not in front, so the list has the same entries in every shot.
    info->landmarks.clear();
    for (const auto& p : points) {
        Landmark mark;
        mark.name = p.name;
        mark.inFront = projectPoint(p.x, 0, p.z, &mark.screen[0], &mark.screen[1]);
        // A metre of the ground across and along the pitch there, whichever shows larger.
        constexpr float kMetre = 48.0f / 0.9144f; // pitch units
        // kMetre follows from 48 units to a yard of 0.9144 m, about 52.5 units.
        float across[2] = {0, 0}, along[2] = {0, 0};
        // Takes the larger of the two because a low camera foreshortens one direction of the
        // ground. When either neighbour point cannot be projected, pixelsPerMetre keeps its
        // default.
        if (mark.inFront && projectPoint(p.x + kMetre, 0, p.z, &across[0], &across[1]) &&
            projectPoint(p.x, 0, p.z + kMetre, &along[0], &along[1]))
            mark.pixelsPerMetre =
                std::max(std::hypot(across[0] - mark.screen[0], across[1] - mark.screen[1]),
                         std::hypot(along[0] - mark.screen[0], along[1] - mark.screen[1]));
        info->landmarks.push_back(mark);
    }
}

// One record a line, the key word first. readShotInfo() takes the values by position, so a change
// of order or a new key has to be made in both.
bool writeShotInfo(const std::string& path, const ShotInfo& info, std::string* error) {
    std::ofstream out(path);
    out << "frame " << info.width << " " << info.height << "\n";
    out << "step " << info.step << " phase " << info.phase << " goals " << info.goals[0] << " "
        << info.goals[1] << "\n";
    out << "ball " << info.ball[0] << " " << info.ball[1] << " " << (info.ballInFront ? 1 : 0)
        << "\n";
    for (int k = 0; k < WV_KIT_COUNT; ++k) {
        char hex[16];
        // Always six digits, so a colour of 0x00FF keeps its leading zeros: 0000FF.
        std::snprintf(hex, sizeof hex, "%06X", unsigned(info.shirtColour[k]));
        out << "kit " << k << " " << hex << "\n";
    }
    for (const Person& p : info.people)
        out << "person " << p.index << " " << p.team << " " << p.kit << " " << p.world[0] << " "
            << p.world[1] << " " << p.world[2] << " " << p.screen[0] << " " << p.screen[1] << " "
            << (p.inFront ? 1 : 0) << " " << (p.drawn ? 1 : 0) << "\n";
    out << "clock " << info.clockSeconds << "\n";
    // A text runs to the end of its line; line breaks in it would end the record early.
    for (const std::string& text : info.hudTexts) {
        std::string line = text;
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        out << "hudtext " << line << "\n";
    }
    out << "ballradius " << info.ballRadius << "\n";
    for (const Landmark& m : info.landmarks)
        out << "landmark " << m.name << " " << m.screen[0] << " " << m.screen[1] << " "
            << (m.inFront ? 1 : 0) << " " << m.pixelsPerMetre << "\n";
    // Stream errors stick, so this one test also catches a file that could not be opened.
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

// Lines may come in any order. A missing one leaves the default, a repeated one overwrites single
// values but adds another entry for people, texts and landmarks.
bool readShotInfo(const std::string& path, ShotInfo* info, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    *info = ShotInfo{};
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        std::istringstream words(line);
        std::string key;
        words >> key;
        bool ok = true;
        if (key == "frame") {
            ok = bool(words >> info->width >> info->height);
        } else if (key == "step") {
            // The words "phase" and "goals" in the line are read only to step over them; their
            // spelling is not checked.
            std::string phase, goals;
            ok = bool(words >> info->step >> phase >> info->phase >> goals >> info->goals[0] >>
                      info->goals[1]);
        } else if (key == "ball") {
            int front = 0;
            ok = bool(words >> info->ball[0] >> info->ball[1] >> front);
            info->ballInFront = front != 0;
        } else if (key == "kit") {
            int k = -1;
            std::string hex;
            // The range test comes before the index is used, since k is taken from the file.
            ok = bool(words >> k >> hex) && k >= 0 && k < WV_KIT_COUNT;
            if (ok) info->shirtColour[k] = uint32_t(std::strtoul(hex.c_str(), nullptr, 16));
        } else if (key == "person") {
            Person p;
            int front = 0, drawn = 0;
            ok = bool(words >> p.index >> p.team >> p.kit >> p.world[0] >> p.world[1] >>
                      p.world[2] >> p.screen[0] >> p.screen[1] >> front >> drawn);
            p.inFront = front != 0;
            p.drawn = drawn != 0;
            if (ok) info->people.push_back(p);
        } else if (key == "clock") {
            ok = bool(words >> info->clockSeconds);
        } else if (key == "hudtext") {
            std::string text;
            // Takes the rest of the line, spaces included. Only the one space that the writer puts
            // after the key is removed, so a text's own leading spaces survive.
            std::getline(words, text);
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            info->hudTexts.push_back(text);
        } else if (key == "ballradius") {
            ok = bool(words >> info->ballRadius);
        } else if (key == "landmark") {
            Landmark m;
            int front = 0;
            ok = bool(words >> m.name >> m.screen[0] >> m.screen[1] >> front >> m.pixelsPerMetre);
            m.inFront = front != 0;
            if (ok) info->landmarks.push_back(m);
        } else if (!key.empty()) {
            // Unknown keys are errors, while blank lines pass.
            ok = false;
        }
        if (!ok) {
            if (error) *error = path + ":" + std::to_string(lineNumber) + ": not understood";
            return false;
        }
    }
    return true;
}

// Reads KIND[:DELAY][=NAME]: "corner:50=first" gives kind "corner", delay 50 and name "first". The
// result is stored only on success.
bool parseMoment(const std::string& text, Moment* out) {
    Moment m;
    std::string body = text;
    // The name is cut off first, so a colon in it is not taken for the start of a delay.
    const size_t equals = body.find('=');
    if (equals != std::string::npos) {
        m.name = body.substr(equals + 1);
        body = body.substr(0, equals);
    }
    const size_t colon = body.find(':');
    // Without a colon this takes the whole text, as substr() cuts a length of npos at the end.
    m.kind = body.substr(0, colon);
    if (m.kind != "kickoff" && m.kind != "corner" && m.kind != "goal" && m.kind != "replay" &&
        m.kind != "panel" && m.kind != "step")
        return false;
    if (colon != std::string::npos) {
        const std::string number = body.substr(colon + 1);
        char* end = nullptr;
        const long value = std::strtol(number.c_str(), &end, 10);
        // The whole text has to be a number: "12x" stops at the x and fails. A number too large
        // for strtol comes back as the largest long and fails the upper limit.
        if (number.empty() || *end || value < 0 || value > 10000000) return false;
        m.delay = int(value);
    } else if (m.kind == "step") {
        // A step without its number says nothing about when to shoot, while the other kinds fall
        // back on Moment's default delay.
        return false;
    }
    // "step:300" is named "step300", the others after their kind alone. Two "goal" moments
    // therefore need names of their own, or they write to the same files.
    if (m.name.empty()) m.name = m.kind == "step" ? "step" + std::to_string(m.delay) : m.kind;
    // The name becomes part of a file name in the output folder, so it may not lead into another
    // one.
    if (m.name.find('/') != std::string::npos) return false;
    *out = m;
    return true;
}

void install(const std::string& folder, const std::vector<Moment>& moments, bool withoutBall) {
    // Ends any earlier watch first, so that the task is registered once and the counts start at
    // zero.
    uninstall();
    gShotWatch.folder = folder.empty() ? "." : folder;
    gShotWatch.withoutBall = withoutBall;
    for (const Moment& m : moments) {
        Watch::Pending p;
        p.moment = m;
        gShotWatch.moments.push_back(p);
    }
    gShotWatch.installed = true;
    SYNCTASK_add(&watchTask, -1, 0);
}

void uninstall() {
    // Needs no earlier install(): each step is undone only if it was done. The hooks go back
    // before the state is cleared, because the saved set lives in it.
    if (gShotWatch.installed) SYNCTASK_remove(&watchTask);
    if (gShotWatch.hooked) RM_setMatchHooks(&gShotWatch.previousHooks);
    gShotWatch = Watch{};
}

// Zero again after uninstall(), as are the failures.
int shotsTaken() {
    return gShotWatch.taken;
}

int failures() {
    return gShotWatch.failures;
}

// Names of moments that never came or whose delay was not over. Failed ones are not among them;
// they show in failures().
std::vector<std::string> pendingMoments() {
    std::vector<std::string> out;
    for (const Watch::Pending& p : gShotWatch.moments)
        if (!p.taken) out.push_back(p.moment.name);
    return out;
}

// Runs the program through the shell, waits for its end and returns its exit code, or -1 when it
// could not be started or did not exit normally. Output is appended to what the string already
// holds and may be null.
int runTool(const std::string& program, const std::string& folder,
            const std::vector<std::string>& moments, const std::string& settings,
            std::string* output, const std::string& workFolder) {
    const std::string work =
        workFolder.empty() ? std::filesystem::current_path().string() : workFolder;
    // The command changes to the work folder first, so a relative program or output folder is
    // taken from there and not from the caller's folder.
    std::string command = "cd \"" + work + "\" && PITCHSIDE_CONFIG_DIR=\"" + work + "/config\" \"" +
                          program + "\" --out \"" + folder + "\"";
    for (const std::string& m : moments)
        command += " --at " + m;
    // The settings go in as one piece of text, so a single string can carry several arguments.
    // Error messages join the normal output and reach the caller in the same string.
    command += " " + settings + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    // Read to the end even when no output is wanted, so that the program does not stall on a full
    // pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output) output->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> runSettings(bool window, const std::vector<std::string>& given) {
    // In a window the run is the user's: nothing is added, not even an automatic end.
    if (window) return given;
    std::vector<std::string> settings = {"-HEADLESS=1", "-HEADLESS_RENDER=1", "-SKIP_FE=1"};
    settings.insert(settings.end(), given.begin(), given.end());
    bool exitGiven = false;
    // A single setting with this prefix drops all three defaults below, so a caller who sets one
    // has to give the others it needs.
    for (const std::string& s : given)
        if (s.rfind("-AUTO_EXIT_", 0) == 0) exitGiven = true;
    if (!exitGiven)
        settings.insert(settings.end(), {"-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_BE_PASSES=2",
                                         "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0"});
    return settings;
}

} // namespace Tools::FrameShot
