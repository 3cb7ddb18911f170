/*
 * Samples this machine's input, gathers the machines' records into a current frame, and answers
 * questions about that frame and about which controller plays for which side. sample fills
 * g.local[0] and, in a network game, sends it; fetch moves the local records or a received packet
 * into g.frame, where findRequests picks the request to report. sampleDone and frameReady gate
 * these two halves, and INPUTCMD_SET_DONE with 0 opens the next round. Assignments live in
 * g.controllers and reach the match only when INPUTSYS_buildControlRecords binds them to control
 * slots.
 */
#include "system/input_system.h"

#include "platform/error.h"
#include "platform/input.h"
#include "system/controller_mapping.h"
#include "system/input_hooks.h"
#include "system/input_match_services.h"
#include "system/settings_database.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace input_system_detail {

// Everything remembered between calls. INPUTSYS_reset assigns a fresh State, so a new field needs
// a default that is also right after a reset.
struct State {
    bool initialised = false;
    int recordMode = INPUTMODE_FRONT_END;
    int uiMachine = 0;
    int sampleDone = 0;
    int frameReady = 0;
    uint8_t request[3] = {}; // machine, source, code
    // Sampling writes entry 0 alone. Offline the whole array becomes the frame, so this machine's
    // input is record 0 and the other three stay zero.
    InputPadRecord local[kInputFrameRecords] = {};
    InputPadRecord frame[kInputFrameRecords] = {};
    // The last frame taken, which fetch hands out a second time in a half-rate network game.
    InputPadRecord previousFrame[kInputFrameRecords] = {};
    InputPadRecord previousLocal = {};
    bool run60FrontEnd = false;
    bool run60Match = false;
    bool samplePhase = false;
    bool fetchPhase = false;
    // The local record has been fetched into a frame since it was sampled (a later sample must
    // not carry its key and presses again).
    bool localFetched = true;
    // A mouse button's release sampled while its press waits unfetched: it follows in the next
    // sample, so that the menus see the press and then the release (a click), not the release
    // alone.
    bool mouseUpPending = false;
    // Counts completed samples; a skipped half-rate call and a call with recording off do not add
    // to it.
    uint32_t sampleCount = 0;
    InputController controllers[kInputFrameRecords][kInputControllers] = {};
    // Assigned controllers per side. Assigning, releasing, swapping and resetting must each keep
    // it in step with controllers.
    int sideCount[2] = {};
    // Borrowed pointers into controllers, one per control slot. Releasing a controller does not
    // clear its pointer; the next rebuild or reset does.
    const InputController* control[INPUT_CONTROL_SLOTS] = {};
    int active[kInputFrameRecords] = {};
    int slotTable[2] = {};
    bool assignmentsChanged = false;
    // Presence table: 4 x 8 states and the machine id it was built for.
    bool presenceMade = false;
    int presence[kInputFrameRecords * kInputControllers + 1] = {};
};

State g;

bool validMachine(int machine) {
    return machine >= 0 && machine < kInputFrameRecords;
}

// The limit follows the transport: index 5 is valid with 8 controllers but refused on a LAN, which
// carries 4.
bool validIndex(int index) {
    return index >= 0 && index < INPUTSYS_controllerCount();
}

// Puts every entry back to unassigned and gives it its own machine and index. It touches no
// device, so INPUTSYS_resetAssignments detaches those first. Marking the assignments as changed
// makes the next refresh send new bindings.
void resetControllers() {
    for (int m = 0; m < kInputFrameRecords; ++m)
        for (int c = 0; c < kInputControllers; ++c)
            g.controllers[m][c] = InputController{m, c, INPUT_SIDE_NONE, -1, 0, false};
    g.sideCount[0] = g.sideCount[1] = 0;
    for (auto& c : g.control)
        c = nullptr;
    g.assignmentsChanged = true;
}

bool inFrontEnd() {
    return INPUTSYS_hooks().frontEndActive();
}

// The front end and the match each have their own setting, and only the one for the current place
// counts.
bool halfRate() {
    return (inFrontEnd() && g.run60FrontEnd) || (!inFrontEnd() && g.run60Match);
}

// An id outside 0 to 3 falls back to 0, so callers can index the record and controller arrays with
// the result.
int localMachine() {
    const int id = INPUTSYS_hooks().localMachineId();
    return validMachine(id) ? id : 0;
}

