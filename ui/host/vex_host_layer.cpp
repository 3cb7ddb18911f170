/*
 * Backs the UI runtime's function table with the engine's own services: files, archives, models,
 * bitmaps, sounds, time and tracing. A movie open takes a load slot and starts an asynchronous
 * read; PollMovieLoads collects finished reads and passes them to VexHostLayer_deliver, which
 * unpacks the archive, has OpenMovieFiles split it into a host record, and reports to the movie
 * registry. The runtime later hands that record back as the handle for sounds, bitmaps and shape
 * models, until CloseMovie returns it. Everything shares the one state g_hl, without a lock in
 * this code. Start must come before opens, and both PollMovieLoads and UpdateTimer need calling
 * regularly: the first completes loads, the second frees closed archives.
 */
#include "ui/host/vex_host_layer.h"

#include "platform/error.h"

#include "gfx/core/cage.h"
#include "gfx/device/viewport.h"
#include "gfx/model/model.h"
#include "gfx/object/dynamic_loader.h"
#include "image/shape.h"
#include "platform/async_file.h"
#include "platform/big_archive.h"
#include "platform/cpu.h"
#include "platform/file.h"
#include "platform/file_device.h"
#include "platform/packed_data.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_voice.h"
#include "system/data_paths.h"
#include "ui/host/vex_host_draw.h"
#include "ui/runtime/vex_api.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/values/vex_host.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

// The per-movie host record: the archive, the movie image copied into the cage, the models,
// bitmaps and sounds of its characters.
struct VexMovieHostRecord {
    // A slot is free exactly when this is false; HlRecord refuses handles to free slots.
    bool inUse = false;
    void* buffer = nullptr; // the archive
    size_t bufferSize = 0;
    // Decides whether closing the record queues the archive to be freed or leaves it to the caller
    // that delivered it.
    bool ownsBuffer = false;
    char name[128] = {};
    // The runtime gets this same pointer as the movie image, so it stays valid only until the
    // record closes.
    uint8_t* image = nullptr;     // cage copy of the movie image
    uint8_t* constants = nullptr; // aligned copy of the constant table
    uint8_t* models = nullptr;    // 128-aligned cage copy of the model object
    QVGL::DynamicLoader* modelSet = nullptr;
    uint8_t* bitmaps = nullptr; // the shape file inside the archive, checked
    size_t bitmapsSize = 0;
    // -1 means no registered bank; the sound table is then not loaded either.
    int soundBank = -1;
    uint8_t* soundTable = nullptr; // own copy: the handles point into it
    uint32_t soundCount = 0;
};

namespace {

// An entry is three 4-byte words: the bank, filled in at lookup, then the character number and the
// sample within the bank, both little-endian. Entries start after an 8-byte header whose second
// word is their count.
constexpr uint32_t kSoundEntryBytes = 12;
// Models of one movie are numbered by their shape characters, at most this many.
constexpr int kMaxMovieModels = 512;

// One asynchronous archive read, from HlOpenMovie until PollMovieLoads or StopHostLayer answers
// its entry through the registry.
struct MovieLoadSlot {
    bool inUse = false;
    VexMovieEntry* entry = nullptr;
    AsyncRequest request = 0;
    // The name without its folders, as the archive's members are looked up by it.
    char name[128] = {};
};

// All of the layer's state. StopHostLayer replaces it with a fresh one, so the defaults here are
// also the state after a stop.
struct HostLayerState {
    bool running = false;
    QVGL::ViewPort* viewport = nullptr;
    void* renderContext = nullptr;
    std::string dataPrefix;
    VexHostLayerConfig config;
    VexMovieHostRecord* records = nullptr;
    // Archives of closed movies waiting for the next UpdateTimer; config.deferredBuffers is the
    // capacity and deferredCount the number held, oldest first.
    void** deferredBuffers = nullptr;
    int deferredCount = 0;
    MovieLoadSlot loads[kVexMovieLoadSlots];
    // True when start found no table installed and put in its own; stop takes a table out only in
    // that case.
    bool installedTable = false;
    int loadMemType = 0;
    int bufferMemType = 0;
    // Null selects the system's performance counter; frequency is used only together with a
    // counter set here.
    uint64_t (*counter)() = nullptr;
    uint64_t frequency = 0;
    uint64_t lastCount = 0;
    uint64_t totalMs = 0;
    // One text for all custom controls, so two controls with different properties drawn in turn
    // are traced each time.
    std::string lastCustomProperties;
};
HostLayerState g_hl;
VexUserFunctions g_hlTable{};

void HlTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so a message longer than 4095 characters is cut, and writes it to
// stderr without adding a newline: callers end their own lines.
void HlTrace(const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, stderr);
}

// A request for zero bytes still gets one byte, so null means only that memory ran out.
void* HlAllocate(size_t size) {
    return std::malloc(size ? size : 1);
}
void HlFree(void* block) {
    std::free(block);
}
// The size is not needed, as the block came from malloc, which keeps track of it.
void HlFreeSized(void* block, size_t) {
    std::free(block);
}

