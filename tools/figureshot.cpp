// figureshot: draws the default player model posed by the default animations, offscreen, as a
// contact sheet (PNG): one row for each clip or run asked for, one picture for each frame. For
// looking at the people and their animation without playing a match.
//
//   figureshot [--out FILE] [--size PIXELS] [--view side|front|back|quarter|top] [--zoom Z]
//              [--look HEIGHT] [--source DIR] [--person N] [--card yellow|red] ITEM...
//
// --person draws the model as the person of that record (0-21 players, 22 the referee, 23 and 24
// the linesmen, who carry their flags, 25 the manager); --card puts a card in his +x hand.
// ITEM is CLIP@F,F,... (the clip's frames; "~CLIP" plays it mirrored) or run:SPEED@S,S,...
// (a player sent running at that speed, the steps after he set off). The default animations are
// made from the data sources in DIR (default: the source tree's data/). Exit status 1 when a clip
// is unknown or the picture cannot be drawn or written.
#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/clip_instance.h"
#include "anim/pose/animation_manager.h"
#include "gfx/core/cage.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/stage_textures.h"
#include "gfx/object/dynamic_loader.h"
#include "gfx/render/render_layer.h"
#include "platform/big_archive.h"
#include "platform/file_device.h"
#include "platform/maths.h"
#include "platform/mem/mem.h"
#include "port/gpu/gpu_device.h"
#include "port/window/window.h"
#include "scene/people/player_render.h"
#include "scene/sgr/sgr.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/system/sgsm_system.h"
#include "scene/system/texture_pages.h"
#include "scene/world/world_view.h"
#include "system/data_paths.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"
#include "tools/lib/data_set.h"
#include "tools/lib/frame_shot.h"
#include "tools/lib/scene_models.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Pose26 = std::vector<Matrix44>;

// One row of the sheet. A clip item leaves runSpeed at -1, so a value of 0 or more is what marks a
// run for takePoses. frames and poses run in parallel: takePoses appends one pose for each frame,
// in the order given, and main relies on that order when it lays out the row.
struct Item {
    std::string clip;
    bool mirror = false;
    float runSpeed = -1.0f;
    std::vector<float> frames;
    std::vector<Pose26> poses;
};

// Splits the text at its first '@' into a head and a list of numbers. "run:300@0,30" gives
// runSpeed 300 and frames 0 and 30; "~CLIP@5" gives mirror set, clip "CLIP" and frame 5. On false,
// out may be partly filled, and main then drops it and quits.
bool parseItem(const std::string& text, Item* out) {
    const size_t at = text.find('@');
    if (at == std::string::npos) return false;
    std::string head = text.substr(0, at);
    if (head.rfind("run:", 0) == 0) {
        out->runSpeed = std::strtof(head.c_str() + 4, nullptr);
    } else {
        if (!head.empty() && head[0] == '~') {
            out->mirror = true;
            head.erase(0, 1);
        }
        out->clip = head;
    }
    // The prefix is tested as well as the speed, because "run:-5" reads as a negative number and
    // would otherwise pass as a clip item with an empty name.
    if (out->runSpeed >= 0.0f || head.rfind("run:", 0) == 0) {
        // The speed is a number of its own, not the start of some other text.
        char* end = nullptr;
        out->runSpeed = std::strtof(head.c_str() + 4, &end);
        // Written as !(x >= 0) rather than x < 0 so that "nan", which strtof accepts, is refused
        // too.
        if (end == head.c_str() + 4 || *end || !(out->runSpeed >= 0.0f)) return false;
    }
    const std::string list = text.substr(at + 1);
    // The bound is <= so that a trailing comma still gets its turn: "3," leaves p equal to the
    // size, the last piece is empty, and the item is refused. An empty list fails the same way on
    // the first pass.
    for (size_t p = 0; p <= list.size();) {
        const size_t comma = list.find(',', p);
        const std::string n =
            list.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
        // Every frame or step is a number (0 and above); "abc" is no frame.
        char* end = nullptr;
        const float f = std::strtof(n.c_str(), &end);
        // The upper limit also turns away "inf", and it keeps the later conversion of a step to
        // int within range.
        if (n.empty() || end == n.c_str() || *end || !(f >= 0.0f) || f > 1e6f) return false;
        out->frames.push_back(f);
        if (comma == std::string::npos) break;
        p = comma + 1;
    }
    return !out->frames.empty();
}

