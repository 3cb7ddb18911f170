// Camera events to stage settings: each scheme films a few situations with its own camera paths
// and leaves the rest to the common handler.
#include "pres/camera/camera_path_data.h"
#include "pres/camera/camera_record.h"
#include "pres/replay.h"

#include <cstring>

namespace camera_schemes_detail {

// One row: what an event sets. A waypoint name is the two-stage transition's path (slot 3).
struct EventSetting {
    // These four feed the stage calls in CameraSchemeDispatch. A negative source marks a row that
    // sets nothing, and filterArg becomes the filter's first argument while the second is fixed at
    // 0.
    int source, filter, filterArg, shot;
    // The shot decides how the names are used: the two ends of a cross-fade for shots 8 and 10,
    // right and left foot for shot 9, two attacking directions for shot 3. ApplyCameraShot keeps
    // the pointers rather than the text, so they must outlive the record's use of them; literals
    // do.
    const char* name1;
    const char* name2;
    int motion;
    // Hold and fade times that crossFade reads in tenths of a clock unit.
    int slot6, slot7; // -1: untouched
    const char* waypoint;
};

// Returned for events without a row. The source of -1 makes the dispatcher leave slots, waypoint
// and stages alone.
constexpr EventSetting kNone = {-1, 0, 0, 0, nullptr, nullptr, 0, -1, -1, nullptr};

// Fallback for the schemes and the whole answer for a scheme number outside 0 to 10. Event 26 has
// no case because the dispatcher handles it before any lookup.
EventSetting common(int event) {
    const auto row = [](int source, int filter, int arg, int shot, const char* n1, const char* n2,
                        int motion) {
        return EventSetting{source, filter, arg, shot, n1, n2, motion, -1, -1, nullptr};
    };
    // Slots 6 and 7 of 5 and 25 hold the high path for 0.5 and then fade to the low one over 2.5.
    const auto goalKick = [&](const char* high, const char* low) {
        EventSetting s = row(22, 0, 0, 10, high, low, 2);
        s.slot6 = 5;
        s.slot7 = 25;
        return s;
    };
    switch (event) {
    case 0:
        return row(16, 5, 0, 4, "Focus float", nullptr, 2);
    case 1:
        return row(19, 5, 0, 4, "Tower Pos", nullptr, 2);
    case 2:
        return row(15, 0, 0, 31, "Throwin Near", nullptr, 2);
    case 3:
        return row(15, 5, 0, 4, "Focus float", nullptr, 2);
    case 4:
    case 8:
        return goalKick("Goalkick Left High Near", "Goalkick Left Low Near");
    case 5:
    case 9:
        return goalKick("Goalkick Right High Near", "Goalkick Right Low Near");
    case 6:
    case 10:
        return goalKick("Goalkick Left High Far", "Goalkick Left Low Far");
    case 7:
    case 11:
        return goalKick("Goalkick Right High Far", "Goalkick Right Low Far");
    case 12:
        return row(14, 0, 0, 7, "Corner Near Start", nullptr, 2);
    case 13:
        return row(14, 0, 0, 7, "Corner Far Start", nullptr, 2);
    case 14:
        return row(23, 0, 0, 7, "Corner Near End", nullptr, 2);
    case 15:
        return row(23, 0, 0, 7, "Corner Far End", nullptr, 2);
    case 16:
        return row(23, 0, 0, 7, "Corner Near Goal", nullptr, 2);
    case 17:
        return row(23, 0, 0, 7, "Corner Far Goal", nullptr, 2);
    case 18:
    case 19:
        return row(22, 0, 0, 9, "Freekick Kick Right", "Freekick Kick Left", 2);
    case 20:
    case 21:
        return row(16, 0, 0, 9, "Freekick Lob Right", "Freekick Lob Left", 4);
    case 22:
        return row(16, 5, 0, 4, "Walk Cam", nullptr, 2);
    case 23: {
        EventSetting s = row(12, 5, 0, 8, "Penalty High", "Penalty Low", 2);
        s.slot6 = 5;
        s.slot7 = 25;
        return s;
    }
    // Same hold as event 23, but 120 stretches the fade to 12.0.
    case 24: {
        EventSetting s = row(12, 5, 0, 8, "Penalty", "Penalty Zoom", 2);
        s.slot6 = 5;
        s.slot7 = 120;
        return s;
    }
    case 25:
        return row(0, 0, 0, 14, nullptr, nullptr, 2);
    case 27:
        return row(0, 0, 0, 16, nullptr, nullptr, 5);
    case 28:
        return row(0, 0, 0, 33, nullptr, nullptr, 0);
    case 29:
        return row(1, 0, 0, 3, "Kickoff Pos", "Kickoff Neg", 0);
    case 30:
        return row(0, 0, 0, 34, nullptr, nullptr, 0);
    case 31:
        return row(20, 3, 48, 4, "Focus float", nullptr, 2);
    case 32: {
        EventSetting s = row(16, 5, 0, 4, "Walk Cam", nullptr, 2);
        s.waypoint = "Mid Walk Cam";
        return s;
    }
    case 33:
        return row(16, 5, 0, 7, "Corner Action", nullptr, 2);
    default:
        return kNone;
    }
}

// A scheme's own paths for the events it films differently.
struct SchemePaths {
    // Shot 3 blends two paths and so needs both entries of open; shot 4 mirrors the first path and
    // ignores the second.
    int openShot;        // shot of events 0, 2, 3 and 31
    const char* open[2]; // their paths
    int freeKickShot;    // event 22
    const char* freeKick;
    // When this is 0, walk and midWalk are not read.
    int walkShot; // event 32 (0: left to the common handler)
    const char* walk;
    const char* midWalk; // slot 3 for event 32 (null: untouched)
    const char* corner;  // event 33 (null: common)
};

// Indexed by scheme number, so the order of rows must not change. Other code also tests these
// numbers: heightAndZoom shifts along x for scheme 2, and ComputeShot keeps the path's own lens at
// throw-ins for 1, 5, 7 and 8.
const SchemePaths kSchemes[10] = {
    {4, {"Player Pos", nullptr}, 4, "Indirect FK Player", 0, nullptr, nullptr, nullptr},
    {4,
     {"Broadcast Pos", nullptr},
     4,
     "Indirect FK Broad",
     4,
     "Walk Cam Broad",
     "Mid Walk Cam Broad",
     "Corner Broad"},
    {3,
     {"End to End Pos", "End to End Neg"},
     2,
     "Indirect FK End",
     2,
     "Walk Cam End",
     "Mid Walk Cam End",
     "Corner End"},
    {4,
     {"AI Custom", nullptr},
     4,
     "Indirect FK Side",
     4,
     "Walk Cam Side",
     "Mid Walk Cam Side",
     "Corner Side"},
    {4, {"Panoramic Pos", nullptr}, 4, "Indirect FK Panoramic", 0, nullptr, nullptr, nullptr},
    {4,
     {"Action Pos", nullptr},
     4,
     "Indirect FK Action",
     4,
     "Walk Cam Action",
     nullptr,
     "Corner Action"},
    {3,
     {"End Dynamic Pos", "End Dynamic Neg"},
     2,
     "Indirect FK End",
     4,
     "Walk Cam End",
     nullptr,
     "Corner End"},
    {4,
     {"Sideline Pos", nullptr},
     4,
     "Indirect FK Side",
     4,
     "Walk Cam Side",
     "Mid Walk Cam Side",
     "Corner Side"},
    {4,
     {"Tele Pos", nullptr},
     4,
     "Indirect FK Tele",
     4,
     "Walk Cam Tele",
     "Mid Walk Cam Tele",
     "Corner Tele"},
    {4, {"Tower Pos", nullptr}, 4, "Indirect FK Tower", 0, nullptr, nullptr, nullptr},
};

// Tries scheme 10 first, then checks the range, then reads the table; whatever a scheme does not
// film itself falls through to common().
EventSetting forScheme(int scheme, int event) {
    const auto row = [](int source, int filter, int arg, int shot, const char* n1, const char* n2) {
        return EventSetting{source, filter, arg, shot, n1, n2, 2, -1, -1, nullptr};
    };
    // Scheme 10 has no table row. Its three own events use shot 15, which works from slots 18 to
    // 20 and needs no path names.
    if (scheme == 10) {
        if (event == 0) return row(19, 3, 48, 15, nullptr, nullptr);
        if (event == 3) return row(15, 3, 48, 15, nullptr, nullptr);
        if (event == 31) return row(20, 3, 48, 15, nullptr, nullptr);
        return common(event);
    }
    if (scheme < 0 || scheme > 9) return common(event);
    const SchemePaths& s = kSchemes[scheme];
    switch (event) {
    case 0:
        return row(19, 5, 0, s.openShot, s.open[0], s.open[1]);
    // Event 2 shares the scheme's opening paths here, so shot 31 from the common row is not used
    // for schemes 0 to 9.
    case 2:
    case 3:
        return row(15, 5, 0, s.openShot, s.open[0], s.open[1]);
    case 22:
        return row(16, 5, 0, s.freeKickShot, s.freeKick, nullptr);
    case 31:
        return row(20, 3, 48, s.openShot, s.open[0], s.open[1]);
    case 32:
        if (!s.walkShot) return common(event);
        {
            EventSetting e = row(16, 5, 0, s.walkShot, s.walk, nullptr);
            e.waypoint = s.midWalk;
            return e;
        }
    case 33:
        if (!s.corner) return common(event);
        return row(16, 5, 0, 7, s.corner, nullptr);
    default:
        return common(event);
    }
}

} // namespace camera_schemes_detail