// The frame's background colour becomes the viewport's clear colour; with no viewport there is
// nothing to set.
void HlFrameCommand(unsigned argb) {
    if (g_hl.viewport) g_hl.viewport->SetClearColour(argb);
}

// A text block the runtime frees with slot 1.
char* HlText(const char* text, size_t length) {
    // The extra byte holds the terminator, since the callers that pass a length may hand over raw
    // file bytes without one.
    auto* block = static_cast<char*>(VexHost_allocate(length + 1));
    if (!block) return nullptr;
    std::memcpy(block, text, length);
    block[length] = 0;
    return block;
}
char* HlText(const char* text) {
    return HlText(text, std::strlen(text));
}

// Serves two slots of the table, ExternalCommand and ExternAssign. It only traces: a host that
// wants to act on commands puts its own function there.
void HlExternalCommand(const char* command, const char* argument) {
    VexHost_trace("external command: %s('%s')\n", command ? command : "", argument ? argument : "");
}

// Writes one code point in one to four bytes. For example 0x20AC falls in the three-byte range and
// gives E2 82 AC: the top 4 bits, then two groups of 6.
void HlAppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// UTF-16 little-endian to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string HlFromUtf16(const uint8_t* bytes, size_t size) {
    std::string out;
    // Steps by whole 16-bit units, so an odd last byte is ignored.
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint32_t c = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < size) {
            const uint32_t low = uint32_t(bytes[i + 2]) | uint32_t(bytes[i + 3]) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half of the pair carries 10 bits. D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600. The extra step skips the low half, which has been used up.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        // A zero unit ends the text, even when more bytes follow.
        if (c == 0) break;
        HlAppendUtf8(out, c);
    }
    return out;
}

// A data file under the data prefix, found along the data search path.
std::string HlDataPath(const std::string& relative) {
    char path[1024];
    DATAFILE_resolveName(path, (g_hl.dataPrefix + relative).c_str(), sizeof path);
    return path;
}

// Returns the file's text in a block the runtime owns. A missing file, or a file system that is
// not up, gives an empty text and not null, so the runtime sees a load without variables.
char* HlLoadVariables(const char* name) {
    const std::string path = HlDataPath(name ? name : "");
    int size = 0;
    auto* data = FILESYS_initialised()
                     ? static_cast<uint8_t*>(FILE_loadsizequiet(path.c_str(), &size, 0))
                     : nullptr;
    if (!data) {
        VexHost_trace("couldn't loadVariables '%s'\n", name ? name : "");
        return HlText("");
    }
    char* text = nullptr;
    const size_t n = size_t(size);
    // The byte order mark picks the encoding: EF BB BF is skipped, FF FE means UTF-16 that has to
    // be converted, and anything else is passed on as it is.
    if (n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        text = HlText(reinterpret_cast<const char*>(data) + 3, n - 3);
    } else if (n >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        const std::string utf8 = HlFromUtf16(data + 2, n - 2);
        text = HlText(utf8.c_str(), utf8.size());
    } else {
        text = HlText(reinterpret_cast<const char*>(data), n);
    }
    // HlText made a copy, so the file's own buffer can go in every case.
    FILESYS_free(data);
    return text;
}

char* HlLoadVariablesEmpty() {
    VexHost_trace("loadVariables: called with NULL parameters\n");
    return HlText("");
}

// Answers the few queries known here; null and unknown requests get an empty text. Each answer is
// a new block for the runtime to free.
char* HlCallNative(const char* request) {
    // The count of 7 takes in the terminator, so this matches the whole word and not just a
    // beginning.
    if (request && std::strncmp(request, "in_vex", 7) == 0) return HlText("1");
    if (request && std::strcmp(request, "gPlatform") == 0) return HlText("PC");
    return HlText("");
}

// Traces the request and sends nothing.
void HlSendVariables(const char* url, const char* target, const char* method, const char* variables,
                     int) {
    VexHost_trace("sendVariables : '%s' at target '%s ----%s ----%s '\n", url ? url : "",
                  target ? target : "", method ? method : "", variables ? variables : "");
}

// Turns a runtime handle into a record, or null when it does not point into the record array or
// its slot is free. The range is checked before inUse is read. A handle kept after its movie
// closed is refused only until another movie takes the slot.
VexMovieHostRecord* HlRecord(void* handle) {
    if (!handle || !g_hl.records) return nullptr;
    auto* record = static_cast<VexMovieHostRecord*>(handle);
    const std::ptrdiff_t at = record - g_hl.records;
    if (at < 0 || at >= g_hl.config.hostRecords || !record->inUse) return nullptr;
    return record;
}

