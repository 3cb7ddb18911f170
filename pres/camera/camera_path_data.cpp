/*
 * Loads named camera paths from two data files and turns a path and a point on the pitch into a
 * camera view. Create starts the loads, onFileLoaded hands each buffer to AddFile, and AddFile
 * checks the whole file before appending its paths to shared lists. Callers look a name up with
 * Find and pass the index to Evaluate, which writes one shared output view by fixed offsets, by
 * framing or by blending a grid. Adding files only appends, so an index stays good until Clear or
 * Destroy. ApplyShake is separate and disturbs a view the caller owns.
 */
#include "pres/camera/camera_path_data.h"

#include "platform/error.h"
#include "system/asynch_loader.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace camera_path_data_detail {

CameraPathData* gInstance = nullptr;
// These literals also travel through the loader as user data, so they must outlive a pending load.
constexpr const char* kFileNames[2] = {"camera.dat", "replay.dat"};
constexpr float kCellTurnToRadians = 9.58738e-5f; // 2 pi / 65536
// The least data each kind needs: 48 is two words and ten floats. The framed kind's 60 includes 12
// bytes, at offsets 32 to 43, that are not read.
constexpr size_t kFixedBytes = 48, kFramedBytes = 60, kGridHeadBytes = 36;

// Builds a little-endian word byte by byte, so neither the host's byte order nor the alignment of
// the pointer matters.
int32_t word(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}
float real(const uint8_t* p) {
    const uint32_t bits = uint32_t(word(p));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The loader delivers each file here; the buffer is the loader's block, released once read.
void onFileLoaded(void* buffer, int size, int, void* user) {
    const char* name = static_cast<const char*>(user);
    // Null when Destroy ran before the load finished; the buffer is then only released.
    CameraPathData* data = gInstance;
    if (!buffer || size <= 0) {
        PRINT_printf("CAMERA - %s could not be loaded; its camera paths are unknown.\n", name);
    } else if (data && !data->AddFile(name, buffer, size_t(size))) {
        PRINT_printf("CAMERA - %s\n", data->LastError());
    }
    // Releasing is possible at once because AddFile copies whatever it keeps.
    if (buffer) System::AsynchLoader::Release(buffer);
}

} // namespace camera_path_data_detail

using namespace camera_path_data_detail;

CameraPathData* CameraPathData::Instance() {
    return gInstance;
}

CameraPathData* CameraPathData::Create() {
    if (gInstance) return gInstance;
    // Set before any loading, because onFileLoaded adds to gInstance and may run inside this
    // function through the LoadNow branch.
    gInstance = new CameraPathData();
    // Before the loader has its file table the instance is returned empty. Later calls find it
    // existing and return it without loading.
    if (System::AsynchLoader::GetState() < System::AsynchLoader::STATE_TABLE) return gInstance;
    for (const char* name : kFileNames) {
        // A missing file is said, not read as an empty one.
        if (!System::AsynchLoader::FileExists(name)) {
            PRINT_printf("CAMERA - %s is missing; its camera paths are unknown.\n", name);
            continue;
        }
        // A ready loader takes a queued request that reports back later; otherwise the file is
        // read on the spot and passed to the same callback.
        if (System::AsynchLoader::GetState() >= System::AsynchLoader::STATE_READY) {
            System::AsynchLoader::RequestLoad("PRES::Camera", name, 10, 0, &onFileLoaded,
                                              const_cast<char*>(name), 0);
        } else {
            void* block = System::AsynchLoader::LoadNow("PRES::Camera", name, 0);
            onFileLoaded(block, block ? System::AsynchLoader::FileSize(name) : 0, 0,
                         const_cast<char*>(name));
        }
    }
    return gInstance;
}

void CameraPathData::Destroy() {
    delete gInstance;
    gInstance = nullptr;
}

// The cached indices refer to the entries being removed, so they are dropped too.
void CameraPathData::Clear() {
    entries_.clear();
    gridValues_.clear();
    gridCells_.clear();
    for (CachedName& c : cache_)
        c.used = false;
}

// Always returns false, so a check can report and fail in one statement.
bool CameraPathData::Refuse(const char* fileName, const char* format, ...) {
    int n = std::snprintf(error_, sizeof error_, "%s is damaged: ", fileName ? fileName : "?");
    // If the prefix failed or filled the buffer, the message starts over at the front, so the
    // detail is kept rather than the file name.
    if (n < 0 || n >= int(sizeof error_)) n = 0;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error_ + n, sizeof error_ - size_t(n), format, args);
    va_end(args);
    return false;
}

