#include "flow/match_trace.h"

#include "audio/commentary/commentary.h"
#include "audio/commentary/situations/situation_tag.h"
#include "audio/crowd/crowd_excitement.h"
#include "audio/sound_events.h"
#include "flow/game_main.h"
#include "flow/match_control.h"
#include "flow/possession_spells.h"
#include "gamedb/team_sheet.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "match/shot.h"
#include "match/state_hash.h"
#include "platform/error.h"
#include "platform/exit_list.h"
#include "players/ball/ball_control.h"
#include "pres/sequence/game_sequence.h"
#include "players/ball/kick_request.h"
#include "port/os/memory_status.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_output.h"
#include "system/input_hooks.h"
#include "system/settings_database.h"
#include "teamai/human/kick_targets.h"
#include "teamai/cpu/cpu_decision.h"
#include "teamai/formation_index.h"
#include "teamai/team_records.h"
#include "teamai/team_services.h"
#include "teamai/team_shape.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace match_trace_detail {

using CommandWriter = int (*)(int code, const void* payload, int n);

struct Trace {
    bool configured = false;
    std::FILE* hashFile = nullptr;
    // "PHASE_TRACE_FILE": a line for every change of the match phase (step, phase, restart side),
    // so that a run can be checked for stoppages that were never resumed.
    std::FILE* phaseFile = nullptr;
    int lastPhase = -1;
    std::FILE* controlFile = nullptr;
    // "CROWD_TRACE_FILE": the crowd's excitement every 10 steps ("<step> L <level>"), the
    // chances it reacts to ("<step> E <event>") and the reactions heard ("<step> R <kind>
    // <level>", kinds of the match sounds), so that a run can be checked for a crowd that follows
    // the match.
    std::FILE* crowdFile = nullptr;
    // "COMMENTARY_TRACE_FILE": every commentary request ("<step> S <type> <words...>", then
    // "#<family>" when a situation analyser asked) and every goal ("<step> G <restart kind>
    // <advantage open> <period kind> <own goal>"), so that a run can be checked for commentary that
    // follows the match and for the kinds of moment it speaks about; with them the sound output's
    // frame every 10 steps ("<step> F <frame>"), the frame each request is made at, on a line
    // just before it ("<step> Q <frame>": the match may stand still for seconds after a step, at
    // the end of a match or a half, while the sound plays on, so the marks every 10 steps cannot
    // place it), and every clip the commentary stream is given ("<step> P <frame> <speech type>
    // <clip key>"), so that the run's mixed sound (kept with "SOUND_WAV_FILE") can be checked for
    // the commentary it speaks.
    std::FILE* commentaryFile = nullptr;
    // "SEQUENCE_TRACE_FILE": every clip of a scripted sequence as it starts ("<step> C <clip>
    // <script kind> <scorer figure> <actor figures...>", figures side * 11 + slot, officials 22 to
    // 25, -1 for no scorer), so that a run can be checked for the scenes its stoppages show.
    std::FILE* sequenceFile = nullptr;
    int clipsSeen = 0;
    // "SOUND_TRACE_FILE": every match event that is heard (the referee's whistles, the ball
    // struck, the goal) as "<step> <frame> <event>", the frame being the next the sound output
    // renders when the event fires (0 with no sound), so that the run's mixed sound (kept with
    // "SOUND_WAV_FILE") can be checked for each at its place.
    std::FILE* soundFile = nullptr;
    std::string recordPath;
    std::string statsPath;
    // The playback file, read whole at the first match; the offset runs on from match to match.
    std::vector<uint8_t> playback;
    int playOffset = 0;
    bool playing = false;
    CommandWriter liveWriter = nullptr;
    int match = 0;
    int steps = 0;
    // Counts of play the statistics line adds to the match statistics, per side: runs with the
    // ball and crosses.
    int dribbles[2] = {0, 0};
    int crosses[2] = {0, 0};
    int32_t dribbleCountedTick = -1; // possession tick of the carry already counted
    // The current and the longest spell of steps in play with the ball lying loose and still:
    // nobody going to a loose ball shows here as a spell that runs on and on.
    int looseRest = 0;
    int longestLooseRest = 0;
    // The most players found away from their kick-off places (outside their own half or off their
    // place in the kick-off shape) when a kick-off was played.
    int kickOffMisplaced = 0;
    // Steps in play with the ball wholly outside the pitch (beyond a line by more than a step's
    // travel and not inside a goal): a ball outside the pitch is never in play.
    int outsideInPlay = 0;
    // "OUTSIDE_TRACE_FILE": a line for every step ("<step> <phase> <players outside> <players sent
    // outside> <ball x> <ball z> <its owner>", then "<side>/<slot>:<state>:<x>:<z>" in metres for
    // each player outside, and "T<side>/<slot>:<state>:<x>:<z>" for where each player sent outside
    // is sent): the players who stand more than kPlayerOutside beyond a touch or goal line, and,
    // while a restart is being set, the players other than its taker whose place lies as far beyond
    // one, so that a run shows who is left off the pitch and which restart sent him there.
    std::FILE* outsideFile = nullptr;
    // The longest spell of steps in play for which one player stood outside the pitch, and the
    // restarts that sent a player other than their taker outside it.
    int outsideSpell[2][11] = {};
    int longestOutsideSpell = 0;
    int restartsSentOutside = 0;
    bool restartSentOutside = false;
    // "POSITION_TRACE_FILE": after each match's "match <n> <half width> <half length>" (the
    // pitch's, in metres), a line for every step ("<step> <phase> <ball x> <ball z>", then
    // "<x>:<z>:<state>:<outfield>" in metres for each team-sheet slot of the eleven of side 0 and
    // then side 1, outfield 0 for the goalkeeper, "-" for a slot with nobody on the pitch), so
    // that a run can be checked for players who stand still or stray off the pitch while the
    // ball is in play.
    std::FILE* positionFile = nullptr;
    // Each outfield player's spot: where his present spell of standing began, and the steps in
    // play he has stayed within kStillRadius of it since; the longest such spell of the match.
    // Stoppages end every spell.
    const AI::MatchPlayer* stillPlayer[2][11] = {};
    Vector3 stillAt[2][11] = {};
    int stillSpell[2][11] = {};
    int longestStill = 0;
    // Each player's spell of steps in play further than kFarOutside beyond a touch or goal line,
    // and the longest of the match.
    int farOutsideSpell[2][11] = {};
    int longestFarOutside = 0;
    // The current and the longest spell of steps in which the ball's owner stands far from the
    // ball he owns: an owner who cannot reach his ball holds up play without anyone playing it.
    int ownerFar = 0;
    int longestOwnerFar = 0;
    // Throw-ins and goal kicks each side took: a restart is counted as its phase begins.
    int throwIns[2] = {0, 0};
    int goalKicks[2] = {0, 0};
    int restartPhase = -1;
    // Throw-ins that went out of play again before anyone but the thrower touched the ball: the
    // taker of the throw-in being set, the thrower of the throw being followed (none once another
    // man has touched the ball), and the count.
    const AI::MatchPlayer* throwInTaker = nullptr;
    const AI::MatchPlayer* thrower = nullptr;
    int throwInsOut = 0;
    // Who played and in what shape: each side's formation at its first step, and the players on
    // the pitch at its last (team-sheet player ids), so that a line-up or a substitution chosen
    // before or during the match can be checked against the match played.
    char kickOffShape[2][16] = {};
    int onPitch[2][11] = {};
    int onPitchCount[2] = {};
    // The ground each outfield player covers, step by step: where each team slot's player stood
    // at the last step, the distance covered in all, the player-steps it was covered in, and the
    // player-steps spent running fast and walking or standing.
    const AI::MatchPlayer* lastPlayer[2][11] = {};
    Vector3 lastPosition[2][11] = {};
    double outfieldDistance = 0.0;
    int64_t outfieldSteps = 0;
    int64_t fastSteps = 0;
    int64_t slowSteps = 0;
    // Changes of possession in play and the spells between them, and the steps the ball was in
    // play (every figure of play is counted over them, not over the whole match).
    PossessionSpells possession;
    int inPlaySteps = 0;
    // "POSSESSION_TRACE_FILE": a line for every change of possession in play ("<step> <side>
    // <slot> <state> <how> <loose steps> <loser's state> <loser's distance from the ball>
    // <the last launch before it, or -> <loser's sub-state>"): how the side won the ball (taken
    // from a player who owned it, a pass of the other side cut out, or a ball nobody had), the
    // winner's state, how long the ball was nobody's before, the state of the last owner of the
    // other side and how far from the ball he was, and the kick that sent the ball there, so that
    // a run shows why the ball changes sides.
    std::FILE* possessionFile = nullptr;
    int lastOwnerSide = -1;
    int lastOwnerState = -1;
    int lastOwnerSubState = -1;
    float lastOwnerReach = 0.0f;
    int lastPasserSide = -1;
    int looseSteps = 0;
    // "PASS_TRACE_FILE": a line for every pass as the statistics judge it ("<step> <side>
    // <passer's slot> <his passing> <CPU option kind> <kick record kind> <launch speed> <length
    // to the kick's target> <lane> <steps in flight> <completed>"): which pass was struck, as
    // which kind of kick, how open its lane was at the launch (as on the possession line), and
    // whether it reached a team-mate, so that a run shows which passes each side loses and
    // whether its passers' skill tells in them. A pass launched and judged within one step, or
    // whose launch the trace did not see, has "-" in place of the eight fields after the side.
    std::FILE* passFile = nullptr;
    struct Pass {
        const AI::MatchPlayer* passer = nullptr;
        int32_t serial = -1;
        int step = -1;
        int passing = 0;
        int cpuKind = -1;
        int recordKind = 0;
        float speed = 0.0f;
        double length = -1.0;
        double lane = -1.0;
    } pass;
    // The sides' pass attempts and completions the trace has written lines for (-1: not read
    // yet in this match).
    int passesSeen[2] = {-1, -1};
    int completedSeen[2] = {-1, -1};
    // "OUT_TRACE_FILE": a line for every throw-in, goal kick and corner as its phase begins
    // ("<step> <phase> <restart side> <out x> <out z> <steps since launch> <kicker> <his state>
    // <his x> <his z> <CPU option kind> <kick record kind> <shot> <launch speed> <deflection>
    // <last touch> <his state> <target x> <target z> <receiver> <his x> <his z>
    // <his state> <his x> <his z> as play stopped>"): the last launch in play before the ball went
    // out (a deflection names whoever touched it last) and who touched it last as play stopped, so
    // that a run shows which kicks send the ball out of play.
    std::FILE* outFile = nullptr;
    struct Launch {
        int step = -1;
        const AI::MatchPlayer* kicker = nullptr;
        int state = -1;
        float x = 0.0f, z = 0.0f;
        int cpuKind = -1;   // the CPU option the kicker carried out, -1 none
        int recordKind = 0; // the pass or aimed-kick record's kind, 0 none
        bool shot = false;
        float speed = 0.0f; // units per tick
        bool deflection = false;
        Vector3 target{}; // the kick record's target, when it has one
        const AI::MatchPlayer* receiver = nullptr;
        Vector3 receiverAt{};
        // Where each player stood at the launch, and the narrowest angle in degrees between the
        // line to the kick's target and an opponent nearer than the target (-1 none).
        const AI::MatchPlayer* standing[22] = {};
        Vector3 standingAt[22] = {};
        double lane = -1.0;
    } launch, priorLaunch;
    // Who touched the ball last as play stopped, and his state then.
    const AI::MatchPlayer* stopToucher = nullptr;
    int stopToucherState = -1;
    int stopReceiverState = -1;
    Vector3 stopReceiverAt{};
    bool wasInPlay = false;
    int32_t launchSerial = -1;
    int outPhase = -1;
};
Trace gTrace;

