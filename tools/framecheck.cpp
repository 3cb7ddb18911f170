// framecheck: reads frames that frameshot took (each PNG with its text file) and says whether they
// show what a match frame must show. The window tests compare a frame of a match started from the
// menus with frameshot's frame of the same teams, seed and step.
//
//   framecheck stands A.png B.png   the stands and crowd above the pitch: their share of A's
//                                   picture there within 10% of B's, and nine tenths of the two
//                                   pictures alike
//   framecheck goal A.png           a goal post in the picture stands on the ground: white above
//                                   its foot, grass below it
//   framecheck ball A.png           the ball's own pixels (those that differ from A.noball.png,
//                                   the frame drawn again without the ball) are where the camera
//                                   put the ball
//   framecheck same A.png B.png     the same picture within a small tolerance (a renderer's change
//                                   that must not show, e.g. frames before and after it): at
//                                   most 0.5% of the pixels differ by more than 24 levels in a
//                                   channel, and the mean difference is under 2 levels
//   framecheck panel A.png ROW      the replay panel over its replay: the picture beside the
//                                   panel is not black, and the panel's highlight mark stands on
//                                   the row numbered ROW (0 Play .. 7 Back to the menu)
//
// Each prints its figures on a line; the exit status is 0 when the frames pass, 1 when they do not
// and 2 when they cannot be read.
#include "tools/lib/frame_shot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace shot = Tools::FrameShot;

struct Frame {
    shot::Image image;
    shot::ShotInfo info;
};

// The picture and the text file beside it (NAME.png and NAME.txt).
bool readFrame(const std::string& png, Frame* out) {
    std::string error;
    const std::string base = png.size() > 4 ? png.substr(0, png.size() - 4) : png;
    if (!shot::readPng(png, &out->image, &error) ||
        !shot::readShotInfo(base + ".txt", &out->info, &error)) {
        std::fprintf(stderr, "framecheck: %s: %s\n", png.c_str(), error.c_str());
        return false;
    }
    return true;
}

struct Rgb {
    int r, g, b;
};
Rgb rgb(uint32_t p) {
    return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
}
int spread(const Rgb& c) {
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}
bool grass(uint32_t p) {
    const Rgb c = rgb(p);
    return c.g > 60 && c.g - std::max(c.r, c.b) > 20;
}
bool whitish(uint32_t p) {
    const Rgb c = rgb(p);
    return c.r > 140 && c.g > 150 && c.b > 130 && spread(c) < 90;
}
// The seats and the people in the stands: coloured (the two sides' colours) or dark (steps,
// shadows, the stands' backs), never the light grey of an empty sky or of nothing drawn at all.
bool standOrCrowd(uint32_t p) {
    const Rgb c = rgb(p);
    if (grass(p)) return false;
    return spread(c) >= 40 || std::max({c.r, c.g, c.b}) < 100;
}

// The rows above the pitch: down to the highest known point of the pitch in front of the camera
// whose height lies in the picture (a far corner, even one beyond the picture's side, as the far
// touch line runs across it; a post's foot), or the top third without one.
int pitchTop(const Frame& f) {
    int top = f.image.height;
    for (const shot::Landmark& m : f.info.landmarks)
        if (m.inFront && m.screen[1] >= 0 && m.screen[1] < float(f.image.height))
            top = std::min(top, int(m.screen[1]));
    return top == f.image.height ? f.image.height / 3 : top;
}

double standShare(const Frame& f, int rows) {
    long counted = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < f.image.width; ++x)
            counted += standOrCrowd(f.image.at(x, y));
    return rows > 0 ? double(counted) / (double(rows) * f.image.width) : 0.0;
}

int stands(const Frame& a, const Frame& b) {
    if (a.image.width != b.image.width || a.image.height != b.image.height) {
        std::printf("framecheck: the frames differ in size: %dx%d and %dx%d\n", a.image.width,
                    a.image.height, b.image.width, b.image.height);
        return 1;
    }
    // One band for both pictures: that of the second (the reference).
    const int rows = pitchTop(b);
    const double shareA = standShare(a, rows), shareB = standShare(b, rows);
    long alike = 0;
    for (size_t i = 0; i < a.image.argb.size(); ++i) {
        const Rgb p = rgb(a.image.argb[i]), q = rgb(b.image.argb[i]);
        alike += std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) <= 24;
    }
    const double same = double(alike) / double(a.image.argb.size());
    // The same match at the same step is the same picture: nine tenths of it alike leaves room
    // for a pixel's difference in the edges of what moves.
    const bool pass = shareB > 0.05 && std::fabs(shareA - shareB) <= 0.1 * shareB && same >= 0.9;
    std::printf("framecheck: stands and crowd above the pitch (rows 0-%d): %.1f%% and %.1f%%; "
                "%.1f%% of the pictures alike: %s\n",
                rows, 100.0 * shareA, 100.0 * shareB, 100.0 * same, pass ? "pass" : "FAIL");
    return pass ? 0 : 1;
}