using namespace camera_schemes_detail;

// Turns one event into source, filter, shot and motion settings for the given mode, then refreshes
// the view. The hooks, lastEvent and the final step run even when the event has no row.
void CameraSchemeDispatch(CameraRecord* r, int event, int mode) {
    if (!r) return;
    // Event 26 takes its settings from the record. Each stage has its own range check, so one
    // value out of range skips that stage and leaves the others in effect.
    if (event == 26) {
        if (r->customSource[0] >= 0 && r->customSource[0] <= 23)
            r->SetTargetSource(mode, r->customSource[0], r->customSource[1], r->customSource[2]);
        if (r->customFilter[0] >= 0 && r->customFilter[0] <= 5)
            r->SetTargetFilter(mode, r->customFilter[0], r->customFilter[1], r->customFilter[2]);
        if (r->customShot >= 0 && r->customShot <= 35)
            ApplyCameraShot(r, mode, r->customShot, r->customNames[0], r->customNames[1]);
        if (r->customMotion[0] >= 0 && r->customMotion[0] <= 5)
            r->SetMotion(mode, r->customMotion[0], r->customMotion[1], r->customMotion[2]);
    } else {
        const EventSetting s = forScheme(r->scheme, event);
        if (s.source >= 0) {
            if (s.slot6 >= 0) r->slots[6] = s.slot6;
            if (s.slot7 >= 0) r->slots[7] = s.slot7;
            // A row without a waypoint leaves both the name and slot 3 as they were.
            if (s.waypoint) {
                std::strncpy(r->waypointName, s.waypoint, sizeof r->waypointName - 1);
                // strncpy writes no terminator when the name fills the buffer, so the last byte is
                // set by hand.
                r->waypointName[sizeof r->waypointName - 1] = 0;
                r->slots[3] = 1;
            }
            r->SetTargetSource(mode, s.source, 0, 0);
            r->SetTargetFilter(mode, s.filter, s.filterArg, 0);
            ApplyCameraShot(r, mode, s.shot, s.name1, s.name2);
            r->SetMotion(mode, s.motion, 0, 0);
        }
    }
    const CameraHooks& hooks = CAMERA_hooks();
    const bool replay = REPLAY_isPlaying();
    // The condition groups as (scheme 2 or replay), and either one passes 0.
    if (hooks.setCrowdNets) hooks.setCrowdNets(r->scheme == 2 || replay ? 0 : 1);
    if (hooks.requestPlayerReload) hooks.requestPlayerReload();
    // Must be set before the step below, because heightAndZoom uses it to decide whether the
    // player's options apply.
    r->lastEvent = event;
    CameraPathData* data = CameraPathData::Instance();
    // A step of zero time, taken only when at least two paths are present.
    if (data && data->Count() >= 2) r->Step(0.0f);
}