constexpr int kEventBallKicked = 86;
constexpr int kEventKickOff = 90;

// Live input while a recording is played back: the recording already holds it.
int dropLiveCommand(int, const void*, int) {
    return AI::AICMD_OK;
}

std::string settingText(const char* key) {
    const SettingsDatabase& db = SettingsDatabase::Instance();
    if (!db.Exists(key)) return {};
    const char* text = db.GetString(key);
    return text ? text : "";
}

bool readWhole(const std::string& path, std::vector<uint8_t>* data) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data->insert(data->end(), buffer, buffer + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Opens the trace file a setting names, if any; a file that cannot be written is said and
// marks the run failed, since an output that was asked for is missing.
std::FILE* openTraceFile(const char* key, const char* without) {
    const std::string path = settingText(key);
    if (path.empty()) return nullptr;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        PRINT_printf("MATCHTRACE - \"%s\" %s cannot be written; %s\n", key, path.c_str(), without);
        SYS_setfailure(1);
    }
    return f;
}

void configure() {
    Trace& t = gTrace;
    t.configured = true;
    t.hashFile = openTraceFile("STATE_HASH_FILE", "no hashes are kept.");
    t.possessionFile = openTraceFile("POSSESSION_TRACE_FILE", "no possession changes are traced.");
    t.passFile = openTraceFile("PASS_TRACE_FILE", "no passes are traced.");
    t.outFile = openTraceFile("OUT_TRACE_FILE", "no restarts are traced.");
    t.phaseFile = openTraceFile("PHASE_TRACE_FILE", "no phases are kept.");
    t.outsideFile = openTraceFile("OUTSIDE_TRACE_FILE", "no players outside are traced.");
    t.positionFile = openTraceFile("POSITION_TRACE_FILE", "no positions are traced.");
    t.controlFile = openTraceFile("CONTROL_TRACE_FILE", "no control trace is kept.");
    t.crowdFile = openTraceFile("CROWD_TRACE_FILE", "no crowd trace is kept.");
    t.commentaryFile = openTraceFile("COMMENTARY_TRACE_FILE", "no commentary trace is kept.");
    t.sequenceFile = openTraceFile("SEQUENCE_TRACE_FILE", "no sequence trace is kept.");
    t.soundFile = openTraceFile("SOUND_TRACE_FILE", "no sound trace is kept.");
    t.recordPath = settingText("COMMAND_STREAM_RECORD_FILE");
    if (!t.recordPath.empty()) {
        // Emptied once per run: each match appends its frames.
        std::FILE* f = std::fopen(t.recordPath.c_str(), "wb");
        if (f) {
            std::fclose(f);
        } else {
            PRINT_printf("MATCHTRACE - \"COMMAND_STREAM_RECORD_FILE\" %s cannot be written; the "
                         "command stream is not recorded.\n",
                         t.recordPath.c_str());
            SYS_setfailure(1); // an output that was asked for is missing
            t.recordPath.clear();
        }
    }
    t.statsPath = settingText("MATCH_STATS_FILE");
    const std::string playPath = settingText("COMMAND_STREAM_PLAY_FILE");
    if (!playPath.empty() && !readWhole(playPath, &t.playback)) {
        PRINT_printf("MATCHTRACE - \"COMMAND_STREAM_PLAY_FILE\" %s cannot be read; the match is "
                     "played with live input.\n",
                     playPath.c_str());
        t.playback.clear();
    }
}

void stopPlayback() {
    Trace& t = gTrace;
    if (!t.playing) return;
    t.playing = false;
    INPUTSYS_hooks().writeCommand = t.liveWriter;
    t.liveWriter = nullptr;
}