// Put together byte by byte, so the word may lie at any address and the machine's byte order does
// not matter.
uint32_t HlLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Looks the character up in the movie's sound table and returns a pointer to its entry, which
// serves as the sound handle. It points into the record's copy of the table and is valid until the
// movie closes.
void* HlGetSound(void* handle, int character) {
    VexMovieHostRecord* record = HlRecord(handle);
    for (uint32_t i = 0; record && i < record->soundCount; ++i) {
        uint8_t* entry = record->soundTable + 8 + kSoundEntryBytes * i;
        if (int32_t(HlLe32(entry + 4)) != character) continue;
        const uint32_t bank = uint32_t(record->soundBank);
        // The bank id is known only once the bank is registered, so it is written into the entry
        // here, in the machine's own byte order; HlPlayEntry reads it back the same way.
        std::memcpy(entry, &bank, 4);
        return entry;
    }
    VexHost_trace("VexAuxQVGLTUFA(%d): Imported sound not found!\n", 1305);
    return nullptr;
}

void HlPlayEntry(const uint8_t* entry, int volume) {
    int32_t bank = 0;
    std::memcpy(&bank, entry, 4);
    const int sample = int(HlLe32(entry + 8));
    // The bank is checked again at each play, as it may have been released since the handle was
    // given out.
    if (bank < 0 || SND_checkBankId(bank) != 0) {
        VexHost_trace("Vex: sound %d of a bank that is not registered\n", sample);
        return;
    }
    SndPlayParams params{};
    SND_initPlayParams(&params);
    // Volumes are held to 0-127 before narrowing: 200 plays at 127 and -5 at 0, where a plain cast
    // would turn -5 into 251.
    params.volume = uint8_t(volume < 0 ? 0 : volume > 127 ? 127 : volume);
    SND_lock();
    SND_playBankSound(bank, sample, &params);
    SND_unlock();
}

void HlPlaySound(void* sound, const char*) {
    if (sound) HlPlayEntry(static_cast<const uint8_t*>(sound), 127);
}

// Finds the bitmap whose entry name is the character's number. The result points into the archive,
// so it is valid only while the movie is open.
void* HlGetBitmap(void* handle, int character) {
    VexMovieHostRecord* record = HlRecord(handle);
    if (!record || !record->bitmaps) return nullptr;
    const int count = SHAPE_getFshCount(record->bitmaps);
    for (int i = 0; i < count; ++i) {
        uint32_t word = 0;
        SHAPE_getFshEntryName(record->bitmaps, i, &word);
        // Names are four characters with no terminator of their own; the fifth byte supplies it.
        char text[5] = {};
        std::memcpy(text, &word, 4);
        char* end = nullptr;
        const long number = std::strtol(text, &end, 10);
        // Compared as numbers, so "0012" matches character 12. A name that does not begin with a
        // number is passed over, so it cannot match character 0.
        if (end != text && number == character) return SHAPE_getFshEntry(record->bitmaps, i);
    }
    return nullptr;
}

// Models are named by the decimal number of their shape character. Null when the movie has no
// models or none of that name.
void* HlGetShapeGeometry(void* handle, int character) {
    VexMovieHostRecord* record = HlRecord(handle);
    if (!record || !record->modelSet) return nullptr;
    char name[16];
    std::snprintf(name, sizeof name, "%d", character);
    void* model = nullptr;
    return record->modelSet->GetAddr("Model", name, &model) ? model : nullptr;
}

// At link time: every model of the movie that draws the bitmap character gets the bitmap as its
// texture "<character>", and its texture matrix "Matrix::<character>::TextureMatrix" (made for
// texel coordinates) is scaled to the texture, whose sides are powers of two.
void HlBindBitmap(void* handle, int character, void* bitmap) {
    VexMovieHostRecord* record = HlRecord(handle);
    auto* shape = static_cast<ShapeRecord*>(bitmap);
    if (!record || !record->modelSet || !shape) return;
    // The smallest power of two that holds the size, at most 65536: a bitmap 300 wide gets 512, so
    // u is scaled by 1/512.
    auto side = [](int size) {
        int p = 1;
        while (p < size && p < (1 << 16))
            p <<= 1;
        return float(p);
    };
    const float sx = 1.0f / side(SHAPE_width(shape)), sy = 1.0f / side(SHAPE_height(shape));
    char matrixName[48], textureName[16];
    std::snprintf(matrixName, sizeof matrixName, "Matrix::%d::TextureMatrix", character);
    std::snprintf(textureName, sizeof textureName, "%d", character);
    // Which models use the bitmap is not recorded, so each possible number is tried; gaps in the
    // numbering are skipped.
    for (int number = 0; number < kMaxMovieModels; ++number) {
        char modelName[16];
        std::snprintf(modelName, sizeof modelName, "%d", number);
        void* address = nullptr;
        if (!record->modelSet->GetAddr("Model", modelName, &address) || !address) continue;
        auto* model = static_cast<QVGL::Model*>(address);
        const QVGL::ModelObject* objects = model->objects.get();
        // Only the low 28 bits of the field are the count.
        const uint32_t count = model->objectCount & 0x0FFFFFFFu;
        for (uint32_t i = 0; objects && i < count; ++i) {
            const char* name = objects[i].name.get();
            void* data = objects[i].object.get();
            if (!name || !data || std::strcmp(name, matrixName) != 0) continue;
            // Row vectors: scaling the result's u and v scales the first two columns.
            float m[16];
            std::memcpy(m, data, sizeof m);
            for (int row = 0; row < 4; ++row) {
                m[row * 4 + 0] *= sx;
                m[row * 4 + 1] *= sy;
            }
            // The matrix is changed in place in the cage copy of the models. Binding the same
            // character twice would scale it twice, so this must run once for each load of the
            // movie.
            std::memcpy(data, m, sizeof m);
        }
        model->ReplaceTexture(textureName, shape);
    }
}