// Takes one new sample into g.local[0]. What must survive is read from the old record before it is
// cleared; then the mapping layer fills it, edges nobody has fetched are merged back, and a
// network game sends the bytes. Merging has to come after filling, because it looks at what the
// new sample already holds.
void sampleProper() {
    InputPadRecord& rec = g.local[0];
    // A typed key is popped from the window's queue by the sample that sees it, and the menus'
    // presses (buttons down, directions fired, buttons up) are edges seen by one sample: when
    // several samples come before a fetch (a loop catching up, or the match's loop holding its
    // steps under the in-match menu), they stay in the record until a fetch takes them, rather
    // than being lost under the next sample's. (Offline and for the menus only: a network game
    // sends every sample's record, and a match's records hold levels, not edges.)
    const bool unfetchedOffline = !g.localFetched && !INPUTSYS_hooks().networkGame();
    const bool carry = unfetchedOffline && g.recordMode == INPUTMODE_FRONT_END;
    const InputPadRecord unfetched = rec;
    // The plug event and the second status survive resampling.
    uint32_t carried[kInputControllers];
    for (int c = 0; c < kInputControllers; ++c)
        carried[c] = rec.controllers[c].state & (INPUTSTATE_PLUG_MASK | INPUTSTATE_STATUS2_MASK);
    rec = InputPadRecord{};
    for (int c = 0; c < kInputControllers; ++c)
        rec.controllers[c].state = carried[c];
    // With recording off the record keeps just the carried status bits. Nothing is sent, and
    // sampleDone falls to 0 so that waiting code sees no sample.
    if (g.recordMode == INPUTMODE_OFF) {
        g.sampleDone = 0;
        return;
    }
    if (g.recordMode == INPUTMODE_FRONT_END) {
        MAP_fillFrontEnd(&rec);
    } else {
        MAP_fillMatch(&rec);
        rec.heading = uint16_t(INPUTSYS_headingFromRadians(INPUTSYS_hooks().viewHeading()));
    }
    // The click code sits in bits 26 to 29: 2 for a press, 1 for a release, 0 for neither.
    constexpr uint32_t kClickMask = 0xFu << 26, kClickDown = 2u << 26, kClickUp = 1u << 26;
    // Delivers a release that was held back, once no unfetched press is being carried. It goes
    // only into an empty click field; a newer click takes precedence and the held release is
    // dropped.
    if (g.mouseUpPending && !carry) {
        if ((rec.mouse & kClickMask) == 0) rec.mouse |= kClickUp;
        g.mouseUpPending = false;
    }
    if (carry) {
        if (rec.typedChar == 0) rec.typedChar = unfetched.typedChar;
        // The click field is an edge like a press: a press not yet fetched stays, and a release
        // sampled behind it waits for the next sample.
        const uint32_t waiting = unfetched.mouse & kClickMask;
        const uint32_t now = rec.mouse & kClickMask;
        // A press followed by a release before any fetch keeps code 2 and sets mouseUpPending; the
        // first sample after the fetch then shows code 1. Without the wait the release would
        // overwrite the press.
        if (waiting == kClickDown) {
            if (now == kClickUp) g.mouseUpPending = true;
            rec.mouse = (rec.mouse & ~kClickMask) | kClickDown;
        } else if (now == 0) {
            rec.mouse |= waiting;
        }
        for (int c = 0; c < kInputControllers; ++c) {
            // Only buttons and the direction and release edges are merged. Stick bytes and the
            // analogue flag remain those of the newest sample, since an old position has no
            // meaning beside a new one.
            rec.controllers[c].state |= unfetched.controllers[c].state & MAP_BUTTONS;
            rec.controllers[c].events |= unfetched.controllers[c].events &
                                         (INPUTEVENT_DIRECTIONS_MASK | INPUTEVENT_RELEASED_MASK);
        }
    }
    // A match's request (Start, a function key) is an edge too, raised by the one sample that
    // sees the key let go: a pause asked while the loop samples again before its next step stays
    // until a step takes it.
    if (unfetchedOffline && rec.request == 0 && unfetched.request != 0) {
        // Code and source move together, because findRequests reports them as a pair.
        rec.request = unfetched.request;
        rec.requestSource = unfetched.requestSource;
    }
    g.localFetched = false;
    ++g.sampleCount;
    // Offline the record ends its way here, and fetch copies it straight from g.local.
    if (!INPUTSYS_hooks().networkGame()) {
        g.sampleDone = 1;
        return;
    }
    if (!inFrontEnd()) {
        // Escape on the keyboard pauses for the side that controls the ball.
        const int ballSide = INPUTSYS_hooks().controllingTeam();
        const int mySide = INPUTSYS_getMachineSide(localMachine());
        const InputController& c0 = g.controllers[localMachine()][0];
        const uint8_t* keys = reinterpret_cast<const uint8_t*>(KEYBOARD_getstate(0));
        // Start is set on entry 0 because findRequests looks for that bit in a record whose
        // request code is 1, with the same test of side and assignment. An unassigned controller 0
        // may therefore ask as well, as long as its machine is on the side with the ball.
        if (mySide == ballSide && (!c0.assigned || c0.side == ballSide) && keys && keys[1])
            rec.controllers[0].state |= INPUTSTATE_START;
    }
    uint8_t bytes[kInputRecordBytes];
    if (INPUTSYS_hooks().lanTransport()) {
        INPUTREC_encodeLan(rec, bytes);
        INPUTSYS_hooks().sendInputRecord(bytes, kInputRecordLanBytes);
    } else {
        INPUTREC_encode(rec, bytes);
        INPUTSYS_hooks().sendInputRecord(bytes, kInputRecordBytes);
    }
    g.sampleDone = 1;
}

// At half rate a network game samples on every other call: the first flips the phase to true and
// samples, the second restores the previous record, sends nothing and returns sampleDone as it
// stands. Offline the phase flips too, but each call still takes a sample.
int sample() {
    if (halfRate()) {
        g.samplePhase = !g.samplePhase;
        if (!g.samplePhase && INPUTSYS_hooks().networkGame()) {
            g.local[0] = g.previousLocal;
            return g.sampleDone;
        }
    }
    sampleProper();
    g.previousLocal = g.local[0];
    return g.sampleDone;
}