// Feeds the next recorded frame; at the end of the recording or at a malformed frame, says so
// and hands the match back to live input for the rest of the run.
bool feedFrame() {
    Trace& t = gTrace;
    if (!t.playing) return false;
    const int fed = AI::AICMD_playFrame(t.playback.data(), int(t.playback.size()), &t.playOffset);
    if (fed == 1) return true;
    if (fed == 0)
        PRINT_printf("MATCHTRACE - the played command stream ends at match %d, step %d; live "
                     "input from here.\n",
                     t.match, t.steps + 1);
    else
        PRINT_printf("MATCHTRACE - the played command stream is malformed at byte %d (match %d, "
                     "step %d); live input from here.\n",
                     t.playOffset, t.match, t.steps + 1);
    t.playOffset = int(t.playback.size());
    stopPlayback();
    return false;
}

// The recording up to its last end of frame: commands written after the last step were never
// executed and must not run at the start of the next match when the file is played back.
int completeFramesSize(const uint8_t* data, int size) {
    int complete = 0;
    for (int at = 0; at < size;) {
        const int code = data[at];
        if (code == AI::AICMD_END_FRAME) {
            at += 1;
            complete = at;
        } else if (AI::AICMD_payloadLength(code)) {
            if (at + 3 > size) break;
            at += 3 + (data[at + 1] | data[at + 2] << 8);
        } else {
            at += 1;
        }
    }
    return complete;
}

void appendRecording() {
    Trace& t = gTrace;
    AI::AICMD_stopRecording();
    const int size = completeFramesSize(AI::AICMD_recordingData(), AI::AICMD_recordingSize());
    std::FILE* f = std::fopen(t.recordPath.c_str(), "ab");
    const bool written =
        f && std::fwrite(AI::AICMD_recordingData(), 1, size_t(size), f) == size_t(size);
    if ((f && std::fclose(f) != 0) || !written) {
        PRINT_printf("MATCHTRACE - the command stream of match %d could not be written to %s.\n",
                     t.match, t.recordPath.c_str());
        SYS_setfailure(1); // an output that was asked for is missing
    }
}

// A carry counts as a dribble once the carrier has touched the ball this often himself.
constexpr int kDribbleTouches = 3;

// A carrier in ball control who has taken enough touches of his own is on a dribble: counted
// once for the possession.
void countDribble() {
    Trace& t = gTrace;
    const AI::BallState& ball = AI::BALL_get();
    const AI::MatchPlayer* owner = ball.owner;
    if (!owner || owner->state != 27 || ball.possessionTick == t.dribbleCountedTick) return;
    if (AI::PLAYER_getTouchCount(owner) < kDribbleTouches) return;
    t.dribbleCountedTick = ball.possessionTick;
    if (owner->side == 0 || owner->side == 1) ++t.dribbles[owner->side];
}

// A ball slower than this (units per tick along the ground) counts as lying still.
constexpr float kAtRestSpeed = 0.5f;

void countLooseRest() {
    Trace& t = gTrace;
    const AI::BallState& ball = AI::BALL_get();
    const float speed2 = ball.velocity.x * ball.velocity.x + ball.velocity.z * ball.velocity.z;
    const bool lying = AI::MATCH_state().phase == AI::PHASE_IN_PLAY && !ball.owner &&
                       !ball.holder && speed2 < kAtRestSpeed * kAtRestSpeed;
    t.looseRest = lying ? t.looseRest + 1 : 0;
    if (t.looseRest > t.longestLooseRest) t.longestLooseRest = t.looseRest;
}

// A player off his kick-off place by more than this counts as out of place.
constexpr float kKickOffPlaceSlack = 160.0f;

// The kick-off event: counts the players who are not where the kick-off wants them. The taker and
// his partner stand at the centre spot; every other player stands at his place in the kick-off
// shape, and nobody stands in the opponents' half.
void onKickOff(int, const void*) {
    int misplaced = 0;
    for (int side = 0; side < 2; ++side) {
        const AI::TeamRecord& team = AI::MATCH_team(side);
        const float attack = AI::END_forwardSign(team.direction);
        const Vector3* shape = AI::FORMATION_shapePositions(side);
        for (int i = 0; i < team.count; ++i) {
            const AI::MatchPlayer* p = team.players[i];
            if (!p || p->offPitch) continue;
            const Vector3& at = p->body.position;
            bool out = attack * at.z > 48.0f;
            if (p->state != 8 && p->state != 9 && shape && p->formationSlot >= 0 &&
                p->formationSlot <= 10) {
                const Vector3& place = shape[p->formationSlot];
                out = out || std::hypot(at.x - place.x, at.z - place.z) > kKickOffPlaceSlack;
            }
            if (out) ++misplaced;
        }
    }
    if (misplaced > gTrace.kickOffMisplaced) gTrace.kickOffMisplaced = misplaced;
}

// Pitch units in a metre (48 to the yard) and the simulation's steps in a second.
constexpr double kUnitsPerMetre = 48.0 / 0.9144;
constexpr double kStepsPerSecond = 50.0;
// Above this a player runs fast (a sprint or a high-speed run as match reports count it); below
// the other he walks or stands (metres a second).
constexpr double kFastSpeed = 7.0;
constexpr double kWalkSpeed = 2.0;
// A move longer than this in one step is a placement (players set at their places for a kick-off
// or a restart), not ground covered (metres; the fastest sprint covers about 0.2).
constexpr double kPlacementStride = 0.5;

void countDistance() {
    Trace& t = gTrace;
    for (int side = 0; side < 2; ++side) {
        const AI::TeamRecord& team = AI::MATCH_team(side);
        for (int i = 0; i < 11; ++i) {
            const AI::MatchPlayer* p = i < team.count ? team.players[i] : nullptr;
            if (p && (p->offPitch || p == team.goalkeeper)) p = nullptr;
            const AI::MatchPlayer* last = t.lastPlayer[side][i];
            t.lastPlayer[side][i] = p;
            if (!p) continue;
            const Vector3 at = p->body.position;
            const Vector3 from = t.lastPosition[side][i];
            t.lastPosition[side][i] = at;
            if (p != last) continue;
            const double metres =
                std::hypot(double(at.x - from.x), double(at.z - from.z)) / kUnitsPerMetre;
            if (metres > kPlacementStride) continue;
            t.outfieldDistance += metres;
            ++t.outfieldSteps;
            const double speed = metres * kStepsPerSecond;
            if (speed > kFastSpeed) ++t.fastSteps;
            if (speed < kWalkSpeed) ++t.slowSteps;
        }
    }
}

// The last launch before a change of possession, on the possession line: steps since it, the
// kicker's side and state, the CPU option and kick record kinds, shot, deflection, launch speed,
// whether the new owner was the kick's receiver, how far the new owner stood from the launch
// point and from the line to the kick's target when it was struck, so that a run shows which
// kicks hand the ball over and how open their lanes were.
void writeLaunchOfChange(const AI::MatchPlayer* owner) {
    Trace& t = gTrace;
    // The new owner's own first touch starts a flight of its own: the kick that handed the
    // ball over is the one before it.
    const Trace::Launch& l = t.launch.kicker == owner ? t.priorLaunch : t.launch;
    std::FILE* f = t.possessionFile;
    if (l.step < 0 || !l.kicker) {
        std::fprintf(f, " -");
        return;
    }
    Vector3 at = owner->body.position;
    for (int i = 0; i < 22; ++i)
        if (l.standing[i] == owner) at = l.standingAt[i];
    double along = -1.0, across = -1.0;
    if (l.recordKind) {
        const double dx = l.target.x - l.x, dz = l.target.z - l.z;
        const double length = std::hypot(dx, dz);
        if (length > 0.0) {
            const double ox = at.x - l.x, oz = at.z - l.z;
            along = (ox * dx + oz * dz) / length;
            across = std::fabs(ox * dz - oz * dx) / length;
        }
    }
    std::fprintf(f, " %d %d %d %d %d %d %d %.1f %d %.0f %.0f %.0f", t.steps - l.step,
                 l.kicker->side, l.state, l.cpuKind, l.recordKind, int(l.shot), int(l.deflection),
                 double(l.speed), int(l.receiver == owner), along, across, l.lane);
}

