// One complete camera: its clock, scheme, last camera event, parameter slots and the four stages
// that make its view each step: a target source picks a raw point, a target filter keeps it in
// bounds or in a lagging box, the shot turns it into a desired view (mostly from named camera
// paths), and the motion moves the output view toward it with smoothing, springs, transitions,
// swings or shake.
#pragma once
#include "pres/camera_view.h"

#include <cstdint>

namespace AI {
struct MatchPlayer;
}

// The values the renderer takes from the camera: the pitch detail value and four floats, carried
// and blended by transitions and shots.
struct CameraRenderValues {
    int32_t pitchDetail;
    float f[4];
};

struct CameraRecord {
    static constexpr int kSlots = 27;

    float clock; // seconds
    float stepLength;
    int32_t scheme;
    int32_t lastEvent;
    int32_t slots[kSlots];
    CameraView published;

    // What slots held as addresses on the original machine: the waypoint path of a two-stage
    // transition (slot 3), the close-up's focus position (slot 10 with focus mode 0).
    char waypointName[64];
    float focusPosition[3];

    // Target source.
    int32_t sourceKind, sourceArgs[2];
    float rawPoint[3];
    const AI::MatchPlayer* followed;
    float heldPoint[3];
    uint8_t throwInFlag;

    // Target filter.
    int32_t filterKind, filterArgs[2];
    float filteredPoint[3];
    uint8_t filterHeld;
    float filterHeldPoint[3];
    int32_t filterCountdown;
    float boxCentre[3], boxSmoothed[3];

    // Shot.
    int32_t shotId;
    const char* names[2]; // compared by identity; the dispatcher names them with literals
    CameraView desired;
    int32_t attackFlag;
    float attackWeight; // shots 3-5
    float halfWeight;   // shots 6-7
    float shot10Start;
    float shot12Weight;
    uint8_t goalEndComputed, goalEndFlag, goalEndFrozen;
    CameraView goalEndView;
    // Close-up (shot 14).
    const AI::MatchPlayer* focusPlayer;
    uint8_t focusIsPlayer, closeUpDone;
    float closeUpWeight;
    int32_t closeUpFrames, closeUpCounter;
    CameraRenderValues closeUpSaved;
    int32_t rotation;      // shot 30, 1/65536 turn
    uint8_t replaySide;    // shots 23, 25, 27, 28
    int32_t throwInFrames; // shots 31, 32
    int32_t throwInCounter;
    float attractAngle;

    // Motion.
    int32_t motionKind, motionArgs[2];
    CameraView output;
    float smoothing;
    CameraView smoothed;
    float stiffness;
    float timedRemaining, timedTotal;
    int32_t timedLinear;
    CameraView timedStart;
    CameraRenderValues timedRender;
    float twoRemaining, twoTotal;
    int32_t twoLinear;
    CameraView twoStart, twoWaypoint;
    float twoSplit;
    uint8_t twoSplitComputed;
    CameraRenderValues twoRender;
    float springPosition[9], springInput[9], springInputVelocity[9], springVelocity[9];
    float swing;
    float swingStartFacing;
    float motionSetAt;
    uint8_t cutPending;

    // The custom shot (event 26): kind and two arguments of source, filter and motion, the shot
    // with its names.
    int32_t customSource[3], customFilter[3], customMotion[3];
    int32_t customShot;
    const char* customNames[2];

    uint8_t sourceNew, filterNew, shotNew, motionNew;
    CameraRenderValues carried;
    CameraRenderValues publishedRender;

    // Zeroed, then the slot defaults; "CAM_TRANSITION_SPEED" gives the cross-fade rates.
    void Reset();
    void Step(float dt);
    void SetTargetSource(int mode, int kind, int arg1, int arg2);
    void SetTargetFilter(int mode, int kind, int arg1, int arg2);
    void SetMotion(int mode, int kind, int arg1, int arg2);
    // Whether the close-up shot has run its frames.
    bool IsCloseUpDone() const { return closeUpDone != 0; }

    // The stages (camera_record.cpp, camera_shots.cpp).
    void ComputeSource(float out[3]);
    void ComputeFilter(const float in[3], float out[3]);
    void ComputeMotion();
    void ComputeShot(int shot, CameraView* view);
};

// Selects a shot on the record (set-up by shot id, then stored as the mode says).
void ApplyCameraShot(CameraRecord* record, int mode, int shot, const char* name1,
                     const char* name2);
// The body of CAMERA_onEvent: the record's scheme turns the event into stage settings.
void CameraSchemeDispatch(CameraRecord* record, int event, int mode);

// The render values the camera publishes, kept for the renderer and the scripted sequences.
CameraRenderValues& CAMERA_renderGlobals();

// What the camera asks of the folders around it: the replay, its director, the scripted
// sequences, the scene and the match driver. Each may be null (the neutral answer); each owner
// installs its own fields at start-up.
struct CameraHooks {
    // Marks the frame being recorded as a camera cut.
    void (*markCut)();
    // The ball position of the replay view and whether (and by which side) the ball is owned.
    bool (*replayBall)(float out[3], int* ownerSide);
    // The replay director's look-at point, direction flag and look-at mode.
    bool (*directorLookAt)(float out[3]);
    int (*directorDirection)();
    int (*directorLookAtMode)();
    // The scripted sequence's main camera channel: eight floats (eye, target, lens, roll) and
    // two ints (near, far); false when none runs.
    bool (*sequenceCamera)(float channels[8], int32_t planes[2]);
    // The scene: whether the crowd nets draw, and a reload of the player assets next frame.
    void (*setCrowdNets)(int enable);
    void (*requestPlayerReload)();
    // Holds (true) or releases the simulation while the free camera flies.
    void (*pause)(bool on);
};
CameraHooks& CAMERA_hooks();