int goal(const Frame& f) {
    int posts = 0, standing = 0;
    for (const shot::Landmark& m : f.info.landmarks) {
        if (m.name.rfind("post-", 0) != 0 || !m.inFront || m.pixelsPerMetre < 3.0f) continue;
        const int x = int(m.screen[0]), y = int(m.screen[1]);
        const int metre = int(std::ceil(m.pixelsPerMetre));
        if (x < 3 || x >= f.image.width - 3 || y < 2 * metre + 2 || y >= f.image.height - metre - 3)
            continue;
        ++posts;
        // The post: white in the two metres above its foot. The ground: grass within a metre
        // below it (a goal drawn over nothing stands in the sky's grey).
        int white = 0, green = 0;
        for (int dy = 1; dy <= 2 * metre; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                white += whitish(f.image.at(x + dx, y - dy));
        for (int dy = 2; dy <= metre + 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                green += grass(f.image.at(x + dx, y + dy));
        const bool stands = white >= metre && green >= metre;
        standing += stands;
        std::printf("framecheck: %s at %d,%d: %d white pixels above, %d grass below\n",
                    m.name.c_str(), x, y, white, green);
    }
    const bool pass = posts > 0 && standing == posts;
    std::printf("framecheck: %d of %d posts in the picture stand on the ground: %s\n", standing,
                posts, pass ? "pass" : "FAIL");
    return pass ? 0 : 1;
}

int ball(const Frame& f, const std::string& png) {
    shot::Image bare;
    std::string error;
    const std::string noBall = png.substr(0, png.size() - 4) + ".noball.png";
    if (!shot::readPng(noBall, &bare, &error) || bare.width != f.image.width ||
        bare.height != f.image.height) {
        std::fprintf(stderr, "framecheck: %s: %s\n", noBall.c_str(),
                     error.empty() ? "not of the frame's size" : error.c_str());
        return 2;
    }
    long pixels = 0;
    double sumX = 0, sumY = 0;
    for (int y = 0; y < f.image.height; ++y)
        for (int x = 0; x < f.image.width; ++x) {
            const Rgb p = rgb(f.image.at(x, y)), q = rgb(bare.at(x, y));
            if (std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) <= 16)
                continue;
            ++pixels;
            sumX += x;
            sumY += y;
        }
    const double cx = pixels ? sumX / pixels : -1, cy = pixels ? sumY / pixels : -1;
    // The ball and its shadow: near the point the camera put the ball at.
    const double reach = std::max(12.0, 4.0 * double(f.info.ballRadius));
    const bool near = pixels > 0 && std::hypot(cx - f.info.ball[0], cy - f.info.ball[1]) <= reach;
    const bool pass = f.info.ballInFront && pixels >= 3 && near;
    std::printf("framecheck: %ld pixels of the ball around %.0f,%.0f (the camera put it at "
                "%.0f,%.0f%s): %s\n",
                pixels, cx, cy, double(f.info.ball[0]), double(f.info.ball[1]),
                f.info.ballInFront ? "" : ", behind it", pass ? "pass" : "FAIL");
    return pass ? 0 : 1;
}

// The replay panel's backdrop (its colour 0x0C1A12, stage rows 70 to 402 of 480), its rows (the
// first at stage row 120, one every 30) and the highlight mark (the colour 0xFFE080, drawn just
// left of the row names). The clock above the rows has the mark's colour too: rows above the first
// are not searched.
constexpr int kBackdropTop = 70, kBackdropHeight = 332, kFirstRow = 120, kRowStep = 30;
bool near(const Rgb& c, int r, int g, int b, int tolerance) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance &&
           std::abs(c.b - b) <= tolerance;
}