void countPossession() {
    Trace& t = gTrace;
    const bool inPlay = AI::MATCH_state().phase == AI::PHASE_IN_PLAY;
    const AI::MatchPlayer* owner = AI::BALL_get().owner;
    const int side = inPlay && owner ? owner->side : -1;
    if (t.possession.step(inPlay, side) && t.possessionFile) {
        const char* how = t.lastOwnerSide == 1 - side    ? "taken"
                          : t.lastPasserSide == 1 - side ? "cut-out"
                                                         : "loose";
        std::fprintf(t.possessionFile, "%d %d %d %d %s %d %d %.0f", t.steps, side, owner->index,
                     owner->state, how, t.looseSteps, t.lastOwnerState, double(t.lastOwnerReach));
        writeLaunchOfChange(owner);
        std::fprintf(t.possessionFile, " %d\n", t.lastOwnerSubState);
    }
    if (!inPlay) return;
    ++t.inPlaySteps;
    const AI::BallState& ball = AI::BALL_get();
    t.lastOwnerSide = side;
    t.lastOwnerState = owner ? owner->state : -1;
    t.lastOwnerSubState = owner ? owner->subState : -1;
    t.lastOwnerReach = owner ? std::hypot(owner->body.position.x - ball.position.x,
                                          owner->body.position.z - ball.position.z)
                             : 0.0f;
    t.lastPasserSide = ball.passer ? ball.passer->side : -1;
    t.looseSteps = owner ? 0 : t.looseSteps + 1;
}

void countRestarts() {
    Trace& t = gTrace;
    const AI::MatchState& ms = AI::MATCH_state();
    const AI::MatchPlayer* touch = AI::BALL_get().lastTouch;
    if (ms.phase == AI::PHASE_IN_PLAY && t.thrower && touch && touch != t.thrower)
        t.thrower = nullptr;
    if (ms.phase == AI::RESTART_THROW_IN && AI::SHAPE_getThrowInTaker())
        t.throwInTaker = AI::SHAPE_getThrowInTaker();
    if (ms.phase == t.restartPhase) return;
    // A throw-in is followed from the step it is thrown; the ball going out of play again (a
    // throw-in, corner or goal kick) before another man touched it is a throw thrown out
    // (the ball goes dead between the two).
    if (t.restartPhase == AI::RESTART_THROW_IN && ms.phase == AI::PHASE_IN_PLAY)
        t.thrower = t.throwInTaker;
    else if (t.thrower && (ms.phase == AI::RESTART_THROW_IN || ms.phase == AI::RESTART_CORNER ||
                           ms.phase == AI::RESTART_GOAL_KICK))
        ++t.throwInsOut;
    if (ms.phase != AI::PHASE_IN_PLAY && ms.phase != AI::PHASE_DEAD_BALL) t.thrower = nullptr;
    if (ms.phase != AI::RESTART_THROW_IN) t.throwInTaker = nullptr;
    t.restartPhase = ms.phase;
    const int side = ms.restartSide;
    if (side != 0 && side != 1) return;
    if (ms.phase == AI::RESTART_THROW_IN) ++t.throwIns[side];
    if (ms.phase == AI::RESTART_GOAL_KICK) ++t.goalKicks[side];
}

void countOutsideInPlay() {
    const AI::BallState& ball = AI::BALL_get();
    if (AI::MATCH_state().phase != AI::PHASE_IN_PLAY || ball.owner || ball.holder) return;
    const AI::PitchGeometry& field = AI::FIELD_get();
    constexpr float kMargin = 64.0f;
    const Vector3& b = ball.position;
    const bool inGoal = std::fabs(b.x) < field.goalHalfWidth + kMargin;
    if (std::fabs(b.x) > field.halfWidth + kMargin ||
        (std::fabs(b.z) > field.halfLength + kMargin && !inGoal))
        ++gTrace.outsideInPlay;
}

void writePlayer(std::FILE* f, const AI::MatchPlayer* p);

// A player standing further than this beyond a touch or goal line is off the pitch (units: a
// metre and a half; a throw-in taker stands about a stride behind his line).
constexpr float kPlayerOutside = float(1.5 * kUnitsPerMetre);

// The players outside the pitch this step: each one's spell in play, the restarts that sent one
// who does not take them there, and the step's line of the outside trace.
void countPlayersOutside() {
    Trace& t = gTrace;
    const AI::MatchState& ms = AI::MATCH_state();
    const bool inPlay = ms.phase == AI::PHASE_IN_PLAY;
    const bool restart = ms.phase >= AI::PHASE_KICK_OFF && ms.phase <= AI::PHASE_SHOOT_OUT;
    if (!restart) t.restartSentOutside = false;
    const AI::MatchPlayer* thrower = AI::SHAPE_getThrowInTaker();
    char details[22 * 2][48];
    int outside = 0, sent = 0, written = 0;
    for (int side = 0; side < 2; ++side) {
        const AI::TeamRecord& team = AI::MATCH_team(side);
        for (int i = 0; i < 11; ++i) {
            const AI::MatchPlayer* p = i < team.count ? team.players[i] : nullptr;
            if (!p || p->offPitch) {
                t.outsideSpell[side][i] = 0;
                continue;
            }
            const bool out = AI::FIELD_distanceBeyondLines(p->body.position) > kPlayerOutside;
            t.outsideSpell[side][i] = out && inPlay ? t.outsideSpell[side][i] + 1 : 0;
            t.longestOutsideSpell = std::max(t.longestOutsideSpell, t.outsideSpell[side][i]);
            const bool taker =
                p == ms.restartTaker || (ms.phase == AI::PHASE_THROW_IN && p == thrower);
            const bool sentOut = restart && !taker &&
                                 AI::FIELD_distanceBeyondLines(p->body.moveTarget) > kPlayerOutside;
            outside += out;
            sent += sentOut;
            if (!t.outsideFile) continue;
            if (out)
                std::snprintf(details[written++], sizeof details[0], " %d/%d:%d:%.1f:%.1f", side,
                              p->index, p->state, double(p->body.position.x) / kUnitsPerMetre,
                              double(p->body.position.z) / kUnitsPerMetre);
            if (sentOut)
                std::snprintf(details[written++], sizeof details[0], " T%d/%d:%d:%.1f:%.1f", side,
                              p->index, p->state, double(p->body.moveTarget.x) / kUnitsPerMetre,
                              double(p->body.moveTarget.z) / kUnitsPerMetre);
        }
    }
    if (sent > 0 && !t.restartSentOutside) ++t.restartsSentOutside;
    t.restartSentOutside = t.restartSentOutside || sent > 0;
    if (!t.outsideFile) return;
    const Vector3& ball = AI::BALL_get().position;
    std::fprintf(t.outsideFile, "%d %d %d %d %.1f %.1f", t.steps, ms.phase, outside, sent,
                 double(ball.x) / kUnitsPerMetre, double(ball.z) / kUnitsPerMetre);
    writePlayer(t.outsideFile, AI::BALL_get().owner);
    for (int i = 0; i < written; ++i)
        std::fputs(details[i], t.outsideFile);
    std::fputc('\n', t.outsideFile);
}

// An outfield player who stays within this of one spot is standing still (a metre), and one
// further than kFarOutside beyond a line is well off the pitch (three metres: a throw-in taker
// or a runner carried over the line by his pace stays within it).
constexpr double kStillRadius = kUnitsPerMetre;
constexpr float kFarOutside = float(3.0 * kUnitsPerMetre);