// The shown pose relative to the person's place, as the match hands it to the renderer.
Pose26 relativePose(Animation::Controller& c) {
    const Matrix44* m = c.GetShownBoneMatrices();
    const Vector3 at = c.GetPosition();
    // The matrices are copied because m points at the controller's own data, while the pose has to
    // outlive the controller, which is a local of takePoses. The loop then shifts only row 3, the
    // translation; the rotations stay as they are.
    Pose26 pose(m, m + Animation::Controller::kBones);
    for (Matrix44& b : pose) {
        b.m[3][0] -= at.x;
        b.m[3][1] -= at.y;
        b.m[3][2] -= at.z;
    }
    return pose;
}

// The animation system on the default animations made from the sources into a temporary root.
class Animations {
  public:
    // The order matters: the memory pool comes first, then the generated data, then the data path
    // and file system that look into it, then the archive, and last the animation system, which
    // needs the three loaded blocks. Returns false as soon as a stage fails; main then ends the
    // program.
    bool Start(const std::string& source) {
        if (!System::TufaMemory::Start(64 << 20)) return false;
        char pattern[] = "/tmp/figureshot_XXXXXX";
        // mkdtemp writes the chosen name over the X's, so pattern has to be a writable array and
        // not a pointer to a literal.
        if (!::mkdtemp(pattern)) return false;
        root_ = pattern;
        if (!Tools::buildAnimationData(source.c_str(), root_.c_str())) return false;
        SettingsDatabase::Instance().ResetForTests();
        DATAPATH_reset();
        // The program folder is the temporary root, so the relative data paths below refer to the
        // set just built there. It must be set before DATAPATH_init.
        DATAPATH_setProgramFolder(root_.c_str());
        DATAPATH_init();
        FILESYS_start(0, 0, 0);
        BIGFILE_installlookup();
        archive_ = DATAFILE_mountArchive("data\\cmn\\be\\motion.big", 0);
        ai_ = Member("data\\cmn\\be\\motion.big|ai.ebo");
        skeleton_ = Member("data\\cmn\\be\\motion.big|skl.ebo");
        skin_ = Member("data\\cmn\\be\\motion.big|skin_skl.ebo");
        Animation::Init(ai_, skeleton_, skin_, "data\\cmn\\be\\motion.big|anmstruc.txt", nullptr,
                        0);
        return ai_ && skeleton_ && skin_ && Animation::MainBank();
    }
    // Undoes Start, users before what they use: the animation system goes before the blocks it was
    // given, the archive is unmounted before the file system closes, and the memory pool is shut
    // down last. The temporary root is deleted with all its contents.
    void Stop() {
        Animation::Shutdown();
        MEM_free(ai_);
        MEM_free(skeleton_);
        MEM_free(skin_);
        if (archive_ != 0) DATAFILE_unmountArchive(archive_);
        FILESYS_shutdown();
        FILESYS_setarchivelookup(nullptr);
        DATAPATH_reset();
        if (!root_.empty()) std::filesystem::remove_all(root_);
        System::TufaMemory::Shutdown();
    }

  private:
    // Loads one archive member (the part of the path after '|') and copies it into a block
    // allocated with an alignment of 128. The loaded buffer is released here; the caller owns the
    // copy and frees it with MEM_free. A failed load or allocation gives null, which makes Start
    // fail.
    static void* Member(const char* path) {
        size_t size = 0;
        void* data = DATAFILE_loadWithSize("figureshot", path, 0, &size, false);
        void* block = data ? MEM_allocalign("Animation", int(size), 128, 0, 0) : nullptr;
        if (block) std::memcpy(block, data, size);
        DATAFILE_free(data);
        return block;
    }
    std::string root_;
    int archive_ = 0;
    void* ai_ = nullptr;
    void* skeleton_ = nullptr;
    void* skin_ = nullptr;
};

