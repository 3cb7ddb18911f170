/*
 * Moves a camera that trails the manager on springs and looks at the head. Apply reads two bones,
 * runs Step at a fixed 1/60 s and draws between the last two results, so the motion does not hang
 * on the frame rate. Its tuning starts from built-in defaults; when the requested archive arrives,
 * pipSettingsLoaded hands it to TakeSettingsFile, which parses the members and selects the first.
 * A single global camera is shared by the loader and the PIPCAM functions.
 */
#include "scene/overlay/pip_manager_cam.h"

#include "platform/big_archive.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "scene/world/world_view.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/stadium/text_lines.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace pip_manager_cam_detail {

constexpr float kPipStep = 1.0f / 60.0f;
constexpr float kPipHeadDamping = 0.95f;
constexpr float kPipGoalHeight = 83.0f;
constexpr int kPipManagerRecord = 25;
constexpr int kPipRootBone = 0, kPipHeadBone = 5;
constexpr const char* kPipSettingsFile = "data\\mancam.big";

PipManagerCam* gPipCam = nullptr;

bool pipWorldBones(int bone, Matrix44* out) {
    const WVPlayer& manager = gWVWorld.player[kPipManagerRecord];
    if (bone < 0 || bone >= kWVPoseBones) return false;
    // The pose comes first and the manager's transform then carries the bone into the world, with
    // the position in row 3.
    MATRIX_multiply(&manager.pose[bone], &manager.transform, out);
    return true;
}
PipCamBoneSource gPipBones = &pipWorldBones;

int pipLibraryRandom() {
    return std::rand();
}
int (*gPipRandom)() = &pipLibraryRandom;