// Boils the four records down to one request, stored as machine, source and code, or all zero when
// there is none. In a network game code 1 is looked at first and counts only from the side
// controlling the ball. If no machine sent code 1, or offline, the lowest machine number with any
// code wins: code 5 from machine 1 beats code 7 from machine 2.
void findRequests() {
    std::memset(g.request, 0, sizeof g.request);
    if (INPUTSYS_hooks().networkGame()) {
        bool anyStart = false;
        const int ballSide = INPUTSYS_hooks().controllingTeam();
        for (int m = 0; m < kInputFrameRecords; ++m) {
            if ((g.frame[m].request & 0x3F) != 1) continue;
            anyStart = true;
            if (INPUTSYS_getMachineSide(m) != ballSide) continue;
            for (int c = 0; c < INPUTSYS_controllerCount(); ++c) {
                const InputController& ctl = g.controllers[m][c];
                const bool start = (g.frame[m].controllers[c].state & INPUTSTATE_START) != 0;
                if (start &&
                    ((!ctl.assigned && c == 0) || (ctl.assigned && ctl.side == ballSide))) {
                    g.request[0] = uint8_t(m);
                    g.request[1] = uint8_t(c);
                    g.request[2] = 1;
                    break;
                }
            }
            return; // the scan ends with the first such machine, matched or not
        }
        if (anyStart) return; // asked by a side without the ball: no request this frame
    }
    for (int m = 0; m < kInputFrameRecords; ++m) {
        const int code = g.frame[m].request & 0x3F;
        if (code) {
            g.request[0] = uint8_t(m);
            g.request[1] = g.frame[m].requestSource;
            g.request[2] = uint8_t(code);
            return;
        }
    }
}

// Takes a new frame regardless of frameReady; fetch decides whether one is due.
int fetchProper() {
    if (INPUTSYS_hooks().networkGame()) {
        uint8_t packet[512];
        // Nothing has arrived: the old records stay in g.frame, and the 0 tells the caller to try
        // again later.
        if (!INPUTSYS_hooks().receiveInputRecords(packet)) {
            g.frameReady = 0;
            return 0;
        }
        const bool lan = INPUTSYS_hooks().lanTransport();
        // The records start 8 bytes into the packet. INPUTSYS_acceptFrame sets frameReady and also
        // fills previousFrame.
        INPUTSYS_acceptFrame(packet + 8, sizeof packet - 8, lan);
        // The first packet turns this true, so that the next half-rate fetch repeats the frame
        // instead of asking for another packet.
        g.fetchPhase = !g.fetchPhase;
    } else {
        std::memcpy(g.frame, g.local, sizeof g.frame);
        std::memcpy(g.previousFrame, g.frame, sizeof g.frame);
        g.frameReady = 1;
    }
    // From here on sampleProper may start afresh, because the edges held in the local record have
    // been handed over.
    g.localFetched = true;
    findRequests();
    return g.frameReady;
}

// Returns frameReady: 0 when there is no frame, 1 for a new one, 2 for the half-rate repeat. A
// frame stays current until frameReady is cleared, so repeated calls within one step see the same
// input.
int fetch() {
    if (inFrontEnd() && !INPUTSYS_hooks().networkGame()) {
        // Offline menus wait for a finished sample. An offline match goes on to fetchProper
        // without asking for sampleDone.
        if (g.frameReady == 0 && g.sampleDone) return fetchProper();
        return g.frameReady;
    }
    if (g.frameReady) return g.frameReady;
    if (halfRate() && INPUTSYS_hooks().networkGame() && g.fetchPhase) {
        std::memcpy(g.frame, g.previousFrame, sizeof g.frame);
        g.fetchPhase = !g.fetchPhase;
        g.frameReady = 2;
        return 2;
    }
    return fetchProper();
}

// Tells whether a controller is there, as 1 or 0. Offline, other machines count as present and the
// local answer comes from the device itself. In a network game a plug event in the current frame
// decides, and without one the presence table's last state holds.
int presenceOf(int machine, int index) {
    const InputController& c = g.controllers[machine][index];
    if (!INPUTSYS_hooks().networkGame()) {
        if (machine != localMachine()) return 1;
        return c.deviceSlot >= 0 && INPUTSYS_isDeviceSlotConnected(c.deviceSlot) ? 1 : 0;
    }
    const uint32_t plug = (g.frame[machine].controllers[index].state & INPUTSTATE_PLUG_MASK) >> 1;
    if (plug == 1) return 1;
    if (plug == 2) return 0;
    const int state = g.presence[machine * kInputControllers + index];
    return state == 1 || state == 2 ? 1 : 0;
}

// Starts the table anew. Controllers of other machines begin as present until a plug event says
// otherwise, and the extra last cell records the local machine id for INPUTSYS_updatePresenceTable
// to compare.
void buildPresence() {
    const int me = localMachine();
    for (int m = 0; m < kInputFrameRecords; ++m)
        for (int c = 0; c < kInputControllers; ++c)
            g.presence[m * kInputControllers + c] = m == me ? presenceOf(m, c) : 1;
    g.presence[kInputFrameRecords * kInputControllers] = me;
}