// Each player's spells in play standing still and far off the pitch, and the step's line of the
// position trace.
void countPositions() {
    Trace& t = gTrace;
    const AI::MatchState& ms = AI::MATCH_state();
    const bool inPlay = ms.phase == AI::PHASE_IN_PLAY;
    if (t.positionFile) {
        const Vector3& ball = AI::BALL_get().position;
        std::fprintf(t.positionFile, "%d %d %.1f %.1f", t.steps, ms.phase,
                     double(ball.x) / kUnitsPerMetre, double(ball.z) / kUnitsPerMetre);
    }
    for (int side = 0; side < 2; ++side) {
        const AI::TeamRecord& team = AI::MATCH_team(side);
        for (int i = 0; i < 11; ++i) {
            const AI::MatchPlayer* p = i < team.count ? team.players[i] : nullptr;
            if (p && p->offPitch) p = nullptr;
            if (t.positionFile) {
                if (p)
                    std::fprintf(t.positionFile, " %.3f:%.3f:%d:%d",
                                 double(p->body.position.x) / kUnitsPerMetre,
                                 double(p->body.position.z) / kUnitsPerMetre, p->state,
                                 p == team.goalkeeper || p->role == 0 ? 0 : 1);
                else
                    std::fputs(" -", t.positionFile);
            }
            int& far = t.farOutsideSpell[side][i];
            far = p && inPlay && AI::FIELD_distanceBeyondLines(p->body.position) > kFarOutside
                      ? far + 1
                      : 0;
            t.longestFarOutside = std::max(t.longestFarOutside, far);
            int& still = t.stillSpell[side][i];
            const bool outfield = p && p != team.goalkeeper && p->role != 0;
            if (!outfield || !inPlay || p != t.stillPlayer[side][i]) {
                t.stillPlayer[side][i] = p;
                if (p) t.stillAt[side][i] = p->body.position;
                still = 0;
                continue;
            }
            const Vector3& at = p->body.position;
            const Vector3& spot = t.stillAt[side][i];
            if (std::hypot(double(at.x - spot.x), double(at.z - spot.z)) > kStillRadius) {
                t.stillAt[side][i] = at;
                still = 0;
                continue;
            }
            ++still;
            t.longestStill = std::max(t.longestStill, still);
        }
    }
    if (t.positionFile) std::fputc('\n', t.positionFile);
}

// Each new flight in play: who launched it, from where, as which kind of kick and how hard.
void noteLaunch() {
    Trace& t = gTrace;
    const AI::BallState& ball = AI::BALL_get();
    if (ball.flightSerial == t.launchSerial) return;
    t.launchSerial = ball.flightSerial;
    if (AI::MATCH_state().phase != AI::PHASE_IN_PLAY) return;
    Trace::Launch l;
    l.step = t.steps;
    l.kicker = ball.flightKicker ? ball.flightKicker : ball.lastTouch;
    l.deflection = !ball.flightKicker;
    if (l.kicker) {
        l.state = l.kicker->state;
        l.x = l.kicker->body.position.x;
        l.z = l.kicker->body.position.z;
        const AI::CpuOption& best = AI::CPU_decisionState().best;
        // The option counts only when this kicker carried it out in the last second.
        if (best.decider == l.kicker && AI::MATCH_state().tick - best.decisionTick <= 50)
            l.cpuKind = best.kind;
    }
    const AI::LastKickRecord& k = AI::KICKRECORD_get();
    l.recordKind = k.serial == ball.flightSerial ? k.kind : 0;
    if (l.recordKind) {
        l.target = k.target;
        l.receiver = k.receiver;
        if (k.receiver) l.receiverAt = k.receiver->body.position;
    }
    l.shot = AI::SHOT_getKickSerial() == ball.flightSerial;
    l.speed = std::hypot(ball.velocity.x, ball.velocity.z);
    int n = 0;
    const double tx = l.target.x - l.x, tz = l.target.z - l.z;
    const double length = std::hypot(tx, tz);
    for (int side = 0; side < 2; ++side) {
        const AI::TeamRecord& team = AI::MATCH_team(side);
        for (int i = 0; i < team.count && n < 22; ++i) {
            const AI::MatchPlayer* p = team.players[i];
            if (!p || p->offPitch) continue;
            l.standing[n] = p;
            l.standingAt[n++] = p->body.position;
            if (!l.recordKind || !l.kicker || side == l.kicker->side || length <= 0.0) continue;
            const double ox = p->body.position.x - l.x, oz = p->body.position.z - l.z;
            const double d = std::hypot(ox, oz);
            if (d <= 0.0 || d > length + 100.0) continue;
            const double cosine = std::clamp((ox * tx + oz * tz) / (d * length), -1.0, 1.0);
            const double degrees = std::acos(cosine) * 180.0 / 3.14159265358979;
            if (l.lane < 0.0 || degrees < l.lane) l.lane = degrees;
        }
    }
    t.priorLaunch = t.launch;
    t.launch = l;
}

// A new pass marked on the ball: its passer and, from the launch the trace saw this step, the
// kind of kick and its lane. A restart's pass (launched out of play) keeps its kick record's kind
// and target, with no CPU option and no lane.
void notePass() {
    Trace& t = gTrace;
    const AI::BallState& ball = AI::BALL_get();
    // No pass waiting: the last one was judged, or ended uncounted with its passer on the ball.
    if (!ball.passer) {
        t.pass = Trace::Pass{};
        return;
    }
    if (ball.passer == t.pass.passer && ball.flightSerial == t.pass.serial) return;
    Trace::Pass p;
    p.passer = ball.passer;
    p.serial = ball.flightSerial;
    p.step = t.steps;
    p.passing = AI::PLAYER_getAttribute(ball.passer, AI::ATTR_PASSING, false);
    const Trace::Launch& l = t.launch;
    const AI::LastKickRecord& k = AI::KICKRECORD_get();
    Vector3 from = ball.passer->body.position;
    p.speed = std::hypot(ball.velocity.x, ball.velocity.z);
    p.recordKind = k.serial == ball.flightSerial ? k.kind : 0;
    if (l.kicker == ball.passer && l.step == t.steps) {
        from = Vector3{l.x, 0.0f, l.z};
        p.cpuKind = l.cpuKind;
        p.speed = l.speed;
        p.lane = l.lane;
    }
    if (p.recordKind) p.length = std::hypot(k.target.x - from.x, k.target.z - from.z);
    t.pass = p;
}

// Passes the statistics judged this step: one line for each, with the pass the trace last saw
// when it is the judged side's.
void writePassLines() {
    Trace& t = gTrace;
    for (int side = 0; side < 2; ++side) {
        const AI::MatchStats& s = AI::STATS_side(side);
        const int attempts = s.passAttempts, completed = s.passesCompleted;
        if (t.passesSeen[side] < 0 || attempts < t.passesSeen[side]) {
            t.passesSeen[side] = attempts;
            t.completedSeen[side] = completed;
            continue;
        }
        for (; t.passesSeen[side] < attempts; ++t.passesSeen[side]) {
            const bool made = t.completedSeen[side] < completed;
            if (made) ++t.completedSeen[side];
            const Trace::Pass& p = t.pass;
            std::fprintf(t.passFile, "%d %d", t.steps, side);
            if (p.passer && p.passer->side == side)
                std::fprintf(t.passFile, " %d %d %d %d %.1f %.0f %.0f %d", p.passer->index,
                             p.passing, p.cpuKind, p.recordKind, double(p.speed), p.length, p.lane,
                             t.steps - p.step);
            else
                std::fputs(" - - - - - - - -", t.passFile);
            std::fprintf(t.passFile, " %d\n", int(made));
            t.pass = Trace::Pass{};
        }
    }
}

