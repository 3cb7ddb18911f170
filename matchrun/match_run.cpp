/*
 * Takes a match from entry to shut-down in four stages: start-up, reset for a new match, start of
 * a period, and release. MATCH_setup clears the scores and clocks and chooses nextPeriod;
 * MATCH_startPeriod reads that choice, sets clock, directions, phase and restart from it, fires
 * the period events and moves nextPeriod on. Set-up therefore has to run before the first period
 * start, and start-up before both. The stages share the MatchState record and pass requests
 * through the settings store, where a joined match is marked by INTERVENE_GAME until its first
 * period has begun.
 */
#include "matchrun/match_run.h"

#include "anim/anim_services.h"
#include "audio/crowd/crowd_excitement.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/difficulty.h"
#include "match/environment_collision.h"
#include "match/event_bus.h"
#include "match/hud_feed.h"
#include "match/match_player.h"
#include "match/match_services.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/setplay/set_play.h"
#include "match/situation.h"
#include "matchrun/match_step.h"
#include "players/generic/one_two.h"
#include "players/keeper/keeper_record.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/pass/regions.h"
#include "teamai/team_services.h"

namespace match_run_detail {

// The crowd's star player of the match goes into the statistics.
void recordStarPlayer() {
    int side = 0, slot = 0;
    // The zeros above are no result: side 0, slot 0 is a real player, so nothing is recorded
    // unless the lookup reports success.
    if (EXCITE_getStarPlayer(&side, &slot)) AI::STATS_setStarPlayer(side, slot);
}

} // namespace match_run_detail