// Reads one field of a controller's state from the other machines' records; a state of 0x4 under
// the plug mask gives 4 >> 1 = 2. With firstOnly the first other machine answers, even with 0;
// otherwise the search goes on to the first non-zero value. Offline and for a bad index the answer
// is 0.
int remoteField(int index, uint32_t mask, int shift, bool firstOnly) {
    if (!INPUTSYS_hooks().networkGame() || index < 0 || index >= kInputControllers) return 0;
    const int me = localMachine();
    for (int m = 0; m < kInputFrameRecords; ++m) {
        if (m == me) continue;
        const int v = int((g.frame[m].controllers[index].state & mask) >> shift);
        if (firstOnly) return v;
        if (v) return v;
    }
    return 0;
}

} // namespace input_system_detail

int INPUTSYS_command(int command, int value) {
    using namespace input_system_detail;
    return INPUTSYS_command(command, nullptr, value);
}

// The single entry for numbered commands. What pointer and value mean depends on the command, and
// commands without an answer, like unknown ones, return 0.
int INPUTSYS_command(int command, void* pointer, int value) {
    using namespace input_system_detail;
    switch (command) {
    case INPUTCMD_INIT: {
        // A second start-up changes nothing, so existing assignments survive it; shutting down
        // clears the flag and lets this run again.
        if (g.initialised) return 0;
        g.recordMode = INPUTMODE_FRONT_END;
        MAP_init();
        resetControllers();
        SettingsDatabase& db = SettingsDatabase::Instance();
        g.run60FrontEnd = db.GetInt("ONLINE/RUN_60_FPS_FE") != 0;
        g.run60Match = db.GetInt("ONLINE/RUN_60_FPS_BE") != 0;
        g.initialised = true;
        return 0;
    }
    case INPUTCMD_SHUTDOWN:
        resetControllers();
        MAP_shutdown();
        g.initialised = false;
        return 0;
    case INPUTCMD_SAMPLE:
        return sample();
    case INPUTCMD_READY:
        // In a match, ready means a sample was taken. In the front end, and in a network game
        // while the UI has the mouse, it means a frame was fetched.
        if (!inFrontEnd() && !(INPUTSYS_hooks().mouseEnabled() && INPUTSYS_hooks().networkGame()))
            return g.sampleDone;
        return g.frameReady;
    case INPUTCMD_SET_DONE:
        // Both gates move together. Until frameReady goes back to 0, fetch keeps returning the old
        // frame.
        g.sampleDone = g.frameReady = value;
        return 0;
    case INPUTCMD_FETCH:
        return fetch();
    case INPUTCMD_COPY_UI_RECORD:
        // The buffer must hold 110 bytes, as the full form is written even on a LAN.
        if (pointer && validMachine(g.uiMachine))
            INPUTREC_encode(g.frame[g.uiMachine], static_cast<uint8_t*>(pointer));
        return 0;
    case INPUTCMD_COPY_FRAME:
        // Needs 4 * 110 = 440 bytes; record 2, for example, starts at byte 220.
        if (pointer)
            for (int m = 0; m < kInputFrameRecords; ++m)
                INPUTREC_encode(g.frame[m], static_cast<uint8_t*>(pointer) + kInputRecordBytes * m);
        return 0;
    case INPUTCMD_SET_RECORD_MODE:
        // A value outside the range turns recording off, which sampleProper then honours.
        g.recordMode =
            (value >= INPUTMODE_FRONT_END && value <= INPUTMODE_MATCH) ? value : INPUTMODE_OFF;
        return 0;
    case INPUTCMD_GET_RECORD_MODE:
        return g.recordMode;
    case INPUTCMD_UI_MACHINE_RESET:
        g.uiMachine = 0;
        return 0;
    case INPUTCMD_SET_UI_MACHINE:
        g.uiMachine = validMachine(value) ? value : 0;
        return 0;
    case INPUTCMD_GET_UI_MACHINE:
        return g.uiMachine;
    case INPUTCMD_SET_UI_MACHINE_FLAG:
        g.uiMachine = 0;
        // A two-machine network game puts the other machine's menus on this one's.
        if (value != 0 && INPUTSYS_hooks().networkGame() && INPUTSYS_hooks().machineCount() == 2)
            g.uiMachine = 1;
        return 0;
    case INPUTCMD_REQUEST_CODE:
        return g.frame[localMachine()].request & 0x3F;
    case INPUTCMD_REQUEST:
        // The buffer receives three bytes: machine, source and code.
        if (pointer) std::memcpy(pointer, g.request, 3);
        return g.request[2];
    case INPUTCMD_REQUEST_MACHINE:
        return g.request[0];
    case INPUTCMD_REQUEST_SOURCE:
        return g.request[1];
    case 19:
    case 23:
    case 25:
    case 26:
    case 27:
    case 28:
    case 30:
    case 31:
        return MAP_command(command, pointer, value);
    case INPUTCMD_STOP_POLLING:
        if (value >= 0 && value < MAP_DEVICE_SLOTS) MAP_setPollDisabled(value);
        return 0;
    case INPUTCMD_RESUME_POLLING:
        if (value >= 0 && value < MAP_DEVICE_SLOTS) MAP_clearPollDisabled(value);
        return 0;
    case INPUTCMD_PLUG_EVENT:
        if (value < 0 || value >= kInputControllers) return 0;
        return int((g.frame[localMachine()].controllers[value].state & INPUTSTATE_PLUG_MASK) >> 1);
    case INPUTCMD_STATUS2:
        if (value < 0 || value >= kInputControllers) return 0;
        return int((g.frame[localMachine()].controllers[value].state & INPUTSTATE_STATUS2_MASK) >>
                   3);
    case INPUTCMD_REMOTE_PLUG_EVENT:
        return remoteField(value, INPUTSTATE_PLUG_MASK, 1, false);
    case INPUTCMD_REMOTE_STATUS2:
        return remoteField(value, INPUTSTATE_STATUS2_MASK, 3, true);
    case INPUTCMD_SLOT_TABLE: {
        // The index travels in the pointer argument as a plain number, not as an address, so it
        // must not be dereferenced. Anything but 0 and 1 is ignored.
        const intptr_t index = reinterpret_cast<intptr_t>(pointer);
        if (index == 0 || index == 1) g.slotTable[index] = value;
        return 0;
    }
    case INPUTCMD_CLEAR:
        // previousFrame and the phase go too, or a half-rate fetch could bring the old input back.
        // The local record and the two gates are left alone.
        std::memset(g.frame, 0, sizeof g.frame);
        std::memset(g.previousFrame, 0, sizeof g.previousFrame);
        g.fetchPhase = false;
        return 0;
    default:
        return 0;
    }
}