void writeOutLine() {
    Trace& t = gTrace;
    const AI::MatchState& ms = AI::MATCH_state();
    const AI::BallState& ball = AI::BALL_get();
    const bool inPlay = ms.phase == AI::PHASE_IN_PLAY;
    if (t.wasInPlay && !inPlay) {
        t.stopToucher = ball.owner ? ball.owner : ball.lastTouch;
        t.stopToucherState = t.stopToucher ? t.stopToucher->state : -1;
        const AI::MatchPlayer* r = t.launch.receiver;
        t.stopReceiverState = r ? r->state : -1;
        t.stopReceiverAt = r ? r->body.position : Vector3{};
    }
    t.wasInPlay = inPlay;
    if (ms.phase == t.outPhase) return;
    t.outPhase = ms.phase;
    if (ms.phase != AI::RESTART_THROW_IN && ms.phase != AI::RESTART_GOAL_KICK &&
        ms.phase != AI::RESTART_CORNER)
        return;
    const Trace::Launch& l = t.launch;
    std::FILE* f = t.outFile;
    std::fprintf(f, "%d %d %d %.0f %.0f %d", t.steps, ms.phase, ms.restartSide,
                 double(ball.restartPoint.x), double(ball.restartPoint.z),
                 l.step < 0 ? -1 : t.steps - l.step);
    writePlayer(f, l.kicker);
    std::fprintf(f, " %d %.0f %.0f %d %d %d %.1f %d", l.state, double(l.x), double(l.z), l.cpuKind,
                 l.recordKind, int(l.shot), double(l.speed), int(l.deflection));
    writePlayer(f, t.stopToucher);
    std::fprintf(f, " %d %.0f %.0f", t.stopToucherState, double(l.target.x), double(l.target.z));
    writePlayer(f, l.receiver);
    std::fprintf(f, " %.0f %.0f %d %.0f %.0f\n", double(l.receiverAt.x), double(l.receiverAt.z),
                 t.stopReceiverState, double(t.stopReceiverAt.x), double(t.stopReceiverAt.z));
}

// An owner this far from his ball (on the ground) is away from it.
constexpr float kOwnerFarDistance = 200.0f;

void countOwnerFar() {
    Trace& t = gTrace;
    const AI::BallState& ball = AI::BALL_get();
    const AI::MatchPlayer* owner = ball.owner;
    const bool far = AI::MATCH_state().phase == AI::PHASE_IN_PLAY && owner &&
                     std::hypot(owner->body.position.x - ball.position.x,
                                owner->body.position.z - ball.position.z) >= kOwnerFarDistance;
    t.ownerFar = far ? t.ownerFar + 1 : 0;
    if (t.ownerFar > t.longestOwnerFar) t.longestOwnerFar = t.ownerFar;
}

// The kick event: an aimed kick to a team-mate struck from the wide crossing zone of the end the
// kicker attacks into the penalty area there (the players' own test of a cross into the box) is
// a cross.
void onBallKicked(int, const void* payload) {
    const AI::MatchEventRecord* e = static_cast<const AI::MatchEventRecord*>(payload);
    const int side = e ? e->words[5] : -1;
    if (side != 0 && side != 1) return;
    const AI::LastKickRecord& k = AI::KICKRECORD_get();
    if (k.serial != AI::BALL_get().flightSerial || (k.kind != 3 && k.kind != 4) || !k.receiver)
        return;
    const AI::MatchPlayer* kicker = AI::BALL_get().lastKicker;
    if (!kicker || kicker->side != side || !AI::FIELD_isCrossIntoBox(kicker, k.target)) return;
    ++gTrace.crosses[side];
}

void appendStatsLine() {
    Trace& t = gTrace;
    if (t.statsPath.empty()) return;
    std::FILE* f = std::fopen(t.statsPath.c_str(), "a");
    if (!f) {
        PRINT_printf("MATCHTRACE - \"MATCH_STATS_FILE\" %s cannot be written.\n",
                     t.statsPath.c_str());
        SYS_setfailure(1); // an output that was asked for is missing
        return;
    }
    if (std::ftell(f) == 0)
        std::fputs("match,home_team,away_team,home_strength,away_strength,home_rating,"
                   "away_rating,completed,steps,home_goals,away_goals,home_shots,away_shots,"
                   "home_on_target,away_on_target,home_pass_attempts,away_pass_attempts,"
                   "home_passes,away_passes,home_possession,away_possession,home_fouls,"
                   "away_fouls,home_corners,away_corners,home_yellow,away_yellow,home_red,"
                   "away_red,home_offsides,away_offsides,resident_kb,home_dribbles,"
                   "away_dribbles,home_crosses,away_crosses,loose_ball_rest,kickoff_misplaced,"
                   "outside_in_play,home_throw_ins,away_throw_ins,home_goal_kicks,"
                   "away_goal_kicks,outfield_km,outfield_fast_pct,outfield_walk_pct,owner_far,"
                   "home_saves,away_saves,possession_changes,median_spell_s,in_play_s,"
                   "outside_spell,restarts_sent_outside,throw_ins_out,home_formation,"
                   "away_formation,home_on_pitch,away_on_pitch,still_spell,far_outside_spell\n",
                   f);
    const TeamSheet& sheet = *TEAMSHEET_get();
    const TeamSheetTeam& h = sheet.teams[0];
    const TeamSheetTeam& a = sheet.teams[1];
    const TeamSheetTeamStats& hs = h.stats;
    const TeamSheetTeamStats& as = a.stats;
    std::fprintf(f, "%d,%d,%d,%d,%d,%.2f,%.2f,%d,%d", t.match, h.teamId, a.teamId, h.strength,
                 a.strength, AI::PLAYER_startersRating(h), AI::PLAYER_startersRating(a),
                 BE_getExitCode() == BE_EXIT_COMPLETED ? 1 : 0, t.steps);
    const int pairs[][2] = {{hs.goals, as.goals},
                            {hs.shotAttempts, as.shotAttempts},
                            {hs.shotsOnGoal, as.shotsOnGoal},
                            {hs.passAttempts, as.passAttempts},
                            {hs.passes, as.passes},
                            {hs.possessionPercent, as.possessionPercent},
                            {hs.fouls, as.fouls},
                            {hs.corners, as.corners},
                            {hs.yellowCards, as.yellowCards},
                            {hs.redCards, as.redCards},
                            {hs.offsides, as.offsides}};
    for (const auto& pair : pairs)
        std::fprintf(f, ",%d,%d", pair[0], pair[1]);
    std::fprintf(f, ",%" PRIu64, port::residentMemoryBytes() / 1024);
    std::fprintf(f, ",%d,%d,%d,%d,%d,%d,%d", t.dribbles[0], t.dribbles[1], t.crosses[0],
                 t.crosses[1], t.longestLooseRest, t.kickOffMisplaced, t.outsideInPlay);
    std::fprintf(f, ",%d,%d,%d,%d", t.throwIns[0], t.throwIns[1], t.goalKicks[0], t.goalKicks[1]);
    // Per outfield player over the whole match: his mean speed on the pitch times the match's
    // length, so that a side a man short or a player brought on later counts the same.
    const double steps = double(t.outfieldSteps);
    const double km = steps > 0 ? t.outfieldDistance / steps * t.steps / 1000.0 : 0.0;
    std::fprintf(f, ",%.2f,%.1f,%.1f", km, steps > 0 ? 100.0 * double(t.fastSteps) / steps : 0.0,
                 steps > 0 ? 100.0 * double(t.slowSteps) / steps : 0.0);
    std::fprintf(f, ",%d,%d,%d", t.longestOwnerFar, AI::STATS_shotSaves(0), AI::STATS_shotSaves(1));
    t.possession.finish(); // the spell still running at the final whistle
    std::fprintf(f, ",%d,%.2f,%.1f", t.possession.changes(),
                 t.possession.medianSteps() / kStepsPerSecond, t.inPlaySteps / kStepsPerSecond);
    std::fprintf(f, ",%d,%d,%d", t.longestOutsideSpell, t.restartsSentOutside, t.throwInsOut);
    std::fprintf(f, ",%s,%s", t.kickOffShape[0], t.kickOffShape[1]);
    for (int side = 0; side < 2; ++side) {
        std::fputc(',', f);
        for (int i = 0; i < t.onPitchCount[side]; ++i)
            std::fprintf(f, "%s%d", i ? " " : "", t.onPitch[side][i]);
    }
    std::fprintf(f, ",%d,%d", t.longestStill, t.longestFarOutside);
    std::fputc('\n', f);
    std::fclose(f);
}

