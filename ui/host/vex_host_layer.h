// The runtime's host layer: a default for every host callback, working on the core library's
// files and clocks, the image library's shape files, the graphics library's model objects and
// the sound library's banks. The UI host starts it once the graphics device exists, installs
// its table (then replaces the slots it wants its own way), and every frame calls UpdateTimer
// and PollMovieLoads.
//
// Movies are opened asynchronously from the archive "<data prefix><name>.big": its members
// "<base>.vex" (the movie image), "<base>.const" (the constant table), "<base>.o" (the shape
// models), "<base>.fsh" (the bitmaps), "<base>.asf" and "<base>_lut" (the sounds and the table
// that maps sound characters to samples), where <base> is the name after its last slash.
#pragma once
#include <cstddef>
#include <cstdint>

struct VexUserFunctions;
class VexMovieEntry;
namespace QVGL {
class ViewPort;
}

struct VexHostLayerConfig {
    int hostRecords = 16;     // open movie archives at once
    int textSlots = 128;      // text renderings at once
    int deferredBuffers = 64; // archive buffers waiting one frame to be freed
};

constexpr int kVexMaxFonts = 16;
// The UI fonts, held in memory by the UI host for as long as the host layer runs.
// A movie's font name finds the font whose family name it is, else the font given that name
// here, else font 0.
struct VexFontTable {
    int count = 0;
    const void* data[kVexMaxFonts] = {};
    size_t size[kVexMaxFonts] = {};
    const char* alias[kVexMaxFonts] = {};
};

constexpr int kVexMovieLoadSlots = 32;

// The process-wide callback table the host layer fills (defaults in every slot it defines).
VexUserFunctions* VexHostLayer_table();
// Fills the defaults into a table of the caller's.
void VexHostLayer_fillDefaults(VexUserFunctions* table);

// Keeps the arguments, fills the default callbacks when the table's memory slots are empty and
// installs the table when no other is installed, and makes the host records, text slots and
// the deferred-buffer list. Movies load whether or not fonts are given; without fonts text
// fields get no rendering. False (with a trace line) when memory runs out or it already runs.
bool StartHostLayer(QVGL::ViewPort* viewport, void* renderContext, const char* dataPrefix,
                    const VexFontTable* fonts, const VexHostLayerConfig& config);
// Cancels the loads in flight, releases what the host layer made and uninstalls its table.
void StopHostLayer();
bool VexHostLayer_isRunning();
const char* VexHostLayer_dataPrefix();
// Plays a movie's sound (as the GetSound slot hands it out) at a volume of 0..127 (held to it);
// the PlaySound slot's default plays at 127.
void VexHostLayer_playSound(const void* sound, int volume);

// The memory types of the whole-archive loads and of the unpacked archive blocks.
void VexHostLayer_setMemTypes(int loadMemType, int bufferMemType);

// Once a frame: hands every finished archive load to the runtime.
void PollMovieLoads();
// Hands a movie archive already in memory to the runtime as the answer to the open of the entry
// (which drops the count the open took): opened under the base name, unpacked first when owned
// (then the record frees it when the movie goes; otherwise the caller keeps it alive). A null or
// damaged archive is a failed open. True when the movie image was found.
bool VexHostLayer_deliver(VexMovieEntry* entry, void* buffer, size_t bytes, const char* name,
                          bool owned);
// Loads in flight.
int VexHostLayer_loadsInFlight();

// The frame clock: UpdateTimer frees the buffers of movies closed since the last call and
// returns the milliseconds since it was last called (StartTimer starts it).
void StartTimer();
uint32_t UpdateTimer();
uint64_t VexHostLayer_totalMs();
// The clock the timer reads (tests inject one); null: the processor's performance counter.
void VexHostLayer_setClock(uint64_t (*counter)(), uint64_t frequency);

// Opens an archive image already in memory as a movie's host record (not owning the buffer):
// the movie image copied into a cage block, the constant table inside the buffer. Null with a
// trace line when no host record is free or the archive is damaged; a missing movie image
// gives a record with a null image.
struct VexMovieHostRecord;
VexMovieHostRecord* OpenMovieFiles(void* buffer, size_t size, const char* name, uint8_t** image,
                                   uint32_t* imageSize, const uint8_t** constants,
                                   size_t* constantsSize);
// Slot 9: closes the record (its buffer is freed at the next UpdateTimer).
void CloseMovie(void* record);
// The base name a record was opened under, or null.
const char* VexHostLayer_recordName(const void* record);
int VexHostLayer_openRecords();