// Fills eight integers: seconds, minutes, hours, weekday, day of the month, month, full year and
// milliseconds. Weekday (Sunday first) and month count from 0, the day from 1. The caller provides
// room for all eight.
void HlDateTime(int32_t* out, int local) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t seconds = now.tv_sec;
    struct tm t {};
    if (local)
        localtime_r(&seconds, &t);
    else
        gmtime_r(&seconds, &t);
    const int32_t values[8] = {
        t.tm_sec,  t.tm_min, t.tm_hour,        t.tm_wday,
        t.tm_mday, t.tm_mon, t.tm_year + 1900, int32_t(now.tv_nsec / 1000000)};
    std::memcpy(out, values, sizeof values);
}

// The size of the movie's archive file on disk, for level 0 only; other levels, a missing file and
// a file system that is not up give 0.
int32_t HlBytesTotal(const char* name, int level) {
    VexHost_trace("getBytesTotal - '%s' '%d\n", name ? name : "", level);
    if (level != 0 || !name || !FILESYS_initialised()) return 0;
    const std::string path = HlDataPath(std::string(name) + ".big");
    const int size = FILE_sizequiet(path.c_str());
    return size > 0 ? size : 0;
}

int32_t HlBytesLoaded(const char* name, int level) {
    VexHost_trace("getBytesLoaded - '%s' '%d\n", name ? name : "", level);
    return 0;
}

// The part after the last slash of either kind: "menus/main" gives "main". The result points into
// the name passed in.
const char* HlBaseName(const char* name) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// Starts the read of a movie's archive and returns at once; the entry is answered later through
// PollMovieLoads. A refused open is answered here with a failed load, so that the entry is not
// left waiting.
void HlOpenMovie(const char* name, VexMovieEntry* entry) {
    const char* base = HlBaseName(name ? name : "");
    MovieLoadSlot* slot = nullptr;
    for (MovieLoadSlot& s : g_hl.loads)
        if (!s.inUse) {
            slot = &s;
            break;
        }
    const bool canLoad = g_hl.running && ASYNCFILE_initialised();
    if (!slot || !canLoad || std::strlen(base) >= sizeof slot->name) {
        // Refused: the runtime sees a failed load (and may ask again later).
        if (!canLoad)
            VexHost_trace("couldn't load '%s': the file system is not running\n", base);
        else if (!slot)
            VexHost_trace("couldn't load '%s': %d loads already in flight\n", base,
                          kVexMovieLoadSlots);
        else
            VexHost_trace("couldn't load '%s': the name is too long\n", base);
        VexMovieRegistry::OnLoaded(entry, nullptr, 0, nullptr, 0, nullptr, nullptr);
        return;
    }
    // Found along the data search path, as every data file is.
    const std::string path = HlDataPath(std::string(name) + ".big");
    // The slot keeps the count the runtime took for the open; OnLoaded drops it.
    slot->entry = entry;
    std::snprintf(slot->name, sizeof slot->name, "%s", base);
    slot->request = ASYNCFILE_load(path.c_str(), g_hl.loadMemType);
    slot->inUse = true;
}

// The archive a load delivered, unpacked when it holds packed data; null when damaged.
void* HlUnpack(void* buffer, size_t* size, const char* name) {
    // Zero means the data is not packed, and the buffer is handed back as it came.
    const uint32_t unpacked = PACK_getsizechecked(buffer, *size);
    if (unpacked == 0) return buffer;
    const std::string blockName = std::string("GUI::") + name;
    void* block = FILESYS_allocate(blockName.c_str(), unpacked, g_hl.bufferMemType);
    uint32_t out = 0, used = 0;
    const int error =
        block ? PACK_decodechecked(block, unpacked, buffer, *size, &out, &used) : PACK_OK;
    // The packed buffer is no longer needed whether decoding worked or not, so on a null result
    // the caller has nothing left to free.
    FILESYS_free(buffer);
    if (!block || error != PACK_OK) {
        VexHost_trace("couldn't load '%s': %s\n", name,
                      block ? PACK_errortext(error) : "out of memory");
        if (block) FILESYS_free(block);
        return nullptr;
    }
    *size = out;
    return block;
}