// The file is a 4-byte header length, the header, then the entries, each a fixed head followed by
// its own data. Returns false with LastError set when a check fails.
bool CameraPathData::AddFile(const char* fileName, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    error_[0] = 0;
    if (!bytes || size < 4) return Refuse(fileName, "no header (%zu bytes)", size);
    const int32_t headerBytes = word(bytes);
    // At least 8 header bytes make the file at least 12 long, which is what reading the count at
    // offsets 8 to 11 needs.
    if (headerBytes < 8 || headerBytes > kMaxHeaderBytes)
        return Refuse(fileName, "header length %d is not 8..%d", headerBytes, kMaxHeaderBytes);
    if (size < size_t(4 + headerBytes))
        return Refuse(fileName, "the header runs past the end of the file");
    const int32_t count = word(bytes + 8);
    if (count < 0) return Refuse(fileName, "entry count %d is negative", count);

    // Everything is checked before anything is added, so a damaged file adds nothing.
    std::vector<Entry> added;
    std::vector<float> values;
    std::vector<int16_t> cells;
    // Stays at or below size throughout, so the unsigned subtraction size - at cannot wrap.
    size_t at = 4 + size_t(headerBytes);
    // The limit covers both files together: with a limit of 200 and 150 paths present, 50 more
    // fit. Further entries are skipped without failing the file, though their bounds are still
    // checked.
    const size_t room = entries_.size() < size_t(kMaxEntries) ? kMaxEntries - entries_.size() : 0;
    for (int32_t i = 0; i < count; ++i) {
        if (size - at < size_t(kEntryHeadBytes))
            return Refuse(fileName, "entry %d runs past the end of the file", i);
        const uint8_t* head = bytes + at;
        // Later code treats the name as a C string, so its terminator must lie within the field.
        if (!std::memchr(head, 0, kNameBytes))
            return Refuse(fileName, "the name of entry %d is not terminated", i);
        const int32_t dataBytes = word(head + 68);
        if (dataBytes < 0 || size_t(dataBytes) > size - at - kEntryHeadBytes)
            return Refuse(fileName, "the data of entry %d runs past the end of the file", i);
        const uint8_t* d = head + kEntryHeadBytes;
        const size_t length = size_t(dataBytes);
        // Moved on before the entry is decoded, so the continue below already points at the next
        // one.
        at += kEntryHeadBytes + length;
        if (size_t(i) >= room) continue; // beyond the 200th path over both files
        Entry e{};
        std::memcpy(e.name, head, kNameBytes);
        e.kind = word(head + 64);
        e.renderInt = word(head + 72);
        for (int k = 0; k < 4; ++k)
            e.render[k] = real(head + 76 + 4 * k);
        if (e.kind == KIND_FIXED) {
            if (length < kFixedBytes)
                return Refuse(fileName, "fixed view \"%s\" has %zu of 48 bytes", e.name, length);
            e.eyeAbsolute = word(d);
            e.targetAbsolute = word(d + 4);
            for (int k = 0; k < 3; ++k) {
                e.eye[k] = real(d + 8 + 4 * k);
                e.target[k] = real(d + 20 + 4 * k);
            }
            e.roll = real(d + 32);
            e.lens = real(d + 36);
            e.nearPlane = real(d + 40);
            e.farPlane = real(d + 44);
        } else if (e.kind == KIND_FRAMED) {
            if (length < kFramedBytes)
                return Refuse(fileName, "framed view \"%s\" has %zu of 60 bytes", e.name, length);
            e.eyeAbsolute = word(d);
            e.verticalThird = word(d + 4);
            e.horizontalThird = word(d + 8);
            e.fitWidth = word(d + 12);
            e.width = real(d + 16);
            for (int k = 0; k < 3; ++k)
                e.eye[k] = real(d + 20 + 4 * k);
            e.roll = real(d + 44);
            e.lens = real(d + 48);
            e.nearPlane = real(d + 52);
            e.farPlane = real(d + 56);
        } else if (e.kind == KIND_GRID) {
            if (length < kGridHeadBytes)
                return Refuse(fileName, "grid \"%s\" has no room for its counts", e.name);
            const int32_t samples = word(d + 4), columns = word(d + 16), rows = word(d + 20);
            if (samples < 0 || columns < 1 || rows < 1)
                return Refuse(fileName, "grid \"%s\" has %d samples, %d columns and %d rows",
                              e.name, samples, columns, rows);
            // Head, 52 bytes per sample, 4 per axis value and 20 per cell. With no samples, 3
            // columns and 2 rows that is 36 + 20 + 120 = 176 bytes.
            const uint64_t need = kGridHeadBytes + 52ull * uint64_t(samples) +
                                  4ull * (uint64_t(columns) + uint64_t(rows)) +
                                  20ull * uint64_t(columns) * uint64_t(rows);
            if (need > length)
                return Refuse(fileName, "grid \"%s\" needs %llu bytes and has %zu", e.name,
                              static_cast<unsigned long long>(need), length);
            e.gridAbsolute = word(d);
            e.columns = columns;
            e.rows = rows;
            // The samples are stepped over unread; the axis values follow them.
            const uint8_t* p = d + kGridHeadBytes + 52 * size_t(samples);
            // The position the values will have once appended to gridValues_: with 40 stored and
            // 10 gathered from this file it is 50. This holds because the shared lists do not
            // change inside the loop.
            e.xAt = values.size() + gridValues_.size();
            for (int32_t k = 0; k < columns + rows; ++k, p += 4) {
                const float v = real(p);
                // Column values come first, then row values, and each axis starts its own ascent.
                // Strict ascent also keeps the divisor in Grid above zero.
                const bool firstOfAxis = k == 0 || k == columns;
                if (!std::isfinite(v) || (!firstOfAxis && !(v > values.back())))
                    return Refuse(fileName, "grid \"%s\" has values that do not ascend", e.name);
                values.push_back(v);
            }
            e.zAt = e.xAt + size_t(columns);
            e.cellAt = cells.size() + gridCells_.size();
            // Ten 16-bit numbers per cell, high byte first, unlike the little-endian words
            // elsewhere: FF 38 reads as -200.
            for (size_t k = 0; k < 10 * size_t(columns) * size_t(rows); ++k, p += 2)
                cells.push_back(int16_t(uint16_t(p[0] << 8 | p[1])));
        }
        // An entry of an unknown kind is kept as well; it can be found by name, but Evaluate
        // leaves the output view as it was.
        added.push_back(e);
    }
    entries_.insert(entries_.end(), added.begin(), added.end());
    gridValues_.insert(gridValues_.end(), values.begin(), values.end());
    gridCells_.insert(gridCells_.end(), cells.begin(), cells.end());
    // Names looked up before this file arrived may be here now.
    for (CachedName& c : cache_)
        c.used = false;
    return true;
}

