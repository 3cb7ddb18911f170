/*
 * Logs the allocations and releases of class 0 as CSV rows, keeps frame-time statistics per game
 * mode with four phase timers, and turns both kinds of data into text reports. MEMLOG_init
 * installs the allocator hooks; afterAlloc and beforeFree pass their events to record, whose rows
 * wait in a shared buffer until append needs the room or MEMLOG_end flushes them. gLock guards the
 * buffer, the file and the running total, and gOn is the cheap test made before taking it. The
 * NIGHTRUN functions use plain globals without a lock, and NIGHTRUN_init must set their tick scale
 * before frames are recorded.
 */
#include "system/memory_log.h"

#include "platform/checksum.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_device.h"
#include "platform/mem/mem_internal.h"
#include "platform/open_files.h"
#include "platform/timer.h"
#include "system/alloc_tagged.h"
#include "system/settings_database.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace memory_log_detail {

constexpr int kLineBufferSize = 1024;
constexpr int kMaxLine = 256;
constexpr int kNameLength = 127;
// The frame statistics are shown against this many display lines per frame.
constexpr int kTargetHsyncs = 263;
constexpr int kBuckets = 15;

// Set with release order after gFile is open, so a thread that reads true with acquire order also
// sees the file.
std::atomic<bool> gOn{false};
std::FILE* gFile = nullptr;
// Recursive because MEMLOG_end holds it while calling MEMLOG_label, which takes it again.
std::recursive_mutex gLock;
long long gTotal = 0;
char gBuffer[kLineBufferSize];
int gBufferLength = 0;
bool gHooksInstalled = false;

// A timer is idle with both flags clear, running with started set, and finished with both set. It
// cannot be started again until NIGHTRUN_resetphases clears a finished one.
struct PhaseTimer {
    uint32_t start;
    bool started;
    bool stopped;
    uint32_t elapsed;
};

const char* const kModeNames[NIGHTRUN_MODES] = {"FE", "BE", "NIS", "LOADING"};
NightRunStats gStats[NIGHTRUN_MODES];
// May hold a value outside the modes; NIGHTRUN_record checks the range before using it as an
// index.
int gMode = NIGHTRUN_FE;
uint32_t gTimerRate = 0;
// Used as a divisor, so it starts at 1 and NIGHTRUN_init never sets it lower.
uint32_t gTicksPerFrame = 1;
PhaseTimer gPhases[4];
int (*gCutsceneQuery)() = nullptr;

// The caller holds gLock. The length goes back to zero even when there is no file, so waiting rows
// are then dropped.
void flushBuffer() {
    if (gFile && gBufferLength > 0) {
        std::fwrite(gBuffer, 1, size_t(gBufferLength), gFile);
        std::fflush(gFile);
    }
    gBufferLength = 0;
}

void append(const char* line) {
    int length = int(std::strlen(line));
    if (length > kLineBufferSize - 1) length = kLineBufferSize - 1;
    // A row is not split between two flushes. With 1000 bytes waiting, a 30-byte row gives 1031,
    // above 1023, so the buffer is written out and the row starts at offset 0.
    if (gBufferLength + length + 1 > kLineBufferSize - 1) flushBuffer();
    std::memcpy(gBuffer + gBufferLength, line, size_t(length));
    gBufferLength += length;
}

// Class 0's name as it stands in its record (up to 8 characters, not always terminated).
void className(char* out) {
    // Nine zeroed bytes guarantee a terminator behind a name that fills all eight characters, and
    // leave an empty name when class 0 does not exist.
    std::memset(out, 0, 9);
    if (const MemClass* c = MEMCLASS_get(0)) std::memcpy(out, c->name, 8);
}

