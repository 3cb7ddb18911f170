#include "flow/net_match.h"

#include "flow/app_shell.h"
#include "flow/front_end.h"
#include "flow/match_control.h"
#include "flow/match_trace.h"
#include "net/comm.h"
#include "net/comm_layer.h"
#include "net/input_comm.h"
#include "net/sys_comm.h"
#include "platform/error.h"
#include "platform/exit_list.h"
#include "pres/director/pause_flow.h"
#include "system/settings_database.h"

#include <cstdio>

namespace net_match_detail {

bool gAbandoned = false;
std::string gReport;
// This machine's number in the match (a machine left alone is numbered 0 again).
int gLocalId = 0;

// The key the in-match menu shows the report from.
constexpr const char* kReportKey = "NET/MATCH_REPORT";

std::string machineText(int machine, int local) {
    if (machine < 0) return "another machine";
    char text[64];
    std::snprintf(text, sizeof text, "machine %d%s%s", machine, machine == 0 ? " (the host)" : "",
                  machine == local ? " (this machine)" : "");
    return text;
}

std::string seconds(int ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

// What happened to whom, in words both machines of a loss use alike: the one that stopped
// answering is named by both, whichever of them saw it.
std::string what(int kind, int machine, int reason, int silenceMs, const char* address, int local) {
    const std::string who = machineText(machine, local);
    const std::string where = address && *address ? std::string(" at ") + address : "";
    switch (kind) {
    case Comm::LOSS_OUT_OF_SYNC:
        return who + " is out of step: its match and this machine's differ (their checks of the "
                     "same step disagree)";
    case Comm::LOSS_STALLED:
        return machineText(local, local) + " stopped answering: it stood still for " +
               seconds(silenceMs) + ", longer than the others wait for it";
    case Comm::LOSS_LINK:
        switch (reason) {
        case DISCONNECT_LINK_SILENT:
            return who + " stopped answering: nothing came from it" + where + " for " +
                   seconds(silenceMs);
        case DISCONNECT_CLOSED:
            return who + " stopped answering: it closed the link" + where;
        case DISCONNECT_GLOBAL_INACTIVITY:
            return who + " stopped answering: nothing passed between the machines for " +
                   seconds(silenceMs);
        case DISCONNECT_FOCUS_LOST:
            return machineText(local, local) + " left: its window lost the focus";
        case DISCONNECT_PROBE_FAILED:
            return machineText(local, local) + " lost its network: the online service's test "
                                               "host could not be reached";
        case DISCONNECT_STALLED:
            return machineText(local, local) + " stopped answering: it stood still for " +
                   seconds(silenceMs) + ", longer than the others wait for it";
        default:
            return "the link to " + who + " was lost";
        }
    default:
        return "the link to " + who + " was lost";
    }
}

// The machine a loss is about: this one when it was its own doing (it stood still, its window
// went to the background, its network failed), else the one it lost or found out of step.
int culprit(const Comm::LossRecord& loss, int local) {
    const bool own = loss.kind == Comm::LOSS_STALLED ||
                     (loss.kind == Comm::LOSS_LINK &&
                      (loss.reason == DISCONNECT_STALLED || loss.reason == DISCONNECT_FOCUS_LOST ||
                       loss.reason == DISCONNECT_PROBE_FAILED));
    return own ? local : loss.machine;
}

std::string describe(const Comm::LossRecord& loss, int local) {
    if (loss.kind == Comm::LOSS_PEER_ENDED) {
        char step[48];
        std::snprintf(step, sizeof step, " ended the match at its step %u: ", loss.step);
        // The teller's own words for its loss, as far as the notice carries them.
        std::string told;
        switch (loss.toldKind) {
        case Comm::LOSS_OUT_OF_SYNC:
            told = machineText(loss.machine, local) + " is out of step";
            break;
        case Comm::LOSS_STALLED:
        case Comm::LOSS_LINK:
        default:
            told = machineText(loss.machine, local) + " stopped answering";
            break;
        }
        return machineText(loss.from, local) + step + told;
    }
    if (loss.kind == Comm::LOSS_NONE) return "the link to the other machines was lost";
    return what(loss.kind, loss.machine, loss.reason, loss.silenceMs, loss.address, local);
}

void end(bool outOfSync) {
    if (gAbandoned) return;
    const Comm::LossRecord loss = COMM_getLoss();
    const int local = gLocalId;
    const int step = MATCHTRACE_stepsPlayed();
    char head[80];
    std::snprintf(head, sizeof head, "Network match abandoned at step %d: ", step);
    const std::string why = describe(loss, local);
    gReport = head + why;
    gAbandoned = true;
    // On the screen (the in-match menu shows it under its title), the standard error and the
    // standard output.
    SettingsDatabase& db = SettingsDatabase::Instance();
    char screen[64];
    std::snprintf(screen, sizeof screen, "At step %d: ", step);
    db.SetString(kReportKey, (screen + why).c_str());
    std::fprintf(stderr, "%s\n", gReport.c_str());
    std::printf("%s\n", gReport.c_str());
    std::fflush(stdout);
    // The others hear the same before this machine leaves, rather than finding out by silence.
    if (loss.kind == Comm::LOSS_PEER_ENDED)
        COMM_announceMatchEnded(loss.toldKind, loss.machine, loss.step);
    else if (loss.kind != Comm::LOSS_NONE)
        COMM_announceMatchEnded(loss.kind, culprit(loss, local), uint32_t(step));
    else
        COMM_announceMatchEnded(outOfSync ? Comm::LOSS_OUT_OF_SYNC : Comm::LOSS_LINK, -1,
                                uint32_t(step));
    // A run no one plays has nothing more to do: it ends as a failure.
    if (APP_isHeadless()) SYS_setfailure(1);
    if (outOfSync)
        COMM_reportOutOfSync();
    else
        COMM_reportDisconnect();
}

int onDisconnect(int, int, int) {
    return PRES_onDisconnect();
}
int onOutOfSync(int, int, int) {
    return PRES_onOutOfSync();
}

void installLinkHandlers() {
    COMM_setDisconnectCallback(&onDisconnect);
    COMM_setOutOfSyncCallback(&onOutOfSync);
}

} // namespace net_match_detail

using namespace net_match_detail;

void NETMATCH_installHooks() {
    static const PresNetworkHooks hooks = {.installLinkHandlers = &installLinkHandlers,
                                           .reportDisconnect = &NETMATCH_reportDisconnect,
                                           .reportOutOfSync = &NETMATCH_reportOutOfSync};
    PRES_setNetworkHooks(&hooks);
}

void NETMATCH_matchEnter() {
    gAbandoned = false;
    gReport.clear();
    SettingsDatabase::Instance().SetString(kReportKey, "");
    gLocalId = COMM_getLocalMachineId();
    // How a run no one plays answers the menu of a lost match (the in-match menu reads it then):
    // read here too, so that a run whose match goes well does not take it for a misspelt key.
    if (COMM_isNetworkGame())
        (void)SettingsDatabase::Instance().GetStringDefault("NET_LOST_MATCH_ANSWER", "quit");
    // A loss the session saw before the match (in its lobby) is not this match's.
    COMM_clearLoss();
}

void NETMATCH_matchLeave() {
    if (COMM_isNetworkGame()) BE_installCommCallbacks();
}

void NETMATCH_lostBeforeKickOff() {
    if (gAbandoned) return;
    end(false);
    BE_setExitCode(APP_isHeadless() ? BE_EXIT_QUIT : BE_EXIT_FRONT_END);
}

void NETMATCH_reportDisconnect() {
    end(false);
}

void NETMATCH_reportOutOfSync() {
    end(true);
}

bool NETMATCH_abandoned() {
    return gAbandoned;
}

const std::string& NETMATCH_report() {
    return gReport;
}