int INPUTSYS_controllerCount() {
    using namespace input_system_detail;
    return INPUTSYS_hooks().lanTransport() ? kInputLanControllers : kInputControllers;
}

// Half a turn scales to 32768, and dropping 6 bits leaves 1024 steps to a turn. A quarter turn
// gives 16384 >> 6 = 256; minus a quarter gives -256, which the mask turns into 768.
int INPUTSYS_headingFromRadians(float radians) {
    using namespace input_system_detail;
    const double scaled = double(radians) * (32768.0 / 3.14159265358979323846);
    const int whole = int(scaled); // truncation toward zero
    return (whole >> 6) & 0x3FF;
}

// Converts one controller entry into 24 signed fields; f must have room for all of them. They are
// zeroed first, so a field not set below reads 0. Field 23 tells the reader which scale the four
// stick fields use: 4 for analogue, 3 for digital.
void INPUTSYS_entryToPadState(const InputControllerEntry& entry, int heading, int16_t* f) {
    using namespace input_system_detail;
    std::memset(f, 0, 24 * sizeof(int16_t));
    const uint32_t s = entry.state;
    if (entry.events & INPUTEVENT_ANALOGUE) {
        f[23] = 4;
        // Centres the byte on 127, so 0 becomes -127 and 255 becomes 128. The next field is
        // subtracted the other way round, so that up, which is byte 0, comes out as +127.
        f[0] = int16_t(int(entry.stick[0]) - 127);
        f[1] = int16_t(127 - int(entry.stick[1]));
        f[2] = int16_t(int(entry.stick[2]) - 127);
        f[3] = int16_t(127 - int(entry.stick[3]));
    } else {
        f[23] = 3;
        // If opposite directions are both set, left wins over right, and up over down in the next
        // field.
        f[0] = int16_t((s & INPUTSTATE_LEFT) ? -1 : (s & INPUTSTATE_RIGHT) ? 1 : 0);
        f[1] = int16_t((s & INPUTSTATE_UP) ? 1 : (s & INPUTSTATE_DOWN) ? -1 : 0);
        // Only the exact centre, 127, gives 0: 128 already counts as 1 and 126 as -1.
        auto digital = [](uint8_t b) { return int16_t(b >= 128 ? 1 : (b < 127 ? -1 : 0)); };
        f[2] = digital(entry.stick[2]);
        f[3] = digital(entry.stick[3]);
    }
    // Field 6 + i takes button order[i]. Field 6 is thus button 4, state bit 16, and field 15 is
    // button 11, bit 23.
    const int order[10] = {4, 2, 1, 0, 3, 5, 6, 7, 10, 11};
    for (int i = 0; i < 10; ++i)
        f[6 + i] = int16_t((s >> (12 + order[i])) & 1);
    f[16] = 0;
    f[17] = int16_t((s >> (12 + 9)) & 1); // Start (button 8) is not passed on
    // Adds a quarter turn and folds the result into -511 to 512: heading 256 gives 512, while 300
    // gives 556 - 1024 = -468.
    int h = (heading + 256) & 1023;
    if (h > 512) h -= 1024;
    f[22] = int16_t(h);
}

// Feeds the current frame to the match: each bound control slot has its controller's entry
// converted into the pad fields, then its control state written to the command stream under the
// slot number. Call it after a fetch, since it reads g.frame as it stands.
void INPUTSYS_sampleToCommands() {
    using namespace input_system_detail;
    for (int slot = 0; slot < INPUT_CONTROL_SLOTS; ++slot) {
        const InputController* c = g.control[slot];
        if (!c || !validMachine(c->machine) || c->index < 0 || c->index >= kInputControllers)
            continue;
        const InputSystemHooks& hooks = INPUTSYS_hooks();
        int16_t* fields = hooks.padState(slot);
        const int16_t* state = hooks.controlState(slot);
        // Both pointers are checked before anything is written, so a slot lacking either is
        // skipped whole.
        if (!fields || !state) continue;
        const InputPadRecord& rec = g.frame[c->machine];
        INPUTSYS_entryToPadState(rec.controllers[c->index], rec.heading & 0x3FF, fields);
        hooks.writeCommand(slot, state, INPUT_CONTROL_STATE_BYTES);
    }
}

