// The default data set's radio station: data/audio/radio/clips.txt and events.txt, spoken at
// build time, with two synthesised stingers, into data/audio/radio/rad_eng.big.
#include "tools/lib/data_set.h"
#include "tools/lib/radio_writer.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace Tools {

// Reads both texts into one RadioSource, adds the stingers and hands the whole to
// writeRadioStation, which gets the output folder as it is. Each failure prints a message and
// returns before the next step.
bool buildRadioData(const char* sourceFolder, const char* outputFolder) {
    RadioSource source;
    auto read = [&](const char* name, std::string* out) {
        std::ifstream in(std::string(sourceFolder) + "/audio/radio/" + name, std::ios::binary);
        std::ostringstream s;
        // Copying the buffer does not change the state of in, so the result below tells whether
        // the file opened: an empty file counts as read.
        s << in.rdbuf();
        *out = s.str();
        return bool(in);
    };
    if (!read("clips.txt", &source.clips) || !read("events.txt", &source.events)) {
        std::fprintf(stderr,
                     "buildRadioData: data/audio/radio/clips.txt and events.txt are needed\n");
        return false;
    }
    source.stingers = {synthesiseStinger(392.0f, 1.6f), synthesiseStinger(523.3f, 1.2f)};
    std::string error;
    if (!writeRadioStation(source, outputFolder, &error)) {
        std::fprintf(stderr, "buildRadioData: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace Tools