// Archives are not freed at close but kept until the next UpdateTimer, so pointers into them, such
// as bitmaps, outlive the close for a short while.
void HlDeferBuffer(void* buffer) {
    if (!buffer) return;
    if (g_hl.deferredCount < g_hl.config.deferredBuffers) {
        g_hl.deferredBuffers[g_hl.deferredCount++] = buffer;
        return;
    }
    // The list is full: free the oldest now (it has waited longest) and keep this one.
    FILESYS_free(g_hl.deferredBuffers[0]);
    // With room for three and A, B, C waiting, adding D frees A and leaves B, C, D, so the order
    // stays oldest first.
    std::memmove(g_hl.deferredBuffers, g_hl.deferredBuffers + 1,
                 sizeof(void*) * size_t(g_hl.deferredCount - 1));
    g_hl.deferredBuffers[g_hl.deferredCount - 1] = buffer;
}

void HlFreeDeferred() {
    for (int i = 0; i < g_hl.deferredCount; ++i)
        FILESYS_free(g_hl.deferredBuffers[i]);
    g_hl.deferredCount = 0;
}

uint64_t HlCounter() {
    return g_hl.counter ? g_hl.counter() : SYS_perfcounter();
}

// A clip that draws itself has nothing of its own to draw here: the host's hooks draw custom
// controls. A change of its properties is traced.
void HlRenderCustomControl(const char* type, const char* target, const float*,
                           const char* properties) {
    std::string& last = g_hl.lastCustomProperties;
    if (last == (properties ? properties : "")) return;
    last = properties ? properties : "";
    VexHost_trace("custom control render: '%s' at target '%s' with properties as %s\n",
                  type ? type : "", target ? target : "", last.c_str());
}

// Sets the table's entries to this layer's functions. OpenMovieFiles compares the installed
// GetSound with HlGetSound to decide whether to register sound banks, so a host that replaces that
// entry also takes over the sounds.
void HlFillDefaults(VexUserFunctions* t) {
    t->Allocate = HlAllocate;
    t->Free = HlFree;
    t->FreeSized = HlFreeSized;
    t->FrameCommandHook = HlFrameCommand;
    t->Trace = HlTrace;
    t->OpenMovie = HlOpenMovie;
    t->FreeMovieBuffer = CloseMovie;
    t->ReleaseConstTable = nullptr; // the table lives inside the archive
    t->ExternalCommand = HlExternalCommand;
    t->LoadVariables = HlLoadVariables;
    t->LoadVariablesNoUrl = HlLoadVariablesEmpty;
    t->ExternAssign = HlExternalCommand;
    t->NativeCall = HlCallNative;
    t->SendVariables = HlSendVariables;
    t->CreateTextRendering = CreateTextRendering;
    t->ReleaseTextRendering = ReleaseTextRendering;
    t->DrawTextRendering = DrawTextRendering;
    t->GetSound = HlGetSound;
    t->PlaySound = HlPlaySound;
    t->GetBitmap = HlGetBitmap;
    t->BindBitmap = HlBindBitmap;
    t->GetShapeGeometry = HlGetShapeGeometry;
    t->RenderCustomControl = HlRenderCustomControl;
    t->DateTime = HlDateTime;
    t->GetBytesTotal = HlBytesTotal;
    t->GetBytesLoaded = HlBytesLoaded;
}

// Gives back what the record holds and frees its slot. Users go before what they use: the loader
// is unloaded before its model memory is freed, and voices are stopped before their bank is
// released.
void HlCloseRecord(VexMovieHostRecord* record) {
    if (record->modelSet) {
        record->modelSet->Unload();
        QVGL::DynamicLoader::Destroy(record->modelSet);
    }
    if (record->models) CAGE_free(record->models);
    if (record->image) CAGE_free(record->image);
    if (record->soundBank >= 0) {
        SND_stopBankVoices(record->soundBank);
        SND_releaseBank(record->soundBank);
    }
    std::free(record->soundTable);
    std::free(record->constants);
    // Taken out before the reset wipes the record; the archive is queued last, once the bank that
    // was registered from it has been released.
    void* buffer = record->ownsBuffer ? record->buffer : nullptr;
    *record = VexMovieHostRecord();
    HlDeferBuffer(buffer);
}

} // namespace

// A host can change entries before the start. It should call VexHostLayer_fillDefaults first,
// because start fills the table only while Allocate or Free is unset, and doing so overwrites the
// other entries too.
VexUserFunctions* VexHostLayer_table() {
    return &g_hlTable;
}

void VexHostLayer_fillDefaults(VexUserFunctions* table) {
    if (table) HlFillDefaults(table);
}