// Tries the small cache of recent names before a linear search. Misses are cached as -1 too, which
// is why AddFile empties the cache. If a name occurs twice, the entry added first wins.
int CameraPathData::Find(const char* name) {
    if (!name) return -1;
    for (const CachedName& c : cache_) {
        if (c.used && std::strcmp(c.name, name) == 0) {
            ++cacheHits_;
            return c.index;
        }
    }
    // A name too long for the file cannot be in it (nor in the cache).
    if (std::strlen(name) >= size_t(kNameBytes)) return -1;
    int index = -1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (std::strcmp(entries_[i].name, name) == 0) {
            index = int(i);
            break;
        }
    }
    CachedName& slot = cache_[nextCacheSlot_];
    // Fits because longer names were turned away above.
    std::strcpy(slot.name, name);
    slot.index = index;
    slot.used = true;
    // Alternates between slots 0 and 1, so the older lookup is the one replaced.
    nextCacheSlot_ ^= 1;
    return index;
}

// The pointer leads into the entry list, so do not hold it across AddFile, Clear or Destroy.
const char* CameraPathData::Name(int index) const {
    return index >= 0 && index < Count() ? entries_[size_t(index)].name : nullptr;
}

int CameraPathData::RenderInt(int index) const {
    return index >= 0 && index < Count() ? entries_[size_t(index)].renderInt : -130;
}

// A bad index leaves the outputs untouched, so callers should set defaults first; null outputs are
// skipped.
void CameraPathData::RenderFloats(int index, float* f1, float* f2, float* f3, float* f4) const {
    if (index < 0 || index >= Count()) return;
    const float* r = entries_[size_t(index)].render;
    if (f1) *f1 = r[0];
    if (f2) *f2 = r[1];
    if (f3) *f3 = r[2];
    if (f4) *f4 = r[3];
}

