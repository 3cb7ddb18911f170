// The picture-in-picture manager camera: a hand-held camera that floats near the touchline
// manager, follows him on springs, bobs and now and then shakes, and looks where his head looks.
// Its tuning comes in numbered settings from "data\mancam.big"; a manager reaction picks one.
#pragma once
#include "scene/overlay/view_camera.h"

#include <cstddef>
#include <cstdint>

constexpr int kPipCamValues = 21;
constexpr int kPipCamSettings = 20;

// The 21 tuning values in file order.
struct PipCamValues {
    float fov;
    uint8_t follow, look;
    float offsetGoalGain, goalGain, keepAwayGain, lookGain, lookHeight, stepFactor, lookAhead,
        headGain;
    float offset[3];
    float bobAmplitude, bobFrequency;
    int32_t shakeChance;
    float shakeSize, shakeSmoothing, shakePull, shakeDamping;
};
PipCamValues PIPCAM_defaults();

struct PipCamSetting {
    int32_t number;
    PipCamValues values;
};

// Reads the settings of a mancam.big image: every member whose name contains ".bin". Returns the
// number stored (at most kPipCamSettings); a member that is too short or has a format word other
// than 2 keeps the defaults. A later member with a known number replaces that setting.
int PIPCAM_parseSettings(const void* image, size_t size, PipCamSetting* out, int capacity);
// The number of a member name: its first run of digits that another character follows, or -1.
int PIPCAM_memberNumber(const char* name);

// Where the manager's bones are (bone 0 the root, bone 5 the head; world matrices, translation
// in the last row). The default reads the manager's record of the world.
using PipCamBoneSource = bool (*)(int bone, Matrix44* out);
void PIPCAM_setBoneSource(PipCamBoneSource source);
// The random numbers of the shake (the C library's by default).
void PIPCAM_setRandom(int (*random)());

class PipManagerCam final : public OverlayViewCamera {
  public:
    PipManagerCam();
    // Requests "data\mancam.big" through the scene's file source; a missing file leaves the
    // defaults.
    void LoadSettings();
    // The settings of a loaded mancam.big image (null or damaged: none).
    void TakeSettingsFile(const void* data, int size);
    // Takes the settings of an image (replacing what was loaded) and selects the first.
    void SetSettings(const PipCamSetting* settings, int count);
    // The setting with that number, else the first; settles the camera for 4 seconds. False when
    // no setting is loaded (the current values stay).
    bool SelectSetting(int number);
    void Apply(float seconds) override;
    float GetNear() const override { return 5.0f; }
    float GetFar() const override { return 64000.0f; }
    float GetFov() const override { return values_.fov; }
    int GetFlags() const override { return kOverlayReducedCulling; }

    int SettingCount() const { return count_; }
    int CurrentSetting() const { return current_; }
    const PipCamValues& Values() const { return values_; }
    Vector3 Eye() const { return drawnEye_; }
    Vector3 Target() const { return drawnTarget_; }

  private:
    void ResetMotion();
    void Step(const Vector3& manager, const Matrix44* head);

    PipCamValues values_;
    PipCamSetting settings_[kPipCamSettings] = {};
    int count_ = 0;
    int current_ = -1;
    Vector3 base_{}, lookAt_{}, headVelocity_{}, previousAim_{}, shake_{}, shakeVelocity_{};
    bool aimSet_ = false;
    float accumulator_ = 0.0f;
    Vector3 eye_{}, target_{}, previousEye_{}, previousTarget_{};
    Vector3 drawnEye_{}, drawnTarget_{};
};

PipManagerCam* PIPCAM_get();
// Makes the camera when there is none (the overlay system at match enter, or a manager reaction
// before it); the one camera either way.
PipManagerCam* PIPCAM_create();
void PIPCAM_destroy();