void record(const MemHookInfo* info, bool allocation) {
    if (!gOn.load(std::memory_order_acquire) || !info || !info->header) return;
    MemType memtype = info->memtype;
    // Only an allocation can carry 0 for "the default memtype"; a release is judged by the memtype
    // as given.
    if (allocation && memtype == 0) memtype = MEM_defaultmemtype;
    if ((memtype & MEMTYPE_CLASSMASK) != 0) return;
    char name[kNameLength + 1];
    MEMLOG_blockname(info->name, name, sizeof name);
    char cls[9];
    className(cls);
    std::lock_guard<std::recursive_mutex> lock(gLock);
    // Tested again under the lock, since MEMLOG_end or MEMLOG_reset may have switched the log off
    // while this thread was waiting.
    if (!gOn.load(std::memory_order_relaxed)) return;
    // Counted before the row is formatted, so the total stays right even when the row itself is
    // dropped for its length.
    gTotal += allocation ? info->span : -info->span;
    char line[kMaxLine];
    // snprintf returns the length the whole row would need, which is how a row cut at 255
    // characters is recognised below.
    const int length = std::snprintf(
        line, sizeof line, "%s,%s,%p,%i,%s,%i,%i\n", allocation ? "ALLOC" : "FREE", name,
        static_cast<void*>(info->header), info->span, cls, int(TIMER_getcount()), int(gTotal));
    if (length < 0 || length >= kMaxLine) return; // rows that do not fit are dropped
    append(line);
}

void afterAlloc(MemHookInfo* info) {
    record(info, true);
}

// Every released block is cleared before it goes back to its class, log or no log.
void beforeFree(MemHookInfo* info) {
    // The test for a positive size keeps a negative one from turning into a huge size_t.
    if (info && info->data && info->size > 0) std::memset(info->data, 0, size_t(info->size));
    record(info, false);
}

void afterFree(MemHookInfo*) {}

// Its address also serves as a mark: MEMLOG_reset compares MEM_outofmemory with it before clearing
// the callback.
int outOfMemory(const char* name, int size, MemType memtype) {
    return MEMLOG_outofmemory(name, size, memtype);
}

