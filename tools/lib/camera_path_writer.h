// Writes the camera path files ("camera.dat", "replay.dat") and reads their text source: named
// fixed, framed and grid views (pres/camera/camera_path_data.h gives the layout).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct CameraPathEntry {
    std::string name;
    int32_t kind = 0; // 0 fixed, 1 framed, 2 grid; any other is written with rawData
    int32_t renderInt = -130;
    float render[4] = {-15000.0f, 5000.0f, 0.6f, 100.0f};
    // Fixed and framed views (angles in radians).
    int32_t eyeAbsolute = 0, targetAbsolute = 0;
    int32_t verticalThird = 0;   // 2 lower, 3 upper, other centre
    int32_t horizontalThird = 4; // 0 left, 1 right, other centre
    int32_t fitWidth = 0;
    float width = 0.0f;
    float eye[3] = {}, target[3] = {};
    float roll = 0.0f, lens = 0.5f, nearPlane = 25.0f, farPlane = 25000.0f;
    // Grids: ascending column x values and row z values, cells row by row (eye xyz, target xyz,
    // roll and lens in 1/65536 turn, near, far).
    int32_t gridAbsolute = 1;
    std::vector<float> xs, zs;
    std::vector<std::array<int16_t, 10>> cells;
    // The data of another kind, written as it is.
    std::vector<uint8_t> rawData;
};

// The file image: header of headerBytes (8..24; its second word the entry count), entries.
std::vector<uint8_t> buildCameraPathFile(const std::vector<CameraPathEntry>& entries,
                                         int headerBytes = 8);

// A grid over the pitch whose nodes look at themselves from an eye that follows them:
// eye = (kx x + cx, eyeY, kz z + cz), target (x, targetY, z); the lens frames `width` across at
// each node's distance.
CameraPathEntry makeFollowGrid(const std::string& name, int columns, int rows, float x0, float x1,
                               float z0, float z1, float kx, float cx, float eyeY, float kz,
                               float cz, float targetY, float width);

// Views placed across the pitch, chosen by where the point lies across it: a grid of one row whose
// columns stand at the views' x, each an eye, a target and a lens (radians) of its own. A point
// between two columns blends their views; beyond the outer ones it takes the nearest.
struct PlacedView {
    float x;
    float eye[3], target[3];
    float lens;
};
CameraPathEntry makeViewsAcross(const std::string& name, std::vector<PlacedView> views);

// The text source (data/camera/paths.txt): one path per line, fields separated by "|":
//   <camera|replay> | <name> | fixed  | eyeAbs targetAbs ex ey ez tx ty tz lensDegrees
//   <camera|replay> | <name> | framed | eyeAbs vertical horizontal ex ey ez width
//   <camera|replay> | <name> | grid   | columns rows x0 x1 z0 z1 kx cx eyeY kz cz targetY width
//   <camera|replay> | <name> | views  | x: ex ey ez tx ty tz lensDegrees ; x: ...
// A framed width of 0 keeps a 30-degree lens; otherwise the lens fits the width. "#" starts a
// comment. False with a message naming the line when a line cannot be read.
bool loadCameraPathSource(const std::string& path, std::vector<CameraPathEntry>* camera,
                          std::vector<CameraPathEntry>* replay, std::string* error);

} // namespace Tools