// Returns the number of assigned controllers; a non-zero flag also rebinds the control slots.
// Every slot is first unbound, then controllers with a side take slots by machine and index,
// whatever order they were assigned in. With controller 1 of machine 0 and controller 0 of machine
// 1 in play, they get slots 0 and 1.
int INPUTSYS_buildControlRecords(int flag) {
    using namespace input_system_detail;
    int count = 0;
    for (int m = 0; m < kInputFrameRecords; ++m)
        for (int c = 0; c < INPUTSYS_controllerCount(); ++c)
            if (g.controllers[m][c].assigned) ++count;
    if (!flag) return count;
    for (int slot = 0; slot < INPUT_CONTROL_SLOTS; ++slot) {
        const int32_t payload[4] = {slot, INPUT_SIDE_NONE, 0, 0};
        INPUTSYS_hooks().writeCommand(INPUT_COMMAND_BIND, payload, int(sizeof payload));
        g.control[slot] = nullptr;
    }
    int next = 0;
    for (int m = 0; m < kInputFrameRecords; ++m) {
        // Once the slots run out, further controllers stay unbound although they are in the count.
        for (int c = 0; c < INPUTSYS_controllerCount() && next < INPUT_CONTROL_SLOTS; ++c) {
            const InputController& ctl = g.controllers[m][c];
            if (ctl.side == INPUT_SIDE_NONE) continue;
            g.control[next] = &ctl;
            const int32_t payload[4] = {next, ctl.side, 0, 0};
            INPUTSYS_hooks().writeCommand(INPUT_COMMAND_BIND, payload, int(sizeof payload));
            ++next;
        }
    }
    // Cleared only after a rebuild, so a call that merely counts leaves a pending change pending.
    g.assignmentsChanged = false;
    return count;
}

// Gives an unassigned controller to side 0 or 1 and finds its device slot. A bad argument or a
// controller already assigned changes nothing and returns 0; it must be released before it can
// change sides this way.
int INPUTSYS_assignController(int machine, int side, int index) {
    using namespace input_system_detail;
    if (!validMachine(machine) || !validIndex(index) || (side != 0 && side != 1)) return 0;
    InputController& c = g.controllers[machine][index];
    if (c.assigned) return 0;
    c.side = side;
    c.flag = 0;
    int slot;
    if (machine == localMachine()) {
        slot = MAP_attachFreeDevice(index);
        // Off a LAN a network game passes the local slot on through the session, where the branch
        // for remote machines expects one.
        if (!INPUTSYS_hooks().lanTransport() && INPUTSYS_hooks().networkGame())
            INPUTSYS_hooks().command(20, slot);
    } else if (INPUTSYS_hooks().lanTransport()) {
        // On a LAN no machine sends its device slot, so none is awaited: a receive here would
        // wait for nothing or take the next value the host sends (its match options).
        slot = -1;
    } else {
        // Another machine's device slot arrives from outside: it names one of 8 slots or none.
        slot = INPUTSYS_hooks().command(22, machine);
        if (slot < -1 || slot >= MAP_DEVICE_SLOTS) {
            PRINT_channel(PRINT_CHANNEL_INPUT,
                          "INPUTSYS_assignController - BAD DEVICE SLOT %d FROM MACHINE %d\n", slot,
                          machine);
            slot = -1;
        }
    }
    // A slot out of range is stored as -1: the controller is still assigned, just without a
    // device.
    c.deviceSlot = (slot >= 0 && slot < MAP_DEVICE_SLOTS) ? slot : -1;
    g.sideCount[side] += 1;
    c.assigned = true;
    g.assignmentsChanged = true;
    return index;
}

int INPUTSYS_assignLocalController(int side, int index) {
    using namespace input_system_detail;
    return INPUTSYS_assignController(localMachine(), side, index);
}

int INPUTSYS_releaseController(int machine, int index) {
    using namespace input_system_detail;
    if (!validMachine(machine) || !validIndex(index)) return 0;
    InputController& c = g.controllers[machine][index];
    if (!c.assigned) return 0;
    // The count, and the device below, are settled while side and deviceSlot still hold their old
    // values. Only a local controller has a device attached here to let go.
    if (c.side == 0 || c.side == 1) g.sideCount[c.side] -= 1;
    if (machine == localMachine() && c.deviceSlot >= 0) MAP_detachDevice(c.deviceSlot, index);
    c.side = INPUT_SIDE_NONE;
    c.deviceSlot = -1;
    c.assigned = false;
    g.assignmentsChanged = true;
    return 1;
}

// Releases controllers whose present bit is missing from the current frame, on each of the four
// machines. It needs a real frame: after INPUTCMD_CLEAR no bit is set, and assigned controllers
// would be released. Unassigned ones are passed over by the release itself.
void INPUTSYS_dropAbsentControllers() {
    using namespace input_system_detail;
    for (int m = 0; m < kInputFrameRecords; ++m)
        for (int i = 0; i < kInputControllers; ++i)
            if (!(g.frame[m].controllers[i].state & INPUTSTATE_PRESENT))
                INPUTSYS_releaseController(m, i);
}

void INPUTSYS_resetAssignments() {
    using namespace input_system_detail;
    MAP_detachAll();
    resetControllers();
}

// Changes the entries in place, so the pointers in g.control see the new sides at once. The
// command stream learns of them only at the next rebuild, which the changed flag asks for.
void INPUTSYS_swapSides() {
    using namespace input_system_detail;
    for (auto& machine : g.controllers)
        for (InputController& c : machine)
            if (c.side == 0 || c.side == 1) c.side = 1 - c.side;
    std::swap(g.sideCount[0], g.sideCount[1]);
    g.assignmentsChanged = true;
}

