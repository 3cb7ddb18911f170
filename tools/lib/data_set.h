// Builds the default data set that the program reads, from the sources in data/.
#pragma once

namespace Tools {
bool buildDefaultDataSet(const char* sourceFolder, const char* outputFolder);

// The parts of the data set, each in its own file; every one returns false on failure (with a
// message on stderr). The file table is built last: it lists the archives the others made.
bool buildSettingsData(const char* sourceFolder, const char* outputFolder);
bool buildDatabases(const char* sourceFolder, const char* outputFolder);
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

// The pitch of the source settings (data/ini/ball.ini); 105 x 68 m when they give none.
void sourcePitchSize(const char* sourceFolder, float* width, float* length);

// The stadiums of the generated world: how many, and the number of the i-th.
int worldStadiumCount();
int worldStadiumNumber(int i);

// The render-method object "qvglrm.o" in data/qvglrm.big.
bool buildRenderMethodData(const char* sourceFolder, const char* outputFolder);

// The CPU tuning files of data/ini/aicpu/: aicpu.big, a member of data/cmn/aitune.big.
bool buildCpuTuningData(const char* sourceFolder, const char* outputFolder);
// The set plays of data/setplays/setplays.txt: setplays.bin and setplays.big, members of
// data/cmn/ai.big.
bool buildSetPlayData(const char* sourceFolder, const char* outputFolder);
// The sound banks: data/audio/aemsbank.big (the audio project and its modules with synthesised
// samples), data/audio/aemsstrm.big and the effect mixes.
bool buildAudioData(const char* sourceFolder, const char* outputFolder);
} // namespace Tools