int panel(const Frame& f, int wanted) {
    const int w = f.image.width, h = f.image.height;
    // The backdrop's box: the columns and rows where its colour fills a good part.
    std::vector<int> columns(size_t(w), 0), rows(size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (near(rgb(f.image.at(x, y)), 12, 26, 18, 4)) ++columns[size_t(x)], ++rows[size_t(y)];
    int left = w, right = -1, top = h, bottom = -1;
    for (int x = 0; x < w; ++x)
        if (columns[size_t(x)] > h / 4) left = std::min(left, x), right = std::max(right, x);
    for (int y = 0; y < h; ++y)
        if (rows[size_t(y)] > w / 8) top = std::min(top, y), bottom = std::max(bottom, y);
    if (right < left || bottom < top) {
        std::printf("framecheck: no replay panel in the picture: FAIL\n");
        return 1;
    }
    // Beside the panel: the match's picture, lit (not the black of a replay drawn as nothing).
    long beside = 0, lit = 0;
    for (int y = 0; y < h; ++y)
        for (int x = right + 1; x < w; ++x) {
            const Rgb c = rgb(f.image.at(x, y));
            ++beside;
            lit += std::max({c.r, c.g, c.b}) > 48;
        }
    const double litShare = beside ? double(lit) / double(beside) : 0.0;
    // The mark: its colour left of the rows' names, below the clock.
    const double stagePerPixel = double(kBackdropHeight) / double(bottom - top + 1);
    const int markLeft = std::max(0, left - (right - left) / 10);
    const int markRight = left + (right - left) / 8;
    long marked = 0;
    double sumY = 0;
    for (int y = top; y <= bottom; ++y) {
        const double stageY = kBackdropTop + (y - top) * stagePerPixel;
        if (stageY < kFirstRow - 5) continue;
        for (int x = markLeft; x <= markRight; ++x)
            if (near(rgb(f.image.at(x, y)), 255, 224, 128, 20)) ++marked, sumY += stageY;
    }
    const int row =
        marked ? int(std::floor((sumY / double(marked) - (kFirstRow - 2)) / kRowStep)) : -1;
    const bool pass = litShare >= 0.5 && marked >= 4 && row == wanted;
    std::printf("framecheck: the picture beside the panel lit on %.1f%%; the highlight mark (%ld "
                "pixels) on row %d, row %d wanted: %s\n",
                100.0 * litShare, marked, row, wanted, pass ? "pass" : "FAIL");
    return pass ? 0 : 1;
}

// Two pictures of the same size alike but for a faint difference spread over them (how the
// texels are filtered, a rounding) or a few pixels that moved.
int same(const char* pathA, const char* pathB) {
    shot::Image a, b;
    std::string error;
    for (const auto& [path, image] : {std::pair{pathA, &a}, std::pair{pathB, &b}})
        if (!shot::readPng(path, image, &error)) {
            std::fprintf(stderr, "framecheck: %s: %s\n", path, error.c_str());
            return 2;
        }
    if (a.width != b.width || a.height != b.height || a.argb.empty()) {
        std::printf("framecheck: the pictures differ in size (%dx%d, %dx%d): FAIL\n", a.width,
                    a.height, b.width, b.height);
        return 1;
    }
    constexpr int kVisible = 24;
    constexpr double kMaxVisibleShare = 0.005, kMaxMeanLevels = 2.0;
    long visible = 0;
    double sum = 0.0;
    for (size_t i = 0; i < a.argb.size(); ++i) {
        const Rgb p = rgb(a.argb[i]), q = rgb(b.argb[i]);
        const int d[3] = {std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)};
        sum += d[0] + d[1] + d[2];
        if (std::max({d[0], d[1], d[2]}) > kVisible) ++visible;
    }
    const double share = double(visible) / double(a.argb.size());
    const double mean = sum / (3.0 * double(a.argb.size()));
    const bool pass = share <= kMaxVisibleShare && mean < kMaxMeanLevels;
    std::printf("framecheck: %.3f%% of the pixels differ by more than %d levels, mean difference "
                "%.2f levels: %s\n",
                100.0 * share, kVisible, mean, pass ? "pass" : "FAIL");
    return pass ? 0 : 1;
}

int usage() {
    std::fprintf(stderr, "Usage: framecheck stands A.png B.png | same A.png B.png | goal A.png | "
                         "ball A.png | panel A.png ROW\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string what = argv[1];
    if (what == "same") return argc == 4 ? same(argv[2], argv[3]) : usage();
    Frame a;
    const bool twoArguments = what == "stands" || what == "panel";
    if (argc != (twoArguments ? 4 : 3)) return usage();
    if (!readFrame(argv[2], &a)) return 2;
    if (what == "stands") {
        Frame b;
        if (!readFrame(argv[3], &b)) return 2;
        return stands(a, b);
    }
    if (what == "goal") return goal(a);
    if (what == "ball") return ball(a, argv[2]);
    if (what == "panel") return panel(a, std::atoi(argv[3]));
    return usage();
}