// Whole text to a file: through the file system when it runs, else straight to the host.
void writeReport(const char* fileName, const std::string& text) {
    if (FILESYS_initialised()) {
        int file = 0;
        if (!FILE_open(fileName, FILEMODE_CREATE | FILEMODE_TRUNCATE, FILESYS_PRIORITY_DEFAULT,
                       &file)) {
            std::printf("\n\n\nCannot open %s for writing\n", fileName);
            return;
        }
        FILE_write(file, 0, text.data(), int(text.size()), FILESYS_PRIORITY_DEFAULT);
        FILE_close(file, FILESYS_PRIORITY_DEFAULT);
        return;
    }
    std::FILE* f = std::fopen(fileName, "wb");
    if (!f) {
        std::printf("\n\n\nCannot open %s for writing\n", fileName);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

void addf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void addf(std::string& text, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the full length even when it cut the line, so the append is held to the
    // 511 characters that are really in the buffer.
    if (length > 0) text.append(line, size_t(length < int(sizeof line) ? length : sizeof line - 1));
}

// CRC-16 of bytes that may include a nested class's poisoned headers: copied out raw first.
uint16_t blockCrc(const char* data, int size) {
    // Each chunk's result is passed into the next call, so the checksum carries on across chunks.
    // A 10000-byte block is read as 4096, 4096 and 1808 bytes.
    uint16_t crc = 0xFBEA;
    char chunk[4096];
    for (int done = 0; done < size;) {
        const int n = size - done < int(sizeof chunk) ? size - done : int(sizeof chunk);
        mem_detail::rawCopy(chunk, data + done, size_t(n));
        crc = SYS_crc16(chunk, size_t(n), crc);
        done += n;
    }
    return crc;
}

// The dump of one class in address order, built under the class lock.
std::string dumpText(MemType memtype) {
    using namespace mem_detail;
    std::string text;
    addf(text, "%s,%s,%s,%s,%s,%s,%s\n", "name", "address", "size", "next", "type", "crc",
         "sentinel");
    MemClass* c = classAt(int((memtype ? memtype : MEM_defaultmemtype) & MEMTYPE_CLASSMASK));
    long long totalFree = 0;
    if (c) {
        Region r(c);
        ClassLock lock(c);
        // Each block takes at least one header, so this many steps cover any sound chain, and a
        // damaged one cannot keep the walk going for ever.
        const size_t limit = c->regionSize / MEM_HEADERSIZE + 1;
        uint32_t cur = c->lowSentinel;
        for (size_t n = 0; n < limit && r.contains(r.at(cur), MEM_HEADERSIZE); ++n) {
            char* header = r.at(cur);
            const MemBlockHeader h = readHeader(header);
            const bool high = cur == c->highSentinel;
            // The high sentinel has no block after it, so its span runs to the end of the region;
            // other spans are the distance to the next header's offset.
            const long long span = high ? r.end() - header : (long long)h.next - cur;
            const unsigned long long address =
                (unsigned long long)reinterpret_cast<uintptr_t>(header + MEM_HEADERSIZE);
            if (isSig(h, MEMSIGNATUREFB)) {
                totalFree += span;
                addf(text, "%s,0x%llx,%d,%d,%x,%x\n", "SPACE", address, int(span), int(span),
                     unsigned(h.memtype), 0u);
            } else {
                char stored[kNameLength + 1] = "";
                const char* name = nullptr;
                if (h.memtype & MEMTYPE_NAMED) {
                    // A named block keeps its name behind its data and the class's extra bytes.
                    // The stored size may be damaged, so the position is checked against the
                    // region before it is read.
                    const char* at = header + MEM_HEADERSIZE + h.size + c->extraBytes;
                    if (h.size >= 0 && r.contains(at, 1)) {
                        // Limited by the end of the region and by 127 characters, which leaves one
                        // byte of stored for the terminator.
                        size_t room = size_t(r.end() - at);
                        if (room > kNameLength) room = kNameLength;
                        const size_t length = rawNameLength(at, room);
                        rawCopy(stored, at, length);
                        stored[length] = 0;
                        name = stored;
                    }
                }
                char tag[kNameLength + 1];
                MEMLOG_blockname(name, tag, sizeof tag);
                const bool sentinel = isSig(h, MEMSIGNATURESB);
                uint16_t crc = 0;
                // The checksum is taken only when the header and data fit inside the span;
                // otherwise the column shows 0.
                if (!sentinel && h.size > 0 && span >= MEM_HEADERSIZE + h.size)
                    crc = blockCrc(header + MEM_HEADERSIZE, h.size);
                addf(text, "%s,0x%llx,%d,%d,%x,%x\n", tag, address, sentinel ? 0 : int(h.size),
                     int(span), unsigned(h.memtype), unsigned(crc));
            }
            // Offsets must rise from block to block, so a next that stands still or points back
            // ends the walk.
            if (high || h.next <= cur) break;
            cur = h.next;
        }
    }
    addf(text, "TOTAL FREE MEMORY:,%d,($%x)\n", int(totalFree), unsigned(totalFree));
    return text;
}

const char* buildType() {
    return gOn.load() ? "Buildtype: Release Mem-Logging\n\n" : "Buildtype: Release\n\n";
}

// Turns ticks into display lines. At 1000 ticks per frame, 1500 ticks give 1500 * 263 / 1000 =
// 394. The 64-bit product keeps long times from overflowing.
uint32_t scaled(uint64_t ticks) {
    return uint32_t(ticks * kTargetHsyncs / gTicksPerFrame);
}

std::string profileText() {
    std::string text = buildType();
    addf(text, "Target hsyncs per frame, %d\n\n", kTargetHsyncs);
    addf(text, "Nightrun internally using hsyncs per frame, %d\n\n", int(gTicksPerFrame));
    for (int m = 0; m < NIGHTRUN_MODES; ++m) {
        const NightRunStats& s = gStats[m];
        const uint32_t average = s.frames ? scaled(s.sum / uint32_t(s.frames)) : 0;
        addf(text, "Total Frames %s,%d\nAve,%d\nWorst,%d\nWorst Frame,%d\nBad Frames,%d\n\n",
             kModeNames[m], s.frames, int(average), int(scaled(s.worst)), s.worstFrame,
             s.badFrames);
        text += "HISTOGRAM\n";
        // Buckets 0 to 13 cover 20 display lines each, from 0-19 up to 260-279; the last one,
        // printed after the loop, takes everything from 280 up.
        for (int b = 0; b < kBuckets - 1; ++b)
            addf(text, "%d-%d,%d\n", b * 20, b * 20 + 19, s.histogram[b]);
        addf(text, "%d+,%d\n", (kBuckets - 1) * 20, s.histogram[kBuckets - 1]);
        text += "\n\n";
    }
    return text;
}

std::string timerText() {
    std::string text = buildType();
    // Without a rate the times are divided by 1 and so come out as raw ticks.
    const double rate = gTimerRate ? double(gTimerRate) : 1.0;
    // Reads elapsed directly, so the last finished time is still reported after
    // NIGHTRUN_resetphases, when NIGHTRUN_phaseticks already gives 0.
    addf(text, "Boot to FE loading time, %f\n\n", gPhases[1].elapsed / rate);
    addf(text, "FE to BE loading time, %f\n\n", gPhases[2].elapsed / rate);
    addf(text, "BE to FE loading time, %f\n\n", gPhases[3].elapsed / rate);
    return text;
}

bool validPhase(int phase) {
    return phase >= 0 && phase < int(sizeof gPhases / sizeof gPhases[0]);
}

} // namespace memory_log_detail

void MEMLOG_init(size_t regionSize, void* heap, size_t totalSize, int force) {
    using namespace memory_log_detail;
    (void)regionSize;
    (void)heap;
    bool on = force != 0;
    if (!on) {
        if (std::FILE* marker = std::fopen("DO_MEM", "r")) {
            std::fclose(marker);
            on = true;
        }
    }
    if (on) {
        std::lock_guard<std::recursive_mutex> lock(gLock);
        // A repeated call keeps the open file and its rows, but restarts the total and drops rows
        // still waiting in the buffer.
        if (!gFile) gFile = std::fopen("MEMORY_LOG.csv", "w");
        gTotal = 0;
        gBufferLength = 0;
        if (gFile && totalSize != 0) {
            std::fprintf(gFile, "%s,%s,%p,%i,%i,%i\n", "SIZE", "total", static_cast<void*>(nullptr),
                         int(totalSize), int(TIMER_getcount()), int(totalSize));
            std::fflush(gFile);
        }
        gOn.store(gFile != nullptr, std::memory_order_release);
    }
    // Installed with the log off as well, because the clearing of released blocks depends on the
    // beforeFree hook.
    MEM_outofmemory = &outOfMemory;
    MEM_sethooks(nullptr, &afterAlloc, &beforeFree, &afterFree);
    gHooksInstalled = true;
}

bool MEMLOG_ison() {
    using namespace memory_log_detail;
    return gOn.load(std::memory_order_acquire);
}

void MEMLOG_label(const char* text) {
    using namespace memory_log_detail;
    if (!MEMLOG_ison()) return;
    std::lock_guard<std::recursive_mutex> lock(gLock);
    if (!gFile) return;
    // Goes past gBuffer, so a label can stand in the file before rows recorded earlier; the tick
    // column tells the real order.
    std::fprintf(gFile, "LABEL,%i,%s\n", int(TIMER_getcount()), text ? text : "");
    std::fflush(gFile);
}

void MEMLOG_write(const char* text) {
    using namespace memory_log_detail;
    // Does not ask gOn, so text can still be added after MEMLOG_end as long as the file is open.
    std::lock_guard<std::recursive_mutex> lock(gLock);
    if (!gFile || !text) return;
    std::fputs(text, gFile);
    std::fflush(gFile);
}

void MEMLOG_end() {
    using namespace memory_log_detail;
    if (!MEMLOG_ison()) return;
    std::lock_guard<std::recursive_mutex> lock(gLock);
    // Must come before gOn is cleared, or MEMLOG_label would return without writing. The rows
    // flushed next land behind this label.
    MEMLOG_label("EndOfRun");
    flushBuffer();
    gOn.store(false, std::memory_order_release);
}

int MEMLOG_outofmemory(const char* name, int size, uint32_t) {
    using namespace memory_log_detail;
    // Ending the log first brings the waiting rows into the file before the failure is reported.
    // On a later failure the log is already off and this does nothing.
    MEMLOG_end();
    PRINT_channel(PRINT_CHANNEL_ALERT, "\nERROR\nOut of memory allocating: %s, size: %i\n\n",
                  name ? name : "", size);
    return 0;
}

void MEMLOG_writeDump(const char* fileName) {
    using namespace memory_log_detail;
    if (!fileName) return;
    writeReport(fileName, dumpText(MEM_defaultmemtype));
}

void MEMLOG_reset() {
    using namespace memory_log_detail;
    std::lock_guard<std::recursive_mutex> lock(gLock);
    gOn.store(false);
    if (gFile) std::fclose(gFile);
    gFile = nullptr;
    gTotal = 0;
    gBufferLength = 0;
    if (gHooksInstalled) {
        MEM_sethooks(nullptr, nullptr, nullptr, nullptr);
        // Cleared only while it is still this module's own callback, so one installed by other
        // code since then stays.
        if (MEM_outofmemory == &outOfMemory) MEM_outofmemory = nullptr;
        gHooksInstalled = false;
    }
}

void NIGHTRUN_init(uint32_t timerRate) {
    using namespace memory_log_detail;
    std::memset(gStats, 0, sizeof gStats);
    std::memset(gPhases, 0, sizeof gPhases);
    gMode = NIGHTRUN_FE;
    gTimerRate = timerRate;
    // A rate below 60 ticks per second still counts one tick per frame.
    gTicksPerFrame = timerRate / 60 ? timerRate / 60 : 1;
}

void NIGHTRUN_setmode(int mode) {
    using namespace memory_log_detail;
    gMode = mode;
}

void NIGHTRUN_record(uint32_t ticks) {
    using namespace memory_log_detail;
    int mode = gMode;
    // Redirects this frame only; gMode keeps NIGHTRUN_NIS, so counting returns there once the
    // query gives 0.
    if (mode == NIGHTRUN_NIS && gCutsceneQuery && gCutsceneQuery()) mode = NIGHTRUN_LOADING;
    if (mode < 0 || mode >= NIGHTRUN_MODES) return;
    NightRunStats& s = gStats[mode];
    // The first frame of each mode is counted, but its time is left out of the sum, the worst
    // frame and the histogram.
    if (s.frames == 0) {
        s.frames = 1;
        return;
    }
    s.sum += ticks;
    s.frames += 1;
    if (ticks > gTicksPerFrame) s.badFrames += 1;
    if (ticks > s.worst) {
        s.worst = ticks;
        // Counts from zero: the second frame recorded in a mode has index 1.
        s.worstFrame = s.frames - 1;
    }
    // With 1000 ticks per frame, a frame of 1000 ticks is 263 lines and falls in bucket 13; one of
    // 2000 ticks is 526 lines, which would be bucket 26 and is held to bucket 14.
    uint64_t bucket = (uint64_t(ticks) * kTargetHsyncs / gTicksPerFrame) / 20;
    s.histogram[bucket < kBuckets - 1 ? bucket : kBuckets - 1] += 1;
}

void NIGHTRUN_startphase(int phase) {
    using namespace memory_log_detail;
    if (!validPhase(phase) || gPhases[phase].started) return;
    gPhases[phase].started = true;
    gPhases[phase].stopped = false;
    gPhases[phase].start = TIMER_getcount();
}

void NIGHTRUN_endphase(int phase) {
    using namespace memory_log_detail;
    if (!validPhase(phase)) return;
    PhaseTimer& t = gPhases[phase];
    if (!t.started || t.stopped) return;
    // Unsigned subtraction still gives the right time when the counter wraps round once between
    // start and end.
    t.elapsed = TIMER_getcount() - t.start;
    t.stopped = true;
}

void NIGHTRUN_resetphases() {
    using namespace memory_log_detail;
    // Running timers are left alone, so a phase that spans the reset still gets its full time.
    for (PhaseTimer& t : gPhases)
        if (t.stopped) t.started = t.stopped = false;
}

void NIGHTRUN_report() {
    using namespace memory_log_detail;
    SettingsDatabase& db = SettingsDatabase::Instance();
    // GetInt gives 0 for an absent key, and 0 asks for the memory dump, so presence has to be
    // tested first. The timer setting below needs no such test because only 1 counts there.
    if (db.Exists("DUMP_FRAMERATE_INFO")) {
        const int frameInfo = db.GetInt("DUMP_FRAMERATE_INFO");
        if (frameInfo == 0 || frameInfo == 1) MEMLOG_writeDump("mem_out.csv");
        if (frameInfo == 1) writeReport("prof_out.csv", profileText());
    }
    if (db.GetInt("DUMP_TIMER_INFO") == 1) writeReport("TimerMetrics.csv", timerText());
}

const NightRunStats* NIGHTRUN_getstats(int mode) {
    using namespace memory_log_detail;
    return mode >= 0 && mode < NIGHTRUN_MODES ? &gStats[mode] : nullptr;
}

uint32_t NIGHTRUN_phaseticks(int phase) {
    using namespace memory_log_detail;
    return validPhase(phase) && gPhases[phase].stopped ? gPhases[phase].elapsed : 0;
}

void NIGHTRUN_setcutscenequery(int (*query)()) {
    using namespace memory_log_detail;
    gCutsceneQuery = query;
}
