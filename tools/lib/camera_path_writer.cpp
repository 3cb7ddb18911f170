/*
 * Turns camera views into the bytes of a camera path file and reads the text source that describes
 * such views. loadCameraPathSource checks each line, fills a CameraPathEntry directly or through
 * one of the two grid builders, and appends it to the camera or the replay list.
 * buildCameraPathFile writes a list of entries as a header, then for each entry a 96-byte block
 * followed by the data kindData lays out for its kind. Angles are degrees in the text, radians in
 * an entry and 1/65536 turns in a grid cell. Words are stored low byte first, but the shorts of a
 * grid cell high byte first.
 */
#include "tools/lib/camera_path_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace camera_path_writer_detail {

constexpr float kWriterPi = 3.14159265358979f;

// Shifting fixes the byte order whatever the machine's own: 0x01020304 goes out as 04 03 02 01.
void put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}
void putInt(std::vector<uint8_t>* out, int32_t v) {
    put32(out, uint32_t(v));
}
// Clamps before rounding so that the narrowing cannot wrap: 40000 becomes 32767. Halves round away
// from zero, 12.5 to 13.
int16_t toShort(float v) {
    return int16_t(std::lround(std::fmin(std::fmax(v, -32768.0f), 32767.0f)));
}

// A grid cell: eye, target, roll 0, the lens in 1/65536 turn, near 25 and far 25000.
std::array<int16_t, 10> gridCell(const float eye[3], const float target[3], float lens) {
    std::array<int16_t, 10> cell{};
    for (int k = 0; k < 3; ++k) {
        cell[size_t(k)] = toShort(eye[k]);
        cell[size_t(3 + k)] = toShort(target[k]);
    }
    // A lens of pi/2 gives 16384; one of pi would give 32768, which toShort holds to 32767. Slot
    // 6, the roll, keeps its initial zero.
    cell[7] = toShort(lens / (2.0f * kWriterPi) * 65536.0f);
    cell[8] = 25;
    cell[9] = 25000;
    return cell;
}

void putFloat(std::vector<uint8_t>* out, float f) {
    uint32_t bits;
    // Copies the bit pattern instead of converting the value: 1.0f is stored as 0x3F800000.
    std::memcpy(&bits, &f, sizeof bits);
    put32(out, bits);
}

// The caller takes the entry's size word from the length of this result, so the order and number
// of the puts are the layout itself: 48 bytes for a fixed view, 60 for a framed one.
std::vector<uint8_t> kindData(const Tools::CameraPathEntry& e) {
    std::vector<uint8_t> d;
    switch (e.kind) {
    case 0:
        putInt(&d, e.eyeAbsolute);
        putInt(&d, e.targetAbsolute);
        for (float v : e.eye)
            putFloat(&d, v);
        for (float v : e.target)
            putFloat(&d, v);
        putFloat(&d, e.roll);
        putFloat(&d, e.lens);
        putFloat(&d, e.nearPlane);
        putFloat(&d, e.farPlane);
        break;
    case 1:
        putInt(&d, e.eyeAbsolute);
        putInt(&d, e.verticalThird);
        putInt(&d, e.horizontalThird);
        putInt(&d, e.fitWidth);
        putFloat(&d, e.width);
        for (float v : e.eye)
            putFloat(&d, v);
        // Three zeros stand where a fixed view has its target; the target of a framed entry is not
        // written.
        for (int i = 0; i < 3; ++i)
            putFloat(&d, 0.0f);
        putFloat(&d, e.roll);
        putFloat(&d, e.lens);
        putFloat(&d, e.nearPlane);
        putFloat(&d, e.farPlane);
        break;
    case 2:
        putInt(&d, e.gridAbsolute);
        putInt(&d, 0); // no samples: the camera does not read them
        for (int i = 0; i < 2; ++i)
            putInt(&d, 0);
        // The counts come before the arrays they measure. A grid of 3 columns and 2 rows takes 36
        // bytes of leading words, 20 of column and row values and 120 of cells, 176 in all.
        putInt(&d, int32_t(e.xs.size()));
        putInt(&d, int32_t(e.zs.size()));
        for (int i = 0; i < 3; ++i)
            putInt(&d, 0);
        for (float v : e.xs)
            putFloat(&d, v);
        for (float v : e.zs)
            putFloat(&d, v);
        for (const auto& cell : e.cells) {
            for (int16_t v : cell) {
                // Going through uint16_t makes the shift work on the plain bits of a negative
                // value: -2 goes out as FF FE.
                d.push_back(uint8_t(uint16_t(v) >> 8));
                d.push_back(uint8_t(uint16_t(v) & 0xFF));
            }
        }
        break;
    default:
        d = e.rawData;
        break;
    }
    return d;
}

} // namespace camera_path_writer_detail