// The sides' formations at the first step and their players on the pitch at this one.
void noteLineUps() {
    Trace& t = gTrace;
    for (int side = 0; side < 2; ++side) {
        const AI::TeamRecord& team = AI::MATCH_team(side);
        if (t.steps == 1) {
            const AI::FormationRecord* shape = AI::FORMATION_getCurrent(side);
            std::snprintf(t.kickOffShape[side], sizeof t.kickOffShape[side], "%s",
                          shape ? AI::FORMATION_name(shape) : "-");
        }
        t.onPitchCount[side] = 0;
        for (int i = 0; i < team.count && i < 11; ++i)
            if (team.players[i])
                t.onPitch[side][t.onPitchCount[side]++] = team.players[i]->playerId;
    }
}

// A player as "<side>/<team-sheet slot>", "-" for none.
void writePlayer(std::FILE* f, const AI::MatchPlayer* p) {
    if (p)
        std::fprintf(f, " %d/%d", p->side, p->index);
    else
        std::fputs(" -", f);
}

// The step's line of the control trace: the player of control record 0, where he stands, the
// ball's last kicker and the home side's pass attempts.
void writeControlLine() {
    std::FILE* f = gTrace.controlFile;
    const AI::ControllerRecord* record = AI::CONTROL_get(0);
    const AI::MatchPlayer* p = record ? record->player : nullptr;
    std::fprintf(f, "%d", gTrace.steps);
    writePlayer(f, p);
    if (p)
        std::fprintf(f, " %.1f %.1f", double(p->body.position.x), double(p->body.position.z));
    else
        std::fputs(" 0 0", f);
    writePlayer(f, AI::BALL_get().lastKicker);
    std::fprintf(f, " %d\n", int(AI::STATS_side(0).passAttempts));
    // Flushed line by line: a test watching a live run reads it as it grows.
    std::fflush(f);
}

// A goal, a near miss, the woodwork or a goalkeeper's save.
constexpr int kCrowdEvents[] = {40, 33, 65, 66, 87};
// The events the sound trace keeps: the whistles (kick-off, period ends, fouls and stoppages,
// the goal given, the card), the ball struck and the goal.
constexpr int kHeardEvents[] = {2, 3, 62, 63, 64, 109, 114, kEventBallKicked, 128};

void writeSequenceLine() {
    Trace& t = gTrace;
    const int started = PRES::NIS_clipsStarted();
    if (started == t.clipsSeen) return;
    t.clipsSeen = started;
    const AI::MatchPlayer* scorer = AI::RULES_scorer();
    int scorerFigure = -1;
    for (int i = 0; scorer && scorerFigure < 0 && AI::TEAM_playerAt(scorer->side, i); ++i)
        if (AI::TEAM_playerAt(scorer->side, i) == scorer) scorerFigure = scorer->side * 11 + i;
    std::fprintf(t.sequenceFile, "%d C %s %d %d", t.steps, PRES::NIS_clipName(),
                 NIS_getScriptKind(), scorerFigure);
    PRES::SequenceActorInfo actor;
    for (int i = 0; PRES::NIS_actor(i, &actor); ++i)
        std::fprintf(t.sequenceFile, " %d", actor.figure);
    std::fputc('\n', t.sequenceFile);
}

// The next frame the sound output renders. The count is the mixer's: read under the library's
// lock, since with a window the mixer thread advances it.
uint64_t outputFrame() {
    SND_lock();
    const uint64_t frame = SND_outputStats().framesRendered;
    SND_unlock();
    return frame;
}

void onHeardEvent(int id, const void*) {
    std::fprintf(gTrace.soundFile, "%d %" PRIu64 " %d\n", gTrace.steps, outputFrame(), id);
}

void onCommentaryClip(int type, int32_t key) {
    if (!gTrace.commentaryFile) return;
    std::fprintf(gTrace.commentaryFile, "%d P %" PRIu64 " %d %d\n", gTrace.steps, outputFrame(),
                 type, int(key));
}

void onCrowdEvent(int id, const void*) {
    if (gTrace.crowdFile) std::fprintf(gTrace.crowdFile, "%d E %d\n", gTrace.steps, id);
}

void onCrowdReaction(int kind, int32_t level) {
    if (gTrace.crowdFile)
        std::fprintf(gTrace.crowdFile, "%d R %d %d\n", gTrace.steps, kind, int(level));
}

void onCommentaryRequest(int type, int count, const int32_t* args) {
    std::FILE* f = gTrace.commentaryFile;
    if (!f) return;
    std::fprintf(f, "%d Q %" PRIu64 "\n", gTrace.steps, outputFrame());
    std::fprintf(f, "%d S %d", gTrace.steps, type);
    for (int i = 0; i < count; ++i)
        std::fprintf(f, " %d", int(args[i]));
    // Which situation analyser asked, when one did.
    const SituationFamily family = SITUATION_currentFamily();
    if (family != SituationFamily::None) std::fprintf(f, " #%s", SituationFamily_name(family));
    std::fputc('\n', f);
}

void onCommentaryGoal(int, const void* payload) {
    if (!gTrace.commentaryFile) return;
    // Byte 13 of the goal's payload marks an own goal.
    const int own = payload ? int(static_cast<const uint8_t*>(payload)[13] != 0) : 0;
    std::fprintf(gTrace.commentaryFile, "%d G %d %d %d %d\n", gTrace.steps,
                 int(AI::MATCH_state().restartKind), int(AI::REF_state().advantageOpen != 0),
                 int(AI::MATCH_state().periodKind), own);
}

} // namespace match_trace_detail

using match_trace_detail::gTrace;