// The returned view is shared and overwritten by the next call, so copy it to keep it. A bad index
// or null point returns the previous result unchanged.
const CameraView* CameraPathData::Evaluate(int index, const float point[3]) {
    if (index < 0 || index >= Count() || !point) return &output_;
    const Entry& e = entries_[size_t(index)];
    CameraView& v = output_;
    switch (e.kind) {
    case KIND_FIXED:
    case KIND_FRAMED:
        for (int k = 0; k < 3; ++k) {
            // A relative eye is an offset from the point: offset (0, 100, -200) at point (10, 0,
            // 50) gives (10, 100, -150).
            v.eye[k] = e.eyeAbsolute ? e.eye[k] : point[k] + e.eye[k];
            v.target[k] = e.kind == KIND_FIXED && e.targetAbsolute ? e.target[k] : point[k];
        }
        v.roll = e.roll;
        v.lens = e.lens;
        v.nearPlane = e.nearPlane;
        v.farPlane = e.farPlane;
        // Must precede Frame, which reads the heading and pitch.
        v.ComputeAngles();
        if (e.kind == KIND_FRAMED) Frame(e);
        break;
    case KIND_GRID:
        Grid(e, point);
        break;
    default:
        break;
    }
    return &output_;
}

// Moves the target off the point so that the point sits on a third of the picture instead of its
// centre. It builds a direction in camera space, turns it into the world and scales it to the
// original distance; the eye stays put.
void CameraPathData::Frame(const Entry& e) {
    CameraView& v = output_;
    const float dx = v.target[0] - v.eye[0], dy = v.target[1] - v.eye[1],
                dz = v.target[2] - v.eye[2];
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Chooses the lens whose picture is exactly this wide at the target: width 200 at distance 100
    // gives 2 * atan(1), a right angle. A zero distance keeps the stored lens.
    if (e.fitWidth && distance > 0.0f) v.lens = 2.0f * std::atan((e.width * 0.5f) / distance);
    // Half the picture's width on a plane 200 ahead. For a right-angle lens it is 200, so a
    // horizontal third is about 66.7 and a vertical one, at three quarters of that, 50.
    const float t = 200.0f * std::tan(v.lens * 0.5f);
    // The codes differ by axis: 0 and 1 shift horizontally, 2 and 3 vertically, and other values
    // leave that axis centred.
    float x = t * (e.horizontalThird == 0 ? -1.0f / 3 : e.horizontalThird == 1 ? 1.0f / 3 : 0.0f);
    float y = 0.75f * t *
              (e.verticalThird == 2   ? -1.0f / 3
               : e.verticalThird == 3 ? 1.0f / 3
                                      : 0.0f);
    float z = 200.0f;
    // Into the world: undo the roll about the view axis, then the pitch, then the heading.
    const float cr = std::cos(v.roll), sr = std::sin(v.roll);
    const float rx = x * cr + y * sr, ry = y * cr - x * sr;
    x = rx;
    y = ry;
    const float cp = std::cos(v.pitch), sp = std::sin(v.pitch);
    const float py = y * cp + z * sp, pz = z * cp - y * sp;
    y = py;
    z = pz;
    const float a = 3.14159265f - v.heading;
    const float ca = std::cos(a), sa = std::sin(a);
    const float hx = x * ca - z * sa, hz = x * sa + z * ca;
    const float length = std::sqrt(hx * hx + y * y + hz * hz);
    // Written this way round so that a length that is not a number also leaves the target on the
    // point.
    if (!(length > 0.0f)) return;
    const float s = distance / length;
    v.target[0] = v.eye[0] + hx * s;
    v.target[1] = v.eye[1] + y * s;
    v.target[2] = v.eye[2] + hz * s;
    // The target has moved, so the angles found before framing no longer match it.
    v.ComputeAngles();
}