namespace Tools {

std::vector<uint8_t> buildCameraPathFile(const std::vector<CameraPathEntry>& entries,
                                         int headerBytes) {
    using namespace camera_path_writer_detail;
    std::vector<uint8_t> out;
    putInt(&out, headerBytes);
    // The size word just written is not part of the header it measures: with 8 bytes of header the
    // first entry starts at offset 12, and the count lies at offset 8.
    std::vector<uint8_t> header(size_t(headerBytes > 0 ? headerBytes : 0), 0);
    // A shorter header has no room for the count and goes out without it.
    if (header.size() >= 8) {
        const uint32_t count = uint32_t(entries.size());
        for (int i = 0; i < 4; ++i)
            header[4 + size_t(i)] = uint8_t(count >> (8 * i));
    }
    out.insert(out.end(), header.begin(), header.end());
    for (const CameraPathEntry& e : entries) {
        char name[64] = {};
        // Copies at most 63 characters into the zeroed buffer, so the last byte stays zero and a
        // longer name is cut.
        std::strncpy(name, e.name.c_str(), sizeof name - 1);
        out.insert(out.end(), name, name + sizeof name);
        // Built ahead of the fixed words because its size is stored before it.
        const std::vector<uint8_t> data = kindData(e);
        putInt(&out, e.kind);
        putInt(&out, int32_t(data.size()));
        putInt(&out, e.renderInt);
        for (float f : e.render)
            putFloat(&out, f);
        putInt(&out, 0); // the reader's own pointer word
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

CameraPathEntry makeFollowGrid(const std::string& name, int columns, int rows, float x0, float x1,
                               float z0, float z1, float kx, float cx, float eyeY, float kz,
                               float cz, float targetY, float width) {
    CameraPathEntry e;
    e.name = name;
    e.kind = 2;
    e.gridAbsolute = 1;
    // Both ends are included: 5 columns from -100 to 100 stand at -100, -50, 0, 50 and 100. A
    // single column stands at x0, which also avoids dividing by zero.
    for (int i = 0; i < columns; ++i)
        e.xs.push_back(columns > 1 ? x0 + (x1 - x0) * float(i) / float(columns - 1) : x0);
    for (int i = 0; i < rows; ++i)
        e.zs.push_back(rows > 1 ? z0 + (z1 - z0) * float(i) / float(rows - 1) : z0);
    // Rows outside and columns inside give the row-by-row cell order the entry calls for.
    for (float z : e.zs) {
        for (float x : e.xs) {
            const float eye[3] = {kx * x + cx, eyeY, kz * z + cz};
            const float target[3] = {x, targetY, z};
            const float dx = eye[0] - target[0], dy = eye[1] - target[1], dz = eye[2] - target[2];
            const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Half the width over the distance is the tangent of half the angle: a width of 200
            // seen from 100 away gives 90 degrees. The floor of 1 keeps the division valid when
            // the eye sits on its target.
            const float lens = 2.0f * std::atan(width * 0.5f / std::fmax(distance, 1.0f));
            e.cells.push_back(camera_path_writer_detail::gridCell(eye, target, lens));
        }
    }
    return e;
}

CameraPathEntry makeViewsAcross(const std::string& name, std::vector<PlacedView> views) {
    CameraPathEntry e;
    e.name = name;
    e.kind = 2;
    e.gridAbsolute = 1;
    // Columns must ascend, while the views may come in any order. Sorting whole views keeps each x
    // with its own cell.
    std::sort(views.begin(), views.end(),
              [](const PlacedView& a, const PlacedView& b) { return a.x < b.x; });
    // The one row needs a z value of its own; with a single row it separates nothing.
    e.zs.push_back(0.0f);
    for (const PlacedView& v : views) {
        e.xs.push_back(v.x);
        e.cells.push_back(camera_path_writer_detail::gridCell(v.eye, v.target, v.lens));
    }
    return e;
}

// "x: ex ey ez tx ty tz lensDegrees ; x: ..." with at least one view and no two at one x.
bool parseViewsAcross(const std::string& text, std::vector<PlacedView>* out) {
    std::istringstream parts(text);
    for (std::string part; std::getline(parts, part, ';');) {
        const size_t colon = part.find(':');
        if (colon == std::string::npos) return false;
        PlacedView v{};
        std::istringstream at(part.substr(0, colon)), numbers(part.substr(colon + 1));
        std::string rest;
        // The second read must fail: anything left after the x, as in "10 20:", rejects the text.
        if (!(at >> v.x) || (at >> rest)) return false;
        float degrees = 0.0f;
        if (!(numbers >> v.eye[0] >> v.eye[1] >> v.eye[2] >> v.target[0] >> v.target[1] >>
              v.target[2] >> degrees) ||
            (numbers >> rest) || !(degrees > 0.0f && degrees < 180.0f))
            return false;
        v.lens = degrees * camera_path_writer_detail::kWriterPi / 180.0f;
        // Two views at one x would leave no distance between their columns to blend over. The
        // check covers whatever the list already holds, as views are appended without clearing it.
        for (const PlacedView& other : *out)
            if (other.x == v.x) return false;
        out->push_back(v);
    }
    return !out->empty();
}

bool loadCameraPathSource(const std::string& path, std::vector<CameraPathEntry>* camera,
                          std::vector<CameraPathEntry>* replay, std::string* error) {
    using camera_path_writer_detail::kWriterPi;
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    // Removing "\r" as well lets a file with Windows line ends read the same.
    const auto trim = [](std::string s) {
        const size_t a = s.find_first_not_of(" \t\r");
        const size_t b = s.find_last_not_of(" \t\r");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counts blank and comment lines too, so the number in a message matches the line in the
        // file.
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        if (trim(line).empty()) continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string f; std::getline(split, f, '|');)
            fields.push_back(trim(f));
        // Returns false so that a check can report and leave in one statement. Entries from
        // earlier lines stay in the lists.
        const auto fail = [&](const char* why) {
            *error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        if (fields.size() != 4) return fail("expected file | name | kind | numbers");
        std::vector<CameraPathEntry>* list = fields[0] == "camera"   ? camera
                                             : fields[0] == "replay" ? replay
                                                                     : nullptr;
        if (!list) return fail("the file is neither camera nor replay");
        if (fields[1].empty() || fields[1].size() > 63) return fail("a name of 1..63 characters");
        CameraPathEntry e;
        e.name = fields[1];
        if (fields[2] == "views") {
            std::vector<PlacedView> views;
            if (!parseViewsAcross(fields[3], &views))
                return fail("views are \"x: ex ey ez tx ty tz lensDegrees\", split by \";\", "
                            "at different x");
            list->push_back(makeViewsAcross(fields[1], views));
            continue;
        }
        std::vector<float> n;
        std::istringstream numbers(fields[3]);
        for (float v; numbers >> v;)
            n.push_back(v);
        // Reading stops at the first text that is not a number; stopping short of the end, as at
        // "abc", rejects the line.
        if (!numbers.eof()) return fail("the numbers do not read");
        if (fields[2] == "fixed" && n.size() == 9) {
            e.kind = 0;
            e.eyeAbsolute = int32_t(n[0]);
            e.targetAbsolute = int32_t(n[1]);
            for (int k = 0; k < 3; ++k) {
                e.eye[k] = n[2 + size_t(k)];
                e.target[k] = n[5 + size_t(k)];
            }
            e.lens = n[8] * kWriterPi / 180.0f;
        } else if (fields[2] == "framed" && n.size() == 7) {
            e.kind = 1;
            e.eyeAbsolute = int32_t(n[0]);
            e.verticalThird = int32_t(n[1]);
            e.horizontalThird = int32_t(n[2]);
            for (int k = 0; k < 3; ++k)
                e.eye[k] = n[3 + size_t(k)];
            e.width = n[6];
            // The 30-degree lens below is stored in either case; this flag tells whether the width
            // counts.
            e.fitWidth = e.width > 0.0f ? 1 : 0;
            e.lens = 30.0f * kWriterPi / 180.0f;
        } else if (fields[2] == "grid" && n.size() == 13) {
            // Checked before the conversion to int, which drops a fraction: 2.9 columns become 2.
            // The ranges must ascend even for a single column or row.
            if (n[0] < 1 || n[1] < 1 || n[0] > 64 || n[1] > 64 || !(n[3] > n[2]) || !(n[5] > n[4]))
                return fail("a grid needs 1..64 columns and rows over ascending ranges");
            // Replaces the whole entry, including the name set above, so the name is passed again.
            e = makeFollowGrid(fields[1], int(n[0]), int(n[1]), n[2], n[3], n[4], n[5], n[6], n[7],
                               n[8], n[9], n[10], n[11], n[12]);
        } else {
            return fail("unknown kind or wrong count of numbers");
        }
        list->push_back(e);
    }
    return true;
}

} // namespace Tools