// Fills item->poses, either by stepping a running player or by starting the clip at each frame.
// Every frame number is checked before the first pose is taken, and a refusal is reported on
// stderr.
bool takePoses(Item* item) {
    if (item->runSpeed >= 0.0f) {
        constexpr float kMostSteps = 3000.0f; // a minute of running
        for (float f : item->frames)
            if (f > kMostSteps) {
                std::fprintf(stderr, "figureshot: a run is drawn up to step %g; step %g is not\n",
                             double(kMostSteps), double(f));
                return false;
            }
        Animation::PlayerController p(0, Animation::MainBank());
        p.SetFacing(0.0f);
        // The target lies far ahead so that the player is still running at the last step: over the
        // 3000 steps allowed he would have to cover more than 333 units a step to reach it.
        p.SetTargetPosition({0.0f, 0.0f, 1e6f}, 0);
        p.SetDesiredSpeed(item->runSpeed);
        // The step count carries over from one frame to the next, so the run is simulated once:
        // steps 0,10,25 advance it by 0, 10 and 15. It only goes forward, so the steps are
        // expected in rising order. Fractions are cut off: 10.7 shows step 10.
        int step = 0;
        for (float f : item->frames) {
            for (; step < int(f); ++step) {
                // Overshoot() is read only once the first Update has run, so the two updates
                // cannot be swapped or merged.
                p.BeginStep(1.0f);
                p.Update(p.TimeLeft(), true);
                p.Update(p.Overshoot(), false);
            }
            item->poses.push_back(relativePose(p));
        }
        return true;
    }
    const Animation::Sequence* s = Animation::MainBank()->FindByName(item->clip.c_str());
    // The type is checked because the casts to ClipSequence below are static and would accept a
    // sequence of another kind.
    if (!s || s->TypeCode() != Animation::BankStream::TYPE_CLIP) {
        std::fprintf(stderr, "figureshot: no clip %s\n", item->clip.c_str());
        return false;
    }
    // A frame past the clip's end would show its last pose as if it were the frame asked for.
    const float last = static_cast<const Animation::ClipSequence*>(s)->Duration();
    for (float f : item->frames)
        if (f > last) {
            std::fprintf(stderr, "figureshot: %s has frames 0 to %g; frame %g is not one\n",
                         item->clip.c_str(), double(last), double(f));
            return false;
        }
    for (float f : item->frames) {
        // Each frame gets a fresh controller, so no pose is influenced by the one before it. The
        // instance is given f as its start, and no step is run before the pose is read.
        Animation::Controller c(3);
        c.Play(Animation::MakeInstance<Animation::ClipInstance>(
                   static_cast<const Animation::ClipSequence*>(s), 1.0f, f, item->mirror),
               0.0f, 0.0f);
        item->poses.push_back(relativePose(c));
        // Setting this environment variable, to whatever value, prints one line for each clip
        // frame. The root and foot figures are relative to the printed position, since
        // relativePose has already subtracted it.
        if (std::getenv("FIGURESHOT_TRACE")) {
            const Pose26& q = item->poses.back();
            const Vector3 at = c.GetPosition();
            std::printf("%s@%g position %.1f %.1f %.1f root %.1f %.1f %.1f foot %.1f %.1f %.1f\n",
                        item->clip.c_str(), f, at.x, at.y, at.z, q[0].m[3][0], q[0].m[3][1],
                        q[0].m[3][2], q[19].m[3][0], q[19].m[3][1], q[19].m[3][2]);
        }
    }
    return true;
}

// The pose for the next draw, pointing into main's items. The drawing loop sets it before each
// picture; items must not be resized while it is in use.
const Pose26* gPose = nullptr;
// Hands the current pose to the player renderer as 12 floats a bone: four rows of three, without
// the fourth column. Bone 2, row 3, column 1 lands at 2 * 12 + 3 * 3 + 1 = 34. The first argument
// is ignored, and bones beyond kBones are left untouched.
bool hookPose(int, float* matrices, int bones) {
    if (!gPose) return false;
    for (int b = 0; b < bones && b < Animation::Controller::kBones; ++b)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                matrices[b * 12 + r * 3 + c] = (*gPose)[size_t(b)].m[r][c];
    return true;
}

} // namespace