// Returns false, with the layer not running, when it is already up, the configuration has a count
// below one, or memory or the drawing side fails. The clock and memory types set beforehand are
// kept.
bool StartHostLayer(QVGL::ViewPort* viewport, void* renderContext, const char* dataPrefix,
                    const VexFontTable* fonts, const VexHostLayerConfig& config) {
    if (g_hl.running) {
        VexHost_trace("Vex: the host layer is already running\n");
        return false;
    }
    if (config.hostRecords < 1 || config.textSlots < 1 || config.deferredBuffers < 1) {
        VexHost_trace("Vex: host layer configuration without records, text slots or buffers\n");
        return false;
    }
    if (!g_hlTable.Allocate || !g_hlTable.Free) HlFillDefaults(&g_hlTable);
    g_hl.viewport = viewport;
    g_hl.renderContext = renderContext;
    g_hl.dataPrefix = dataPrefix ? dataPrefix : "";
    g_hl.config = config;
    g_hl.records = new (std::nothrow) VexMovieHostRecord[size_t(config.hostRecords)];
    g_hl.deferredBuffers =
        static_cast<void**>(std::calloc(size_t(config.deferredBuffers), sizeof(void*)));
    g_hl.deferredCount = 0;
    g_hl.lastCustomProperties.clear();
    for (MovieLoadSlot& slot : g_hl.loads)
        slot = MovieLoadSlot();
    // The drawing side is started only once both arrays exist. Either may be null in the cleanup,
    // which delete[] and free accept.
    if (!g_hl.records || !g_hl.deferredBuffers ||
        !VexHostDraw_start(viewport, fonts, config.textSlots)) {
        delete[] g_hl.records;
        std::free(g_hl.deferredBuffers);
        g_hl.records = nullptr;
        g_hl.deferredBuffers = nullptr;
        VexHost_trace("Vex: the host layer could not start\n");
        return false;
    }
    VEX_setDrawHost(VexHostDraw_host());
    // A table the host installed earlier stays in place; this layer's own is used only when there
    // is none.
    g_hl.installedTable = VexHost_table() == nullptr;
    if (g_hl.installedTable) VexHost_install(&g_hlTable);
    g_hl.running = true;
    // Sets the starting count, so that the first UpdateTimer does not include the time before the
    // start.
    StartTimer();
    return true;
}

// Takes the layer down in the reverse direction: loads are cancelled and answered, text is
// released, drawing stops, and only then are the records closed.
void StopHostLayer() {
    if (!g_hl.running) return;
    for (MovieLoadSlot& slot : g_hl.loads) {
        if (!slot.inUse) continue;
        ASYNCFILE_cancel(slot.request);
        void* buffer = nullptr;
        int size = 0;
        // A cancelled read may already have delivered its data, which then belongs to this code
        // and has to be freed.
        if (ASYNCFILE_release(slot.request, &buffer, &size) == 1 && buffer) FILESYS_free(buffer);
        // An entry the runtime dropped meanwhile is recognised and refused there.
        if (slot.entry)
            VexMovieRegistry::OnLoaded(slot.entry, nullptr, 0, nullptr, 0, nullptr, nullptr);
        slot = MovieLoadSlot();
    }
    // Must come before the draw host is removed and stopped, since the renderings belong to the
    // drawing side.
    VEX_releaseTextRenderings();
    VEX_setDrawHost(nullptr);
    VexHostDraw_stop();
    for (int i = 0; i < g_hl.config.hostRecords; ++i)
        if (g_hl.records[i].inUse) HlCloseRecord(&g_hl.records[i]);
    // Closing the records has just queued their archives, so the queue is emptied after that loop
    // and before its array is freed.
    HlFreeDeferred();
    delete[] g_hl.records;
    std::free(g_hl.deferredBuffers);
    if (g_hl.installedTable && VexHost_table() == &g_hlTable) VexHost_install(nullptr);
    // Also clears the clock and the memory types: a host that starts the layer again has to set
    // them again.
    g_hl = HostLayerState();
}

bool VexHostLayer_isRunning() {
    return g_hl.running;
}

// As the table's PlaySound, but with a chosen volume. The sound must be a handle from HlGetSound
// whose movie is still open.
void VexHostLayer_playSound(const void* sound, int volume) {
    if (sound) HlPlayEntry(static_cast<const uint8_t*>(sound), volume);
}

// The pointer is into the live string, so it should not be kept across a start or stop.
const char* VexHostLayer_dataPrefix() {
    return g_hl.dataPrefix.c_str();
}

// Affects loads begun and archives unpacked from now on. The first type is for the file read, the
// second for the unpacked copy.
void VexHostLayer_setMemTypes(int loadMemType, int bufferMemType) {
    g_hl.loadMemType = loadMemType;
    g_hl.bufferMemType = bufferMemType;
}

int VexHostLayer_loadsInFlight() {
    int n = 0;
    for (const MovieLoadSlot& slot : g_hl.loads)
        n += slot.inUse ? 1 : 0;
    return n;
}

// Delivers each finished load. A state of 0 is still running and 1 has data; any other state goes
// on with no buffer and so becomes a failed load.
void PollMovieLoads() {
    for (MovieLoadSlot& slot : g_hl.loads) {
        if (!slot.inUse) continue;
        const int done = ASYNCFILE_isdone(slot.request);
        if (done == 0) continue;
        void* buffer = nullptr;
        int size = 0;
        if (done == 1) ASYNCFILE_release(slot.request, &buffer, &size);
        VexMovieEntry* entry = slot.entry;
        char name[sizeof slot.name];
        std::memcpy(name, slot.name, sizeof name);
        // The slot is cleared before delivery, so an open made by the runtime during the delivery
        // can use it. That is why the entry and the name are copied out first.
        slot = MovieLoadSlot();
        VexHostLayer_deliver(entry, buffer, size > 0 ? size_t(size) : 0, name, true);
    }
}