// The side shared by a machine's assigned controllers. With none assigned, or with controllers on
// both sides, there is no single answer and the result is INPUT_SIDE_NONE.
int INPUTSYS_getMachineSide(int machine) {
    using namespace input_system_detail;
    if (!validMachine(machine)) return INPUT_SIDE_NONE;
    int side = INPUT_SIDE_NONE;
    for (const InputController& c : g.controllers[machine]) {
        if (!c.assigned) continue;
        if (side == INPUT_SIDE_NONE)
            side = c.side;
        else if (side != c.side)
            return INPUT_SIDE_NONE;
    }
    return side;
}

int INPUTSYS_getControllerSide(int machine, int index) {
    using namespace input_system_detail;
    if (!validMachine(machine) || index < 0 || index >= kInputControllers) return INPUT_SIDE_NONE;
    const InputController& c = g.controllers[machine][index];
    return c.assigned ? c.side : INPUT_SIDE_NONE;
}

// The pointer leads into the live table, so what it shows changes with later assignments. Null
// means an unbound slot or a bad number.
const InputController* INPUTSYS_getPlayerControl(int slot) {
    using namespace input_system_detail;
    if (slot < 0 || slot >= INPUT_CONTROL_SLOTS) return nullptr;
    return g.control[slot];
}

int INPUTSYS_getControlDeviceId(int slot) {
    using namespace input_system_detail;
    const InputController* c = INPUTSYS_getPlayerControl(slot);
    return c ? MAP_getSlotDeviceIndex(c->deviceSlot) : 0;
}

// Searches the bound slots only, so a controller assigned since the last rebuild is not found yet.
int INPUTSYS_getDeviceSide(int device) {
    using namespace input_system_detail;
    for (int slot = 0; slot < 8; ++slot) {
        const InputController* c = g.control[slot];
        if (c && c->deviceSlot >= 0 && MAP_getSlotDeviceIndex(c->deviceSlot) == device)
            return c->side;
    }
    return INPUT_SIDE_NONE;
}

// Counts present bits in the current frame; INPUTSYS_countPresentControllers asks the presence
// table instead.
int INPUTSYS_countPresent(int machine) {
    using namespace input_system_detail;
    if (!validMachine(machine)) return 0;
    int n = 0;
    for (int i = 0; i < INPUTSYS_controllerCount(); ++i)
        if (g.frame[machine].controllers[i].state & INPUTSTATE_PRESENT) ++n;
    return n;
}

int INPUTSYS_getActiveController(int machine) {
    using namespace input_system_detail;
    return validMachine(machine) ? g.active[machine] : 0;
}

void INPUTSYS_setActiveController(int machine, int index) {
    using namespace input_system_detail;
    if (validMachine(machine) && index >= 0 && index < kInputControllers) g.active[machine] = index;
}

// Returns a controller's buttons and direction events in one word and its releases through
// released. A non-zero result also makes this the machine's active controller, so calling it is
// more than a query.
int INPUTSYS_getButtonEvents(int machine, int index, int* released) {
    using namespace input_system_detail;
    if (!validMachine(machine) || index < 0 || index >= kInputControllers) {
        if (released) *released = 0;
        return 0;
    }
    const InputControllerEntry& e = g.frame[machine].controllers[index];
    // Buttons move down to bits 0 to 11, below the directions in bits 12 to 15, so the two cannot
    // collide. Start, 0x100000, comes out as 0x100.
    const int result = int(e.events & INPUTEVENT_DIRECTIONS_MASK) | int((e.state >> 12) & 0xFFF);
    if (released) *released = int(e.events & INPUTEVENT_RELEASED_MASK);
    if (result) g.active[machine] = index;
    return result;
}

uint32_t INPUTSYS_sampleCount() {
    return input_system_detail::g.sampleCount;
}

int INPUTSYS_getTypedChar() {
    using namespace input_system_detail;
    return int(g.frame[localMachine()].typedChar);
}

// Unpacks a machine's mouse word, extending the signs by hand: a 12-bit 0xFFF is -1 and 0x800 is
// -2048, and a click code of 15 returns as -1. A bad machine number reads as position 0, 0 without
// a click.
int INPUTSYS_getMouse(int machine, int* x, int* y) {
    using namespace input_system_detail;
    const uint32_t word = validMachine(machine) ? g.frame[machine].mouse : 0;
    auto signed12 = [](uint32_t v) {
        return int(v & 0x800 ? int(v & 0xFFF) - 0x1000 : int(v & 0xFFF));
    };
    if (x) *x = signed12(word);
    if (y) *y = signed12(word >> 12);
    const int click = int((word >> 26) & 0xF);
    return click & 0x8 ? click - 16 : click;
}

