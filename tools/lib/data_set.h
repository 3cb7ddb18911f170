// Builds the default data set that the program reads, from the sources in data/.
#pragma once
#include <string>
#include <cstdint>
#include <utility>
#include <vector>

namespace Tools {
bool buildDefaultDataSet(const char* sourceFolder, const char* outputFolder);
// The stadium environment: per stadium the effect archive "data/fx%02d.big", the sideline
// elements "data/sle%d.loc" and the floodlights "data/flr%02d.loc".
bool buildEffectsData(const char* sourceFolder, const char* outputFolder);
// The same files for the given stadium numbers.
bool buildEffectsFiles(const char* sourceFolder, const char* outputFolder,
                       const std::vector<int>& stadiums);

// The parts of the data set, each in its own file; every one returns false on failure (with a
// message on stderr). The file table is built last: it lists the archives the others made.
bool buildSettingsData(const char* sourceFolder, const char* outputFolder);
bool buildDatabases(const char* sourceFolder, const char* outputFolder);
// The match's on-screen texts (data/language/match.txt): "ID TEXT" lines, '#' comments; appended
// to *out. False with the line and the fault (not an id and a text, an empty text, an id given
// twice, here or already in *out).
bool parseLanguageTexts(const std::string& text, std::vector<std::pair<int, std::string>>* out,
                        std::string* error);
bool readLanguageTexts(const std::string& path, std::vector<std::pair<int, std::string>>* out,
                       std::string* error);
bool buildBallTables(const char* sourceFolder, const char* outputFolder);
bool buildFileTable(const char* sourceFolder, const char* outputFolder);
// The pictures: the graphics library's stand-in image, data/cmn/default.fsh.
bool buildPictures(const char* sourceFolder, const char* outputFolder);
// The default controller layouts, data/system/config.dat.
bool buildControllerConfig(const char* sourceFolder, const char* outputFolder);
// The animation bank and source animations of data/anim/catalogue.txt, data/cmn/be/motion.big.
bool buildAnimationData(const char* sourceFolder, const char* outputFolder);
// The formations of data/formations/formations.txt: formdata.big, a member of data/cmn/ai.big.
bool buildFormationData(const char* sourceFolder, const char* outputFolder);
// The stadium collision geometry "coll%i.bin" of every stadium of the generated world and of
// number 0 (the match's fallback), in data/cmn/coll.big.
bool buildCollisionData(const char* sourceFolder, const char* outputFolder);

// The pitch of the source settings (data/ini/ball.ini); 105 x 68 m when they give none. False,
// with a message naming the file and the key, when the size given is no pitch the match can be
// played on.
bool sourcePitchSize(const char* sourceFolder, float* width, float* length);
// The stadium round the pitch (data/scene/stadium.txt); false, with the line at fault on stderr,
// when it cannot be read.
struct StadiumSource;
bool sourceStadium(const char* sourceFolder, StadiumSource* out);

// The names of the generated world's players (database id, surname) and teams (id, name), as
// buildDatabases made them (empty before it runs).
struct WorldName {
    int id;
    std::string words;
};
std::vector<WorldName> worldPlayerNames();
std::vector<WorldName> worldTeamNames();

// The commentary of data/commentary/: the event bank "pbp_eng.evt", the clip headers
// "hdr_eng.big" and the clip sounds "dat_eng.big" in data/audio/, with the name clips of the
// world's players and teams. Spoken by espeak-ng when the build has it, else short tones.
bool buildCommentaryData(const char* sourceFolder, const char* outputFolder);

// The radio station of data/audio/radio/: data/audio/radio/rad_eng.big, spoken like the
// commentary.
bool buildRadioData(const char* sourceFolder, const char* outputFolder);

// The stadiums of the generated world: how many, and the number of the i-th.
int worldStadiumCount();
int worldStadiumNumber(int i);
// The stadium model rows of the generated world (the numbers a match's per-stadium files carry).
std::vector<int> worldStadiumModels();

// The stadium's lighting and screen-effect files (lights, irradiance, coverage maps, "scfx" and
// sub-surface texts) under data/.
bool buildStadiumEnvData(const char* sourceFolder, const char* outputFolder);

// The render-method object "qvglrm.o" in data/qvglrm.big.
bool buildRenderMethodData(const char* sourceFolder, const char* outputFolder);

// The CPU tuning files of data/ini/aicpu/: aicpu.big, a member of data/cmn/aitune.big.
bool buildCpuTuningData(const char* sourceFolder, const char* outputFolder);
// The set plays of data/setplays/setplays.txt: setplays.bin and setplays.big, members of
// data/cmn/ai.big.
bool buildSetPlayData(const char* sourceFolder, const char* outputFolder);
// The camera paths of data/camera/paths.txt: camera.dat and replay.dat, members of
// data/cmn/camera.big.
bool buildCameraData(const char* sourceFolder, const char* outputFolder);
// The match intensity of data/pres/intensity.txt: "intensty.txt", a member of data/cmn/pres.big.
bool buildPresentationData(const char* sourceFolder, const char* outputFolder);
// The crowd's excitement modifiers of data/audio/c_excite.txt: c_excite.bin in
// data/audio/crowd.big; then the chants (buildChantData).
bool buildCrowdData(const char* sourceFolder, const char* outputFolder);
// The chant table of data/audio/chants.txt, data/audio/chants.bin, and its songs synthesised into
// data/audio/chants.big.
bool buildChantData(const char* sourceFolder, const char* outputFolder);
// The menu music of data/audio/music/songs.txt: data/audio/music/songlist.bin and its songs,
// synthesised.
bool buildMusicData(const char* sourceFolder, const char* outputFolder);
// The intro movie: alocale/int_engn.vp6 under the data root (MAD video with a qvxa sound track;
// the front end looks for its videos under the ".vp6" name whatever their codec).
bool buildMovieData(const char* sourceFolder, const char* outputFolder);
// The front end's screens: data/ui/screens/*.txt into "data/gui/<name>.big".
bool buildScreenData(const char* sourceFolder, const char* outputFolder);
std::vector<uint8_t> buildIntroMovie();
// The replay director's scripts of data/replay/replayz.txt: data/cmn/be/replayz.bin.
bool buildReplayScriptData(const char* sourceFolder, const char* outputFolder);
// data/cmn/be/script.bin, the scripted sequences' library, and the clip archives it names.
bool buildSequenceData(const char* sourceFolder, const char* outputFolder);
// The clip archives data/cmn/nis/<CLIP>.viv from data/sequences/clips/<CLIP>.txt.
bool buildClipArchives(const char* sourceFolder, const char* outputFolder);
// The match scene of data/scene/match.scene: data/BEscene.cs and the models under data/scene/.
bool buildSceneData(const char* sourceFolder, const char* outputFolder);
// The people's files: the shadow settings "shad_%i.shd" of every lighting kind, the shorts-number
// layouts "hotspotshortnumber%d.fsh" and the player models' texture set data/scene/plr_tex.fsh.
bool buildPeopleData(const char* sourceFolder, const char* outputFolder);
// The player models' texture set: the blank page 'blnk', the overlay canvas 'uniq' with its name
// and number regions (kPlayerOverlayRegions) and the jersey number page 'JNum'.
bool buildPlayerTextureSet(std::vector<uint8_t>* out, std::string* error);
// The face pieces of every skin class and the four base faces (kFaceBaseWidth by kFaceBaseHeight,
// the face's front from column 102), named as the face textures request them.
struct BigMember;
constexpr int kFaceBaseWidth = 192, kFaceBaseHeight = 128;
bool buildFacePieces(std::vector<BigMember>* out, std::string* error);
// One shorts-number layout: three shapes whose positions and sizes are the tens, units and
// single-digit rectangles on a 32 by 32 grid.
bool buildShortsNumberLayout(int hotspot, std::vector<uint8_t>* out, std::string* error);
// The jersey number page: ten digits with regions 'Jnu0'..'Jnu9'.
bool buildJerseyNumberPage(std::vector<uint8_t>* out, std::string* error);
// The sound banks: data/audio/aemsbank.big (the audio project and its modules with synthesised
// samples), data/audio/aemsstrm.big and the effect mixes.
bool buildAudioData(const char* sourceFolder, const char* outputFolder);
} // namespace Tools
