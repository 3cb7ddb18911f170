// The match's surroundings in the default data set, built from the readable stadium source
// (data/scene/stadium.txt) and the match's own pitch geometry: the pitch with its mown stripes
// and markings, the goals and their nets, the corner flags, the advertising boards, the four
// stands and their crowd, the floodlights, a sky for each lighting kind, the ball and the soft
// shadow, as models in the graphics library's object format and textures in shape files.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tools {

struct StadiumAdvertiser {
    std::string name; // '_' stands for a space
    uint32_t background = 0, lettering = 0;
};

// The stadium source; lengths in metres, colours 0xRRGGBB.
struct StadiumSource {
    float grassMargin = 11, grassTile = 3.5f;
    int stripes = 18;
    uint32_t stripeColours[2] = {0x3C8C3A, 0x2F7A30};
    float lineWidth = 0.12f, markDiameter = 0.22f, cornerArc = 1.0f, cornerFlag = 1.5f;
    float boardHeight = 0.9f, boardSide = 4, boardEnd = 6;
    std::vector<StadiumAdvertiser> advertisers;
    float standGap = 2.5f, rowDepth = 0.8f, rowRise = 0.42f, seatWidth = 0.55f;
    int rows = 22;
    uint32_t standColour = 0x6C6E72, seatColour = 0x2A2E36, roofColour = 0x3A3D44;
    float awayShare = 0.08f;
    float floodlightHeight = 42, lampWidth = 9, lampHeight = 4.5f;
};

// Reads the source text; false with the line and what is wrong with it.
bool parseStadiumSource(const std::string& text, StadiumSource* out, std::string* error);

// The field's size (pitch units) as the match reads it from its ball settings text
// ("FIELD_LENGTH", "FIELD_WIDTH"); the match's defaults where the text has none.
void fieldSizeFromBallSettings(const std::string& ballIni, float* width, float* length);

// The middle of each floodlight's bank of lamps (x, height, z in pitch units), one a mast, in
// the masts' order: where the stadium's light effects shine from.
std::vector<std::array<float, 3>> stadiumFloodlightLamps(const StadiumSource& source,
                                                         float fieldWidth, float fieldLength);

// Where the touch-line stands' spectators are (pitch units): the front rows at x = +-frontX, the
// back rows `depth` further out, from z = -halfLength to halfLength; the seats rise from `base`
// at the front to `top` at the back.
struct StadiumStands {
    float frontX, depth, halfLength, base, top;
};
StadiumStands stadiumTouchLineStands(const StadiumSource& source, float fieldWidth,
                                     float fieldLength);

using NamedFile = std::pair<std::string, std::vector<uint8_t>>;
struct ModelSource;

// The models of the surroundings as sources, by the file each is written to.
std::vector<std::pair<std::string, ModelSource>>
buildStadiumModelSources(const StadiumSource& source, float fieldWidth, float fieldLength);

// Every model file of the surroundings, named as the match scene loads them
// ("data/scene/pitch.o", ...), for a field of this size in pitch units.
std::vector<NamedFile> buildStadiumModels(const StadiumSource& source, float fieldWidth,
                                          float fieldLength);

// Every texture file of the surroundings ("data/scene/pitch.fsh", "data/scene/crowd.fsh",
// "data/scene/sky_<kind>.fsh", ...); false with a message when one cannot be made.
bool buildStadiumTextures(const StadiumSource& source, std::vector<NamedFile>* out,
                          std::string* error);

// The sky of a lighting kind (0 to 6): its colour (ARGB) at the horizon and overhead; false for a
// kind there is no sky for.
bool stadiumSkyColours(int kind, uint32_t* horizon, uint32_t* zenith);

} // namespace Tools
