/*
 * Measures frames and the stages inside them by reading a clock at each boundary and adding the
 * elapsed time to the stage that was running. One global timer, without locking, holds the
 * results, the clock and the finisher. A run goes setMode, then frameBegin, marks and frameEnd for
 * each frame, and the report last. Where a boundary finishes the device, it does so before reading
 * the clock, so the wait falls on the earlier side of the boundary.
 */
#include "scene/system/pass_times.h"

#include "gfx/device/device_layer.h"
#include "port/gpu/gpu_device.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace pass_times_detail {

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void deviceFinish() {
    if (port::gpu::Device* device = QVGL::Device::Get()) port::gpu::Finish(device);
}

struct PassTimer {
    RMPassTimes times;
    double (*now)() = &steadyNow;
    void (*finish)() = &deviceFinish;
    bool inFrame = false;
    double frameStart = 0.0, stageStart = 0.0;
    int stage = -1; // index into times.stages, -1 none
    // The name each stage was last begun with (the caller's pointer, handed back by the mark
    // that ends it).
    std::vector<const char*> keys;
};
PassTimer gPassTimer;

int stageIndex(const char* name) {
    PassTimer& t = gPassTimer;
    for (size_t i = 0; i < t.times.stages.size(); ++i)
        if (t.times.stages[i].name == name) {
            // Equal names may come from different pointers; the newest is kept because it is the
            // one handed back when this stage ends.
            t.keys[i] = name;
            return int(i);
        }
    // Both vectors grow together, so one index serves both, and it stays valid until
    // RMPASSTIME_setMode empties them.
    t.times.stages.push_back({name, 0.0, 0});
    t.keys.push_back(name);
    return int(t.times.stages.size()) - 1;
}

// Charges the stage in progress up to now.
void chargeStage(double now) {
    // With no stage open the interval goes to no entry, but stageStart still moves: a frame begun
    // at 10.000 with marks at 10.002 and 10.010 charges the first stage 0.008 s.
    PassTimer& t = gPassTimer;
    if (t.stage >= 0) t.times.stages[size_t(t.stage)].seconds += now - t.stageStart;
    t.stageStart = now;
}

} // namespace pass_times_detail

using namespace pass_times_detail;

bool RMPASSTIME_setMode(int mode) {
    if (mode != RMPASSTIME_OFF && mode != RMPASSTIME_FRAMES && mode != RMPASSTIME_SETTLED)
        return false;
    PassTimer& t = gPassTimer;
    t.times = RMPassTimes{};
    t.times.mode = mode;
    t.keys.clear();
    // Leaving the frame here makes later marks and a pending frameEnd do nothing until the next
    // frameBegin; the clock and finisher are kept.
    t.inFrame = false;
    t.stage = -1;
    return true;
}

int RMPASSTIME_mode() {
    return gPassTimer.times.mode;
}

void RMPASSTIME_setClock(double (*now)()) {
    gPassTimer.now = now ? now : &steadyNow;
}

void RMPASSTIME_setFinisher(void (*finish)()) {
    gPassTimer.finish = finish ? finish : &deviceFinish;
}

void RMPASSTIME_frameBegin() {
    PassTimer& t = gPassTimer;
    if (t.times.mode == RMPASSTIME_OFF) return;
    // Whatever was queued before the frame (another screen's drawing) is not the frame's.
    t.finish();
    t.inFrame = true;
    t.stage = -1;
    t.frameStart = t.stageStart = t.now();
}

const char* RMPASSTIME_mark(const char* name) {
    PassTimer& t = gPassTimer;
    if (t.times.mode == RMPASSTIME_OFF || !t.inFrame) return nullptr;
    if (t.times.mode == RMPASSTIME_SETTLED) t.finish();
    chargeStage(t.now());
    // Taken from keys and not from the stored std::string, whose characters can move when stages
    // grows. Going back to the returned stage counts as beginning it again.
    const char* previous = t.stage >= 0 ? t.keys[size_t(t.stage)] : nullptr;
    t.stage = name ? stageIndex(name) : -1;
    if (t.stage >= 0) ++t.times.stages[size_t(t.stage)].count;
    return previous;
}

void RMPASSTIME_frameEnd() {
    PassTimer& t = gPassTimer;
    if (t.times.mode == RMPASSTIME_OFF || !t.inFrame) return;
    // What the device still has to do is the frame's too: all of it unless every stage was
    // settled on its own.
    RMPASSTIME_mark("flush");
    t.finish();
    const double now = t.now();
    chargeStage(now);
    t.stage = -1;
    t.inFrame = false;
    const double frame = now - t.frameStart;
    t.times.frames += 1;
    t.times.frameSeconds += frame;
    t.times.frameMillis.push_back(float(frame * 1000.0));
}

const RMPassTimes& RMPASSTIME_get() {
    return gPassTimer.times;
}

double RMPASSTIME_medianFrameMillis() {
    // nth_element reorders its input, so it works on a copy. An even count gives the upper middle
    // value: 10, 20, 30, 40 gives 30.
    std::vector<float> millis = gPassTimer.times.frameMillis;
    if (millis.empty()) return 0.0;
    std::nth_element(millis.begin(), millis.begin() + std::ptrdiff_t(millis.size() / 2),
                     millis.end());
    return millis[millis.size() / 2];
}

std::string RMPASSTIME_report() {
    const RMPassTimes& times = gPassTimer.times;
    if (times.mode == RMPASSTIME_OFF) return "";
    char line[256];
    std::string out;
    const double median = RMPASSTIME_medianFrameMillis();
    std::snprintf(line, sizeof line,
                  "GFX - frame times (%s): %llu frames in %.3f s, %.1f frames a second, median "
                  "frame %.2f ms\n",
                  times.mode == RMPASSTIME_SETTLED ? "settled at every stage" : "whole frames",
                  static_cast<unsigned long long>(times.frames), times.frameSeconds,
                  times.frameSeconds > 0.0 ? double(times.frames) / times.frameSeconds : 0.0,
                  median);
    out += line;
    std::vector<const RMPassTime*> order;
    for (const RMPassTime& s : times.stages)
        order.push_back(&s);
    std::stable_sort(order.begin(), order.end(), [](const RMPassTime* a, const RMPassTime* b) {
        return a->seconds > b->seconds;
    });
    // A stage with 2 s out of 4 s over 200 frames prints 50.00% and 10.000 ms/frame. Stages of
    // equal time stay in the order they were first seen.
    for (const RMPassTime* s : order) {
        std::snprintf(line, sizeof line, "GFX - pass time: %s %.2f%% %.3f ms/frame\n",
                      s->name.c_str(),
                      times.frameSeconds > 0.0 ? 100.0 * s->seconds / times.frameSeconds : 0.0,
                      times.frames ? 1000.0 * s->seconds / double(times.frames) : 0.0);
        out += line;
    }
    return out;
}