namespace AI {

void MATCH_init(const void* a, const void* b, const void* c, int /*unused*/, int stadium,
                int online, void* last, size_t lastSize) {
    SettingsDatabase& settings = SettingsDatabase::Instance();
    if (!AICMD_isActive()) AICMD_init();
    ANIM_initForMatch(a, b, c, "data\\cmn\\be\\motion.big|anmstruc.txt", last, lastSize);
    DIFFICULTY_reset();
    FIELD_initFromSettings(stadium);
    SETPLAY_loadLibrary();
    InitRegionPools();

    MATCH_resetState();
    BALL_init();

    REFEREE_init();
    LINESMEN_init();
    MANAGER_initData();
    MANAGER_initFigures();

    (void)settings.GetInt("GAME_SPEED");
    MatchState& ms = MATCH_state();
    // MATCH_getGameSpeed adds its offsets to this base, so changing it shifts all the selectable
    // speeds together.
    ms.baseGameSpeed = 50;
    DRIVER_init();
    ms.linesmenEnabled = settings.GetInt("FEATURE_INGAME_LINESMEN_ENABLED") != 0;
    ms.refereeEnabled = settings.GetInt("FEATURE_INGAME_REFEREE_ENABLED") != 0;
    ms.onlineMatch = online != 0;
}

void MATCH_setup() {
    SettingsDatabase& settings = SettingsDatabase::Instance();
    MatchState& ms = MATCH_state();

    POWERBAR_stopAll();
    GAMERAND_state()->last = 0;
    // The goal allowance comes from the match's own seed: drawn any earlier, it would come from
    // the generator as the start-up clock left it, and one seed would play a different match on
    // every run. It is drawn on a copy, so that the match's own draws stay as the seed gives them.
    const GameRandomState matchStream = *GAMERAND_state();
    DIFFICULTY_drawGoalAllowance();
    *GAMERAND_state() = matchStream;
    PLAYER_setRatingGapEdges();
    ms.regionStepCount = 0;
    REGION_setStepUpdates(1);

    RULES_resetForMatchEnd();
    // Has to come before SITUATION_getActive, whose result may be null; a null situation means an
    // ordinary match in the choices below.
    SITUATION_prepare();
    SituationMode* situation = SITUATION_getActive();

    ms.practiceMode = settings.GetInt("PRACTICE_MODE");
    ms.practicePlayers = settings.GetInt("PRACTICE_PLAYERS");
    ms.practicePlayersCpu = settings.GetInt("PRACTICE_PLAYERS_CPU");
    // This mode overrides both player counts just read from the settings, whatever they hold.
    if (ms.practiceMode == 2) {
        ms.practicePlayers = 10;
        ms.practicePlayersCpu = 0;
    }

    // Clears two holds and leaves the other bits as they were. A presentation hold left over from
    // before could keep MATCH_step from advancing the new match.
    ms.holdFlags &= ~static_cast<uint32_t>(HOLD_PRESENTATION | HOLD_MATCH_OVER);

    // A situation takes precedence over a joined match, and that over a normal start at period 0.
    // INTERVENE_GAME stays set here because MATCH_startPeriod reads it again. The configured half
    // is not range-checked until then.
    if (situation)
        ms.nextPeriod = SITUATION_period(situation);
    else if (settings.GetInt("INTERVENTION/INTERVENE_GAME") == 1)
        ms.nextPeriod = settings.GetInt("INTERVENTION/HALF");
    else
        ms.nextPeriod = 0;
    if (ms.nextPeriod == 4) MATCH_setCurrentPeriod(4);

    // Drops the low seven rule flags; higher bits survive from before.
    ms.rulesFlags &= ~0x7Fu;
    ms.gameSeconds = 0;
    ms.periodSeconds = 0;
    ms.periodSubTicks = 0;
    // With length and seconds both zero, the first normal MATCH_startPeriod adds 0 - 0 to the game
    // clock and so starts it at zero.
    ms.periodLength = 0;
    ms.period = 0;
    ms.tick = 0;
    ms.goals[0] = ms.goals[1] = 0;
    ms.periodTimeUp = 0;

    WALLPASS_reset();
    STATS_reset();
    HUDFEED_reset();
    POWERBAR_resetHud();
    TEAM_resetForMatch(0, 11);
    TEAM_resetForMatch(1, 11);
    PLAYER_createAnimControllers();
    FORMATION_resetState();
    REFEREE_reset();
    LINESMEN_reset();
    MANAGER_reset();
    BALL_reset();
    KEEPER_resetRecords();
    TEAM_recomputeDifficultyClass(0);
    TEAM_recomputeDifficultyClass(1);
    ::EXCITE_reset();
    TEAMSHAPE_reset();

    MATCH_initPeriods(situation ? 6 : 0);

    CPUTUNING_reset();
    SETPLAY_reset();
    FIELD_buildBoundary(settings.GetInt("AI_UNLOCK/INVISIBLE_WALLS") != 0);
}

void MATCH_startPeriod() {
    SettingsDatabase& settings = SettingsDatabase::Instance();
    MatchState& ms = MATCH_state();
    PeriodRow* rows = MATCH_periodTable().rows;
    // A period index outside the table would read beyond it: end the match instead.
    if (ms.nextPeriod < 0 || ms.nextPeriod >= PERIOD_COUNT) ms.nextPeriod = PERIOD_COUNT - 1;
    // Kept as a local because ms.nextPeriod moves on at the end of the function.
    const int next = ms.nextPeriod;

    REFEREE_clearDecays();
    SituationMode* situation = SITUATION_getActive();
    // True only for the period the situation itself names; later periods of the same match take
    // the ordinary route through this function.
    const bool situationPeriod = situation && SITUATION_period(situation) == next;

    // A situation with a restart word of its own skips the kick-off set-up.
    if (!(situationPeriod && SITUATION_restartWord(situation) != 0)) MATCH_setupKickOff();

    const bool intervene = settings.GetInt("INTERVENTION/INTERVENE_GAME") == 1;
    if (intervene) {
        settings.SetInt("INTERVENTION/INTERVENE_RUNSCRIPT", 1);
        STATS_importInterventionStats();
        // A match joined part-way starts inside the match and inside its period.
        int matchSeconds = 0;
        for (int i = 0; i < PERIOD_COUNT; ++i)
            matchSeconds += rows[i].seconds;
        // The two clocks are limited separately: the match clock by the sum of all periods, the
        // period clock by the length of this one.
        ms.gameSeconds = MATCH_clampSetting("INTERVENTION/CURRENT_GAME_SECOND", 0, matchSeconds);
        ms.periodSeconds =
            MATCH_clampSetting("INTERVENTION/HALF_GAME_SECOND", 0, rows[next].seconds);
    } else if (situationPeriod) {
        // For periods 1 to 3 the game clock starts at the total of the periods before; for period
        // 2 that is rows 0 and 1. Period 0 keeps the zero from MATCH_setup.
        if (next >= 1 && next <= 3) {
            ms.gameSeconds = 0;
            for (int i = 0; i < next; ++i)
                ms.gameSeconds += rows[i].seconds;
        }
        const int minutes = rows[next].minutes;
        if (minutes > 0) {
            const int length = rows[next].seconds;
            // Converts displayed minutes into played seconds. With 300 seconds for 45 minutes, 15
            // minutes left give 15 * 300 / 45 = 100, so the period starts at second 200. One
            // minute left gives 6, which is raised to 10, so it starts at 290. The test on minutes
            // above keeps the division from being by zero.
            int left = SITUATION_remainingMinutes(situation) * length / minutes;
            if (left > length) left = length;
            if (left < 10) left = 10;
            ms.periodSeconds = length - left;
            ms.gameSeconds += ms.periodSeconds;
        }
    } else {
        settings.SetInt("INTERVENTION/INTERVENE_RUNSCRIPT", 0);
        // periodLength still belongs to the period just finished, so this must precede its update
        // below. A period of 300 seconds left at 280 adds the missing 20; one that ran to 310
        // takes 10 back.
        ms.gameSeconds += ms.periodLength - ms.periodSeconds;
        ms.periodSeconds = 0;
    }

    // Periods after 3 get no added time and also draw no number, which leaves the game generator's
    // sequence untouched for them.
    ms.addedSeconds = next <= 3 ? MATCH_addedSecondsFor(next, GAMERAND_next() % 100) : 0;

    ms.period = next;
    // MATCH_step does not tick while the match-ended flag is set, so a new period needs it
    // cleared.
    ms.rulesFlags &= ~static_cast<uint32_t>(RULESF_PERIOD_OVER | RULESF_CLOCK_HELD |
                                            RULESF_MATCH_ENDED | RULESF_SHOOTOUT_OVER);
    ms.rulesFlags |= RULESF_BALL_DEAD | RULESF_CLOCK_STOPPED;
    ms.periodKind = rows[next].kind;
    ms.periodLength = rows[next].seconds;
    ms.side0Direction = rows[next].direction;
    ms.periodSubTicks = 0;
    ms.periodTimeUp = 0;
    // Drops the fraction of a tick carried over from the last period.
    ms.stepAccum = 0;
    ms.stepTicks = 0;
    ms.refereeCountdown = 0;
    ms.ownerPossessionTicks = 0;

    const bool shootOut = ms.periodKind == PERIOD_KIND_SHOOT_OUT;
    ms.sideDirection[0] = ms.side0Direction;
    // The sides normally face opposite ways, but in a shoot-out both take the same direction: a
    // value of 1 gives 1 and 0 in play, 1 and 1 in a shoot-out.
    ms.sideDirection[1] = shootOut ? ms.side0Direction : (ms.side0Direction ? 0 : 1);
    MATCH_team(0).direction = ms.sideDirection[0];
    MATCH_team(1).direction = ms.sideDirection[1];
    // The phase has to be set before the team set-up below, which is given it as an argument.
    if (shootOut) {
        ms.phase = PHASE_SHOOT_OUT;
        ms.restartKind = PHASE_SHOOT_OUT;
    }
    TEAM_setupForPeriod(0, ms.sideDirection[0], ms.phase);
    TEAM_setupForPeriod(1, ms.sideDirection[1], ms.phase);

    FORMATION_resetState();
    TEAM_recomputeDifficultyClass(0);
    TEAM_recomputeDifficultyClass(1);
    KEEPER_resetRecords();
    BALL_reset();
    REFEREE_startPeriod(ms.periodKind);
    LINESMEN_startPeriod();

    // Comes after the resets above, so that they cannot undo what the situation sets.
    if (situationPeriod) SITUATION_apply(situation);
    // Without a situation the teams are reduced at period 0 and not again in later periods.
    if (settings.GetInt("AI_UNLOCK/SEVEN_ON_SEVEN") != 0 &&
        (situationPeriod || (!situation && next == 0)))
        TEAM_reduceSevenASide();

    // This branch bypasses the practice restarts and the move from kick-off to period start.
    if (RULES_stateWord() == 2) {
        RULES_alternativeRestart();
    } else {
        ms.rulesFlags |= RULESF_BALL_DEAD | RULESF_CLOCK_STOPPED;
        const int mode = ms.practiceMode;
        if (mode == 3 || mode == 4) {
            ms.restartPoint[0] = mode == 3 ? -1200.0f : 1200.0f;
            RULES_practiceRestart(2, ms.restartPoint[0]);
        } else if (mode >= 5 && mode <= 16) {
            RULES_practiceRestart(5, 0.0f);
        } else {
            ms.restartKind = 0;
        }
        // Only a kick-off is turned into a period start; a shoot-out or another phase set on the
        // way here is kept.
        if (ms.phase == PHASE_KICK_OFF) MATCH_setPhase(PHASE_PERIOD_START, ms.restartSide);
    }

    const bool interventionPeriod = intervene && settings.GetInt("INTERVENTION/HALF") == next;
    if (situationPeriod || interventionPeriod || ms.phase == PHASE_PERIOD_START) {
        // The padding is spelled out and zeroed so that the listeners get eight defined bytes,
        // with the period at offset 4.
        struct {
            uint8_t shootOut;
            uint8_t pad[3];
            int32_t period;
        } payload = {static_cast<uint8_t>(shootOut ? 1 : 0), {0, 0, 0}, ms.period};
        MatchEventBus::Fire(MatchEventBus::EV_PERIOD_STARTED, &payload, sizeof payload);
    }

    if (intervene) {
        // Cleared once used, so that the next period starts by the normal clock rules.
        settings.SetInt("INTERVENTION/INTERVENE_GAME", 0);
        // Drawn from the game generator: the core generator is not synchronised between
        // machines or replays.
        MATCH_setupGoalKick(static_cast<int>(GAMERAND_next() & 1));
        int32_t period = ms.nextPeriod;
        MatchEventBus::Fire(MatchEventBus::EV_PERIOD_INTRO, &period);
    } else if (ms.nextPeriod == 0 || situation) {
        MatchEventBus::Fire(MatchEventBus::EV_PERIOD_INTRO, nullptr);
    }

    // A shoot-out does not move the index on, so another call starts the same period again.
    if (!shootOut) ++ms.nextPeriod;
}

// The star player has to be recorded before the statistics are closed and exported to the team
// sheet. Both happen before the officials, animation and ball are released.
void MATCH_shutdown() {
    match_run_detail::recordStarPlayer();
    STATS_closeMatch();
    STATS_exportToTeamSheet();
    RULES_resetForMatchEnd();
    REFEREE_free();
    LINESMEN_free();
    MANAGER_shutdown();
    PLAYER_releaseAnimControllers();
    ANIM_shutdownForMatch();
    FIELD_shutdownCollision();
    REGION_freePools();
    BALL_shutdown();
    AICMD_shutdown();
    SITUATION_release();
    SETPLAY_freeLibrary();
}

void MATCH_registerListeners() {
    ::EXCITE_subscribeEvents();
    LINESMEN_subscribeEvents();
    REFEREE_subscribeEvents();
    TURN_subscribeEvents();
}

} // namespace AI
