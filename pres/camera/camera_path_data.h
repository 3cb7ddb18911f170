// The named camera paths of "camera.dat" (match shots) and "replay.dat" (replay shots): where a
// camera stands for each style and situation, evaluated at the point the camera follows. A path
// is a fixed or point-relative view, a view framed by thirds around the point, or a grid of
// views over the pitch blended by the point's position. One object for the process; it also
// keeps the hand-held shake that the camera motions share.
//
// File layout (little-endian): header length H (at most 24, at least 8), H header bytes whose
// second word is the entry count; then the entries, each a 96-byte head (64-byte name, kind, data
// length D, render int, four render floats, a 32-bit word the reader ignores) and D bytes of the
// kind's data. Grid cells are ten 16-bit values stored high byte first. A file that breaks the
// layout is refused whole with a message; the other file's paths stay.
#pragma once
#include "pres/camera_view.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CameraPathData {
  public:
    static constexpr int kMaxEntries = 200;
    static constexpr int kNameBytes = 64;
    static constexpr int kMaxHeaderBytes = 24;
    static constexpr int kEntryHeadBytes = 96;
    enum Kind : int32_t { KIND_FIXED = 0, KIND_FRAMED = 1, KIND_GRID = 2 };

    // The process-wide object: null before Create. Create makes it when absent and asks the
    // loader for both files (when a loader runs); Destroy frees it.
    static CameraPathData* Instance();
    static CameraPathData* Create();
    static void Destroy();

    // Adds one file's paths after those loaded so far (at most 200 over both files). False, with
    // nothing added and the reason in LastError, when the image breaks the layout.
    bool AddFile(const char* fileName, const void* data, size_t size);
    const char* LastError() const { return error_; }
    // Forgets every path (and the name cache).
    void Clear();

    int Count() const { return int(entries_.size()); }
    // The index of a path by its exact name; -1 for an unknown or null name.
    int Find(const char* name);
    // The view of path `index` at point p, written into the one shared output view. An index
    // out of range (or a kind that has no view) leaves the output view as the last evaluation
    // made it.
    const CameraView* Evaluate(int index, const float point[3]);
    const CameraView& Output() const { return output_; }
    // The pitch detail value a path carries; -130 for an index out of range.
    int RenderInt(int index) const;
    // The four render floats; nothing written for an index out of range.
    void RenderFloats(int index, float* f1, float* f2, float* f3, float* f4) const;
    const char* Name(int index) const;

    // Hand-held shake: restart draws new end amplitudes; Apply turns the view's heading and
    // pitch by one step of the two random walks and re-aims the target at the same distance.
    // Presentation draws from its own generator, never the match's, so that how often the
    // camera runs cannot change a match.
    void RestartShake();
    void ApplyShake(CameraView* view, float strength);
    // Name cache hits since creation (tests see the cache work).
    int CacheHits() const { return cacheHits_; }

  private:
    struct Entry {
        char name[kNameBytes];
        int32_t kind;
        int32_t renderInt;
        float render[4];
        // Fixed and framed views.
        int32_t eyeAbsolute, targetAbsolute;
        int32_t verticalThird, horizontalThird, fitWidth;
        float width;
        float eye[3], target[3];
        float roll, lens, nearPlane, farPlane;
        // Grids: columns and rows, and where their values and cells start in the shared arrays.
        int32_t gridAbsolute, columns, rows;
        size_t xAt, zAt, cellAt;
    };
    struct ShakeChannel {
        int32_t timer, total;
        float startRate, endRate, phase, startAmplitude, endAmplitude;
    };

    void Frame(const Entry& e);
    void Grid(const Entry& e, const float point[3]);
    uint32_t NextRandom();
    bool Refuse(const char* fileName, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    std::vector<Entry> entries_;
    std::vector<float> gridValues_;
    std::vector<int16_t> gridCells_;
    CameraView output_{};
    struct CachedName {
        char name[kNameBytes];
        int index;
        bool used;
    } cache_[2]{};
    int nextCacheSlot_ = 0;
    int cacheHits_ = 0;
    ShakeChannel shake_[2]{};
    uint32_t random_ = 0x2545F491u;
    char error_[256] = {};
};