// Works in stages: read the arguments, take all the poses, start the renderer, draw each picture
// and copy it into the sheet, write the PNG. Bad arguments return 2 before anything is started;
// later failures return 1.
int main(int argc, char** argv) {
    std::string out = "figures.png", view = "side";
    std::string source =
#ifdef PITCHSIDE_SOURCE_DIR
        PITCHSIDE_SOURCE_DIR "/data";
#else
        "data";
#endif
    int size = 200, person = 0;
    std::string card;
    float zoom = 1.0f, lookY = 50.0f;
    std::vector<Item> items;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            // The usage is the comment at the head of this file, in short.
            std::printf("usage: figureshot [--out FILE] [--size PIXELS] "
                        "[--view side|front|back|quarter|top] [--zoom Z] [--look HEIGHT] "
                        "[--source DIR] [--person N] [--card yellow|red] ITEM...\n"
                        "  ITEM is CLIP@F,F,... (a clip's frames; ~CLIP mirrored) or "
                        "run:SPEED@S,S,... (steps of a run)\n");
            return 0;
        }
        // Checking here, once for all options with a value, is what lets each argv[++i] below read
        // without a test of its own. A new option with a value must be added to this list.
        const bool valued = a == "--out" || a == "--size" || a == "--view" || a == "--source" ||
                            a == "--zoom" || a == "--look" || a == "--person" || a == "--card";
        if (valued && i + 1 >= argc) {
            std::fprintf(stderr, "figureshot: %s needs a value\n", a.c_str());
            return 2;
        }
        if (a == "--out")
            out = argv[++i];
        else if (a == "--size")
            size = std::atoi(argv[++i]);
        else if (a == "--view")
            view = argv[++i];
        else if (a == "--source")
            source = argv[++i];
        else if (a == "--zoom")
            zoom = std::strtof(argv[++i], nullptr);
        else if (a == "--look")
            lookY = std::strtof(argv[++i], nullptr);
        else if (a == "--person")
            person = std::atoi(argv[++i]);
        else if (a == "--card")
            card = argv[++i];
        else {
            Item item;
            if (!parseItem(a, &item)) {
                std::fprintf(stderr, "figureshot: not an item: %s\n", a.c_str());
                return 2;
            }
            items.push_back(item);
        }
    }
    // person later indexes gWVWorld.player directly, so the range has to be settled here.
    if (person < 0 || person >= kWVPersonCount ||
        (!card.empty() && card != "yellow" && card != "red")) {
        std::fprintf(stderr, "figureshot: --person is 0..%d, --card yellow or red\n",
                     kWVPersonCount - 1);
        return 2;
    }
    // atoi gives 0 for text that is no number, so the size test also catches "--size abc".
    if (items.empty() || size < 16) {
        std::fprintf(stderr, "usage: figureshot [--out FILE] [--size PIXELS] "
                             "[--view side|front|back|quarter|top] [--person N] [--card C] "
                             "ITEM...\n");
        return 2;
    }
    // The poses first, with the animation system; then the pictures, with the renderer.
    {
        Animations anims;
        if (!anims.Start(source)) {
            std::fprintf(stderr, "figureshot: the default animations could not start\n");
            return 1;
        }
        bool ok = true;
        // takePoses stands before "&& ok" so that it runs for every item, and one call reports all
        // the bad ones.
        for (Item& item : items)
            ok = takePoses(&item) && ok;
        anims.Stop();
        if (!ok) return 1;
    }
    // The animation pool is gone by now, and the renderer gets a heap of its own of 8 MiB. The
    // poses survive the change because they are held in standard vectors.
    MEM_reset();
    if (MEM_initmalloc(8 << 20) <= 0) return 1;
    SettingsDatabase::Instance().ResetForTests();
    port::gpu::SetBackend(port::gpu::Backend::OpenGL);
    QVGL::InstallRenderLayer();
    port::window::init(true);
    // The window is the size of one picture, not of the sheet; each picture is drawn alone and
    // copied into its cell.
    port::window::Window* window =
        port::window::create("figureshot", size, size, 0, &port::window::defaultProc);
    SGR_resetSettings();
    SGSM_resetForTests();
    // Set after SGR_resetSettings, which would undo them, and before SGR_init.
    SGR_settings().width = float(size);
    SGR_settings().height = float(size);
    SGR_settings().colourBits = 32;
    SGSM_createSystem();
    SGSM_setWindow(window);
    SGSM_setWindowed(1);
    if (!SGR_init()) {
        std::fprintf(stderr, "figureshot: no OpenGL 3.3 through EGL here\n");
        return 1;
    }
    SGR_setLightingDefaults();
    // The same value goes to three neighbouring entries in each group. This has to follow
    // SGR_setLightingDefaults, or the defaults would replace it.
    for (int c = 0; c < 3; ++c) {
        SGR_lightBlock()[24 + c] = 0.55f;
        SGR_lightBlock()[c] = 0.6f;
    }
    const std::vector<uint8_t> methods = Tools::buildRenderMethodObject();
    uint8_t* methodImage = static_cast<uint8_t*>(CAGE_alloc(methods.size()));
    std::memcpy(methodImage, methods.data(), methods.size());
    QVGL::DynamicLoader* loader = QVGL::DynamicLoader::Create();
    if (!loader->Load(methodImage, uint32_t(methods.size()), nullptr)) return 1;
    SGSM_createTexturePool(1);
    std::vector<uint8_t> model, textures;
    for (auto& [file, bytes] : Tools::buildSceneModels())
        if (file == "data/scene/player.o") model = std::move(bytes);
    std::string error;
    if (!Tools::buildPlayerTextureSet(&textures, &error)) return 1;

    gWVWorld = WVWorld{};
    WVPlayer& p = gWVWorld.player[person];
    // Players 0 to 10 get team 0, 11 to 21 team 1, and everyone from 22 on team 2.
    p.iTeam = person < 22 ? person / 11 : 2;
    p.fVerticalScale = 1.0f;
    MATRIX_identity(&p.transform);
    PlayerRenderHooks hooks{};
    hooks.networkGame = [] { return true; };
    hooks.poseCharacter = &hookPose;
    // A scripted scene owns the screen: the record's card switches stay as they are set.
    hooks.sequenceOnScreen = [] { return true; };
    p.bYellowCardRight = card == "yellow" ? 1 : 0;
    p.bRedCardRight = card == "red" ? 1 : 0;
    // hooks is a local, but main leaves through _exit once drawing starts to succeed, so its
    // address stays good for as long as pictures are drawn.
    RMPLAYER_setHooks(&hooks);
    SGRObject* object = SGR_createObject("plr");
    SGRPart* part =
        SGR_buildModel(object, 0, 6, model.data(), uint32_t(model.size()), nullptr, "player", 0);
    if (!part) return 1;
    part->texturesApplied = 1;
    TexturePageFile file{textures.data(), textures.size(), "the player texture set"};
    TextureGroup* pages = SGSM_createTexturePages("plr", 0, 1, &file);
    if (!pages || pages->pageCount == 0) {
        std::fprintf(stderr, "figureshot: the player's textures cannot be made: the figures would "
                             "be drawn untextured\n");
        return 1;
    }
    SGR_addTextureSet(object, pages);
    RMPLAYER_registerModel(object, &p);
    RMPLAYER_init(object, &p);
    // The part is given the address of the transform, so the reset inside the drawing loop reaches
    // it without another call.
    SGR_setModelMatrixSource(part, &p.transform);

    // Each frame from every view asked for ("side,front" ...), side by side.
    std::vector<std::string> views;
    for (size_t p0 = 0; p0 <= view.size();) {
        const size_t comma = view.find(',', p0);
        views.push_back(
            view.substr(p0, comma == std::string::npos ? std::string::npos : comma - p0));
        if (comma == std::string::npos) break;
        p0 = comma + 1;
    }
    // The widest row sets the width: 3 frames from 2 views need 6 columns. Shorter rows keep the
    // background fill at their right end, which is close to the clear colour used for the
    // pictures.
    size_t columns = 1;
    for (const Item& item : items)
        columns = std::max(columns, item.frames.size() * views.size());
    Tools::FrameShot::Image sheet;
    sheet.width = int(columns) * size;
    sheet.height = int(items.size()) * size;
    sheet.argb.assign(size_t(sheet.width) * size_t(sheet.height), 0xFF202830u);
    for (size_t r = 0; r < items.size(); ++r)
        for (size_t k = 0; k < items[r].poses.size() * views.size(); ++k) {
            // Views change fastest: with 2 views, k = 5 is pose 2 seen from view 1.
            gPose = &items[r].poses[k / views.size()];
            const std::string& vw = views[k % views.size()];
            // Fractions of a full turn. A name not listed here, "side" among them, gets 0.25;
            // "other" shows the opposite side.
            const float turns = vw == "front"     ? 0.0f
                                : vw == "back"    ? 0.5f
                                : vw == "quarter" ? 0.125f
                                : vw == "other"   ? 0.75f
                                                  : 0.25f;
            Matrix44 v, identity;
            MATRIX_identity(&identity);
            if (vw == "top") {
                const float down = 0.25f;
                MATH_matrixRotateX(&identity, &down, &v);
                v.m[3][1] = 0.0f;
                // Zoom divides the camera's distance, so 2 brings it to 165 units. Values of 0.1
                // or less count as 1, which also keeps a zoom of 0 from dividing. The top view
                // does not use lookY.
                v.m[3][2] = -330.0f / (zoom > 0.1f ? zoom : 1.0f);
            } else {
                MATH_matrixRotateY(&identity, &turns, &v);
                // Lowers the scene by lookY, so that this height comes to the middle of the
                // picture; the turn about y leaves heights alone.
                v.m[3][1] = -lookY;
                v.m[3][2] = -260.0f / (zoom > 0.1f ? zoom : 1.0f);
            }
            SGR_setViewMatrix(&v);
            SGR_setProjection(40.0f, 10.0f, 5000.0f);
            SGR_setClearColour(0.12f, 0.16f, 0.19f);
            SGR_beginFrame(1);
            // The place alone, as the world's update gives it every frame.
            MATRIX_identity(&p.transform);
            RMPLAYER_beginFrame();
            RMPLAYER_preRender(object, &p);
            SGR_drawPart(object, part);
            uint32_t bytes = 0, bpp = 0;
            // Captured before SGR_endFrame, while the finished picture is still in the back
            // buffer. The pixels are read as 32-bit values below, hence the demand for 4 bytes
            // each.
            uint8_t* image = SGR_getDisplay()->CaptureBackBuffer(&bytes, &bpp);
            SGR_endFrame();
            if (!image || bpp != 4) return 1;
            const uint32_t* px = reinterpret_cast<const uint32_t*>(image);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    // The capture is read as size pixels a row with no padding, and alpha is
                    // forced to opaque. With size 200 and 3 columns, pixel x 7, y 5 of row 1,
                    // column 2 goes to (200 + 5) * 600 + 400 + 7 = 123407.
                    const uint32_t c = px[size_t(y) * size_t(size) + size_t(x)];
                    sheet.argb[(r * size_t(size) + size_t(y)) * size_t(sheet.width) +
                               k * size_t(size) + size_t(x)] = 0xFF000000u | (c & 0xFFFFFFu);
                }
            QVGL::Free(image, bytes);
        }
    if (!Tools::FrameShot::writePng(out, sheet, &error)) {
        std::fprintf(stderr, "figureshot: %s\n", error.c_str());
        return 1;
    }
    std::printf("figureshot: %s (%zu rows)\n", out.c_str(), items.size());
    // _exit runs no destructors or exit handlers and does not flush stdio, so the line above could
    // be lost without this when stdout is a pipe or file.
    std::fflush(stdout);
    _exit(0);
}