// Sets a GUI/UNPLUG setting for each bound controller whose device has gone. The result is the
// last such device slot plus 1, so that 0 can mean none: slot 2 sets GUI/UNPLUG2 and returns 3.
int INPUTSYS_raiseUnplugPrompts() {
    using namespace input_system_detail;
    int last = 0;
    for (int team = 0; team < 2; ++team) {
        for (int n = 0; n < INPUT_CONTROL_SLOTS; ++n) {
            const int slot = INPUTSYS_hooks().teamControllerSlot(n, team);
            // A negative slot ends the team's list, whereas a slot that is out of range or unbound
            // is merely skipped.
            if (slot < 0) break;
            if (slot >= INPUT_CONTROL_SLOTS || !g.control[slot]) continue;
            const int deviceSlot = g.control[slot]->deviceSlot;
            if (deviceSlot < 0 || INPUTSYS_isDeviceSlotConnected(deviceSlot)) continue;
            char key[32];
            std::snprintf(key, sizeof key, "GUI/UNPLUG%d", deviceSlot);
            SettingsDatabase::Instance().SetInt(key, 1);
            last = deviceSlot + 1;
        }
    }
    return last;
}

// Hands out the live table, which changes with each update, or null while it has not been created.
const int* INPUTSYS_getControllerPresence() {
    using namespace input_system_detail;
    return g.presenceMade ? g.presence : nullptr;
}

void INPUTSYS_createPresenceTable() {
    using namespace input_system_detail;
    g.presenceMade = true;
    buildPresence();
}

void INPUTSYS_destroyPresenceTable() {
    using namespace input_system_detail;
    g.presenceMade = false;
}

// Advances each state by one step: 0 absent, 2 just arrived, 1 present, 3 just gone. A pad that is
// there for three updates and then leaves runs 0, 2, 1, 1, 3, 0. States 2 and 3 pass at the next
// update unless the pad changes again, so call this once per step for them to work as edges.
void INPUTSYS_updatePresenceTable() {
    using namespace input_system_detail;
    if (!g.presenceMade) return;
    // The states were built from another machine's point of view, so they are built again rather
    // than advanced.
    if (g.presence[kInputFrameRecords * kInputControllers] != localMachine()) {
        buildPresence();
        return;
    }
    for (int m = 0; m < kInputFrameRecords; ++m) {
        for (int c = 0; c < kInputControllers; ++c) {
            int& state = g.presence[m * kInputControllers + c];
            // Must be read before the cell is rewritten: in a network game without a plug event,
            // presenceOf answers from this very cell.
            const bool present = presenceOf(m, c) != 0;
            switch (state) {
            case 0:
                state = present ? 2 : 0;
                break;
            case 1:
                state = present ? 1 : 3;
                break;
            case 2:
                state = present ? 1 : 3;
                break;
            default:
                state = present ? 2 : 0;
                break;
            }
        }
    }
}

int INPUTSYS_getPresenceState(int machine, int index) {
    using namespace input_system_detail;
    if (!g.presenceMade || !validMachine(machine) || index < 0 || index >= kInputControllers)
        return 0;
    return g.presence[machine * kInputControllers + index];
}

int INPUTSYS_countPresentControllers(int machine) {
    using namespace input_system_detail;
    if (!g.presenceMade || !validMachine(machine)) return 0;
    int n = 0;
    for (int c = 0; c < kInputControllers; ++c) {
        const int s = g.presence[machine * kInputControllers + c];
        if (s == 1 || s == 2) ++n;
    }
    return n;
}

// Decodes into a temporary array, so data that is too short leaves the current frame and its flags
// as they were. On success the records also become previousFrame, ready for a half-rate repeat,
// and the request is worked out anew.
bool INPUTSYS_acceptFrame(const uint8_t* data, size_t size, bool lan) {
    using namespace input_system_detail;
    InputPadRecord records[kInputFrameRecords];
    if (!INPUTREC_decodeFrame(data, size, lan, records)) return false;
    std::memcpy(g.frame, records, sizeof g.frame);
    std::memcpy(g.previousFrame, records, sizeof g.previousFrame);
    g.frameReady = 1;
    findRequests();
    return true;
}

const InputPadRecord* INPUTSYS_frameRecords() {
    using namespace input_system_detail;
    return g.frame;
}

// Rebinds only when something changed, a match is being recorded and commands are accepted. Until
// all three hold the changed flag stays set, so the change is applied by a later call.
void INPUTSYS_refreshControllerSides() {
    using namespace input_system_detail;
    if (g.assignmentsChanged && g.recordMode == INPUTMODE_MATCH &&
        INPUTSYS_hooks().commandsActive())
        INPUTSYS_buildControlRecords(1);
}

void INPUTSYS_clearFrameFlag() {
    using namespace input_system_detail;
    INPUTSYS_command(INPUTCMD_SET_DONE, 0);
}

void INPUTSYS_createPlugStateTable() {
    using namespace input_system_detail;
    INPUTSYS_createPresenceTable();
}

void INPUTSYS_freePlugStateTable() {
    using namespace input_system_detail;
    INPUTSYS_destroyPresenceTable();
}

// Forgets everything without calling the mapping layer, unlike shutting down. resetControllers has
// to follow the assignment, as it gives each entry the machine and index that
// INPUTSYS_sampleToCommands relies on.
void INPUTSYS_reset() {
    using namespace input_system_detail;
    g = State{};
    resetControllers();
}

// ---- What match control asks beyond the commands ----

bool INPUTSYS_anyButtonPressed() {
    using namespace input_system_detail;
    // Looks at held buttons in the current frame of all machines, Start included, so a button kept
    // down counts again in each frame. Directions and sticks do not count.
    for (const InputPadRecord& rec : g.frame)
        for (const InputControllerEntry& e : rec.controllers)
            if (e.state & INPUTSTATE_BUTTONS_MASK) return true;
    return false;
}