// Blends the four cells around the point by its x and z; the point's height is not used.
void CameraPathData::Grid(const Entry& e, const float point[3]) {
    // Up to two columns and two rows with their weights; a point beyond the border (or not a
    // number) takes the border alone.
    const auto axis = [this](size_t at, int n, float p, int index[2], float weight[2]) {
        const float* x = &gridValues_[at];
        index[0] = index[1] = 0;
        weight[0] = 1.0f;
        weight[1] = 0.0f;
        if (!(p > x[0])) return;
        if (p >= x[n - 1]) {
            index[0] = n - 1;
            return;
        }
        int i = 1;
        // Ends within the axis because p is known to be below the last value.
        while (x[i] < p)
            ++i;
        index[0] = i - 1;
        index[1] = i;
        // Nearer values weigh more: between 0 and 100, a p of 25 gives 0.75 and 0.25.
        weight[0] = (x[i] - p) / (x[i] - x[i - 1]);
        weight[1] = 1.0f - weight[0];
    };
    int xi[2], zi[2];
    float xw[2], zw[2];
    axis(e.xAt, e.columns, point[0], xi, xw);
    axis(e.zAt, e.rows, point[2], zi, zw);
    float sum[10] = {};
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            const float w = zw[a] * xw[b];
            // Skips the unused second index at a border and neighbours that add nothing.
            if (!(w > 0.0f)) continue;
            // Cells lie row by row: with 3 columns, row 1 and column 2 is cell 5, whose numbers
            // start 50 after cellAt.
            const int16_t* c =
                &gridCells_[e.cellAt + 10 * (size_t(zi[a]) * size_t(e.columns) + size_t(xi[b]))];
            // Roll and lens, numbers 6 and 7, are stored as fractions of a turn, so 16384 becomes
            // about 1.571 radians; the rest are used as stored.
            for (int k = 0; k < 10; ++k)
                sum[k] += float(c[k]) * (k == 6 || k == 7 ? kCellTurnToRadians : 1.0f) * w;
        }
    }
    CameraView& v = output_;
    for (int k = 0; k < 3; ++k) {
        v.eye[k] = sum[k];
        v.target[k] = sum[3 + k];
    }
    v.roll = sum[6];
    v.lens = sum[7];
    v.nearPlane = sum[8];
    v.farPlane = sum[9];
    // Only x and z follow the point; heights come from the grid alone.
    if (!e.gridAbsolute) {
        v.eye[0] += point[0];
        v.target[0] += point[0];
        v.eye[2] += point[2];
        v.target[2] += point[2];
    }
    v.ComputeAngles();
}

// The state must not be zero, as the shifts would then yield zero for good. Returns the low 16
// bits, 0 to 65535.
uint32_t CameraPathData::NextRandom() {
    // xorshift: presentation's own sequence.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_ & 0xFFFFu;
}

// A timer of -1 makes the next ApplyShake draw a new swing, which starts from the amplitude set
// here, between -1 and 0.999. The phase runs on.
void CameraPathData::RestartShake() {
    for (ShakeChannel& c : shake_) {
        c.timer = -1;
        c.endAmplitude = float(NextRandom() % 2000) * 0.001f - 1.0f;
    }
}

// Sways heading and pitch independently, each by a sine whose rate and amplitude drift from a
// start to an end value. Time is counted in calls, not seconds, so the frequency of calls sets the
// speed.
void CameraPathData::ApplyShake(CameraView* view, float strength) {
    if (!view) return;
    const float dx = view->target[0] - view->eye[0], dy = view->target[1] - view->eye[1],
                dz = view->target[2] - view->eye[2];
    // Measured before the angles change, so that AimAt can be given the original distance to the
    // target.
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    float* angles[2] = {&view->heading, &view->pitch};
    for (int ch = 0; ch < 2; ++ch) {
        ShakeChannel& c = shake_[ch];
        if (c.timer <= 0) {
            // Lasts 10 to 109 calls, so the division by total below is never by zero.
            c.timer = c.total = int32_t(NextRandom() % 100) + 10;
            c.startRate = float(NextRandom() % 1000) * 0.00015f;
            // A random fraction, below one, of the start rate, so a swing slows towards its end.
            c.endRate = float(NextRandom() % 1000) * c.startRate * 0.001f;
            // Taking over the old end value keeps the amplitude from jumping between swings.
            c.startAmplitude = c.endAmplitude;
            c.endAmplitude = float(NextRandom() % 2000) * 0.001f - 1.0f;
        } else {
            c.timer -= 1;
        }
        // Progress from 0 to 1 through the swing: with total 50 and timer 40 it is 0.2.
        const float p = float(c.total - c.timer) / float(c.total);
        c.phase += c.startRate + p * (c.endRate - c.startRate);
        // The offset scales with the lens, so a narrow lens is not shaken out of proportion: at
        // strength 1 and lens 1 it stays within 0.005 radians.
        const float amplitude = c.startAmplitude + p * (c.endAmplitude - c.startAmplitude);
        *angles[ch] += std::sin(c.phase) * amplitude * (strength * view->lens * 0.005f);
    }
    view->AimAt(distance);
}