void MATCHTRACE_matchEnter() {
    using namespace match_trace_detail;
    if (!gTrace.configured) configure();
    Trace& t = gTrace;
    t.match += 1;
    t.steps = 0;
    t.dribbles[0] = t.dribbles[1] = 0;
    t.crosses[0] = t.crosses[1] = 0;
    t.dribbleCountedTick = -1;
    t.looseRest = t.longestLooseRest = 0;
    t.kickOffMisplaced = t.outsideInPlay = 0;
    for (auto& side : t.outsideSpell)
        for (int& spell : side)
            spell = 0;
    t.longestOutsideSpell = t.restartsSentOutside = 0;
    t.restartSentOutside = false;
    if (t.outsideFile) std::fprintf(t.outsideFile, "match %d\n", t.match);
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 11; ++i) {
            t.stillPlayer[side][i] = nullptr;
            t.stillSpell[side][i] = t.farOutsideSpell[side][i] = 0;
        }
    t.longestStill = t.longestFarOutside = 0;
    if (t.positionFile)
        std::fprintf(t.positionFile, "match %d %.3f %.3f\n", t.match,
                     double(AI::FIELD_get().halfWidth) / kUnitsPerMetre,
                     double(AI::FIELD_get().halfLength) / kUnitsPerMetre);
    t.ownerFar = t.longestOwnerFar = 0;
    t.throwIns[0] = t.throwIns[1] = t.goalKicks[0] = t.goalKicks[1] = 0;
    t.restartPhase = -1;
    t.thrower = t.throwInTaker = nullptr;
    t.throwInsOut = 0;
    for (int side = 0; side < 2; ++side) {
        t.kickOffShape[side][0] = 0;
        t.onPitchCount[side] = 0;
    }
    for (auto& side : t.lastPlayer)
        for (auto& p : side)
            p = nullptr;
    t.outfieldDistance = 0.0;
    t.outfieldSteps = t.fastSteps = t.slowSteps = 0;
    t.possession.reset();
    t.inPlaySteps = 0;
    if (!t.statsPath.empty()) {
        MatchEventBus::Subscribe(kEventBallKicked, 68, &onBallKicked);
        MatchEventBus::Subscribe(kEventKickOff, 4, &onKickOff);
    }
    if (t.hashFile) std::fprintf(t.hashFile, "match %d\n", t.match);
    if (t.possessionFile) std::fprintf(t.possessionFile, "match %d\n", t.match);
    if (t.passFile) std::fprintf(t.passFile, "match %d\n", t.match);
    t.pass = Trace::Pass{};
    t.passesSeen[0] = t.passesSeen[1] = t.completedSeen[0] = t.completedSeen[1] = -1;
    t.lastOwnerSide = t.lastPasserSide = -1;
    t.looseSteps = 0;
    if (t.phaseFile) std::fprintf(t.phaseFile, "match %d\n", t.match);
    t.lastPhase = -1;
    if (t.outFile) std::fprintf(t.outFile, "match %d\n", t.match);
    t.launch = Trace::Launch{};
    t.priorLaunch = Trace::Launch{};
    t.launchSerial = -1;
    t.outPhase = -1;
    t.stopToucher = nullptr;
    t.stopToucherState = -1;
    t.wasInPlay = false;
    if (t.controlFile) std::fprintf(t.controlFile, "match %d\n", t.match);
    if (t.sequenceFile) std::fprintf(t.sequenceFile, "match %d\n", t.match);
    t.clipsSeen = 0;
    if (t.crowdFile) {
        std::fprintf(t.crowdFile, "match %d\n", t.match);
        for (int id : kCrowdEvents)
            MatchEventBus::Subscribe(id, 0, &onCrowdEvent);
        AUDIO_setCrowdReactionObserver(&onCrowdReaction);
    }
    if (t.soundFile) {
        std::fprintf(t.soundFile, "match %d\n", t.match);
        for (int id : kHeardEvents)
            MatchEventBus::Subscribe(id, 0, &onHeardEvent);
    }
    if (t.commentaryFile) {
        std::fprintf(t.commentaryFile, "match %d\n", t.match);
        MatchEventBus::Subscribe(128, 24, &onCommentaryGoal);
        AUDIO_setSpeechRequestObserver(&onCommentaryRequest);
        AUDIO_setSpeechClipObserver(&onCommentaryClip);
    }
    if (!t.recordPath.empty()) AI::AICMD_startRecording();
    if (!t.playing && t.playOffset < int(t.playback.size())) {
        t.playing = true;
        t.liveWriter = INPUTSYS_hooks().writeCommand;
        INPUTSYS_hooks().writeCommand = &dropLiveCommand;
    }
}

bool MATCHTRACE_playStartFrame() {
    return match_trace_detail::feedFrame();
}

bool MATCHTRACE_playStepFrame() {
    return match_trace_detail::feedFrame();
}

int MATCHTRACE_stepsPlayed() {
    return gTrace.steps;
}

void MATCHTRACE_afterStep() {
    gTrace.steps += 1;
    if (gTrace.outFile || gTrace.possessionFile || gTrace.passFile)
        match_trace_detail::noteLaunch();
    if (gTrace.passFile) {
        match_trace_detail::writePassLines();
        match_trace_detail::notePass();
    }
    if (!gTrace.statsPath.empty() || gTrace.possessionFile) {
        match_trace_detail::countDribble();
        match_trace_detail::countLooseRest();
        match_trace_detail::countOutsideInPlay();
        match_trace_detail::countOwnerFar();
        match_trace_detail::countRestarts();
        match_trace_detail::countDistance();
        match_trace_detail::countPossession();
    }
    if (!gTrace.statsPath.empty()) match_trace_detail::noteLineUps();
    if (!gTrace.statsPath.empty() || gTrace.outsideFile) match_trace_detail::countPlayersOutside();
    if (!gTrace.statsPath.empty() || gTrace.positionFile) match_trace_detail::countPositions();
    if (gTrace.outFile) match_trace_detail::writeOutLine();
    if (gTrace.hashFile)
        std::fprintf(gTrace.hashFile, "%d %016" PRIx64 "\n", gTrace.steps, AI::MATCH_stateHash());
    if (gTrace.phaseFile) {
        const AI::MatchState& ms = AI::MATCH_state();
        if (ms.phase != gTrace.lastPhase)
            std::fprintf(gTrace.phaseFile, "%d %d %d\n", gTrace.steps, ms.phase, ms.restartSide);
        gTrace.lastPhase = ms.phase;
    }
    if (gTrace.controlFile) match_trace_detail::writeControlLine();
    if (gTrace.sequenceFile) match_trace_detail::writeSequenceLine();
    if (gTrace.crowdFile && gTrace.steps % 10 == 0)
        std::fprintf(gTrace.crowdFile, "%d L %.4f\n", gTrace.steps, double(EXCITE_getLevel()));
    if (gTrace.commentaryFile && gTrace.steps % 10 == 0)
        std::fprintf(gTrace.commentaryFile, "%d F %" PRIu64 "\n", gTrace.steps,
                     match_trace_detail::outputFrame());
}

void MATCHTRACE_matchFinished() {
    using namespace match_trace_detail;
    if (!gTrace.configured) return;
    if (!gTrace.recordPath.empty()) appendRecording();
    appendStatsLine();
    stopPlayback();
    if (gTrace.hashFile) std::fflush(gTrace.hashFile);
    if (gTrace.phaseFile) std::fflush(gTrace.phaseFile);
    if (gTrace.outFile) std::fflush(gTrace.outFile);
    if (gTrace.outsideFile) std::fflush(gTrace.outsideFile);
    if (gTrace.positionFile) std::fflush(gTrace.positionFile);
    if (gTrace.possessionFile) std::fflush(gTrace.possessionFile);
    if (gTrace.passFile) std::fflush(gTrace.passFile);
    if (gTrace.controlFile) std::fflush(gTrace.controlFile);
    if (gTrace.crowdFile) std::fflush(gTrace.crowdFile);
    if (gTrace.commentaryFile) std::fflush(gTrace.commentaryFile);
    if (gTrace.sequenceFile) std::fflush(gTrace.sequenceFile);
    if (gTrace.soundFile) std::fflush(gTrace.soundFile);
}

void MATCHTRACE_shutdown() {
    using namespace match_trace_detail;
    stopPlayback();
    if (gTrace.hashFile) std::fclose(gTrace.hashFile);
    if (gTrace.phaseFile) std::fclose(gTrace.phaseFile);
    if (gTrace.outFile) std::fclose(gTrace.outFile);
    if (gTrace.outsideFile) std::fclose(gTrace.outsideFile);
    if (gTrace.positionFile) std::fclose(gTrace.positionFile);
    if (gTrace.possessionFile) std::fclose(gTrace.possessionFile);
    if (gTrace.passFile) std::fclose(gTrace.passFile);
    if (gTrace.controlFile) std::fclose(gTrace.controlFile);
    if (gTrace.sequenceFile) std::fclose(gTrace.sequenceFile);
    if (gTrace.crowdFile) {
        AUDIO_setCrowdReactionObserver(nullptr);
        std::fclose(gTrace.crowdFile);
    }
    if (gTrace.soundFile) std::fclose(gTrace.soundFile);
    if (gTrace.commentaryFile) {
        AUDIO_setSpeechRequestObserver(nullptr);
        AUDIO_setSpeechClipObserver(nullptr);
        std::fclose(gTrace.commentaryFile);
    }
    gTrace = Trace{};
}
