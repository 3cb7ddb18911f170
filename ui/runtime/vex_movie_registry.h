// The movie registry: every movie the runtime has been asked for, by name, with a reference count
// and a load state, and the requests to attach a movie to a level or sprite once it and the
// movies it imports from are ready. Loading is asynchronous: the host opens the movie's files
// (slot 8) and hands the image back through OnLoaded.
#pragma once
#include "ui/values/qv_string.h"

#include <cstddef>
#include <cstdint>

class VexCIH;
class VexMovieDef;
class VexValue;

class VexMovieEntry {
  public:
    enum State : int {
        kRequested = 1,
        kLoading = 2, // the host is opening it
        kLoaded = 3,  // loaded, waiting for its imports
        kReady = 4,
        kFailed = 5, // the open failed; a new request opens it again
    };
    int AddRef() { return ++refCount_; }
    // At 0 the entry is destroyed.
    int Release();
    int RefCount() const { return refCount_; }
    const QVStringC& Name() const { return name_; }
    int State() const { return state_; }
    const VexMovieDef* Movie() const { return movie_; }

  private:
    friend struct VexMovieRegistryAccess;
    friend void VEX_destroyMovieEntry(VexMovieEntry* entry);
    int refCount_ = 0;
    QVStringC name_;
    int state_ = kRequested;
    uint8_t* image_ = nullptr;
    VexMovieDef* movie_ = nullptr;
    void* buffer_ = nullptr;
    VexMovieEntry* next_ = nullptr; // registry order
    bool inRegistry_ = false;
};

// Unlinks the entry, unloads its image and gives its buffer back to the host (slot 9).
void VEX_destroyMovieEntry(VexMovieEntry* entry);

namespace VexMovieRegistry {
// Movie names are plain names: at most this long, without backslashes, drive colons, ".." or
// control characters (they name files the host looks up); "/" only parts two folder names.
constexpr size_t kMaxNameLength = 255;
bool IsPlainName(const char* name);

// The empty registry and request list; registers the requests as a collector root provider.
void Create();
// Frees the request list and unloads every movie.
void Destroy();

// Counted references (null when none).
VexMovieEntry* Find(const char* name);
VexMovieEntry* FindReady(const char* name);
VexMovieEntry* FindOrAdd(const char* name);
int Count();

// Behind VEX_loadMovie: empties the target that the path names from level 0's root and asks for
// the movie to be attached to it; an empty name only empties it. A name that is not plain is
// refused with a trace line.
void LoadInto(const char* name, const char* targetPath);
// Called by the host when the open it started has finished: the image (a 4-byte aligned cage
// block of imageSize bytes), the constant table (handed back to slot 10 at once) and the host's
// buffer (handed back to slot 9 when the entry goes). A null image is a failed open. An answer
// for an entry that has gone (the runtime shut down meanwhile) is refused and its buffers are
// handed back at once.
void OnLoaded(VexMovieEntry* entry, uint8_t* image, uint32_t imageSize, const uint8_t* table,
              size_t tableSize, void* constTable, void* buffer);
// Opens requested movies and readies loaded ones whose imports are ready.
void Pump();
// Pump, then attaches the newly ready movies to the targets that wait for them.
void Update();
void Unload(const char* name);
void UnloadAll();
// Drops the request that names the target (it is going away).
void CancelRequest(VexCIH* target);
int RequestCount();
// Stores a counted reference to at most `capacity` entries, in registry order; returns how many
// entries there are (the caller sizes its array with Count()).
int RetainAll(VexMovieEntry** slots, int capacity);
} // namespace VexMovieRegistry