// Opens an archive already in memory and tells the runtime the result; true when a movie image was
// handed over. With owned set, the buffer is taken over and freed even on failure. Otherwise it is
// used without unpacking and must stay valid while the movie is open, as the bitmaps and the sound
// bank are used in place.
bool VexHostLayer_deliver(VexMovieEntry* entry, void* buffer, size_t bytes, const char* name,
                          bool owned) {
    // An empty file counts as a missing one.
    if (owned && buffer && bytes == 0) {
        FILESYS_free(buffer);
        buffer = nullptr;
    }
    uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    const uint8_t* constants = nullptr;
    size_t constantsSize = 0;
    VexMovieHostRecord* record = nullptr;
    if (!buffer) {
        VexHost_trace("couldn't load '%s'!\n", name);
    } else if (!owned || (buffer = HlUnpack(buffer, &bytes, name)) != nullptr) {
        record =
            OpenMovieFiles(buffer, bytes, name, &image, &imageSize, &constants, &constantsSize);
        if (record)
            record->ownsBuffer = owned;
        else if (owned)
            FILESYS_free(buffer);
    }
    // A screen that cannot be shown is said by name (the trace slot may be empty): a missing,
    // short or damaged archive is never a silent blank.
    if (!image)
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - the screen %s%s.big cannot be read (missing, short or damaged): it "
                      "is not shown\n",
                      g_hl.dataPrefix.c_str(), name ? name : "");
    // A record without a movie image reaches the runtime as a failed load, which hands the
    // record back through slot 9.
    VexMovieRegistry::OnLoaded(entry, image, imageSize, constants, constantsSize, nullptr, record);
    // The runtime may already have handed the record back during OnLoaded; only one still in use
    // is closed here.
    if (record && !image && record->inUse) CloseMovie(record);
    return image != nullptr;
}

