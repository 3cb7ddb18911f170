// The analysers of open play go into the match-audio table inside their families' scopes.
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/play_analysers.h"
#include "audio/commentary/situations/situation_tag.h"

// The analyser and its family are template arguments, so each tagged entry is still an ordinary
// function pointer. Installing again simply stores the same pointers.
void AiAUDIO_installPlayAnalysers() {
    using F = SituationFamily;
    AiAudioAnalysers& an = AiAUDIO_analysers();
    an.onBallKicked = &SituationTagged<F::Kick, &AiAUDIO_onBallKicked>::call;
    an.onBallBlocked = &SituationTagged<F::Kick, &AiAUDIO_onBallBlocked>::call;
    an.onPossessionChange = &SituationTagged<F::Pass, &AiAUDIO_onPossessionChange>::call;
    an.onRun = &SituationTagged<F::Pass, &AiAUDIO_onRun>::call;
    an.onKeeperSave = &SituationTagged<F::Save, &AiAUDIO_onKeeperSave>::call;
    an.onGoal = &SituationTagged<F::Goal, &AiAUDIO_onGoal>::call;
    an.announceScore = &SituationTagged<F::Goal, &AiAUDIO_announceScore>::call;
    // These two answer a question instead of handling an event, so they go in directly and this
    // table opens no family scope around them.
    an.getDribbleOutcome = &AiAUDIO_getDribbleOutcome;
    an.findGoalSidePlayer = &AiAUDIO_findGoalSidePlayer;
}
