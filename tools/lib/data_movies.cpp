// The intro movie of the default data set: a few seconds of MAD video (a ball rolling across a
// striped pitch under a title bar) with a qvxa sound track, written where the front end looks
// for its intro video.
#include "tools/lib/data_set.h"
#include "tools/lib/stream_file_writer.h"
#include "tools/lib/mad_encoder.h"
#include "tools/lib/movie_writer.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace data_movies_detail {

constexpr int kIntroWidth = 160;
constexpr int kIntroHeight = 96;
constexpr float kIntroFps = 25.0f;
constexpr int kIntroFrames = 75;
constexpr int kIntroRate = 22050;

// Draws one frame as planar 4:2:0: 15360 luma bytes, then 3840 bytes each of U and V at half width
// and height, 23040 in all. Both sides must stay even for the halved planes to fit.
std::vector<uint8_t> introPicture(int frame) {
    const int w = kIntroWidth, h = kIntroHeight;
    std::vector<uint8_t> p(size_t(w * h * 3 / 2));
    // The centre runs from x = 12 at frame 0 to x = 148 at frame 74, so a ball of radius 6 never
    // leaves the picture sideways.
    const double ballX = 12 + (w - 24) * double(frame) / (kIntroFrames - 1);
    const double ballY = 60 - 30 * std::fabs(std::sin(frame * 0.13));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int luma = ((x + frame) / 20) % 2 ? 110 : 95;     // mown stripes
            // Later tests overwrite earlier ones: bar over stripes, ball over both. The bar climbs
            // from 40 to 240 by frame 50 and then holds.
            if (y < 18) luma = 40 + std::min(200, frame * 4); // the title bar fades in
            const double dx = x - ballX, dy = y - ballY;
            if (dx * dx + dy * dy < 36) luma = 230;
            p[size_t(y * w + x)] = uint8_t(luma);
        }
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            // Nine chroma rows cover the bar's 18 luma rows, so the two limits must change
            // together.
            const bool bar = y < 9;
            p[size_t(w * h + y * (w / 2) + x)] = uint8_t(bar ? 150 : 100);             // U
            p[size_t(w * h + w * h / 4 + y * (w / 2) + x)] = uint8_t(bar ? 110 : 105); // V
        }
    return p;
}

// A rising chord with a kick on every beat.
std::vector<int16_t> introSound() {
    const size_t count = size_t(kIntroRate * kIntroFrames / kIntroFps);
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / kIntroRate;
        // Seconds since the last kick, which falls every half second. The kick's sine restarts
        // from zero there, so it begins without a click.
        const double beat = std::fmod(t, 0.5);
        double x = 0.2 * std::sin(2 * M_PI * 220 * t) + 0.15 * std::sin(2 * M_PI * 277.2 * t) +
                   0.12 * std::sin(2 * M_PI * 329.6 * t);
        x *= std::min(1.0, t / 1.5);
        x += 0.4 * std::exp(-beat * 30) * std::sin(2 * M_PI * 60 * beat);
        // The parts peak at 0.47 + 0.4 = 0.87 at most, so the clamp only matters if the levels are
        // raised; it keeps the cast within 16 bits.
        out[i] = int16_t(std::lround(std::fmax(-1.0, std::fmin(1.0, x)) * 20000));
    }
    return out;
}

} // namespace data_movies_detail

namespace Tools {

std::vector<uint8_t> buildIntroMovie() {
    using namespace data_movies_detail;
    MadEncoder enc(kIntroWidth, kIntroHeight, kIntroFps, 3);
    std::vector<std::vector<uint8_t>> video;
    for (int i = 0; i < kIntroFrames; ++i) {
        const std::vector<uint8_t> p = introPicture(i);
        // Frames 0, 25 and 50 are keys. The key test comes first, so odd frame 25 is not sent to
        // extra; otherwise odd frames are extra and even ones forward.
        video.push_back(i % 25 == 0 ? enc.key(p.data())
                        : i % 2     ? enc.extra(p.data())
                                    : enc.forward(p.data()));
    }
    // The rate given here must be the one introSound sampled at, or pitch and length would drift
    // from the 3 seconds of pictures.
    const std::vector<uint8_t> sound = writeQvxaStreamFile(introSound(), kIntroRate);
    return writeMovie(video, kIntroFps, movieSoundFromStreamFile(sound, kIntroRate));
}

bool buildMovieData(const char*, const char* outputFolder) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(outputFolder) / "alocale";
    std::error_code made;
    fs::create_directories(folder, made);
    const std::vector<uint8_t> movie = buildIntroMovie();
    const fs::path path = folder / "int_engn.vp6";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    // Errors from making the folder are not read; a missing folder shows up here as a failed
    // stream.
    if (!out) std::fprintf(stderr, "buildMovieData: cannot write %s\n", path.string().c_str());
    return bool(out);
}

} // namespace Tools
