/*
 * Converts manager camera settings from their text form to structures, and from structures to
 * packed binary members gathered in one archive. Both directions rely on the same order of 21
 * values, so a change to the order in the parser must be matched in the member writer. The values
 * are mostly floats, with two single bytes and one 32-bit integer among them.
 */
#include "tools/lib/mancam_writer.h"

#include "tools/lib/big_writer.h"

#include <cstring>
#include <sstream>

namespace Tools {

namespace {

void putU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}
void putFloat(std::vector<uint8_t>* out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putU32(out, bits);
}

} // namespace

std::vector<uint8_t> writeManCamMember(const PipCamValues& v, int count, int32_t format) {
    std::vector<uint8_t> out;
    // A count outside the range is pulled to its nearest end, so the stored count matches the
    // values that follow.
    count = count < 0 ? 0 : (count > kPipCamValues ? kPipCamValues : count);
    putU32(&out, uint32_t(count));
    putU32(&out, uint32_t(format));
    // Holds values 4 to 21. The 0.0f fills the slot of value 17, an integer written separately in
    // the loop, so that value - 4 stays right for the floats after it.
    const float floats[] = {v.offsetGoalGain, v.goalGain,    v.keepAwayGain, v.lookGain,
                            v.lookHeight,     v.stepFactor,  v.lookAhead,    v.headGain,
                            v.offset[0],      v.offset[1],   v.offset[2],    v.bobAmplitude,
                            v.bobFrequency,   0.0f,          v.shakeSize,    v.shakeSmoothing,
                            v.shakePull,      v.shakeDamping};
    // Values are packed without padding: with both leading words, a full member is 8 + 4 + 1 + 1 +
    // 18 x 4 = 86 bytes.
    for (int value = 1; value <= count; ++value) {
        if (value == 1)
            putFloat(&out, v.fov);
        else if (value == 2)
            out.push_back(v.follow);
        else if (value == 3)
            out.push_back(v.look);
        else if (value == 17)
            putU32(&out, uint32_t(v.shakeChance));
        else
            putFloat(&out, floats[value - 4]);
    }
    return out;
}

bool buildManCamArchive(const std::vector<PipCamSetting>& settings, std::vector<uint8_t>* out,
                        std::string* error) {
    std::vector<BigMember> members;
    for (const PipCamSetting& s : settings)
        members.push_back(
            {"mancam" + std::to_string(s.number) + ".bin", writeManCamMember(s.values)});
    return buildBigArchive(members, BigWriteOptions{}, out, error);
}

bool parseManCamSource(const std::string& text, std::vector<PipCamSetting>* out,
                       std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        PipCamSetting s{};
        // Blank and comment-only lines stop here, as does any line that does not start with a
        // number.
        if (!(fields >> s.number)) continue;
        double v[kPipCamValues];
        int read = 0;
        while (read < kPipCamValues && fields >> v[read])
            ++read;
        std::string extra;
        // Too few values, anything left after the last one, or a negative number ends the parse.
        // Settings from earlier lines stay in out.
        if (read != kPipCamValues || (fields >> extra) || s.number < 0) {
            if (error)
                *error = "line " + std::to_string(lineNumber) +
                         ": a setting is its number and 21 values";
            return false;
        }
        PipCamValues& p = s.values;
        p.fov = float(v[0]);
        p.follow = uint8_t(v[1]);
        p.look = uint8_t(v[2]);
        float* rest[] = {&p.offsetGoalGain, &p.goalGain,    &p.keepAwayGain, &p.lookGain,
                         &p.lookHeight,     &p.stepFactor,  &p.lookAhead,    &p.headGain,
                         &p.offset[0],      &p.offset[1],   &p.offset[2],    &p.bobAmplitude,
                         &p.bobFrequency,   nullptr,        &p.shakeSize,    &p.shakeSmoothing,
                         &p.shakePull,      &p.shakeDamping};
        // Index 16 is value 17, the integer, and must be caught first because its slot in rest is
        // null.
        for (int i = 3; i < kPipCamValues; ++i) {
            if (i == 16)
                p.shakeChance = int32_t(v[i]);
            else
                *rest[i - 3] = float(v[i]);
        }
        out->push_back(s);
    }
    return true;
}

} // namespace Tools
