/*
 * Runs the builders of the data set's parts one after another and returns true only when all of
 * them succeeded. Both folders are handed unchanged to each builder, and what the parts share
 * passes through the output folder or through names kept in memory, such as those of the generated
 * world. The order of the calls therefore matters: the databases come before the commentary that
 * speaks their names, and the file table follows the archives it lists.
 */
#include "tools/lib/credits_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/sim_table_writer.h"

namespace Tools {

bool buildDefaultDataSet(const char* sourceFolder, const char* outputFolder) {
    bool ok = buildSettingsData(sourceFolder, outputFolder);
    // The call stands to the left of "&& ok" on purpose: with ok first, one failure would skip the
    // later builders and their messages.
    ok = buildDatabases(sourceFolder, outputFolder) && ok;
    ok = buildBallTables(sourceFolder, outputFolder) && ok;
    ok = buildControllerConfig(sourceFolder, outputFolder) && ok;
    ok = buildPictures(sourceFolder, outputFolder) && ok;
    ok = buildAnimationData(sourceFolder, outputFolder) && ok;
    ok = buildFormationData(sourceFolder, outputFolder) && ok;
    ok = buildCollisionData(sourceFolder, outputFolder) && ok;
    ok = buildEffectsData(sourceFolder, outputFolder) && ok;
    ok = buildStadiumEnvData(sourceFolder, outputFolder) && ok;
    ok = buildCpuTuningData(sourceFolder, outputFolder) && ok;
    ok = buildSimTableData(sourceFolder, outputFolder) && ok;
    ok = buildRenderMethodData(sourceFolder, outputFolder) && ok;
    ok = buildSetPlayData(sourceFolder, outputFolder) && ok;
    ok = buildCameraData(sourceFolder, outputFolder) && ok;
    ok = buildPresentationData(sourceFolder, outputFolder) && ok;
    ok = buildCrowdData(sourceFolder, outputFolder) && ok;
    ok = buildMusicData(sourceFolder, outputFolder) && ok;
    ok = buildMovieData(sourceFolder, outputFolder) && ok;
    ok = buildScreenData(sourceFolder, outputFolder) && ok;
    ok = buildCreditsData(sourceFolder, outputFolder) && ok;
    ok = buildReplayScriptData(sourceFolder, outputFolder) && ok;
    ok = buildSequenceData(sourceFolder, outputFolder) && ok;
    ok = buildSceneData(sourceFolder, outputFolder) && ok;
    ok = buildPeopleData(sourceFolder, outputFolder) && ok;
    ok = buildCommentaryData(sourceFolder, outputFolder) && ok;
    ok = buildRadioData(sourceFolder, outputFolder) && ok;
    ok = buildAudioData(sourceFolder, outputFolder) && ok;
    ok = buildFileTable(sourceFolder, outputFolder) && ok;
    return ok;
}

} // namespace Tools
