// The audio module registry: the named signals, events and parameters of the registered audio
// project images, the handles that reach them by name, the listeners attached to them and the
// event instances that posts create. Game audio, the sound library's modules and the speech
// library meet here. One recursive mutex guards everything; it is also the sound library's lock.
//
// Audio project image (little-endian):
//   0x00 10 bytes not read; 0x0A u16 signal count; 0x0C u16 event count; 0x0E u16 parameter
//   count; 0x10 u16 module id; 0x12 u16 not read; 0x14..0x27 table addresses and list links
//   (written by the original loader; this registry keeps them in its own records and leaves the
//   image unchanged); from 0x28 the signal entries, then the event entries (12 bytes each:
//   u32 listener head 0, u32 name offset, u16 hash, u16 serial), then the parameter entries
//   (16 bytes: u32 listener head 0, i32 value, u32 name offset, u16 hash, u16 serial). Names are
//   NUL-terminated and lie inside the image.
//
// The registry copies names and values into records of its own at registration, so an image may
// be freed after it is unregistered, and handles into it still only report -3.
#pragma once
#include <cstdint>

enum : int {
    AEMS_OK = 0,
    AEMS_ERR_NO_MEMORY = -1,
    AEMS_ERR_STALE = -3,
    AEMS_ERR_NO_LISTENER = -4,
    AEMS_ERR_NOT_FOUND = -5,
    AEMS_ERR_NO_ENTRY = -6,
    AEMS_ERR_DAMAGED = -8,
};

enum : uint16_t { AEMS_GAME_MODULE_ID = 0x2633 };

// {entry number (0 none), stamp}; a negative stamp is an error code kept in the handle.
struct AudioHandle {
    uint32_t entry = 0;
    int32_t stamp = AEMS_ERR_STALE;
};

struct AemsName {
    const char* name;
    uint16_t moduleId;
    uint16_t hash;
};

// Listeners are called as (what, arguments, context): an event listener gets the event instance
// and the post's arguments; a signal listener gets the fired argument; a parameter listener the
// address of the stored value (int32_t); an argument listener the arguments; a release listener
// the event instance.
using AemsCallback = void (*)(void* what, const void* arguments, void* context);

struct AemsListener {
    AemsListener* next = nullptr;
    AemsListener** back = nullptr; // the previous element's next word, or the list head
    AemsCallback callback = nullptr;
    void* context = nullptr;
};

struct AemsEventInstance {
    uint32_t entry;
    int32_t references;
    AemsListener* argumentListeners;
    AemsListener* releaseListeners;
};

struct AemsAllocator {
    void* (*alloc)(void* self, uint32_t size, uint32_t alignment, int32_t flags) = nullptr;
    void (*free)(void* self, void* block) = nullptr;
    uint32_t (*largestFree)(void* self) = nullptr;
    void* self = nullptr;
};

// The 16-bit name hash that the module builder stores and the game's name tables carry.
uint16_t AEMS_hashName(const char* name);
AemsName AEMS_name(const char* name, uint16_t moduleId = AEMS_GAME_MODULE_ID);

int AEMS_setAllocator(const AemsAllocator* allocator);
int AEMS_getAllocator(AemsAllocator* out);
// Empties the module list, installs the mutex as the sound library's registry lock; 0.
int AEMS_init();
// Forgets every module and entry (the end of audio, or a test's clean start).
void AEMS_shutdown();
int AEMS_lock();
int AEMS_unlock();

// Checks the image (bytes long) and registers it; 0, or -8 with a message for a damaged image.
int AEMS_registerModule(const void* image, uint32_t bytes, const char** message = nullptr);
// Stamps every entry of the image -1 and unlinks it; 0, or -8 when it is not registered.
int AEMS_unregisterModule(const void* image);

int AEMS_findSignal(AudioHandle* handle, const AemsName* name);
int AEMS_findEvent(AudioHandle* handle, const AemsName* name);
int AEMS_findParameter(AudioHandle* handle, const AemsName* name);
int AEMS_findSignalUnlocked(AudioHandle* handle, const AemsName* name);
int AEMS_findEventUnlocked(AudioHandle* handle, const AemsName* name);
int AEMS_findParameterUnlocked(AudioHandle* handle, const AemsName* name);

// The handle check alone (0 when valid).
int AEMS_checkHandle(AudioHandle* handle);

int AEMS_postEvent(AudioHandle* handle, const void* arguments, AemsEventInstance** out);
int AEMS_postEventUnlocked(AudioHandle* handle, const void* arguments, AemsEventInstance** out);
int AEMS_releaseInstance(AemsEventInstance* instance);
int AEMS_releaseInstanceUnlocked(AemsEventInstance* instance);
int AEMS_retainInstance(AemsEventInstance* instance);
int AEMS_dropInstance(AemsEventInstance* instance);
int AEMS_sendInstanceArguments(AemsEventInstance* instance, const void* arguments);
int AEMS_sendInstanceArgumentsUnlocked(AemsEventInstance* instance, const void* arguments);
int AEMS_addReleaseListener(AemsEventInstance* instance, AemsListener* listener);
int AEMS_removeReleaseListener(AemsEventInstance* instance, AemsListener* listener);
int AEMS_addArgumentListener(AemsEventInstance* instance, AemsListener* listener);
int AEMS_removeArgumentListener(AemsEventInstance* instance, AemsListener* listener);
int AEMS_addReleaseListenerUnlocked(AemsEventInstance* instance, AemsListener* listener);
int AEMS_removeReleaseListenerUnlocked(AemsEventInstance* instance, AemsListener* listener);
int AEMS_addArgumentListenerUnlocked(AemsEventInstance* instance, AemsListener* listener);
int AEMS_removeArgumentListenerUnlocked(AemsEventInstance* instance, AemsListener* listener);
int AEMS_getInstanceCount(const AemsEventInstance* instance, int32_t* out);

// Signal and event entries.
int AEMS_addListener(AudioHandle* handle, AemsListener* listener);
int AEMS_addListenerUnlocked(AudioHandle* handle, AemsListener* listener);
int AEMS_removeListener(AudioHandle* handle, AemsListener* listener);
int AEMS_removeListenerUnlocked(AudioHandle* handle, AemsListener* listener);
int AEMS_fireEvent(AudioHandle* handle, const void* argument);
int AEMS_fireEventLocked(AudioHandle* handle, const void* argument);

// Parameter entries.
int AEMS_setParameter(AudioHandle* handle, const int32_t* value);
int AEMS_setParameterUnlocked(AudioHandle* handle, const int32_t* value);
int AEMS_addParameterListener(AudioHandle* handle, AemsListener* listener);
int AEMS_addParameterListenerUnlocked(AudioHandle* handle, AemsListener* listener);
int AEMS_removeParameterListener(AudioHandle* handle, AemsListener* listener);
int AEMS_removeParameterListenerUnlocked(AudioHandle* handle, AemsListener* listener);
// The parameter's stored value (0 when the handle is not valid).
int32_t AEMS_parameterValue(AudioHandle* handle);
// Counts every change of a parameter's value and of the registry (a module registered or
// unregistered, the whole cleared): while it stands still, every parameter holds what it held
// and every name finds what it found. Read it holding the lock.
uint32_t AEMS_changeCount();