Vector3 pipAdd(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vector3 pipSub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 pipScale(const Vector3& a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
float pipLength(const Vector3& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

// The pull is k times the distance, so it weakens on the way; within 0.0001 it is exactly zero and
// the motion comes to rest.
Vector3 pipSpring(const Vector3& from, const Vector3& to, float k) {
    const Vector3 d = pipSub(to, from);
    return pipLength(d) > 0.0001f ? pipScale(d, k) : Vector3{0, 0, 0};
}

// Pushes the camera off the goal point, harder the closer it is (nothing within 10 units, where
// the push would blow up).
Vector3 pipKeepAway(const Vector3& p, const Vector3& g, float k) {
    const Vector3 v = {p.x - g.x, 0.0f, p.z - g.z};
    const float d = pipLength(v);
    if (d <= 10.0f) return {0, 0, 0};
    // The push falls with the square of the distance: with k 10 it is 1 unit at distance 100 and
    // 0.25 at 200. Dividing by d below makes v a direction.
    const float wanted = (10.0f * k / d) * (10.0f * k / d);
    return pipScale(v, wanted / d);
}

uint32_t pipReadU32(const uint8_t* p) {
    // Put together byte by byte as little-endian, because the values in a member are not aligned.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float pipReadFloat(const uint8_t* p) {
    const uint32_t bits = pipReadU32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// One member's values over the defaults: each member starts afresh, so a short member or one of
// another format never carries the values of the member read before it.
PipCamValues pipParseMember(const uint8_t* data, uint32_t size) {
    PipCamValues v = PIPCAM_defaults();
    // The first word counts the values and the second must be 2; otherwise the member yields pure
    // defaults.
    if (size < 8 || pipReadU32(data + 4) != 2) return v;
    int n = int(int32_t(pipReadU32(data)));
    n = n < 0 ? 0 : (n > kPipCamValues ? kPipCamValues : n);
    // Offsets: value 1 at 8 (4 bytes), values 2 and 3 at 12 and 13 (a byte each), then 4 bytes
    // each from 14 with no alignment.
    const auto offsetOf = [](int value) {
        return value == 1   ? 8u
               : value == 2 ? 12u
               : value == 3 ? 13u
                            : 14u + 4u * uint32_t(value - 4);
    };
    // Indexed by value - 4, so bobFrequency is value 16. The null slot is value 17, a whole number
    // that the loop handles before it reaches the table.
    float* floats[] = {&v.offsetGoalGain, &v.goalGain,    &v.keepAwayGain, &v.lookGain,
                       &v.lookHeight,     &v.stepFactor,  &v.lookAhead,    &v.headGain,
                       &v.offset[0],      &v.offset[1],   &v.offset[2],    &v.bobAmplitude,
                       &v.bobFrequency,   nullptr,        &v.shakeSize,    &v.shakeSmoothing,
                       &v.shakePull,      &v.shakeDamping};
    for (int value = 1; value <= n; ++value) {
        const uint32_t at = offsetOf(value);
        const uint32_t width = value == 2 || value == 3 ? 1u : 4u;
        // In a member that is cut off, the values read so far count and the others keep their
        // defaults. Value 17 starts at 14 + 4 * 13 = 66 and so needs 70 bytes.
        if (at + width > size) break;
        if (value == 1)
            v.fov = pipReadFloat(data + at);
        else if (value == 2)
            v.follow = data[at];
        else if (value == 3)
            v.look = data[at];
        else if (value == 17)
            v.shakeChance = int32_t(pipReadU32(data + at));
        else
            *floats[value - 4] = pipReadFloat(data + at);
    }
    return v;
}

// A missing or damaged file leaves the defaults in force, and is named.
void pipSettingsLoaded(void* data, int size, int, void* user) {
    // The file can arrive after the camera that asked for it is gone; it is then only released.
    if (user == gPipCam && gPipCam) {
        BigArchive archive;
        if (!data || size <= 0) {
            STADIUMFILE_report("PIPCAM", kPipSettingsFile, "cannot be read",
                               "the manager's camera keeps its defaults");
        } else if (archive.Open(data, size_t(size)) != BIGARCHIVE_OK) {
            STADIUMFILE_report(
                "PIPCAM", kPipSettingsFile,
                (std::string("is damaged (") + BIGARCHIVE_errortext(archive.Error()) + ")").c_str(),
                "the manager's camera keeps its defaults");
        } else {
            gPipCam->TakeSettingsFile(data, size);
            if (gPipCam->SettingCount() == 0)
                STADIUMFILE_report("PIPCAM", kPipSettingsFile, "holds no camera settings",
                                   "the manager's camera keeps its defaults");
        }
    }
    if (data) SGSM_getFileSource()->release(data);
}

} // namespace pip_manager_cam_detail

using namespace pip_manager_cam_detail;

// Builds a view matrix for row vectors, with z pointing from the target back to the eye. An eye on
// its target, or a look straight along up, would give an axis of no length, so a fixed axis is
// used instead. From (0, 0, 10) to the origin the axes are the unit axes and the last row is (0,
// 0, -10, 1).
Matrix44 OVERLAY_lookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
    Vector3 z = pipSub(eye, target);
    const float lz = pipLength(z);
    z = lz > 0.0f ? pipScale(z, 1.0f / lz) : Vector3{0, 0, 1};
    Vector3 x = {up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x};
    const float lx = pipLength(x);
    x = lx > 0.0f ? pipScale(x, 1.0f / lx) : Vector3{1, 0, 0};
    const Vector3 y = {z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
    const auto dot = [](const Vector3& a, const Vector3& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    };
    return {{{x.x, y.x, z.x, 0.0f},
             {x.y, y.y, z.y, 0.0f},
             {x.z, y.z, z.z, 0.0f},
             {-dot(eye, x), -dot(eye, y), -dot(eye, z), 1.0f}}};
}

PipCamValues PIPCAM_defaults() {
    // A long lens 600 units to the manager's side on loose springs, with a gentle bob and a
    // small hand-held shake one step in ten.
    return PipCamValues{
        6.0f, 1,    1,  0.1f,   0.1f, 0.1f, 0.4f, 0.0f, 0.05f, 10.0f, 4.0f, {-600.0f, 0.0f, 0.0f},
        3.0f, 0.1f, 10, 0.005f, 5.0f, 4.0f, 0.8f};
}

// Takes the first run of digits that has something after it: "cam12.bin" gives 12, while "cam12"
// and a null name give -1.
int PIPCAM_memberNumber(const char* name) {
    for (const char* p = name; p && *p; ++p) {
        if (*p < '0' || *p > '9') continue;
        const char* end = p;
        long number = 0;
        while (*end >= '0' && *end <= '9') {
            // Digits are no longer added once the number reaches 100000000, so it stays below a
            // thousand million and fits the int returned.
            if (number < 100000000) number = number * 10 + (*end - '0');
            ++end;
        }
        if (*end) return int(number);
        p = end - 1;
    }
    return -1;
}

int PIPCAM_parseSettings(const void* image, size_t size, PipCamSetting* out, int capacity) {
    BigArchive archive;
    if (!image || archive.Open(image, size) != BIGARCHIVE_OK) return 0;
    int count = 0;
    uint32_t cursor = 0;
    BigArchiveEntry entry;
    while (archive.Next(&cursor, &entry)) {
        if (!entry.name || !std::strstr(entry.name, ".bin")) continue;
        const uint8_t* data = archive.Data(entry);
        if (!data) continue;
        const PipCamSetting setting = {PIPCAM_memberNumber(entry.name),
                                       pipParseMember(data, entry.size)};
        int slot = -1;
        // A number already stored reuses its slot, so the last member wins even when out is full,
        // while new numbers beyond the capacity are dropped. Members without a number share -1.
        for (int i = 0; i < count; ++i)
            if (out[i].number == setting.number) slot = i;
        if (slot < 0 && count < capacity) slot = count++;
        if (slot >= 0) out[slot] = setting;
    }
    return count;
}

void PIPCAM_setBoneSource(PipCamBoneSource source) {
    gPipBones = source ? source : &pipWorldBones;
}

void PIPCAM_setRandom(int (*random)()) {
    gPipRandom = random ? random : &pipLibraryRandom;
}

PipManagerCam::PipManagerCam() : values_(PIPCAM_defaults()) {
    fov_ = values_.fov;
    nearPlane_ = 5.0f;
    farPlane_ = 64000.0f;
    ResetMotion();
}

void PipManagerCam::LoadSettings() {
    // Requested with the match's other files; the camera keeps its defaults until it is in.
    if (!SGSM_getFileSource()->request("PRES::ORBAPipManagerCam", kPipSettingsFile, 0,
                                       &pipSettingsLoaded, this))
        STADIUMFILE_report("PIPCAM", kPipSettingsFile, "cannot be requested", "default camera");
}

void PipManagerCam::TakeSettingsFile(const void* data, int size) {
    PipCamSetting settings[kPipCamSettings];
    const int count =
        data && size > 0 ? PIPCAM_parseSettings(data, size_t(size), settings, kPipCamSettings) : 0;
    SetSettings(settings, count);
}

void PipManagerCam::SetSettings(const PipCamSetting* settings, int count) {
    count_ = count < 0 ? 0 : (count > kPipCamSettings ? kPipCamSettings : count);
    for (int i = 0; i < count_; ++i)
        settings_[i] = settings[i];
    ResetMotion();
    // The first setting takes effect at once; with none, values_ stays as it was.
    if (count_ > 0) SelectSetting(settings_[0].number);
}

bool PipManagerCam::SelectSetting(int number) {
    if (count_ == 0) return false;
    // A number that is not found falls back to the first setting.
    const PipCamSetting* chosen = &settings_[0];
    for (int i = 0; i < count_; ++i)
        if (settings_[i].number == number) chosen = &settings_[i];
    values_ = chosen->values;
    fov_ = values_.fov;
    ResetMotion();
    // Runs about 240 steps at once, so the springs have had four seconds to pull the camera from
    // the origin towards the manager before it is drawn.
    Apply(4.0f);
    current_ = number;
    return true;
}

void PipManagerCam::ResetMotion() {
    base_ = lookAt_ = headVelocity_ = previousAim_ = shake_ = shakeVelocity_ = Vector3{0, 0, 0};
    eye_ = target_ = previousEye_ = previousTarget_ = Vector3{0, 0, 0};
    aimSet_ = false;
    // One full step is put in store, so the next Apply runs Step even when no time has passed.
    accumulator_ = kPipStep;
}

void PipManagerCam::Step(const Vector3& manager, const Matrix44* head) {
    const PipCamValues& v = values_;
    previousEye_ = eye_;
    previousTarget_ = target_;
    const Vector3 goal = {manager.x, kPipGoalHeight, manager.z};
    if (v.follow) {
        const Vector3 offsetGoal = pipAdd(goal, Vector3{v.offset[0], v.offset[1], v.offset[2]});
        // Three forces act on base_: away from the manager, towards the manager, and towards the
        // point beside the manager. It comes to rest where they balance.
        const Vector3 push = pipAdd(
            pipAdd(pipKeepAway(base_, goal, v.keepAwayGain), pipSpring(base_, goal, v.goalGain)),
            pipSpring(base_, offsetGoal, v.offsetGoalGain));
        base_ = pipAdd(base_, pipScale(push, v.stepFactor));
    }
    const float a = v.bobAmplitude, f = v.bobFrequency;
    // The bob only lowers the eye: the sines add 0 to 2a and 2a is taken off, so an amplitude of 3
    // puts it 0 to 6 units below base_. It depends on position, not time, so it stops when the
    // camera does.
    eye_ = {base_.x,
            base_.y + a * (std::fabs(std::sin(f * base_.z)) + std::fabs(std::sin(f * base_.x))) -
                2.0f * a,
            base_.z};
    if (v.look && head) {
        const Vector3 aim = {head->m[3][0] + head->m[1][0] * v.lookAhead,
                             head->m[3][1] + v.lookHeight,
                             head->m[3][2] + head->m[1][2] * v.lookAhead};
        // Without this the first velocity would contain the whole jump from the origin to the
        // head.
        if (!aimSet_) previousAim_ = aim;
        aimSet_ = true;
        headVelocity_ = pipAdd(pipScale(headVelocity_, kPipHeadDamping),
                               pipScale(pipSub(aim, previousAim_), v.headGain * 0.05f));
        previousAim_ = aim;
        lookAt_ =
            pipAdd(lookAt_, pipScale(pipSpring(lookAt_, pipAdd(aim, headVelocity_), v.lookGain),
                                     v.stepFactor));
    }
    Vector3 force = pipScale(shake_, -v.shakePull);
    // Anything below 1 counts as 1, which avoids a remainder by zero and gives a kick on each
    // step.
    const int chance = v.shakeChance >= 1 ? v.shakeChance : 1;
    if (gPipRandom() % chance == 0) {
        // For random numbers of 0 or more, each axis gets between -0.5 and 0.49 times shakeSize.
        float* parts[3] = {&force.x, &force.y, &force.z};
        for (float* part : parts)
            *part += float(gPipRandom() % 100) * v.shakeSize * 0.01f - v.shakeSize * 0.5f;
    }
    const float smoothing = v.shakeSmoothing != 0.0f ? v.shakeSmoothing : 1.0f;
    shakeVelocity_ = pipAdd(shakeVelocity_, pipScale(force, 1.0f / smoothing));
    shake_ = pipAdd(shake_, shakeVelocity_);
    shakeVelocity_ = pipScale(shakeVelocity_, v.shakeDamping);
    // Scaling by the distance keeps the shake about the same angle near and far: 0.001 at 600
    // units moves the target by 0.6.
    target_ = pipAdd(lookAt_, pipScale(shake_, pipLength(pipSub(lookAt_, eye_))));
}

void PipManagerCam::Apply(float seconds) {
    Matrix44 root, head;
    Vector3 manager = {0, 0, 0};
    // Only the ground position is used, and without a root bone the manager counts as standing at
    // the origin. The bones are read once, so the steps of one call share a pose.
    if (gPipBones(kPipRootBone, &root)) manager = {root.m[3][0], 0.0f, root.m[3][2]};
    const bool haveHead = gPipBones(kPipHeadBone, &head);
    accumulator_ += seconds;
    while (accumulator_ >= kPipStep) {
        Step(manager, haveHead ? &head : nullptr);
        accumulator_ -= kPipStep;
    }
    // The time left over blends the last two steps: 0.025 s from an empty store runs one step and
    // leaves 0.0083, so k is 0.5. The drawn camera trails the newest step by up to one step.
    const float k = accumulator_ * 60.0f;
    drawnEye_ = pipAdd(previousEye_, pipScale(pipSub(eye_, previousEye_), k));
    drawnTarget_ = pipAdd(previousTarget_, pipScale(pipSub(target_, previousTarget_), k));
    view_ = OVERLAY_lookAt(drawnEye_, drawnTarget_, Vector3{0, 1, 0});
}

PipManagerCam* PIPCAM_get() {
    return gPipCam;
}

PipManagerCam* PIPCAM_create() {
    if (gPipCam) return gPipCam;
    gPipCam = new (std::nothrow) PipManagerCam;
    // Loading starts only after gPipCam is set, because the callback compares its user pointer
    // with it.
    if (gPipCam) gPipCam->LoadSettings();
    return gPipCam;
}

// Pointers from PIPCAM_get end here, so users should ask again rather than keep one.
void PIPCAM_destroy() {
    delete gPipCam;
    gPipCam = nullptr;
}
