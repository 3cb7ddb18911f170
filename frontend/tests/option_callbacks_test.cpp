// The sound options take effect as they are written, wherever the write comes from.
#include "audio/commentary/commentary.h"
#include "frontend/gui_host.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionCallbacks, TheCommentaryVolumeIsHeardAtOnceAtItsShareOfTheSpeechVolume) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.ResetForTests();
    db.SetInt("SPEECH_VOLUME", 120);
    db.SetInt("OPTIONS/COMMENTARYVOLUME", 100);
    OptionsStore::BindOptionCallbacks();
    for (auto [option, volume] : {std::pair{25, 30}, {0, 0}, {100, 120}}) {
        db.SetInt("OPTIONS/COMMENTARYVOLUME", option);
        EXPECT_EQ(AUDIO_commentaryStatus().volume, volume) << option;
    }
    db.ResetForTests();
}

} // namespace