// Claims a free record and fills it from the archive's members, found by name plus ending. Parts
// that are missing or damaged are left out, so a record can come back without models, bitmaps,
// sounds or even an image. On null no record was taken, and the buffer is still the caller's.
VexMovieHostRecord* OpenMovieFiles(void* buffer, size_t size, const char* name, uint8_t** image,
                                   uint32_t* imageSize, const uint8_t** constants,
                                   size_t* constantsSize) {
    *image = nullptr;
    *imageSize = 0;
    *constants = nullptr;
    *constantsSize = 0;
    VexMovieHostRecord* record = nullptr;
    for (int i = 0; g_hl.records && i < g_hl.config.hostRecords; ++i)
        if (!g_hl.records[i].inUse) {
            record = &g_hl.records[i];
            break;
        }
    if (!record) {
        VexHost_trace("couldn't load '%s': all %d movie records are in use\n", name,
                      g_hl.config.hostRecords);
        return nullptr;
    }
    BigArchive archive;
    const int error = archive.Open(buffer, size);
    if (error != BIGARCHIVE_OK) {
        VexHost_trace("couldn't load '%s': %s\n", name, BIGARCHIVE_errortext(error));
        return nullptr;
    }
    if (std::strlen(name) >= sizeof record->name) {
        VexHost_trace("couldn't load '%s': the name is too long\n", name);
        return nullptr;
    }
    // Claimed only after all the checks that refuse the movie, so the returns above have nothing
    // to undo.
    record->inUse = true;
    record->buffer = buffer;
    record->bufferSize = size;
    std::snprintf(record->name, sizeof record->name, "%s", name);
    BigArchiveEntry member{};
    // Each call writes its result into the one shared member, so a member's data and size must be
    // used before the next search.
    auto find = [&](const char* ending) {
        const std::string member_name = std::string(name) + ending;
        return archive.Find(member_name.c_str(), &member) && archive.Data(member);
    };
    if (find(".o") && member.size > 0) {
        // Rounded up to a multiple of 128, with the tail left zero: 300 bytes take 384. The loader
        // is still told the real size.
        const size_t rounded = (size_t(member.size) + 127) & ~size_t(127);
        record->models = static_cast<uint8_t*>(CAGE_alloc(rounded, 128));
        if (record->models) {
            std::memset(record->models, 0, rounded);
            std::memcpy(record->models, archive.Data(member), member.size);
            record->modelSet = QVGL::DynamicLoader::Create();
            if (!record->modelSet ||
                !record->modelSet->Load(record->models, member.size, nullptr)) {
                VexHost_trace("Vex: the models of movie '%s' could not be opened\n", name);
                if (record->modelSet) QVGL::DynamicLoader::Destroy(record->modelSet);
                // The cage copy stays in the record and is freed at close; without a loader the
                // lookups simply find no models.
                record->modelSet = nullptr;
            }
        }
    }
    if (find(".fsh")) {
        char why[128] = {};
        auto* data = const_cast<uint8_t*>(archive.Data(member));
        if (SHAPE_checkFsh(data, member.size, why, sizeof why)) {
            // Points into the archive and not at a copy, so the archive must live as long as the
            // record.
            record->bitmaps = data;
            record->bitmapsSize = member.size;
        } else {
            VexHost_trace("Vex: the bitmaps of movie '%s' are damaged: %s\n", name, why);
        }
    }
    const VexUserFunctions* host = VexHost_table();
    // Banks are registered only when the table's lookup is this layer's own, as no other function
    // would read the table kept here.
    if (host && host->GetSound == HlGetSound && find(".asf")) {
        const uint8_t* bank = archive.Data(member);
        const uint32_t bankSize = member.size;
        const char* why = nullptr;
        int id = -1;
        const int checked = SND_checkBank(bank, bankSize, &why);
        // A bank that fails the check is not registered, and the check's code is carried on for
        // the trace. The registration reports success as 8, not 0.
        const int registered = checked == 0 ? SND_registerBank(&id, bank, bankSize) : checked;
        if (registered == 8 && id >= 0)
            record->soundBank = id;
        else
            VexHost_trace("Vex: the sounds of movie '%s' cannot be used: %s (%d)\n", name,
                          why ? why : "the sound library refused the bank", registered);
        if (record->soundBank >= 0 && find("_lut") && member.size >= 8) {
            const uint8_t* table = archive.Data(member);
            const uint32_t count = HlLe32(table + 4);
            // The count is compared with the room after the header by division, so a huge count
            // cannot overflow. In a member of 32 bytes (32 - 8) / 12 = 2 entries fit, and a count
            // of 3 is refused.
            if (count <= (member.size - 8) / kSoundEntryBytes) {
                const size_t bytes = 8 + size_t(count) * kSoundEntryBytes;
                record->soundTable = static_cast<uint8_t*>(std::malloc(bytes));
                if (record->soundTable) {
                    std::memcpy(record->soundTable, table, bytes);
                    record->soundCount = count;
                }
            } else {
                VexHost_trace("Vex: the sound table of movie '%s' is damaged\n", name);
            }
        }
    }
    if (find(".vex") && member.size > 0) {
        *image = static_cast<uint8_t*>(CAGE_alloc(member.size, 16));
        if (*image) {
            std::memcpy(*image, archive.Data(member), member.size);
            *imageSize = member.size;
            record->image = *image;
        }
    }
    if (find(".const")) {
        // The table's items are read as aligned words; members lie anywhere in the archive.
        record->constants = static_cast<uint8_t*>(std::malloc(member.size ? member.size : 1));
        if (record->constants) {
            std::memcpy(record->constants, archive.Data(member), member.size);
            *constants = record->constants;
            *constantsSize = member.size;
        }
    }
    return record;
}

// The table's FreeMovieBuffer. A handle that is null or already closed is ignored.
void CloseMovie(void* handle) {
    VexMovieHostRecord* record = HlRecord(handle);
    if (record) HlCloseRecord(record);
}

// Null for a handle that is not open. The name lies inside the record and is lost when the movie
// closes.
const char* VexHostLayer_recordName(const void* handle) {
    VexMovieHostRecord* record = HlRecord(const_cast<void*>(handle));
    return record ? record->name : nullptr;
}

int VexHostLayer_openRecords() {
    int n = 0;
    for (int i = 0; g_hl.records && i < g_hl.config.hostRecords; ++i)
        n += g_hl.records[i].inUse ? 1 : 0;
    return n;
}

// Should be followed by StartTimer when the layer is running: the last count came from the old
// counter, and a difference between two counters means nothing.
void VexHostLayer_setClock(uint64_t (*counter)(), uint64_t frequency) {
    g_hl.counter = counter;
    g_hl.frequency = frequency;
}

void StartTimer() {
    g_hl.lastCount = HlCounter();
    g_hl.totalMs = 0;
}

// Returns the whole milliseconds since the last call, rounded down: 16,667 ticks at 1,000,000 a
// second give 16. A frequency of 0 gives 0 and avoids the division. It also frees the archives of
// movies closed since the last call.
uint32_t UpdateTimer() {
    HlFreeDeferred();
    const uint64_t now = HlCounter();
    const uint64_t frequency = g_hl.counter ? g_hl.frequency : SYS_perffrequency();
    const uint64_t elapsed = now - g_hl.lastCount;
    g_hl.lastCount = now;
    const uint64_t ms = frequency ? elapsed * 1000 / frequency : 0;
    g_hl.totalMs += ms;
    return uint32_t(ms);
}

// The sum of the values UpdateTimer has returned since StartTimer, so it moves only when
// UpdateTimer is called.
uint64_t VexHostLayer_totalMs() {
    return g_hl.totalMs;
}
