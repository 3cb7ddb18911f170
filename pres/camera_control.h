// The camera manager's C interface: one process-wide manager with a two-deep stack of camera
// records, the height and zoom levels of the options, and the view the rest of the program
// reads. Every function answers a neutral value when the manager does not exist.
#pragma once
#include <cstdint>

struct CameraRecord;
struct CameraView;

// Saves the live camera record (true at depth 0) / brings it back (true at depth 1).
bool CAMERA_push();
bool CAMERA_pop();
// The current record; null without a manager.
CameraRecord* CAMERA_getRecord();
// The current record's scheme; 5 without a manager.
int CAMERA_getScheme();
// Parameter slots 0..26 of the current record; others read 0 and are not written.
int CAMERA_getParam(int slot);
bool CAMERA_setParam(int slot, int value);
// The waypoint path of a two-stage transition (what slot 3 names) and the close-up's focus
// position (slot 10 with focus mode 0).
bool CAMERA_setWaypointPath(const char* name);
bool CAMERA_setFocusPosition(float x, float y, float z);
// Height and zoom levels 0..10 (5 neutral); -1 without a manager.
int CAMERA_getHeight();
void CAMERA_setHeight(int level);
int CAMERA_getZoom();
void CAMERA_setZoom(int level);
// The current view; null without a manager.
const CameraView* CAMERA_getView();
// Whether the last camera event films open play (true without a manager).
bool CAMERA_isOpenPlayShot();
// Steers the orbit shot: deltas to slots 18, 19, 20, kept within their ranges.
void CAMERA_nudgeOrbit(int d18, int d19, int d20);
// Sets all four stages of the current record at once (a kind of -1 keeps that stage).
bool CAMERA_applyCustomShot(int mode, int sourceKind, int source1, int source2, int filterKind,
                            int filter1, int filter2, int shot, const char* name1,
                            const char* name2, int motionKind, int motion1, int motion2);
// Whether the close-up shot of the current record has run its frames.
bool CAMERA_isCloseUpDone();

// The settings database's int for a key, or the default.
int SETTINGS_getIntDefault(const char* key, int fallback);
